/*
 * Script module hook: mission and event scripts ask to be called back.
 */
#pragma once

#include "qlua.h"

/* Method table of the hook module. */
extern const luaL_Reg hookL_methods[];

/* Registers the hook module into env; 0. */
int qlua_loadHook( qlua_env env );
