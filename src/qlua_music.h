/*
 * Script module music: load, start, pause, resume and fade out the streamed
 * music and schedule the music script's choices.
 */
#pragma once

#include <lua.hpp>

#include "qlua.h"

/* The module's functions. */
extern const luaL_Reg musicL_methods[];

/* Registers the music module into an environment; 0. */
int qlua_loadMusic( qlua_env env );
