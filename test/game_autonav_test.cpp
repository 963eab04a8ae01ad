/*
 * The whole program on the real data pack: a new pilot plans a route of two
 * jumps on the star map with the mouse, lets autonav fly it under time
 * compression, then clicks a planet at the screen's edge and presses the
 * land key, and autonav flies there and lands.  A pilot who dies in the
 * next system and continues from the save finds the map's selection at
 * home and routes back there with the map's Autonav button.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "array.h"
#include "console.h"
#include "land.h"
#include "map.h"
#include "menu.h"
#include "opengl.h"
#include "outfit.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "game_harness.h"
#include "game_ui.h"
#include "gui.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

struct Seen {
   char   start[64], dest[64];
   int    route_len;      /* Route planned by the map click. */
   int    selected;       /* The clicked system became the selection. */
   int    engaged;        /* The autonav key engaged autonav. */
   int    systems;        /* Systems entered while autonav flew. */
   double max_speed;      /* Largest game-speed factor seen. */
   int    arrived;        /* In the destination with autonav ended. */
   int    planet;         /* Planet targeted by the edge click, -1 none. */
   int    landing_engaged;
   int    landed;
} seen = { "", "", 0, 0, 0, 0, 0., 0, -1, 0, 0 };

StarSystem *dest = nullptr;

/* A system the player can route to in exactly two jumps. */
StarSystem *twoJumpsAway( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem  *s = &systems_stack[i];
      StarSystem **r = map_getJumpPath( cur_system->name, s->name, 0, 1, NULL );
      int          n = array_size( r );
      array_free( r );
      if ( n == 2 )
         return s;
   }
   return nullptr;
}

/* A point 5 pixels inside the screen's edge in the direction of a world position. */
void edgePixel( const Vec2 *pos, int *x, int *y )
{
   double a  = atan2( pos->y - player.p->solid->pos.y, pos->x - player.p->solid->pos.x );
   double W2 = gl_screen.logical_w / 2., H2 = gl_screen.logical_h / 2.;
   double t  = fmin( ( W2 - 5. ) / fmax( fabs( cos( a ) ), 1e-9 ),
                     ( H2 - 5. ) / fmax( fabs( sin( a ) ), 1e-9 ) );
   game_screenPixel( W2 + t * cos( a ), H2 + t * sin( a ), x, y );
}

/* The nearest known planet that takes the player, or -1. */
int landablePlanet( void )
{
   int    best = -1;
   double bd   = INFINITY;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      const Planet *p = cur_system->planets[i];
      if ( !p->real || !planet_isKnown( p ) || !planet_hasService( p, PLANET_SERVICE_LAND ) ||
           !( p->can_land || p->land_override > 0 ) )
         continue;
      double d = hypot( p->pos.x - player.p->solid->pos.x, p->pos.y - player.p->solid->pos.y );
      if ( d < bd ) {
         bd   = d;
         best = i;
      }
   }
   return best;
}

const StarSystem *last_sys = nullptr;

/* The game's own messages and the ship's state, for a run that ends short. */
void printMessages( void )
{
   Pilot *pp = player.p;
   if ( pp != NULL )
      fprintf( stderr, "  destroyed %d armour %.0f/%.0f prep %d begin %d hyp %d autonav %u jump %d fuel %.0f "
                       "dt_mod %.2f pos %.0f,%.0f vel %.0f,%.0f\n",
               player_isFlag( PLAYER_DESTROYED ) != 0, pp->armour, pp->armour_max,
               pilot_isFlag( pp, PILOT_HYP_PREP ) != 0, pilot_isFlag( pp, PILOT_HYP_BEGIN ) != 0,
               pilot_isFlag( pp, PILOT_HYPERSPACE ) != 0, player.autonav, pp->nav_hyperspace,
               pp->fuel, dt_mod, pp->solid->pos.x, pp->solid->pos.y, pp->solid->vel.x,
               pp->solid->vel.y );
   for ( int i = 0; mesg_stack != NULL && i < MESG_SIZE; i++ )
      if ( mesg_stack[i].str != NULL && mesg_stack[i].str[0] != '\0' )
         fprintf( stderr, "  message: %s\n", mesg_stack[i].str );
}

void script( void )
{
   const int frames = game.frames;
   int       x, y;
   switch ( game.stage ) {
   case 0: /* New Game from the main menu, as a person would start it. */
      if ( game_newGame( "Navi" ) )
         game_nextStage();
      break;
   case 1: /* In space with the Reach chart read: open the star map. */
      if ( player.p != NULL && !toolkit_open && frames > game_seconds( 0.5 ) ) {
         /* A new pilot knows only the start system's lanes; the chart is
          * what a player would buy first to plan a longer trip. */
         map_map( outfit_get( "Reach Star Chart" ) );
         dest = twoJumpsAway();
         if ( dest == nullptr ) {
            quit = 1;
            break;
         }
         snprintf( seen.start, sizeof( seen.start ), "%s", cur_system->name );
         snprintf( seen.dest, sizeof( seen.dest ), "%s", dest->name );
         game_tap( SDLK_m );
         game_nextStage();
      }
      break;
   case 2: /* Click the destination on the map. */
      if ( window_exists( "wdwStarMap" ) && frames > game_seconds( 1. / 6. ) ) {
         game_mapPixel( dest, &x, &y );
         game_click( x, y );
         game_nextStage();
      }
      break;
   case 3:
      if ( frames > game_seconds( 1. / 6. ) ) {
         seen.selected  = ( map_selected == dest->id );
         seen.route_len = array_size( map_path );
         game_screenshot( "game_autonav_map.png" );
         game_tap( SDLK_ESCAPE );
         game_nextStage();
      }
      break;
   case 4: /* The autonav key: Ctrl+J. */
      if ( !toolkit_open && frames > game_seconds( 1. / 6. ) ) {
         /* Raiders jumping in on the lanes may catch the ship on the way;
          * the route is under test here, not the fight. */
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         game_key( SDLK_LCTRL, 1 );
         game_key( SDLK_j, 1, KMOD_LCTRL );
         game_key( SDLK_j, 0, KMOD_LCTRL );
         game_key( SDLK_LCTRL, 0 );
         last_sys = cur_system;
         game_nextStage();
      }
      break;
   case 5: /* Autonav flies the route. */
      if ( frames == game_seconds( 1. / 30. ) )
         seen.engaged = player_isFlag( PLAYER_AUTONAV );
      seen.max_speed = fmax( seen.max_speed, dt_mod );
      if ( cur_system != last_sys ) {
         seen.systems++;
         last_sys = cur_system;
      }
      if ( frames == game_seconds( 10 ) )
         game_screenshot( "game_autonav_flight.png" );
      if ( cur_system == dest && !player_isFlag( PLAYER_AUTONAV ) &&
           !pilot_isFlag( player.p, PILOT_HYPERSPACE ) ) {
         seen.arrived = 1;
         game_nextStage();
      } else if ( frames > game_seconds( 1. / 30. ) && !player_isFlag( PLAYER_AUTONAV ) &&
                  !pilot_isFlag( player.p, PILOT_HYPERSPACE ) )
      {
         fprintf( stderr, "autonav stopped in %s, frame %d\n", cur_system->name, frames );
         printMessages();
         quit = 1; /* Stopped short of the destination. */
      }
      break;
   case 6: /* Click a landable planet by its direction at the screen's edge. */
      if ( frames > game_seconds( 0.5 ) ) {
         int i = landablePlanet();
         if ( i < 0 ) {
            quit = 1;
            break;
         }
         edgePixel( &cur_system->planets[i]->pos, &x, &y );
         game_click( x, y );
         game_nextStage();
      }
      break;
   case 7: /* Then the land key. */
      if ( frames > game_seconds( 1. / 12. ) ) {
         seen.planet = player.p->nav_planet;
         game_screenshot( "game_autonav_arrival.png" );
         game_tap( SDLK_l );
         game_nextStage();
      }
      break;
   case 8:
      if ( frames == game_seconds( 1. / 30. ) )
         seen.landing_engaged = player_isFlag( PLAYER_AUTONAV ) && player_autonavLanding();
      if ( landed ) {
         seen.landed = 1;
         game_screenshot( "game_autonav_landed.png" );
         quit = 1;
      } else if ( frames > game_seconds( 1. / 30. ) && !player_isFlag( PLAYER_AUTONAV ) &&
                  !pilot_isFlag( player.p, PILOT_LANDING ) ) {
         fprintf( stderr, "landing stopped, frame %d\n", frames );
         printMessages();
         quit = 1;
      }
      break;
   }
}

} // namespace

TEST( GameAutonav, RouteOfTwoJumpsThenLandByClickAndKey )
{
   GameFrameStep step( 3 ); /* Two jumps and a landing under autonav. */
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   game.limit = game_seconds( 1200 );
   game_run( script );

   ASSERT_STRNE( seen.dest, "" ) << "no system two jumps away, stage " << game.stage;
   EXPECT_TRUE( seen.selected );
   EXPECT_EQ( seen.route_len, 2 );
   EXPECT_TRUE( seen.engaged );
   EXPECT_EQ( seen.systems, 2 ) << "stage " << game.stage;
   EXPECT_GT( seen.max_speed, 1.5 );
   ASSERT_TRUE( seen.arrived ) << "stuck at stage " << game.stage;
   EXPECT_GE( seen.planet, 0 );
   EXPECT_TRUE( seen.landing_engaged );
   EXPECT_TRUE( seen.landed ) << "stuck at stage " << game.stage;
}

namespace {

/* What the pilot saw after dying a jump from home and continuing. */
struct AfterDeath {
   char home[64], there[64];
   int  died_there;
   int  continued;
   int  map_open;
   int  selected_home; /* The map's selection once continued: the home system. */
   int  route_len;     /* The route once continued (none). */
   int  button_live;   /* The Autonav button then (off: no route). */
   int  routed;        /* A click on the system died in plans a jump there. */
   int  button_routed; /* The Autonav button then. */
   int  engaged;
   int  arrived;
} after = { "", "", 0, 0, 0, 0, -1, 1, 0, 0, 0, 0 };

StarSystem *there = nullptr;

int mapAutonavLive( void )
{
   const Widget *b = window_getwgt( window_get( "wdwStarMap" ), "btnAutonav" );
   return b != NULL && !b->dat.btn.disabled;
}

/* The first port of the system that takes the pilot. */
const char *portHere( void )
{
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->services & PLANET_SERVICE_LAND )
         return cur_system->planets[i]->name;
   return NULL;
}

/* A system one known lane away that the map routes to. */
StarSystem *nextDoor( void )
{
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      const JumpPoint *jp = &cur_system->jumps[i];
      if ( jp_isKnown( jp ) && !jp_isFlag( jp, JP_HIDDEN | JP_EXITONLY ) )
         return jp->target;
   }
   return nullptr;
}

/* New Game, land and take off (which saves), go next door and die there,
 * Continue, take off again and plan the way back there on the map. */
void afterDeathScript( void )
{
   const int frames = game.frames;
   int       x, y;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Phoenix" ) )
         game_nextStage();
      break;
   case 1: /* Land at home. */
      if ( player.p == NULL || portHere() == NULL )
         break;
      if ( game_landAt( portHere(), frames ) && land_loaded && !game_dismissDialogues() )
         game_nextStage();
      break;
   case 2: /* Take off, which saves the game. */
      if ( frames == game_seconds( 0.5 ) )
         game_tap( SDLK_t );
      if ( frames > game_seconds( 1 ) && !landed && player.p != NULL && !toolkit_open ) {
         there = nextDoor();
         if ( there == nullptr ) {
            quit = 1;
            break;
         }
         snprintf( after.home, sizeof( after.home ), "%s", cur_system->name );
         snprintf( after.there, sizeof( after.there ), "%s", there->name );
         char cmd[128];
         snprintf( cmd, sizeof( cmd ), "player.teleport(\"%s\")", there->name );
         cli_runLine( cmd );
         game_nextStage();
      }
      break;
   case 3: /* Next door, the hull gives out. */
      if ( cur_system == there && frames > game_seconds( 1 ) ) {
         after.died_there = 1;
         player.p->armour = 0.;
         pilot_dead( player.p, 0 );
         game_nextStage();
      }
      break;
   case 4:
      if ( menu_isOpen( MENU_DEATH ) && frames > game_seconds( 1. / 6. ) ) {
         game_tap( SDLK_c );
         game_nextStage();
      }
      break;
   case 5: /* Back on the pad of the save: take off again. */
      if ( player.p != NULL && landed && land_loaded && !player_isFlag( PLAYER_DESTROYED ) &&
           frames % game_seconds( 1. / 3. ) == 0 && !game_dismissDialogues() ) {
         after.continued = 1;
         game_tap( SDLK_t );
         game_nextStage();
      }
      break;
   case 6:
      if ( !landed && player.p != NULL && !toolkit_open && frames > game_seconds( 1 ) ) {
         game_tap( SDLK_m );
         game_nextStage();
      }
      break;
   case 7: /* The map as the pilot finds it; then a click where they died. */
      if ( window_exists( "wdwStarMap" ) && frames > game_seconds( 1. / 6. ) ) {
         after.map_open      = 1;
         after.selected_home = ( map_selected == cur_system->id );
         after.route_len     = array_size( map_path );
         after.button_live   = mapAutonavLive();
         game_screenshot( "game_autonav_after_death.png" );
         game_mapPixel( there, &x, &y );
         game_click( x, y );
         game_nextStage();
      }
      break;
   case 8: /* The Autonav button. */
      if ( frames > game_seconds( 1. / 6. ) ) {
         after.routed = ( map_selected == there->id && array_size( map_path ) == 1 &&
                          map_path[0] == there );
         after.button_routed = mapAutonavLive();
         /* Whatever waits next door, the route is under test here. */
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         game_clickWidget( window_get( "wdwStarMap" ), "btnAutonav" );
         game_nextStage();
      }
      break;
   case 9: /* Autonav flies there. */
      if ( frames == game_seconds( 1. / 30. ) )
         after.engaged = player_isFlag( PLAYER_AUTONAV ) != 0;
      if ( cur_system == there && !player_isFlag( PLAYER_AUTONAV ) &&
           !pilot_isFlag( player.p, PILOT_HYPERSPACE ) ) {
         after.arrived = 1;
         quit          = 1;
      } else if ( frames > game_seconds( 1. / 30. ) && !player_isFlag( PLAYER_AUTONAV ) &&
                  !pilot_isFlag( player.p, PILOT_HYPERSPACE ) ) {
         fprintf( stderr, "autonav stopped in %s, frame %d\n", cur_system->name, frames );
         printMessages();
         quit = 1;
      }
      break;
   }
}

} // namespace

TEST( GameAutonav, AfterDeathAndContinueTheMapRoutesFromHome )
{
   GameFrameStep step( 3 ); /* A landing, a death and a jump under autonav. */
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   game.limit = game_seconds( 600 );
   game_run( afterDeathScript );

   ASSERT_STRNE( after.there, "" ) << "no lane from home, stage " << game.stage;
   ASSERT_TRUE( after.died_there ) << "stuck at stage " << game.stage;
   ASSERT_TRUE( after.continued ) << "stuck at stage " << game.stage;
   ASSERT_TRUE( after.map_open ) << "stuck at stage " << game.stage;
   /* Nothing of the game before the death is left on the map: home is
    * selected, with no route and nothing for Autonav to fly. */
   EXPECT_TRUE( after.selected_home ) << "still selected: where the pilot died";
   EXPECT_EQ( after.route_len, 0 );
   EXPECT_FALSE( after.button_live );
   /* A route picked then is one jump back there, and Autonav flies it. */
   EXPECT_TRUE( after.routed );
   EXPECT_TRUE( after.button_routed );
   EXPECT_TRUE( after.engaged );
   EXPECT_TRUE( after.arrived ) << "stuck at stage " << game.stage;
}
