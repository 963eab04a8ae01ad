/*
 * The whole game in combat: after a New Game played through injected keys,
 * a trader, a raider and a patrol of the pack are put in the start system
 * near the player.  The raider attacks the trader, the trader calls for
 * help, the patrol (too far to have seen the raider itself) answers, and
 * somebody dies.  The screen shows ships moving, weapons firing and the
 * explosion.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

#include "ai.h"
#include "array.h"
#include "camera.h"
#include "faction.h"
#include "game_harness.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

struct Seen {
   unsigned int trader, raider, patrol;
   int          traderHit;      /* The trader lost shield or armour. */
   int          patrolAnswered; /* The patrol went for the raider from beyond sight. */
   double       answeredAt;     /* Patrol-raider distance when it turned on it. */
   unsigned int dead;           /* The first of the three to die. */
   double       deadX, deadY;
   int          explosionPixels; /* Fiery pixels around the wreck just after. */
   long         movedPixels;     /* Pixels that changed over a second of the fight. */
   int          reachedEnd;
} seen;

std::vector<unsigned char> before;

unsigned int spawn( const char *ship, const char *faction, double dx, double dy, double dir )
{
   Vec2 pos, vel;
   vect_cset( &pos, player.p->solid->pos.x + dx, player.p->solid->pos.y + dy );
   vect_cset( &vel, 0., 0. );
   char flags[PILOT_FLAGS_MAX] = {};
   return pilot_create( ship_get( ship ), NULL, faction_get( faction ), NULL, dir, &pos,
                        &vel, flags, 0, -1 );
}

/* Fiery pixels (bright, red over blue, or a white flash) in a box around window pixel (x, y). */
int fieryAround( const std::vector<unsigned char> &px, int w, int h, int cx, int cy, int r )
{
   int n = 0;
   for ( int y = std::max( 0, cy - r ); y < std::min( h, cy + r ); y++ )
      for ( int x = std::max( 0, cx - r ); x < std::min( w, cx + r ); x++ ) {
         const unsigned char *c = &px[( (size_t)y * w + x ) * 3];
         n += ( c[0] > 180 && c[1] > 90 && c[0] > c[2] + 60 ) || ( c[0] + c[1] + c[2] > 600 );
      }
   return n;
}

void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Vera" ) )
         game_nextStage();
      break;
   case 1: /* The scene: only the three ships and the player, who stays out of it. */
      if ( player.p != NULL && !toolkit_open && frames > game_seconds( 0.5 ) ) {
         space_spawn = 0;
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            if ( pilot_stack[i] != player.p )
               pilot_delete( pilot_stack[i] );
         pilot_setFlag( player.p, PILOT_INVISIBLE );
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         seen.trader = spawn( "Packrat", "Free Traders", 250., 0., M_PI / 2. );
         seen.raider = spawn( "Hammerhead", "Drift Raiders", 700., 100., M_PI );
         seen.patrol = spawn( "Warden", "Kelvar Concord", -4200., 0., 0. );
         /* An old freighter, already battered: the fight ends within the minute. */
         Pilot *t = pilot_get( seen.trader );
         if ( t == NULL || pilot_get( seen.raider ) == NULL || pilot_get( seen.patrol ) == NULL ) {
            game_fail( "the trader, raider and patrol were not all created" );
            break;
         }
         t->shield = 0.;
         t->armour = 0.3 * t->armour_max;
         /* Watch the raider, as a director would: the scene leaves the player behind. */
         cam_setTargetPilot( seen.raider, 0 );
         game_nextStage();
      }
      break;
   case 2: { /* The fight. */
      Pilot *t = pilot_get( seen.trader ), *r = pilot_get( seen.raider ),
            *p = pilot_get( seen.patrol );
      if ( t != NULL && ( t->shield < t->shield_max || t->armour < t->armour_max ) )
         seen.traderHit = 1;
      if ( p != NULL && r != NULL && !seen.patrolAnswered && p->target == r->id &&
           p->task != NULL && strcmp( p->task->name, "attack" ) == 0 ) {
         seen.patrolAnswered = 1;
         seen.answeredAt = hypot( p->solid->pos.x - r->solid->pos.x,
                                  p->solid->pos.y - r->solid->pos.y );
      }
      if ( frames == game_seconds( 4 ) ) { /* Four seconds in: remember the screen. */
         int w, h;
         before = testutil_grabScreen( &w, &h );
      } else if ( frames == game_seconds( 5 ) ) {
         int  w, h;
         auto now = testutil_grabScreen( &w, &h );
         for ( size_t i = 0; i < now.size() && i < before.size(); i++ )
            seen.movedPixels += abs( (int)now[i] - (int)before[i] ) > 40;
         game_screenshot( "combat_fight.png" );
      }
      for ( unsigned int id : { seen.trader, seen.raider, seen.patrol } ) {
         Pilot *q = pilot_get( id );
         if ( q != NULL && pilot_isFlag( q, PILOT_DEAD ) && seen.dead == 0 ) {
            seen.dead  = id;
            seen.deadX = q->solid->pos.x;
            seen.deadY = q->solid->pos.y;
            cam_setTargetPos( q->solid->pos.x, q->solid->pos.y, 0 );
            game_nextStage();
         }
      }
      if ( frames > game_seconds( 120 ) )
         quit = 1;
      break;
   }
   case 3: { /* The ship blows up on screen: watch the wreck until the final blast. */
      Pilot *q = pilot_get( seen.dead );
      if ( q != NULL ) {
         seen.deadX = q->solid->pos.x;
         seen.deadY = q->solid->pos.y;
         game.frames = 0;
      }
      cam_setTargetPos( seen.deadX, seen.deadY, 0 );
      if ( q == NULL && ( frames == game_seconds( 0.05 ) || frames == game_seconds( 2. / 15. ) || frames == game_seconds( 7. / 30. ) ) ) {
         double sx, sy;
         gl_gameToScreenCoords( &sx, &sy, seen.deadX, seen.deadY );
         int  w, h;
         auto px = testutil_grabScreen( &w, &h );
         int  cx = (int)( sx / gl_screen.scale ), cy = h - (int)( sy / gl_screen.scale );
         int n = fieryAround( px, w, h, cx, cy, 150 );
         if ( n > seen.explosionPixels ) {
            seen.explosionPixels = n;
            game_screenshot( "combat_explosion.png" );
         }
         seen.reachedEnd = 1;
         if ( frames == game_seconds( 7. / 30. ) )
            quit = 1;
      } else if ( frames > game_seconds( 30 ) )
         quit = 1;
      break;
   }
   }
}

} // namespace

TEST( GameCombat, RaiderAttacksTraderPatrolAnswersAndAShipDies )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   GameFrameStep step( 2 ); /* A fight that takes minutes. */
   game.limit = game_seconds( 200 );
   game_run( script );

   EXPECT_STREQ( game_failure(), "" );
   ASSERT_NE( seen.trader, 0u ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( seen.traderHit ) << "the raider never hit the trader";
   EXPECT_TRUE( seen.patrolAnswered ) << "the patrol never went for the raider";
   /* Beyond the distance at which a patrol notices enemies by itself. */
   EXPECT_GT( seen.answeredAt, 3000. );
   ASSERT_TRUE( seen.reachedEnd ) << "nobody died, stuck at stage " << game.stage;
   EXPECT_GT( seen.movedPixels, 500 ) << "the fight did not move on screen";
   EXPECT_GT( seen.explosionPixels, 50 ) << "no explosion shown";
}
