/*
 * The mission computer tab.  The offered missions are generated once per
 * landing; the list shows them highlighted when they have a marker in the
 * system selected on the embedded map, so clicking a system on the map
 * steps through the missions that go there.
 */
#include "land_missions.h"

#include <algorithm>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "info.h"
#include "land.h"
#include "map.h"
#include "player.h"
#include "qstring.h"
#include "qtime.h"
#include "toolkit.h"

Mission *mission_computer    = NULL; /* Per landing. */
int      mission_ncomputer   = 0;    /* Per landing. */
int      mission_map_minimal = 1;    /* Whole run. */

#define MISN_NONE_TEXT "#nReward:#0 None"

void misn_genComputer( void )
{
   misn_freeComputer();
   if ( land_planet == NULL )
      return;
   mission_computer =
      missions_genList( &mission_ncomputer, land_planet->faction,
                        land_planet->name,
                        cur_system != NULL ? cur_system->name : NULL,
                        MIS_AVAIL_COMPUTER );
}

void misn_freeComputer( void )
{
   for ( int i = 0; i < mission_ncomputer; i++ )
      mission_cleanup( &mission_computer[i] );
   free( mission_computer );
   mission_computer  = NULL;
   mission_ncomputer = 0;
}

/* Height of the date block. */
static int misn_dateHeight( int W )
{
   return gl_printHeightRaw( &gl_defFont, W - 670,
                             _( "#nDate:#0 N/A\n#nFree Space:#0 N/A\n#nMoney:#0 N/A" ) );
}

void misn_open( unsigned int wid )
{
   int W, H;
   window_dimWindow( wid, &W, &H );
   land_generated |= LAND_GEN_MISSION;
   int B = ( W - 690 ) / 3;
   int T = misn_dateHeight( W );

   window_addButtonKey( wid, -20, 20, B, 40, "btnCloseMission", _( "&Take Off" ),
                        land_buttonTakeoff, SDLK_t );
   window_addButtonKey( wid, -B - 30, 20, B, 40, "btnCurrentMissions",
                        _( "&Current Missions" ), misn_currentList, SDLK_c );
   window_addButtonKey( wid, -2 * B - 40, 20, B, 40, "btnAcceptMission",
                        _( "&Accept Mission" ), misn_accept, SDLK_a );
   window_addText( wid, -20, -40, W - 670, T, 0, "txtDate", &gl_defFont, NULL,
                   NULL );
   map_show( wid, -20, 70, W - 670, H - 40 - T - 80, 0.75 );
   int cw = gl_printWidthRaw( &gl_smallFont, _( "Minimal Mode" ) ) + 20;
   window_addCheckbox( wid, -20, H - 40 - T, cw, 20, "chkMinimal",
                       _( "Minimal Mode" ), misn_chkMinimal,
                       mission_map_minimal );
   window_addText( wid, 20, 345 - H, 610, 325, 0, "txtDesc", &gl_defFont, NULL,
                   _( MISN_NONE_TEXT ) );
   misn_genList( wid, 1 );
   window_setFocus( wid, "lstMission" );
}

/* Rows of the list that fit. */
static int misn_visibleRows( unsigned int wid )
{
   int w, h;
   window_dimWidget( wid, "lstMission", &w, &h );
   return h / ( gl_smallFont.h + 8 );
}

/* Sets the list's first shown row, clamped to what can scroll. */
static void misn_setOffset( unsigned int wid, int first, int n )
{
   Widget *lst = window_getwgt( wid, "lstMission" );
   if ( lst == NULL )
      return;
   lst->dat.lst.first_row =
      std::clamp( first, 0, std::max( 0, n - misn_visibleRows( wid ) ) );
}

void misn_genList( unsigned int wid, int first )
{
   Window *wdw     = window_wget( wid );
   int     focused = 0; /* The list being rebuilt has the focus. */
   int     S0 = 0, offset = 0;
   if ( !first ) {
      S0 = -1;
      if ( widget_exists( wid, "lstMission" ) ) {
         Widget *lst = window_getwgt( wid, "lstMission" );
         focused     = ( wdw != NULL ) && wdw->focused == lst->id;
         S0          = toolkit_getListPos( wid, "lstMission" );
         offset      = lst->dat.lst.first_row;
         window_destroyWidget( wid, "lstMission" );
      }
   }
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      sys_rmFlag( &systems_stack[i], SYSTEM_CMARKED );
      systems_stack[i].markers[MAP_MARKER_AVAIL] = 0;
   }

   int    n     = std::max( mission_ncomputer, 1 );
   char **items = (char **)malloc( sizeof( char * ) * n );
   int    S = S0, F = -1, moved = 0;
   int    pick  = first || map_clicked;
   const StarSystem *Y =
      ( map_selected >= 0 && map_selected < array_size( systems_stack ) )
         ? &systems_stack[map_selected]
         : NULL;
   for ( int i = 0; i < mission_ncomputer; i++ ) {
      const Mission *m  = &mission_computer[i];
      int            hi = ( Y == NULL );
      for ( int j = 0; j < array_size( m->markers ); j++ ) {
         if ( Y != NULL && m->markers[j].sys == Y->id )
            hi = 1;
         if ( m->markers[j].sys >= 0 &&
              m->markers[j].sys < array_size( systems_stack ) ) {
            StarSystem *sys = &systems_stack[m->markers[j].sys];
            sys_setFlag( sys, SYSTEM_CMARKED );
            sys->markers[MAP_MARKER_AVAIL]++;
         }
      }
      char buf[STRMAX_SHORT];
      snprintf( buf, sizeof( buf ), "#%c%s#0", hi ? 'w' : 'n',
                m->title != NULL ? m->title : "NULL" );
      items[i] = strdup( buf );
      if ( pick && hi ) {
         if ( F < 0 )
            F = i;
         if ( !moved && i > S ) {
            S     = i;
            moved = 1;
         }
      }
   }
   if ( mission_ncomputer == 0 )
      items[0] = strdup( _( "No Missions" ) );
   int sel = ( F >= 0 && !moved ) ? F : S;
   sel     = std::clamp( sel, 0, n - 1 );

   int W, H;
   window_dimWindow( wid, &W, &H );
   window_addList( wid, 20, -40, 610, H - 395, "lstMission", items, n, 0, misn_update, misn_accept );
   /* The new list takes over the old one's focus: left on the dead list,
    * the keys would go nowhere until a click on the new one. */
   if ( focused )
      window_setFocus( wid, "lstMission" );
   misn_setOffset( wid, offset, n );
   toolkit_setListPos( wid, "lstMission", sel );
   misn_update( wid, NULL );
}

void misn_update( unsigned int wid, const char *name )
{
   (void)name;
   char date[64], space[128], cred[ECON_CRED_STRLEN], buf[STRMAX];
   qtime_prettyBuf( date, sizeof( date ), 0, 2 );
   int freec = ( player.p != NULL ) ? player.p->cargo_free : 0;
   snprintf( space, sizeof( space ), n_( "%d kt", "%d kt", freec ), freec );
   credits2str( cred, player.p != NULL ? player.p->credits : 0, 2 );
   snprintf( buf, sizeof( buf ), _( "#nDate:#0 %s\n#nFree Space:#0 %s\n#nMoney:#0 %s" ),
             date, space, cred );
   window_modifyText( wid, "txtDate", buf );
   /* Set even without missions: the exchange's price view must not stay. */
   map_mode    = MAPMODE_TRAVEL;
   map_minimal = mission_map_minimal;

   int pos = toolkit_getListPos( wid, "lstMission" );
   if ( mission_ncomputer == 0 || pos < 0 || pos >= mission_ncomputer ) {
      window_modifyText( wid, "txtDesc", _( MISN_NONE_TEXT ) );
      window_disableButton( wid, "btnAcceptMission" );
      return;
   }
   const Mission *m = &mission_computer[pos];
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      sys_rmFlag( &systems_stack[i], SYSTEM_PMARKED );
   for ( int j = 0; j < array_size( m->markers ); j++ )
      if ( m->markers[j].sys >= 0 && m->markers[j].sys < array_size( systems_stack ) )
         sys_setFlag( &systems_stack[m->markers[j].sys], SYSTEM_PMARKED );
   snprintf( buf, sizeof( buf ), _( "#nReward:#0 %s" ),
             m->reward != NULL ? m->reward : "" );
   size_t l = strlen( buf );
   snprintf( buf + l, sizeof( buf ) - l, "\n\n%s", m->desc != NULL ? m->desc : "" );
   window_modifyText( wid, "txtDesc", buf );
   window_enableButton( wid, "btnAcceptMission" );

   if ( !updating_tabs && !map_clicked && array_size( m->markers ) > 0 &&
        m->markers[0].sys >= 0 && m->markers[0].sys < array_size( systems_stack ) )
      map_center( systems_stack[m->markers[0].sys].name );
}

/*
 * An offer leaves the computer once its "accept" has run, whether it was
 * accepted, ended, failed or simply returned without accepting; only a run
 * that stopped through the stop marker keeps it offered.  Whatever the
 * script left of the record (its environment, hooks, markers) goes with it.
 */
int misn_acceptIndex( int i )
{
   if ( i < 0 || i >= mission_ncomputer )
      return 0;
   Mission *misn = &mission_computer[i];
   misn_setEnv( misn );
   qlua_getenv( misn->env, "accept" );
   if ( misn_runFunc( misn, "accept", 0 ) == 1 )
      return 0;
   mission_cleanup( &mission_computer[i] );
   memmove( &mission_computer[i], &mission_computer[i + 1],
            sizeof( Mission ) * ( mission_ncomputer - i - 1 ) );
   mission_ncomputer--;
   return 1;
}

void misn_accept( unsigned int wid, const char *name )
{
   (void)name;
   int pos = toolkit_getListPos( wid, "lstMission" );
   if ( mission_ncomputer == 0 || pos < 0 || pos >= mission_ncomputer )
      return;
   if ( !mission_hasFreeSlot() ) {
      dialogue_alert( "%s", _( "You have too many active missions." ) );
      return;
   }
   if ( dialogue_YesNo( _( "Accept Mission" ), "%s",
                        _( "Are you sure you want to accept this mission?" ) ) != 1 )
      return;
   Widget *lst    = window_getwgt( wid, "lstMission" );
   int     offset = ( lst != NULL ) ? lst->dat.lst.first_row : 0;
   if ( misn_acceptIndex( pos ) && land_planet != NULL ) {
      updating_tabs = 1;
      misn_genList( wid, 0 );
      misn_setOffset( wid, offset, std::max( mission_ncomputer, 1 ) );
      toolkit_setListPos( wid, "lstMission", pos );
      updating_tabs = 0;
      map_clicked   = 1;
      land_updateTabs();
      map_clicked = 0;
   }
   mission_sysMark();
}

void misn_chkMinimal( unsigned int wid, const char *name )
{
   mission_map_minimal = window_checkboxState( wid, name );
   map_minimal         = mission_map_minimal;
}

/* The ship computer on its missions tab; a second press (or one while it is
 * on top) closes it and refreshes the landing tab. */
void misn_currentList( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   menu_info( INFO_MISSIONS );
}
