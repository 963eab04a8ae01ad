/*
 * Script module kelv: facts about the running program and a few engine
 * services (key bindings, starting missions and events, raising hooks, the
 * table shared by every script).
 */
#pragma once

#include "qlua.h"

/* Method table of the kelv module. */
extern const luaL_Reg kelv_methods[];
