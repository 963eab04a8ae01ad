/*
 * The utf8 script module: string functions over the code points of UTF-8
 * text (decoding, positions, case mapping, display widths) and the
 * Unicode-aware pattern functions find, match, gmatch and gsub.
 */
#pragma once

#include <lua.hpp>

/* Pushes the utf8 module table, made the global `utf8` (and entered as a
 * loaded module) on first use and reused after; returns 1. */
int luaopen_utf8( lua_State *L );
