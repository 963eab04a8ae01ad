/*
 * Script module ship and the ship handle.
 *
 * A handle holds a pointer into the ship catalogue and owns nothing.
 */
#pragma once

#include "qlua.h"
#include "ship.h"

/* Method table of the ship module (also the metatable of its handles). */
extern const luaL_Reg shipL_methods[];

/* Pushes a new ship handle; returns its payload. */
const Ship **lua_pushship( lua_State *L, const Ship *ship );
/* True when the value at ind is a ship handle. */
int lua_isship( lua_State *L, int ind );
/* The record of the ship handle at ind, without a test. */
const Ship *lua_toship( lua_State *L, int ind );
/* The record of the ship handle at ind, or the argument-type error. */
const Ship *luaL_checkship( lua_State *L, int ind );
/* The ship of a handle or a name at ind, or the script error "Ship is invalid.". */
const Ship *luaL_validship( lua_State *L, int ind );
