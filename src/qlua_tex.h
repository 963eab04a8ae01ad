/*
 * Script module tex: textures and sprite sheets of the texture cache as
 * script values, made from pack images, script files or float pixel data;
 * images read into data blocks and textures written out as PNG files.
 */
#pragma once

#include "opengl_tex.h"
#include "qlua.h"

/* Method table of the tex module (also the metatable of its values). */
extern const luaL_Reg texL_methods[];

/* Pushes a tex value holding the caller's reference of the texture. */
Texture **lua_pushtex( lua_State *L, Texture *tex );
/* Pushes a tex value holding a new reference of a texture made for a
 * script, counting its bytes against the scripts' memory again: the value
 * may keep the texture after the one that made it is collected. */
void lua_pushtexShared( lua_State *L, Texture *tex, int64_t bytes );
/* True when the value at ind is a tex. */
int lua_istex( lua_State *L, int ind );
/* The texture of the tex at ind, or the argument-type error. */
Texture *luaL_checktex( lua_State *L, int ind );
/* Whether name, the GL name of t just asked for, is none because t's
 * decoding gave up (a quit request, or the call must stop): the call then
 * stops here, or, when it may go on, does nothing with the texture. */
int lua_texGaveUp( lua_State *L, const Texture *t, GLuint name );
/* The texture of the tex at ind without a test. */
Texture *lua_totex( lua_State *L, int ind );
/* The GL filter named "linear" or "nearest", or "Invalid parameter for %s." naming func. */
GLint lua_texfilter( lua_State *L, const char *name, const char *func );
