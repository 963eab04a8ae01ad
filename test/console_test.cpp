/*
 * The developer console: gathering and running entered lines, print and
 * warn from any script, script(), completion, history and paging (all
 * headless), then the window itself through the toolkit under Xvfb.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <set>
#include <string>
#include <vector>

#include "conf.h"
#include "console.h"
#include "font.h"
#include "input.h"
#include "menu.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "qlua.h"
#include "testutil.h"
#include "toolkit_fixture.h"

namespace {

/* The console over a fresh Lua state, the game's fonts and a 1280 × 720
 * logical screen, without a window. */
class Console : public ::testing::Test {
protected:
   std::string writedir;

   void SetUp( void ) override
   {
      if ( !PHYSFS_isInit() )
         ASSERT_TRUE( PHYSFS_init( NULL ) );
      writedir = testutil_tmpdir();
      PHYSFS_setWriteDir( writedir.c_str() );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/console", NULL, 1 ) );
      ASSERT_TRUE( PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) );
      conf_setDefaults();
      gl_screen.logical_w = 1280;
      gl_screen.logical_h = 720;
      ASSERT_EQ( gl_fontInit( &gl_defFont, FONT_DEFAULT_PATH, 14,
                              FONT_PATH_PREFIX, 0 ),
                 0 );
      lua_init();
      ASSERT_EQ( cli_init(), 0 );
   }
   void TearDown( void ) override
   {
      cli_exit();
      lua_exit();
      gl_freeFont( &gl_defFont );
      PHYSFS_unmount( KELVARAN_SOURCE_DIR "/dat" );
      PHYSFS_unmount( TEST_DATA_DIR "/console" );
   }

   /* Enters each line; returns the buffer lines they added. */
   static std::vector<std::string> enter( const std::vector<const char *> &lines )
   {
      int first = cli_lineCount();
      for ( const char *l : lines )
         cli_runLine( l );
      std::vector<std::string> out;
      for ( int i = first; i < cli_lineCount(); i++ )
         out.push_back( cli_line( i ) );
      return out;
   }
   static std::string lastLine( void )
   {
      return cli_line( cli_lineCount() - 1 );
   }
   static int linesPerPage( void )
   {
      return ( 720 - 200 ) / ( conf.font_size_console + 5 );
   }
};

using Lines = std::vector<std::string>;

struct RunCase {
   std::vector<const char *> input;
   Lines                     shown;
};

TEST_F( Console, EnteredLines )
{
   const RunCase cases[] = {
      /* Expressions need return; their values print one per line. */
      { { "return 6*7" }, { "#C>  return 6*7#0", "42" } },
      { { "return 5, 'x'" }, { "#C>  return 5, 'x'#0", "5", "x" } },
      /* A loop header waits for its body; the continuation echoes ">>". */
      { { "for i = 1, 2 do", "print( i ) end" },
        { "#C>  for i = 1, 2 do#0", "#C>> print( i ) end#0", "1", "2" } },
      { { "local function f()", "return 'ok'", "end return f()" },
        { "#C>  local function f()#0", "#C>> return 'ok'#0",
          "#C>> end return f()#0", "ok" } },
      /* A bare expression is a syntax error, not an unfinished statement. */
      { { "1 + 1", "return 3" },
        { "#C>  1 + 1#0", "cli:1: unexpected symbol near '1'",
          "#C>  return 3#0", "3" } },
      { { "error( 'boom' )" }, { "#C>  error( 'boom' )#0", "cli:1: boom" } },
      { { "error( {} )" },
        { "#C>  error( {} )#0", "(error object is a table value)" } },
      /* Colour codes in output print literally; input "#" is doubled too. */
      { { "print( 'a#rb' )" }, { "#C>  print( 'a##rb' )#0", "a##rb" } },
      { { "return #'abc'" }, { "#C>  return ##'abc'#0", "3" } },
      { { "print( '' )" }, { "#C>  print( '' )#0", "" } },
      { { "x = 5", "return x" }, { "#C>  x = 5#0", "#C>  return x#0", "5" } },
      { { "return setmetatable( {}, { __tostring = function() return {} end } )" },
        { "#C>  return setmetatable( {}, { __tostring = function() return {} "
          "end } )#0",
          "Error printing results." } },
   };
   for ( const RunCase &c : cases ) {
      EXPECT_EQ( enter( c.input ), c.shown ) << "input: " << c.input[0];
      EXPECT_EQ( lua_gettop( qorvL ), 0 ) << "input: " << c.input[0];
   }
}

TEST_F( Console, SyntaxErrorsAreLoggedRunErrorsAreNot )
{
   LogCapture log;
   enter( { "1 + 1" } );
   EXPECT_TRUE( log.contains( "[cli_input]" ) );
   EXPECT_TRUE( log.contains( "unexpected symbol near '1'" ) );
   log.clear();
   enter( { "error( 'boom' )" } );
   EXPECT_EQ( log.err(), "" );
}

TEST_F( Console, UnfinishedStatementSurvivesOtherStackUse )
{
   enter( { "for i = 1, 3 do" } );
   /* Something else uses the Lua stack between two typed lines. */
   lua_pushstring( qorvL, "unrelated" );
   lua_pushnumber( qorvL, 7 );
   EXPECT_EQ( enter( { "print( i ) end" } ),
              ( Lines{ "#C>> print( i ) end#0", "1", "2", "3" } ) );
   EXPECT_EQ( lua_gettop( qorvL ), 2 );
   EXPECT_STREQ( lua_tostring( qorvL, 1 ), "unrelated" );
   lua_settop( qorvL, 0 );
}

TEST_F( Console, Environment )
{
   enter( { "t = { __cli, __RW, type( script ), type( cli ), type( tk ),",
            "type( camera ), type( music ), type( audio ), type( bkg ),",
            "type( tex ), type( colour ), type( transform ), type( file ) }" } );
   EXPECT_EQ( enter( { "return table.concat( t, ' ', 3 ), t[1], t[2]" } ),
              ( Lines{ "#C>  return table.concat( t, ' ', 3 ), t[1], t[2]#0",
                       "function table table table table table table table "
                       "table table table",
                       "true", "true" } ) );
   EXPECT_EQ( enter( { "return next( cli )" } ),
              ( Lines{ "#C>  return next( cli )#0", "nil" } ) );
   /* Scripts still have no host file or process access. */
   EXPECT_EQ( enter( { "return io.open, os.execute" } ).back(), "nil" );
}

TEST_F( Console, NoEscapeToTheHostAndNoFreeze )
{
   /* The console's read-write environment is no way out either: no FFI,
    * host libraries, host files, bytecode or debug library. */
   const RunCase cases[] = {
      { { "return package.preload.ffi == nil and package.loadlib == nil" }, { "true" } },
      { { "return loadfile == nil and dofile == nil and string.dump == nil" }, { "true" } },
      { { "return jit == nil and debug.getinfo == nil and debug.sethook == nil" }, { "true" } },
      { { "return getmetatable( _G ).__index.debug == nil" }, { "true" } },
      { { "return load( '\\27LJ\\2' )" }, { "nil", "attempt to load chunk with wrong mode" } },
      { { "while true do end" },
        { "cli:1: Script 'cli' was stopped in 'main chunk': it ran past its budget of "
          "20000000 instructions." } },
      { { "return 'still here'" }, { "still here" } },
   };
   for ( const RunCase &c : cases ) {
      Lines got = enter( c.input );
      got.erase( got.begin() ); /* the echo */
      EXPECT_EQ( got, c.shown ) << "input: " << c.input[0];
   }
}

TEST_F( Console, PrintAndWarnFromAnyScript )
{
   LogCapture log;
   qlua_env   other = qlua_newEnv( 0 );
   const char code[] = "print( 'first', 'second' ) warn( 'careful #r' )";
   int        n      = cli_lineCount();
   ASSERT_EQ( qlua_dobufenv( other, code, strlen( code ), "=other" ), 0 );
   EXPECT_EQ( cli_lineCount(), n + 3 );
   EXPECT_STREQ( cli_line( n ), "first" );
   EXPECT_STREQ( cli_line( n + 1 ), "second" );
   EXPECT_STREQ( cli_line( n + 2 ), "careful ##r" );
   EXPECT_TRUE( log.contains( "first" ) );
   EXPECT_TRUE( log.contains( "second" ) );
   EXPECT_NE( log.err().find( "[cli_warn]" ), std::string::npos );
   EXPECT_NE( log.err().find( "careful #r" ), std::string::npos );
   qlua_freeEnv( other );

   /* Without the console, printing still reaches the log. */
   cli_exit();
   log.clear();
   qlua_env again = qlua_newEnv( 0 );
   ASSERT_EQ( qlua_dobufenv( again, "print( 'alone' )", 16, "=x" ), 0 );
   EXPECT_TRUE( log.contains( "alone" ) );
   EXPECT_EQ( cli_lineCount(), 0 );
   EXPECT_EQ( cli_init(), 0 );
}

TEST_F( Console, LongOutputWraps )
{
   std::string word( 40, 'w' );
   std::string text;
   for ( int i = 0; i < 60; i++ )
      text += word + " ";
   int n = cli_lineCount();
   cli_printCoreString( text.c_str(), 0 );
   int added = cli_lineCount() - n;
   EXPECT_GT( added, 1 );
   Font f;
   ASSERT_EQ( gl_fontInit( &f, FONT_MONOSPACE_PATH, conf.font_size_console,
                           FONT_PATH_PREFIX, 0 ),
              0 );
   for ( int i = n; i < cli_lineCount(); i++ )
      EXPECT_LE( gl_printWidthRaw( &f, cli_line( i ) ), 1280 - 140 );
   gl_freeFont( &f );
}

TEST_F( Console, Script )
{
   LogCapture log;
   EXPECT_EQ( enter( { "return script( 'hello.lua' )" } ),
              ( Lines{ "#C>  return script( 'hello.lua' )#0",
                       "hello from a script", "1", "done" } ) );
   /* Modules required by the script load afresh each time. */
   EXPECT_EQ( enter( { "return script( 'hello.lua' )" } ).back(), "done" );
   EXPECT_EQ( enter( { "return loads" } ).back(), "2" );
   /* A missing file runs as nothing; a broken one raises its error. */
   EXPECT_EQ( enter( { "return select( '#', script( 'missing.lua' ) )" } ).back(),
              "0" );
   EXPECT_EQ( enter( { "script( 'broken.lua' )" } ).back(),
              "broken.lua:2: unexpected symbol near '<eof>'" );
   EXPECT_NE( enter( { "script( {} )" } ).back().find( "string expected" ),
              std::string::npos );
}

struct CompleteCase {
   const char           *text;
   std::set<std::string> expect; /* any one of these; the text itself when empty */
};

TEST_F( Console, Completion )
{
   enter( { "t = { [10] = 1, alpha = 2, [true] = 3 }",
            "bad = setmetatable( {}, { __index = function() error( 'no' ) end } )",
            "c = colour.new( 1, 1, 1 )", "s = 'text'" } );
   const CompleteCase cases[] = {
      { "pri", { "print" } },
      { "pla", { "planet", "player" } },
      { "player.na", { "player.name" } },
      { "x = player.na", { "x = player.name" } },
      { "print( scr", { "print( script" } },
      { "t.al", { "t.alpha" } },
      { "t.1", { "t.10" } },
      { "c:rg", { "c:rgb" } },
      { "s:upp", { "s:upper" } },
      { "string.for", { "string.format" } },
      /* Nothing matches, nothing to complete, or a lookup that raises. */
      { "zzzz", {} },
      { "t.", {} },
      { "nothing.here.at", {} },
      { "bad.x.y", {} },
   };
   for ( const CompleteCase &c : cases ) {
      std::string out;
      int         ret = cli_complete( c.text, out );
      if ( c.expect.empty() ) {
         EXPECT_EQ( ret, 0 ) << c.text;
         EXPECT_EQ( out, c.text );
      } else {
         EXPECT_EQ( ret, 1 ) << c.text;
         EXPECT_TRUE( c.expect.count( out ) ) << c.text << " gave " << out;
      }
   }
   EXPECT_EQ( lua_gettop( qorvL ), 0 );
}

TEST_F( Console, History )
{
   enter( { "a = 1", "print( 'between' )", "return #'ab'" } );
   struct Step {
      int         key; /* SDLK_UP or SDLK_DOWN */
      const char *input;
      const char *expect;
   };
   const Step steps[] = {
      { SDLK_UP, "", "return #'ab'" },
      { SDLK_UP, "return #'ab'", "print( 'between' )" },
      { SDLK_UP, "print( 'between' )", "a = 1" },
      { SDLK_UP, "a = 1", "a = 1" }, /* nothing older */
      { SDLK_DOWN, "a = 1", "print( 'between' )" },
      { SDLK_DOWN, "print( 'between' )", "return #'ab'" },
      { SDLK_DOWN, "return #'ab'", "" }, /* past the newest */
      { SDLK_UP, "", "return #'ab'" },
   };
   for ( const Step &s : steps ) {
      std::string out = s.input;
      if ( s.key == SDLK_UP )
         cli_historyUp( s.input, out );
      else
         cli_historyDown( out );
      EXPECT_EQ( out, s.expect ) << "after " << s.input;
   }
}

TEST_F( Console, Paging )
{
   for ( int i = 0; i < 200; i++ )
      cli_addMessage( "line" );
   int n    = cli_lineCount();
   int page = linesPerPage();
   EXPECT_EQ( cli_scrollPos(), -1 );
   cli_pageDown(); /* nothing while following the end */
   EXPECT_EQ( cli_scrollPos(), -1 );
   cli_pageUp();
   EXPECT_EQ( cli_scrollPos(), n - 2 * page );
   cli_pageUp();
   EXPECT_EQ( cli_scrollPos(), n - 3 * page );
   cli_pageDown();
   EXPECT_EQ( cli_scrollPos(), n - 2 * page );
   cli_pageDown(); /* back at the last page: follows the end again */
   EXPECT_EQ( cli_scrollPos(), -1 );
   for ( int i = 0; i < 100; i++ )
      cli_pageUp();
   EXPECT_EQ( cli_scrollPos(), 0 );
}

/*
 * Scripts print into the buffer from start-up on, as much as they like: it
 * keeps the newest 10 000 lines in order, a view scrolled back stays on
 * the lines it showed, and a line it cannot wrap keeps its first 4096
 * bytes, cut where a character starts.
 */
TEST_F( Console, TheBufferKeepsItsNewestLinesEachOfBoundedLength )
{
   const int total = 12000;
   for ( int i = 0; i < 10000; i++ )
      cli_addMessage( ( "line " + std::to_string( i ) ).c_str() );
   EXPECT_EQ( cli_lineCount(), 10000 ) << "the largest buffer kept whole";
   cli_pageUp();
   int         pos   = cli_scrollPos();
   std::string shown = cli_line( pos );
   for ( int i = 10000; i < total; i++ )
      cli_addMessage( ( "line " + std::to_string( i ) ).c_str() );
   int n = cli_lineCount();
   EXPECT_LE( n, 10000 );
   EXPECT_GE( n, 9000 );
   for ( int j = 0; j < n; j++ )
      ASSERT_EQ( std::string( cli_line( n - 1 - j ) ), "line " + std::to_string( total - 1 - j ) );
   ASSERT_GE( cli_scrollPos(), 0 );
   EXPECT_EQ( std::string( cli_line( cli_scrollPos() ) ), shown );

   /* With no font to wrap by, a text is kept as one line: its first bytes. */
   {
      LogCapture quiet;
      int        size = conf.font_size_console;
      conf.font_size_console = 0; /* refused: the console has no font */
      cli_init();
      gl_freeFont( &gl_defFont );
      cli_printCoreString( std::string( 9000, 'x' ).c_str(), 0 );
      EXPECT_EQ( lastLine().size(), 4096u );
      EXPECT_EQ( lastLine().find_first_not_of( 'x' ), std::string::npos );
      std::string accented = "a";
      for ( int i = 0; i < 3000; i++ )
         accented += "\xc3\xa9";
      cli_printCoreString( accented.c_str(), 0 );
      EXPECT_EQ( lastLine().size(), 4095u ) << "cut where a character starts";
      EXPECT_EQ( accented.compare( 0, lastLine().size(), lastLine() ), 0 );
      ASSERT_EQ( gl_fontInit( &gl_defFont, FONT_DEFAULT_PATH, 14, FONT_PATH_PREFIX, 0 ), 0 );
      conf.font_size_console = size;
      cli_init();
   }
}

/* The console window under Xvfb, driven through the toolkit. */
class ConsoleWindow : public Toolkit {
protected:
   Pilot ship;

   void SetUp( void ) override
   {
      Toolkit::SetUp();
      conf_setDefaults();
      lua_init();
      ASSERT_EQ( cli_init(), 0 );
      input_init();
      input_setDefault( 1 );
      menu_open = 0;
      memset( &ship, 0, sizeof( ship ) );
      player.p = &ship;
   }
   void TearDown( void ) override
   {
      Toolkit::TearDown();
      player.p = NULL;
      input_exit();
      cli_exit();
      lua_exit();
   }
   static int console( void ) { return window_exists( "wdwLuaConsole" ); }
   static void pressF2( void )
   {
      SDL_Event e = key( SDLK_F2 );
      input_handle( &e );
      e = key( SDLK_F2, 0, false );
      input_handle( &e );
   }
   static std::string inputText( void )
   {
      const char *s = window_getInput( window_get( "wdwLuaConsole" ), "inpInput" );
      return s != NULL ? s : "";
   }
};

TEST_F( ConsoleWindow, KeyOpensOnlyWithALiveShipOutsideTheMainMenu )
{
   player.p = NULL;
   pressF2();
   EXPECT_FALSE( console() );
   player.p = &ship;
   pilot_setFlag( &ship, PILOT_DEAD );
   pressF2();
   EXPECT_FALSE( console() );
   ship.flags[PILOT_DEAD] = 0;
   menu_open              = MENU_MAIN;
   pressF2();
   EXPECT_FALSE( console() );
   menu_open = 0;
   pressF2();
   ASSERT_TRUE( console() );
   EXPECT_STREQ( cli_line( 0 ), "Welcome to the Lua console!" );
   EXPECT_STREQ( cli_line( 1 ), "Kelvaran v0.12.0" );
   EXPECT_STREQ( cli_line( 2 ), "" );
   /* Again while open: nothing; Escape closes; the welcome is shown once. */
   pressF2();
   type( SDLK_ESCAPE );
   toolkit_update();
   EXPECT_FALSE( console() );
   pressF2();
   EXPECT_TRUE( console() );
   EXPECT_EQ( cli_lineCount(), 3 );
}

TEST_F( ConsoleWindow, TypedLineRunsAndShows )
{
   ASSERT_EQ( cli_open(), 0 );
   send( text( "pri" ) );
   type( SDLK_TAB );
   EXPECT_EQ( inputText(), "print" );
   send( text( "( 6 * 7 )" ) );
   type( SDLK_RETURN );
   EXPECT_EQ( inputText(), "" );
   EXPECT_STREQ( cli_line( cli_lineCount() - 2 ), "#C>  print( 6 * 7 )#0" );
   EXPECT_STREQ( cli_line( cli_lineCount() - 1 ), "42" );
   type( SDLK_UP );
   EXPECT_EQ( inputText(), "print( 6 * 7 )" );
   type( SDLK_DOWN );
   EXPECT_EQ( inputText(), "" );

   /* The output widget shows the newest lines at its top. */
   toolkit_render();
   glFinish();
   unsigned int wid = window_get( "wdwLuaConsole" );
   Window      *w   = window_wget( wid );
   Widget      *c   = window_getwgt( wid, "cstConsole" );
   ASSERT_NE( c, nullptr );
   int lh   = conf.font_size_console + 5;
   int left = w->x + c->x, top = w->y + c->y + c->h;
   /* Row n of text sits between top - lh(n+1) and top - lh n; count lit
    * pixels in the first six rows: welcome, version, empty, echo, 42. */
   int lit[6] = { 0 };
   std::vector<unsigned char> px( 400 * 4 );
   for ( int row = 0; row < 6; row++ )
      for ( int y = top - lh * ( row + 1 ) + 1; y < top - lh * row; y++ ) {
         glReadPixels( left, y, 400, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
         for ( int x = 0; x < 400; x++ )
            lit[row] += ( px[4 * x] > 150 );
      }
   EXPECT_GT( lit[0], 0 );
   EXPECT_GT( lit[1], 0 );
   EXPECT_EQ( lit[2], 0 );
   EXPECT_GT( lit[3], lit[4] ); /* the echo is longer than "42" */
   EXPECT_GT( lit[4], 0 );
   EXPECT_EQ( lit[5], 0 );
}

} // namespace
