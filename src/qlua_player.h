/*
 * Script module player: the player's name, state, messages, landing and
 * cinematics.
 */
#pragma once

#include "qlua.h"

/* Method table of the player module. */
extern const luaL_Reg playerL_methods[];
/* player.land: queues the landing on a planet for the next frame. */
int playerL_land( lua_State *L );
/* player.cinematics: switches cinematics mode on or off. */
int playerL_cinematics( lua_State *L );
