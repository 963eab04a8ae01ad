/*
 * The player's own layout of files, as a player makes it: "conf.lua" kept
 * in a folder of dotfiles with a link to it in the configuration
 * directory, and the write directory's saves, screenshots and logs moved
 * to another disk by links.  A first session ticks a setting off in the
 * options, starts a pilot, takes a screenshot, lands and takes off (which
 * saves) and quits; a second one finds the setting as it was left, loads
 * the game from the main menu and then, the other disk gone, is told on
 * screen why its save, its screenshot and the deletion of a saved game are
 * refused.
 */
#include <gtest/gtest.h>
#include <errno.h>
#include <filesystem>
#include <stdio.h>
#include <string.h>
#include <string>
#include <zlib.h>

#include "conf.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "game_ui.h"
#include "gui.h"
#include "load.h"
#include "menu.h"
#include "options.h"
#include "testutil.h"
#include "tk/widget/checkbox.h"
#include "tk/widget/tabwin.h"
#include "tk/widget/text.h"

namespace fs = std::filesystem;

namespace {

/* Where the player keeps things, and what the sessions saw. */
struct Seen {
   std::string disk;      /* The other disk's folder. */
   std::string shots;     /* Where the test keeps pictures of the screen. */
   int         follow;    /* The option as the first session left it. */
   int         followed;  /* The option as the second session found it. */
   int         listed;    /* Saved games the load window listed. */
   char        loaded[64];
   int         alerted;   /* The failed save's alert was read. */
   std::string alert;     /* Its text. */
   std::string message;   /* The refused screenshot's message. */
   std::string deleteAlert; /* The refused delete's alert. */
} seen;

/* Asks the window manager to quit, as closing the window does. */
void requestQuit( void )
{
   SDL_Event e = {};
   e.type      = SDL_QUIT;
   SDL_PushEvent( &e );
}

/* Answers the quit question; 1 once answered. */
int answerQuit( int frames )
{
   if ( menu_isOpen( MENU_ASKQUIT ) && frames > game_seconds( 1. / 6. ) ) {
      game_tap( SDLK_y );
      return 1;
   }
   if ( frames > game_seconds( 10 ) )
      game_fail( "the quit was not asked" );
   return 0;
}

/* A session's frames in its stage, failing it once it is stuck there. */
int stageFrames( void )
{
   if ( game.frames > game_seconds( 60 ) )
      game_fail( "stuck at stage %d", game.stage );
   return game.frames;
}

/* Whether the main menu is up and settled. */
bool atMainMenu( int frames )
{
   return menu_isOpen( MENU_MAIN ) && frames > game_seconds( 1. / 6. );
}

/* The Gameplay page of the options window, or 0. */
unsigned int gameplayPage( void )
{
   Widget *tabs = ( opt_wid != 0 ) ? window_getwgt( opt_wid, "tabOpt" ) : NULL;
   return ( tabs != NULL ) ? tabs->dat.tab.tab_windows[0] : 0;
}

/* First session: an option ticked off, New Game, a screenshot, a landing
 * and a take-off that saves, and a quit. */
void firstSession( void )
{
   const int frames = stageFrames();
   switch ( game.stage ) {
   case 0:
      if ( atMainMenu( frames ) ) {
         game_clickWidget( window_get( "wdwMainMenu" ), "btnOptions" );
         game_nextStage();
      }
      break;
   case 1: /* Right-click pilot follow, on by default, ticked off. */
      if ( gameplayPage() != 0 && frames > game_seconds( 1. / 6. ) ) {
         game_clickWidget( gameplayPage(), "chkFollow", 10. );
         game_nextStage();
      }
      break;
   case 2:
      if ( frames > game_seconds( 1. / 6. ) ) {
         game_clickWidget( gameplayPage(), "btnClose" );
         game_nextStage();
      }
      break;
   case 3:
      if ( opt_wid == 0 && frames > game_seconds( 1. / 6. ) ) {
         seen.follow = conf.rightclick_follow;
         game_nextStage();
      }
      break;
   case 4:
      if ( game_newGame( "Linker" ) )
         game_nextStage();
      break;
   case 5:
      game_tap( SDLK_KP_MULTIPLY ); /* The screenshot key. */
      game_nextStage();
      break;
   case 6:
      if ( game_landAt( game_firstPort(), frames ) && land_loaded &&
           frames % game_seconds( 1. / 3. ) == 0 && !game_dismissDialogues() )
         game_nextStage();
      break;
   case 7:
      game_clickWidget( land_getWid( LAND_WINDOW_MAIN ), "btnTakeoff" );
      game_nextStage();
      break;
   case 8: /* In space: the take-off saved, with no alert. */
      if ( window_exists( "dlgMsg" ) )
         game_fail( "the take-off's save failed" );
      else if ( !landed && player.p != NULL && frames > game_seconds( 1 ) ) {
         requestQuit();
         game_nextStage();
      }
      break;
   default:
      if ( game.stage == 9 && answerQuit( frames ) )
         game_nextStage();
      break;
   }
}

/* A text without its blanks: a message wraps on the screen at blanks and
 * inside long words alike. */
std::string unwrapped( const std::string &text )
{
   std::string out;
   for ( char c : text )
      if ( c != ' ' && c != '\t' )
         out += c;
   return out;
}

/* Every line of the message ring, oldest first, without blanks. */
std::string messages( void )
{
   std::string all;
   for ( int i = 0; mesg_stack != NULL && i < MESG_SIZE; i++ ) {
      const Mesg &m = mesg_stack[( mesg_pointer + 1 + i ) % MESG_SIZE];
      if ( m.str != NULL )
         all += m.str;
   }
   return unwrapped( all );
}

/* A saved game's text, plain or compressed. */
std::string saveText( const std::string &path )
{
   std::string text;
   gzFile      f = gzopen( path.c_str(), "rb" );
   char        buf[65536];
   for ( int n; f != NULL && ( n = gzread( f, buf, sizeof( buf ) ) ) > 0; )
      text.append( buf, (size_t)n );
   if ( f != NULL )
      gzclose( f );
   return text;
}

/* Once an alert is up and settled: its text read, a picture of the screen
 * kept under shot, the alert dismissed; 1 then.  Fails the session when
 * no alert of what came up in 10 seconds. */
int readAlert( int frames, std::string *text, const char *shot, const char *what )
{
   if ( !window_exists( "dlgMsg" ) || frames <= game_seconds( 1. / 3. ) ) {
      if ( frames > game_seconds( 10 ) )
         game_fail( "no alert of %s", what );
      return 0;
   }
   Widget *txt = window_getwgt( window_get( "dlgMsg" ), "txtMsg" );
   *text       = ( txt != NULL && txt->dat.txt.text != NULL ) ? txt->dat.txt.text : "";
   game_screenshot( ( seen.shots + "/" + shot ).c_str() );
   game_tap( SDLK_RETURN );
   return 1;
}

/* Second session: the option as it was left, Load Game, then the other
 * disk gone: the take-off's save and a screenshot are refused. */
void secondSession( void )
{
   const int frames = stageFrames();
   switch ( game.stage ) {
   case 0:
      if ( atMainMenu( frames ) ) {
         seen.followed = conf.rightclick_follow;
         game_tap( SDLK_l );
         game_nextStage();
      }
      break;
   case 1:
      if ( menu_isOpen( MENU_LOAD ) && frames > game_seconds( 1. / 6. ) ) {
         seen.listed = array_size( load_saves );
         game_tap( SDLK_RETURN );
         game_nextStage();
      }
      break;
   case 2: /* Loaded and landed: the other disk is unplugged, then Take Off. */
      if ( player.p == NULL || !landed || !land_loaded || menu_isOpen( MENU_MAIN ) ||
           frames % game_seconds( 1. / 3. ) != 0 || game_dismissDialogues() )
         break;
      snprintf( seen.loaded, sizeof( seen.loaded ), "%s", player.name );
      fs::rename( seen.disk, seen.disk + "-unplugged" );
      game_clickWidget( land_getWid( LAND_WINDOW_MAIN ), "btnTakeoff" );
      game_nextStage();
      break;
   case 3: /* The failed save's alert says why. */
      if ( readAlert( frames, &seen.alert, "links_save_refused.png", "the failed save" ) ) {
         seen.alerted = 1;
         game_nextStage();
      }
      break;
   case 4: /* In space: the screenshot key. */
      if ( !landed && player.p != NULL && !toolkit_open && frames > game_seconds( 1 ) ) {
         game_tap( SDLK_KP_MULTIPLY );
         game_nextStage();
      }
      break;
   case 5: /* The disk plugged in again, for the load window's list. */
      if ( frames > game_seconds( 1. / 2. ) ) {
         seen.message = messages();
         game_screenshot( ( seen.shots + "/links_screenshot_refused.png" ).c_str() );
         fs::rename( seen.disk + "-unplugged", seen.disk );
         game_nextStage();
      }
      break;
   case 6:
      if ( smallMenuKey( SDLK_l, frames ) )
         game_nextStage();
      break;
   case 7: /* The save listed, the disk gone again, then Delete. */
      if ( menu_isOpen( MENU_LOAD ) && frames > game_seconds( 1. / 2. ) ) {
         fs::rename( seen.disk, seen.disk + "-unplugged" );
         game_clickWidget( window_get( "wdwLoadGameMenu" ), "btnDelete" );
         game_nextStage();
      }
      break;
   case 8: /* Yes, delete it. */
      if ( window_exists( "dlgYesNo" ) && frames > game_seconds( 1. / 3. ) ) {
         game_tap( SDLK_y );
         game_nextStage();
      }
      break;
   case 9: /* The refused delete's alert says why. */
      if ( readAlert( frames, &seen.deleteAlert, "links_delete_refused.png", "the refused delete" ) )
         game_nextStage();
      break;
   case 10:
      if ( !window_exists( "dlgMsg" ) && frames > game_seconds( 1. / 3. ) ) {
         requestQuit();
         game_nextStage();
      }
      break;
   default:
      if ( game.stage == 11 && answerQuit( frames ) )
         game_nextStage();
      break;
   }
}

bool isLink( const std::string &path )
{
   return fs::is_symlink( fs::symlink_status( path ) );
}

} // namespace

TEST( GameLinks, ThePlayersOwnLinksAreHonouredAndRefusalsSayWhy )
{
   GameFrameStep step( 3 );
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   const std::string home = testutil_tmpdir();
   const std::string dots = home + "/dots/kelvaran", write = home + "/data/kelvaran";
   seen       = Seen{};
   seen.disk  = home + "/disk";
   seen.shots = getenv( "KELVARAN_SHOT_DIR" ) != NULL ? getenv( "KELVARAN_SHOT_DIR" ) : home;
   /* A new dotfile linked in relatively, as a dotfiles manager does. */
   ASSERT_TRUE( testutil_writeFile( dots + "/conf.lua", "" ) );
   ASSERT_TRUE( fs::create_directories( home + "/config/kelvaran" ) );
   fs::create_symlink( "../../dots/kelvaran/conf.lua", home + "/config/kelvaran/conf.lua" );
   /* The game's folders on the other disk. */
   ASSERT_TRUE( fs::create_directories( write ) );
   for ( const char *folder : { "saves", "screenshots", "logs" } ) {
      ASSERT_TRUE( fs::create_directories( seen.disk + "/" + folder ) );
      fs::create_symlink( seen.disk + "/" + folder, write + "/" + folder );
   }

   game_run( firstSession, home );
   ASSERT_STREQ( game_failure(), "" );
   EXPECT_EQ( seen.follow, 0 );
   /* The dotfile was written where it lies; the link is as it was. */
   EXPECT_TRUE( isLink( home + "/config/kelvaran/conf.lua" ) );
   const std::string written = testutil_readFile( dots + "/conf.lua" );
   EXPECT_NE( written.find( "-- START GENERATED SECTION" ), std::string::npos );
   EXPECT_NE( written.find( "rightclick_follow = 0" ), std::string::npos ) << written;
   /* The save, the screenshot and the logs are on the other disk. */
   for ( const char *folder : { "saves", "screenshots", "logs" } )
      EXPECT_TRUE( isLink( write + "/" + folder ) ) << folder;
   EXPECT_NE( saveText( seen.disk + "/saves/Linker.qs" ).find( "</qorv_save>" ),
              std::string::npos );
   EXPECT_EQ( testutil_readFile( seen.disk + "/screenshots/screenshot000.png" ).substr( 1, 3 ),
              "PNG" );
   EXPECT_NE( testutil_readFile( seen.disk + "/logs/stdout.txt" ), "" );
   int dated = 0;
   for ( const auto &e : fs::directory_iterator( seen.disk + "/logs" ) )
      dated += e.path().filename().string().find( "_stdout.txt" ) != std::string::npos;
   EXPECT_EQ( dated, 1 );

   game_run( secondSession, home );
   EXPECT_STREQ( game_failure(), "" );
   EXPECT_EQ( seen.followed, 0 ) << "the setting did not survive the restart";
   EXPECT_GE( seen.listed, 1 );
   EXPECT_STREQ( seen.loaded, "Linker" );
   /* Each refusal said why on screen: the folder, and what became of it. */
   EXPECT_NE( seen.alert.find( "Failed to save game!" ), std::string::npos ) << seen.alert;
   EXPECT_NE( seen.alert.find( "saves" ), std::string::npos ) << seen.alert;
   EXPECT_NE( seen.alert.find( strerror( ENOENT ) ), std::string::npos ) << seen.alert;
   for ( const std::string why : { std::string( "Aborting screenshot" ), std::string( "kelvaran/screenshots" ), std::string( strerror( ENOENT ) ) } )
      EXPECT_NE( seen.message.find( unwrapped( why ) ), std::string::npos ) << seen.message;
   EXPECT_NE( seen.deleteAlert.find( "Cannot delete 'saves/Linker.qs'" ), std::string::npos )
      << seen.deleteAlert;
   EXPECT_NE( seen.deleteAlert.find( strerror( ENOENT ) ), std::string::npos ) << seen.deleteAlert;
   /* The disk back in place, the first session's save is whole. */
   fs::rename( seen.disk + "-unplugged", seen.disk );
   EXPECT_NE( saveText( seen.disk + "/saves/Linker.qs" ).find( "</qorv_save>" ),
              std::string::npos );
   EXPECT_TRUE( isLink( home + "/config/kelvaran/conf.lua" ) );
   EXPECT_NE( testutil_readFile( dots + "/conf.lua" ).find( "rightclick_follow = 0" ),
              std::string::npos );
}
