/*
 * The whole program on the real data pack: at the main menu, a ship's
 * sprite sheet drawn once and then left undrawn for over a minute of game
 * time gives its pixels back and is decoded again when next drawn, while
 * the menu's logo, drawn every frame, keeps its pixels all along.  And a
 * mod's big images, slow to decode, never hold the game: a quit during the
 * start, or while a frame waits for a ship's sheet, is acted on at once,
 * and a script call that waits on decodings is stopped by its backstop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "console.h"
#include "game_harness.h"
#include "md5.h"
#include "menu.h"
#include "opengl_tex.h"
#include "player.h"
#include "qlua_meter.h"
#include "qorv.h"
#include "ship.h"
#include "testutil.h"

namespace {

struct Seen {
   Texture *sheet, *logo;
   int      sheetDrawn, sheetDropped, sheetAgain, logoKept;
} seen;

/* The logo the menu shows today (it depends on the date), a new reference. */
Texture *menuLogo( void )
{
   const char *logos[] = { "gfx/kelvaran.png", "gfx/kelvaran-red.png",
                           "gfx/kelvaran-rainbow.png", "gfx/kelvaran-aro.png" };
   for ( const char *l : logos ) {
      Texture *t = gl_texExists( l, 1, 1 );
      if ( t != NULL && t->texture != 0 )
         return t;
      gl_freeTexture( t );
   }
   return NULL;
}

void script( void )
{
   switch ( game.stage ) {
   case 0: /* The menu is up and has drawn its logo. */
      if ( menu_isOpen( MENU_MAIN ) && game.frames > game_seconds( 1. ) ) {
         const Ship *s = ship_get( "Skiff" );
         if ( s == NULL || s->gfx_space == NULL ) {
            game_fail( "no Skiff sheet in the pack" );
            return;
         }
         seen.sheet      = s->gfx_space;
         seen.logo       = menuLogo();
         seen.sheetDrawn = gl_texGL( seen.sheet ) != 0;
         game_nextStage();
      }
      break;
   case 1: /* Over a minute later, nothing has drawn the sheet. */
      if ( game.frames > game_seconds( 62. ) ) {
         seen.sheetDropped = seen.sheet->texture == 0 && seen.sheet->pending != NULL;
         seen.logoKept     = seen.logo != NULL && seen.logo->texture != 0;
         seen.sheetAgain   = gl_texGL( seen.sheet ) != 0 && seen.sheet->pending == NULL;
         gl_freeTexture( seen.logo );
         quit = 1;
      }
      break;
   }
}

TEST( GameImages, UndrawnSheetsGiveTheirPixelsBackAtTheMenu )
{
   GameFrameStep step( 7 ); /* A minute at the menu in few frames. */
   seen = Seen{};
   game_run( script );
   ASSERT_STREQ( game_failure(), "" );
   EXPECT_TRUE( seen.sheetDrawn );
   EXPECT_TRUE( seen.sheetDropped );
   EXPECT_TRUE( seen.sheetAgain );
   EXPECT_TRUE( seen.logoKept );
}

} // namespace

namespace {

/* The engine's largest image: a ship's sheet of it, of noise, takes its
 * decoder seconds. */
const int BIG = 8192;

/* A mod in the home folder: n ships whose sheets are big noisy images (each
 * its own, so that no cache keyed by content knows them), made as the
 * Skiff is otherwise.  The sheets' paths, or none on failure. */
std::vector<std::string> bigShipsMod( const std::string &home, int n )
{
   std::string              pack = home + "/data/kelvaran";
   std::string              ship = testutil_readFile( KELVARAN_SOURCE_DIR "/dat/ships/skiff.xml" );
   std::string              plg  = testutil_readFile( KELVARAN_SOURCE_DIR "/dat/gfx/ship_polygon/skiff.xml" );
   std::vector<std::string> sheets;
   for ( int i = 1; i <= n; i++ ) {
      std::string name  = "bignoise" + std::to_string( i );
      std::string xml   = ship;
      auto        swap  = [&]( const std::string &from, const std::string &to ) {
         size_t at = xml.find( from );
         if ( at != std::string::npos )
            xml.replace( at, from.size(), to );
      };
      swap( "<ship name=\"Skiff\">", "<ship name=\"Big Noise " + std::to_string( i ) + "\">" );
      swap( "<base_type>Skiff", "<base_type>" + name );
      swap( "<GFX sx=\"8\" sy=\"8\">skiff", "<GFX sx=\"8\" sy=\"8\" noengine=\"1\">" + name );
      std::string sheet = pack + "/gfx/ship/" + name + "/" + name + ".webp";
      if ( !testutil_writeFile( pack + "/ships/" + name + ".xml", xml ) ||
           !testutil_writeFile( pack + "/gfx/ship_polygon/" + name + ".xml", plg ) ||
           !testutil_writeNoisyWebp( sheet, BIG, home + name ) )
         return {};
      sheets.push_back( sheet );
   }
   return sheets;
}

/* The judge's mark of a file in the game's cache, if one was left. */
bool marked( const std::string &file )
{
   std::string bytes = testutil_readFile( file );
   md5_state_t md5;
   uint8_t     digest[16];
   md5_init( &md5 );
   md5_append( &md5, (const uint8_t *)bytes.data(), (int)bytes.size() );
   md5_finish( &md5, digest );
   char hex[33];
   for ( int i = 0; i < 16; i++ )
      snprintf( &hex[2 * i], 3, "%02x", digest[i] );
   const char *cache = getenv( "XDG_CACHE_HOME" );
   return cache != NULL &&
          !testutil_readFile( std::string( cache ) + "/kelvaran/images/" + hex ).empty();
}

/*
 * The player closes the window while one of the big images decodes: a
 * thread of the test watches the game's decoding and asks to quit as soon
 * as a decoding of the engine's largest image is under way (once the game
 * takes events), noting how much the decoders had been fed then.
 */
struct QuitWatch {
   std::atomic<int> stop{ 0 }, asked{ 0 };
   TexDecoding      at{};
   std::thread      thread;

   void start( void )
   {
      stop   = 0;
      asked  = 0;
      thread = std::thread( [this]() {
         while ( !stop ) {
            TexDecoding d;
            gl_texDecoding( &d );
            if ( d.pixels >= (int64_t)BIG * BIG && SDL_WasInit( SDL_INIT_EVENTS ) ) {
               at = d;
               SDL_Event ev;
               memset( &ev, 0, sizeof( ev ) );
               ev.type = SDL_QUIT;
               SDL_PushEvent( &ev );
               asked = 1;
               return;
            }
            SDL_Delay( 1 );
         }
      } );
   }
   void end( void )
   {
      stop = 1;
      thread.join();
   }
};

QuitWatch watch;

void quitAtOnce( void )
{
   /* The loop ends without a frame after a quit during loading (its clock
    * is read once as it starts). */
   if ( !quit )
      game_fail( "the game reached its loop" );
}

} // namespace

/*
 * A quit asked for while the start decodes a mod's big noisy ship sheets is
 * acted on at once: the decoding under way gives up within a piece or two
 * of its file (a second's worth is several megabytes), and no sheet is
 * judged to its end.  The old code judged the sheet in hand to its end, and
 * the judge's thread the one it was on, before the game could end: over a
 * minute for one such sheet.
 */
TEST( GameImages, AQuitDuringASlowStartIsActedOnAtOnce )
{
   std::string              home   = testutil_tmpdir();
   std::vector<std::string> sheets = bigShipsMod( home, 2 );
   ASSERT_EQ( sheets.size(), 2u );
   watch.start();
   game_run( quitAtOnce, home );
   watch.end();
   ASSERT_TRUE( watch.asked ) << "no big decoding was seen";
   EXPECT_STREQ( game_failure(), "" );
   TexDecoding end;
   gl_texDecoding( &end );
   int64_t fed = end.bytes - watch.at.bytes;
   EXPECT_LT( fed, (int64_t)4 << 20 ) << "bytes decoded after the request";
   EXPECT_GT( end.stopped, watch.at.stopped );
   for ( const std::string &sheet : sheets )
      EXPECT_FALSE( marked( sheet ) ) << sheet << " was judged to its end";
   fprintf( stderr, "quit during the start: %lld bytes fed to the decoders after the request\n",
            (long long)fed );
}

namespace {

struct InGame {
   int         calls;     /* the call drawing six images ended */
   int         decoded;   /* of those six */
   int         dialogue;  /* the quit was asked about */
   int         undecoded; /* the ship's sheet still undecoded then */
   std::string said;      /* what the console said of the call */
} inGame;

/* Six noisy images of a side that the scripts' memory holds six of. */
const int         SIDE = 4096;
const char *const SIX  = "T = {} for i = 1, 6 do T[i] = tex.open( 'gfx/noisy/' .. i .. '.webp' ) end";

void inGameScript( void )
{
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Patient" ) )
         game_nextStage();
      break;
   case 1: { /* One call draws six big undecoded images, opened (and judged
               * as the game started) just before. */
      if ( gl_texJudgeBusy() )
         break;
      int from = cli_lineCount();
      cli_runLine( SIX );
      qlua_setTimeLimit( 100 );
      cli_runLine( "for i = 1, 6 do gfx.renderTex( T[i], 0, 0 ) end" );
      qlua_setTimeLimit( 0 );
      for ( int i = from; i < cli_lineCount(); i++ )
         inGame.said += std::string( cli_line( i ) ) + " ";
      for ( int i = 1; i <= 6; i++ ) {
         std::string path = "gfx/noisy/" + std::to_string( i ) + ".webp";
         Texture    *t    = gl_texExists( path.c_str(), 1, 1 );
         inGame.decoded += ( t != NULL && t->pending == NULL );
         gl_freeTexture( t );
      }
      cli_runLine( "T = nil collectgarbage()" );
      inGame.calls = 1;
      game_nextStage();
      break;
   }
   case 2: /* A ship of a big noisy sheet comes into view. */
      if ( game.frames < game_seconds( 0.5 ) )
         break;
      watch.start();
      cli_runLine( "pilot.add( 'Big Noise 1', 'Independent', player.pos() + vec2.new( 150, 0 ) )" );
      game_nextStage();
      break;
   case 3: /* The frame that waits for it gives way to the quit request. */
      if ( menu_isOpen( MENU_ASKQUIT ) ) {
         const Ship *s    = ship_get( "Big Noise 1" );
         inGame.dialogue  = 1;
         inGame.undecoded = s != NULL && s->gfx_space != NULL && s->gfx_space->pending != NULL;
         game_tap( SDLK_y );
         game_nextStage();
      } else if ( game.frames > game_seconds( 30. ) )
         game_fail( "the quit was never asked about" );
      break;
   default:
      break;
   }
}

} // namespace

/*
 * In the game: a script call drawing six big undecoded images of noise
 * (which the game started decoding on the pool as the script opened them)
 * is stopped by its processor-time backstop, its waits for their decodings
 * counted, within the first of them (the old code waited for each to its
 * end, the waits counted nowhere, and was stopped for the uploads alone, if
 * at all); and a quit
 * asked for while a frame waits for a new ship's big noisy sheet is asked
 * about at once, the sheet still decoding (the old code waited for it to
 * the end first).  The player says yes, and the game ends.
 */
TEST( GameImages, InGameWaitsForDecodingsGiveWayToAQuitAndTheBackstop )
{
   std::string home = testutil_tmpdir();
   ASSERT_EQ( bigShipsMod( home, 1 ).size(), 1u );
   for ( int i = 1; i <= 6; i++ )
      ASSERT_TRUE( testutil_writeNoisyWebp(
         home + "/data/kelvaran/gfx/noisy/" + std::to_string( i ) + ".webp", SIDE,
         home + std::to_string( i ) ) );
   inGame = InGame{};
   game_run( inGameScript, home );
   watch.end();
   EXPECT_STREQ( game_failure(), "" );
   ASSERT_TRUE( inGame.calls );
   EXPECT_NE( inGame.said.find( "it ran past 100 ms of processor time." ), std::string::npos )
      << inGame.said;
   EXPECT_EQ( inGame.decoded, 0 ) << "of six waited for to their end before the call was stopped";
   EXPECT_TRUE( watch.asked );
   EXPECT_TRUE( inGame.dialogue );
   EXPECT_TRUE( inGame.undecoded ) << "the frame waited for the sheet before the quit";
   fprintf( stderr, "in the game: %d of six images decoded when the call was stopped\n",
            inGame.decoded );
}
