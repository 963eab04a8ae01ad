/*
 * The whole program on the real data pack: a new pilot opens the ship
 * computer with its key, reads the overview, ship, cargo and ship-log tabs
 * by clicking their headers, closes it, then targets a ship and hails it.
 * Input arrives only as injected SDL events on a simulated clock.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "array.h"
#include "console.h"
#include "equipment.h"
#include "info.h"
#include "menu.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "game_harness.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

struct Seen {
   int         opened, closed;
   std::string pilot, ship, cargo, log;
   std::string equipment; /* The equipment tab's details of the same ship. */
   int         tabs_seen;
   unsigned    target;
   int         comm_opened, comm_closed;
   std::string comm_name;
} seen;

/* The text of a text widget of a window, or "". */
std::string text_of( unsigned int wid, const char *name )
{
   Widget *w = window_getwgt( wid, name );
   return ( w != NULL && w->type == WIDGET_TEXT && w->dat.txt.text != NULL ) ? w->dat.txt.text
                                                                               : "";
}

/* Clicks the header of a tab of the ship computer (window pixels, y down). */
void click_tab( int tab )
{
   Window *wdw = window_wget( info_wid );
   Widget *t   = window_getwgt( info_wid, "tabInfo" );
   int     x   = 0;
   for ( int i = 0; i < tab; i++ )
      x += t->dat.tab.name_widths[i] + 30;
   int top = 720 - ( wdw->y + wdw->h );
   game_click( wdw->x + x + 10, top + 15 );
}

int shown_tab( void )
{
   return window_tabWinGetActive( info_wid, "tabInfo" );
}

/* The first line of a list widget, or "". */
std::string first_item( unsigned int wid, const char *name )
{
   Widget *l = window_getwgt( wid, name );
   return ( l != NULL && l->dat.lst.nitems > 0 ) ? l->dat.lst.items[0] : "";
}

/* The tabs visited after the overview: what is read and the picture taken. */
struct TourStop {
   int          tab;
   const char  *shot;
   std::string *read;
   const char  *widget;
   int          list;
} const tour[] = {
   { INFO_SHIP, "info_ship.png", &seen.ship, "txtDDesc", 0 },
   { INFO_WEAPONS, "info_weapons.png", NULL, NULL, 0 },
   { INFO_CARGO, "info_cargo.png", &seen.cargo, "lstCargo", 1 },
   { INFO_MISSIONS, "info_missions.png", NULL, NULL, 0 },
   { INFO_STANDINGS, "info_standings.png", NULL, NULL, 0 },
   { INFO_SHIPLOG, "info_shiplog.png", &seen.log, "lstLogs", 1 },
};
size_t tour_at = 0;

void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0: /* New Game from the main menu, as a person would start it. */
      if ( game_newGame( "Ada" ) )
         game_nextStage();
      break;
   case 1: /* In space: the info key opens the ship computer on its overview. */
      if ( player.p != NULL && !toolkit_open && frames > game_seconds( 0.5 ) ) {
         /* Something in the hold, so the cargo tab has a line to show. */
         cli_runLine( "player.pilot():cargoAdd(\"Food\", 5)" );
         game_tap( SDLK_i );
         game_nextStage();
      }
      break;
   case 2:
      if ( frames > game_seconds( 1. / 6. ) ) {
         seen.opened = ( info_wid != 0 && menu_isOpen( MENU_INFO ) && shown_tab() == INFO_MAIN );
         if ( !seen.opened ) {
            quit = 1;
            break;
         }
         seen.pilot = text_of( info_page( INFO_MAIN ), "txtPilot" );
         game_screenshot( "info_overview.png" );
         click_tab( tour[0].tab );
         game_nextStage();
      }
      break;
   case 3: /* One tab after the other by its header, each looked at. */
      if ( frames > game_seconds( 1. / 6. ) ) {
         const TourStop &t = tour[tour_at];
         seen.tabs_seen += ( shown_tab() == t.tab );
         game_screenshot( t.shot );
         if ( t.read != NULL )
            *t.read = t.list ? first_item( info_page( t.tab ), t.widget )
                             : text_of( info_page( t.tab ), t.widget );
         if ( t.tab == INFO_SHIP ) {
            char details[4096];
            equipment_shipDetails( details, sizeof( details ), player.p );
            seen.equipment = details;
         }
         if ( ++tour_at < sizeof( tour ) / sizeof( tour[0] ) ) {
            click_tab( tour[tour_at].tab );
            game.frames = 0;
         } else {
            game_tap( SDLK_i );
            game_nextStage();
         }
      }
      break;
   case 4: /* Closed again; wait for a ship to show up and target it. */
      if ( frames == game_seconds( 1. / 6. ) )
         seen.closed = ( info_wid == 0 && !menu_isOpen( MENU_INFO ) && !toolkit_open );
      if ( frames > game_seconds( 1. / 6. ) && array_size( pilot_stack ) > 1 ) {
         Pilot *t = NULL;
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            if ( pilot_stack[i]->id != PLAYER_ID &&
                 !pilot_isFlag( pilot_stack[i], PILOT_HIDE ) &&
                 !pilot_isFlag( pilot_stack[i], PILOT_DISABLED ) ) {
               t = pilot_stack[i];
               break;
            }
         if ( t == NULL )
            break;
         /* Flying over would take minutes: the player's ship is moved beside it. */
         player.p->solid->pos.x = t->solid->pos.x + 150.;
         player.p->solid->pos.y = t->solid->pos.y;
         player.p->solid->vel   = t->solid->vel;
         game_nextStage();
      } else if ( frames > game_seconds( 120 ) )
         quit = 1;
      break;
   case 5:
      if ( frames == game_seconds( 1. / 30. ) )
         game_tap( SDLK_t );
      if ( frames > game_seconds( 1. / 12. ) && player.p->target != PLAYER_ID ) {
         seen.target = player.p->target;
         game_tap( SDLK_y );
         game_nextStage();
      } else if ( frames > game_seconds( 1 ) )
         quit = 1;
      break;
   case 6:
      if ( frames > game_seconds( 1. / 6. ) ) {
         unsigned int wid = window_get( "wdwComm" );
         seen.comm_opened = ( wid != 0 );
         if ( wid == 0 ) {
            quit = 1;
            break;
         }
         seen.comm_name = text_of( wid, "txtName" );
         game_screenshot( "info_comm.png" );
         game_tap( SDLK_c );
         game_nextStage();
      }
      break;
   case 7:
      if ( frames > game_seconds( 1. / 6. ) ) {
         seen.comm_closed = !window_exists( "wdwComm" ) && !toolkit_open;
         quit             = 1;
      }
      break;
   }
}

} // namespace

/* The value after a label ("#nJump Time:#0 1.0 d\n" gives "1.0 d"), or "". */
static std::string valueAfter( const std::string &text, const std::string &label )
{
   size_t at = text.find( label );
   if ( at == std::string::npos )
      return "";
   at += label.size();
   return text.substr( at, text.find( '\n', at ) - at );
}

TEST( GameInfo, ShipComputerAndHail )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   GameFrameStep step( 2 ); /* Flights and hails. */
   LogCapture log;
   game.limit = game_seconds( 200 );
   game_run( script );

   ASSERT_TRUE( seen.opened ) << "stuck at stage " << game.stage;
   EXPECT_NE( seen.pilot.find( "Ada" ), std::string::npos ) << seen.pilot;
   EXPECT_NE( seen.pilot.find( "Net Worth" ), std::string::npos );
   EXPECT_NE( seen.ship.find( "Model:" ), std::string::npos ) << seen.ship;
   /* Jump and take-off times read as on the equipment tab. */
   for ( const char *label : { "#nJump Time:#0 ", "#nTakeoff Time:#0 " } ) {
      EXPECT_FALSE( valueAfter( seen.ship, label ).empty() ) << label;
      EXPECT_EQ( valueAfter( seen.ship, label ), valueAfter( seen.equipment, label ) ) << label;
   }
   EXPECT_EQ( seen.tabs_seen, 6 );
   EXPECT_FALSE( seen.cargo.empty() );
   EXPECT_EQ( seen.log, "All" );
   EXPECT_TRUE( seen.closed );
   ASSERT_NE( seen.target, 0u ) << "no ship targeted, stuck at stage " << game.stage;
   EXPECT_TRUE( seen.comm_opened );
   EXPECT_FALSE( seen.comm_name.empty() );
   EXPECT_TRUE( seen.comm_closed );
   /* Reading the cargo tab before the star map was ever opened warns of nothing. */
   EXPECT_FALSE( log.contains( "commod_known" ) ) << log.err();
}
