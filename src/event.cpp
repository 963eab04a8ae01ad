/*
 * Event definitions from the XML headers of the event scripts.
 */
#include "event.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qdata.h"
#include "qxml.h"

#define EVENT_DATA_PATH "events/"
#define EVENT_PRIORITY_DEFAULT 50

EventDef *event_data = NULL; /* Per game data load. */

static void event_freeDef( EventDef *ev )
{
   free( ev->name );
   free( ev->file );
   free( ev->lua );
   free( ev->cond );
   *ev = EventDef{};
}

static void event_parseTrigger( EventDef *temp, xmlNodePtr node )
{
   static const struct {
      const char *name;
      int         trigger;
   } triggers[] = { { "enter", EVENT_TRIGGER_ENTER },
                    { "land", EVENT_TRIGGER_LAND },
                    { "load", EVENT_TRIGGER_LOAD },
                    { "none", EVENT_TRIGGER_NONE } };
   const char *buf = xml_get( node );
   if ( buf == NULL ) {
      WARN_AS( "event_parseXML", "Event '%s': Null trigger type.", temp->name );
      return;
   }
   for ( size_t i = 0; i < sizeof( triggers ) / sizeof( triggers[0] ); i++ )
      if ( strcmp( buf, triggers[i].name ) == 0 ) {
         temp->trigger = triggers[i].trigger;
         return;
      }
   WARN_AS( "event_parseXML", "Event '%s' has invalid 'trigger' parameter: %s",
            temp->name, buf );
}

/*
 * Fills a definition from the header's root.  An event without a name is
 * refused: nothing could start it, and the sort by name needs one.
 */
static int event_parseXML( EventDef *temp, xmlNodePtr parent )
{
   *temp          = EventDef{};
   temp->priority = EVENT_PRIORITY_DEFAULT;
   temp->name     = xml_nodeProp( parent, "name" );
   if ( temp->name == NULL ) {
      WARN( "Event in %s has invalid or no name", EVENT_DATA_PATH );
      return -1;
   }

   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "trigger" ) )
         event_parseTrigger( temp, node );
      else if ( xml_isNode( node, "flags" ) ) {
         xmlNodePtr cur = node->children;
         do {
            xml_onlyNodes( cur );
            if ( xml_isNode( cur, "unique" ) )
               temp->flags |= EVENT_FLAG_UNIQUE;
            else
               WARN( "Event '%s' has unknown flag node '%s'.", temp->name,
                     (const char *)cur->name );
         } while ( xml_nextNode( cur ) );
      } else if ( xml_isNode( node, "cond" ) ) {
         char *cond = xml_getStrd( node );
         if ( temp->cond != NULL ) {
            WARN( "Node '%s' already loaded and being replaced from '%s' to "
                  "'%s'",
                  "cond", temp->cond, cond != NULL ? cond : "" );
            free( temp->cond );
         }
         temp->cond = cond;
      } else if ( xml_isNode( node, "chance" ) )
         temp->chance = xml_getFloat( node );
      else if ( xml_isNode( node, "priority" ) )
         temp->priority = xml_getInt( node );
   } while ( xml_nextNode( node ) );

   temp->chance /= 100.;
   if ( temp->chance == 0. && temp->trigger != EVENT_TRIGGER_NONE )
      WARN( "Event '%s' missing/invalid '%s' element", temp->name, "chance" );
   if ( temp->trigger == EVENT_TRIGGER_NULL )
      WARN( "Event '%s' missing/invalid '%s' element", temp->name, "trigger" );
   return 0;
}

int event_parseFile( const char *file, EventDef *temp )
{
   size_t bufsize;
   char  *filebuf = qdata_read( file, &bufsize );
   if ( filebuf == NULL ) {
      WARN( "Unable to read data from '%s'", file );
      return -1;
   }
   /* Shared script libraries carry no event. */
   if ( strstr( filebuf, "</event>" ) == NULL ) {
      free( filebuf );
      return -1;
   }

   size_t      len;
   const char *header = load_scriptHeader( filebuf, &len );
   if ( header == NULL ) {
      WARN( "Event file '%s' has missing XML header!", file );
      free( filebuf );
      return -1;
   }
   xmlDocPtr doc = xmlReadMemory( header, (int)len, file, NULL,
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING );
   if ( doc == NULL ) {
      WARN( "Unable to parse document XML header for Event '%s'", file );
      free( filebuf );
      return -1;
   }
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "event" ) ) {
      WARN( "Malformed '%s' file: missing root element '%s'", file, "event" );
      xmlFreeDoc( doc );
      free( filebuf );
      return -1;
   }

   int ret = event_parseXML( temp, root );
   xmlFreeDoc( doc );
   if ( ret != 0 ) {
      free( filebuf );
      return -1;
   }
   temp->lua  = filebuf;
   temp->file = strdup( file );
   return 0;
}

static int event_cmp( const void *a, const void *b )
{
   const EventDef *ea = (const EventDef *)a;
   const EventDef *eb = (const EventDef *)b;
   if ( ea->priority != eb->priority )
      return ( ea->priority < eb->priority ) ? -1 : 1;
   return strcmp( ea->name, eb->name );
}

int events_load( void )
{
   char **files = qdata_listRecursive( EVENT_DATA_PATH );
   event_data   = array_create_size( EventDef, array_size( files ) );
   for ( int i = 0; i < array_size( files ); i++ ) {
      if ( load_pollQuit() )
         break;
      EventDef temp;
      if ( event_parseFile( files[i], &temp ) == 0 )
         array_push_back( &event_data, temp );
   }
   qdata_listFree( files );
   array_shrink( &event_data );
   qsort( event_data, array_size( event_data ), sizeof( EventDef ), event_cmp );
   return 0;
}

void events_cleanup( void )
{
   for ( int i = 0; i < array_size( event_data ); i++ )
      event_freeDef( &event_data[i] );
   array_free( event_data );
   event_data = NULL;
}
