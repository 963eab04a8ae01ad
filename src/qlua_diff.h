/*
 * Script module diff: applies and removes universe diffs by name.
 */
#pragma once

#include "qlua.h"

/* Method table of the diff module. */
extern const luaL_Reg diff_methods[];
