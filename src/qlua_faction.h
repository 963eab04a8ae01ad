/*
 * Script module faction: faction handles, relations, the player's standing
 * and factions made by scripts.
 */
#pragma once

#include <stdint.h>

#include "qlua.h"

/* Method table of the faction module (also the metatable of faction handles). */
extern const luaL_Reg faction_methods[];

/* Pushes a faction handle; returns the copy's address. */
int64_t *lua_pushfaction( lua_State *L, int64_t id );
/* True when the value at ind is a faction handle. */
int lua_isfaction( lua_State *L, int ind );
/* The id of the faction handle at ind, without a test. */
int64_t lua_tofaction( lua_State *L, int ind );
/* The id of the faction handle at ind, or the argument-type error. */
int64_t luaL_checkfaction( lua_State *L, int ind );
/* The id of a faction handle or name at ind; raises an error unless it names an existing faction. */
int64_t luaL_validfaction( lua_State *L, int ind );
