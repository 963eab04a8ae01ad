/*
 * Script module gui: how the HUD script places the engine-drawn parts of
 * the HUD (viewport, message log, objectives, overlay messages, radar) and
 * opens menus.  Registered only into the HUD script's environment.
 */
#pragma once

#include "qlua.h"

/* Method table of the gui module. */
extern const luaL_Reg guiL_methods[];
