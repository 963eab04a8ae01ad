/*
 * Script module news and the article handle.
 */
#pragma once

#include "news.h"
#include "qlua.h"

/* Payload of an article handle: the article's id. */
typedef int LuaArticle;

/* Method table of the news module (also the metatable of article handles). */
extern const luaL_Reg news_methods[];

/* Pushes a new article handle; returns its payload. */
LuaArticle *lua_pusharticle( lua_State *L, LuaArticle id );
/* True when the value at ind is an article handle. */
int lua_isarticle( lua_State *L, int ind );
/* The live article of the handle at ind, or the script error "Article is old". */
news_t *luaL_validarticle( lua_State *L, int ind );
