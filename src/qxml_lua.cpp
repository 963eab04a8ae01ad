/*
 * Lua values in saved-game XML.
 *
 * Each entry of an environment becomes one <data> element carrying its key
 * and the kind of its value; tables nest.  Keys and strings that are not
 * plain XML text are stored in base64 so that any byte survives.
 */
#include "qxml_lua.h"

#include <algorithm>
#include <charconv>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "base64.h"
#include "faction.h"
#include "mission.h"
#include "qlua_commodity.h"
#include "qlua_faction.h"
#include "qlua_outfit.h"
#include "qlua_time.h"
#include "qlua_vec2.h"
#include "save.h"
#include "ship.h"
#include "space.h"

/* Tables on the path being written now (per save): a table met again here
 * contains itself, and writing it again would never end. */
static const void **qxml_writing = NULL;

/* The script whose environment is being written (per save), for warnings. */
static const char *qxml_owner = NULL;

/* The room the saved globals of all scripts have in the document being
 * written (per document, set by qxml_saveBudget; negative: no limit),
 * what they took so far, and where the environment being written began. */
static int64_t qxml_budget  = -1;
static int64_t qxml_globals = 0;
static int64_t qxml_base    = -1;
static int     qxml_warn    = 1; /* Whether globals left out are warned. */
static int     qxml_full    = 0; /* The environment being written has no room left. */
static int     qxml_cut     = 0; /* The document left globals out for room. */

/* What a <data> element takes besides its key and its text. */
#define QXML_ENTRY_BYTES 64

/* Names every environment is given at creation: a save never sets them. */
static const char *qxml_reserved[] = { "__RW", "_G", "require", "kelv" };

void qxml_numberText( char *buf, size_t size, double n )
{
   /* The shortest text that reads back as exactly this double. */
   std::to_chars_result r = std::to_chars( buf, buf + size - 1, n );
   *r.ptr                 = '\0';
}

int qxml_isPlainText( const char *s, size_t len )
{
   const unsigned char *p = (const unsigned char *)s;
   for ( size_t i = 0; i < len; ) {
      unsigned char c = p[i];
      if ( c < 0x80 ) {
         if ( c < 0x20 && c != '\t' && c != '\n' && c != '\r' )
            return 0;
         i++;
         continue;
      }
      /* Lead byte: the number of continuation bytes and the least first one. */
      int           n;
      unsigned char min = 0x80;
      if ( c < 0xC2 )
         return 0; /* stray continuation, or overlong 0xC0 and 0xC1 */
      else if ( c < 0xE0 )
         n = 1;
      else if ( c < 0xF0 ) {
         n = 2;
         if ( c == 0xE0 )
            min = 0xA0;
      } else if ( c < 0xF8 ) {
         n = 3;
         if ( c == 0xF0 )
            min = 0x90;
      } else if ( c < 0xFC ) {
         n = 4;
         if ( c == 0xF8 )
            min = 0x88;
      } else if ( c < 0xFE ) {
         n = 5;
         if ( c == 0xFC )
            min = 0x84;
      } else
         return 0;
      if ( i + n >= len )
         return 0;
      if ( p[i + 1] < min )
         return 0;
      for ( int k = 1; k <= n; k++ )
         if ( p[i + k] < 0x80 || p[i + k] > 0xBF )
            return 0;
      i += n + 1;
   }
   return 1;
}

/* The length of base64_encode's text for len bytes: four characters for
 * each three bytes begun, and a line feed after every 76 but the last. */
static size_t qxml_base64Len( size_t len )
{
   size_t n = 4 * ( ( len + 2 ) / 3 );
   return ( n > 0 ) ? n + ( n - 1 ) / 76 : 0;
}

/* Raises the script error of a text that takes saved bytes, too many. */
static void qxml_tooLong( lua_State *L, size_t saved )
{
   char msg[128];
   snprintf( msg, sizeof( msg ),
             _( "Text takes %lu bytes in a saved game, more than the %d it may." ),
             (unsigned long)saved, XML_TEXT_MAX );
   luaL_error( L, "%s", msg );
}

/* Whether a key or string is written as it is: plain text that an XML
 * file can also hold (the five- and six-byte forms, surrogates and the
 * like are plain but no XML character, and written as they are they
 * failed every save). */
static int qxml_writesPlain( const char *s, size_t len )
{
   return qxml_isPlainText( s, len ) && xml_isXmlText( s, len );
}

size_t qxml_savedLen( const char *s, size_t len, int attr )
{
   if ( qxml_writesPlain( s, len ) )
      return xml_writtenLen( s, len, attr );
   return qxml_base64Len( len ); /* All of it safe to write as it is. */
}

const char *qxml_checkSaveText( lua_State *L, int idx, int attr )
{
   size_t      len;
   const char *s     = luaL_checklstring( L, idx, &len );
   size_t      saved = xml_writtenLen( s, len, attr );
   if ( saved > XML_TEXT_MAX )
      qxml_tooLong( L, saved );
   if ( !qxml_writesPlain( s, len ) )
      luaL_error( L, _( "Text holds a byte that a saved game cannot hold (a control "
                        "character or invalid UTF-8)." ) );
   save_checkRoom( L, saved );
   return s;
}

const char *qxml_checkSaveNews( lua_State *L, int idx )
{
   size_t      len;
   const char *s   = luaL_checklstring( L, idx, &len );
   size_t      esc = 0;
   for ( size_t i = 0; i < len; i++ )
      esc += ( s[i] == 27 );
   if ( esc == 0 )
      return qxml_checkSaveText( L, idx, 1 );
   /* Checked as written: each escape character becomes "\027". */
   char *plain = (char *)malloc( len + 1 );
   if ( plain == NULL )
      luaL_error( L, _( "Out of memory." ) );
   for ( size_t i = 0; i <= len; i++ )
      plain[i] = ( s[i] == 27 ) ? '0' : s[i];
   int    ok    = qxml_writesPlain( plain, len );
   size_t saved = xml_writtenLen( plain, len, 1 ) + 3 * esc;
   free( plain );
   if ( !ok )
      luaL_error( L, _( "Text holds a byte that a saved game cannot hold (a control "
                        "character or invalid UTF-8)." ) );
   if ( saved > XML_TEXT_MAX )
      qxml_tooLong( L, saved );
   save_checkRoom( L, saved );
   return s;
}

void qxml_saveNameAttribute( xmlTextWriterPtr writer, const char *name,
                             size_t name_len )
{
   if ( qxml_writesPlain( name, name_len ) ) {
      xmlw_attr( writer, "name", "%s", name );
      return;
   }
   char *enc = base64_encode( NULL, name, name_len );
   xmlw_attr( writer, "name_base64", "%s", enc );
   free( enc );
}

/* Opens a <data> element with its type and key attributes. */
static void qxml_startData( xmlTextWriterPtr writer, const char *type,
                            const char *name, size_t name_len, int keynum )
{
   xmlw_startElem( writer, "data" );
   xmlw_attr( writer, "type", "%s", type );
   qxml_saveNameAttribute( writer, name, name_len );
   if ( keynum )
      xmlw_attr( writer, "keynum", "1" );
}

void qxml_saveData( xmlTextWriterPtr writer, const char *type,
                    const char *name, size_t name_len, const char *value,
                    int keynum )
{
   qxml_startData( writer, type, name, name_len, keynum );
   xmlw_str( writer, "%s", value );
   xmlw_endElem( writer );
}

static int qxml_isWriting( const void *t )
{
   for ( int i = 0; qxml_writing != NULL && i < array_size( qxml_writing ); i++ )
      if ( qxml_writing[i] == t )
         return 1;
   return 0;
}

/* Writes the table at the top of the stack as a "table" element. */
static void qxml_persistTable( lua_State *L, xmlTextWriterPtr writer,
                               const char *name, size_t len, int keynum )
{
   const void *t = lua_topointer( L, -1 );
   if ( qxml_writing != NULL && array_size( qxml_writing ) >= QXML_TABLE_DEPTH_MAX ) {
      WARN_AS( "qxml_persistDataNode",
               "Script '%s': table '%.40s' is nested deeper than %d tables; it is not saved.",
               ( qxml_owner != NULL ) ? qxml_owner : "", name, QXML_TABLE_DEPTH_MAX );
      return;
   }
   if ( qxml_isWriting( t ) ) {
      WARN_AS( "qxml_persistDataNode",
               "Table '%s' contains itself; the cycle is not saved.", name );
      return;
   }
   if ( qxml_writing == NULL )
      qxml_writing = array_create( const void * );
   array_push_back( &qxml_writing, t );

   qxml_startData( writer, "table", name, len, keynum );
   lua_pushnil( L );
   while ( lua_next( L, -2 ) != 0 ) {
      if ( qxml_full ) {
         lua_pop( L, 2 );
         break;
      }
      qxml_persistDataNode( L, writer, 1 );
   }
   xmlw_endElem( writer );

   array_erase( &qxml_writing, array_end( qxml_writing ) - 1,
                array_end( qxml_writing ) );
   if ( array_size( qxml_writing ) == 0 ) {
      array_free( qxml_writing );
      qxml_writing = NULL;
   }
}

/* The name of a system id, or null when there is no such system. */
static const char *qxml_systemName( int id )
{
   if ( systems_stack == NULL || id < 0 || id >= array_size( systems_stack ) )
      return NULL;
   return systems_stack[id].name;
}

/* Writes a userdata of one of the saveable handle types; others write nothing.
 * Handles are recognised by their type's metatable and read by their payload:
 * planet and system a 32-bit index, jump two system ids, faction a 64-bit id,
 * ship, commodity and outfit a pointer. */
static void qxml_persistUserdata( lua_State *L, xmlTextWriterPtr writer,
                                  const char *name, size_t len, int keynum )
{
   char buf[2 * QXML_NUMBER_MAX];
   if ( qlua_isValue( L, -1, "planet" ) ) {
      const Planet *p = planet_getIndex( *(const int32_t *)lua_touserdata( L, -1 ) );
      if ( p == NULL ) {
         WARN_AS( "qxml_persistDataNode", "Failed to save invalid planet." );
         return;
      }
      qxml_saveData( writer, "planet", name, len, p->name, keynum );
   } else if ( qlua_isValue( L, -1, "system" ) ) {
      const char *sys = qxml_systemName( *(const int32_t *)lua_touserdata( L, -1 ) );
      if ( sys == NULL ) {
         WARN_AS( "qxml_persistDataNode", "Failed to save invalid system." );
         return;
      }
      qxml_saveData( writer, "system", name, len, sys, keynum );
   } else if ( lua_isfaction( L, -1 ) ) {
      /* A faction gone since (a dynamic one) is dropped without a word. */
      int64_t id = lua_tofaction( L, -1 );
      if ( faction_isFaction( id ) && faction_name( id ) != NULL )
         qxml_saveData( writer, "faction", name, len, faction_name( id ), keynum );
   } else if ( qlua_isValue( L, -1, "ship" ) ) {
      const Ship *ship = *(const Ship *const *)lua_touserdata( L, -1 );
      if ( ship != NULL && ship->name != NULL )
         qxml_saveData( writer, "ship", name, len, ship->name, keynum );
   } else if ( lua_istime( L, -1 ) ) {
      snprintf( buf, sizeof( buf ), "%ld", (long)*lua_totime( L, -1 ) );
      qxml_saveData( writer, "time", name, len, buf, keynum );
   } else if ( qlua_isValue( L, -1, "jump" ) ) {
      const int32_t *ids  = (const int32_t *)lua_touserdata( L, -1 );
      const char    *from = qxml_systemName( ids[0] );
      const char    *to   = qxml_systemName( ids[1] );
      if ( from == NULL || to == NULL ) {
         WARN_AS( "qxml_persistDataNode", "Failed to save invalid jump." );
         return;
      }
      qxml_startData( writer, "jump", name, len, keynum );
      xmlw_attr( writer, "dest", "%s", to );
      xmlw_str( writer, "%s", from );
      xmlw_endElem( writer );
   } else if ( lua_iscommodity( L, -1 ) ) {
      const Commodity *com = lua_tocommodity( L, -1 );
      if ( com == NULL || com->name == NULL ) {
         WARN_AS( "qxml_persistDataNode", "Failed to save invalid commodity." );
         return;
      }
      if ( !com->temporary ) {
         qxml_saveData( writer, "commodity", name, len, com->name, keynum );
         return;
      }
      /* A mission's own cargo type exists only in the save: it is written
       * whole, so that it can be made again even when no hold carries it. */
      qxml_startData( writer, "commodity", name, len, keynum );
      xmlw_attr( writer, "temp", "%d", com->temporary );
      xmlw_startElem( writer, "commodity" );
      int ret = missions_saveTempCommodity( writer, com );
      xmlw_endElem( writer );
      xmlw_endElem( writer );
      if ( ret != 0 )
         WARN_AS( "qxml_persistDataNode", "Failed to save invalid commodity." );
   } else if ( lua_isoutfit( L, -1 ) ) {
      const Outfit *o = lua_tooutfit( L, -1 );
      if ( o != NULL && o->name != NULL )
         qxml_saveData( writer, "outfit", name, len, o->name, keynum );
   } else if ( lua_isvector( L, -1 ) ) {
      Vec2 *v = lua_tovector( L, -1 );
      qxml_startData( writer, "vec2", name, len, keynum );
      /* Exact components, so a saved position reads back unchanged. */
      qxml_numberText( buf, sizeof( buf ), v->x );
      xmlw_attr( writer, "x", "%s", buf );
      qxml_numberText( buf, sizeof( buf ), v->y );
      xmlw_attr( writer, "y", "%s", buf );
      xmlw_endElem( writer );
   }
}

/* Whether an entry taking bytes (its key and text) leaves the saved
 * globals within their room: once one does not, it and every entry of the
 * environment after it are left out, warned once. */
static int qxml_overBudget( xmlTextWriterPtr writer, const char *name, size_t bytes )
{
   if ( qxml_full )
      return 1;
   if ( qxml_budget < 0 || qxml_base < 0 )
      return 0;
   int64_t used = qxml_globals + xmlw_bytes( writer ) - qxml_base;
   if ( used + (int64_t)bytes + QXML_ENTRY_BYTES <= qxml_budget )
      return 0;
   qxml_full = 1;
   qxml_cut  = 1;
   if ( qxml_warn )
      WARN_AS( "qxml_persistDataNode",
               "Script '%s': its saved values would pass the %ld bytes a saved game may hold; "
               "'%.40s' and what follows are not saved.",
               ( qxml_owner != NULL ) ? qxml_owner : "", (long)SAVE_MAX, name );
   return 1;
}

void qxml_saveBudget( int64_t budget, int warn )
{
   qxml_budget  = budget;
   qxml_warn    = warn;
   qxml_globals = 0;
   qxml_cut     = 0;
}

int64_t qxml_savedGlobals( int *cut )
{
   *cut = qxml_cut;
   return qxml_globals;
}

int qxml_persistDataNode( lua_State *L, xmlTextWriterPtr writer, int intable )
{
   char        numkey[QXML_NUMBER_MAX];
   const char *name;
   size_t      len;
   int         keynum = 0;

   /* A number key is converted on a copy so the traversal is not disturbed. */
   switch ( lua_type( L, -2 ) ) {
   case LUA_TNUMBER:
      qxml_numberText( numkey, sizeof( numkey ), lua_tonumber( L, -2 ) );
      name   = numkey;
      len    = strlen( numkey );
      keynum = 1;
      break;
   case LUA_TSTRING:
      name = lua_tolstring( L, -2, &len );
      break;
   default:
      lua_pop( L, 1 );
      return 0;
   }

   /* What a save cannot hold is left out, never written to fail the save.
    * A text is measured only once it is known to fit what room is left
    * (it takes at least its length, or is too long by itself), so that a
    * save spends no more time on the globals it leaves out than on those
    * it writes. */
   size_t      slen = 0;
   const char *s    = ( lua_type( L, -1 ) == LUA_TSTRING ) ? lua_tolstring( L, -1, &slen ) : NULL;
   if ( qxml_overBudget( writer, name, std::min( len + slen, (size_t)XML_TEXT_MAX ) ) ) {
      lua_pop( L, 1 );
      return 0;
   }
   size_t saved = qxml_savedLen( name, len, 1 ), keysaved = saved;
   if ( saved <= XML_TEXT_MAX && s != NULL )
      saved = qxml_savedLen( s, slen, 0 );
   if ( saved <= XML_TEXT_MAX &&
        qxml_overBudget( writer, name, keysaved + ( ( s != NULL ) ? saved : 0 ) ) ) {
      lua_pop( L, 1 );
      return 0;
   }
   if ( saved > XML_TEXT_MAX ) {
      WARN_AS( "qxml_persistDataNode",
               "Script '%s': '%.40s' takes %lu bytes in a saved game, more than the %d it "
               "may; it is not saved.",
               ( qxml_owner != NULL ) ? qxml_owner : "", name, (unsigned long)saved,
               XML_TEXT_MAX );
      lua_pop( L, 1 );
      return 0;
   }

   char buf[QXML_NUMBER_MAX];
   switch ( lua_type( L, -1 ) ) {
   case LUA_TBOOLEAN:
      qxml_saveData( writer, "bool", name, len,
                     lua_toboolean( L, -1 ) ? "1" : "0", keynum );
      break;
   case LUA_TNUMBER:
      qxml_numberText( buf, sizeof( buf ), lua_tonumber( L, -1 ) );
      qxml_saveData( writer, "number", name, len, buf, keynum );
      break;
   case LUA_TSTRING: {
      size_t      slen;
      const char *s = lua_tolstring( L, -1, &slen );
      if ( qxml_writesPlain( s, slen ) )
         qxml_saveData( writer, "string", name, len, s, keynum );
      else {
         char *enc = base64_encode( NULL, s, slen );
         qxml_saveData( writer, "string_base64", name, len, enc, keynum );
         free( enc );
      }
      break;
   }
   case LUA_TTABLE:
      if ( !intable ) {
         /* At top level only tables marked for saving are written.  Read
          * raw: saving runs no script code, whatever metatable the table has. */
         lua_pushliteral( L, "__save" );
         lua_rawget( L, -2 );
         int save = lua_toboolean( L, -1 );
         lua_pop( L, 1 );
         if ( !save )
            break;
      }
      qxml_persistTable( L, writer, name, len, keynum );
      break;
   case LUA_TUSERDATA:
      qxml_persistUserdata( L, writer, name, len, keynum );
      break;
   default:
      break;
   }
   lua_pop( L, 1 );
   return 0;
}

/* Pushes the key of a <data> element; false when it has none. */
static int qxml_pushKey( lua_State *L, xmlNodePtr node )
{
   xmlChar *keynum = xmlGetProp( node, (const xmlChar *)"keynum" );
   xmlChar *name   = xmlGetProp( node, (const xmlChar *)"name" );
   int      ret    = 1;
   if ( keynum != NULL && name != NULL ) {
      /* Lua raises an error for a NaN index, and outside a protected call
       * that error ends the program. */
      double k = strtod( (const char *)name, NULL );
      if ( isnan( k ) ) {
         WARN_AS( "qxml_unpersistDataNode", "Invalid number key '%s' in save, skipping.",
                  (const char *)name );
         ret = 0;
      } else
         lua_pushnumber( L, k );
   } else if ( name != NULL )
      lua_pushstring( L, (const char *)name );
   else {
      xmlChar *b64 = xmlGetProp( node, (const xmlChar *)"name_base64" );
      if ( b64 != NULL ) {
         size_t len;
         char  *dec = base64_decode_cstr( &len, (const char *)b64 );
         if ( dec != NULL )
            lua_pushlstring( L, dec, len );
         else
            ret = 0;
         free( dec );
         xmlFree( b64 );
      } else
         ret = 0;
   }
   xmlFree( keynum );
   xmlFree( name );
   return ret;
}

static double qxml_propNumber( xmlNodePtr node, const char *name )
{
   xmlChar *p = xmlGetProp( node, (const xmlChar *)name );
   double   v = ( p != NULL ) ? strtod( (const char *)p, NULL ) : 0.;
   xmlFree( p );
   return v;
}

/* Pushes the value of a <data> element; false (nothing pushed) when it cannot be made. */
/* The temporary commodity described by the last "commodity" child, made
 * again when needed; null when there is none. */
static Commodity *qxml_tempCommodity( xmlNodePtr node )
{
   xmlNodePtr desc = NULL;
   for ( xmlNodePtr c = node->children; c != NULL; c = c->next )
      if ( c->type == XML_ELEMENT_NODE && xmlStrcmp( c->name, (const xmlChar *)"commodity" ) == 0 )
         desc = c;
   return ( desc != NULL ) ? missions_loadTempCommodity( desc ) : NULL;
}

static int qxml_pushValue( lua_State *L, xmlNodePtr node, const char *type,
                           const char *text )
{
   if ( strcmp( type, "table" ) == 0 ) {
      lua_newtable( L );
      qxml_unpersistDataNode( L, node->children );
   } else if ( strcmp( type, "number" ) == 0 )
      lua_pushnumber( L, ( text != NULL ) ? strtod( text, NULL ) : 0. );
   else if ( strcmp( type, "bool" ) == 0 )
      lua_pushboolean( L, ( text != NULL ) && strtol( text, NULL, 10 ) != 0 );
   else if ( strcmp( type, "string" ) == 0 )
      lua_pushstring( L, ( text != NULL ) ? text : "" );
   else if ( strcmp( type, "string_base64" ) == 0 ) {
      size_t len;
      char  *dec = base64_decode_cstr( &len, ( text != NULL ) ? text : "" );
      if ( dec == NULL ) {
         WARN_AS( "qxml_unpersistDataNode", "Invalid base64 string in save." );
         return 0;
      }
      lua_pushlstring( L, dec, len );
      free( dec );
   } else if ( strcmp( type, "time" ) == 0 )
      lua_pushtime( L, ( text != NULL ) ? strtoll( text, NULL, 10 ) : 0 );
   else if ( strcmp( type, "planet" ) == 0 ) {
      const Planet *p = ( text != NULL ) ? planet_get( text ) : NULL;
      if ( p == NULL ) {
         WARN_AS( "qxml_unpersistDataNode", "Failed to load nonexistent planet '%s'",
                  ( text != NULL ) ? text : "" );
         return 0;
      }
      int32_t id = p->id;
      qlua_pushValue( L, "planet", &id, sizeof( id ) );
   } else if ( strcmp( type, "system" ) == 0 ) {
      const StarSystem *sys = ( text != NULL ) ? system_get( text ) : NULL;
      if ( sys == NULL ) {
         WARN_AS( "qxml_unpersistDataNode", "Failed to load nonexistent system '%s'",
                  ( text != NULL ) ? text : "" );
         return 0;
      }
      int32_t id = sys->id;
      qlua_pushValue( L, "system", &id, sizeof( id ) );
   } else if ( strcmp( type, "faction" ) == 0 ) {
      /* An unknown faction (warned by the lookup) would be a handle to nothing. */
      int64_t id = ( text != NULL ) ? faction_get( text ) : 0;
      if ( !faction_isFaction( id ) )
         return 0;
      lua_pushfaction( L, id );
   } else if ( strcmp( type, "ship" ) == 0 ) {
      /* An unknown ship would be a handle to nothing: the key stays unset. */
      const Ship *ship = ( text != NULL ) ? ship_get( text ) : NULL;
      if ( ship == NULL )
         return 0;
      qlua_pushValue( L, "ship", &ship, sizeof( ship ) );
   } else if ( strcmp( type, "jump" ) == 0 ) {
      char             *dest = xml_nodeProp( node, "dest" );
      const StarSystem *from = ( text != NULL ) ? system_get( text ) : NULL;
      const StarSystem *to   = ( dest != NULL ) ? system_get( dest ) : NULL;
      if ( from == NULL || to == NULL ) {
         WARN_AS( "qxml_unpersistDataNode",
                  "Failed to load nonexistent jump from '%s' to '%s'",
                  ( text != NULL ) ? text : "", ( dest != NULL ) ? dest : "" );
         free( dest );
         return 0;
      }
      free( dest );
      int32_t ids[2] = { from->id, to->id };
      qlua_pushValue( L, "jump", ids, sizeof( ids ) );
   } else if ( strcmp( type, "commodity" ) == 0 ) {
      /* An unknown commodity (warned by the lookup) leaves the key unset. */
      Commodity *com = ( qxml_propNumber( node, "temp" ) != 0. ) ? qxml_tempCommodity( node )
                       : ( text != NULL )                      ? commodity_get( text )
                                                               : NULL;
      if ( com == NULL )
         return 0;
      lua_pushcommodity( L, com );
   } else if ( strcmp( type, "outfit" ) == 0 ) {
      const Outfit *o = ( text != NULL ) ? outfit_get( text ) : NULL;
      if ( o == NULL )
         return 0;
      lua_pushoutfit( L, o );
   } else if ( strcmp( type, "vec2" ) == 0 ) {
      Vec2 v;
      vect_cset( &v, qxml_propNumber( node, "x" ), qxml_propNumber( node, "y" ) );
      lua_pushvector( L, v );
   } else {
      WARN_AS( "qxml_unpersistDataNode", "Unknown Lua data type: %s", type );
      return 0;
   }
   return 1;
}

int qxml_unpersistDataNode( lua_State *L, xmlNodePtr parent )
{
   for ( xmlNodePtr node = parent; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE ||
           xmlStrcmp( node->name, (const xmlChar *)"data" ) != 0 )
         continue;
      xmlChar *type = xmlGetProp( node, (const xmlChar *)"type" );
      if ( type == NULL )
         continue;
      if ( qxml_pushKey( L, node ) ) {
         /* Only leaves have a text: a table's is its children's. */
         char *text = xml_getLeafText( node );
         if ( qxml_pushValue( L, node, (const char *)type, text ) )
            lua_rawset( L, -3 );
         else
            lua_pop( L, 1 );
         free( text );
      }
      xmlFree( type );
   }
   return 0;
}

void qxml_saveEnv( xmlTextWriterPtr writer, qlua_env env, const char *owner )
{
   lua_State *L = qorvL;
   qxml_owner   = owner;
   xmlw_startElem( writer, "lua" );
   qxml_base = xmlw_bytes( writer );
   qxml_full = 0;
   lua_rawgeti( L, LUA_REGISTRYINDEX, env );
   lua_pushnil( L );
   while ( lua_next( L, -2 ) != 0 ) {
      if ( qxml_full ) {
         lua_pop( L, 2 );
         break;
      }
      qxml_persistDataNode( L, writer, 0 );
   }
   lua_pop( L, 1 );
   if ( qxml_base >= 0 )
      qxml_globals += xmlw_bytes( writer ) - qxml_base;
   qxml_base = -1;
   qxml_full = 0;
   xmlw_endElem( writer );
   qxml_owner = NULL;
}

void qxml_loadEnv( xmlNodePtr parent, qlua_env env )
{
   lua_State *L = qorvL;
   /* Read into a scratch table first, so the environment only receives
    * names that a script may set; saved data never changes what the
    * script is allowed to do. */
   lua_newtable( L );
   qxml_unpersistDataNode( L, parent->children );
   for ( size_t i = 0; i < sizeof( qxml_reserved ) / sizeof( qxml_reserved[0] );
         i++ ) {
      lua_pushnil( L );
      lua_setfield( L, -2, qxml_reserved[i] );
   }
   lua_rawgeti( L, LUA_REGISTRYINDEX, env );
   lua_pushnil( L );
   while ( lua_next( L, -3 ) != 0 ) {
      lua_pushvalue( L, -2 );
      lua_insert( L, -2 );
      lua_rawset( L, -4 );
   }
   lua_pop( L, 2 );
}
