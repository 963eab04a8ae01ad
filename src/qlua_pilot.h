/*
 * Script module pilot and the pilot handle.
 *
 * A handle holds a pilot id and owns nothing: the pilot may be gone at any
 * time, so every method looks the id up again.
 */
#pragma once

#include "pilot.h"
#include "qlua.h"
#include "qxml.h"

/* Payload of a pilot handle: the pilot's id. */
typedef unsigned int LuaPilot;

/* Pilots one script call (with the calls inside it) may add.  The pack's
 * heaviest call, a system's first spawn, adds a few dozen; a scene of a
 * thousand ships still plays, one of tens of thousands does not. */
#define PILOTL_ADD_MAX 1000
/* Bytes of a text a script gives a pilot to keep (its name, a spoken
 * line): what a saved game holds of one text, as a renamed ship may be
 * saved.  The pack's longest is a sentence of a hundred. */
#define PILOTL_TEXT_MAX XML_TEXT_MAX

/* Method table of the pilot module (also the metatable of pilot handles). */
extern const luaL_Reg pilotL_methods[];
/* Rows of the pilot module kept in their own files, by topic. */
extern const luaL_Reg pilotL_queryMethods[];
extern const luaL_Reg pilotL_commMethods[];
extern const luaL_Reg pilotL_outfitMethods[];
extern const luaL_Reg pilotL_cargoMethods[];
extern const luaL_Reg pilotL_stateMethods[];
extern const luaL_Reg pilotL_aiMethods[];

/* The text at ind for a pilot to keep: a string of at most PILOTL_TEXT_MAX
 * bytes that the script memory account has room for, or a script error. */
const char *pilotL_checkText( lua_State *L, int ind );
/* Counts the texts the pilot keeps now (its name, its spoken line) in the
 * script memory account, in place of what they held before; the pilot gives
 * them back when it is freed. */
void pilotL_countTexts( Pilot *p );

/* Registers the pilot module, with every topic's rows, in an environment. */
int qlua_loadPilot( qlua_env env );

/* Pushes a new pilot handle; returns its payload. */
LuaPilot *lua_pushpilot( lua_State *L, LuaPilot pilot );
/* True when the value at ind is a pilot handle. */
int lua_ispilot( lua_State *L, int ind );
/* The payload of the pilot handle at ind, without a test. */
LuaPilot *lua_topilot( lua_State *L, int ind );
/* The payload of the pilot handle at ind, or the argument-type error. */
LuaPilot *luaL_checkpilot( lua_State *L, int ind );
/* The live pilot of the handle at ind, or the script error "Pilot is invalid.". */
Pilot *luaL_validpilot( lua_State *L, int ind );
