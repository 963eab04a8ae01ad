/*
 * Script module shiplog: logs of the ship computer and their entries.
 */
#pragma once

#include "qlua.h"

/* Method table of the shiplog module. */
extern const luaL_Reg shiplog_methods[];
