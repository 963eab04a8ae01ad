/*
 * Script module camera: the game camera's position, target and zoom, and
 * screen shake.  A plain module (no values), registered into the
 * environments of missions, events, background scripts and the console.
 */
#pragma once

#include "qlua.h"

/* Method table of the camera module. */
extern const luaL_Reg cameraL_methods[];
