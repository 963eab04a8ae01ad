/*
 * Input: the key-binding table, its default layouts and texts, and the
 * input services the frame and the toolkit rely on.
 */
#pragma once

#include <SDL2/SDL.h>

/* Number of bindable commands. */
#define INPUT_NUMKEYBINDS 66

/* Modifier mask bits of a keyboard binding. */
#define KMOD_QNONE  0u
#define KMOD_QSHIFT 1u
#define KMOD_QCTRL  2u
#define KMOD_QALT   4u
#define KMOD_QMETA  8u
#define KMOD_QALL   0xffffu /* Matches every modifier state. */

/* What triggers a binding. */
typedef enum KeybindType_ {
   KEYBIND_NULL      = 0, /* Not bound. */
   KEYBIND_KEYBOARD  = 1,
   KEYBIND_JAXISPOS  = 2,
   KEYBIND_JAXISNEG  = 3,
   KEYBIND_JBUTTON   = 4,
   KEYBIND_JHAT_UP   = 5,
   KEYBIND_JHAT_DOWN = 6,
   KEYBIND_JHAT_LEFT = 7,
   KEYBIND_JHAT_RIGHT = 8,
} KeybindType;

/* One row of the command table: command name, display name, description. */
typedef struct KeybindInfo_ {
   const char *name;
   const char *display;
   const char *desc;
} KeybindInfo;

/* One live binding of a command. */
typedef struct Keybind_ {
   int          disabled; /* Switched off by scripts: presses are ignored. */
   const char  *name;     /* Borrowed from keybind_info. */
   KeybindType  type;
   SDL_Keycode  key;      /* Key code, axis, button or hat number. */
   unsigned int mod;      /* Modifier mask (keyboard bindings only). */
} Keybind;

/* The command table, 66 rows then a row of nulls; its order is the binding index. */
extern const KeybindInfo keybind_info[];
/* The 66 bindings in command-table order (whole run, from input_init). */
extern Keybind *input_keybinds;
/* The binding of the command "paste". */
extern Keybind *input_paste;

/* Cursor show requests and the time left before the cursor hides. */
extern int    input_mouseCounter;
extern double input_mouseTimer;
/* Key held for repetition (-1 none), its last press tick and the repeats so far. */
extern int          repeat_key;
extern unsigned int repeat_keyTimer;
extern unsigned int repeat_keyCounter;
/* Tick of the last accelerate press (per game). */
extern Uint32 input_accelLast;
/* Haptic device of the joystick in use, or null. */
extern SDL_Haptic *haptic;

/* Sets the event filter and allocates the empty binding table. */
void input_init( void );
/* Frees the binding table. */
void input_exit( void );
/* Sets every binding to the default layout (0 arrows, 1 WASD, 2 ZQSD, 3 IJKL). */
void input_setDefault( int layout );
/* Forgets every held key: no repeat is armed and no double tap is pending. */
void input_releaseKeys( void );
/* Sets the binding of a command; an unknown name warns and changes nothing. */
void input_setKeybind( const char *keybind, KeybindType type, SDL_Keycode key,
                       unsigned int mod );
/* Returns a command's key and fills its type (when asked) and mask; -1 for an unknown name. */
SDL_Keycode input_getKeybind( const char *keybind, KeybindType *type,
                              unsigned int *mod );
/* The translated description of a command, or null for an unknown name. */
const char *input_getKeybindDescription( const char *keybind );
/* The translated name of a modifier mask. */
const char *input_modToText( unsigned int mod );
/* Writes the text that shows a command's binding to the player. */
void input_getKeybindDisplay( const char *keybind, char *buf, int len );
/* The modifier mask of an SDL modifier state. */
unsigned int input_translateMod( SDL_Keymod mod );
/* The configuration word of a binding type, or null for an unknown type. */
const char *input_keybindTypeName( KeybindType type );
/* The binding type of a configuration word, or -1 when unknown. */
int input_keybindTypeFromName( const char *name );
/* The configuration word of a modifier mask ("none" for unknown masks). */
const char *input_modName( unsigned int mod );
/* The mask of a configuration word, or -1 when unknown. */
int input_modFromName( const char *name );
/* Converts an SDL key name to its key code; 0 with a warning when unknown. */
SDL_Keycode input_keyConv( const char *name );

/* Serves one SDL event to the windows, the maps and the bindings. */
void input_handle( SDL_Event *event );
/* Performs the action bound to a binding index (value 1.0 is a press, -1.0 a
 * release); kabs is an axis's magnitude in [0, 1], or -1 for keys and buttons. */
void input_key( int keynum, double value, int repeat, double kabs = -1. );
/* Joystick events as binding activations: axis value in [-32768, 32767],
 * hat direction bits (SDL_HAT_*), button pressed or released. */
void input_joyAxis( int axis, int value );
void input_joyHat( int hat, int bits );
void input_joyButton( int button, int down );
/* The tick source of key repeat, the double tap and double clicks (ms). */
Uint32 input_now( void );
/* A click on the open overlay map at screen position (sx, sy); 1 when taken. */
int input_clickOverlay( int button, double sx, double sy );
/* A left or right click at screen position (sx, sy) (y up) in space. */
void input_clickSpace( int button, double sx, double sy );
/* Picks at world (x, y): the nearest pilot or object within the radii
 * (scaled by zoom, at least the minima) gets the click; nonzero when taken. */
int input_clickPos( int button, double x, double y, double zoom, double rp_min, double ro_min );
/* Click actions on a pilot, a planet and a jump point of the current system;
 * autonav is 1 for a right click. */
int input_clickedPilot( unsigned int id );
int input_clickedPlanet( int planet, int autonav );
int input_clickedJump( int jump, int autonav );
/* Replaces the tick source of key repeat and the double tap (null restores
 * the frame clock's, qorv_ticks). */
void input_setTicks( Uint32 ( *ticks )( void ) );
/* Releases one request to keep the mouse cursor shown. */
void input_mouseHide( void );
/* Requests the mouse cursor shown. */
void input_mouseShow( void );

/* Starts the joystick (and haptic) subsystem; 0 on success. */
int joystick_init( void );
/* The index of the first joystick whose name contains the text (0 with a warning when none). */
int joystick_get( const char *namjoystick );
/* Opens a joystick (index 0 when out of range) and its haptic device; 0 on success. */
int joystick_use( int indjoystick );
/* Closes the haptic device and the joystick. */
void joystick_exit( void );
