/*
 * Script module commodity and the commodity handle.
 *
 * A handle holds a pointer into the commodity catalogue (or to a temporary
 * mission commodity) and owns nothing.
 */
#pragma once

#include "commodity.h"
#include "qlua.h"

/* Method table of the commodity module (also the metatable of its handles). */
extern const luaL_Reg commodityL_methods[];

/* Pushes a new commodity handle; returns its payload. */
Commodity **lua_pushcommodity( lua_State *L, Commodity *com );
/* True when the value at ind is a commodity handle. */
int lua_iscommodity( lua_State *L, int ind );
/* The record of the commodity handle at ind, without a test. */
Commodity *lua_tocommodity( lua_State *L, int ind );
/* The record of the commodity handle at ind, or the argument-type error. */
Commodity *luaL_checkcommodity( lua_State *L, int ind );
/* The commodity of a handle or a name at ind, or the script error "Commodity is invalid.". */
Commodity *luaL_validcommodity( lua_State *L, int ind );
