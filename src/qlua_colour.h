/*
 * Script module colour: colours as script values, made from sRGB
 * components or a colour name and kept in linear light.
 */
#pragma once

#include "colour.h"
#include "qlua.h"

/* Method table of the colour module (also the metatable of its values). */
extern const luaL_Reg colL_methods[];

/* Pushes a copy of the colour; returns the copy's address. */
Colour *lua_pushcolour( lua_State *L, Colour col );
/* True when the value at ind is a colour. */
int lua_iscolour( lua_State *L, int ind );
/* The colour at ind, or the argument-type error. */
Colour *luaL_checkcolour( lua_State *L, int ind );
/* The colour at ind without a test. */
Colour *lua_tocolour( lua_State *L, int ind );
