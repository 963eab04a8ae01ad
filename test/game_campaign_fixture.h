/*
 * Helpers of the campaign roads beyond the shared game_ui.h ones: counting
 * mission cargo, opening the mission computer, approaching bar characters,
 * finding running missions and named pilots, travelling with the game's
 * teleport command, and keeping time and the small menu.
 */
#pragma once

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "console.h"
#include "font.h"
#include "game_ui.h"
#include "gui.h"
#include "land.h"
#include "menu.h"
#include "mission.h"
#include "npc.h"
#include "opengl.h"
#include "osd.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "toolkit.h"

/* Tonnes of mission cargo in the player's hold. */
inline int missionCargo( void )
{
   int t = 0;
   for ( int i = 0; i < array_size( player.p->commodities ); i++ )
      if ( player.p->commodities[i].id != 0 )
         t += player.p->commodities[i].quantity;
   return t;
}

/* Clicks the bar character of that name, then the Approach button: 1 once
 * approached, 0 while still selecting, -1 when no such character sits there. */
inline int barApproach( const char *name, int frames )
{
   unsigned int wid = land_getWid( LAND_WINDOW_BAR );
   Window      *w   = toolkit_getWindow( wid );
   Widget      *iar = window_getwgt( wid, "iarMissions" );
   if ( w == NULL || iar == NULL )
      return -1;
   int k = -1;
   for ( int i = 0; i < array_size( npc_array ); i++ )
      if ( strcmp( npc_array[i].name, name ) == 0 )
         k = i + 1; /* The news comes first. */
   if ( k < 0 )
      return -1;
   if ( toolkit_getImageArrayPos( wid, "iarMissions" ) != k ) {
      if ( frames % game_seconds( 1. / 6. ) == 0 ) {
         int    cols = iar->dat.iar.columns;
         int    gw = iar->dat.iar.cell_w + 10, gh = iar->dat.iar.cell_h + gl_smallFont.h + 12;
         double s  = (double)( ( iar->w - 20 ) % gw ) / ( cols + 1 );
         int    i = k % cols, j = k / cols;
         double x  = i * gw + ( i + 1 ) * s + gw / 2.;
         double yy = j * gh + ( j + 1 ) * s + gh / 2. - iar->dat.iar.offset;
         game_click( w->x + iar->x + (int)x, gl_screen.logical_h - ( w->y + iar->y + iar->h - (int)yy ) );
      }
      return 0;
   }
   game_clickWidget( wid, "btnApproach" );
   return 1;
}

/* Lands at the port, dismissing what greets the pilot, and opens the
 * mission computer's tab; 1 once its header is clicked. */
inline int openComputer( const char *port, int frames )
{
   if ( game_dismissDialogues() && !landed )
      return 0;
   if ( !game_landAt( port, frames ) || !land_loaded || frames % game_seconds( 1. / 3. ) != 0 ||
        game_dismissDialogues() )
      return 0;
   game_clickTab( land_wid, "tabLand", "Missions" );
   return 1;
}


/* The player's running mission of that definition name, or null. */
inline Mission *runningMission( const char *name )
{
   for ( int i = 0; i < MISSION_MAX; i++ ) {
      Mission *m = player_missions[i];
      if ( m != NULL && m->id != 0 && m->data != NULL && strcmp( m->data->name, name ) == 0 )
         return m;
   }
   return NULL;
}

/* The active objective (from 0) of that running mission, or -1. */
inline int missionOsdActive( const char *name )
{
   Mission *m   = runningMission( name );
   OSD     *osd = ( m != NULL ) ? osd_get( m->osd ) : NULL;
   return ( osd != NULL ) ? osd->active : -1;
}

/* The game's top speed (four times) with its speed key, pressed while a
 * wait runs in space; call it every frame of the wait. */
inline void speedUp( int frames )
{
   if ( player.p != NULL && player.speed < 4. && frames % game_seconds( 1. / 6. ) == 0 &&
        !toolkit_open && !landed )
      game_tap( SDLK_BACKQUOTE );
}

/* Sends the player to that system with the game's teleport command. */
inline void teleportTo( const char *sys )
{
   char line[128];
   snprintf( line, sizeof( line ), "player.teleport(\"%s\")", sys );
   cli_runLine( line );
}

/* The live pilot of that name in the system, or null. */
inline Pilot *pilotNamed( const char *name )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( pilot_stack[i]->name != NULL && strcmp( pilot_stack[i]->name, name ) == 0 &&
           !pilot_isFlag( pilot_stack[i], PILOT_DEAD ) )
         return pilot_stack[i];
   return NULL;
}

/* Lines of the message log holding that text. */
inline int messagesWith( const char *text )
{
   int n = 0;
   for ( int i = 0; mesg_stack != NULL && i < MESG_SIZE; i++ )
      if ( mesg_stack[i].str != NULL && strstr( mesg_stack[i].str, text ) != NULL )
         n++;
   return n;
}

/* The credits a mission's reward text opens with ("80 k¢", "1.5 M¢ and …", "900 ¢"). */
inline int64_t rewardCredits( const char *text )
{
   char  *end;
   double v = strtod( text, &end );
   while ( *end == ' ' || (unsigned char)*end == 0xc2 || (unsigned char)*end == 0xa0 )
      end++;
   static const struct {
      const char *unit;
      double      factor;
   } units[] = { { "k¢", 1e3 }, { "M¢", 1e6 }, { "G¢", 1e9 }, { "T¢", 1e12 } };
   for ( const auto &u : units )
      if ( strncmp( end, u.unit, strlen( u.unit ) ) == 0 )
         return llround( v * u.factor );
   return llround( v );
}

/* True on the frames a phase into each period (both in game seconds); the
 * phase is taken within the period, so it still beats when a coarse frame
 * step rounds both to the same count. */
inline bool onBeat( int frames, double period, double phase )
{
   const int n = game_seconds( period );
   return frames % n == game_seconds( phase ) % n;
}

/* Once the ship has been a second in space, opens the small menu and
 * presses one of its keys; 1 once pressed.  After 20 seconds of trying
 * the session ends. */
inline int smallMenuKey( SDL_Keycode key, int frames )
{
   if ( frames > game_seconds( 20. ) )
      quit = 1;
   if ( landed || frames < game_seconds( 1. ) )
      return 0;
   if ( !menu_isOpen( MENU_SMALL ) ) {
      if ( onBeat( frames, 1. / 2., 0. ) )
         game_tap( SDLK_ESCAPE );
      return 0;
   }
   if ( !onBeat( frames, 1. / 2., 1. / 4. ) )
      return 0;
   game_tap( key );
   return 1;
}

/* In the load window the small menu opened, the latest save loaded with
 * its button; 1 once the loaded game is landed at that port with nothing
 * over it.  After 15 seconds of waiting the session fails. */
inline int loadedAt( const char *port, int frames )
{
   unsigned int wid = window_get( "wdwLoadGameMenu" );
   if ( menu_isOpen( MENU_LOAD ) && wid != 0 && frames == game_seconds( 0.5 ) )
      game_clickWidget( wid, "btnLoad" );
   if ( frames > game_seconds( 1 ) && player.p != NULL && landed && land_planet != NULL &&
        strcmp( land_planet->name, port ) == 0 && land_loaded && onBeat( frames, 1. / 3., 0. ) &&
        !game_dismissDialogues() )
      return 1;
   if ( frames > game_seconds( 15 ) )
      game_fail( "the save did not load at %s", port );
   return 0;
}

/* New Game from the main menu (step 0) or the name dialogue alone (step 1,
 * as after Restart): the name typed, then Return; 1 once the pilot flies.
 * A script sets the step before each new pilot. */
inline int naming_step = 0;
inline int newPilot( const char *name, int frames )
{
   switch ( naming_step ) {
   case 0:
      if ( menu_isOpen( MENU_MAIN ) && frames > game_seconds( 1. / 6. ) ) {
         game_tap( SDLK_n );
         naming_step = 1;
      }
      return 0;
   case 1:
      if ( game_topWindow() != NULL && strcmp( game_topWindow()->name, "dlgInput" ) == 0 &&
           onBeat( frames, 1. / 6., 1. / 6. - GAME_FRAME ) ) {
         game_text( name );
         naming_step = 2;
      }
      return 0;
   case 2:
      game_tap( SDLK_RETURN );
      naming_step = 3;
      return 0;
   default:
      return player.p != NULL && !toolkit_open && player.name != NULL &&
             strcmp( player.name, name ) == 0;
   }
}
