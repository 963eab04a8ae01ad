/*
 * Helpers of the campaign roads beyond the shared game_ui.h ones: counting
 * mission cargo, opening the mission computer and travelling by the game's
 * own teleport command.
 */
#pragma once

#include <stdio.h>
#include <string.h>

#include "array.h"
#include "console.h"
#include "font.h"
#include "game_ui.h"
#include "land.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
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

/* Lands at the port, dismissing what greets the pilot, and opens the
 * mission computer's tab; 1 once its header is clicked. */
inline int openComputer( const char *port, int frames )
{
   if ( game_dismissDialogues() && !landed )
      return 0;
   if ( !game_landAt( port, frames ) || !land_loaded || frames % 20 != 0 ||
        game_dismissDialogues() )
      return 0;
   game_clickTab( land_wid, "tabLand", "Missions" );
   return 1;
}

/* Jumps the player to the system of that name through the console. */
inline void teleportTo( const char *sys )
{
   char line[128];
   snprintf( line, sizeof( line ), "player.teleport(\"%s\")", sys );
   cli_runLine( line );
}
