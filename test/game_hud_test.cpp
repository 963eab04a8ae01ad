/*
 * The whole game's HUD, radar and overlay map, read back from the screen.
 * After a New Game the player is sent to Ciren, where a running mission
 * wants the player at Ciren Market, and parked beside an asteroid with an
 * asteroid scanner while a raider opens fire.  With the game paused (so
 * nothing moves between frames) single things are switched off for a
 * frame and the two frames compared: the asteroid's reticle, the scanner's
 * material icons, the raider's shots on the radar; then the overlay map
 * opens and shows the raider in the hostile colour and the mission's
 * destination highlighted.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <time.h>
#include <string.h>
#include <vector>

#include "array.h"
#include "asteroid.h"
#include "camera.h"
#include "console.h"
#include "faction.h"
#include "font.h"
#include "game_harness.h"
#include "gui.h"
#include "map_overlay.h"
#include "mission.h"
#include "opengl.h"
#include "outfit.h"
#include "pilot.h"
#include "qlua.h"
#include "player.h"
#include "qorv.h"
#include "rng.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"
#include "weapon.h"

namespace {

typedef std::vector<unsigned char> Shot;

struct Seen {
   int          teleported;
   int          destHilighted; /* Ciren Market marked on arrival. */
   int          scannerSold;   /* The pack has an asteroid scanner outfit. */
   int          materials;     /* Materials the targeted asteroid's type yields. */
   unsigned int raider;
   int          asteroid;       /* Index in field 0 of the targeted asteroid. */
   int          fired;          /* Shots the raider was made to fire. */
   int          shotsSeen;      /* A raider shot lay on the radar, clear of markers. */
   double       shotX, shotY;   /* Its radar point (screen coordinates). */
   int          reticlePixels;  /* Whitened around the asteroid by its reticle. */
   int          scannerPixels;  /* Changed where the material icon goes. */
   int          scannerText;    /* Changed where the counts go. */
   int          shotPixels;     /* Hostile-coloured at the shot's radar point. */
   int          overlayOpen;
   int          hostilePixels;  /* Hostile-coloured at the raider's overlay marker. */
   int          hilightPixels;  /* Changed round Ciren Market on the overlay. */
   int          reachedEnd;
   int          ax, ay, ar;     /* Window pixel of the asteroid and its reticle's reach. */
   int          lineH;          /* A scanner row's height in window pixels. */
   int          rx, ry;         /* Window pixel of the raider on the overlay. */
   int          mx, my, mr;     /* Ciren Market on the overlay and its highlight's reach. */
} seen;

Shot shotAll, shotNoReticle, shotNoScanner, shotNoShots, shotOverlay, shotNoHilight;
int  W, H;

/* A running mission record holding only a map marker on that planet. */
void plantMarker( const char *sys, const char *planet )
{
   for ( int i = 0; i < MISSION_MAX; i++ ) {
      Mission *m = player_missions[i];
      if ( m->id != 0 )
         continue;
      m->id             = 0x7ffff001u;
      m->markers        = array_create( MissionMarker );
      MissionMarker mk  = {};
      mk.id             = 1;
      mk.sys            = mission_sysIndex( sys );
      mk.planet         = strdup( planet );
      mk.type           = SYSMARKER_LOW;
      array_push_back( &m->markers, mk );
      return;
   }
}

/* Window pixel (from the top left) of a screen position (from the bottom left). */
void toWindow( double sx, double sy, int *x, int *y )
{
   *x = (int)lround( sx / gl_screen.scale );
   *y = H - (int)lround( sy / gl_screen.scale );
}

const unsigned char *at( const Shot &s, int x, int y )
{
   return &s[( (size_t)y * W + x ) * 3];
}

/* Pixels of a box of half-size r around window pixel (cx, cy) that test holds for. */
template <typename F> int countBox( int cx, int cy, int r, F test )
{
   int n = 0;
   for ( int y = std::max( 0, cy - r ); y <= std::min( H - 1, cy + r ); y++ )
      for ( int x = std::max( 0, cx - r ); x <= std::min( W - 1, cx + r ); x++ )
         n += test( x, y ) ? 1 : 0;
   return n;
}

int differ( const unsigned char *a, const unsigned char *b )
{
   return abs( a[0] - b[0] ) + abs( a[1] - b[1] ) + abs( a[2] - b[2] ) > 60;
}

/* Close to the hostile colour (sRGB 178, 50, 68): red well above the rest. */
int hostile( const unsigned char *c )
{
   return c[0] > 110 && c[0] > c[1] + 60 && c[0] > c[2] + 40;
}

Shot grab( void )
{
   return testutil_grabScreen( &W, &H );
}

/* The radar's screen point of a world position. */
void radarPoint( double wx, double wy, double *sx, double *sy )
{
   double cx = gui_radar.x, cy = gui_radar.y;
   if ( gui_radar.shape == RADAR_RECT ) {
      cx += gui_radar.w / 2.;
      cy += gui_radar.h / 2.;
   }
   *sx = cx + ( wx - player.p->solid->pos.x ) / gui_radar.res;
   *sy = cy + ( wy - player.p->solid->pos.y ) / gui_radar.res;
}

/* A raider shot whose radar point lies inside the radar and at least 8
 * pixels from the player's and the raider's markers; 1 when found. */
int findShot( void )
{
   const Pilot *r = pilot_get( seen.raider );
   if ( r == NULL )
      return 0;
   double px, py, rx, ry;
   radarPoint( player.p->solid->pos.x, player.p->solid->pos.y, &px, &py );
   radarPoint( r->solid->pos.x, r->solid->pos.y, &rx, &ry );
   double range = player.p->rdr_range * cur_system->rdr_range_mod;
   for ( int i = 0; i < array_size( wbackLayer ); i++ ) {
      const Weapon *w = wbackLayer[i];
      if ( w->parent != seen.raider )
         continue;
      double dx = w->solid->pos.x - player.p->solid->pos.x;
      double dy = w->solid->pos.y - player.p->solid->pos.y;
      if ( dx * dx + dy * dy > 0.8 * range * range )
         continue;
      double sx, sy;
      radarPoint( w->solid->pos.x, w->solid->pos.y, &sx, &sy );
      double rdx = ( sx - px ) , rdy = ( sy - py );
      int    inside = ( gui_radar.shape == RADAR_RECT )
                         ? ( fabs( rdx ) < gui_radar.w / 2. - 3. && fabs( rdy ) < gui_radar.h / 2. - 3. )
                         : ( rdx * rdx + rdy * rdy < ( gui_radar.w - 3. ) * ( gui_radar.w - 3. ) );
      if ( !inside || hypot( rdx, rdy ) < 8. || hypot( sx - rx, sy - ry ) < 8. )
         continue;
      seen.shotX = sx;
      seen.shotY = sy;
      return 1;
   }
   return 0;
}

/* The overlay's screen point of a world position. */
void overlayPoint( double wx, double wy, double *sx, double *sy )
{
   double mx = gl_screen.logical_w / 2., my = gl_screen.logical_h / 2., ox, oy;
   ovr_worldPos( mx, my, &ox, &oy );
   *sx = mx - ox / ovr_res + wx / ovr_res;
   *sy = my - oy / ovr_res + wy / ovr_res;
}

void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Hud" ) )
         game_nextStage();
      break;
   case 1: /* A job at Ciren Market, then off to Ciren. */
      if ( player.p != NULL && !toolkit_open && frames > 10 ) {
         /* Which asteroid sits where and how the raider flies come from
          * the game's random numbers: seeded, every run plays the scene the
          * checks below were made for, whatever the clock said at start. */
         rng_seed( 20261215 );
         plantMarker( "Ciren", "Ciren Market" );
         cli_runLine( "player.teleport(\"Ciren\")" );
         game_nextStage();
      }
      break;
   case 2: /* Arrived: the destination is marked at once, without the map opened. */
      if ( cur_system == NULL || strcmp( cur_system->name, "Ciren" ) != 0 ) {
         if ( frames > 10. / GAME_FRAME )
            quit = 1;
         break;
      }
      if ( frames < 0.2 / GAME_FRAME || player.p == NULL )
         break;
      seen.teleported    = 1;
      seen.destHilighted = planet_isFlag( planet_get( "Ciren Market" ), PLANET_MISNDEST );
      seen.scannerSold   = outfit_get( "Prospector Scanner" ) != NULL &&
                           outfit_get( "Prospector Scanner" )->stats != NULL;
      {
         /* Only the player and a raider, beside an asteroid of the field. */
         space_spawn = 0;
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            if ( pilot_stack[i] != player.p )
               pilot_delete( pilot_stack[i] );
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         const AsteroidField *f = &cur_system->asteroids[0];
         seen.asteroid          = -1;
         for ( int k = 0; k < f->nb && seen.asteroid < 0; k++ )
            if ( f->asteroids[k].state == ASTEROID_DRIFTING )
               seen.asteroid = k;
         if ( seen.asteroid < 0 ) {
            quit = 1;
            break;
         }
         const Asteroid *a = &f->asteroids[seen.asteroid];
         seen.materials    = array_size( asteroid_types[a->type].material );
         vect_cset( &player.p->solid->pos, a->pos.x - 220., a->pos.y - 60. );
         vect_cset( &player.p->solid->vel, 0., 0. );
         player.p->solid->dir    = 0.;
         player.p->nav_anchor    = 0;
         player.p->nav_asteroid  = seen.asteroid;
         player.p->stats.misc_asteroid_scan = 1;
         Vec2 pos, vel;
         vect_cset( &pos, player.p->solid->pos.x - 700., player.p->solid->pos.y + 450. );
         vect_cset( &vel, 0., 0. );
         char flags[PILOT_FLAGS_MAX] = {};
         flags[PILOT_HOSTILE]        = 1;
         seen.raider = pilot_create( ship_get( "Hammerhead" ), NULL, faction_get( "Drift Raiders" ),
                                     NULL, 0., &pos, &vel, flags, 0, -1 );
      }
      game_nextStage();
      break;
   case 3: { /* The raider opens fire; stop the clock with a shot on the radar. */
      Pilot *r = pilot_get( seen.raider );
      if ( r == NULL || frames > 20. / GAME_FRAME ) {
         quit = 1;
         break;
      }
      /* Keep the scene in place: the asteroid drifts, the player stays beside it. */
      const Asteroid *a = &cur_system->asteroids[0].asteroids[seen.asteroid];
      vect_cset( &player.p->solid->pos, a->pos.x - 220., a->pos.y - 60. );
      vect_cset( &player.p->solid->vel, 0., 0. );
      /* The raider fires at the player every half second, AI or not, so
       * that a shot is certain to cross the radar. */
      if ( frames % (int)( 0.5 / GAME_FRAME ) == 0 )
         for ( int i = 0; i < array_size( r->outfits ); i++ ) {
            const Outfit *o = r->outfits[i]->outfit;
            if ( o == NULL || !outfit_isBolt( o ) )
               continue;
            double dir = atan2( player.p->solid->pos.y - r->solid->pos.y,
                                player.p->solid->pos.x - r->solid->pos.x );
            weapon_add( o, &r->solid->pos, &r->solid->vel, r, PLAYER_ID, 0., dir, 0. );
            seen.fired++;
            break;
         }
      if ( frames > 1. / GAME_FRAME && a->state != ASTEROID_LOST &&
           a->state != ASTEROID_EXPLODING && findShot() ) {
         seen.shotsSeen = 1;
         pause_game();
         game_nextStage();
      }
      break;
   }
   case 4: { /* Paused: each frame differs from the first in one thing only. */
      const Asteroid *a = &cur_system->asteroids[0].asteroids[seen.asteroid];
      static Weapon **back;
      if ( frames == 3 ) {
         shotAll = grab(); /* First: it also gives the window's size. */
         double sx, sy;
         gl_gameToScreenCoords( &sx, &sy, a->pos.x, a->pos.y );
         toWindow( sx, sy, &seen.ax, &seen.ay );
         const Texture *g = asteroid_types[a->type].gfxs[a->gfxID];
         seen.ar    = (int)( cam_getZoom() * 1.2 * g->w / 2. / gl_screen.scale ) + 6;
         seen.lineH = (int)( ( gl_smallFont.h + 2 ) / gl_screen.scale ) + 1;
         game_screenshot( "hud_combat.png" );
         player.p->nav_asteroid = -1;
      } else if ( frames == 6 ) {
         shotNoReticle          = grab();
         player.p->nav_asteroid = seen.asteroid;
         player.p->stats.misc_asteroid_scan = 0;
      } else if ( frames == 9 ) {
         shotNoScanner                      = grab();
         player.p->stats.misc_asteroid_scan = 1;
         back                               = wbackLayer;
         wbackLayer                         = NULL;
      } else if ( frames == 12 ) {
         shotNoShots = grab();
         wbackLayer  = back;
      } else if ( frames == 15 ) {
         game_screenshot( "hud_scanner.png" );
         game_tap( SDLK_TAB );
      } else if ( frames == 18 ) {
         seen.overlayOpen = ovr_isOpen();
         double sx, sy;
         const Pilot *r = pilot_get( seen.raider );
         overlayPoint( r->solid->pos.x, r->solid->pos.y, &sx, &sy );
         toWindow( sx, sy, &seen.rx, &seen.ry );
         const Planet *m = planet_get( "Ciren Market" );
         overlayPoint( m->pos.x, m->pos.y, &sx, &sy );
         toWindow( sx, sy, &seen.mx, &seen.my );
         seen.mr          = (int)( 3. * m->mo.radius / gl_screen.scale ) + 4;
         shotOverlay      = grab();
         game_screenshot( "hud_overlay.png" );
         planet_rmFlag( planet_get( "Ciren Market" ), PLANET_MISNDEST );
      } else if ( frames == 21 ) {
         shotNoHilight = grab();
         planet_setFlag( planet_get( "Ciren Market" ), PLANET_MISNDEST );
         seen.reachedEnd = 1;
         quit            = 1;
      }
      break;
   }
   }
}

} // namespace

TEST( GameHud, ReticlesScannerRadarShotsAndOverlayMapShowOnScreen )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   game.limit = (int)( 60. / GAME_FRAME );
   game_run( script );

   ASSERT_TRUE( seen.teleported ) << "never reached Ciren, stuck at stage " << game.stage;
   EXPECT_TRUE( seen.destHilighted ) << "the mission's destination was not marked on arrival";
   EXPECT_TRUE( seen.scannerSold ) << "the pack sells no asteroid scanner";
   EXPECT_GT( seen.materials, 0 ) << "the asteroid yields nothing";
   ASSERT_TRUE( seen.shotsSeen ) << "no raider shot reached the radar, stage " << game.stage
                                << ", shots fired " << seen.fired;
   ASSERT_TRUE( seen.reachedEnd ) << "stuck at stage " << game.stage;
   for ( const Shot *s : { &shotAll, &shotNoReticle, &shotNoScanner, &shotNoShots, &shotOverlay,
                           &shotNoHilight } )
      ASSERT_EQ( s->size(), (size_t)W * H * 3 );

   /* The reticle: pixels round the asteroid that turn whiter with it than without. */
   int reticle = countBox( seen.ax, seen.ay, seen.ar, [&]( int x, int y ) {
      const unsigned char *c = at( shotAll, x, y ), *o = at( shotNoReticle, x, y );
      return differ( c, o ) && c[0] + c[1] + c[2] > o[0] + o[1] + o[2];
   } );
   EXPECT_GT( reticle, 30 ) << "no reticle round the targeted asteroid";

   /* The scanner: its first material's image sits on the asteroid, the
    * counts to its right; both go when the scanner does. */
   int icon = countBox( seen.ax, seen.ay, 5, [&]( int x, int y ) {
      return differ( at( shotAll, x, y ), at( shotNoScanner, x, y ) );
   } );
   EXPECT_GT( icon, 15 ) << "no material image on the scanned asteroid";
   int text = countBox( seen.ax + 16, seen.ay, seen.lineH / 2 + 1, [&]( int x, int y ) {
      return differ( at( shotAll, x, y ), at( shotNoScanner, x, y ) );
   } );
   EXPECT_GT( text, 5 ) << "no material count beside the scanned asteroid";

   /* The radar: the raider's shot is a hostile dot that goes with the shots. */
   int sx, sy;
   toWindow( seen.shotX, seen.shotY, &sx, &sy );
   int dot = countBox( sx, sy, 1, [&]( int x, int y ) {
      return hostile( at( shotAll, x, y ) ) && !hostile( at( shotNoShots, x, y ) );
   } );
   EXPECT_GT( dot, 0 ) << "no hostile blip for the raider's shot on the radar";

   /* The overlay map: the raider in the hostile colour, where the map alone puts it. */
   ASSERT_TRUE( seen.overlayOpen ) << "the overlay key did not open the overlay map";
   int raider = countBox( seen.rx, seen.ry, 6, [&]( int x, int y ) {
      return hostile( at( shotOverlay, x, y ) ) && !hostile( at( shotNoShots, x, y ) );
   } );
   EXPECT_GT( raider, 3 ) << "the raider is not drawn hostile on the overlay map";
   /* The destination's highlight: a cyan glow round the planet that goes with the mark. */
   int glow = countBox( seen.mx, seen.my, seen.mr, [&]( int x, int y ) {
      const unsigned char *c = at( shotOverlay, x, y ), *o = at( shotNoHilight, x, y );
      return c[1] > o[1] + 15 && c[2] > o[2] + 15 && c[1] > c[0];
   } );
   EXPECT_GT( glow, 20 ) << "the mission's destination is not highlighted on the overlay map";
}

/*
 * A script's dialogue left open past the script budget and past the
 * processor-time backstop (both lowered for the test): waiting for the
 * player is none of the script's work.  The HUD draws throughout (the same
 * pixels late in the wait as early, and those pixels are the HUD's: they
 * go when its render function is swapped out for a frame), nothing is
 * stopped, and the script goes on once the player closes the dialogue.
 */
namespace {

const int    LOW_BUDGET = 300000; /* Still a hundred times the HUD's frame. */
const int    LOW_CPU_MS = 250;
const double HOLD       = 30.;     /* Seconds the letter stays open. */

struct Letter {
   int     opened, closed, returned, after, hudSwapped;
   int64_t cpuOpen, cpuHeld; /* Processor time of the game's thread (ns). */
   int     hudRef;
} letter;
Shot letterHud, letterNoHud, letterLate;

int64_t threadCpuNs( void )
{
   struct timespec t;
   clock_gettime( CLOCK_THREAD_CPUTIME_ID, &t );
   return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int noRender( lua_State * )
{
   return 0;
}

void letterScript( void )
{
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Reader" ) )
         game_nextStage();
      break;
   case 1: /* In space: a script opens a letter and goes on after it. */
      if ( game.frames < game_seconds( 1. ) )
         break;
      game_nextStage(); /* The frames of the dialogue run stage 2. */
      /* Lowered only now: the HUD's first frames wait for its images to be
       * decoded, a wait its calls are charged for, and on a loaded machine
       * that alone can pass 250 ms. */
      qlua_setBudget( LOW_BUDGET );
      qlua_setTimeLimit( LOW_CPU_MS );
      letter.cpuOpen = threadCpuNs();
      cli_runLine( "tk.msg( 'A long letter', 'Read it slowly.' ) reader_after = 42" );
      letter.returned = 1;
      qlua_getenv( cli_env, "reader_after" );
      letter.after = (int)lua_tointeger( qorvL, -1 );
      lua_pop( qorvL, 1 );
      quit = 1;
      break;
   case 2: /* Inside the dialogue's loop. */
      if ( !window_exists( "dlgMsg" ) ) {
         if ( game.frames > game_seconds( 2. ) )
            game_fail( "the letter did not open" );
         break;
      }
      letter.opened = 1;
      if ( game.frames == game_seconds( 2. ) )
         letterHud = grab();
      else if ( game.frames == game_seconds( 2. ) + 1 ) { /* One frame without the HUD. */
         qlua_getenv( gui_env, "render" );
         letter.hudRef = luaL_ref( qorvL, LUA_REGISTRYINDEX );
         lua_pushcfunction( qorvL, noRender );
         qlua_setenv( gui_env, "render" );
         letter.hudSwapped = 1;
      } else if ( game.frames == game_seconds( 2. ) + 2 ) {
         letterNoHud = grab();
         lua_rawgeti( qorvL, LUA_REGISTRYINDEX, letter.hudRef );
         qlua_setenv( gui_env, "render" );
         luaL_unref( qorvL, LUA_REGISTRYINDEX, letter.hudRef );
      } else if ( game.frames == game_seconds( HOLD ) ) {
         letterLate     = grab();
         letter.cpuHeld = threadCpuNs() - letter.cpuOpen;
         game_tap( SDLK_RETURN );
         game_nextStage();
      }
      break;
   default: /* Until the dialogue has closed and the script returned. */
      letter.closed = !window_exists( "dlgMsg" );
      break;
   }
}

} // namespace

TEST( GameHud, DrawsThroughADialogueLeftOpenPastTheBudgetAndTheBackstop )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   letter = Letter{};
   LogCapture log;
   game.limit = game_seconds( HOLD + 60. );
   game_run( letterScript );
   qlua_setBudget( 0 );
   qlua_setTimeLimit( 0 );

   ASSERT_TRUE( letter.opened ) << "stuck at stage " << game.stage << ": " << game_failure();
   ASSERT_TRUE( letter.returned ) << "the script never came back from its dialogue, stage "
                                  << game.stage;
   EXPECT_EQ( letter.after, 42 ) << "the script did not go on after its dialogue";
   EXPECT_FALSE( log.contains( "was stopped" ) ) << log.err();
   /* The wait was past the backstop: it took more processor time. */
   EXPECT_GT( letter.cpuHeld, (int64_t)LOW_CPU_MS * 1000000 );

   for ( const Shot *s : { &letterHud, &letterNoHud, &letterLate } )
      ASSERT_EQ( s->size(), (size_t)W * H * 3 );
   int hud = 0, late = 0;
   for ( size_t i = 0; i < (size_t)W * H; i++ ) {
      hud += differ( &letterHud[i * 3], &letterNoHud[i * 3] );
      late += differ( &letterHud[i * 3], &letterLate[i * 3] );
   }
   EXPECT_GT( hud, 2000 ) << "the HUD was not drawn while the dialogue was open";
   EXPECT_LT( late, hud / 20 ) << "the HUD changed or stopped during the wait";
}
