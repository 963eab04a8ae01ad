/*
 * Input: the key-binding table, its default layouts and texts, and the
 * input services the frame and the toolkit rely on.
 */
#include "input.h"

#include <ctype.h>
#include <math.h>
#include <string.h>

#include "array.h"
#include "board.h"
#include "conf.h"
#include "camera.h"
#include "console.h"
#include "escort.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "info.h"
#include "land.h"
#include "log.h"
#include "map.h"
#include "map_overlay.h"
#include "menu.h"
#include "options.h"
#include "pilot_outfit.h"
#include "qlua.h"
#include "qlua_pilot.h"
#include "qorv.h"
#include "qstring.h"
#include "render.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "sound.h"
#include "toolkit.h"

/* Cursor hide delay once no request keeps it shown, in seconds. */
#define MOUSE_HIDE 3.0

// This table gives each command its fixed number: row i here and element i of input_keybinds are
// the same command, and i is the keynum that input_key takes and the scripts' hook name comes
// from. The names link it by text to input_defaults and to the comparisons in input_command, so a
// renamed command must change there too. INPUT_NUMKEYBINDS must count only the named rows, because
// input_init hands each name to strcmp; the closing null row ends the search in
// input_getKeybindDescription. N_() only marks the texts, and _() translates them when they are
// shown.
const KeybindInfo keybind_info[] = {
   { "accel", N_( "Accelerate" ), N_( "Makes your ship accelerate forward." ) },
   { "left", N_( "Turn Left" ), N_( "Makes your ship turn left." ) },
   { "right", N_( "Turn Right" ), N_( "Makes your ship turn right." ) },
   { "reverse", N_( "Reverse" ),
     N_( "Makes your ship face the direction you're moving from. Useful for "
         "braking." ) },
   { "target_next", N_( "Target Next" ), N_( "Cycles thru ship targets." ) },
   { "target_prev", N_( "Target Previous" ),
     N_( "Cycles backwards thru ship targets." ) },
   { "target_nearest", N_( "Target Nearest" ),
     N_( "Targets the nearest non-disabled ship." ) },
   { "target_nextHostile", N_( "Target Next Hostile" ),
     N_( "Cycles thru hostile ship targets." ) },
   { "target_prevHostile", N_( "Target Previous Hostile" ),
     N_( "Cycles backwards thru hostile ship targets." ) },
   { "target_hostile", N_( "Target Nearest Hostile" ),
     N_( "Targets the nearest hostile ship." ) },
   { "target_clear", N_( "Clear Target" ),
     N_( "Clears the currently-targeted ship, planet or jump point." ) },
   { "primary", N_( "Fire Primary Weapon" ), N_( "Fires primary weapons." ) },
   { "face", N_( "Face Target" ),
     N_( "Faces the targeted ship if one is targeted, otherwise faces "
         "targeted planet or jump point." ) },
   { "follow", N_( "Follow Target" ), N_( "Follows the targeted ship." ) },
   { "board", N_( "Board Target" ),
     N_( "Attempts to board the targeted ship." ) },
   { "local_jump", N_( "Escape Jump" ),
     N_( "Performs a local jump without entering hyperspace, to escape "
         "dangerous situations." ) },
   { "secondary", N_( "Fire Secondary Weapon" ),
     N_( "Fires secondary weapons." ) },
   { "weapset1", N_( "Weapon Set 1" ), N_( "Activates weapon set 1." ) },
   { "weapset2", N_( "Weapon Set 2" ), N_( "Activates weapon set 2." ) },
   { "weapset3", N_( "Weapon Set 3" ), N_( "Activates weapon set 3." ) },
   { "weapset4", N_( "Weapon Set 4" ), N_( "Activates weapon set 4." ) },
   { "weapset5", N_( "Weapon Set 5" ), N_( "Activates weapon set 5." ) },
   { "weapset6", N_( "Weapon Set 6" ), N_( "Activates weapon set 6." ) },
   { "weapset7", N_( "Weapon Set 7" ), N_( "Activates weapon set 7." ) },
   { "weapset8", N_( "Weapon Set 8" ), N_( "Activates weapon set 8." ) },
   { "weapset9", N_( "Weapon Set 9" ), N_( "Activates weapon set 9." ) },
   { "weapset0", N_( "Weapon Set 0" ), N_( "Activates weapon set 0." ) },
   { "e_targetNext", N_( "Target Next Escort" ),
     N_( "Cycles thru your escorts." ) },
   { "e_targetPrev", N_( "Target Previous Escort" ),
     N_( "Cycles backwards thru your escorts." ) },
   { "e_attack", N_( "Escort Attack Command" ),
     N_( "Orders escorts to attack your target." ) },
   { "e_hold", N_( "Escort Hold Command" ),
     N_( "Orders escorts to hold their positions in the formation." ) },
   { "e_return", N_( "Escort Return Command" ),
     N_( "Orders escorts to return to and (if applicable) dock onto your "
         "ship." ) },
   { "e_clear", N_( "Escort Clear Commands" ),
     N_( "Clears your escorts of commands." ) },
   { "autonav", N_( "Autonavigation On" ),
     N_( "Initializes the autonavigation system." ) },
   { "target_planet", N_( "Target Planet" ),
     N_( "Cycles thru planet targets." ) },
   { "land", N_( "Land" ),
     N_( "Attempts to land on the targeted planet or targets the nearest "
         "landable planet. Requests permission if necessary." ) },
   { "thyperspace", N_( "Target Jumpgate" ), N_( "Cycles thru jump points." ) },
   { "starmap", N_( "Open Star Map" ), N_( "Opens the star map." ) },
   { "jump", N_( "Initiate Jump" ),
     N_( "Attempts to jump via a jump point." ) },
   { "overlay", N_( "Overlay Map" ), N_( "Opens the in-system overlay map." ) },
   { "mousefly", N_( "Mouse Flight" ), N_( "Toggles mouse flying." ) },
   { "autobrake", N_( "Active Cooldown" ),
     N_( "Automatically stops the ship and begins active cooldown." ) },
   { "log_up", N_( "Log Scroll Up" ),
     N_( "Scrolls the message log upwards." ) },
   { "log_down", N_( "Log Scroll Down" ),
     N_( "Scrolls the message log downwards." ) },
   { "hail", N_( "Hail Target" ),
     N_( "Attempts to initialize communication with the targeted ship." ) },
   { "autohail", N_( "Autohail" ),
     N_( "Automatically initializes communication with a ship that is "
         "hailing you." ) },
   { "mapzoomin", N_( "Radar Zoom In" ), N_( "Zooms in on the radar." ) },
   { "mapzoomout", N_( "Radar Zoom Out" ), N_( "Zooms out on the radar." ) },
   { "screenshot", N_( "Screenshot" ), N_( "Takes a screenshot." ) },
   { "togglefullscreen", N_( "Toggle Fullscreen" ),
     N_( "Toggles between windowed and fullscreen mode." ) },
   { "pause", N_( "Pause" ), N_( "Pauses the game." ) },
   { "speed", N_( "Toggle Speed" ), N_( "Toggles speed modifier." ) },
   { "menu", N_( "Small Menu" ), N_( "Opens the small in-game menu." ) },
   { "info", N_( "Ship Computer" ), N_( "Opens the ship computer." ) },
   { "console", N_( "Lua Console" ), N_( "Opens the Lua console." ) },
   { "switchtab1", N_( "Switch Tab 1" ), N_( "Switches to tab 1." ) },
   { "switchtab2", N_( "Switch Tab 2" ), N_( "Switches to tab 2." ) },
   { "switchtab3", N_( "Switch Tab 3" ), N_( "Switches to tab 3." ) },
   { "switchtab4", N_( "Switch Tab 4" ), N_( "Switches to tab 4." ) },
   { "switchtab5", N_( "Switch Tab 5" ), N_( "Switches to tab 5." ) },
   { "switchtab6", N_( "Switch Tab 6" ), N_( "Switches to tab 6." ) },
   { "switchtab7", N_( "Switch Tab 7" ), N_( "Switches to tab 7." ) },
   { "switchtab8", N_( "Switch Tab 8" ), N_( "Switches to tab 8." ) },
   { "switchtab9", N_( "Switch Tab 9" ), N_( "Switches to tab 9." ) },
   { "switchtab0", N_( "Switch Tab 0" ), N_( "Switches to tab 0." ) },
   { "paste", N_( "Paste" ),
     N_( "Paste from the operating system's clipboard." ) },
   { NULL, NULL, NULL } };

// Allocated by input_init and freed by input_exit. It is null outside that span, which is why the
// event loops and input_find test it before indexing.
Keybind *input_keybinds = NULL; /* Whole run. */
// Points into input_keybinds, so it is never freed by itself and has to be set again whenever the
// table is reallocated.
Keybind *input_paste    = NULL; /* Whole run. */

// Number of outstanding requests to keep the cursor shown. input_mouseShow adds one and
// input_mouseHide takes one away, so calls to the two have to be paired.
int          input_mouseCounter = 1; /* Whole run: start-up releases the first. */
// Seconds, refilled to MOUSE_HIDE by mouse motion, by a mouse button, and when the last request to
// show the cursor is given up.
double       input_mouseTimer   = MOUSE_HIDE;
// Command number of the key now held for repeating, or -1 for none. input_key sets it together
// with the tick of the press and a zeroed counter; the three belong together and are reset
// together.
int          repeat_key         = -1;
unsigned int repeat_keyTimer    = 0;
unsigned int repeat_keyCounter  = 0;
// Owned here. It stays open only if the device reported that it can play a sine effect, so a
// non-null value means that effect is available.
SDL_Haptic  *haptic             = NULL; /* Whole run. */

static SDL_Joystick *joystick        = NULL; /* Whole run: the joystick in use. */
static int           joystick_haptic = 0; /* Whole run: haptic subsystem started. */

/* Configuration words of the binding types, by type. */
static const char *keybind_typeNames[] = {
   "null",     "keyboard",  "jaxispos",  "jaxisneg",  "jbutton",
   "jhat_up",  "jhat_down", "jhat_left", "jhat_right" };

/* A default binding: key per layout (0 leaves the command unbound) and mask. */
typedef struct DefaultBind_ {
   // Must match a name in keybind_info exactly; input_setKeybind warns about an unknown name and
   // changes nothing.
   const char  *name;
   SDL_Keycode  key[4];
   unsigned int mod[4];
} DefaultBind;

// Spreads one value over the four layouts. It is undefined again after the table because nothing
// else needs it.
#define SAME4( k ) { k, k, k, k }
// Two commands may share a key when their masks tell them apart: plain 't' is target_next and
// Ctrl+'t' is target_prev. A command with KMOD_QALL does not give way to a narrower one, so
// Alt+'1' activates both weapset1 and switchtab1. Rows are applied in order, so a second row for
// the same command would replace the first.
static const DefaultBind input_defaults[] = {
   /* Bindings that differ between the layouts (arrows, WASD, ZQSD, IJKL). */
   { "accel", { SDLK_UP, 'w', 'z', 'i' }, SAME4( KMOD_QALL ) },
   { "left", { SDLK_LEFT, 'a', 'q', 'j' }, SAME4( KMOD_QALL ) },
   { "right", { SDLK_RIGHT, 'd', 'd', 'l' }, SAME4( KMOD_QALL ) },
   { "reverse", { SDLK_DOWN, 's', 's', 'k' }, SAME4( KMOD_QALL ) },
   { "target_next", { 't', 't', 't', 'p' }, SAME4( KMOD_QNONE ) },
   { "target_prev", { 't', 't', 't', 'p' }, SAME4( KMOD_QCTRL ) },
   { "target_nearest", { 'n', 0, 0, 0 }, SAME4( KMOD_QALL ) },
   { "target_hostile", { 'r', 'r', 'r', 'o' }, SAME4( KMOD_QALL ) },
   { "target_clear", { SDLK_BACKSPACE, 'c', 'c', SDLK_BACKSPACE },
     SAME4( KMOD_QALL ) },
   { "face", { 'a', 'e', 'e', 'u' }, SAME4( KMOD_QALL ) },
   { "local_jump", { 'e', 'q', 'a', 'h' }, SAME4( KMOD_QALL ) },
   { "target_planet", { 'p', 'p', 'p', 's' }, SAME4( KMOD_QNONE ) },
   { "land", { 'l', 'l', 'l', 'd' }, SAME4( KMOD_QNONE ) },
   { "thyperspace", { 'h', 'h', 'h', 'w' }, SAME4( KMOD_QNONE ) },
   { "autonav", { 'j', 'j', 'j', 'n' }, SAME4( KMOD_QCTRL ) },
   { "jump", { 'j', 'j', 'j', 'n' }, SAME4( KMOD_QNONE ) },
   { "info", { 'i', 'i', 'i', 'c' }, SAME4( KMOD_QNONE ) },
   /* Bindings shared by every layout. */
   { "primary", SAME4( SDLK_SPACE ), SAME4( KMOD_QALL ) },
   { "secondary", SAME4( SDLK_LSHIFT ), SAME4( KMOD_QALL ) },
   { "weapset1", SAME4( '1' ), SAME4( KMOD_QALL ) },
   { "weapset2", SAME4( '2' ), SAME4( KMOD_QALL ) },
   { "weapset3", SAME4( '3' ), SAME4( KMOD_QALL ) },
   { "weapset4", SAME4( '4' ), SAME4( KMOD_QALL ) },
   { "weapset5", SAME4( '5' ), SAME4( KMOD_QALL ) },
   { "weapset6", SAME4( '6' ), SAME4( KMOD_QALL ) },
   { "weapset7", SAME4( '7' ), SAME4( KMOD_QALL ) },
   { "weapset8", SAME4( '8' ), SAME4( KMOD_QALL ) },
   { "weapset9", SAME4( '9' ), SAME4( KMOD_QALL ) },
   { "weapset0", SAME4( '0' ), SAME4( KMOD_QALL ) },
   { "follow", SAME4( 'f' ), SAME4( KMOD_QNONE ) },
   { "board", SAME4( 'b' ), SAME4( KMOD_QNONE ) },
   { "e_attack", SAME4( SDLK_END ), SAME4( KMOD_QALL ) },
   { "e_hold", SAME4( SDLK_INSERT ), SAME4( KMOD_QALL ) },
   { "e_return", SAME4( SDLK_DELETE ), SAME4( KMOD_QALL ) },
   { "e_clear", SAME4( SDLK_HOME ), SAME4( KMOD_QALL ) },
   { "starmap", SAME4( 'm' ), SAME4( KMOD_QNONE ) },
   { "overlay", SAME4( SDLK_TAB ), SAME4( KMOD_QALL ) },
   { "mousefly", SAME4( 'x' ), SAME4( KMOD_QCTRL ) },
   { "autobrake", SAME4( 'b' ), SAME4( KMOD_QCTRL ) },
   { "log_up", SAME4( SDLK_PAGEUP ), SAME4( KMOD_QNONE ) },
   { "log_down", SAME4( SDLK_PAGEDOWN ), SAME4( KMOD_QNONE ) },
   { "hail", SAME4( 'y' ), SAME4( KMOD_QNONE ) },
   { "autohail", SAME4( 'y' ), SAME4( KMOD_QCTRL ) },
   { "mapzoomin", SAME4( SDLK_KP_PLUS ), SAME4( KMOD_QALL ) },
   { "mapzoomout", SAME4( SDLK_KP_MINUS ), SAME4( KMOD_QALL ) },
   { "screenshot", SAME4( SDLK_KP_MULTIPLY ), SAME4( KMOD_QALL ) },
   { "togglefullscreen", SAME4( SDLK_F11 ), SAME4( KMOD_QALL ) },
   { "pause", SAME4( SDLK_PAUSE ), SAME4( KMOD_QALL ) },
   { "speed", SAME4( SDLK_BACKQUOTE ), SAME4( KMOD_QALL ) },
   { "menu", SAME4( SDLK_ESCAPE ), SAME4( KMOD_QALL ) },
   { "console", SAME4( SDLK_F2 ), SAME4( KMOD_QALL ) },
   { "switchtab1", SAME4( '1' ), SAME4( KMOD_QALT ) },
   { "switchtab2", SAME4( '2' ), SAME4( KMOD_QALT ) },
   { "switchtab3", SAME4( '3' ), SAME4( KMOD_QALT ) },
   { "switchtab4", SAME4( '4' ), SAME4( KMOD_QALT ) },
   { "switchtab5", SAME4( '5' ), SAME4( KMOD_QALT ) },
   { "switchtab6", SAME4( '6' ), SAME4( KMOD_QALT ) },
   { "switchtab7", SAME4( '7' ), SAME4( KMOD_QALT ) },
   { "switchtab8", SAME4( '8' ), SAME4( KMOD_QALT ) },
   { "switchtab9", SAME4( '9' ), SAME4( KMOD_QALT ) },
   { "switchtab0", SAME4( '0' ), SAME4( KMOD_QALT ) },
   { "paste", SAME4( 'v' ), SAME4( KMOD_QCTRL ) },
};
#undef SAME4

/* The binding of a command name, or null. */
static Keybind *input_find( const char *keybind )
{
   // Covers calls made before input_init or after input_exit, which get the same answer as an
   // unknown name.
   if ( input_keybinds == NULL || keybind == NULL )
      return NULL;
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ )
      if ( strcmp( keybind, input_keybinds[i].name ) == 0 )
         return &input_keybinds[i];
   return NULL;
}

void input_init( void )
{
   /* Only what the game reacts to reaches the queue; joystick events are
    * switched on again when a joystick is configured. */
   static const Uint32 ignored[] = {
      SDL_SYSWMEVENT,   SDL_JOYAXISMOTION, SDL_JOYHATMOTION,
      SDL_JOYBALLMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP,
      SDL_TEXTINPUT,    SDL_TEXTEDITING };
   // SDL drops an ignored event type before it is queued, so such events never get as far as
   // input_handle.
   for ( size_t i = 0; i < sizeof( ignored ) / sizeof( ignored[0] ); i++ )
      SDL_EventState( ignored[i], SDL_IGNORE );
   static const Uint32 delivered[] = {
      SDL_KEYDOWN,         SDL_KEYUP,         SDL_MOUSEMOTION,
      SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
      SDL_QUIT,            SDL_WINDOWEVENT };
   for ( size_t i = 0; i < sizeof( delivered ) / sizeof( delivered[0] ); i++ )
      SDL_EventState( delivered[i], SDL_ENABLE );

   // Calling input_init again is allowed: the old table goes, all its bindings are lost, and
   // input_paste is pointed into the new one by the loop below.
   free( input_keybinds );
   // calloc leaves every binding with type 0, the "null" word of keybind_typeNames, and not
   // disabled. Real keys arrive later through input_setDefault or input_setKeybind.
   input_keybinds = (Keybind *)calloc( INPUT_NUMKEYBINDS, sizeof( Keybind ) );
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ ) {
      // The name is borrowed from the static table, so freeing input_keybinds is enough to release
      // everything.
      input_keybinds[i].name = keybind_info[i].name;
      if ( strcmp( keybind_info[i].name, "paste" ) == 0 )
         input_paste = &input_keybinds[i];
   }
}

void input_exit( void )
{
   // Both pointers are cleared after the free so that a late lookup finds no table instead of
   // released memory.
   free( input_keybinds );
   input_keybinds = NULL;
   input_paste    = NULL;
}

void input_releaseKeys( void )
{
   /* A key held when the game ended must not repeat or double-tap into the next. */
   repeat_key        = -1;
   // Only the repeat and double-tap state is reset here. Player flags such as PLAYER_ACCEL are
   // left as they are.
   repeat_keyTimer   = 0;
   repeat_keyCounter = 0;
   // Counts as a press at tick 0, so once the clock is past 250 the next press cannot be taken for
   // the second half of a double tap.
   input_accelLast   = 0;
}

void input_setDefault( int layout )
{
   /* Before input_init there is no table to fill. */
   if ( input_keybinds == NULL )
      return;
   // An unknown layout number falls back to 1, the WASD column.
   if ( layout < 0 || layout > 3 )
      layout = 1;
   /* Commands no layout binds stay unbound; every binding is written. */
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ )
      input_setKeybind( keybind_info[i].name, KEYBIND_NULL, 0, KMOD_QALL );
   for ( size_t i = 0; i < sizeof( input_defaults ) / sizeof( input_defaults[0] );
         i++ ) {
      const DefaultBind *d = &input_defaults[i];
      // A key of 0 is skipped so that the command keeps the null type from the first pass, instead
      // of becoming a keyboard binding for key 0.
      if ( d->key[layout] != 0 )
         input_setKeybind( d->name, KEYBIND_KEYBOARD, d->key[layout],
                           d->mod[layout] );
   }
}

void input_setKeybind( const char *keybind, KeybindType type, SDL_Keycode key,
                       unsigned int mod )
{
   // What key means depends on type: a keycode for the keyboard, otherwise an axis, button or hat
   // number. Nothing is checked for duplicates, so two commands given the same key and mask will
   // both fire. The disabled state of the binding is not touched.
   Keybind *k = input_find( keybind );
   if ( k == NULL ) {
      WARN( "Unable to set keybinding '%s', that command doesn't exist",
            keybind );
      return;
   }
   k->type = type;
   k->key  = key;
   k->mod  = mod;
}

SDL_Keycode input_getKeybind( const char *keybind, KeybindType *type,
                              unsigned int *mod )
{
   // For an unknown command the result is -1 and neither output is written, so a caller should set
   // its variables first, as input_getKeybindDisplay does. Either output pointer may be null.
   Keybind *k = input_find( keybind );
   if ( k == NULL ) {
      WARN( "Unable to get keybinding '%s', that command doesn't exist",
            keybind );
      return -1;
   }
   if ( type != NULL )
      *type = k->type;
   if ( mod != NULL )
      *mod = k->mod;
   return k->key;
}

const char *input_getKeybindDescription( const char *keybind )
{
   // Searches the static table and not the live bindings, so it also works before input_init. An
   // unknown name gives a warning and a null result, which the caller has to expect.
   for ( int i = 0; keybind_info[i].name != NULL; i++ )
      if ( keybind != NULL && strcmp( keybind, keybind_info[i].name ) == 0 )
         return _( keybind_info[i].desc );
   WARN( "Unable to get keybinding description '%s', that command doesn't "
         "exist",
         keybind );
   return NULL;
}

const char *input_modToText( unsigned int mod )
{
   // Only the exact constants have a text. A mask that joins modifiers and equals none of these
   // values comes out as "unknown".
   switch ( mod ) {
   case KMOD_QNONE:
      return _( "None" );
   case KMOD_QSHIFT:
      return _( "Shift" );
   case KMOD_QCTRL:
      return _( "Ctrl" );
   case KMOD_QALT:
      return _( "Alt" );
   case KMOD_QMETA:
      return _( "Meta" );
   case KMOD_QALL:
      return _( "Any" );
   default:
      return _( "unknown" );
   }
}

void input_getKeybindDisplay( const char *keybind, char *buf, int len )
{
   if ( buf == NULL || len <= 0 )
      return;
   // Done before the lookup, so an unknown command yields an empty string and not whatever the
   // buffer held.
   buf[0] = '\0';
   KeybindType  type = KEYBIND_NULL;
   unsigned int mod  = KMOD_QALL;
   SDL_Keycode  key  = input_getKeybind( keybind, &type, &mod );
   // The -1 result could also be a stored key value, so a second lookup decides whether the
   // command is really missing.
   if ( key == -1 && input_find( keybind ) == NULL )
      return;
   switch ( type ) {
   case KEYBIND_NULL:
      snprintf( buf, len, "%s", _( "Not bound" ) );
      break;
   case KEYBIND_KEYBOARD: {
      // Bytes already taken by the modifier prefix. For the untranslated "Ctrl" that is 4 letters
      // plus 5 bytes for the plus sign and its two no-break spaces, so p is 9 and the key name
      // starts at buf + 9.
      int p = 0;
      /* The plus sign sits between no-break spaces. */
      if ( mod != KMOD_QNONE && mod != KMOD_QALL )
         p = snprintf( buf, len, "%s\xc2\xa0+\xc2\xa0", input_modToText( mod ) );
      // snprintf returns the length it wanted, not what it wrote. When the prefix alone fills the
      // buffer, stopping here keeps the terminated, shortened text and avoids a negative remaining
      // size in the next call.
      if ( p < 0 || p >= len )
         break;
      // The range test has to come first, since isalpha is defined only for character values and
      // codes such as SDLK_UP are far larger. Letters are shown as capitals, so 'w' reads "W";
      // other keys use SDL's own name, passed through translation.
      if ( key >= 0 && key < 256 && isalpha( key ) )
         snprintf( buf + p, len - p, "%c", toupper( key ) );
      else
         snprintf( buf + p, len - p, "%s", _( SDL_GetKeyName( key ) ) );
      break;
   }
   case KEYBIND_JAXISPOS:
      // Axis, button and hat numbers are shown just as SDL counts them, starting from 0.
      snprintf( buf, len, _( "joy axis %d+" ), key );
      break;
   case KEYBIND_JAXISNEG:
      snprintf( buf, len, _( "joy axis %d-" ), key );
      break;
   case KEYBIND_JBUTTON:
      snprintf( buf, len, _( "joy button %d" ), key );
      break;
   case KEYBIND_JHAT_UP:
      snprintf( buf, len, _( "joy hat %d up" ), key );
      break;
   case KEYBIND_JHAT_DOWN:
      snprintf( buf, len, _( "joy hat %d down" ), key );
      break;
   case KEYBIND_JHAT_LEFT:
      snprintf( buf, len, _( "joy hat %d left" ), key );
      break;
   case KEYBIND_JHAT_RIGHT:
      snprintf( buf, len, _( "joy hat %d right" ), key );
      break;
   }
}

unsigned int input_translateMod( SDL_Keymod mod )
{
   // Left and right keys are merged, and only these four modifiers are looked at. Num Lock and
   // Caps Lock add nothing, so a binding that wants no modifier still works while they are on.
   unsigned int m = KMOD_QNONE;
   if ( mod & ( KMOD_LSHIFT | KMOD_RSHIFT ) )
      m |= KMOD_QSHIFT;
   if ( mod & ( KMOD_LCTRL | KMOD_RCTRL ) )
      m |= KMOD_QCTRL;
   if ( mod & ( KMOD_LALT | KMOD_RALT ) )
      m |= KMOD_QALT;
   if ( mod & ( KMOD_LGUI | KMOD_RGUI ) )
      m |= KMOD_QMETA;
   return m;
}

const char *input_keybindTypeName( KeybindType type )
{
   // The check protects the array index. The order of keybind_typeNames has to follow the values
   // of KeybindType, because both this function and its inverse use the type as the position.
   if ( (int)type < 0 || (int)type > KEYBIND_JHAT_RIGHT )
      return NULL;
   return keybind_typeNames[type];
}

int input_keybindTypeFromName( const char *name )
{
   // The inverse of input_keybindTypeName. It returns an int because -1, for a null or unknown
   // word, is not a binding type.
   for ( int i = 0; i <= KEYBIND_JHAT_RIGHT; i++ )
      if ( name != NULL && strcmp( name, keybind_typeNames[i] ) == 0 )
         return i;
   return -1;
}

const char *input_modName( unsigned int mod )
{
   // These words are not translated, unlike those of input_modToText, so input_modFromName can
   // read them back in any language. A mask without a word of its own becomes "none" and does not
   // survive the round trip.
   switch ( mod ) {
   case KMOD_QSHIFT:
      return "shift";
   case KMOD_QCTRL:
      return "ctrl";
   case KMOD_QALT:
      return "alt";
   case KMOD_QMETA:
      return "meta";
   case KMOD_QALL:
      return "any";
   default:
      return "none";
   }
}

int input_modFromName( const char *name )
{
   static const struct {
      const char  *name;
      unsigned int mod;
   } mods[] = { { "none", KMOD_QNONE }, { "shift", KMOD_QSHIFT },
                { "ctrl", KMOD_QCTRL }, { "alt", KMOD_QALT },
                { "meta", KMOD_QMETA }, { "any", KMOD_QALL } };
   // A missing name means no modifier, while a name that is present but unknown gives -1, so the
   // caller can tell the two apart.
   if ( name == NULL )
      return KMOD_QNONE;
   for ( size_t i = 0; i < sizeof( mods ) / sizeof( mods[0] ); i++ )
      if ( strcmp( name, mods[i].name ) == 0 )
         return (int)mods[i].mod;
   return -1;
}

SDL_Keycode input_keyConv( const char *name )
{
   SDL_Keycode k = SDL_GetKeyFromName( name );
   // The 0 returned here is the same value the default table uses for an unbound key.
   if ( k == SDLK_UNKNOWN ) {
      WARN( "Keyname '%s' doesn't match any key.", name );
      return 0;
   }
   return k;
}

/*
 * A key press reaches every enabled keyboard binding of that key whose mask
 * matches; a release reaches every keyboard binding of that key, disabled or
 * masked otherwise, since the modifiers may have been let go first and a
 * control held when a script disabled its binding must still come free.
 */
static void input_keyboard( const SDL_KeyboardEvent *ev )
{
   int          down = ( ev->type == SDL_KEYDOWN );
   unsigned int mod  = input_translateMod( (SDL_Keymod)ev->keysym.mod );
   // The loop runs on after a match because one key can serve several commands, such as Alt+'1'
   // for a weapon set and a tab.
   for ( int i = 0; input_keybinds != NULL && i < INPUT_NUMKEYBINDS; i++ ) {
      const Keybind *k = &input_keybinds[i];
      if ( k->type != KEYBIND_KEYBOARD || k->key != ev->keysym.sym )
         continue;
      // The mask is compared as a whole, not bit by bit: with the default keys Ctrl+Shift+'t'
      // matches neither target_next, which wants no modifier, nor target_prev, which wants Ctrl
      // alone.
      if ( down && ( k->disabled || ( k->mod != KMOD_QALL && k->mod != mod ) ) )
         continue;
      input_key( i, down ? 1. : -1., 0 );
   }
}

/*
 * The paste shortcut: with text input on, the clipboard's text is typed as
 * one text event per character.  1 when the key press was the shortcut.
 */
static int input_pasteKey( const SDL_KeyboardEvent *ev )
{
   // For the modifiers one shared bit is enough, so with the default Ctrl binding Ctrl+Shift+'v'
   // pastes as well. With no active text input the press goes on to the windows and bindings as
   // usual.
   if ( input_paste == NULL || !SDL_HasClipboardText() || !SDL_IsTextInputActive() ||
        ev->keysym.sym != input_paste->key ||
        !( input_translateMod( (SDL_Keymod)ev->keysym.mod ) & input_paste->mod ) )
      return 0;
   // SDL hands over an allocated copy, which has to go back through SDL_free and not free.
   char *txt = SDL_GetClipboardText();
   if ( txt == NULL )
      return 0;
   size_t i = 0;
   while ( txt[i] != '\0' ) {
      // Moves i past one whole UTF-8 character, so a character of several bytes is never split
      // between two events.
      uint32_t  ch = u8_nextchar( txt, &i );
      SDL_Event e  = {};
      e.type       = SDL_TEXTINPUT;
      // 0x10FFFF is the last Unicode code point. Anything above it is not encoded, and its event
      // goes out with the empty text left by the zeroed structure.
      if ( ch < 0x110000u )
         u8_toutf8( e.text.text, sizeof( e.text.text ), ch );
      // The events join the queue and come back through the normal event path later, after the
      // current key press has been dealt with.
      SDL_PushEvent( &e );
   }
   SDL_free( txt );
   return 1;
}

/* Converts a window position to logical screen coordinates (origin bottom left); 0 without a window size. */
static int input_toScreen( int wx, int wy, double *x, double *y )
{
   int w, h;
   // Window pixels are scaled to logical size and y is flipped. In a 1280x720 window with a
   // logical screen of 1920x1080, position (640, 180) becomes x = 640 * 1920 / 1280 = 960 and y =
   // (720 - 180) * 1080 / 720 = 810.
   SDL_GetWindowSize( gl_screen.window, &w, &h );
   // Avoids a division by zero. The outputs stay unset in that case, so callers must check the
   // result before using them.
   if ( w <= 0 || h <= 0 )
      return 0;
   *x = wx * (double)gl_screen.logical_w / w;
   *y = ( h - wy ) * (double)gl_screen.logical_h / h;
   return 1;
}

static int  input_liveShip( void );
static void input_accelKey( double value );

/* Tick of the last accelerate press, for the double tap (per game). */
Uint32 input_accelLast = 0;
// Key repeat and the double tap both read time through this pointer, so replacing it with
// input_setTicks moves both to the new clock together.
static Uint32 ( *input_ticks )( void ) = qorv_ticks; /* Whole run: the frame's clock. */

/* Mouse buttons 2, 4 and 5 thrust while mouse flying is on, as the
 * accelerate key does, double tap included; 1 when the button was one of them. */
static int input_mouseThrust( const SDL_MouseButtonEvent *ev )
{
   if ( !player_isFlag( PLAYER_MFLY ) ||
        ( ev->button != SDL_BUTTON_MIDDLE && ev->button != SDL_BUTTON_X1 &&
          ev->button != SDL_BUTTON_X2 ) )
      return 0;
   // The button's release is turned into -1, so letting go stops the thrust just as releasing the
   // key does.
   input_accelKey( ( ev->type == SDL_MOUSEBUTTONDOWN ) ? 1. : -1. );
   return 1;
}

/*
 * Joystick events become binding activations.  A release (an axis back at
 * its centre, a hat direction let go, a button up) reaches a binding even
 * when it is disabled, so that nothing stays held.
 */
static void input_joyActivate( KeybindType type, int key, double value, double kabs )
{
   for ( int i = 0; input_keybinds != NULL && i < INPUT_NUMKEYBINDS; i++ ) {
      const Keybind *k = &input_keybinds[i];
      // The disabled test applies to presses only, which is what lets the release through.
      if ( k->type != type || k->key != key || ( value > 0. && k->disabled ) )
         continue;
      input_key( i, value, 0, kabs );
   }
}

void input_joyAxis( int axis, int value )
{
   // SDL reports axes from -32768 to 32767, so 16384 gives about 0.5, and full negative deflection
   // lands a hair above 1.
   double kabs = fabs( value / 32767. );
   if ( value < 0 )
      input_joyActivate( KEYBIND_JAXISNEG, axis, 1., kabs );
   else if ( value > 0 )
      input_joyActivate( KEYBIND_JAXISPOS, axis, 1., kabs );
   else {
      // The event does not say which side the stick came from, so both directions are released.
      // The strength passed along is 0, not a negative number, so the thrust and turn commands
      // treat it as an analogue amount of nothing.
      input_joyActivate( KEYBIND_JAXISPOS, axis, -1., kabs );
      input_joyActivate( KEYBIND_JAXISNEG, axis, -1., kabs );
   }
}

/* Every hat event presses the directions held and releases the others. */
void input_joyHat( int hat, int bits )
{
   // The directions are separate bits. A diagonal such as right and up sets two of them and
   // presses both bindings in the same event.
   for ( int i = 0; input_keybinds != NULL && i < INPUT_NUMKEYBINDS; i++ ) {
      const Keybind *k = &input_keybinds[i];
      int            bit;
      switch ( k->type ) {
      case KEYBIND_JHAT_UP:
         bit = SDL_HAT_UP;
         break;
      case KEYBIND_JHAT_DOWN:
         bit = SDL_HAT_DOWN;
         break;
      case KEYBIND_JHAT_LEFT:
         bit = SDL_HAT_LEFT;
         break;
      case KEYBIND_JHAT_RIGHT:
         bit = SDL_HAT_RIGHT;
         break;
      default:
         continue;
      }
      // A disabled direction cannot be pressed, but its release still goes through, by the same
      // rule as for buttons and axes.
      if ( k->key != hat || ( ( bits & bit ) && k->disabled ) )
         continue;
      input_key( i, ( bits & bit ) ? 1. : -1., 0, -1. );
   }
}

void input_joyButton( int button, int down )
{
   // The strength of -1 marks an input without an analogue amount, so the command takes the plain
   // press and release path.
   input_joyActivate( KEYBIND_JBUTTON, button, down ? 1. : -1., -1. );
}

/* Wheel zoom: each step moves the camera's zoom target by a tenth. */
static void input_wheel( const SDL_MouseWheelEvent *ev )
{
   if ( player.p == NULL || ev->y == 0 )
      return;
   // The steps multiply, so one up and one down do not cancel exactly: 1.1 * 0.9 leaves the target
   // at 0.99 of where it began.
   cam_setZoomTarget( cam_getZoomTarget() * ( ( ev->y > 0 ) ? 1.1 : 0.9 ) );
}

/* The player's ship exists, the player is alive and the ship is not dying. */
static int input_playerAlive( void )
{
   return player.p != NULL && !player_isFlag( PLAYER_DESTROYED ) &&
          !pilot_isFlag( player.p, PILOT_DEAD );
}

/* The HUD's turn at a mouse event; 1 when the HUD took a click. */
static int input_hudMouse( const SDL_Event *event )
{
   if ( player.p == NULL )
      return 0;
   double x, y;
   if ( event->type == SDL_MOUSEMOTION ) {
      if ( input_toScreen( event->motion.x, event->motion.y, &x, &y ) )
         gui_mouseMove( x, y );
      // Motion is never reported as taken, so input_handle still goes on to store the pointer
      // position for the player.
      return 0;
   }
   if ( event->type != SDL_MOUSEBUTTONDOWN && event->type != SDL_MOUSEBUTTONUP )
      return 0;
   /* A jump under way leaves the HUD no say over presses. */
   if ( event->type == SDL_MOUSEBUTTONDOWN &&
        ( pilot_isFlag( player.p, PILOT_HYP_PREP ) || pilot_isFlag( player.p, PILOT_HYP_BEGIN ) ||
          pilot_isFlag( player.p, PILOT_HYPERSPACE ) ) )
      return 0;
   if ( !input_toScreen( event->button.x, event->button.y, &x, &y ) )
      return 0;
   // The HUD gets SDL's button number plus one, so the left button, 1 in SDL, arrives as 2.
   return gui_mouseClick( event->button.button + 1, x, y,
                          event->type == SDL_MOUSEBUTTONDOWN );
}

/* A mouse button in space: the "mouse" hook, mouse-flight thrust or a click. */
static void input_mouseButton( const SDL_MouseButtonEvent *ev )
{
   HookParam hparam[2];
   hparam[0].type  = HOOK_PARAM_NUMBER;
   hparam[0].u.num = ev->button;
   hparam[1].type  = HOOK_PARAM_SENTINEL;
   // Runs for presses and releases alike and before the checks below, so scripts hear of buttons
   // even when the player has no living ship. The parameter does not tell a press from a release.
   hooks_runParam( "mouse", hparam );
   if ( !input_playerAlive() || input_mouseThrust( ev ) )
      return;
   double x, y;
   // Only left and right presses count as clicks in space; their releases end here without effect.
   if ( ev->type == SDL_MOUSEBUTTONDOWN &&
        ( ev->button == SDL_BUTTON_LEFT || ev->button == SDL_BUTTON_RIGHT ) &&
        input_toScreen( ev->x, ev->y, &x, &y ) )
      input_clickSpace( ev->button, x, y );
}

/*
 * Who sees an event, in order: the cursor wakes on mouse activity, the
 * paste shortcut, the top window, the overlay map, the HUD script, and last
 * the bindings.  A window open keeps every click and motion from the game,
 * but keys it leaves alone still reach the bindings and the wheel zooms.
 */
void input_handle( SDL_Event *event )
{
   /* Whatever an event changes is shown by the next frame. */
   render_frameChanged();
   // The wheel is left out, so zooming does not bring back a hidden cursor.
   int mouse = ( event->type == SDL_MOUSEMOTION || event->type == SDL_MOUSEBUTTONDOWN ||
                 event->type == SDL_MOUSEBUTTONUP );
   if ( mouse ) {
      SDL_ShowCursor( SDL_ENABLE );
      input_mouseTimer = MOUSE_HIDE;
   }
   // Has to come before the windows, so that a text field receives the pasted characters and not
   // the shortcut key itself. Only the press is swallowed; the release takes the normal route.
   if ( event->type == SDL_KEYDOWN && input_pasteKey( &event->key ) )
      return;
   if ( toolkit_input( event ) )
      return;

   double x, y;
   // A press the overlay does not use falls through to the HUD and then to a click in space.
   if ( event->type == SDL_MOUSEBUTTONDOWN && ovr_isOpen() && input_playerAlive() &&
        ( event->button.button == SDL_BUTTON_LEFT ||
          event->button.button == SDL_BUTTON_RIGHT ) &&
        input_toScreen( event->button.x, event->button.y, &x, &y ) &&
        input_clickOverlay( event->button.button, x, y ) )
      return;
   if ( input_hudMouse( event ) )
      return;

   switch ( event->type ) {
   case SDL_KEYDOWN:
   case SDL_KEYUP:
      /* The game repeats held keys itself. */
      if ( !event->key.repeat )
         input_keyboard( &event->key );
      break;
   case SDL_MOUSEMOTION:
      // Reached only when no window took the motion, so the stored position stays at its last
      // value while one does.
      if ( input_toScreen( event->motion.x, event->motion.y, &x, &y ) ) {
         player.mousex = x;
         player.mousey = y;
      }
      break;
   case SDL_MOUSEBUTTONDOWN:
   case SDL_MOUSEBUTTONUP:
      input_mouseButton( &event->button );
      break;
   case SDL_MOUSEWHEEL:
      input_wheel( &event->wheel );
      break;
   case SDL_JOYAXISMOTION:
      input_joyAxis( event->jaxis.axis, event->jaxis.value );
      break;
   case SDL_JOYHATMOTION:
      input_joyHat( event->jhat.hat, event->jhat.value );
      break;
   case SDL_JOYBUTTONDOWN:
   case SDL_JOYBUTTONUP:
      input_joyButton( event->jbutton.button, event->type == SDL_JOYBUTTONDOWN );
      break;
   default:
      break;
   }
}

/* Gates shared by the commands. */
static int input_liveShip( void )
{
   // Does not look at PLAYER_DESTROYED, which input_playerAlive tests in addition for the mouse.
   return player.p != NULL && !pilot_isFlag( player.p, PILOT_DEAD );
}

static int input_notJumping( void )
{
   // Covers the preparation, the start and the flight of a jump. Like input_liveShip it is false
   // without a ship, so a gate that passes it may use player.p.
   return player.p != NULL && !pilot_isFlag( player.p, PILOT_HYP_PREP ) &&
          !pilot_isFlag( player.p, PILOT_HYP_BEGIN ) &&
          !pilot_isFlag( player.p, PILOT_HYPERSPACE );
}

static int input_notLanding( void )
{
   return !landed && player.p != NULL && !pilot_isFlag( player.p, PILOT_LANDING );
}


Uint32 input_now( void )
{
   return input_ticks();
}

void input_setTicks( Uint32 ( *ticks )( void ) )
{
   // Passing null puts the standard clock back.
   input_ticks = ( ticks != NULL ) ? ticks : qorv_ticks;
}

/* The accelerate key: thrust while held, the afterburner on a quick second press. */
static void input_accelKey( double value )
{
   // Here and in input_holdKey only exactly 1 and -1 act, as press and release; other values do
   // nothing.
   if ( value == 1. ) {
      player_restoreControl( 1, NULL );
      player_setFlag( PLAYER_ACCEL );
      player_accel( 1. );
      Uint32 t = input_ticks();
      // The unsigned difference stays right when the tick counter wraps. Presses at 1000 and 1200
      // are 200 apart and fire the afterburner; 1000 and 1300 do not.
      if ( conf.doubletap_afterburn && !toolkit_open && input_liveShip() &&
           input_notJumping() && t - input_accelLast <= 250u )
         pilot_afterburn( player.p );
      // Stored whether or not the afterburner fired, so each press is measured against the one
      // just before it.
      input_accelLast = t;
   } else if ( value == -1. ) {
      player_acc = 0.;
      player_rmFlag( PLAYER_ACCEL );
      // Called on every release, even if no double tap took place, so the afterburner cannot
      // outlast the key.
      if ( player.p != NULL )
         pilot_afterburnOver( player.p );
   }
}

/* A held-control key: the flag follows the key; steering keys also take the controls back. */
static void input_holdKey( int flag, double *amount, int restore, double value )
{
   if ( value == 1. ) {
      // Steering passes restore so that the player takes over from whatever was flying the ship.
      // The two firing keys pass 0, so shooting leaves automatic flight going.
      if ( restore )
         player_restoreControl( 1, NULL );
      player_setFlag( flag );
      if ( amount != NULL )
         *amount = 1.;
   } else if ( value == -1. ) {
      player_rmFlag( flag );
      if ( amount != NULL )
         *amount = 0.;
   }
}

static void input_mouseFly( void )
{
   // Each toggle makes exactly one show or hide request, which keeps input_mouseCounter balanced
   // however often the key is pressed.
   if ( player_isFlag( PLAYER_MFLY ) ) {
      input_mouseHide();
      player_rmFlag( PLAYER_MFLY );
      player_message( "%s", _( "#rMouse flying disabled." ) );
   } else {
      input_mouseShow();
      player_message( "%s", _( "#oMouse flying enabled." ) );
      player_setFlag( PLAYER_MFLY );
   }
}

static void input_pause( void )
{
   if ( paused ) {
      unpause_game();
      return;
   }
   // If the game is already paused the press resumes it and returns above, so player_paused is set
   // only when this key did the pausing.
   pause_game();
   player_paused = 1;
}

static void input_speed( void )
{
   // From 1 the presses give 2, then 4, then 1 again. Any value of 4 or more drops back to 1.
   player.speed = ( player.speed < 4. ) ? player.speed * 2. : 1.;
   player_autonavResetSpeed();
}

/* The land key: lands, asks permission, or starts the approach. */
static void input_landKey( void )
{
   int silent = 0;
   /* During an auto-landing approach a press moves on to the next planet that can take us. */
   if ( player_isFlag( PLAYER_AUTONAV ) && player_autonavLanding() ) {
      int start = player.p->nav_planet;
      // The search ends in one of three ways: no planet is targeted, the cycle has come back to
      // the starting planet, or one is found whose check does not return 3. Coming back to the
      // start is what stops the loop when every other planet is refused.
      for ( ;; ) {
         player_targetPlanet( 1 );
         if ( player.p->nav_planet < 0 || player.p->nav_planet == start )
            break;
         if ( player_checkLand( 0, 1 ) == 3 )
            continue;
         if ( !sound_disabled && player_gui_group >= 0 )
            sound_playGroup( player_gui_group, snd_nav, 1 );
         // Passed on to player_land only after a switch to another planet; a press that found none
         // keeps the value 0.
         silent = 1;
         break;
      }
   }
   int r = player_land( 0, silent );
   // With result 3, or nothing targeted, a second call is made with the first argument set, and
   // the key is done. The return also guarantees that nav_planet is a valid index for the lookup
   // further down.
   if ( r == 3 || player.p->nav_planet < 0 ) {
      player_land( 1, silent );
      return;
   }
   if ( r == 0 )
      return;
   Planet *p = cur_system->planets[player.p->nav_planet];
   // A result of 1 leads to one more attempt, and that second result decides what follows. If it
   // is again 1 or 2 and the planet offers landing, automatic flight to it starts instead.
   if ( r == 1 )
      r = player_land( 0, silent );
   if ( ( r == 1 || r == 2 ) && planet_hasService( p, PLANET_SERVICE_LAND ) ) {
      player_rmFlag( PLAYER_BASICAPPROACH );
      player_autonavPnt( p->name );
      player_message( "%s", _( "#oAutonav: auto-landing sequence engaged." ) );
   }
}

/* The jump key: jumps, or flies to the targeted jump point first. */
static void input_jumpKey( void )
{
   // Pressed again while automatic flight is already heading for a jump, the key first moves to
   // the next jump target.
   if ( player_isFlag( PLAYER_AUTONAV ) && player_autonavJumping() )
      player_targetHyperspace();
   // Any nonzero result means player_jump has dealt with the press. Only 0 goes on to choose
   // between automatic flight and the call for a ship with no jump target.
   if ( player_jump( 0 ) != 0 )
      return;
   if ( player.p->nav_hyperspace < 0 ) {
      player_restoreControl( 0, NULL );
      player_jump( 1 );
   } else {
      // Set before automatic flight is started, so the flag is already in place when
      // player_autonavStart runs.
      player_preemption = 1;
      player_autonavStart();
   }
}

/* Follows the target, or the nearest pilot when none is targeted. */
static void input_follow( void )
{
   // The player's own id in target stands for no target. The same test comes again below because
   // the search for the nearest pilot may find nobody.
   if ( player.p->target == PLAYER_ID )
      player_targetNearest();
   if ( player.p->target == PLAYER_ID ) {
      player_message( "%s", _( "#rNo targets available to follow." ) );
      return;
   }
   player_restoreControl( 0, NULL );
   player_autonavPil( player.p->target );
}

/* Boards the target, or flies to it first when it is too far or too fast. */
static void input_board( void )
{
   player_restoreControl( 0, NULL );
   if ( player_board() == 1 )
      player_autonavBoard( player.p->target );
}

/* Active cooldown: stops the ship first when it is still moving. */
static void input_autobrake( void )
{
   Pilot *p = player.p;
   player_restoreControl( 3, NULL );
   // Tested after the controls have been restored, so it sees the ship's state after that call. In
   // any of these four states the key has no further effect.
   if ( pilot_isFlag( p, PILOT_TAKEOFF ) || pilot_isFlag( p, PILOT_MANUAL_CONTROL ) ||
        pilot_isFlag( p, PILOT_DISABLED ) || pilot_isFlag( p, PILOT_COOLDOWN ) )
      return;
   // A moving ship gets both flags, so it brakes now and is marked to cool down afterwards. One at
   // or under the stopped speed begins the cooldown at once.
   if ( p->solid->vel.mod > PILOT_STOPPED_SPEED ) {
      pilot_setFlag( p, PILOT_COOLDOWN_BRAKE );
      pilot_setFlag( p, PILOT_BRAKING );
   } else
      pilot_cooldown( p );
}

/* An order to every escort of the player; attack names the player's target. */
static void input_escortOrder( const char *cmd )
{
   Pilot *p = player.p;
   if ( strcmp( cmd, "e_attack" ) == 0 ) {
      Pilot *t = pilot_get( p->target );
      // Without a target, or with one that is the player or of the player's faction, the order is
      // dropped and no message appears.
      if ( t == NULL || t == p || t->faction == p->faction )
         return;
      // The target is left on top of the Lua stack for escort_command, which gets its position as
      // -1. The pop is made even when there are no escorts, so the stack keeps its height.
      lua_pushpilot( qorvL, t->id );
      // With no escorts r is 1, the same as a failed order, and the message is not shown.
      int r = ( array_size( p->escorts ) > 0 ) ? escort_command( p, cmd, -1 ) : 1;
      lua_pop( qorvL, 1 );
      if ( r == 0 )
         player_message( _( "#FEscorts:#0 Attacking %s." ), t->name );
      return;
   }
   static const struct {
      const char *cmd, *msg;
   } orders[] = {
      { "e_hold", N_( "#FEscorts#0: Holding formation." ) },
      { "e_return", N_( "#FEscorts:#0 Returning to ship." ) },
      { "e_clear", N_( "#FEscorts:#0 Clearing orders." ) },
   };
   for ( const auto &o : orders )
      if ( strcmp( cmd, o.cmd ) == 0 ) {
         // These orders have no target, so 0 is passed in place of a stack position.
         if ( array_size( p->escorts ) > 0 && escort_command( p, cmd, 0 ) == 0 )
            player_message( "%s", _( o.msg ) );
         return;
      }
}

/* Targeting commands: press, windows closed, live ship; key repeat cycles. */
static const struct {
   // The functions take no arguments, so the small lambdas fix the one that tells hostile ships
   // (1) from all ships (0). They capture nothing, which is what lets them be stored as plain
   // function pointers.
   const char *name;
   void ( *fn )( void );
} input_targetCmds[] = {
   { "target_next", [] { player_targetNext( 0 ); } },
   { "target_prev", [] { player_targetPrev( 0 ); } },
   { "target_nextHostile", [] { player_targetNext( 1 ); } },
   { "target_prevHostile", [] { player_targetPrev( 1 ); } },
   { "target_nearest", player_targetNearest },
   { "target_hostile", player_targetHostile },
   { "target_clear", player_targetClear },
};

/* Runs a targeting command; 0 when the name is not one. */
static int input_target( const char *cmd, int press, int live )
{
   for ( const auto &t : input_targetCmds )
      if ( strcmp( cmd, t.name ) == 0 ) {
         if ( press && !toolkit_open && live )
            t.fn();
         // Returns 1 even if the gate stopped the command. The result means that the name was
         // recognised, and it ends the chain of comparisons in input_command.
         return 1;
      }
   return 0;
}

/* An analogue input (kabs >= 0) on a held control: takes the controls back and sets the amount. */
static void input_axis( int flag, double *amount, double kabs )
{
   player_restoreControl( 1, NULL );
   // The flag is set even for an amount of 0, so a centred stick keeps the flag but turns by
   // nothing.
   player_setFlag( flag );
   *amount = kabs;
}

/* Performs one command; gates that fail leave it undone. */
static void input_command( const char *cmd, double value, double kabs, int repeat )
{
   // value is 1 for a press or a repeat and -1 for a release. Commands gated by press therefore
   // run again while the key is held, as cycling through targets does; those gated by fresh act
   // once per press.
   int press = ( value == 1. );
   int fresh = press && !repeat;
   int live  = input_liveShip();

   if ( strcmp( cmd, "accel" ) == 0 ) {
      // A repeat let through here would reach input_accelKey as a new press and could set off the
      // afterburner.
      if ( repeat )
         return;
      // A stick or trigger sets the thrust directly. It neither sets PLAYER_ACCEL nor takes part
      // in the double tap.
      if ( kabs >= 0. ) {
         player_restoreControl( 1, NULL );
         player_accel( kabs );
      } else
         input_accelKey( value );
   } else if ( strcmp( cmd, "reverse" ) == 0 ) {
      if ( repeat )
         return;
      if ( press ) {
         player_restoreControl( 1, NULL );
         player_setFlag( PLAYER_REVERSE );
      } else if ( value == -1. && player_isFlag( PLAYER_REVERSE ) ) {
         player_rmFlag( PLAYER_REVERSE );
         // If accelerate is still held, its thrust goes on; otherwise letting go of reverse cuts
         // it.
         if ( !player_isFlag( PLAYER_ACCEL ) )
            player_acc = 0.;
      }
   } else if ( strcmp( cmd, "left" ) == 0 ) {
      // A strength of 0 or more comes from an axis and becomes the turn amount; a key or button
      // has a negative one and turns fully or not at all.
      if ( !repeat && kabs >= 0. )
         input_axis( PLAYER_TURN_LEFT, &player_left, kabs );
      else if ( !repeat )
         input_holdKey( PLAYER_TURN_LEFT, &player_left, 1, value );
   } else if ( strcmp( cmd, "right" ) == 0 ) {
      if ( !repeat && kabs >= 0. )
         input_axis( PLAYER_TURN_RIGHT, &player_right, kabs );
      else if ( !repeat )
         input_holdKey( PLAYER_TURN_RIGHT, &player_right, 1, value );
   } else if ( strcmp( cmd, "face" ) == 0 ) {
      if ( !repeat )
         input_holdKey( PLAYER_FACE, NULL, press, value );
   } else if ( strcmp( cmd, "primary" ) == 0 ) {
      if ( !repeat && live )
         input_holdKey( PLAYER_PRIMARY, NULL, 0, value );
   } else if ( strcmp( cmd, "secondary" ) == 0 ) {
      if ( !repeat && live && input_notJumping() )
         input_holdKey( PLAYER_SECONDARY, NULL, 0, value );
   } else if ( strncmp( cmd, "weapset", 7 ) == 0 ) {
      /* "weapset1" is set 0, ..., "weapset0" set 9. */
      if ( live )
         player_weapSetPress( ( cmd[7] - '0' + 9 ) % 10, value, repeat );
   } else if ( strcmp( cmd, "target_planet" ) == 0 ) {
      if ( press && !toolkit_open && live && input_notJumping() && input_notLanding() )
         player_targetPlanet( 0 );
   } else if ( input_target( cmd, press, live ) ) {
   } else if ( strcmp( cmd, "e_targetNext" ) == 0 || strcmp( cmd, "e_targetPrev" ) == 0 ) {
      if ( fresh && !toolkit_open && live )
         player_targetEscort( cmd[9] == 'P' );
   } else if ( strcmp( cmd, "thyperspace" ) == 0 ) {
      if ( fresh && live && input_notJumping() && input_notLanding() )
         player_targetHyperspace();
   } else if ( strcmp( cmd, "autonav" ) == 0 ) {
      if ( press && !toolkit_open && live && input_notJumping() )
         player_autonavStart();
   } else if ( strcmp( cmd, "follow" ) == 0 ) {
      if ( press && !toolkit_open && live && input_notJumping() )
         input_follow();
   } else if ( strcmp( cmd, "board" ) == 0 ) {
      if ( fresh && !toolkit_open && live && input_notJumping() )
         input_board();
   } else if ( strcmp( cmd, "land" ) == 0 ) {
      if ( press && !toolkit_open && live && input_notJumping() && input_notLanding() )
         input_landKey();
   } else if ( strcmp( cmd, "jump" ) == 0 ) {
      // The gate asks only for a ship, without the tests for a living ship or a jump under way
      // that most commands here make.
      if ( fresh && !toolkit_open && player.p != NULL )
         input_jumpKey();
   } else if ( strcmp( cmd, "local_jump" ) == 0 ) {
      if ( press && !toolkit_open && live && input_notJumping() )
         player_localJump();
   } else if ( strcmp( cmd, "screenshot" ) == 0 ) {
      /* Held down, it takes one on every repeat too. */
      if ( press )
         player_screenshot();
   } else if ( strcmp( cmd, "pause" ) == 0 ) {
      if ( fresh && !toolkit_open )
         input_pause();
   } else if ( strcmp( cmd, "speed" ) == 0 ) {
      if ( fresh && !player_isFlag( PLAYER_CINEMATICS_2X ) )
         input_speed();
   } else if ( strcmp( cmd, "info" ) == 0 ) {
      if ( fresh && live && input_notJumping() )
         menu_info( INFO_MAIN );
   } else if ( strcmp( cmd, "hail" ) == 0 ) {
      if ( fresh && !toolkit_open && live && input_notJumping() )
         player_hail();
   } else if ( strcmp( cmd, "autohail" ) == 0 ) {
      if ( fresh && !toolkit_open && live && input_notJumping() &&
           !pilot_isFlag( player.p, PILOT_MANUAL_CONTROL ) &&
           !pilot_isFlag( player.p, PILOT_DISABLED ) )
         player_autohail();
   } else if ( strcmp( cmd, "menu" ) == 0 ) {
      if ( fresh && live )
         menu_small();
   } else if ( strcmp( cmd, "mousefly" ) == 0 ) {
      if ( fresh && live )
         input_mouseFly();
   } else if ( strcmp( cmd, "togglefullscreen" ) == 0 ) {
      // Keeps the configured size and flips only the fullscreen setting.
      if ( fresh )
         opt_setVideoMode( conf.width, conf.height, !conf.fullscreen, 0 );
   } else if ( strcmp( cmd, "console" ) == 0 ) {
      if ( fresh && live )
         cli_open();
   } else if ( strcmp( cmd, "starmap" ) == 0 ) {
      if ( fresh && live && input_notJumping() )
         map_open();
   } else if ( strcmp( cmd, "log_up" ) == 0 || strcmp( cmd, "log_down" ) == 0 ) {
      if ( press && !toolkit_open && live ) {
         // The fifth character tells "log_up" from "log_down". The radar zoom commands are told
         // apart the same way by their eighth.
         if ( cmd[4] == 'u' )
            mesg_scrollBack();
         else
            mesg_scrollForward();
      }
   } else if ( strcmp( cmd, "overlay" ) == 0 ) {
      // Both press and release are passed on with their value, so the overlay can react to either;
      // only repeats are held back.
      if ( live && !repeat && !toolkit_open )
         ovr_key( value );
   } else if ( strcmp( cmd, "mapzoomin" ) == 0 || strcmp( cmd, "mapzoomout" ) == 0 ) {
      if ( press && !toolkit_open && live )
         gui_setRadarRel( ( cmd[7] == 'i' ) ? -1 : 1 );
   } else if ( strcmp( cmd, "autobrake" ) == 0 ) {
      if ( fresh && live && input_notJumping() && input_notLanding() )
         input_autobrake();
   } else if ( strncmp( cmd, "e_", 2 ) == 0 ) {
      // This prefix also fits the escort targeting commands, so their branch has to stay further
      // up the chain.
      if ( fresh && !toolkit_open && live )
         input_escortOrder( cmd );
   }
}

/*
 * Every activation arms or disarms key repeat first and tells the scripts
 * last, whether or not the command's gate let it do anything, so that a
 * script sees releases and repeats too.
 */
void input_key( int keynum, double value, int repeat, double kabs )
{
   if ( keynum < 0 || keynum >= INPUT_NUMKEYBINDS )
      return;
   const char *cmd = keybind_info[keynum].name;
   // With a delay of 0 key repeat is off, and the repeat state is not touched at all.
   if ( conf.repeat_delay != 0 ) {
      // A repeated activation must not arm again, as that would restart the timer and counter of
      // the key being held.
      if ( value == 1. && !repeat ) {
         repeat_key        = keynum;
         repeat_keyTimer   = input_ticks();
         repeat_keyCounter = 0;
      } else if ( value == -1. ) {
         // Any release stops the repeat, even if the key being repeated is a different one that is
         // still down.
         repeat_key        = -1;
         repeat_keyTimer   = 0;
         repeat_keyCounter = 0;
      }
   }
   input_command( cmd, value, kabs, repeat );

   HookParam hparam[3];
   hparam[0].type  = HOOK_PARAM_STRING;
   hparam[0].u.str = cmd;
   hparam[1].type  = HOOK_PARAM_BOOL;
   // True for presses and repeats alike, false for releases. Commands without a branch in
   // input_command, such as the tab switches, still reach scripts this way.
   hparam[1].u.b   = ( value > 0. );
   hparam[2].type  = HOOK_PARAM_SENTINEL;
   hooks_runParam( "input", hparam );
}

void input_mouseHide( void )
{
   // The count stops at 0, so a surplus hide request cannot cancel a later show request.
   if ( input_mouseCounter > 0 )
      input_mouseCounter--;
   if ( input_mouseCounter <= 0 )
      input_mouseTimer = MOUSE_HIDE;
}

void input_mouseShow( void )
{
   // The cursor appears at once; the request only keeps it from being hidden later.
   SDL_ShowCursor( SDL_ENABLE );
   input_mouseCounter++;
}

/* Opens the joystick's force-feedback device; it is kept only when it can play a sine. */
static void joystick_initHaptic( void )
{
   // SDL answers 1 for yes, 0 for no and a negative number on error, so comparing with 1 also
   // rules out the error.
   if ( !joystick_haptic || SDL_JoystickIsHaptic( joystick ) != 1 )
      return;
   if ( haptic != NULL ) {
      SDL_HapticClose( haptic );
      haptic = NULL;
   }
   haptic = SDL_HapticOpenFromJoystick( joystick );
   if ( haptic == NULL ) {
      WARN( "Unable to initialize force feedback: %s", SDL_GetError() );
      return;
   }
   // The query gives a set of bits, one for each supported effect. A device without sine is closed
   // again and treated as if there were none.
   if ( !( SDL_HapticQuery( haptic ) & SDL_HAPTIC_SINE ) ) {
      SDL_HapticClose( haptic );
      haptic = NULL;
   }
}

int joystick_use( int indjoystick )
{
   if ( indjoystick < 0 || indjoystick >= SDL_NumJoysticks() ) {
      WARN( "Joystick of index number %d does not exist, switching to default 0", indjoystick );
      // Index 0 may not exist either when no joystick is attached; the open below then fails and
      // the function returns -1.
      indjoystick = 0;
   }
   // The device in use is let go before another is opened, so after a failed open there is no
   // joystick at all, not the old one.
   if ( joystick != NULL ) {
      SDL_JoystickClose( joystick );
      joystick = NULL;
   }
   joystick         = SDL_JoystickOpen( indjoystick );
   const char *name = SDL_JoystickNameForIndex( indjoystick );
   if ( joystick == NULL ) {
      WARN( "Error opening joystick %d [%s]", indjoystick, name != NULL ? name : "" );
      return -1;
   }
   LOG( "Using joystick %d - %s", indjoystick, name != NULL ? name : "" );
   joystick_initHaptic();
   return 0;
}

int joystick_get( const char *namjoystick )
{
   for ( int i = 0; i < SDL_NumJoysticks(); i++ ) {
      const char *name = SDL_JoystickNameForIndex( i );
      // Part of the name is enough and the first match wins, so with two similar devices the one
      // with the lower index is chosen.
      if ( name != NULL && strstr( name, namjoystick ) != NULL )
         return i;
   }
   const char *def = SDL_JoystickNameForIndex( 0 );
   WARN( "Joystick '%s' not found, using default joystick '%s'", namjoystick,
         def != NULL ? def : "" );
   // The fallback is returned even if no joystick is attached, so a result of 0 does not prove
   // that one exists; joystick_use reports that case.
   return 0;
}

int joystick_init( void )
{
   if ( SDL_InitSubSystem( SDL_INIT_JOYSTICK ) != 0 ) {
      WARN( "Unable to initialize the joystick subsystem" );
      return -1;
   }
   // Missing force feedback is not an error. The flag only makes joystick_initHaptic return early,
   // and the joystick works without it.
   joystick_haptic = ( SDL_InitSubSystem( SDL_INIT_HAPTIC ) == 0 );
   // Switches on again the joystick events that input_init ignores, so it has to run after
   // input_init for them to arrive.
   SDL_JoystickEventState( SDL_ENABLE );
   return 0;
}

void joystick_exit( void )
{
   // The force-feedback device was opened from the joystick, so it is closed first, while the
   // joystick is still open.
   if ( haptic != NULL ) {
      SDL_HapticClose( haptic );
      haptic = NULL;
   }
   if ( joystick != NULL ) {
      SDL_JoystickClose( joystick );
      joystick = NULL;
   }
}
