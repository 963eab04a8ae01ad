/*
 * Script module transform: 4x4 matrices that scripts build and pass to the
 * drawing calls that take a transform.
 */
#pragma once

#include "mat4.h"
#include "qlua.h"

/* Method table of the transform module (also the metatable of its values). */
extern const luaL_Reg transformL_methods[];

/* Pushes a copy of the matrix; returns the copy's address. */
Matrix4 *lua_pushtransform( lua_State *L, Matrix4 m );
/* True when the value at ind is a transform. */
int lua_istransform( lua_State *L, int ind );
/* The transform at ind, or the argument-type error. */
Matrix4 *luaL_checktransform( lua_State *L, int ind );
/* The transform at ind without a test. */
Matrix4 *lua_totransform( lua_State *L, int ind );
