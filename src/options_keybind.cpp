/*
 * Options: the key-binding editor of the Input tab.  Every change goes
 * straight into the live binding table; the options window's OK and Cancel
 * neither confirm nor undo it, and the table reaches "conf.lua" when the
 * configuration is written at exit.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "input.h"
#include "options.h"
#include "toolkit.h"

// Shows the bindings as a list with a description panel, and turns the next key press or joystick
// event in a capture window into a new binding. One index ties the parts together: a list row, an
// entry of input_keybinds and an entry of keybind_info all share it. Selecting a row stores its
// name in opt_selectedKeybind, which opt_setKeyEvent and opt_unsetKey later write to. The rows are
// text made from the table at one moment, so each change ends in menuKeybinds_genList, which
// builds them anew.
#define OPT_W     720
#define OPT_H     610
#define OPT_BTN_W 200
#define OPT_ROW_MAX 128
#define OPT_LINE_MAX 64

static const char *opt_selectedKeybind = NULL; /* Names a row of keybind_info. */
static SDL_Keycode opt_lastKeyPress    = 0;    /* Per capture window. */

/* The key as the player reads it: a letter in upper case, else SDL's name. */
static int opt_keyIsLetter( SDL_Keycode key )
{
   // isalpha is defined only for values of an unsigned char and EOF, while SDL key codes such as
   // the arrow keys lie far above 255. The range test must therefore come first. It also makes the
   // toupper calls of both formatters valid, as they run only after this returns true.
   return key >= 0 && key < 256 && isalpha( key );
}

// Formats one list row as the display text followed by the input in angle brackets. The letter w
// with shift and ctrl gives "<shift+ctrl+W>", button 3 gives "<jb3>". Text that does not fit in
// len is cut off by snprintf.
void opt_keybindRow( char *buf, size_t len, const char *display,
                     KeybindType type, SDL_Keycode key, unsigned int mod )
{
   char prefix[32] = "";
   switch ( type ) {
   case KEYBIND_KEYBOARD:
      // Tested before the single modifiers, so that a binding for any modifier reads "any+" and
      // not as a string of separate prefixes.
      if ( mod == KMOD_QALL )
         snprintf( prefix, sizeof( prefix ), "any+" );
      else
         snprintf( prefix, sizeof( prefix ), "%s%s%s%s",
                   ( mod & KMOD_QSHIFT ) ? "shift+" : "",
                   ( mod & KMOD_QCTRL ) ? "ctrl+" : "",
                   ( mod & KMOD_QALT ) ? "alt+" : "",
                   ( mod & KMOD_QMETA ) ? "meta+" : "" );
      if ( opt_keyIsLetter( key ) )
         snprintf( buf, len, "%s <%s%c>", display, prefix, toupper( key ) );
      else
         snprintf( buf, len, "%s <%s%s>", display, prefix,
                   SDL_GetKeyName( key ) );
      break;
   case KEYBIND_JAXISPOS:
      snprintf( buf, len, "%s <ja+%d>", display, key );
      break;
   case KEYBIND_JAXISNEG:
      snprintf( buf, len, "%s <ja-%d>", display, key );
      break;
   case KEYBIND_JBUTTON:
      snprintf( buf, len, "%s <jb%d>", display, key );
      break;
   case KEYBIND_JHAT_UP:
      snprintf( buf, len, "%s <jh%d-up>", display, key );
      break;
   case KEYBIND_JHAT_DOWN:
      snprintf( buf, len, "%s <jh%d-down>", display, key );
      break;
   case KEYBIND_JHAT_LEFT:
      snprintf( buf, len, "%s <jh%d-left>", display, key );
      break;
   case KEYBIND_JHAT_RIGHT:
      snprintf( buf, len, "%s <jh%d-right>", display, key );
      break;
   // An unbound entry, as opt_unsetKey leaves it, shows its display text with no brackets.
   default:
      snprintf( buf, len, "%s", display );
      break;
   }
}

// Formats the longer, translated line of the description panel. Only the keyboard case uses the
// modifier text; joystick lines show just the axis, button or hat number.
void opt_keybindLine( char *buf, size_t len, KeybindType type,
                      SDL_Keycode key, unsigned int mod )
{
   // With no modifier both the text and the separator are empty, so the key stands alone instead
   // of after a stray " + ".
   const char *m   = ( mod != KMOD_QNONE ) ? input_modToText( mod ) : "";
   const char *sep = ( mod != KMOD_QNONE ) ? " + " : "";
   switch ( type ) {
   case KEYBIND_KEYBOARD:
      if ( opt_keyIsLetter( key ) )
         snprintf( buf, len, _( "keyboard:   %s%s%c" ), m, sep, toupper( key ) );
      else
         snprintf( buf, len, _( "keyboard:   %s%s%s" ), m, sep,
                   SDL_GetKeyName( key ) );
      break;
   case KEYBIND_JAXISPOS:
      snprintf( buf, len, _( "joy axis pos:   <%d>" ), key );
      break;
   case KEYBIND_JAXISNEG:
      snprintf( buf, len, _( "joy axis neg:   <%d>" ), key );
      break;
   case KEYBIND_JBUTTON:
      snprintf( buf, len, _( "joy button:   <%d>" ), key );
      break;
   case KEYBIND_JHAT_UP:
      snprintf( buf, len, _( "joy hat up:   <%d>" ), key );
      break;
   case KEYBIND_JHAT_DOWN:
      snprintf( buf, len, _( "joy hat down: <%d>" ), key );
      break;
   case KEYBIND_JHAT_LEFT:
      snprintf( buf, len, _( "joy hat left: <%d>" ), key );
      break;
   case KEYBIND_JHAT_RIGHT:
      snprintf( buf, len, _( "joy hat right:<%d>" ), key );
      break;
   default:
      snprintf( buf, len, "%s", _( "Not bound" ) );
      break;
   }
}

// Fills the tab: buttons stacked at the lower right, the two texts above them, the list on the
// left. The list comes last because its callback menuKeybinds_update writes to txtName and
// txtDesc, which must exist by then.
void opt_keybinds( unsigned int wid )
{
   window_addButton( wid, -20, 20, OPT_BTN_W, "btnClose", _( "O&K" ), opt_OK,
                     SDLK_k );
   window_addButton( wid, -20, 70, OPT_BTN_W, "btnDefaults", _( "&Presets" ),
                     opt_keyDefaults, SDLK_p );
   window_addButton( wid, -20, 120, OPT_BTN_W, "btnSet", _( "&Set Key" ),
                     opt_setKey, SDLK_s );
   window_addText( wid, OPT_W - 220, -40, 220, 30, 1, "txtName", NULL, NULL,
                   NULL );
   // The text column starts at x = 720 - 220 = 500. The list covers x = 20 to 20 + 460 = 480,
   // which leaves a gap of 20 pixels; a change to either width has to keep this sum.
   window_addText( wid, OPT_W - 220, -90, 220, OPT_H - 260, 0, "txtDesc",
                   &gl_smallFont, NULL, NULL );
   menuKeybinds_genList( wid );
}

// Builds the list, or replaces it when it exists, keeping the selection and the scroll position.
// Called when the tab is made and after a binding is set, unset or reset to a preset.
void menuKeybinds_genList( unsigned int wid )
{
   if ( input_keybinds == NULL )
      return;
   // Rows are made in table order, which menuKeybinds_update relies on to turn a list position
   // back into a binding. The array and its strings are handed to window_addList and are not freed
   // here.
   char **rows = (char **)calloc( INPUT_NUMKEYBINDS, sizeof( char * ) );
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ ) {
      const Keybind *k = &input_keybinds[i];
      rows[i]          = (char *)malloc( OPT_ROW_MAX );
      opt_keybindRow( rows[i], OPT_ROW_MAX, keybind_info[i].display, k->type,
                      k->key, k->mod );
   }

   const int lw = OPT_W - 260, lh = OPT_H - 60;
   // The first call has no old position to restore, so it ends after adding the list.
   if ( !widget_exists( wid, "lstKeybinds" ) ) {
      window_addList( wid, 20, -40, lw, lh, "lstKeybinds", rows,
                      INPUT_NUMKEYBINDS, 0, menuKeybinds_update, opt_setKey );
      return;
   }
   // Position, scroll offset and height are copied out before the widget is destroyed, because old
   // must not be read after that.
   Widget *old   = lst_getWgt( wid, "lstKeybinds" );
   int     sel   = old->dat.lst.selected;
   int     first = old->dat.lst.first_row;
   int     h     = old->h;
   window_destroyWidget( wid, "lstKeybinds" );
   window_addList( wid, 20, -40, lw, lh, "lstKeybinds", rows,
                   INPUT_NUMKEYBINDS, 0, menuKeybinds_update, opt_setKey );
   toolkit_setListPos( wid, "lstKeybinds", sel );
   /* Keep the rows where the player left them. */
   int visible = h / ( gl_smallFont.h + 8 );
   // The highest first row that still fills the view. With 60 bindings, a height of 550 and a font
   // height of 12, 550 / 20 gives 27 visible rows and a limit of 33. If all rows fit, the limit
   // becomes 0.
   int maxfirst = INPUT_NUMKEYBINDS - visible;
   if ( maxfirst < 0 )
      maxfirst = 0;
   // The widget is looked up again since the list is a new one. The scroll offset is written after
   // the selection is set, so it has the last word over anything toolkit_setListPos does to the
   // view.
   Widget *lst = lst_getWgt( wid, "lstKeybinds" );
   if ( lst != NULL )
      lst->dat.lst.first_row = ( first < 0 ) ? 0 : ( first > maxfirst ? maxfirst : first );
}

// Selection callback of the list. It remembers the chosen binding for the capture window and
// refreshes the name, description and current input shown on the right.
void menuKeybinds_update( unsigned int wid, const char *str )
{
   (void)str;
   int sel = toolkit_getListPos( wid, "lstKeybinds" );
   // The position indexes both keybind_info and input_keybinds, so anything outside the table is
   // dropped and the previous selection stays in force.
   if ( sel < 0 || sel >= INPUT_NUMKEYBINDS || input_keybinds == NULL )
      return;
   // The name, not the row text, is kept, because input_setKeybind and input_getKeybindDescription
   // look bindings up by it. It points into keybind_info and is not freed here.
   opt_selectedKeybind = keybind_info[sel].name;
   window_modifyText( wid, "txtName", opt_selectedKeybind );

   const Keybind *k = &input_keybinds[sel];
   char           line[OPT_LINE_MAX];
   opt_keybindLine( line, sizeof( line ), k->type, k->key, k->mod );
   const char *desc = input_getKeybindDescription( opt_selectedKeybind );
   char        buf[1024];
   // A binding without a description still gets its input line; a null pointer must not reach the
   // %s.
   snprintf( buf, sizeof( buf ), "%s\n\n%s\n", desc != NULL ? desc : "", line );
   window_modifyText( wid, "txtDesc", buf );
}

// Opens the capture window. It serves both as the handler of the Set Key button and as the second
// callback given to the list.
void opt_setKey( unsigned int wid, const char *str )
{
   (void)str;
   // Forgets the key of an earlier capture. Otherwise a single shift press here could count as the
   // second one if shift was the last key pressed in the previous window.
   opt_lastKeyPress = 0;
   unsigned int cw  = window_createFlags( "wdwSetKey", _( "Set Keybinding" ),
                                          -1, -1, 460, 210, 0 );
   window_setEventHandler( cw, opt_setKeyEvent );
   // opt_captureDone finds the list to rebuild through this link; without a parent the change
   // would be stored but the rows would stay old.
   window_setParent( cw, wid );
   window_addText( cw, 20, -40, 420, 60, 0, "txtInfo", &gl_smallFont, NULL,
                   _( "To use a modifier key hit that key twice in a row, "
                      "otherwise it will register as a modifier. To set with "
                      "any modifier click the checkbox." ) );
   // Cancel uses the plain window_close, so it leaves the table alone and needs no rebuild of the
   // list.
   window_addButton( cw, -20, 20, OPT_BTN_W, "btnCancel", _( "&Cancel" ),
                     window_close, SDLK_c );
   window_addButton( cw, 20, 20, OPT_BTN_W, "btnUnset", _( "&Unset" ),
                     opt_unsetKey, SDLK_u );
   window_addCheckbox( cw, -20, 70, 420, 20, "chkAny", _( "Set any modifier" ),
                       NULL, 0 );
}

/* Destroys the capture window and shows the new table on its parent. */
static void opt_captureDone( unsigned int wid )
{
   // The parent has to be read before window_destroy, as w belongs to the window being destroyed.
   Window      *w      = window_wget( wid );
   unsigned int parent = ( w != NULL ) ? w->parent : 0;
   window_destroy( wid );
   if ( parent != 0 )
      menuKeybinds_genList( parent );
}

/* Modifier keys and the lock keys bind only when pressed twice in a row. */
static int opt_isModifierKey( SDL_Keycode k )
{
   // Left and right keys are separate entries with separate codes, so left shift followed by right
   // shift is not a double press.
   static const SDL_Keycode mods[] = {
      SDLK_CAPSLOCK, SDLK_SCROLLLOCK, SDLK_NUMLOCKCLEAR, SDLK_LCTRL,
      SDLK_LSHIFT,   SDLK_LALT,       SDLK_LGUI,         SDLK_RCTRL,
      SDLK_RSHIFT,   SDLK_RALT,       SDLK_RGUI };
   for ( size_t i = 0; i < sizeof( mods ) / sizeof( mods[0] ); i++ )
      if ( mods[i] == k )
         return 1;
   return 0;
}

/* Whether an existing binding catches the same input as the new one. */
static int opt_overlaps( const Keybind *k, KeybindType type, SDL_Keycode key,
                         unsigned int mod )
{
   // Type and key must both agree: button 2 and hat 2 share a number but are different inputs.
   if ( k->type != type || k->key != key )
      return 0;
   // Modifiers play no part for joystick input, so the same type and number is enough.
   if ( type != KEYBIND_KEYBOARD )
      return 1;
   // A binding for any modifier overlaps every binding of that key. With w stored as "any", a new
   // shift+w overlaps; with w stored as ctrl+w, it does not.
   return k->mod == KMOD_QALL || mod == KMOD_QALL || k->mod == mod;
}

// Event handler of the capture window. It reduces the event to a type, a key or index and a
// modifier, then stores these for the selected binding and closes the window. Events that give no
// binding return early and leave the window waiting.
int opt_setKeyEvent( unsigned int wid, SDL_Event *event )
{
   KeybindType  type;
   SDL_Keycode  key;
   // The default for joystick input and for keys captured with the checkbox ticked; only an
   // unticked keyboard capture replaces it.
   unsigned int mod = KMOD_QALL;
   switch ( event->type ) {
   case SDL_KEYDOWN: {
      SDL_Keycode k = event->key.keysym.sym;
      // The first press of a modifier is merely remembered. Shift followed by w thus reaches the
      // code below at w and binds shift+w, while left shift twice in a row binds left shift
      // itself.
      if ( opt_isModifierKey( k ) && k != opt_lastKeyPress ) {
         opt_lastKeyPress = k;
         return 0;
      }
      if ( window_checkboxState( wid, "chkAny" ) != 1 )
         mod = input_translateMod( (SDL_Keymod)event->key.keysym.mod );
      opt_lastKeyPress = k;
      type             = KEYBIND_KEYBOARD;
      key              = k;
      break;
   }
   case SDL_JOYAXISMOTION:
      // A centred axis has no sign and so no direction to bind.
      if ( event->jaxis.value == 0 )
         return 0;
      type = ( event->jaxis.value > 0 ) ? KEYBIND_JAXISPOS : KEYBIND_JAXISNEG;
      key  = event->jaxis.axis;
      break;
   case SDL_JOYHATMOTION:
      switch ( event->jhat.value ) {
      case SDL_HAT_UP:
         type = KEYBIND_JHAT_UP;
         break;
      case SDL_HAT_RIGHT:
         type = KEYBIND_JHAT_RIGHT;
         break;
      case SDL_HAT_DOWN:
         type = KEYBIND_JHAT_DOWN;
         break;
      case SDL_HAT_LEFT:
         type = KEYBIND_JHAT_LEFT;
         break;
      // SDL reports a centred hat as 0 and diagonals as combined bits, up with right for example.
      // Neither names a single direction, so the window keeps waiting.
      default:
         return 0;
      }
      key = event->jhat.hat;
      break;
   case SDL_JOYBUTTONDOWN:
      type = KEYBIND_JBUTTON;
      key  = event->jbutton.button;
      break;
   default:
      return 0;
   }
   if ( opt_selectedKeybind == NULL || input_keybinds == NULL )
      return 0;

   /* Only the first match is reported: the player sees one conflict at a
    * time and the new binding is set regardless. */
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ ) {
      const Keybind *k = &input_keybinds[i];
      if ( !opt_overlaps( k, type, key, mod ) )
         continue;
      if ( strcmp( k->name, opt_selectedKeybind ) != 0 )
         dialogue_alert( _( "Key '%s' overlaps with key '%s' that was just "
                            "set. You may want to correct this." ),
                         k->name, opt_selectedKeybind );
      break;
   }
   // Runs after the scan, which therefore compares the new input with the table as it was before
   // this change.
   input_setKeybind( opt_selectedKeybind, type, key, mod );
   opt_captureDone( wid );
   return 0;
}

// Clears the selected binding and closes the capture window. With nothing selected it just closes
// it.
void opt_unsetKey( unsigned int wid, const char *str )
{
   (void)str;
   // KEYBIND_NULL is a type opt_setKeyEvent does not produce, so an unbound entry cannot overlap
   // with a captured input.
   if ( opt_selectedKeybind != NULL )
      input_setKeybind( opt_selectedKeybind, KEYBIND_NULL, 0, KMOD_QALL );
   opt_captureDone( wid );
}

// Asks for a preset, applies it to the whole table and rebuilds the list. Cancel or a null answer
// changes nothing.
void opt_keyDefaults( unsigned int wid, const char *str )
{
   (void)str;
   /* Labels and the layout each applies, in the order they are offered. */
   static const struct {
      const char *label;
      // The value passed to input_setDefault. It is not the position in this array: "IJKL" is
      // third here but has layout 3, and "Arrow Keys" is second with layout 0.
      int         layout;
   } presets[] = { { N_( "WASD" ), 1 },
                   { N_( "Arrow Keys" ), 0 },
                   { N_( "IJKL" ), 3 },
                   { N_( "ZQSD" ), 2 } };
   const char *caption = _( "Input Presets" );
   const char *msg     = _( "This will reset all controls to a chosen input "
                            "preset. Which input preset do you want to use?" );
   int         n       = sizeof( presets ) / sizeof( presets[0] );
   // One more than the presets, for the Cancel entry added after the loop.
   dialogue_makeChoice( caption, msg, n + 1 );
   for ( int i = 0; i < n; i++ )
      dialogue_choiceOption( caption, msg, _( presets[i].label ) );
   dialogue_choiceOption( caption, msg, _( "Cancel" ) );
   char *ret = dialogue_choiceWait();
   if ( ret == NULL )
      return;
   for ( int i = 0; i < n; i++ ) {
      // The answer is the text of the chosen option, and the options were offered translated, so
      // the labels have to be translated again for the comparison. Cancel matches no label and
      // falls through to the free.
      if ( strcmp( ret, _( presets[i].label ) ) != 0 )
         continue;
      input_setDefault( presets[i].layout );
      menuKeybinds_genList( wid );
      dialogue_msg( caption, _( "Controls reset to preset: %s" ),
                    _( presets[i].label ) );
      break;
   }
   free( ret );
}
