/*
 * Helpers of the campaign roads beyond the shared game_ui.h ones: counting
 * mission cargo.
 */
#pragma once

#include <string.h>

#include "array.h"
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
