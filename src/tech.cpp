/*
 * Tech groups from "tech.xml".
 */
#include "tech.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qxml.h"

#define TECH_DATA_PATH "tech.xml"

TechGroup *tech_groups = NULL; /* Per game data load. */

int tech_parseNodeData( TechGroup *tech, xmlNodePtr parent )
{
   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      if ( !xml_isNode( node, "item" ) )
         continue;
      const char *name = xml_get( node );
      if ( name == NULL ) {
         WARN( "Tech group '%s' has item without a name", tech->name );
         continue;
      }
      if ( tech->items == NULL )
         tech->items = array_create( char * );
      array_push_back( &tech->items, strdup( name ) );
   } while ( xml_nextNode( node ) );
   return 0;
}

/* Creates a group for one "tech" element; -1 when it has no name. */
static int tech_parseNode( xmlNodePtr node )
{
   char *name = xml_nodeProp( node, "name" );
   if ( name == NULL ) {
      WARN( "tech node does not have 'name' attribute" );
      return -1;
   }
   TechGroup *tech = &array_grow( &tech_groups );
   *tech           = TechGroup{};
   tech->name      = name;
   return 0;
}

int tech_load( void )
{
   xmlDocPtr doc = xml_parsePhysFS( TECH_DATA_PATH );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "Techs" ) ) {
      WARN( "Malformed %s file: missing root element '%s'", TECH_DATA_PATH,
            "Techs" );
      xmlFreeDoc( doc );
      return -1;
   }
   if ( root->children == NULL ) {
      WARN( "Malformed %s file: does not contain elements", TECH_DATA_PATH );
      xmlFreeDoc( doc );
      return -1;
   }

   tech_groups     = array_create( TechGroup );
   xmlNodePtr node = root->children;
   do {
      if ( load_pollQuit() )
         break;
      xml_onlyNodes( node );
      if ( xml_isNode( node, "tech" ) )
         tech_parseNode( node );
      else
         WARN( "'%s' has unknown node '%s'.", "Techs",
               (const char *)node->name );
   } while ( xml_nextNode( node ) );
   array_shrink( &tech_groups );

   /* A second pass lets groups name groups defined later in the file. */
   node = root->children;
   do {
      if ( !xml_isNode( node, "tech" ) )
         continue;
      char *name = xml_nodeProp( node, "name" );
      if ( name == NULL )
         continue;
      for ( int i = 0; i < array_size( tech_groups ); i++ )
         if ( strcmp( tech_groups[i].name, name ) == 0 )
            tech_parseNodeData( &tech_groups[i], node );
      free( name );
   } while ( xml_nextNode( node ) );

   xmlFreeDoc( doc );
   return 0;
}

void tech_free( void )
{
   for ( int i = 0; i < array_size( tech_groups ); i++ ) {
      free( tech_groups[i].name );
      for ( int j = 0; j < array_size( tech_groups[i].items ); j++ )
         free( tech_groups[i].items[j] );
      array_free( tech_groups[i].items );
   }
   array_free( tech_groups );
   tech_groups = NULL;
}
