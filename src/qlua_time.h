/*
 * Script module time: game times as script values and the game clock.
 */
#pragma once

#include "qlua.h"
#include "qtime.h"

/* Method table of the time module (also the metatable of time values). */
extern const luaL_Reg time_methods[];

/* Pushes a time value; returns the copy's address. */
GameTime *lua_pushtime( lua_State *L, GameTime t );
/* True when the value at ind is a time. */
int lua_istime( lua_State *L, int ind );
/* The time at ind, or the argument-type error. */
GameTime *luaL_checktime( lua_State *L, int ind );
/* The time at ind without a test. */
GameTime *lua_totime( lua_State *L, int ind );
