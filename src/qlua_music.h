/*
 * Script module music: load, start, pause, resume and fade out the streamed
 * music and schedule the music script's choices.
 */
#pragma once

#include <lua.hpp>

/* The module's functions. */
extern const luaL_Reg musicL_methods[];

#if __has_include( "qlua.h" )
#include "qlua.h"
/* Registers the music module into an environment; 0. */
int qlua_loadMusic( qlua_env env );
#endif
