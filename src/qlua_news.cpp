/*
 * Script module news: publishing, tagging, finding and withdrawing news
 * articles; an article handle holds the article's id.
 */
#include "qlua_news.h"
#include "qxml_lua.h"

#include <stdlib.h>
#include <string.h>

#include "land.h"
#include "log.h"
#include "qlua_time.h"

/* A new article is shown until then unless the script says otherwise. */
#define NEWS_DEFAULT_REMOVAL ( (GameTime)50000000000000LL )

// A handle holds an id and no pointer, so a script may keep it longer than the article exists;
// luaL_validarticle looks the article up again on each use.
LuaArticle *lua_pusharticle( lua_State *L, LuaArticle id )
{
   return (LuaArticle *)qlua_pushValue( L, "news", &id, sizeof( id ) );
}

int lua_isarticle( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "news" );
}

// Never returns null: an id that news_get no longer finds raises an error, so callers use the
// result directly.
news_t *luaL_validarticle( lua_State *L, int ind )
{
   LuaArticle *id = (LuaArticle *)qlua_checkValue( L, ind, "news" );
   news_t     *n  = news_get( *id );
   if ( n == NULL )
      luaL_error( L, _( "Article is old" ) );
   return n;
}

/* Whether the value is a date: a number, a numeric string or a time. */
static int newsL_isDate( lua_State *L, int ind )
{
   return lua_isnumber( L, ind ) || lua_istime( L, ind );
}

// Call it only after newsL_isDate has accepted the value, since lua_tonumber silently turns
// anything else into 0. The cast drops fractions.
static GameTime newsL_toDate( lua_State *L, int ind )
{
   if ( lua_istime( L, ind ) )
      return *lua_totime( L, ind );
   return (GameTime)lua_tonumber( L, ind );
}

/* The landed planet's bar shows what changed. */
static void newsL_refresh( void )
{
   if ( landed && land_planet != NULL ) {
      generate_news( land_planet->faction );
      bar_regen();
   }
}

/* Creates one article from the table at ind; 1 when created. */
static int newsL_addFromTable( lua_State *L, int ind )
{
   // Texts fill the slots in order of appearance as faction, title and content, and dates may
   // stand anywhere between them. A numeric string counts as a date, so a title of "300" fills no
   // slot. Texts after the third are ignored.
   const char *str[3]  = { NULL, NULL, NULL };
   int         nstr    = 0;
   GameTime    date    = qorv_time;
   GameTime    date_rm = NEWS_DEFAULT_REMOVAL;
   int         dates   = 0;
   lua_Integer len = (lua_Integer)lua_objlen( L, ind );
   for ( lua_Integer i = 1; i <= len; i++ ) {
      lua_rawgeti( L, ind, i );
      if ( newsL_isDate( L, -1 ) ) {
         /* The first date is the removal date, the second the publication. */
         if ( dates++ == 0 )
            date_rm = newsL_toDate( L, -1 );
         else
            date = newsL_toDate( L, -1 );
      }
      else if ( lua_type( L, -1 ) == LUA_TSTRING && nstr < 3 )
         str[nstr++] = qxml_checkSaveNews( L, -1 );
      lua_pop( L, 1 );
   }
   if ( nstr < 3 ) {
      WARN( "Bad arguments" );
      return 0;
   }
   // new_article takes title, content and faction, while the table lists the faction first, hence
   // the order 1, 2, 0.
   new_article( str[1], str[2], str[0], date, date_rm );
   return 1;
}

// Publishes either one article from separate arguments, returning its handle, or a list of article
// tables, returning nothing. The bar is refreshed once, after the whole list.
static int newsL_add( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( lua_istable( L, 1 ) ) {
      for ( lua_Integer i = 1;; i++ ) {
         lua_rawgeti( L, 1, i );
         if ( lua_isnil( L, -1 ) ) {
            lua_pop( L, 1 );
            break;
         }
         // Elements that are not tables are skipped, so a flat table of three texts publishes
         // nothing; it has to be wrapped in another table.
         if ( lua_istable( L, -1 ) )
            newsL_addFromTable( L, lua_gettop( L ) );
         lua_pop( L, 1 );
      }
      newsL_refresh();
      return 0;
   }

   for ( int i = 1; i <= 3; i++ )
      if ( !lua_isstring( L, i ) ) {
         WARN( "\nBad arguments, use addArticle(\"Faction\",\"Title\",\"Content\",[date,[date_to_rm]])" );
         return 0;
      }
   const char *faction = qxml_checkSaveNews( L, 1 );
   const char *title   = qxml_checkSaveNews( L, 2 );
   const char *content = qxml_checkSaveNews( L, 3 );
   // Argument 4 is the removal date and argument 5 the publication date, the same order as in a
   // table. A missing or unusable one falls back to its default.
   GameTime    date_rm = newsL_isDate( L, 4 ) ? newsL_toDate( L, 4 ) : NEWS_DEFAULT_REMOVAL;
   GameTime    date    = newsL_isDate( L, 5 ) ? newsL_toDate( L, 5 ) : qorv_time;
   news_t     *n       = new_article( title, content, faction, date, date_rm );
   lua_pusharticle( L, n->id );
   newsL_refresh();
   return 1;
}

// Withdraws one article, or each article in a table whatever its keys, and hands argument 1 back.
static int newsL_rm( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( lua_istable( L, 1 ) ) {
      lua_pushnil( L );
      while ( lua_next( L, 1 ) != 0 ) {
         free_article( luaL_validarticle( L, -1 )->id );
         lua_pop( L, 1 );
      }
   }
   else
      free_article( luaL_validarticle( L, 1 )->id );
   newsL_refresh();
   lua_pushvalue( L, 1 );
   return 1;
}

// Lists the articles matching the argument: none gives all complete ones, a number those published
// at exactly that time, and a text those whose title, content, faction or tag equals it. A numeric
// string is treated as a date.
static int newsL_get( lua_State *L )
{
   int         bydate = 0;
   GameTime    date   = 0;
   const char *text   = NULL;
   if ( !lua_isnoneornil( L, 1 ) ) {
      if ( lua_isnumber( L, 1 ) ) {
         bydate = 1;
         date   = (GameTime)lua_tonumber( L, 1 );
      }
      else if ( lua_type( L, 1 ) == LUA_TSTRING )
         text = lua_tostring( L, 1 );
      else
         return QLUA_INVALID_PARAMETER( L );
   }
   lua_newtable( L );
   int k = 1;
   for ( news_t *n = news_list; n != NULL; n = n->next ) {
      // Incomplete entries are passed over, which also keeps null out of the comparisons below;
      // the tag may be null and is tested there.
      if ( n->title == NULL || n->desc == NULL || n->faction == NULL )
         continue;
      if ( bydate && n->date != date )
         continue;
      if ( text != NULL && strcmp( n->title, text ) != 0 && strcmp( n->desc, text ) != 0 &&
           strcmp( n->faction, text ) != 0 && ( n->tag == NULL || strcmp( n->tag, text ) != 0 ) )
         continue;
      lua_pusharticle( L, n->id );
      // k advances only on a match, so the result is a list without gaps.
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
   // The date comes out as a plain number, the form in which newsL_get accepts one.
   lua_pushinteger( L, (lua_Integer)luaL_validarticle( L, 1 )->date );
   return 1;
}

static void newsL_setTag( news_t *n, const char *tag )
{
   // An article without a tag has null here, which free accepts.
   free( n->tag );
   n->tag = strdup( tag );
}

// Tags one article or a table of them. The result follows the first argument: the table comes back
// for a table, the tag text for a single handle.
static int newsL_bind( lua_State *L )
{
   QLUA_CHECKRW( L );
   int table = lua_istable( L, 1 );
   if ( table ) {
      /* Every element must be a live article before any is changed. */
      lua_pushnil( L );
      while ( lua_next( L, 1 ) != 0 ) {
         luaL_validarticle( L, -1 );
         lua_pop( L, 1 );
      }
   }
   else
      luaL_validarticle( L, 1 );
   if ( !lua_isstring( L, 2 ) ) {
      WARN( "\n2nd argument is invalid, use a string" );
      return 0;
   }
   // The text is checked before the first tag is set, so a refused one raises with every article
   // unchanged.
   const char *tag = qxml_checkSaveNews( L, 2 );
   if ( table ) {
      lua_pushnil( L );
      while ( lua_next( L, 1 ) != 0 ) {
         newsL_setTag( luaL_validarticle( L, -1 ), tag );
         lua_pop( L, 1 );
      }
      lua_pushvalue( L, 1 );
   }
   else {
      newsL_setTag( luaL_validarticle( L, 1 ), tag );
      lua_pushstring( L, tag );
   }
   return 1;
}

// Compares ids without looking the articles up, so separate handles to one article are equal and
// handles to withdrawn articles can still be compared.
static int newsL_eq( lua_State *L )
{
   LuaArticle a = *(LuaArticle *)qlua_checkValue( L, 1, "news" );
   LuaArticle b = *(LuaArticle *)qlua_checkValue( L, 2, "news" );
   lua_pushboolean( L, a == b );
   return 1;
}

const luaL_Reg news_methods[] = {
   { "add", newsL_add },
   { "rm", newsL_rm },
   { "get", newsL_get },
   { "title", newsL_title },
   { "desc", newsL_desc },
   { "faction", newsL_faction },
   { "date", newsL_date },
   { "bind", newsL_bind },
   { "__eq", newsL_eq },
   { 0, 0 },
};
