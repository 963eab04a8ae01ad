/*
 * Script module shader: GLSL programs written by scripts, with their
 * uniforms, drawn on textured quads (gfx.renderTexH) or added to the
 * post-processing chain.
 */
#pragma once

#include "qlua.h"
#include "render.h"

/* Method table of the shader module (also the metatable of its values). */
extern const luaL_Reg shaderL_methods[];

/* True when the value at ind is a shader. */
int lua_isshader( lua_State *L, int ind );
/* The shader at ind, or the argument-type error. */
LuaShader *luaL_checkshader( lua_State *L, int ind );
/* The shader at ind without a test. */
LuaShader *lua_toshader( lua_State *L, int ind );
