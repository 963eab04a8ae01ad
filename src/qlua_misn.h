/*
 * Script module misn: a mission script describes, accepts and ends itself,
 * places bar characters, marks the map and claims systems.
 */
#pragma once

#include "claim.h"
#include "npc.h"
#include "qlua.h"

/* Method table of the misn module. */
extern const luaL_Reg misnL_methods[];

/* Registers the misn module into env; 0. */
int qlua_loadMisn( qlua_env env );

/*
 * The claim call of misn and evt: claims argument 1 (a table, a system, a
 * string or a number) into *owned unless argument 2 asks for a test only;
 * raises already (when not null) for a real claim, pushes the result.
 */
int misnL_doClaim( lua_State *L, Claim **owned, const char *func,
                   const char *already );
/* Adds a bar character from arguments 1 to 6 for an owner; pushes its id when one was made. */
int misnL_npcAdd( lua_State *L, NPCtype type, unsigned int owner );
