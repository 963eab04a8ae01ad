/*
 * Script module font: fonts loaded from the pack's font files at a pixel
 * height, with fallback fonts, text measuring and atlas filtering.
 */
#pragma once

#include "font.h"
#include "qlua.h"

/* Method table of the font module (also the metatable of its values). */
extern const luaL_Reg fontL_methods[];

/* Pushes a font value holding the caller's reference of the stash. */
Font *lua_pushfont( lua_State *L, Font font );
/* True when the value at ind is a font. */
int lua_isfont( lua_State *L, int ind );
/* The font at ind, or the argument-type error. */
Font *luaL_checkfont( lua_State *L, int ind );
/* The font at ind without a test. */
Font *lua_tofont( lua_State *L, int ind );
