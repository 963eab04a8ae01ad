/*
 * Script module tk: modal dialogues for scripts.  The dialogues are not
 * built yet, so every call answers as if the player closed it at once.
 */
#pragma once

#include "qlua.h"

/* Method table of the tk module. */
extern const luaL_Reg tk_methods[];
