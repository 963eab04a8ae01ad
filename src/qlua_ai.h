/*
 * The script module "ai": what an AI profile calls to manage its tasks and
 * timers and to steer, aim and fight with the current pilot.
 */
#pragma once

#include "qlua.h"

extern const luaL_Reg aiL_methods[];
