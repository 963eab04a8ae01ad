/*
 * Script module evt: an event script places bar characters, asks to be
 * saved, ends itself and claims systems.
 */
#pragma once

#include "qlua.h"

/* Method table of the evt module. */
extern const luaL_Reg evtL_methods[];

/* Registers the evt module into env; 0. */
int qlua_loadEvt( qlua_env env );
