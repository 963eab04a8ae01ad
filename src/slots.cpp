/*
 * Slot properties from "slots.xml".
 */
#include "slots.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "log.h"
#include "qxml.h"

// Turns the slot elements of an XML file into one growing array and answers queries about its
// entries by number. Loading appends entries in file order, and a name lookup yields the position
// plus one, so 0 is free to mean no property. The query functions all go through one
// bounds-checked lookup. Ids therefore hold only for the array they were looked up in, until
// cleanup frees it.
#define SP_DATA_PATH "slots.xml"

SlotProperty *sp_array = NULL; /* Per game data load. */

/* Copies an element's text into a field, warning when it replaces one. */
static void sp_setText( char **field, xmlNodePtr node )
{
   char *text = xml_getStrd( node );
   if ( *field != NULL ) {
      // The warning prints the old text, so it must come before the free; the last duplicate
      // element wins.
      WARN_AS( "sp_load",
               "Node '%s' already loaded and being replaced from '%s' to '%s'",
               (const char *)node->name, *field, text != NULL ? text : "" );
      free( *field );
   }
   *field = text;
}

static void sp_parse( SlotProperty *sp, xmlNodePtr parent )
{
   // The entry owns this string, which sp_cleanup frees.
   sp->name        = xml_nodeProp( parent, "name" );
   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "display" ) )
         sp_setText( &sp->display, node );
      else if ( xml_isNode( node, "description" ) )
         sp_setText( &sp->description, node );
      else if ( xml_isNode( node, "required" ) )
         sp->required = 1;
      else if ( xml_isNode( node, "exclusive" ) )
         sp->exclusive = 1;
      else
         WARN_AS( "sp_load", "Slot Property '%s' has unknown node '%s'.",
                  sp->name != NULL ? sp->name : "", (const char *)node->name );
   } while ( xml_nextNode( node ) );
}

int sp_load( void )
{
   xmlDocPtr doc = xml_parsePhysFS( SP_DATA_PATH );
   if ( doc == NULL )
      return -1;

   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "Slots" ) )
      ERR( "Malformed '%s' file: missing root element '%s'", SP_DATA_PATH,
           "Slots" );
   if ( root->children == NULL )
      ERR( "Malformed '%s' file: does not contain elements", SP_DATA_PATH );

   sp_array        = array_create( SlotProperty );
   xmlNodePtr node = root->children;
   do {
      xml_onlyNodes( node );
      if ( !xml_isNode( node, "slot" ) ) {
         WARN( "'%s' has unknown node '%s'.", SP_DATA_PATH,
               (const char *)node->name );
         // In a do-while, continue jumps to the condition, so the walk still advances to the next
         // sibling.
         continue;
      }
      // Growing may move the array, so this pointer serves only the current iteration. The zeroed
      // entry matters: sp_setText reads a non-null field as a duplicate, and absent flags must
      // stay 0.
      SlotProperty *sp = &array_grow( &sp_array );
      *sp              = SlotProperty{};
      sp_parse( sp, node );
   } while ( xml_nextNode( node ) );

   xmlFreeDoc( doc );
   return 0;
}

unsigned int sp_get( const char *name )
{
   if ( name == NULL )
      return 0;
   // With duplicate names the lowest index wins; a match at index 2 returns id 3.
   for ( int i = 0; i < array_size( sp_array ); i++ )
      if ( sp_array[i].name != NULL && strcmp( sp_array[i].name, name ) == 0 )
         return (unsigned int)i + 1;
   WARN( "Slot property '%s' not found in array.", name );
   return 0;
}

/* The property of an id, or null for 0 and ids past the table. */
static const SlotProperty *sp_find( unsigned int spid )
{
   // Zero is rejected first because spid - 1 would wrap around. With 4 entries, ids 1 to 4 pass
   // and 5 gives null.
   if ( spid == 0 || spid > (unsigned int)array_size( sp_array ) )
      return NULL;
   return &sp_array[spid - 1];
}

const char *sp_display( unsigned int spid )
{
   const SlotProperty *sp = sp_find( spid );
   // The text still belongs to the entry, so callers must not free it or keep it past sp_cleanup.
   return ( sp != NULL ) ? sp->display : NULL;
}

const char *sp_description( unsigned int spid )
{
   const SlotProperty *sp = sp_find( spid );
   return ( sp != NULL ) ? sp->description : NULL;
}

int sp_required( unsigned int spid )
{
   const SlotProperty *sp = sp_find( spid );
   // An unknown id gives the same 0 as a slot that is not required.
   return ( sp != NULL ) ? sp->required : 0;
}

int sp_exclusive( unsigned int spid )
{
   const SlotProperty *sp = sp_find( spid );
   return ( sp != NULL ) ? sp->exclusive : 0;
}

void sp_cleanup( void )
{
   for ( int i = 0; i < array_size( sp_array ); i++ ) {
      // Texts that were never set are null, which free ignores.
      free( sp_array[i].name );
      free( sp_array[i].display );
      free( sp_array[i].description );
   }
   array_free( sp_array );
   sp_array = NULL;
}
