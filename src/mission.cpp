/*
 * Mission definitions from the XML headers of the mission scripts.
 */
#include "mission.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qdata.h"
#include "qxml.h"

#define MISSION_DATA_PATH "missions/"
#define MISSION_PRIORITY_DEFAULT 5

MissionDef *mission_stack   = NULL; /* Per game data load. */
Mission   **player_missions = NULL; /* Per game data load. */

int mission_parseXML( MissionDef *temp, void *parent )
{
   xmlNodePtr root = (xmlNodePtr)parent;
   *temp           = MissionDef{};
   temp->priority  = MISSION_PRIORITY_DEFAULT;
   temp->name      = xml_nodeProp( root, "name" );
   xmlNodePtr node = root->children;
   do {
      xml_onlyNodes( node );
      if ( !xml_isNode( node, "avail" ) )
         continue;
      xmlNodePtr cur = node->children;
      do {
         xml_onlyNodes( cur );
         if ( xml_isNode( cur, "priority" ) )
            temp->priority = xml_getInt( cur );
      } while ( xml_nextNode( cur ) );
   } while ( xml_nextNode( node ) );
   if ( temp->name == NULL ) {
      WARN( "Mission in %s has invalid or no name", MISSION_DATA_PATH );
      return -1;
   }
   return 0;
}

/* Reads one mission script; 0 when a definition was appended. */
static int mission_parseFile( const char *file )
{
   size_t bufsize;
   char  *filebuf = qdata_read( file, &bufsize );
   if ( filebuf == NULL ) {
      WARN( "Unable to read data from '%s'", file );
      return -1;
   }
   /* Shared script libraries carry no mission. */
   if ( strstr( filebuf, "</mission>" ) == NULL ) {
      free( filebuf );
      return -1;
   }
   size_t      len;
   const char *header = load_scriptHeader( filebuf, &len );
   if ( header == NULL ) {
      WARN( "Mission file '%s' has missing XML header!", file );
      free( filebuf );
      return -1;
   }
   xmlDocPtr doc = xmlReadMemory( header, (int)len, file, NULL,
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING );
   if ( doc == NULL ) {
      WARN( "Unable to parse document XML header for Mission '%s'", file );
      free( filebuf );
      return -1;
   }
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "mission" ) )
      ERR( "Malformed XML header for '%s' mission: missing root element '%s'",
           file, "mission" );

   MissionDef temp;
   int        ret = mission_parseXML( &temp, root );
   xmlFreeDoc( doc );
   if ( ret != 0 ) {
      free( filebuf );
      return -1;
   }
   temp.lua        = filebuf;
   temp.sourcefile = strdup( file );
   array_push_back( &mission_stack, temp );
   return 0;
}

static int mission_cmp( const void *a, const void *b )
{
   const MissionDef *ma = (const MissionDef *)a;
   const MissionDef *mb = (const MissionDef *)b;
   if ( ma->priority != mb->priority )
      return ( ma->priority < mb->priority ) ? -1 : 1;
   return strcmp( ma->name, mb->name );
}

int missions_load( void )
{
   player_missions = (Mission **)calloc( MISSION_MAX, sizeof( Mission * ) );
   for ( int i = 0; i < MISSION_MAX; i++ )
      player_missions[i] = (Mission *)calloc( 1, sizeof( Mission ) );

   char **files  = qdata_listRecursive( MISSION_DATA_PATH );
   mission_stack = array_create_size( MissionDef, array_size( files ) );
   for ( int i = 0; i < array_size( files ); i++ ) {
      if ( load_pollQuit() )
         break;
      mission_parseFile( files[i] );
   }
   qdata_listFree( files );
   array_shrink( &mission_stack );
   qsort( mission_stack, array_size( mission_stack ), sizeof( MissionDef ),
          mission_cmp );
   return 0;
}

void mission_cleanup( Mission *misn )
{
   *misn = Mission{};
}

void missions_free( void )
{
   if ( player_missions != NULL ) {
      for ( int i = 0; i < MISSION_MAX; i++ ) {
         mission_cleanup( player_missions[i] );
         free( player_missions[i] );
      }
      free( player_missions );
      player_missions = NULL;
   }
   for ( int i = 0; i < array_size( mission_stack ); i++ ) {
      free( mission_stack[i].name );
      free( mission_stack[i].lua );
      free( mission_stack[i].sourcefile );
   }
   array_free( mission_stack );
   mission_stack = NULL;
}
