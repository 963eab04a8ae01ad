/*
 * The pilot for hire in the fights of a new player's first hour, played
 * through the real engine with injected keys and mouse: New Game; the
 * wingman hired in the start port's bar and the take-off; then, from one
 * seed after another, a raider band as a border sweep meets it (a Gnat, a
 * Kestrel and a Gnat, equipped by their faction) comes at the pair.  The
 * player fights it as a new pilot does, by keys alone (the nearest hostile
 * targeted, faced and fired at); the wingman is left to her own judgement,
 * no order given.  She must come through most of the fights, and the band
 * must be beaten or driven off.  Where she is lost, she is hired again for
 * the next one.  Last, her shield knocked low, a lone raider is set on
 * her: she breaks off under afterburner for the player's side, lives, and
 * comes back into formation once her shield has recovered.
 *
 * The player's ship stays a target of the band but is patched up before
 * it would be lost, so that every fight is one she has to see to its end
 * beside the player.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ai.h"
#include "array.h"
#include "console.h"
#include "escort_fixture.h"
#include "faction.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "land.h"
#include "pilot.h"
#include "player.h"
#include "rng.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const START_PORT = "Tessaly Prime";
const char *const WINGMAN    = "Wingman for Hire";
const char *const HIRE_NPC   = "Pilot for Hire";
const char *const WING_NAME  = "Tamsin Orrel";
const char *const BAND[]     = { "Gnat", "Kestrel", "Gnat" };
constexpr int     FIGHTS     = 5;
constexpr double  FIGHT_MAX  = 120.; /* Game seconds a fight may last. */
/* The band comes in this far from the player: near enough for each of its
 * ships to see the pair, so that the fight starts at once. */
constexpr double  BAND_AWAY  = 2000.;
/* A raider this far from the player is out of the fight. */
constexpr double  DRIVEN_OFF = 5000.;

struct Fight {
   uint32_t seed;
   int      survived;   /* She was alive when it ended. */
   int      cleared;    /* No raider of the band was left in the fight. */
   double   lasted;     /* Game seconds. */
   double   shieldLow;  /* Her lowest shield and armour, as fractions. */
   double   armourLow;
   int      patched;    /* Times the player's ship was patched up to go on. */
};

struct Wing {
   int                hires;
   std::vector<Fight> fights;
   unsigned int       wing;
   unsigned int       band[3];
   int                shot;
   /* The scene after the fights: a raider set on her while her shield is low. */
   int                chaseScene;
   unsigned int       chaser;
   int                brokeOff;   /* She left the fight... */
   int                burned;     /* ... under afterburner ... */
   double             closest;    /* ... for the player's side (nearest she came, after 5 s) ... */
   int                rejoined;   /* ... and came back once her shield had recovered. */
   int                outlived;   /* She lived through it. */
} run;

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

/* Raiders of the band still in the fight: not dead, not jumped out, not
 * driven off beyond DRIVEN_OFF of the player. */
int bandLeft( void )
{
   int n = 0;
   for ( unsigned int id : run.band ) {
      Pilot *p = pilot_get( id );
      n += p != NULL && !pilot_isFlag( p, PILOT_DEAD ) && !pilot_isFlag( p, PILOT_HYPERSPACE ) &&
           hypot( p->solid->pos.x - player.p->solid->pos.x, p->solid->pos.y - player.p->solid->pos.y ) <
              DRIVEN_OFF;
   }
   return n;
}

/* Everyone but the player and the wingman leaves the system, and nobody new comes. */
void clearSystem( unsigned int keep )
{
   space_spawn = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( pilot_stack[i] != player.p && pilot_stack[i]->id != keep )
         pilot_delete( pilot_stack[i] );
}

/* The band, as the sweep brings it in: hostile, shown on the radar. */
void spawnBand( void )
{
   double a  = randfp() * 2. * M_PI;
   double cx = player.p->solid->pos.x + BAND_AWAY * cos( a );
   double cy = player.p->solid->pos.y + BAND_AWAY * sin( a );
   for ( int i = 0; i < 3; i++ ) {
      double b = ( i + 1 ) * 120. * M_PI / 180.;
      Vec2   pos, vel;
      vect_cset( &pos, cx + 200. * cos( b ), cy + 200. * sin( b ) );
      vect_cset( &vel, 0., 0. );
      char flags[PILOT_FLAGS_MAX] = {};
      run.band[i] = pilot_create( ship_get( BAND[i] ), NULL, faction_get( "Drift Raiders" ), "raider",
                                  a + M_PI, &pos, &vel, flags, 0, -1 );
      Pilot *p    = pilot_get( run.band[i] );
      pilot_setHostile( p );
      pilot_setFlag( p, PILOT_VISPLAYER );
   }
}

/* The player's held keys: a key is pressed or released only when that changes. */
struct Held {
   SDL_Keycode key;
   int         down;
} held[] = { { SDLK_SPACE, 0 }, { SDLK_e, 0 }, { SDLK_w, 0 } };

void hold( SDL_Keycode key, int down )
{
   for ( Held &h : held )
      if ( h.key == key && h.down != down ) {
         h.down = down;
         game_key( key, down );
      }
}

/* A scene of its own: the player and the wingman alone, whole and at
 * rest, she that far to the player's right.  Her pilot. */
Pilot *freshScene( double dx )
{
   clearSystem( run.wing );
   Pilot *w = pilot_get( run.wing );
   for ( Pilot *p : { player.p, w } ) {
      p->armour = p->armour_max;
      p->shield = p->shield_max;
      p->energy = p->energy_max;
      p->solid->vel.x = p->solid->vel.y = 0.;
   }
   w->solid->pos = player.p->solid->pos;
   w->solid->pos.x += dx;
   return w;
}

/* A lone raider set on her from 700 away, her shield knocked down to 15%. */
void setChase( void )
{
   Pilot *w  = freshScene( 300. );
   w->shield = 0.15 * w->shield_max;
   Vec2 pos, vel;
   vect_cset( &pos, w->solid->pos.x + 700., w->solid->pos.y );
   vect_cset( &vel, 0., 0. );
   char flags[PILOT_FLAGS_MAX] = {};
   run.chaser = pilot_create( ship_get( "Gnat" ), NULL, faction_get( "Drift Raiders" ), "raider", M_PI,
                              &pos, &vel, flags, 0, -1 );
   pilot_setHostile( pilot_get( run.chaser ) );
   char line[256];
   snprintf( line, sizeof( line ),
             "for _i, p in ipairs( pilot.get() ) do if p:id() == %u then for _j, w in ipairs( pilot.get() ) do "
             "if w:id() == %u then p:control() p:attack( w ) end end end end",
             run.chaser, run.wing );
   cli_runLine( line );
   run.closest = 1e9;
}

void ceaseFire( void )
{
   for ( Held &h : held )
      hold( h.key, 0 );
}

/* One frame of the player's fight, by keys: the nearest hostile targeted,
 * faced, closed on and fired at. */
void playerFights( int frames )
{
   Pilot *t = pilot_get( player.p->target );
   if ( t == NULL || t == player.p || !pilot_isHostile( t ) || pilot_isFlag( t, PILOT_DEAD ) ) {
      ceaseFire();
      if ( onBeat( frames, 0.5, 0. ) )
         game_tap( SDLK_r );
      return;
   }
   double d = hypot( t->solid->pos.x - player.p->solid->pos.x, t->solid->pos.y - player.p->solid->pos.y );
   hold( SDLK_e, 1 );
   hold( SDLK_SPACE, d < 900. );
   hold( SDLK_w, d > 500. );
   /* A nearer raider is taken on first. */
   if ( onBeat( frames, 2., 0. ) )
      game_tap( SDLK_r );
}

/* One line per ship of the fight, for WINGMAN_TRACE. */
void traceFight( int frames )
{
   fprintf( stderr, "t %.0f\n", frames * game_frameSeconds() );
   std::vector<unsigned int> ids = { PLAYER_ID, run.wing };
   ids.insert( ids.end(), run.band, run.band + 3 );
   ids.push_back( run.chaser );
   for ( unsigned int id : ids ) {
      Pilot *p = pilot_get( id );
      if ( p == NULL )
         continue;
      Task *t = ai_curTask( p );
      fprintf( stderr, "  %-14s pos %6.0f,%6.0f v %4.0f sh %4.0f ar %4.0f en %4.0f  task %-9s tgt %u%s\n",
               p->name, p->solid->pos.x - player.p->solid->pos.x, p->solid->pos.y - player.p->solid->pos.y,
               hypot( p->solid->vel.x, p->solid->vel.y ),
               p->shield, p->armour, p->energy, t ? t->name : "-", p->target,
               pilot_isFlag( p, PILOT_AFTERBURNER ) ? " AB" : "" );
   }
}

void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Wings" ) )
         next( 1 );
      break;
   case 1: /* To the start port's bar, with the fee in hand. */
      if ( frames == 1 ) {
         clearSystem( 0 );
         if ( player.p->credits < 40000 )
            player.p->credits = 40000;
      }
      if ( game_landAt( START_PORT, frames ) && land_loaded && onBeat( frames, 1. / 3., 0. ) &&
           !game_dismissDialogues() ) {
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         next( 2 );
      } else if ( frames > game_seconds( 60 ) )
         game_fail( "never landed at %s", START_PORT );
      break;
   case 2: { /* The pilot for hire: approached, "Deal?" yes, the receipt read, take off. */
      if ( frames < game_seconds( 0.5 ) )
         break;
      int r = barApproach( HIRE_NPC, frames );
      if ( r == 1 ) {
         if ( run.hires == 0 )
            game_screenshot( "wingman_bar.png" );
         next( 3 );
      }
      else if ( r < 0 && frames > game_seconds( 3 ) )
         game_fail( "no pilot for hire in the bar" );
      break;
   }
   case 3:
      if ( frames == game_seconds( 0.5 ) )
         game_tap( SDLK_y );
      else if ( frames == game_seconds( 1 ) ) {
         if ( runningMission( WINGMAN ) == NULL ) {
            game_fail( "the wingman was not hired" );
            break;
         }
         run.hires++;
         game_tap( SDLK_RETURN );
      } else if ( frames == game_seconds( 1.5 ) ) {
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* She comes off the pad; the band comes in. */
      if ( landed || frames < game_seconds( 1 ) )
         break;
      run.wing = escort_named( WING_NAME );
      if ( run.wing == 0 ) {
         if ( frames > game_seconds( 10 ) )
            game_fail( "no wingman after take-off" );
         break;
      } else if ( run.chaseScene ) {
         setChase();
         next( 7 );
      } else {
         Fight f{};
         f.seed = 1000 + (uint32_t)run.fights.size();
         rng_seed( f.seed );
         pilot_setFlag( player.p, PILOT_NODEATH );
         freshScene( 120. );
         spawnBand();
         f.shieldLow = f.armourLow = 1.;
         run.fights.push_back( f );
         next( 5 );
      }
      break;
   case 5: { /* The fight. */
      Fight &f = run.fights.back();
      Pilot *w = pilot_get( run.wing );
      bool   alive = w != NULL && !pilot_isFlag( w, PILOT_DEAD );
      if ( alive ) {
         f.shieldLow = fmin( f.shieldLow, w->shield / w->shield_max );
         f.armourLow = fmin( f.armourLow, w->armour / w->armour_max );
      }
      if ( run.fights.size() == 1 && frames >= game_seconds( 8. ) && !run.shot ) {
         game_screenshot( "wingman_fight.png" );
         run.shot = 1;
      }
      if ( !alive || bandLeft() == 0 || frames > game_seconds( FIGHT_MAX ) ) {
         f.survived = alive;
         f.cleared  = bandLeft() == 0;
         f.lasted   = frames * game_frameSeconds();
         ceaseFire();
         if ( getenv( "WINGMAN_TRACE" ) != NULL )
            fprintf( stderr, "fight %u: %s after %.0f s, band left %d, lowest shield %.2f armour %.2f\n",
                     f.seed, alive ? "survived" : "lost", f.lasted, bandLeft(), f.shieldLow,
                     f.armourLow );
         if ( (int)run.fights.size() >= FIGHTS ) {
            run.chaseScene = 1;
            next( alive ? 6 : 1 );
         } else if ( alive )
            next( 6 );
         else
            next( 1 );
         break;
      }
      if ( getenv( "WINGMAN_TRACE" ) != NULL && onBeat( frames, 2., 0. ) )
         traceFight( frames );
      /* The player stays in the fight (and a target of it): a ship about to
       * be lost is patched up. */
      if ( player.p->armour < 0.3 * player.p->armour_max ) {
         player.p->armour = player.p->armour_max;
         player.p->stress = 0.;
         f.patched++;
      }
      playerFights( frames );
      break;
   }
   case 6: /* She lived: straight on to the next band. */
      if ( frames >= game_seconds( 1 ) )
         next( 4 );
      break;
   case 7: { /* Hurt and chased: she runs to the player, and comes back. */
      Pilot *w = pilot_get( run.wing );
      if ( w == NULL || pilot_isFlag( w, PILOT_DEAD ) ) {
         quit = 1;
         break;
      }
      if ( player.p->armour < 0.3 * player.p->armour_max )
         player.p->armour = player.p->armour_max;
      run.brokeOff |= escort_doing( run.wing, "fallback" ) && frames < game_seconds( 2 );
      run.burned |= pilot_isFlag( w, PILOT_AFTERBURNER ) != 0;
      if ( frames > game_seconds( 5 ) )
         run.closest = fmin( run.closest, escort_distance( run.wing ) );
      /* Back in formation or in the fight, the chaser dead or not. */
      if ( run.brokeOff && frames > game_seconds( 5 ) &&
           ( escort_doing( run.wing, "escort" ) || escort_doing( run.wing, "attack" ) ) ) {
         run.rejoined = w->shield >= 0.7 * w->shield_max;
         run.outlived = 1;
         quit         = 1;
         break;
      }
      if ( frames > game_seconds( 150 ) ) {
         run.outlived = 1;
         quit         = 1;
         break;
      }
      if ( getenv( "WINGMAN_TRACE" ) != NULL && onBeat( frames, 1., 0. ) )
         traceFight( frames );
      playerFights( frames );
      break;
   }
   }
}

} // namespace

TEST( GameWingman, TheHiredWingmanComesThroughMostEarlyFightsBesideThePlayer )
{
   GameFrameStep step( 7 );
   run        = Wing{};
   for ( Held &h : held )
      h.down = 0;
   game.limit = game_seconds( FIGHTS * ( FIGHT_MAX + 60. ) );
   game_run( script );
   EXPECT_STREQ( game_failure(), "" ) << "stuck in stage " << game.stage;
   ASSERT_EQ( (int)run.fights.size(), FIGHTS );
   int survived = 0, cleared = 0;
   std::string report;
   for ( const Fight &f : run.fights ) {
      survived += f.survived;
      cleared += f.cleared;
      char line[160];
      snprintf( line, sizeof( line ),
                "seed %u: %s after %.0f s (band %s), lowest shield %.0f%% armour %.0f%%, player patched %d\n",
                f.seed, f.survived ? "survived" : "lost", f.lasted, f.cleared ? "gone" : "left",
                100. * f.shieldLow, 100. * f.armourLow, f.patched );
      report += line;
   }
   /* A hire worth the fee lives through most ordinary fights, and they are won. */
   EXPECT_GT( survived, FIGHTS / 2 ) << report;
   EXPECT_GT( cleared, FIGHTS / 2 ) << report;
   if ( getenv( "WINGMAN_TRACE" ) != NULL )
      fprintf( stderr, "%d of %d survived\n%s", survived, FIGHTS, report.c_str() );

   /* Hurt and chased, she breaks off under afterburner for the player's
    * side, lives, and rejoins once her shield is back. */
   EXPECT_TRUE( run.brokeOff );
   EXPECT_TRUE( run.burned );
   EXPECT_LT( run.closest, 600. );
   EXPECT_TRUE( run.outlived );
   EXPECT_TRUE( run.rejoined );
}
