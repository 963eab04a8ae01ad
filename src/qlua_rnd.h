/*
 * Script module rnd: draws from the program's one random generator.
 */
#pragma once

#include "qlua.h"

/* Method table of the rnd module. */
extern const luaL_Reg rnd_methods[];
