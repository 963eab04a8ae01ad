/*
 * What the HUD and the escort list tell a new pilot, in the whole game.
 * After a New Game the ship is stopped with the space around it emptied,
 * and the HUD's heat row read from the screen; an active cooldown asked
 * for by its key runs to its end, and the row must read as before it (the
 * HUD hears that the cooldown ended).  Then the pilot for hire is taken on
 * in the start port's bar and the ship jumps back and forth: in every
 * system she comes in anew, and the leader's list holds her alone, so
 * cycling through the escorts only ever lands on a living ship.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "array.h"
#include "escort_fixture.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "game_ui.h"
#include "land.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const START_PORT = "Tessaly Prime";
const char *const HIRE_NPC   = "Pilot for Hire";
const char *const WING_NAME  = "Tamsin Orrel";
const char *const ROUTE[]    = { "Morrow", "Tessaly", "Morrow" };
constexpr int     JUMPS      = sizeof( ROUTE ) / sizeof( ROUTE[0] );

/* The standard HUD's status panel: its heat row, in screen units from the
 * bottom left (the panel's place and row height as the HUD lays them out). */
constexpr int HUD_PANEL_W = 300, HUD_MARGIN = 15, HUD_PANEL_H = 188;
constexpr int HEAT_ROW_Y  = HUD_MARGIN + 5 + HUD_PANEL_H - 40 - 5 * 18;

struct Seen {
   std::vector<unsigned char> before, during, after; /* The heat row's pixels. */
   int         cooled;      /* The cooldown ran and ended. */
   int         hired;
   int         jumps;
   int         escortsAfter[JUMPS];    /* Entries in the leader's list after each jump. */
   int         deadEntries[JUMPS];     /* Entries naming no living ship. */
   int         deadTargets;            /* Escort cycling that targeted a freed ship. */
   int         cycledToHer;            /* Cycling reached the wingman in each system. */
} seen;

/* The heat row as window pixels (RGB, top row first). */
std::vector<unsigned char> heatRow( void )
{
   int                        W, H;
   std::vector<unsigned char> all = testutil_grabScreen( &W, &H );
   const double               s   = gl_screen.scale;
   int x0 = (int)( ( gl_screen.logical_w - HUD_PANEL_W - HUD_MARGIN ) / s );
   int x1 = (int)( ( gl_screen.logical_w - HUD_MARGIN - 15 ) / s );
   int y0 = H - (int)( ( HEAT_ROW_Y + 14 ) / s ), y1 = H - (int)( ( HEAT_ROW_Y - 1 ) / s );
   std::vector<unsigned char> row;
   for ( int y = y0; y < y1; y++ )
      row.insert( row.end(), &all[( (size_t)y * W + x0 ) * 3], &all[( (size_t)y * W + x1 ) * 3] );
   return row;
}

/* Pixels of two grabs of the row that differ plainly. */
int differing( const std::vector<unsigned char> &a, const std::vector<unsigned char> &b )
{
   int n = 0;
   for ( size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3 )
      n += abs( a[i] - b[i] ) + abs( a[i + 1] - b[i + 1] ) + abs( a[i + 2] - b[i + 2] ) > 60;
   return n;
}

/* Nothing else in the system: the panel's background stays as it was. */
void emptySpace( void )
{
   space_spawn = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( pilot_stack[i] != player.p && pilot_stack[i]->parent != PLAYER_ID )
         pilot_delete( pilot_stack[i] );
   pilot_setFlag( player.p, PILOT_INVINCIBLE );
}

/* Carries the ship to the jump point to that system and jumps; 1 once asked. */
int jumpTo( const char *name )
{
   int k = 0;
   while ( k < array_size( cur_system->jumps ) && strcmp( cur_system->jumps[k].target->name, name ) != 0 )
      k++;
   if ( k >= array_size( cur_system->jumps ) ) {
      game_fail( "no jump from %s to %s", cur_system->name, name );
      return 0;
   }
   player.p->solid->pos   = cur_system->jumps[k].pos;
   player.p->solid->vel.x = player.p->solid->vel.y = 0.;
   player.p->fuel         = player.p->fuel_max;
   if ( player.p->nav_hyperspace != k ) {
      game_tap( SDLK_h );
      return 0;
   }
   game_tap( SDLK_j );
   return 1;
}

/* Cycles through the escorts by the leader's own call, once round. */
void cycleEscorts( void )
{
   int n = array_size( player.p->escorts );
   for ( int i = 0; i <= n; i++ ) {
      player_targetEscort( 0 );
      unsigned int t = player.p->target;
      if ( t != PLAYER_ID && pilot_get( t ) == NULL )
         seen.deadTargets++;
      if ( t == escort_named( WING_NAME ) )
         seen.cycledToHer++;
   }
   pilot_setTarget( player.p, PLAYER_ID );
}

void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Ines" ) )
         game_nextStage();
      break;
   case 1: /* Stopped in empty space: the heat row at rest. */
      if ( frames == game_seconds( 1 ) ) {
         emptySpace();
         player.p->solid->vel.x = player.p->solid->vel.y = 0.;
      } else if ( frames == game_seconds( 2 ) ) {
         seen.before = heatRow();
         game_key( SDLK_b, 1, KMOD_LCTRL );
         game_key( SDLK_b, 0, KMOD_LCTRL );
         game_nextStage();
      }
      break;
   case 2: /* The cooldown runs... */
      if ( frames == game_seconds( 2 ) ) {
         if ( !pilot_isFlag( player.p, PILOT_COOLDOWN ) )
            game_fail( "no active cooldown after its key" );
         seen.during = heatRow();
      } else if ( frames > game_seconds( 2 ) && !pilot_isFlag( player.p, PILOT_COOLDOWN ) ) {
         seen.cooled = 1;
         game_nextStage();
      } else if ( frames > game_seconds( 120 ) )
         game_fail( "the cooldown never ended" );
      break;
   case 3: /* ... and the row reads as before it. */
      if ( frames == game_seconds( 1 ) ) {
         seen.after = heatRow();
         game_nextStage();
      }
      break;
   case 4: /* The start port's bar, and the pilot for hire. */
      if ( !game_landAt( START_PORT, frames ) || !land_loaded || game_dismissDialogues() ||
           frames % game_seconds( 1. / 3. ) != 0 )
         break;
      game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
      game_nextStage();
      break;
   case 5: {
      if ( frames < game_seconds( 0.5 ) )
         break;
      int r = barApproach( HIRE_NPC, frames );
      if ( r == 1 )
         game_nextStage();
      else if ( r < 0 )
         game_fail( "no pilot for hire at %s", START_PORT );
      break;
   }
   case 6: /* "... Deal?" Yes; the confirmation; take off. */
      if ( frames == game_seconds( 0.5 ) )
         game_tap( SDLK_y );
      else if ( frames == game_seconds( 1 ) )
         game_tap( SDLK_RETURN );
      else if ( frames == game_seconds( 1.5 ) ) {
         game_tap( SDLK_t );
         game_nextStage();
      }
      break;
   case 7: /* She comes off the pad with the player. */
      if ( landed || player.p == NULL || frames < game_seconds( 1 ) )
         break;
      if ( escort_named( WING_NAME ) != 0 ) {
         seen.hired = 1;
         game_nextStage();
      } else if ( frames > game_seconds( 10 ) )
         game_fail( "no wingman after take-off" );
      break;
   case 8: /* Jump... */
      if ( frames % game_seconds( 1. / 3. ) == 0 && jumpTo( ROUTE[seen.jumps] ) )
         game_nextStage();
      break;
   case 9: /* ... arrive, and find her alongside. */
      if ( strcmp( cur_system->name, ROUTE[seen.jumps] ) != 0 || pilot_isFlag( player.p, PILOT_HYPERSPACE ) ) {
         if ( frames % game_seconds( 1 ) == 0 && !pilot_isFlag( player.p, PILOT_HYP_PREP ) &&
              !pilot_isFlag( player.p, PILOT_HYPERSPACE ) && !pilot_isFlag( player.p, PILOT_HYP_BEGIN ) )
            game_tap( SDLK_j );
         if ( frames > game_seconds( 60 ) )
            game_fail( "no arrival at %s", ROUTE[seen.jumps] );
         break;
      }
      if ( escort_named( WING_NAME ) == 0 ) {
         if ( frames > game_seconds( 60 ) )
            game_fail( "no wingman at %s", ROUTE[seen.jumps] );
         break;
      }
      seen.escortsAfter[seen.jumps] = array_size( player.p->escorts );
      for ( int i = 0; i < array_size( player.p->escorts ); i++ )
         seen.deadEntries[seen.jumps] += pilot_get( player.p->escorts[i].id ) == NULL;
      cycleEscorts();
      if ( ++seen.jumps == JUMPS )
         quit = 1;
      else
         game.stage = 8;
      game.frames = 0;
      break;
   }
}

} // namespace

TEST( GamePlayerEscorts, TheHeatRowComesBackAfterACooldownAndTheEscortListHoldsOnlyTheLiving )
{
   GameFrameStep step( 3 ); /* Cooling and jumping take game time; little is drawn. */
   seen = Seen{};
   game_run( script );
   EXPECT_STREQ( game_failure(), "" ) << "stuck in stage " << game.stage;

   ASSERT_TRUE( seen.cooled );
   ASSERT_FALSE( seen.before.empty() );
   /* Cooling reads otherwise; once cooled, the ship is at space's
    * temperature as it was before, and the row is the heat row again. */
   EXPECT_GT( differing( seen.before, seen.during ), 50 );
   EXPECT_LT( differing( seen.before, seen.after ), 10 );

   ASSERT_TRUE( seen.hired );
   EXPECT_EQ( seen.jumps, JUMPS );
   for ( int j = 0; j < seen.jumps; j++ ) {
      EXPECT_EQ( seen.escortsAfter[j], 1 ) << "after jump " << j + 1;
      EXPECT_EQ( seen.deadEntries[j], 0 ) << "after jump " << j + 1;
   }
   EXPECT_EQ( seen.deadTargets, 0 );
   EXPECT_EQ( seen.cycledToHer, seen.jumps );
}
