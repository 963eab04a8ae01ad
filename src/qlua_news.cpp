/*
 * Script module news: reading articles.  Publishing and withdrawing them
 * come with the news list itself.
 */
#include "qlua_news.h"

#include "array.h"

LuaArticle *lua_pusharticle( lua_State *L, LuaArticle id )
{
   return (LuaArticle *)qlua_pushValue( L, "news", &id, sizeof( id ) );
}

int lua_isarticle( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "news" );
}

news_t *luaL_validarticle( lua_State *L, int ind )
{
   LuaArticle *id = (LuaArticle *)qlua_checkValue( L, ind, "news" );
   news_t     *n  = news_get( *id );
   if ( n == NULL )
      luaL_error( L, _( "Article is old" ) );
   return n;
}

static int newsL_get( lua_State *L )
{
   lua_newtable( L );
   int k = 1;
   for ( int i = 0; i < array_size( news_list ); i++ ) {
      const news_t *n = &news_list[i];
      if ( n->title == NULL || n->desc == NULL || n->faction == NULL )
         continue;
      lua_pusharticle( L, n->id );
      lua_rawseti( L, -2, k++ );
   }
   return 1;
}

static int newsL_title( lua_State *L )
{
   lua_pushstring( L, luaL_validarticle( L, 1 )->title );
   return 1;
}

static int newsL_desc( lua_State *L )
{
   lua_pushstring( L, luaL_validarticle( L, 1 )->desc );
   return 1;
}

static int newsL_faction( lua_State *L )
{
   lua_pushstring( L, luaL_validarticle( L, 1 )->faction );
   return 1;
}

static int newsL_date( lua_State *L )
{
   lua_pushnumber( L, (double)luaL_validarticle( L, 1 )->date );
   return 1;
}

static int newsL_eq( lua_State *L )
{
   LuaArticle a = *(LuaArticle *)qlua_checkValue( L, 1, "news" );
   LuaArticle b = *(LuaArticle *)qlua_checkValue( L, 2, "news" );
   lua_pushboolean( L, a == b );
   return 1;
}

const luaL_Reg news_methods[] = {
   { "get", newsL_get },
   { "title", newsL_title },
   { "desc", newsL_desc },
   { "faction", newsL_faction },
   { "date", newsL_date },
   { "__eq", newsL_eq },
   { 0, 0 },
};
