/*
 * Script module system and the system handle.
 *
 * A handle holds the system's index in systems_stack and owns nothing.
 */
#pragma once

#include "qlua.h"
#include "space.h"

/* Payload of a system handle: the system's index in systems_stack. */
typedef int LuaSystem;

/* Method table of the system module (also the metatable of system handles). */
extern const luaL_Reg system_methods[];

/* Pushes a new system handle; returns its payload. */
LuaSystem *lua_pushsystem( lua_State *L, LuaSystem sys );
/* True when the value at ind is a system handle. */
int lua_issystem( lua_State *L, int ind );
/* The payload of the system handle at ind, without a test. */
LuaSystem *lua_tosystem( lua_State *L, int ind );
/* The payload of the system handle at ind, or the argument-type error. */
LuaSystem *luaL_checksystem( lua_State *L, int ind );
/* The system named by a handle or a name at ind, or the script error "System is invalid". */
StarSystem *luaL_validsystem( lua_State *L, int ind );
/* The system at an index of systems_stack, or null when out of range. */
StarSystem *qlua_systemFromIndex( LuaSystem ind );
