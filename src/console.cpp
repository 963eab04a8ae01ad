/*
 * The developer console.
 *
 * The buffer is one flat list of display lines, oldest first, that only
 * grows.  Input history lives in that same list: every line the user enters
 * is echoed as "#C> text#0" (or "#C>> text#0" for a continuation), so Up and
 * Down walk the buffer looking for echo lines and give back their text.
 *
 * A statement that does not parse yet because it stopped early (the parser
 * hit the end of the text) is kept and the next line is appended to it, so
 * loops and functions can be typed over several lines.
 */
#include "console.h"

#include <algorithm>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "array.h"
#include "conf.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "menu.h"
#include "opengl.h"
#include "qdata.h"
#include "qlua_audio.h"
#include "qlua_bkg.h"
#include "qlua_camera.h"
#include "qlua_colour.h"
#include "qlua_music.h"
#include "qlua_tex.h"
#include "qlua_tk.h"
#include "qorv.h"
#include "qstring.h"
#include "semver.h"
#include "toolkit.h"

#define CLI_WIDTH_PAD   140  /* Screen width less the text width. */
#define CLI_HEIGHT_PAD  200  /* Screen height less the output height. */
#define CLI_LINE_GAP    5    /* Pixels between two output lines. */
#define CLI_ECHO_MAX    1031 /* Echo lines are cut to 1030 characters. */
#define CLI_INPUT_MAX   1024 /* Characters of the input line. */
#define CLI_ECHO_MARK   "#C>"
#define CLI_LINES_MAX   10000 /* Lines the buffer keeps, the newest. */
#define CLI_LINE_BYTES_MAX 4096 /* Bytes of one line kept (an unwrapped text is cut). */
#define CLI_ECHO_HEAD   5    /* "#C> " or "#C>>" and the blank before the text. */
#define CLI_ECHO_TAIL   2    /* The closing "#0". */

qlua_env     cli_env        = QLUA_NOREF; /* whole run */
static Font  cli_font;                   /* whole run, valid when cli_fontOK */
static int   cli_fontOK     = 0;
static char **cli_buffer    = NULL; /* whole run: owned display lines */
static int   cli_history    = 0;    /* the history cursor, a buffer index */
static int   cli_scroll_pos = -1;   /* first line shown, -1 follows the end */
static int   cli_firstline  = 1;    /* 1 when the next input starts a statement */
static int   cli_firstOpen  = 1;    /* 1 until the window opened once */
/* The statement gathered so far while cli_firstline is 0.  It is kept here
 * rather than on the Lua stack, where any code running between two inputs
 * could drop or bury it. */
static std::string cli_gathered;

/* The module table "cli": empty, it marks the console environment. */
static const luaL_Reg cliL_methods[] = { { 0, 0 } };

static int cliL_script( lua_State *L );

static const Font *cli_printFont( void )
{
   return cli_fontOK ? &cli_font : NULL;
}

static int cli_lineHeight( void )
{
   const Font *f = cli_printFont();
   return ( f != NULL ? f->h : gl_defFont.h ) + CLI_LINE_GAP;
}

static int cli_linesPerPage( void )
{
   int lh = cli_lineHeight();
   if ( lh <= 0 )
      return 1;
   return ( gl_screen.logical_h - CLI_HEIGHT_PAD ) / lh;
}

/* Builds the environment with nearly every script module in it. */
static void cli_makeEnv( void )
{
   cli_env = qlua_newEnv( 1 );
   qlua_forgetAtExit( &cli_env );
   qlua_loadStandard( cli_env );
   qlua_register( cli_env, "tex", texL_methods, 1 );
   qlua_register( cli_env, "colour", colL_methods, 1 );
   qlua_register( cli_env, "bkg", bkgL_methods, 0 );
   qlua_register( cli_env, "cli", cliL_methods, 0 );
   qlua_register( cli_env, "camera", cameraL_methods, 0 );
   qlua_loadMusic( cli_env );
   qlua_loadAudio( cli_env );
   qlua_register( cli_env, "tk", tk_methods, 0 );
   qlua_register( cli_env, "colour", colL_methods, 1 );
   qlua_loadGFX( cli_env );

   lua_State *L = qorvL;
   lua_pushboolean( L, 1 );
   qlua_setenv( cli_env, "__cli" );
   /* The output functions every script has as globals, held by the
    * environment itself: a typed line's results print through its print. */
   static const char *outputs[] = { "print", "warn", "debug_print" };
   for ( const char *name : outputs ) {
      lua_getglobal( L, name );
      qlua_setenv( cli_env, name );
   }
   lua_pushcfunction( L, cliL_script );
   qlua_setenv( cli_env, "script" );
}

static void cli_freeBuffer( void )
{
   for ( int i = 0; i < array_size( cli_buffer ); i++ )
      free( cli_buffer[i] );
   array_free( cli_buffer );
   cli_buffer  = NULL;
   cli_history = 0;
}

int cli_init( void )
{
   if ( cli_env == QLUA_NOREF )
      cli_makeEnv();

   if ( cli_fontOK )
      gl_freeFont( &cli_font );
   cli_fontOK = ( gl_fontInit( &cli_font, _( FONT_MONOSPACE_PATH ),
                               conf.font_size_console, FONT_PATH_PREFIX,
                               0 ) == 0 );

   cli_freeBuffer();
   cli_buffer = array_create( char * );
   qlua_setOutputHook( cli_printCoreString );
   return 0;
}

void cli_exit( void )
{
   qlua_setOutputHook( NULL );
   qlua_freeEnv( cli_env );
   cli_env = QLUA_NOREF;
   if ( cli_fontOK )
      gl_freeFont( &cli_font );
   cli_fontOK = 0;
   cli_freeBuffer();
   cli_scroll_pos = -1;
   cli_firstline  = 1;
   cli_firstOpen  = 1;
   cli_gathered.clear();
}

int cli_lineCount( void )
{
   return array_size( cli_buffer );
}

const char *cli_line( int i )
{
   if ( i < 0 || i >= array_size( cli_buffer ) )
      return NULL;
   return cli_buffer[i];
}

/* Appends an owned line and moves the history cursor to it.  Scripts print
 * into the buffer from start-up on, as much as they like: the oldest lines
 * go once it holds CLI_LINES_MAX, a tenth at a time so that dropping costs
 * little per line. */
static void cli_appendLine( char *line )
{
   if ( cli_env == QLUA_NOREF || cli_buffer == NULL ) {
      free( line );
      return;
   }
   int n = array_size( cli_buffer );
   if ( n >= CLI_LINES_MAX ) {
      int drop = CLI_LINES_MAX / 10;
      for ( int i = 0; i < drop; i++ )
         free( cli_buffer[i] );
      array_erase( &cli_buffer, &cli_buffer[0], &cli_buffer[drop] );
      if ( cli_scroll_pos >= 0 )
         cli_scroll_pos = std::max( 0, cli_scroll_pos - drop );
   }
   array_push_back( &cli_buffer, line );
   cli_history = array_size( cli_buffer ) - 1;
}

void cli_addMessage( const char *text )
{
   cli_appendLine( strdup( text != NULL ? text : "" ) );
}

/* A copy of len bytes of text, with every "#" doubled when escaping. */
static char *cli_copyLine( const char *text, size_t len, int escape )
{
   if ( len > CLI_LINE_BYTES_MAX ) {
      len = CLI_LINE_BYTES_MAX;
      while ( len > 0 && ( (unsigned char)text[len] & 0xC0 ) == 0x80 )
         len--;
   }
   size_t n = len;
   if ( escape )
      for ( size_t i = 0; i < len; i++ )
         n += ( text[i] == '#' );
   char  *out = (char *)malloc( n + 1 );
   size_t j   = 0;
   for ( size_t i = 0; i < len; i++ ) {
      out[j++] = text[i];
      if ( escape && text[i] == '#' )
         out[j++] = '#';
   }
   out[j] = '\0';
   return out;
}

void cli_printCoreString( const char *text, int escape )
{
   if ( cli_env == QLUA_NOREF )
      return;
   if ( text == NULL || text[0] == '\0' ) {
      cli_addMessage( "" );
      return;
   }
   const Font *font = cli_printFont();
   if ( gl_fontGetStash( font ) == NULL ) {
      /* No font to measure with: keep the text whole rather than lose it. */
      cli_appendLine( cli_copyLine( text, strlen( text ), escape ) );
      return;
   }
   PrintLineIterator iter;
   gl_printLineIteratorInit( &iter, font, text,
                             gl_screen.logical_w - CLI_WIDTH_PAD );
   while ( gl_printLineIteratorNext( &iter ) )
      cli_appendLine( cli_copyLine( &text[iter.l_begin],
                                    iter.l_end - iter.l_begin, escape ) );
}

/* script(path): runs a pack file in the console environment, modules afresh. */
static int cliL_script( lua_State *L )
{
   const char *path = luaL_checkstring( L, 1 );
   qlua_getenv( cli_env, "_LOADED" );
   if ( lua_istable( L, -1 ) ) {
      lua_pushnil( L );
      while ( lua_next( L, -2 ) != 0 ) {
         lua_pop( L, 1 );
         lua_pushvalue( L, -1 );
         lua_pushnil( L );
         lua_rawset( L, -4 );
      }
   }
   lua_pop( L, 1 );

   /* A file that cannot be read runs as an empty script, whose chunk is
    * not made: its name may be any string, hundreds of megabytes long. */
   size_t len;
   char  *buf = qdata_read( path, &len );
   if ( buf == NULL )
      return 0;
   const char *chunk  = lua_pushfstring( L, "@%s", path );
   int         status = qlua_loadbuffer( L, buf, len, chunk );
   free( buf );
   lua_remove( L, -2 );
   if ( status != 0 )
      return lua_error( L );
   lua_rawgeti( L, LUA_REGISTRYINDEX, cli_env );
   lua_setfenv( L, -2 );
   int base = lua_gettop( L ) - 1;
   lua_call( L, 0, LUA_MULTRET );
   return lua_gettop( L ) - base;
}

/* Appends the echo of an input line: its "#" doubled so they print as typed. */
static void cli_echo( const char *input )
{
   std::string echo = "#C";
   echo += cli_firstline ? "> " : ">>";
   echo += ' ';
   for ( const char *c = input; *c != '\0'; c++ ) {
      echo += *c;
      if ( *c == '#' )
         echo += '#';
   }
   echo += "#0";
   if ( echo.size() > CLI_ECHO_MAX - 1 )
      echo.resize( CLI_ECHO_MAX - 1 );
   cli_printCoreString( echo.c_str(), 0 );
}

/* Whether a syntax error only says the statement has not ended yet. */
static int cli_isIncomplete( const char *msg )
{
   static const char eof[] = "'<eof>'";
   size_t            len   = strlen( msg );
   return len >= sizeof( eof ) - 1 &&
          strcmp( msg + len - ( sizeof( eof ) - 1 ), eof ) == 0;
}

/* Runs one entered line; the Lua stack is left as it was found. */
void cli_runLine( const char *input )
{
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );

   cli_echo( input );
   if ( cli_firstline )
      cli_gathered = input;
   else {
      cli_gathered += '\n';
      cli_gathered += input;
   }

   int status = qlua_loadbuffer( L, cli_gathered.data(), cli_gathered.size(),
                                 "=cli" );
   if ( status == LUA_ERRSYNTAX && cli_isIncomplete( lua_tostring( L, -1 ) ) ) {
      cli_firstline = 0;
      lua_settop( L, top );
      return;
   }
   cli_gathered.clear();
   cli_firstline = 1;
   if ( status != 0 ) {
      const char *msg = lua_tostring( L, -1 );
      WARN_AS( "cli_input", "%s", msg );
      cli_printCoreString( msg, 1 );
      lua_settop( L, top );
      return;
   }

   lua_rawgeti( L, LUA_REGISTRYINDEX, cli_env );
   lua_setfenv( L, -2 );
   status = qlua_callEnv( cli_env, 0, LUA_MULTRET, NULL );
   if ( status != 0 ) {
      /* error() may raise any value: say what it was rather than nothing. */
      if ( !lua_isstring( L, -1 ) )
         lua_pushfstring( L, "(error object is a %s value)",
                          luaL_typename( L, -1 ) );
      cli_printCoreString( lua_tostring( L, -1 ), 1 );
      lua_settop( L, top );
      return;
   }
   int nres = lua_gettop( L ) - top;
   if ( nres > 0 ) {
      qlua_getenv( cli_env, "print" );
      lua_insert( L, top + 1 );
      if ( qlua_pcall( L, nres, 0, "print" ) != 0 )
         cli_addMessage( _( "Error printing results." ) );
   }
   lua_settop( L, top );
}

void cli_input( unsigned int wid, const char *unused )
{
   (void)unused;
   const char *str = window_getInput( wid, "inpInput" );
   if ( str == NULL )
      return;
   /* The widget's buffer is cleared below while the text is still needed. */
   std::string line = str;
   cli_runLine( line.c_str() );
   window_setInput( wid, "inpInput", NULL );
   cli_scroll_pos = -1;
}

/*
 * Tab completion, run protected: looking a name up may call a script's
 * __index, and that may raise.  Argument 1 is the text (a light userdata
 * of a std::string), the completed text replaces it when a key matches.
 */
static int cli_completeProtected( lua_State *L )
{
   std::string *text = (std::string *)lua_touserdata( L, 1 );
   lua_settop( L, 0 );
   lua_rawgeti( L, LUA_REGISTRYINDEX, cli_env ); /* 1: the environment */
   lua_pushvalue( L, 1 );                        /* 2: the current table */
   size_t begin = 0;
   for ( size_t i = 0; i < text->size(); i++ ) {
      unsigned char c = ( *text )[i];
      if ( c == '.' || c == ':' ) {
         lua_pushlstring( L, text->data() + begin, i - begin );
         lua_gettable( L, 2 );
         if ( !lua_istable( L, -1 ) ) {
            int found = 0;
            if ( lua_getmetatable( L, -1 ) ) {
               lua_pushliteral( L, "__index" );
               lua_rawget( L, -2 );
               found = lua_istable( L, -1 );
               lua_replace( L, -3 );
               lua_pop( L, 1 );
            }
            if ( !found ) {
               lua_pop( L, 1 );
               lua_newtable( L );
            }
         }
         lua_replace( L, 2 );
         begin = i + 1;
      } else if ( !isalnum( c ) && c != '_' ) {
         lua_pushvalue( L, 1 );
         lua_replace( L, 2 );
         begin = i + 1;
      }
   }
   std::string seg = text->substr( begin );
   if ( seg.empty() )
      return 0;
   lua_pushnil( L );
   while ( lua_next( L, 2 ) != 0 ) {
      lua_pop( L, 1 );
      int t = lua_type( L, -1 );
      if ( t == LUA_TSTRING || t == LUA_TNUMBER ) {
         /* A copy is turned into text: converting the key itself would
          * confuse the traversal. */
         lua_pushvalue( L, -1 );
         size_t      klen;
         const char *key = lua_tolstring( L, -1, &klen );
         if ( klen >= seg.size() &&
              memcmp( key, seg.data(), seg.size() ) == 0 ) {
            text->append( key + seg.size(), klen - seg.size() );
            lua_pushboolean( L, 1 );
            return 1;
         }
         lua_pop( L, 1 );
      }
   }
   return 0;
}

int cli_complete( const char *text, std::string &out )
{
   out = text;
   if ( cli_env == QLUA_NOREF )
      return 0;
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   lua_pushcfunction( L, cli_completeProtected );
   lua_pushlightuserdata( L, &out );
   int ret = 0;
   if ( qlua_pcall( L, 1, 1, "complete" ) == 0 )
      ret = lua_toboolean( L, -1 );
   else
      out = text;
   lua_settop( L, top );
   return ret;
}

/* Whether a buffer line is the echo of an input line. */
static int cli_isEcho( const char *line )
{
   return strncmp( line, CLI_ECHO_MARK, strlen( CLI_ECHO_MARK ) ) == 0;
}

/* The text the user typed for an echo line. */
static std::string cli_echoCommand( const char *line )
{
   size_t len = strlen( line );
   if ( len < CLI_ECHO_HEAD + CLI_ECHO_TAIL )
      return "";
   std::string cmd;
   for ( size_t i = CLI_ECHO_HEAD; i < len - CLI_ECHO_TAIL; i++ ) {
      cmd += line[i];
      if ( line[i] == '#' && line[i + 1] == '#' )
         i++;
   }
   return cmd;
}

int cli_historyUp( const char *input, std::string &out )
{
   for ( int i = cli_history; i >= 0 && i < array_size( cli_buffer ); i-- ) {
      if ( !cli_isEcho( cli_buffer[i] ) )
         continue;
      std::string cmd = cli_echoCommand( cli_buffer[i] );
      if ( i == cli_history && cmd == input )
         continue;
      out         = cmd;
      cli_history = i;
      return 1;
   }
   return 0;
}

int cli_historyDown( std::string &out )
{
   int n = array_size( cli_buffer );
   for ( int i = cli_history + 1; i < n; i++ ) {
      if ( !cli_isEcho( cli_buffer[i] ) )
         continue;
      out         = cli_echoCommand( cli_buffer[i] );
      cli_history = i;
      return 1;
   }
   cli_history = n - 1;
   out.clear();
   return 0;
}

void cli_pageUp( void )
{
   int page = cli_linesPerPage();
   int cur  = cli_scroll_pos;
   if ( cur == -1 )
      cur = std::max( 0, array_size( cli_buffer ) - page );
   cli_scroll_pos = std::max( 0, cur - page );
}

void cli_pageDown( void )
{
   if ( cli_scroll_pos == -1 )
      return;
   int page = cli_linesPerPage();
   cli_scroll_pos += page;
   /* Back on the last page: follow new output again. */
   if ( cli_scroll_pos >= array_size( cli_buffer ) - page )
      cli_scroll_pos = -1;
}

int cli_scrollPos( void )
{
   return cli_scroll_pos;
}

int cli_keyhandler( unsigned int wid, SDL_Keycode key, SDL_Keymod mod )
{
   (void)mod;
   std::string text;
   switch ( key ) {
   case SDLK_TAB: {
      const char *cur = window_getInput( wid, "inpInput" );
      if ( cur != NULL && cli_complete( cur, text ) )
         window_setInput( wid, "inpInput", text.c_str() );
      return 1;
   }
   case SDLK_PAGEUP:
      cli_pageUp();
      return 1;
   case SDLK_PAGEDOWN:
      cli_pageDown();
      return 1;
   case SDLK_DOWN:
      cli_historyDown( text );
      window_setInput( wid, "inpInput", text.c_str() );
      return 1;
   case SDLK_UP: {
      const char *cur = window_getInput( wid, "inpInput" );
      if ( cli_historyUp( cur != NULL ? cur : "", text ) )
         window_setInput( wid, "inpInput", text.c_str() );
      return 1;
   }
   default:
      return 0;
   }
}

void cli_render( double bx, double by, double w, double h, void *data )
{
   (void)data;
   int lh    = cli_lineHeight();
   int n     = array_size( cli_buffer );
   int first = cli_scroll_pos;
   if ( first == -1 )
      first = std::max( 0, n - cli_linesPerPage() );
   for ( int i = first; i < n; i++ ) {
      double y = by + h - lh * ( i - first + 1 );
      /* Lines below the widget would only be cut away by its clipping. */
      if ( y + lh < by )
         break;
      gl_printMaxRaw( cli_printFont(), (int)w, bx, y, &cWhite, -1.,
                      cli_buffer[i] );
   }
}

int cli_open( void )
{
   if ( cli_env == QLUA_NOREF && cli_init() != 0 )
      return -1;
   if ( menu_isOpen( MENU_MAIN ) || window_exists( "wdwLuaConsole" ) )
      return -1;

   if ( cli_firstOpen ) {
      char buf[STRMAX_SHORT];
      cli_addMessage( _( "Welcome to the Lua console!" ) );
      scnprintf( buf, sizeof( buf ), "%s v%s", APPNAME, KELVARAN_VERSION );
      cli_printCoreString( buf, 0 );
      cli_addMessage( "" );
      cli_firstOpen = 0;
   }

   int          sw  = gl_screen.logical_w;
   int          sh  = gl_screen.logical_h;
   unsigned int wid = window_createFlags( "wdwLuaConsole", _( "Lua Console" ),
                                          -1, -1, sw - 100, sh - 100, 0 );
   window_setAccept( wid, cli_input );
   window_setCancel( wid, window_close );
   window_setKeyHandler( wid, cli_keyhandler );
   window_addInput( wid, 20, 20, sw - 210, 20, "inpInput", CLI_INPUT_MAX, 1,
                    cli_printFont() );
   window_addButtonKey( wid, -20, 20, 50, 20, "btnClose", _( "Close" ),
                        window_close, 0 );
   window_addCust( wid, 20, -40, sw - CLI_WIDTH_PAD, sh - CLI_HEIGHT_PAD,
                   "cstConsole", 0, cli_render, NULL, NULL );
   window_custSetClipping( wid, "cstConsole", 1 );

   /* A statement left half typed when the window closed is abandoned. */
   cli_firstline = 1;
   cli_gathered.clear();
   cli_scroll_pos = -1;
   return 0;
}
