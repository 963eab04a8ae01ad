/*
 * Script module outfit and the outfit handle.
 *
 * A handle holds a pointer into the outfit catalogue and owns nothing.
 */
#pragma once

#include "outfit.h"
#include "qlua.h"

/* Method table of the outfit module (also the metatable of its handles). */
extern const luaL_Reg outfitL_methods[];

/* Pushes a new outfit handle; returns its payload. */
const Outfit **lua_pushoutfit( lua_State *L, const Outfit *o );
/* True when the value at ind is an outfit handle. */
int lua_isoutfit( lua_State *L, int ind );
/* The record of the outfit handle at ind, without a test. */
const Outfit *lua_tooutfit( lua_State *L, int ind );
/* The record of the outfit handle at ind, or the argument-type error. */
const Outfit *luaL_checkoutfit( lua_State *L, int ind );
/* The outfit of a handle or a name at ind, or the script error "Outfit is invalid.". */
const Outfit *luaL_validoutfit( lua_State *L, int ind );
