/*
 * The player: the record of the one human pilot.  No game is started yet,
 * so the player has no ship.
 */
#include "player.h"

#include <stdlib.h>
#include <string.h>

#include "qorv.h"

Player_t player;                   /* Per game. */
int      player_engine_group = -1; /* Whole run. */
int      player_hyper_group  = -1; /* Whole run. */

double player_dt_max( void )
{
   return dt_mod;
}

void player_cleanup( void )
{
   free( player.gui );
   free( player.loaded_version );
   memset( &player, 0, sizeof( player ) );
   player.speed = 1.;
}

void player_initSound( void )
{
}
