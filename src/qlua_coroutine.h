/*
 * The coroutine library's resume and wrap, bounded in how deep coroutines
 * may resume one another.
 */
#pragma once

#include <lua.hpp>

/* Coroutines one resume may stand inside (a coroutine resumed from the
 * main thread is at depth 1).  Scripts resume a coroutine from another a
 * level or two deep; each level holds native stack, and an error unwinding
 * through them copies its message once per level. */
#define QLUA_COROUTINE_DEPTH 200

/* Replaces coroutine.resume and coroutine.wrap of the state's coroutine
 * library by the depth-counting ones. */
void qlua_coroutineRegister( lua_State *L );
