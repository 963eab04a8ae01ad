/*
 * The string library's pattern functions, charged to the script budget by
 * the work they do.
 */
#pragma once

#include <lua.hpp>

/* Replaces string.find, match, gmatch and gsub of the state's string
 * library by the counting matcher. */
void qlua_patternRegister( lua_State *L );
