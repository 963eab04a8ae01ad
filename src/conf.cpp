/*
 * Configuration: the global settings record, "conf.lua" and the command line.
 */
#include "conf.h"

#include <getopt.h>
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <SDL2/SDL.h>
#include <physfs.h>

#include "env.h"
#include "gettext.h"
#include "input.h"
#include "log.h"
#include "qfile.h"
#include "qlua.h"
#include "qstring.h"

// Both markers are compared byte for byte, newline included, by conf_buildConfig and by the link
// check in conf_readFile. If their text changes, a section already on disk is no longer found, and
// the next save puts a second one in front of it.
#define CONF_START "-- START GENERATED SECTION\n"
#define CONF_END   "-- END GENERATED SECTION\n"

// The text fields are heap blocks owned by this record. Replacing one means freeing the old block
// and storing a fresh strdup, as the option parser and the readers below do.
PlayerConf conf; /* Whole run. */

/* How a key is stored in the record and written to "conf.lua". */
typedef enum ConfKind_ {
   CK_BOOL,     /* int 0/1, written true/false */
   CK_BOOLINT,  /* int 0/1, written as a number */
   CK_INT,      /* int */
   CK_DOUBLE,   /* double, six decimals */
   CK_STR,      /* owned text or null */
   CK_SIZE,     /* width/height: 0 keeps the default */
   CK_JOYSTICK, /* joystick_name or joystick_index */
} ConfKind;

/* One key of the generated section, in file order. */
typedef struct ConfKey_ {
   // Serves both as the name written to the file and as the Lua global looked up when it is read
   // back.
   const char *name;
   // Must agree with the C type of the field at offset. The CONF_ macros cast without any check,
   // so a CK_INT row on a double field would read and write the wrong bytes.
   ConfKind    kind;
   size_t      offset;      /* Field in PlayerConf (unused for the joystick). */
   // Filled from the front: the writer stops at the first null, so a text placed after a gap would
   // not be written.
   const char *comment[3];  /* Comment lines before the key. */
   // Unlike the plain comments, this text carries its own leading dashes and newline, because it
   // goes to cbuf_printf as the format. Both numbers are passed each time, and a format with a
   // single %d just ignores fb.
   const char *fcomment;    /* Comment format before the key, with fa and fb. */
   int         fa, fb;
   const char *after;       /* Comment line after the key line. */
   int         blank;       /* Empty lines after the key. */
} ConfKey;

#define F( f ) offsetof( PlayerConf, f )
#define C1( a ) { a, NULL, NULL }
#define C2( a, b ) { a, b, NULL }
#define C0 { NULL, NULL, NULL }
// One row serves both directions: conf_writeSection walks the table to write the keys and
// conf_loadConfig walks it to read them. A new setting needs a row here and a default in
// conf_setDefaults; a text setting also needs a free in conf_cleanup. The comments are stored
// untranslated and go through gettext at the moment they are written.
static const ConfKey conf_keys[] = {
   { "data", CK_STR, F( data ),
     C1( N_( "The location of Kelvaran's data pack, usually called 'qdata'" ) ),
     NULL, 0, 0, NULL, 1 },
   { "language", CK_STR, F( language ),
     C1( N_( "Language to use. Set to the two character identifier to the "
             "language (e.g., \"en\" for English), and nil for autodetect." ) ),
     NULL, 0, 0, NULL, 1 },
   { "doubletap_afterburn", CK_INT, F( doubletap_afterburn ),
     C1( N_( "Whether double-tapping thrust starts afterburn" ) ), NULL, 0, 0,
     NULL, 1 },
   { "rightclick_follow", CK_INT, F( rightclick_follow ),
     C1( N_( "Whether right-clicking a pilot follows them" ) ), NULL, 0, 0, NULL,
     1 },
   { "fsaa", CK_INT, F( fsaa ),
     C2( N_( "The factor to use in Full-Scene Anti-Aliasing" ),
         N_( "Anything lower than 2 will simply disable FSAA" ) ),
     NULL, 0, 0, NULL, 1 },
   { "vsync", CK_BOOL, F( vsync ),
     C1( N_( "Synchronize framebuffer updates with the vertical blanking "
             "interval" ) ),
     NULL, 0, 0, NULL, 1 },
   { "width", CK_SIZE, F( width ),
     C2( N_( "The window size or screen resolution" ),
         N_( "Set both of these to 0 to make Kelvaran try the desktop "
             "resolution" ) ),
     NULL, 0, 0, NULL, 0 },
   { "height", CK_SIZE, F( height ), C0, NULL, 0, 0, NULL, 1 },
   { "scalefactor", CK_DOUBLE, F( scalefactor ),
     C2( N_( "Factor used to divide the above resolution with" ),
         N_( "This is used to lower the rendering resolution, and scale to the "
             "above" ) ),
     NULL, 0, 0, NULL, 1 },
   { "nebu_scale", CK_DOUBLE, F( nebu_scale ),
     C2( N_( "Scale factor for rendered nebula backgrounds." ),
         N_( "Larger values can save time but lead to a blurrier "
             "appearance." ) ),
     NULL, 0, 0, NULL, 1 },
   { "fullscreen", CK_BOOL, F( fullscreen ),
     C1( N_( "Run Kelvaran in full-screen mode" ) ), NULL, 0, 0, NULL, 1 },
   { "modesetting", CK_BOOL, F( modesetting ),
     C1( N_( "Use video modesetting when fullscreen is enabled" ) ), NULL, 0, 0,
     NULL, 1 },
   { "resizable", CK_BOOL, F( resizable ),
     C1( N_( "Allow resizing the window" ) ), NULL, 0, 0, NULL, 1 },
   { "borderless", CK_BOOL, F( borderless ),
     C1( N_( "Disable window decorations. Use with care and know the keyboard "
             "controls to quit and toggle fullscreen." ) ),
     NULL, 0, 0, NULL, 1 },
   { "minimize", CK_BOOL, F( minimize ), C1( N_( "Minimize on focus loss" ) ),
     NULL, 0, 0, NULL, 1 },
   { "colorblind", CK_BOOL, F( colorblind ),
     C1( N_( "Colorblind simulation toggle" ) ), NULL, 0, 0, NULL, 1 },
   { "colorblind_mode", CK_INT, F( colorblind_mode ), C0,
     N_( "-- Colorblind simulation mode (%d\xe2\x80\x93%d)\n" ), 0, 7, NULL, 1 },
   { "bg_brightness", CK_DOUBLE, F( bg_brightness ),
     C1( N_( "Background brightness. 1 is normal brightness while setting it "
             "to 0 would make the backgrounds pitch black." ) ),
     NULL, 0, 0, NULL, 1 },
   { "gamma_correction", CK_DOUBLE, F( gamma_correction ),
     C1( N_( "Gamma correction parameter. A value of 1 disables it (no "
             "curve)." ) ),
     NULL, 0, 0, NULL, 1 },
   { "showfps", CK_BOOL, F( showfps ), C1( N_( "Display a frame rate counter" ) ),
     NULL, 0, 0, NULL, 1 },
   { "maxfps", CK_INT, F( maxfps ), C1( N_( "Limit the rendering frame rate" ) ),
     NULL, 0, 0, NULL, 1 },
   { "showpause", CK_BOOL, F( showpause ),
     C1( N_( "Show 'PAUSED' on screen while paused" ) ), NULL, 0, 0, NULL, 1 },
   { "al_efx", CK_BOOL, F( al_efx ),
     C1( N_( "Enables EFX extension for OpenAL backend." ) ), NULL, 0, 0, NULL,
     1 },
   { "nosound", CK_BOOL, F( nosound ), C1( N_( "Disable all sound" ) ), NULL, 0,
     0, NULL, 1 },
   { "volume", CK_DOUBLE, F( volume ),
     C1( N_( "Master volume, between 0.0 and 1.0" ) ), NULL, 0, 0, NULL, 1 },
   { "sound", CK_DOUBLE, F( sound ),
     C1( N_( "Volume of sound effects and music, between 0.0 and 1.0" ) ), NULL,
     0, 0, NULL, 0 },
   { "music", CK_DOUBLE, F( music ), C0, NULL, 0, 0, NULL, 1 },
   { "joystick", CK_JOYSTICK, 0,
     C2( N_( "The name or numeric index of the joystick to use" ),
         N_( "Setting this to nil disables the joystick support" ) ),
     NULL, 0, 0, NULL, 1 },
   { "map_overlay_opacity", CK_DOUBLE, F( map_overlay_opacity ),
     C1( N_( "Opacity fraction (0-1) for the overlay map." ) ), NULL, 0, 0, NULL,
     1 },
   { "dt_mod", CK_DOUBLE, F( dt_mod ),
     C1( N_( "Global speed modifier percentage." ) ), NULL, 0, 0, NULL, 1 },
   { "repeat_delay", CK_INT, F( repeat_delay ),
     C1( N_( "Delay in ms before starting to repeat (0 disables)" ) ), NULL, 0,
     0, N_( "Delay in ms between repeats once it starts to repeat" ), 0 },
   { "repeat_freq", CK_INT, F( repeat_freq ), C0, NULL, 0, 0, NULL, 1 },
   { "zoom_manual", CK_BOOL, F( zoom_manual ),
     { N_( "Minimum and maximum zoom factor to use in-game" ),
       N_( "At 1.0, no sprites are scaled" ),
       N_( "zoom_far should be less then zoom_near" ) },
     NULL, 0, 0, NULL, 0 },
   { "zoom_far", CK_DOUBLE, F( zoom_far ), C0, NULL, 0, 0, NULL, 0 },
   { "zoom_near", CK_DOUBLE, F( zoom_near ), C0, NULL, 0, 0, NULL, 1 },
   { "zoom_speed", CK_DOUBLE, F( zoom_speed ),
     C1( N_( "Zooming speed in factor increments per second" ) ), NULL, 0, 0,
     NULL, 1 },
   { "zoom_stars", CK_DOUBLE, F( zoom_stars ),
     C1( N_( "Zooming modulation factor for the starry background" ) ), NULL, 0,
     0, NULL, 1 },
   { "font_size_console", CK_INT, F( font_size_console ),
     C2( N_( "Font sizes (in pixels) for Kelvaran" ),
         N_( "Warning, setting to other than the default can cause visual "
             "glitches!" ) ),
     N_( "-- Console default: %d\n" ), 10, 0, NULL, 0 },
   { "font_size_intro", CK_INT, F( font_size_intro ), C0,
     N_( "-- Intro default: %d\n" ), 18, 0, NULL, 0 },
   { "font_size_def", CK_INT, F( font_size_def ), C0,
     N_( "-- Default size: %d\n" ), 14, 0, NULL, 0 },
   { "font_size_small", CK_INT, F( font_size_small ), C0,
     N_( "-- Small size: %d\n" ), 11, 0, NULL, 0 },
   { "compression_velocity", CK_DOUBLE, F( compression_velocity ),
     C1( N_( "Sets the velocity (px/s) to compress up to when time "
             "compression is enabled." ) ),
     NULL, 0, 0, NULL, 1 },
   { "compression_mult", CK_DOUBLE, F( compression_mult ),
     C1( N_( "Sets the multiplier to compress up to when time compression is "
             "enabled." ) ),
     NULL, 0, 0, NULL, 1 },
   { "redirect_file", CK_BOOL, F( redirect_file ),
     C1( N_( "Redirects log and error output to files" ) ), NULL, 0, 0, NULL,
     1 },
   { "save_compress", CK_BOOL, F( save_compress ),
     C1( N_( "Enables compression on saved games" ) ), NULL, 0, 0, NULL, 1 },
   { "mouse_doubleclick", CK_DOUBLE, F( mouse_doubleclick ),
     C1( N_( "Maximum interval to count as a double-click (0 disables)." ) ),
     NULL, 0, 0, NULL, 1 },
   { "autonav_abort", CK_DOUBLE, F( autonav_abort ),
     C1( N_( "Condition under which autonav time compression stops." ) ), NULL,
     0, 0, NULL, 1 },
   { "autonav_ignore_passive", CK_BOOL, F( autonav_ignore_passive ),
     C1( N_( "Whether to have autonav ignore passive enemies." ) ), NULL, 0, 0,
     NULL, 1 },
   { "devmode", CK_BOOL, F( devmode ),
     C1( N_( "Enables developer mode (universe editor and the likes)" ) ), NULL,
     0, 0, NULL, 1 },
   { "devautosave", CK_BOOL, F( devautosave ),
     C1( N_( "Automatic saving for when using the universe editor whenever an "
             "edit is done" ) ),
     NULL, 0, 0, NULL, 1 },
   { "conf_nosave", CK_BOOLINT, F( conf_nosave ),
     C1( N_( "Save the config every time game exits (rewriting this bit)" ) ),
     NULL, 0, 0, NULL, 1 },
   { "fpu_except", CK_BOOL, F( fpu_except ),
     C1( N_( "Enables FPU exceptions - only works on DEBUG builds" ) ), NULL, 0,
     0, NULL, 1 },
   { "dev_save_sys", CK_STR, F( dev_save_sys ),
     C1( N_( "Paths for saving different files from the editor" ) ), NULL, 0, 0,
     NULL, 0 },
   { "dev_save_map", CK_STR, F( dev_save_map ), C0, NULL, 0, 0, NULL, 0 },
   { "dev_save_asset", CK_STR, F( dev_save_asset ), C0, NULL, 0, 0, NULL, 2 },
};
#undef C0
#undef C1
#undef C2
#undef F

// These three yield assignable fields of the global record, found by byte offset, so the same
// macro serves conf_readKey for storing and conf_writeKey for fetching.
#define CONF_INT( k ) ( *(int *)( (char *)&conf + ( k )->offset ) )
#define CONF_DOUBLE( k ) ( *(double *)( (char *)&conf + ( k )->offset ) )
#define CONF_STR( k ) ( *(char **)( (char *)&conf + ( k )->offset ) )

/* A growable text buffer: the configuration file is never cut short. */
typedef struct ConfBuf_ {
   char  *s;
   // Counts the text without its terminating zero, so s + len is where the next piece goes.
   size_t len;
   size_t cap;
} ConfBuf;

/* Makes room for n more bytes and a terminating zero. */
static void cbuf_reserve( ConfBuf *b, size_t n )
{
   // The extra byte is for the terminating zero, which len does not count.
   if ( b->len + n + 1 <= b->cap )
      return;
   size_t cap = ( b->cap > 0 ) ? b->cap : 4096;
   // Doubling keeps the number of reallocations low as the text grows piece by piece. With len
   // 4000 and n 200 the need is 4201 bytes, so a capacity of 4096 becomes 8192.
   while ( cap < b->len + n + 1 )
      cap *= 2;
   // A buffer that starts as all zeros is a valid empty one, since realloc on a null pointer
   // allocates. The block may move here, so pointers into s must not be kept across an append.
   b->s   = (char *)realloc( b->s, cap );
   b->cap = cap;
}

// Takes an explicit length, so a slice of the old file can be added without being terminated. The
// data must not lie inside the buffer itself, because making room may move it.
static void cbuf_append( ConfBuf *b, const char *data, size_t n )
{
   cbuf_reserve( b, n );
   memcpy( b->s + b->len, data, n );
   b->len += n;
   b->s[b->len] = '\0';
}

static void cbuf_printf( ConfBuf *b, const char *fmt, ... )
   __attribute__( ( format( printf, 2, 3 ) ) );
static void cbuf_printf( ConfBuf *b, const char *fmt, ... )
{
   va_list ap;
   va_start( ap, fmt );
   // The first pass writes nothing and only measures the result, so no line is cut to a fixed
   // size. It uses up the argument list, which is why the list is started again for the second
   // pass.
   int n = vsnprintf( NULL, 0, fmt, ap );
   va_end( ap );
   // An empty result or a formatting error adds nothing and leaves the buffer as it was.
   if ( n <= 0 )
      return;
   cbuf_reserve( b, n );
   va_start( ap, fmt );
   // The size given includes the zero that vsnprintf writes, while len grows by n alone, so the
   // next append overwrites that zero.
   vsnprintf( b->s + b->len, n + 1, fmt, ap );
   va_end( ap );
   b->len += n;
}

/* Appends a comment line with the translated text. */
static void cbuf_comment( ConfBuf *b, const char *text )
{
   // The translation is passed as an argument and not as the format, so a percent sign in it is
   // printed as it stands.
   cbuf_printf( b, "-- %s\n", _( text ) );
}

/* Appends a text as a Lua string literal (or nil). */
static void cbuf_quoted( ConfBuf *b, const char *text )
{
   /* Every byte becomes at most two, plus the quotes and the zero. */
   size_t room = ( text != NULL ) ? 2 * strlen( text ) + 3 : 4;
   cbuf_reserve( b, room );
   // The returned count leaves out the terminating zero, so len ends right behind the closing
   // quote. For a three-byte text such as a"b the room is 9 and six bytes are added: two quotes,
   // the two letters, and a backslash with the inner quote.
   b->len += quoteLuaString( b->s + b->len, room, text );
   b->s[b->len] = '\0';
}

// Frees each owned text and then zeroes the whole record, so calling it twice is harmless: the
// second time it frees null pointers. An owned field missing from this list would leak, because
// the memset drops its pointer.
void conf_cleanup( void )
{
   free( conf.data );
   free( conf.datapath );
   free( conf.language );
   free( conf.joystick_name );
   free( conf.dev_save_sys );
   free( conf.dev_save_asset );
   free( conf.dev_save_map );
   memset( &conf, 0, sizeof( conf ) );
}

/* The default window size: the desktop mode, unless it cannot be read or
 * is larger than the default in both directions. */
static void conf_defaultSize( void )
{
   SDL_DisplayMode mode;
   // The fixed size is stored first, so each early return below leaves a usable size behind.
   conf.width  = RESOLUTION_W_DEFAULT;
   conf.height = RESOLUTION_H_DEFAULT;
   if ( SDL_WasInit( SDL_INIT_VIDEO ) == 0 ||
        SDL_GetDesktopDisplayMode( 0, &mode ) != 0 )
      return;
   // Both directions must exceed the default for the fixed size to stay. A desktop that is wider
   // but not taller is taken as it is, so the window does not start out taller than the screen.
   if ( mode.w > RESOLUTION_W_DEFAULT && mode.h > RESOLUTION_H_DEFAULT )
      return;
   conf.width  = mode.w;
   conf.height = mode.h;
}

// Empties the record before filling it, so it has to run before conf_loadConfig and conf_parseCLI:
// anything they stored earlier would be lost. Fields not set here, such as language and data, stay
// null, which is written to the file as nil.
void conf_setDefaults( void )
{
   conf_cleanup();
   conf.mouse_doubleclick      = 0.5;
   conf.zoom_manual            = 0;
   conf.doubletap_afterburn    = 0;
   conf.rightclick_follow      = 1;
   conf.save_compress          = 1;
   conf.compression_velocity   = 2500.;
   conf.compression_mult       = 201.;
   conf.dt_mod                 = 1.;
   conf.autonav_abort          = 1.;
   conf.autonav_ignore_passive = 1;
   conf_defaultSize();
   // Marks the size as not chosen by the user. While this is 0, width and height are saved as 0,
   // so the size found on this desktop is not frozen into the file.
   conf.explicit_size       = 0;
   conf.resizable           = 1;
   conf.borderless          = 0;
   conf.fullscreen          = 0;
   conf.modesetting         = 0;
   conf.fsaa                = 1;
   conf.vsync               = 0;
   conf.minimize            = 1;
   conf.colorblind          = 0;
   conf.colorblind_mode     = 0;
   conf.maxfps              = 60;
   conf.showfps             = 0;
   conf.showpause           = 1;
   conf.scalefactor         = 1.;
   conf.nebu_scale          = 4.;
   conf.gamma_correction    = 1.;
   conf.bg_brightness       = 1.;
   conf.map_overlay_opacity = 0.55;
   conf.zoom_far            = 0.5;
   conf.zoom_near           = 1.;
   conf.nosound             = 0;
   conf.al_efx              = 1;
   conf.volume              = 1.;
   conf.sound               = 0.6;
   conf.music               = 0.8;
   // A negative index stands for no joystick and is written as nil.
   conf.joystick_index      = -1;
   conf.repeat_delay        = 500;
   conf.repeat_freq         = 30;
   conf.zoom_speed          = 0.25;
   conf.zoom_stars          = 1.;
   conf.font_size_console   = 10;
   conf.font_size_intro     = 18;
   conf.font_size_def       = 14;
   conf.font_size_small     = 11;
   conf.conf_nosave         = 0;
   conf.devmode             = 0;
   conf.devautosave         = 0;
   conf.redirect_file       = 1;
   conf.fpu_except          = 0;
   // The three paths are copied to the heap because conf_cleanup frees them; a plain literal here
   // would crash it.
   conf.dev_save_sys        = strdup( DEV_SAVE_SYSTEM_DEFAULT );
   conf.dev_save_asset      = strdup( DEV_SAVE_ASSET_DEFAULT );
   conf.dev_save_map        = strdup( DEV_SAVE_MAP_DEFAULT );
   input_setDefault( 1 );
}

// The answer depends on the present width and height, so the size has to be settled before a scale
// is judged. At 1280 by 720 a scale of 720 still passes, as 720 / 720 is exactly 1, while 721
// fails on the height.
int conf_scaleValid( double scale )
{
   // Infinity and NaN can come from the file or from atof, and zero would be a division by zero
   // below.
   if ( !isfinite( scale ) || scale <= 0. )
      return 0;
   /* The window's logical size is its size over the scale factor; gl_resize
    * divides by it, so it must stay at least one pixel. */
   return ( conf.width / scale >= 1. ) && ( conf.height / scale >= 1. );
}

/* Sets the scale factor unless it would leave no logical screen. */
static void conf_setScale( double scale )
{
   // A rejected value changes nothing: the earlier factor stays in force and the warning names
   // both.
   if ( conf_scaleValid( scale ) ) {
      conf.scalefactor = scale;
      return;
   }
   WARN( "Scale factor %f would make the screen size zero or negative, "
         "keeping %f",
         scale, conf.scalefactor );
}

// Returns the number of bytes written without the terminating zero. A result equal to size means
// the buffer was filled and holds no terminator, so callers must leave room for the zero. For the
// two-byte text a" the output is "a\"" and the result is 5.
size_t quoteLuaString( char *str, size_t size, const char *text )
{
   if ( size == 0 )
      return 0;
   if ( text == NULL ) {
      // A short buffer gets as much of the word as fits. With size 3 all of nil is written but no
      // zero, and the result 3 equals size, as for quoted text.
      size_t n = ( size > 3 ) ? 3 : size;
      memcpy( str, "nil", n );
      if ( n < size )
         str[n] = '\0';
      return n;
   }
   size_t w = 0;
   str[w++] = '"';
   size_t i = 0;
   while ( text[i] != '\0' && w < size ) {
      // Moves i past one whole character, so a multi-byte sequence is copied as a unit and not cut
      // in the middle.
      uint32_t     ch  = u8_nextchar( text, &i );
      char         esc = 0;
      switch ( ch ) {
      case '\a': esc = 'a'; break;
      case '\b': esc = 'b'; break;
      case '\t': esc = 't'; break;
      case '\n': esc = 'n'; break;
      case '\v': esc = 'v'; break;
      case '\f': esc = 'f'; break;
      case '\r': esc = 'r'; break;
      case '"': esc = '"'; break;
      case '\'': esc = '\''; break;
      case '\\': esc = '\\'; break;
      }
      if ( esc != 0 ) {
         // Backslash and letter go in together or not at all: a lone backslash at the end would
         // escape whatever came next.
         if ( w + 2 > size ) {
            // Setting w to size marks the buffer as full, so the closing quote and the zero below
            // are skipped and the caller sees the overflow in the result.
            w = size;
            break;
         }
         str[w++] = '\\';
         str[w++] = esc;
      } else if ( ch <= 0x10FFFF ) {
         // Gets only the space that is left; a result of 0 is taken as no room and ends the text
         // like an escape that does not fit. Values above 0x10FFFF are no Unicode characters and
         // are left out.
         size_t n = (size_t)u8_toutf8( str + w, size - w, ch );
         if ( n == 0 ) {
            w = size;
            break;
         }
         w += n;
      }
   }
   if ( w < size )
      str[w++] = '"';
   if ( w < size )
      str[w] = '\0';
   return w;
}

/* Appends one key line of the generated section. */
static void conf_writeKey( ConfBuf *b, const ConfKey *k )
{
   switch ( k->kind ) {
   case CK_BOOL:
      // Lua booleans are written as words, because the number 0 counts as true in Lua and would
      // mislead anyone testing the value in the file.
      cbuf_printf( b, "%s = %s\n", k->name, CONF_INT( k ) ? "true" : "false" );
      break;
   case CK_BOOLINT:
   case CK_INT:
      cbuf_printf( b, "%s = %d\n", k->name, CONF_INT( k ) );
      break;
   case CK_DOUBLE:
      // Six decimals are all that survive a save: 0.55 is written as 0.550000, and a value below
      // half a millionth comes back as 0.
      cbuf_printf( b, "%s = %f\n", k->name, CONF_DOUBLE( k ) );
      break;
   case CK_STR:
      cbuf_printf( b, "%s = ", k->name );
      // A null text is written as nil, which conf_readKey takes as absent, so the value already in
      // the record stays on the next load.
      cbuf_quoted( b, CONF_STR( k ) );
      cbuf_append( b, "\n", 1 );
      break;
   case CK_SIZE:
      // Writes 0 for a size that came from the defaults. conf_readKey ignores 0, so the next start
      // works out the size again and can follow a changed desktop.
      cbuf_printf( b, "%s = %d\n", k->name,
                   conf.explicit_size ? CONF_INT( k ) : 0 );
      break;
   case CK_JOYSTICK:
      // A name takes precedence over an index when both are set, because the key can hold just one
      // of them.
      if ( conf.joystick_name != NULL ) {
         cbuf_printf( b, "%s = ", k->name );
         cbuf_quoted( b, conf.joystick_name );
         cbuf_append( b, "\n", 1 );
      } else if ( conf.joystick_index >= 0 )
         cbuf_printf( b, "%s = %d\n", k->name, conf.joystick_index );
      else
         cbuf_printf( b, "%s = nil\n", k->name );
      break;
   }
}

/* Appends one binding line. */
static void conf_writeKeybind( ConfBuf *b, const Keybind *kb )
{
   const char *tname = input_keybindTypeName( kb->type );
   // Bindings without a usable type or key are written as the plain text "none" instead of a
   // table. conf_loadConfig looks for that word and clears the binding, so a command the player
   // unbound does not fall back to its default.
   if ( tname == NULL || kb->type == KEYBIND_NULL ||
        ( kb->type == KEYBIND_KEYBOARD && kb->key == 0 ) ) {
      cbuf_printf( b, "%s = ", kb->name );
      cbuf_quoted( b, "none" );
      cbuf_append( b, "\n", 1 );
      return;
   }
   char key[256];
   if ( kb->type == KEYBIND_KEYBOARD ) {
      /* A key SDL cannot name is kept by its code. */
      quoteLuaString( key, sizeof( key ), SDL_GetKeyName( kb->key ) );
      // The name is already quoted at this point, so an empty one is two quotes in a row and
      // key[1] is the second. The quote key itself does not match, since its name is escaped and
      // key[1] is then a backslash.
      if ( strcmp( key, "\"unknown key\"" ) == 0 || key[1] == '"' )
         snprintf( key, sizeof( key ), "%d", kb->key );
   } else
      snprintf( key, sizeof( key ), "%d", kb->key );
   // The key goes in without quotes in the format, because it is either a quoted name, as in key =
   // "A", or a bare number, as in key = 113. conf_readKeybindTable accepts both.
   cbuf_printf( b, "%s = { type = \"%s\", mod = \"%s\", key = %s }\n", kb->name,
                tname, input_modName( kb->mod ), key );
}

/* Appends the whole generated section, both markers included. */
static void conf_writeSection( ConfBuf *b )
{
   cbuf_append( b, CONF_START, strlen( CONF_START ) );
   cbuf_comment( b,
                 N_( "The contents of this section will be rewritten by "
                     "Kelvaran!" ) );
   cbuf_append( b, "\n", 1 );
   for ( size_t i = 0; i < sizeof( conf_keys ) / sizeof( conf_keys[0] ); i++ ) {
      const ConfKey *k = &conf_keys[i];
      for ( int c = 0; c < 3 && k->comment[c] != NULL; c++ )
         cbuf_comment( b, k->comment[c] );
      // The translated text is itself the format, so a translation has to keep the same %d fields.
      // For colorblind_mode the numbers 0 and 7 become the range shown in the comment.
      if ( k->fcomment != NULL )
         cbuf_printf( b, _( k->fcomment ), k->fa, k->fb );
      conf_writeKey( b, k );
      if ( k->after != NULL )
         cbuf_comment( b, k->after );
      for ( int e = 0; e < k->blank; e++ )
         cbuf_append( b, "\n", 1 );
   }
   cbuf_comment( b, N_( "Keybindings" ) );
   cbuf_append( b, "\n", 1 );
   // Without a binding table the loop is skipped, and the section is still complete with its end
   // marker.
   for ( int i = 0; input_keybinds != NULL && i < INPUT_NUMKEYBINDS; i++ ) {
      const char *desc = input_getKeybindDescription( input_keybinds[i].name );
      cbuf_printf( b, "-- %s\n", desc != NULL ? desc : "" );
      conf_writeKeybind( b, &input_keybinds[i] );
   }
   cbuf_append( b, "\n", 1 );
   // Marks where the next save stops replacing; text behind it belongs to the user.
   cbuf_append( b, CONF_END, strlen( CONF_END ) );
}

// Returns a new text with the generated section replaced and the user's own lines around it
// unchanged. Old content made of A, a section and B becomes A, the new section and B. The caller
// frees the result; old is only read and stays the caller's.
char *conf_buildConfig( const char *old, size_t oldlen, size_t *outlen )
{
   ConfBuf     b    = { NULL, 0, 0 };
   const char *tail = NULL;
   size_t      tlen = 0;
   /* Start-up leaves an empty file on a first run: it gets the header too. */
   if ( old == NULL || oldlen == 0 )
      cbuf_printf( &b, "-- %s\n\n", _( "Kelvaran configuration file" ) );
   else {
      // The search goes by length, so it does not depend on old being terminated and a zero byte
      // in the file does not end it early.
      const char *start = (const char *)memmem( old, oldlen, CONF_START,
                                                strlen( CONF_START ) );
      if ( start == NULL ) {
         /* No section yet: everything the user wrote follows it. */
         tail = old;
         tlen = oldlen;
      } else {
         cbuf_append( &b, old, start - old );
         const char *after = start + strlen( CONF_START );
         size_t      alen  = oldlen - ( after - old );
         // Searching from behind the start marker skips an end marker that happens to stand
         // earlier in the file, which would otherwise give a section of negative length.
         const char *end =
            (const char *)memmem( after, alen, CONF_END, strlen( CONF_END ) );
         if ( end != NULL ) {
            tail = end + strlen( CONF_END );
            tlen = oldlen - ( tail - old );
         } else {
            /* The end marker is gone: what follows cannot be told apart
             * from the user's own lines, so all of it is kept. */
            tail = after;
            tlen = alen;
         }
      }
   }
   conf_writeSection( &b );
   // The tail points into old, so old has to stay allocated until this copy is made.
   if ( tail != NULL && tlen > 0 )
      cbuf_append( &b, tail, tlen );
   *outlen = b.len;
   return b.s;
}

/* Prints the command-line usage. */
static void print_usage( void )
{
   LOG( "Usage: %s [OPTIONS] [DATA]", env.argv0 != NULL ? env.argv0 : "kelvaran" );
   LOG( "Options are:" );
   LOG( "   -f, --fullscreen      activate fullscreen" );
   LOG( "   -F n, --fps n         limit frames per second to n" );
   LOG( "   -V, --vsync           enable vsync" );
   LOG( "   -W n                  set width to n" );
   LOG( "   -H n                  set height to n" );
   LOG( "   -j n, --joystick n    use joystick n" );
   LOG( "   -J s, --Joystick s    use joystick whose name contains s" );
   LOG( "   -M, --mute            disables sound" );
   LOG( "   -S, --sound           forces sound" );
   LOG( "   -m f, --mvol f        sets the music volume to f" );
   LOG( "   -s f, --svol f        sets the sound volume to f" );
   LOG( "   -d, --datapath        adds a new datapath to be mounted (i.e., "
        "appends it to the search path for game assets)" );
   LOG( "   -X, --scale           defines the scale factor" );
   LOG( "   -h, --help            display this message and exit" );
   LOG( "   -v, --version         print the version and exit" );
}

// Options are stored straight into conf, so between this and conf_loadConfig the later call wins.
// Numbers go through atoi and atof, which turn text that is no number into 0.
void conf_parseCLI( int argc, char **argv )
{
   static const struct option long_options[] = {
      { "datapath", required_argument, 0, 'd' },
      { "fullscreen", no_argument, 0, 'f' },
      { "fps", required_argument, 0, 'F' },
      { "vsync", no_argument, 0, 'V' },
      { "joystick", required_argument, 0, 'j' },
      { "Joystick", required_argument, 0, 'J' },
      { "width", required_argument, 0, 'W' },
      { "height", required_argument, 0, 'H' },
      { "mute", no_argument, 0, 'M' },
      { "sound", no_argument, 0, 'S' },
      { "mvol", required_argument, 0, 'm' },
      { "svol", required_argument, 0, 's' },
      { "scale", required_argument, 0, 'X' },
      { "help", no_argument, 0, 'h' },
      { "version", no_argument, 0, 'v' },
      { NULL, 0, 0, 0 } };
   int    c;
   int    set_scale = 0;
   double scale     = 0.;

   // Zero, not one, is the GNU way to make getopt start over completely, including its internal
   // state from an earlier scan.
   optind = 0; /* Rescan from the first argument. */
   while ( ( c = getopt_long( argc, argv, "fF:Vd:j:J:W:H:MSm:s:X:Nhv",
                              long_options, NULL ) ) != -1 ) {
      switch ( c ) {
      case 'f':
         conf.fullscreen = 1;
         break;
      case 'F':
         conf.maxfps = atoi( optarg );
         break;
      case 'V':
         conf.vsync = 1;
         break;
      case 'd':
         // The last argument appends the path to the search order, so files in places mounted
         // earlier take precedence. A failed mount is reported and parsing goes on.
         if ( PHYSFS_mount( optarg, NULL, 1 ) == 0 )
            WARN( "Unable to mount '%s': %s", optarg,
                  PHYSFS_getErrorByCode( PHYSFS_getLastErrorCode() ) );
         break;
      case 'j':
         conf.joystick_index = atoi( optarg );
         break;
      case 'J':
         free( conf.joystick_name );
         conf.joystick_name = strdup( optarg );
         break;
      case 'W':
         conf.width         = atoi( optarg );
         // One flag covers both directions: giving just the width also makes the current height
         // count as chosen, and both are then saved.
         conf.explicit_size = 1;
         break;
      case 'H':
         conf.height        = atoi( optarg );
         conf.explicit_size = 1;
         break;
      case 'M':
         conf.nosound = 1;
         break;
      case 'S':
         conf.nosound = 0;
         break;
      case 'm':
         conf.music = atof( optarg );
         break;
      case 's':
         conf.sound = atof( optarg );
         break;
      case 'X':
         /* Judged once the size options are known. */
         set_scale = 1;
         scale     = atof( optarg );
         break;
      case 'N':
         // Drops the data path taken from the configuration. A path given as a plain argument is
         // still applied after the loop.
         free( conf.data );
         conf.data = NULL;
         break;
      case 'h':
         print_usage();
         exit( EXIT_SUCCESS );
      case 'v':
         /* The banner with the version is already printed. */
         exit( EXIT_SUCCESS );
      default:
         break;
      }
   }
   if ( set_scale )
      conf_setScale( scale );
   // GNU getopt moves plain arguments behind the options, so optind now points at the first of
   // them. That one becomes the data path and further ones are ignored.
   if ( optind < argc ) {
      free( conf.data );
      conf.data = strdup( argv[optind] );
   }
}

/* Reads one key of the generated section from the environment. */
static void conf_readKey( qlua_env lenv, const ConfKey *k )
{
   // Pushes one value and pops it at the end, whatever the kind, so the table loop leaves the Lua
   // stack level. A missing key or a value of an unsuitable type leaves the field as it was.
   lua_State *L = qorvL;
   qlua_getenv( lenv, k->name );
   int t = lua_type( L, -1 );
   switch ( k->kind ) {
   case CK_BOOL:
   case CK_BOOLINT:
      // Numbers need their own case because lua_toboolean treats 0 as true. This way vsync = 0
      // switches it off, and conf_nosave, which is written as a number, reads back correctly.
      if ( t == LUA_TNUMBER )
         CONF_INT( k ) = ( lua_tonumber( L, -1 ) != 0. );
      else if ( t != LUA_TNIL )
         CONF_INT( k ) = lua_toboolean( L, -1 );
      break;
   case CK_INT:
      // Only real numbers count: maxfps = "60" is a string and is ignored. The fraction is cut
      // off, so 59.9 becomes 59.
      if ( t == LUA_TNUMBER )
         CONF_INT( k ) = (int)lua_tonumber( L, -1 );
      break;
   case CK_DOUBLE:
      if ( t == LUA_TNUMBER )
         CONF_DOUBLE( k ) = lua_tonumber( L, -1 );
      break;
   case CK_STR:
      if ( t == LUA_TSTRING || t == LUA_TNUMBER ) {
         free( CONF_STR( k ) );
         // The copy is needed because Lua may collect its string once the value is popped.
         CONF_STR( k ) = strdup( lua_tostring( L, -1 ) );
      }
      break;
   case CK_SIZE: {
      /* 0 (or nothing) keeps the default size. */
      int v = ( t == LUA_TNUMBER ) ? (int)lua_tonumber( L, -1 ) : 0;
      if ( v != 0 ) {
         CONF_INT( k )      = v;
         conf.explicit_size = 1;
      }
      break;
   }
   case CK_JOYSTICK:
      // Testing the exact type keeps a numeric index apart from a name made of digits: joystick =
      // 1 sets the index, joystick = "1" sets the name.
      if ( t == LUA_TNUMBER )
         conf.joystick_index = (int)lua_tonumber( L, -1 );
      else if ( t == LUA_TSTRING ) {
         free( conf.joystick_name );
         conf.joystick_name = strdup( lua_tostring( L, -1 ) );
      }
      break;
   }
   lua_pop( L, 1 );
}

/* Reads the binding of one command from the table on top of the stack. */
static void conf_readKeybindTable( const char *name )
{
   lua_State *L = qorvL;
   // Each push moves the table one place down, hence the indices -1, -2 and -3. Afterwards type
   // lies at -3, key at -2 and mod at -1.
   lua_getfield( L, -1, "type" );
   lua_getfield( L, -2, "key" );
   lua_getfield( L, -3, "mod" );
   // Stands in when the type is missing or not a text, so the lookup below gets a string in every
   // case.
   const char *str = "null";
   if ( lua_type( L, -3 ) == LUA_TSTRING )
      str = lua_tostring( L, -3 );
   else if ( lua_isnil( L, -3 ) )
      WARN_AS( "conf_loadConfig", "Found keybind with no type field!" );
   else
      WARN_AS( "conf_loadConfig", "Found keybind with invalid type field!" );
   // Zero doubles as the mark for no key. It is refused further down for keyboard bindings alone;
   // other types may use 0 as their number.
   SDL_Keycode key = 0;
   if ( lua_type( L, -2 ) == LUA_TNUMBER )
      key = (SDL_Keycode)lua_tonumber( L, -2 );
   else if ( lua_type( L, -2 ) == LUA_TSTRING )
      key = input_keyConv( lua_tostring( L, -2 ) );
   else if ( lua_isnil( L, -2 ) )
      WARN_AS( "conf_loadConfig", "Found keybind with no key field!" );
   else
      WARN_AS( "conf_loadConfig", "Found keybind with invalid key field!" );
   const char *modname =
      ( lua_type( L, -1 ) == LUA_TSTRING ) ? lua_tostring( L, -1 ) : NULL;

   int type = input_keybindTypeFromName( str );
   if ( type < 0 )
      WARN_AS( "conf_loadConfig", "Unknown keybinding of type %s", str );
   else if ( type == KEYBIND_KEYBOARD && key == 0 )
      WARN_AS( "conf_loadConfig", "Keybind for '%s' is invalid", name );
   else {
      int m = input_modFromName( modname );
      if ( m < 0 ) {
         WARN_AS( "conf_loadConfig", "Unknown keybinding mod of type %s",
                  modname );
         // A misspelt modifier does not cost the player the whole binding: it is set with
         // KMOD_QNONE instead.
         m = KMOD_QNONE;
      }
      /* Only keyboard bindings know modifiers. */
      if ( type != KEYBIND_KEYBOARD )
         m = KMOD_QALL;
      input_setKeybind( name, (KeybindType)type, key, (unsigned int)m );
   }
   // The strings taken above belong to Lua, so the values stay on the stack until the binding has
   // been set and the warnings printed.
   lua_pop( L, 3 );
}

/*
 * What "conf.lua" holds, read through the gate of the engine's files: the
 * file itself or, when it is a symbolic link the player made (a
 * configuration kept in a folder of dotfiles), the file it leads to, whose
 * path goes to real.  A link is honoured when it leads to a configuration:
 * a file holding the section Kelvaran writes, or an empty one.  A link to
 * anything else (another program's file, a file that is not there) is
 * neither read nor ever written through: *refused is set and it is told.
 * Null (length 0) when there is nothing to read.
 */
static char *conf_readFile( const char *file, char real[QFILE_PATH_MAX], size_t *len,
                            int *refused )
{
   *len     = 0;
   *refused = 0;
   // Filled in before anything can fail, so a save finds a path to write even when the file does
   // not exist yet.
   snprintf( real, QFILE_PATH_MAX, "%s", file );
   struct stat st;
   // lstat looks at the link itself; stat would follow it and the link could not be told from a
   // plain file.
   if ( lstat( file, &st ) != 0 )
      return NULL;
   if ( !S_ISLNK( st.st_mode ) )
      return qfile_readFile( len, file );
   char *to   = realpath( file, NULL );
   char *text = NULL;
   // A target path that does not fit is treated like an unreadable one. Cutting it short could
   // name a different file, which a save would then overwrite.
   if ( to != NULL && strlen( to ) < QFILE_PATH_MAX ) {
      snprintf( real, QFILE_PATH_MAX, "%s", to );
      text = qfile_readFile( len, real );
   }
   free( to );
   if ( text != NULL && ( *len == 0 || strstr( text, CONF_START ) != NULL ) )
      return text;
   if ( text == NULL )
      WARN( _( "Configuration '%s' is a link to no file that can be read: it is neither read "
               "nor written." ),
            file );
   else
      WARN( _( "Configuration '%s' is a link to '%s', which holds no configuration Kelvaran "
               "wrote: it is neither read nor written." ),
            file, real );
   free( text );
   *len     = 0;
   *refused = 1;
   return NULL;
}

// Returns 0 when the file was applied and 1 when there was nothing to read or it failed to run. In
// the second case conf is untouched, because values are copied from the environment only after the
// whole file has run.
int conf_loadConfig( const char *file )
{
   lua_State *L    = qorvL;
   qlua_env   lenv = qlua_newEnv( 0 );
   int        top  = lua_gettop( L );
   /* Read through the gate of the engine's files: a pipe planted under the
    * name would hold the start for ever. */
   size_t len;
   // Not looked at here: conf_readFile has already warned, and a refused link counts as having no
   // configuration.
   int    refused;
   char   real[QFILE_PATH_MAX];
   char  *text = conf_readFile( file, real, &len, &refused );
   if ( text == NULL ) {
      qlua_freeEnv( lenv );
      return 1;
   }
   // The leading @ tells Lua that the chunk name is a file name, so error messages read as file
   // and line instead of quoting the source.
   std::string chunk = std::string( "@" ) + file;
   int         bad   = qlua_dobufenv( lenv, text, len, chunk.c_str() ) != 0;
   free( text );
   if ( bad ) {
      WARN( "Config file '%s' has invalid syntax:", file );
      // The message lies on the Lua stack, so it has to be printed before the stack is reset.
      WARN( "   %s", lua_tostring( L, -1 ) );
      lua_settop( L, top );
      qlua_freeEnv( lenv );
      return 1;
   }
   lua_settop( L, top );

   // The table loop stores the file's factor unchecked, so the old one is kept here. For
   // scalefactor = 0 the old value is put back, conf_setScale refuses 0 with a warning, and the
   // old factor stays. The check comes after the loop so that it uses the width and height from
   // the file.
   double scale = conf.scalefactor;
   for ( size_t i = 0; i < sizeof( conf_keys ) / sizeof( conf_keys[0] ); i++ )
      conf_readKey( lenv, &conf_keys[i] );
   conf.map_overlay_opacity = fmin( fmax( conf.map_overlay_opacity, 0. ), 1. );
   // Out-of-range values are pulled to the nearest limit without a warning: 0.1 becomes 0.25 and 3
   // becomes 1.
   conf.dt_mod              = fmin( fmax( conf.dt_mod, 0.25 ), 1. );
   if ( conf.scalefactor != scale ) {
      double want      = conf.scalefactor;
      conf.scalefactor = scale;
      conf_setScale( want );
   }

   // The list ends at an entry with a null name. A command the file does not mention yields nil,
   // matches neither case and keeps its present binding.
   for ( int i = 0; keybind_info[i].name != NULL; i++ ) {
      const char *name = keybind_info[i].name;
      qlua_getenv( lenv, name );
      int t = lua_type( L, -1 );
      if ( t == LUA_TSTRING || t == LUA_TNUMBER ) {
         // Other plain values are ignored without a warning. Numbers are let in because
         // lua_tostring converts them, so the comparison gets a string.
         if ( strcmp( lua_tostring( L, -1 ), "none" ) == 0 )
            input_setKeybind( name, KEYBIND_NULL, 0, KMOD_QALL );
      } else if ( t == LUA_TTABLE )
         conf_readKeybindTable( name );
      lua_pop( L, 1 );
   }
   qlua_freeEnv( lenv );
   return 0;
}

// Returns 0 once the file is written and -1 otherwise. The steps run in the order read, back up,
// build, write, so a failure before the last one leaves the configuration as it was.
int conf_saveConfig( const char *file )
{
   /* A link the player made keeps pointing where it did: the file it leads
    * to is what is rewritten, and the backup lies beside the link. */
   char   real[QFILE_PATH_MAX];
   size_t oldlen;
   int    refused;
   char  *old    = conf_readFile( file, real, &oldlen, &refused );
   // Asks about the resolved path, so for a link it is the target that counts and not the link.
   int    exists = qfile_fileExists( real );
   if ( refused ) {
      WARN( "Not saving configuration." );
      return -1;
   }
   /* The empty file start-up leaves on a first run holds no settings: a copy
    * of it would only put an empty backup over nothing (or over an older,
    * real one). */
   if ( exists && ( old == NULL || oldlen > 0 ) ) {
      char backup[4096];
      snprintf( backup, sizeof( backup ), "%s.backup", file );
      // Without a backup nothing is written: the old content would have no other copy if the write
      // broke off.
      if ( qfile_copyIfExists( real, backup ) != 0 ) {
         WARN( "Not saving configuration." );
         free( old );
         return -1;
      }
   }
   size_t len;
   char  *buf = conf_buildConfig( old, oldlen, &len );
   free( old );
   int ret = 0;
   // Written to the resolved path; writing by way of the given name could replace the player's
   // link with a plain file.
   if ( qfile_writeFile( buf, len, real ) != 0 ) {
      WARN( "Failed to write configuration!  You'll most likely have to "
            "restore it by copying your backup configuration over your "
            "current configuration." );
      ret = -1;
   }
   free( buf );
   return ret;
}
