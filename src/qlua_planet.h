/*
 * Script module planet and the planet handle.
 *
 * A handle holds the planet's index in planet_stack and owns nothing; the
 * index is checked against the stack on every use.
 */
#pragma once

#include "qlua.h"
#include "space.h"

/* Payload of a planet handle: the planet's index in planet_stack. */
typedef int LuaPlanet;

/* Method table of the planet module (also the metatable of planet handles). */
extern const luaL_Reg planet_methods[];

/* Pushes a new planet handle; returns its payload. */
LuaPlanet *lua_pushplanet( lua_State *L, LuaPlanet planet );
/* True when the value at ind is a planet handle. */
int lua_isplanet( lua_State *L, int ind );
/* The payload of the planet handle at ind, without a test. */
LuaPlanet *lua_toplanet( lua_State *L, int ind );
/* The payload of the planet handle at ind, or the argument-type error. */
LuaPlanet *luaL_checkplanet( lua_State *L, int ind );
/* The planet named by a handle or a name at ind, or the script error "Planet is invalid". */
Planet *luaL_validplanet( lua_State *L, int ind );
/* The planet at an index of planet_stack, or null when out of range. */
Planet *qlua_planetFromIndex( LuaPlanet ind );
/* The system whose planet list holds the planet, or null. */
StarSystem *qlua_planetSystem( const Planet *p );
