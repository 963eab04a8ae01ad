/*
 * Script module vec2: 2-D vectors as script values.
 */
#pragma once

#include "qlua.h"
#include "vec2.h"

/* Method table of the vec2 module (also the metatable of vec2 values). */
extern const luaL_Reg vector_methods[];

/* Pushes a copy of the vector; returns the copy's address. */
Vec2 *lua_pushvector( lua_State *L, Vec2 vec );
/* True when the value at ind is a vec2. */
int lua_isvector( lua_State *L, int ind );
/* The vec2 at ind, or the argument-type error. */
Vec2 *luaL_checkvector( lua_State *L, int ind );
/* The vec2 at ind without a test. */
Vec2 *lua_tovector( lua_State *L, int ind );
