/*
 * The spaceport bar stays on its own tab: landed at the capital, a pilot
 * takes a job from the mission computer and aborts it from the ship
 * computer (Esc, Ship Computer, Missions, Abort, Yes, Close, Esc), once before
 * ever looking into the bar and once after.  Each time the landing window
 * then holds its tabs and nothing else, every tab holds only its own
 * widgets, and nothing is warned of.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "info.h"
#include "land.h"
#include "land_missions.h"
#include "menu.h"
#include "mission.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const HOME_PORT = "Tessaly Prime";

/* What the bar tab builds and no other window of the landing holds (the
 * outfitter and the shipyard have a "txtDescription" of their own). */
const char *const BAR_WIDGETS[] = { "btnCloseBar", "btnApproach",   "txtPortrait",
                                    "txtMission",  "iarMissions",   "imgPortrait",
                                    "imgPortraitBG", "cstNews" };

struct Abort {
   int         barSeen;  /* The bar tab was opened before this abort. */
   std::string stray;    /* Bar widgets found outside the bar tab, by window. */
   std::string landWdw;  /* The landing window's own widgets. */
   int         barHasList;
   int         tabsShown; /* Tabs clicked through afterwards that came up. */
};

struct Seen {
   std::vector<Abort> aborts;
   int                tabs;
   int                row; /* Offer tried next on the computer. */
} seen;

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

int isBarWidget( const char *name )
{
   for ( const char *b : BAR_WIDGETS )
      if ( strcmp( b, name ) == 0 )
         return 1;
   return 0;
}

/* The live widgets of a window, by name, in order. */
std::string widgetsOf( unsigned int wid )
{
   std::string out;
   Window     *w = window_wget( wid );
   for ( Widget *g = ( w != NULL ) ? w->widgets : NULL; g != NULL; g = g->next )
      if ( !( g->flags & WGT_FLAG_KILL ) )
         out += std::string( out.empty() ? "" : " " ) + g->name;
   return out;
}

/* Looks over the landing window and every tab of it after an abort. */
void inspect( Abort *a )
{
   a->landWdw = widgetsOf( land_wid );
   seen.tabs  = 0;
   for ( int k = 0; k < LAND_NUMWINDOWS; k++ ) {
      unsigned int wid = land_getWid( k );
      if ( wid == 0 )
         continue;
      seen.tabs++;
      Window *w = window_wget( wid );
      for ( Widget *g = w->widgets; g != NULL; g = g->next )
         if ( !( g->flags & WGT_FLAG_KILL ) && k != LAND_WINDOW_BAR && isBarWidget( g->name ) )
            a->stray += std::to_string( k ) + ":" + g->name + " ";
   }
   a->barHasList = widget_exists( land_getWid( LAND_WINDOW_BAR ), "iarMissions" );
   Window *lw    = window_wget( land_wid );
   for ( Widget *g = ( lw != NULL ) ? lw->widgets : NULL; g != NULL; g = g->next )
      if ( !( g->flags & WGT_FLAG_KILL ) && isBarWidget( g->name ) )
         a->stray += std::string( "wdwLand:" ) + g->name + " ";
}

/* Clicks the header of a tab of the ship computer. */
void clickInfoTab( int tab )
{
   Window *wdw = window_wget( info_wid );
   Widget *t   = window_getwgt( info_wid, "tabInfo" );
   if ( wdw == NULL || t == NULL )
      return;
   int x = 0;
   for ( int i = 0; i < tab; i++ )
      x += t->dat.tab.name_widths[i] + 30;
   int top = gl_screen.logical_h - ( wdw->y + wdw->h );
   game_click( wdw->x + x + 10, top + 15 );
}

/* The topmost window, when it has that name. */
unsigned int shown( const char *name )
{
   Window *top = game_topWindow();
   return ( top != NULL && strcmp( top->name, name ) == 0 ) ? top->id : 0;
}

/* A running mission's count. */
int running( void )
{
   int n = 0;
   for ( int i = 0; i < MISSION_MAX; i++ )
      n += player_missions[i] != NULL && player_missions[i]->id != 0;
   return n;
}

const char *const TAB_LABELS[] = { "Landing Main", "Spaceport Bar", "Missions", "Outfits",
                                   "Shipyard",     "Equipment",     "Commodity" };

/* The tab index of a tab kind of the landing window. */
int tabIndex( int kind )
{
   int n = 0;
   for ( int k = 0; k < kind; k++ )
      n += land_getWid( k ) != 0;
   return n;
}

void script( void )
{
   const int frames = game.frames;
   if ( game.stage > 0 && player.p == NULL ) {
      game_fail( "the player has no ship" );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Barfly" ) ) {
         game.limit = game_seconds( 300 );
         next( 1 );
      }
      break;
   case 1: /* Landed at the capital, on the mission computer. */
      if ( openComputer( HOME_PORT, frames ) )
         next( 2 );
      break;
   case 2: /* An offer selected, then accepted with the button. */
      if ( frames == game_seconds( 0.5 ) ) {
         if ( seen.row >= mission_ncomputer ) {
            game_fail( "no offer on the computer could be taken" );
            break;
         }
         game_clickRow( land_getWid( LAND_WINDOW_MISSION ), "lstMission", seen.row++ );
      }
      if ( frames == game_seconds( 1 ) )
         game_clickWidget( land_getWid( LAND_WINDOW_MISSION ), "btnAcceptMission" );
      if ( frames < game_seconds( 1.5 ) || !onBeat( frames, 1. / 3., 0. ) || game_dismissDialogues() )
         break;
      next( running() > 0 ? 3 : 2 );
      break;
   case 3: /* Esc: the small menu over the landing window. */
      if ( frames == game_seconds( 0.5 ) )
         game_tap( SDLK_ESCAPE );
      if ( frames == game_seconds( 1 ) ) {
         if ( !menu_isOpen( MENU_SMALL ) ) {
            game_fail( "Esc opened no menu" );
            break;
         }
         game_clickWidget( window_get( "wdwMenuSmall" ), "btnInfo" );
         next( 4 );
      }
      break;
   case 4: /* The ship computer, on its missions tab. */
      if ( frames == game_seconds( 0.5 ) ) {
         if ( info_wid == 0 ) {
            game_fail( "no ship computer" );
            break;
         }
         clickInfoTab( INFO_MISSIONS );
      }
      if ( frames == game_seconds( 1 ) ) {
         game_clickWidget( info_page( INFO_MISSIONS ), "btnAbortMission" );
         next( 5 );
      }
      break;
   case 5: { /* "Are you sure?": yes. */
      unsigned int wid = shown( "dlgYesNo" );
      if ( wid != 0 && frames > game_seconds( 0.5 ) ) {
         game_clickWidget( wid, "btnYes" );
         next( 6 );
      } else if ( frames > game_seconds( 5 ) )
         game_fail( "no question before the abort" );
      break;
   }
   case 6: /* Aborted; the ship computer closed, then the menu under it. */
      if ( frames == game_seconds( 0.5 ) ) {
         if ( running() != 0 ) {
            game_fail( "the job was not aborted" );
            break;
         }
         game_clickWidget( info_page( INFO_MISSIONS ), "closeMissions" );
      }
      if ( frames == game_seconds( 1 ) && shown( "wdwMenuSmall" ) != 0 )
         game_tap( SDLK_ESCAPE ); /* The menu left under the computer, resumed. */
      if ( frames == game_seconds( 1.5 ) ) {
         if ( info_wid != 0 || shown( "wdwLand" ) == 0 ) {
            game_fail( "the landing window is not back on top" );
            break;
         }
         Abort a{};
         a.barSeen = seen.aborts.size() > 0;
         inspect( &a );
         seen.aborts.push_back( a );
         game_screenshot( seen.aborts.size() == 1 ? "bar_abort_unvisited.png"
                                                  : "bar_abort_visited.png" );
         next( 7 );
      }
      break;
   case 7: { /* Every tab clicked in turn, each coming up. */
      if ( frames == 0 || frames % game_seconds( 0.5 ) != 0 )
         break;
      int k = frames / game_seconds( 0.5 ) - 1; /* Tab kind clicked now. */
      if ( k > 0 && land_getWid( k - 1 ) != 0 &&
           window_tabWinGetActive( land_wid, "tabLand" ) == tabIndex( k - 1 ) )
         seen.aborts.back().tabsShown++;
      if ( k < LAND_NUMWINDOWS ) {
         if ( land_getWid( k ) != 0 )
            game_clickTab( land_wid, "tabLand", TAB_LABELS[k] );
         break;
      }
      /* Each tab's own hook ran as it came up; still nothing astray. */
      inspect( &seen.aborts.back() );
      /* The bar has now been seen: a second job, aborted the same way. */
      if ( seen.aborts.size() < 2 ) {
         game_clickTab( land_wid, "tabLand", "Missions" );
         seen.row = 0;
         next( 2 );
      } else
         quit = 1;
      break;
   }
   default:
      quit = 1;
   }
}

TEST( GameBar, AbortingAJobFromTheShipComputerLeavesEveryTabItsOwnWidgets )
{
   GameFrameStep step( 2 );
   LogCapture    log;
   seen = Seen{};
   game_run( script );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   ASSERT_EQ( seen.aborts.size(), 2u );
   EXPECT_GT( seen.tabs, 2 );
   for ( const Abort &a : seen.aborts ) {
      SCOPED_TRACE( a.barSeen ? "after the bar was opened" : "before the bar was opened" );
      EXPECT_EQ( a.landWdw, "tabLand" );
      EXPECT_EQ( a.stray, "" );
      EXPECT_TRUE( a.barHasList );
      EXPECT_EQ( a.tabsShown, seen.tabs );
   }
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
}

} // namespace
