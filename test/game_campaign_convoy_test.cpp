/*
 * The Free Traders' convoy played through the real engine: the Convoy
 * Master in the bar at Ciren Market hires the pilot to escort three
 * freighters through the jump to Tessaly.  On take-off the convoy forms up
 * beside the player and makes for the jump; the player follows it through,
 * drives off the raiders waiting on the Tessaly side with the ship's own
 * guns, and is paid for every freighter that lands at Tessaly Prime.  A
 * second run loses freighters on the way and is paid only for the one that
 * arrives.  Time compression is the game's own speed key (speedUp).
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <set>

#include "ai.h" /* Task, for the trace */
#include "array.h"
#include "faction.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "gui.h"
#include "land.h"
#include "mission.h"
#include "osd.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const CONVOY  = "Convoy to Tessaly";
const char *const MARKET  = "Ciren Market";
const char *const PRIME   = "Tessaly Prime";
constexpr int     PER_SHIP = 25000;

struct Seen {
   int     lose; /* The run that loses freighters on the way. */
   int     landings;
   int     accepted, osd_items, osd_accept, marker_tessaly, marker_prime;
   int     convoy_out;     /* Freighters beside the player after take-off. */
   double  convoy_spread;  /* Farthest of them from the player then. */
   int     convoy_friendly, convoy_visible, convoy_invinc;
   int     osd_takeoff;
   double  jump_dist0;     /* Mean distance of the convoy to the jump at take-off. */
   double  jump_dist_min;  /* Nearest any came to the jump. */
   int     convoy_jumped;
   int     keyed_jump;     /* The player arrived in Tessaly through the jump keys. */
   int     convoy_in;      /* Freighters at the Tessaly side of the jump. */
   int     drover_in;      /* The heavy freighter, Convoy 3, among them. */
   double  convoy_in_dist; /* Farthest of them from the jump on arrival. */
   int     raiders;        /* Hostile raiders on the lane. */
   int     osd_tessaly;
   int     raiders_left;   /* Raiders still flying when the fight ended. */
   int     lost_msgs;      /* "A freighter is lost" lines. */
   int     down_msg;       /* "The convoy is down safe" line. */
   int     landers;        /* Freighters seen setting down. */
   int64_t paid;
   double  standing_before, standing_after;
   int     finished;
   int     out_frame;      /* Frame of stage 4 at which the player was out of the dock. */
} seen;

std::set<unsigned int> landers;

double traders( void )
{
   return faction_getPlayer( faction_get( "Free Traders" ) );
}

Pilot *freighter( int i )
{
   char name[32];
   snprintf( name, sizeof( name ), "Convoy %d", i );
   return pilotNamed( name );
}

double dist( const Vec2 &a, const Vec2 &b )
{
   return hypot( a.x - b.x, a.y - b.y );
}

/* The jump in the current system that leads to that one; ends the
 * session (-1) when there is none. */
int jumpTo( const char *sys )
{
   const StarSystem *target = system_get( sys );
   for ( int i = 0; target != NULL && i < array_size( cur_system->jumps ); i++ )
      if ( cur_system->jumps[i].targetid == target->id )
         return i;
   game_fail( "no jump to %s from %s", sys, cur_system->name );
   return -1;
}

/* Freighters of the convoy in the system, and the farthest of them from
 * that jump (from the player when -1). */
int convoyHere( int jump, double *spread )
{
   const Vec2 &from = ( jump >= 0 ) ? cur_system->jumps[jump].pos : player.p->solid->pos;
   int n   = 0;
   *spread = 0.;
   for ( int i = 1; i <= 3; i++ ) {
      Pilot *p = freighter( i );
      if ( p == NULL )
         continue;
      n++;
      *spread = fmax( *spread, dist( p->solid->pos, from ) );
   }
   return n;
}

/* The nearest raider still in the fight, or null. */
Pilot *raider( void )
{
   int64_t dr   = faction_get( "Drift Raiders" );
   Pilot  *best = NULL;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( p == player.p || p->faction != dr || !pilot_isHostile( p ) ||
           pilot_isFlag( p, PILOT_DEAD ) || pilot_isFlag( p, PILOT_HYP_PREP ) ||
           pilot_isFlag( p, PILOT_LANDING ) )
         continue;
      if ( best == NULL || dist( p->solid->pos, player.p->solid->pos ) <
                              dist( best->solid->pos, player.p->solid->pos ) )
         best = p;
   }
   return best;
}

void ceaseFire( void )
{
   game_key( SDLK_SPACE, 0 );
   game_key( SDLK_a, 0 );
}

/* One frame of driving off the raiders with the guns (target, face, fire);
 * 1 once none is left.  The fight is shortened: the raiders come in
 * damaged, the player's shields hold, and the ship stays on the target's
 * tail. */
int fight( int frames )
{
   Pilot *r = raider();
   if ( r == NULL ) {
      ceaseFire();
      return 1;
   }
   r->shield            = 0.;
   r->armour            = fmin( r->armour, 1. );
   player.p->shield     = player.p->shield_max;
   player.p->armour     = player.p->armour_max;
   player.p->solid->pos = r->solid->pos;
   player.p->solid->pos.x += 150.;
   player.p->solid->vel = r->solid->vel;
   if ( player.p->target != r->id ) {
      game_key( SDLK_SPACE, 0 );
      if ( frames % game_seconds( 1. / 6. ) == 0 )
         game_tap( SDLK_r );
   } else if ( frames % game_seconds( 1. / 12. ) == 0 ) {
      game_key( SDLK_a, 1 );
      game_key( SDLK_SPACE, 1 );
   }
   return 0;
}

/* Kills freighter i outright, as a hit it could not take; ends the
 * session (0) when it is not flying here. */
int sink( int i )
{
   Pilot *p = freighter( i );
   if ( p == NULL ) {
      game_fail( "Convoy %d is not in %s to be sunk", i, cur_system->name );
      return 0;
   }
   p->shield = 0.;
   p->armour = -1.;
   return 1;
}

void next( int stage )
{
   if ( getenv( "CAMPAIGN_TRACE" ) != NULL )
      fprintf( stderr, "stage %d -> %d after %d frames (total %d, %u ms)\n", game.stage, stage,
               game.frames, game.total, SDL_GetTicks() );
   game.stage  = stage;
   game.frames = 0;
}

/* Where the convoy and the nearest raider are, for CAMPAIGN_TRACE. */
void trace( void )
{
   fprintf( stderr, "stage %d landed %d sys %s osd %d speed %g\n", game.stage, landed,
            cur_system ? cur_system->name : "-", missionOsdActive( CONVOY ), player.speed );
   game_screenshot( "convoy_trace.png" );
   for ( int i = 1; i <= 3; i++ ) {
      Pilot *p = freighter( i );
      if ( p != NULL )
         fprintf( stderr, "  %s at %.0f,%.0f vel %.0f,%.0f order %s\n", p->name, p->solid->pos.x,
                  p->solid->pos.y, p->solid->vel.x, p->solid->vel.y,
                  p->task != NULL ? p->task->name : "-" );
   }
   Pilot *r = raider();
   if ( r != NULL )
      fprintf( stderr, "  raider %s at %.0f,%.0f armour %.1f\n", r->name, r->solid->pos.x,
               r->solid->pos.y, r->armour );
}

void script( void )
{
   const int frames = game.frames;
   if ( getenv( "CAMPAIGN_TRACE" ) != NULL && frames % game_seconds( 5 ) == game_seconds( 5 ) - 1 && player.p != NULL )
      trace();
   if ( game.stage > 0 && player.p == NULL ) {
      game_fail( "the player has no ship" );
      return;
   }
   if ( game.stage >= 8 )
      for ( int i = 1; i <= 3; i++ ) {
         Pilot *p = freighter( i );
         if ( p != NULL && pilot_isFlag( p, PILOT_LANDING ) && landers.insert( p->id ).second )
            seen.landers++;
      }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Outrider" ) ) {
         game.limit = game_seconds( 150 );
         teleportTo( "Ciren" );
         next( 1 );
      }
      break;
   case 1: /* Into the bar at the market. */
      if ( frames > game_seconds( 0.5 ) && game_landAt( MARKET, frames ) && land_loaded && frames % game_seconds( 1. / 3. ) == 0 &&
           !game_dismissDialogues() ) {
         seen.landings++;
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         next( 2 );
      }
      break;
   case 2: { /* The Convoy Master sits there seven times in ten. */
      if ( frames < game_seconds( 1. / 3. ) )
         break;
      int r = barApproach( "Convoy Master", frames );
      if ( r == 1 )
         next( 3 );
      else if ( r < 0 && frames > game_seconds( 1 ) ) {
         if ( getenv( "CAMPAIGN_TRACE" ) != NULL )
            for ( int i = 0; i < array_size( npc_array ); i++ )
               fprintf( stderr, "  in the bar: %s\n", npc_array[i].name );
         if ( seen.landings >= 15 ) {
            game_fail( "no Convoy Master in the bar in %d landings", seen.landings );
            break;
         }
         game_tap( SDLK_t );
         next( 20 );
      }
      break;
   }
   case 20: /* Took off to look again. */
      if ( frames > game_seconds( 1 ) && !landed )
         next( 1 );
      break;
   case 3: /* "... Deal?" Yes. */
      if ( frames == game_seconds( 1. / 3. ) )
         game_tap( SDLK_y );
      if ( frames == game_seconds( 5. / 6. ) ) {
         Mission *m      = runningMission( CONVOY );
         seen.accepted   = m != NULL;
         OSD *osd        = ( m != NULL ) ? osd_get( m->osd ) : NULL;
         seen.osd_items  = ( osd != NULL ) ? array_size( osd->items ) : 0;
         seen.osd_accept = missionOsdActive( CONVOY );
         if ( m != NULL && array_size( m->markers ) > 0 ) {
            seen.marker_tessaly = m->markers[0].sys == system_get( "Tessaly" )->id;
            seen.marker_prime =
               m->markers[0].planet != NULL && strcmp( m->markers[0].planet, PRIME ) == 0;
         }
         if ( !seen.accepted ) {
            game_fail( "the convoy was not accepted" );
            break;
         }
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* Out of the dock together. */
      if ( landed ) {
         if ( frames > game_seconds( 10 ) )
            game_fail( "still landed 10 s after the take-off key" );
         break;
      }
      if ( seen.out_frame == 0 ) {
         if ( frames < game_seconds( 0.5 ) )
            break;
         int j = jumpTo( "Tessaly" );
         if ( j < 0 )
            break;
         seen.out_frame       = frames;
         seen.convoy_out      = convoyHere( -1, &seen.convoy_spread );
         seen.osd_takeoff     = missionOsdActive( CONVOY );
         seen.convoy_friendly = seen.convoy_visible = seen.convoy_invinc = 1;
         for ( int i = 1; i <= 3; i++ ) {
            Pilot *p = freighter( i );
            if ( p == NULL )
               continue;
            seen.convoy_friendly &= pilot_isFriendly( p ) && !pilot_isHostile( p );
            seen.convoy_visible &= pilot_isFlag( p, PILOT_VISPLAYER ) != 0;
            seen.convoy_invinc &= pilot_isFlag( p, PILOT_INVINC_PLAYER ) != 0;
            seen.jump_dist0 += dist( p->solid->pos, cur_system->jumps[j].pos ) / 3.;
         }
      }
      if ( frames == seen.out_frame + game_seconds( 0.25 ) )
         game_screenshot( "convoy_formation.png" );
      if ( frames == seen.out_frame + game_seconds( 13. / 6. ) ) {
         seen.jump_dist_min = 1e9;
         /* One freighter falls before the jump. */
         if ( seen.lose && !sink( 1 ) )
            break;
         next( 5 );
      }
      break;
   case 5: { /* The convoy makes its jump, the player keeping raiders off it. */
      speedUp( frames );
      fight( frames );
      int    left = 0;
      int    j    = jumpTo( "Tessaly" );
      if ( j < 0 )
         break;
      for ( int i = 1; i <= 3; i++ ) {
         Pilot *p = freighter( i );
         if ( p == NULL )
            continue;
         left++;
         seen.jump_dist_min = fmin( seen.jump_dist_min, dist( p->solid->pos, cur_system->jumps[j].pos ) );
      }
      if ( left > 0 )
         break;
      seen.convoy_jumped = 1;
      ceaseFire();
      next( seen.lose ? 7 : 6 );
      break;
   }
   case 6: { /* After it through the jump: target it and jump with the keys. */
      if ( cur_system == system_get( "Tessaly" ) ) {
         seen.keyed_jump = 1;
         next( 8 );
         break;
      }
      if ( frames > game_seconds( 40 ) ) {
         game_fail( "not through the jump to Tessaly 40 s after the convoy" );
         break;
      }
      int j = jumpTo( "Tessaly" );
      if ( j < 0 )
         break;
      if ( pilot_isFlag( player.p, PILOT_HYP_PREP ) || pilot_isFlag( player.p, PILOT_HYPERSPACE ) ||
           pilot_isFlag( player.p, PILOT_HYP_BEGIN ) )
         break;
      if ( frames % game_seconds( 0.5 ) == 0 ) {
         player.p->solid->pos = cur_system->jumps[j].pos;
         vect_cset( &player.p->solid->vel, 0., 0. );
         game_tap( player.p->nav_hyperspace != j ? SDLK_h : SDLK_j );
      }
      break;
   }
   case 7: /* Or the quick way, once the convoy is gone. */
      if ( frames == game_seconds( 1. / 6. ) )
         teleportTo( "Tessaly" );
      if ( frames > game_seconds( 1. / 6. ) && cur_system == system_get( "Tessaly" ) )
         next( 8 );
      break;
   case 8: { /* On the Tessaly side of the jump, with raiders on the lane. */
      /* The freighters that made it come out of the jump beside the player;
       * they are looked at once all are there, or after 5 s. */
      int j = jumpTo( "Ciren" );
      if ( j < 0 )
         break;
      double spread;
      int    want = seen.lose ? 2 : 3;
      if ( frames < game_seconds( 1. / 3. ) ||
           ( convoyHere( j, &spread ) < want && frames < game_seconds( 5 ) ) )
         break;
      {
         seen.convoy_in   = convoyHere( j, &seen.convoy_in_dist );
         seen.osd_tessaly = missionOsdActive( CONVOY );
         seen.drover_in   = freighter( 3 ) != NULL && strcmp( freighter( 3 )->ship->name, "Drover" ) == 0;
         int64_t dr       = faction_get( "Drift Raiders" );
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            seen.raiders += pilot_stack[i]->faction == dr && pilot_isHostile( pilot_stack[i] );
         /* And a second one on the lane. */
         if ( seen.lose && !sink( 2 ) )
            break;
         game_screenshot( "convoy_tessaly.png" );
         next( 9 );
      }
      break;
   }
   case 9: /* Drive the raiders off. */
      if ( fight( frames ) || frames > game_seconds( 60 ) ) {
         seen.raiders_left = raider() != NULL;
         ceaseFire();
         next( 10 );
      }
      break;
   case 10: /* The convoy sets down at Tessaly Prime, guarded all the way. */
      speedUp( frames );
      fight( frames );
      if ( messagesWith( "The convoy is down safe" ) > 0 || frames > game_seconds( 90 ) ) {
         seen.down_msg        = messagesWith( "The convoy is down safe" );
         seen.lost_msgs       = messagesWith( "A freighter is lost" );
         seen.standing_before = traders();
         seen.paid            = player.p->credits;
         ceaseFire();
         next( 11 );
      }
      break;
   case 11: /* Land there with the land key to be paid. */
      player.p->shield = player.p->shield_max;
      if ( frames > game_seconds( 0.5 ) && game_landAt( PRIME, frames ) && land_loaded && frames % game_seconds( 1. / 3. ) == 0 &&
           !game_dismissDialogues() ) {
         seen.paid           = player.p->credits - seen.paid;
         seen.standing_after = traders();
         seen.finished       = runningMission( CONVOY ) == NULL;
         quit                = 1;
      }
      break;
   default:
      quit = 1;
   }
}

/* What both runs check up to the Tessaly side of the jump. */
void expectOutbound( void )
{
   EXPECT_STREQ( game_failure(), "" );
   ASSERT_TRUE( seen.accepted ) << "no Convoy Master in " << seen.landings << " landings";
   EXPECT_EQ( seen.osd_items, 3 );
   EXPECT_EQ( seen.osd_accept, 0 );
   EXPECT_TRUE( seen.marker_tessaly );
   EXPECT_TRUE( seen.marker_prime );
   EXPECT_EQ( seen.convoy_out, 3 );
   EXPECT_LT( seen.convoy_spread, 600. );
   EXPECT_TRUE( seen.convoy_friendly );
   EXPECT_TRUE( seen.convoy_visible );
   EXPECT_TRUE( seen.convoy_invinc );
   EXPECT_EQ( seen.osd_takeoff, 1 );
   /* They flew to the jump and went through it. */
   EXPECT_TRUE( seen.convoy_jumped );
   EXPECT_GT( seen.jump_dist0, 2000. );
   EXPECT_LT( seen.jump_dist_min, 300. );
   EXPECT_EQ( seen.osd_tessaly, 2 );
   EXPECT_GE( seen.raiders, 2 );
}

TEST( GameCampaign, ConvoyToTessalyPaysForEveryFreighter )
{
   GameFrameStep step( 3 ); /* Minutes of escorting through two systems. */
   seen = Seen{};
   landers.clear();
   LogCapture log;
   game_run( script );
   expectOutbound();
   EXPECT_TRUE( seen.keyed_jump );
   EXPECT_EQ( seen.convoy_in, 3 );
   EXPECT_TRUE( seen.drover_in );
   EXPECT_LT( seen.convoy_in_dist, 3000. ); /* They come out of the jump from Ciren. */
   EXPECT_FALSE( seen.raiders_left );
   EXPECT_EQ( seen.lost_msgs, 0 );
   EXPECT_EQ( seen.down_msg, 1 );
   EXPECT_EQ( seen.landers, 3 );
   EXPECT_EQ( seen.paid, 3 * PER_SHIP );
   EXPECT_GT( seen.standing_after, seen.standing_before );
   EXPECT_TRUE( seen.finished );
   EXPECT_FALSE( log.contains( "Mission 'Convoy to Tessaly'" ) );
}

TEST( GameCampaign, ConvoyPaysOnlyForTheFreightersThatLand )
{
   GameFrameStep step( 3 ); /* Minutes of escorting through two systems. */
   seen      = Seen{};
   seen.lose = 1;
   landers.clear();
   LogCapture log;
   game_run( script );
   expectOutbound();
   /* The ones that made it come out of the jump, not the first two of the list. */
   EXPECT_EQ( seen.convoy_in, 2 );
   EXPECT_TRUE( seen.drover_in );
   EXPECT_EQ( seen.lost_msgs, 2 );
   EXPECT_EQ( seen.down_msg, 1 );
   EXPECT_EQ( seen.landers, 1 );
   EXPECT_EQ( seen.paid, PER_SHIP );
   EXPECT_GT( seen.standing_after, seen.standing_before );
   EXPECT_TRUE( seen.finished );
   EXPECT_FALSE( log.contains( "Mission 'Convoy to Tessaly'" ) );
}

} // namespace
