/*
 * Script variables.  The list stays sorted by name (byte order) so lookups
 * are a binary search and saves list the variables in a stable order.
 */
#include "qlua_var.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "log.h"
#include "qxml_lua.h"

// Holds the named values in one array, where a null var_stack stands for the empty list. Scripts
// reach it through varL_peek, varL_push and varL_pop, while var_save and var_load carry it to and
// from XML. Lookups go through var_find, which needs the list in name order, so an insertion must
// either sort or be followed by a sort. Each record owns its name and string, and var_add and
// var_free keep the scripts' memory count in step with them.
static qlua_var *var_stack = NULL; /* per game: freed by player clean-up and before a load */

static int var_cmp( const void *p1, const void *p2 )
{
   return strcmp( ( (const qlua_var *)p1 )->name,
                  ( (const qlua_var *)p2 )->name );
}

// The result points into the array itself, so it must not be kept across an insertion, a removal
// or a clean-up.
static qlua_var *var_find( const char *name )
{
   if ( var_stack == NULL )
      return NULL;
   qlua_var key;
   // var_cmp reads nothing but the name, so the other fields of the key can stay unset.
   key.name = (char *)name;
   return (qlua_var *)bsearch( &key, var_stack, array_size( var_stack ),
                               sizeof( qlua_var ), var_cmp );
}

/* What a variable keeps, counted against the scripts' memory while it lives. */
static int64_t var_bytes( const char *name, const char *str )
{
   // Both terminators count: name "hp" with text "ok" comes to sizeof( qlua_var ) + 3 + 3. Taking
   // and releasing use this same sum, so a record's texts must not change length while it is in
   // the list.
   return (int64_t)sizeof( qlua_var ) + (int64_t)strlen( name ) + 1 +
          ( ( str != NULL ) ? (int64_t)strlen( str ) + 1 : 0 );
}

static void var_free( qlua_var *var )
{
   // The size is measured from the texts, so it has to be released before they are freed. The type
   // is tested because d.str means nothing for the other kinds.
   qlua_memRelease( var_bytes( var->name, var->type == QLUA_VAR_STR ? var->d.str : NULL ) );
   if ( var->type == QLUA_VAR_STR )
      free( var->d.str );
   free( var->name );
}

const qlua_var *var_get( const char *name )
{
   return var_find( name );
}

int var_count( void )
{
   return ( var_stack == NULL ) ? 0 : array_size( var_stack );
}

// With sort set, a record of the same name is replaced; otherwise the record is appended without a
// search, and lookups cannot be relied on until the caller has sorted the list.
void var_add( qlua_var *new_var, int sort )
{
   qlua_memTake( var_bytes( new_var->name,
                            new_var->type == QLUA_VAR_STR ? new_var->d.str : NULL ) );
   if ( var_stack == NULL )
      var_stack = array_create_size( qlua_var, 1 );
   if ( sort ) {
      qlua_var *old = var_find( new_var->name );
      if ( old != NULL ) {
         // The old texts go before the record is overwritten, or their pointers would be lost.
         // Both names are equal, so the order holds and no sort is needed.
         var_free( old );
         *old = *new_var;
         return;
      }
   }
   array_push_back( &var_stack, *new_var );
   if ( sort )
      qsort( var_stack, array_size( var_stack ), sizeof( qlua_var ), var_cmp );
}

void var_cleanup( void )
{
   if ( var_stack == NULL )
      return;
   for ( int i = 0; i < array_size( var_stack ); i++ )
      var_free( &var_stack[i] );
   array_free( var_stack );
   // Null lets the next var_add start a new array and makes a repeated clean-up do nothing.
   var_stack = NULL;
}

// An unknown name returns no value at all, whereas a variable stored as nil returns one nil.
static int varL_peek( lua_State *L )
{
   const char     *name = luaL_checkstring( L, 1 );
   const qlua_var *var  = var_find( name );
   if ( var == NULL )
      return 0;
   switch ( var->type ) {
   case QLUA_VAR_NIL:
      lua_pushnil( L );
      break;
   case QLUA_VAR_NUM:
      lua_pushnumber( L, var->d.num );
      break;
   case QLUA_VAR_BOOL:
      lua_pushboolean( L, var->d.b );
      break;
   case QLUA_VAR_STR:
      lua_pushstring( L, var->d.str );
      break;
   }
   return 1;
}

// Checks both arguments and the memory limit before copying anything, since a raised Lua error
// would skip the frees.
static int varL_push( lua_State *L )
{
   QLUA_CHECKRW( L );
   /* Only what a save can hold is kept: a variable outlives the game's
    * run only through the save. */
   const char *name = qxml_checkSaveText( L, 1, 1 );
   qlua_var    var;
   /* Type first: nothing is allocated before an argument error can be raised. */
   switch ( lua_type( L, 2 ) ) {
   // A missing value is stored as a nil variable; it does not remove an existing one, which is the
   // work of varL_pop.
   case LUA_TNONE:
   case LUA_TNIL:
      var.type = QLUA_VAR_NIL;
      break;
   // lua_type does not convert, so the string "5" is kept as a string and not as a number.
   case LUA_TNUMBER:
      var.type  = QLUA_VAR_NUM;
      var.d.num = lua_tonumber( L, 2 );
      break;
   case LUA_TBOOLEAN:
      var.type = QLUA_VAR_BOOL;
      var.d.b  = lua_toboolean( L, 2 );
      break;
   case LUA_TSTRING:
      var.type = QLUA_VAR_STR;
      qxml_checkSaveText( L, 2, 0 );
      break;
   default:
      return QLUA_INVALID_PARAMETER( L );
   }
   /* The copies are counted by var_add, once they are known to fit. */
   qlua_memEnsure( L, var_bytes( name, var.type == QLUA_VAR_STR ? lua_tostring( L, 2 ) : NULL ) );
   if ( var.type == QLUA_VAR_STR )
      var.d.str = strdup( lua_tostring( L, 2 ) );
   var.name = strdup( name );
   // Either copy may have failed. free accepts null, so both are released without asking which one
   // it was.
   if ( var.name == NULL || ( var.type == QLUA_VAR_STR && var.d.str == NULL ) ) {
      free( var.name );
      if ( var.type == QLUA_VAR_STR )
         free( var.d.str );
      return luaL_error( L, _( "not enough memory to keep the variable '%s'." ), name );
   }
   var_add( &var, 1 );
   return 0;
}

// Removes the variable without returning its value; an unknown name is ignored.
static int varL_pop( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *name = luaL_checkstring( L, 1 );
   qlua_var   *var  = var_find( name );
   if ( var == NULL )
      return 0;
   var_free( var );
   // The index comes from the pointer alone, so the freed texts are not touched. Erasing one
   // record leaves the others in order.
   int i = var - var_stack;
   array_erase( &var_stack, &var_stack[i], &var_stack[i + 1] );
   return 0;
}

const luaL_Reg var_methods[] = {
   { "peek", varL_peek },
   { "push", varL_push },
   { "pop", varL_pop },
   { 0, 0 } };

int var_save( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "vars" );
   // var_count gives 0 for a null list, so var_stack is not indexed when there are no variables.
   for ( int i = 0; i < var_count(); i++ ) {
      const qlua_var *var = &var_stack[i];
      char            num[QXML_NUMBER_MAX];
      xmlw_startElem( writer, "var" );
      xmlw_attr( writer, "name", "%s", var->name );
      switch ( var->type ) {
      case QLUA_VAR_NIL:
         xmlw_attr( writer, "type", "nil" );
         break;
      case QLUA_VAR_NUM:
         xmlw_attr( writer, "type", "num" );
         /* Exact text: a variable must read back as the same number. */
         qxml_numberText( num, sizeof( num ), var->d.num );
         xmlw_str( writer, "%s", num );
         break;
      case QLUA_VAR_BOOL:
         xmlw_attr( writer, "type", "bool" );
         xmlw_str( writer, "%d", var->d.b );
         break;
      case QLUA_VAR_STR:
         xmlw_attr( writer, "type", "str" );
         xmlw_str( writer, "%s", var->d.str );
         break;
      }
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );
   return 0;
}

// Fills in type and value but not the name, which var_load adds. An element without text reads as
// 0, false or an empty string according to its type.
static int var_loadOne( xmlNodePtr node, qlua_var *var )
{
   xmlChar *type = xmlGetProp( node, (const xmlChar *)"type" );
   char    *text = xml_getLeafText( node );
   int      ret  = 0;
   // An absent type attribute counts as nil; only an unknown one is refused.
   if ( type == NULL || xmlStrcmp( type, (const xmlChar *)"nil" ) == 0 )
      var->type = QLUA_VAR_NIL;
   else if ( xmlStrcmp( type, (const xmlChar *)"num" ) == 0 ) {
      var->type  = QLUA_VAR_NUM;
      var->d.num = ( text != NULL ) ? strtod( (const char *)text, NULL ) : 0.;
   } else if ( xmlStrcmp( type, (const xmlChar *)"bool" ) == 0 ) {
      var->type = QLUA_VAR_BOOL;
      var->d.b = ( text != NULL ) && strtol( (const char *)text, NULL, 10 ) != 0;
   } else if ( xmlStrcmp( type, (const xmlChar *)"str" ) == 0 ) {
      var->type  = QLUA_VAR_STR;
      var->d.str = strdup( ( text != NULL ) ? (const char *)text : "" );
   } else {
      WARN_AS( "var_load", "Unknown var type '%s'", (const char *)type );
      // No string has been allocated on this path, so the caller can drop the record without
      // freeing anything.
      ret = -1;
   }
   xmlFree( type );
   free( text );
   return ret;
}

// Elements with other names are passed over, and a variable without a name is skipped.
int var_load( xmlNodePtr parent )
{
   var_cleanup();
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE ||
           xmlStrcmp( node->name, (const xmlChar *)"vars" ) != 0 )
         continue;
      for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
         if ( cur->type != XML_ELEMENT_NODE ||
              xmlStrcmp( cur->name, (const xmlChar *)"var" ) != 0 )
            continue;
         xmlChar *name = xmlGetProp( cur, (const xmlChar *)"name" );
         if ( name == NULL )
            continue;
         qlua_var var;
         if ( var_loadOne( cur, &var ) == 0 ) {
            var.name = strdup( (const char *)name );
            // Appending unsorted and sorting once after the loop avoids a full sort for each
            // variable read.
            var_add( &var, 0 );
         }
         xmlFree( name );
      }
   }
   if ( var_stack != NULL )
      qsort( var_stack, array_size( var_stack ), sizeof( qlua_var ), var_cmp );
   return 0;
}
