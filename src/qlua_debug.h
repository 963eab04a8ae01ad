/*
 * Script module debug: the game's own debugging functions, in place of the
 * Lua debug library in every environment with the standard set.
 */
#pragma once

#include "qlua.h"

/* Method table of the debug module. */
extern const luaL_Reg debugL_methods[];
