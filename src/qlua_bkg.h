/*
 * Script module bkg: images of the space background, and clearing the
 * background.  A plain module (no values), registered into the
 * environments of missions, events, background scripts and the console.
 */
#pragma once

#include "qlua.h"

/* Method table of the bkg module. */
extern const luaL_Reg bkgL_methods[];
