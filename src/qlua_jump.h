/*
 * Script module jump and the jump handle.
 *
 * A handle names the jump point of its source system that leads to its
 * target system; the point is looked up again on every use.
 */
#pragma once

#include "qlua.h"
#include "space.h"

/* Payload of a jump handle: source and target system indices. */
typedef struct LuaJump_ {
   int srcid;  /* System holding the jump point. */
   int destid; /* System it leads to. */
} LuaJump;

/* Method table of the jump module (also the metatable of jump handles). */
extern const luaL_Reg jump_methods[];

/* Pushes a new jump handle; returns its payload. */
LuaJump *lua_pushjump( lua_State *L, LuaJump jump );
/* True when the value at ind is a jump handle. */
int lua_isjump( lua_State *L, int ind );
/* The payload of the jump handle at ind, without a test. */
LuaJump *lua_tojump( lua_State *L, int ind );
/* The payload of the jump handle at ind, or the argument-type error. */
LuaJump *luaL_checkjump( lua_State *L, int ind );
/* The jump point named by a handle at 1, or by two systems at 1 and 2; raises
 * "Jump is invalid" when there is none.  sys (may be null) gets its system. */
JumpPoint *luaL_validjumpSystem( lua_State *L, StarSystem **sys );
/* The jump point of sys leading to the system of index target, or null. */
JumpPoint *qlua_jumpTo( const StarSystem *sys, int target );
