/*
 * Events: definitions from the XML headers of the event scripts, and the
 * running events.  Running events are addressed by id everywhere, since
 * their records move when others are removed.
 */
#include "event.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "cond.h"
#include "hook.h"
#include "load.h"
#include "log.h"
#include "mission.h"
#include "npc.h"
#include "qdata.h"
#include "qlua_evt.h"
#include "qxml.h"
#include "qxml_lua.h"
#include "rng.h"

// Loads event definitions from script headers, starts them by trigger or index, and saves and
// restores the running ones. events_load builds event_data and sorts it; after that its indices
// are what Event.data and events_done store, so it must not be reordered while either is in use.
// event_create lists a record and then runs its script, and event_runFunc calls a function of it
// and removes the event if the script asked for that. Script code can end events and move records,
// so ids, not pointers, are carried across such calls.
#define EVENT_DATA_PATH "events/"
#define EVENT_PRIORITY_DEFAULT 50

EventDef *event_data   = NULL; /* Per game data load. */
Event    *event_active = NULL; /* Per game. */
int      *events_done  = NULL; /* Per game. */

// The counter behind new ids. events_exit leaves it alone, so a new game counts on instead of
// starting over at 1.
static unsigned int event_genid = 0; /* Whole run. */

static void event_freeDef( EventDef *ev )
{
   free( ev->name );
   free( ev->file );
   free( ev->lua );
   free( ev->cond );
   *ev = EventDef{};
}

// A missing or unknown text only warns. The trigger then stays EVENT_TRIGGER_NULL, unless another
// trigger element was valid, and event_parseXML reports that at its end.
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
   // Set before the children are read, so a priority element overrides it and a header without one
   // sorts at 50.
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
         // The text is an owned copy: with two cond elements the first is freed and the last one
         // counts.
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

   // Headers give the chance in percent, while events_trigger compares it with a random draw: 25
   // becomes 0.25. Events that only scripts start need no chance, so they are spared the warning.
   temp->chance /= 100.;
   if ( temp->chance == 0. && temp->trigger != EVENT_TRIGGER_NONE )
      WARN( "Event '%s' missing/invalid '%s' element", temp->name, "chance" );
   if ( temp->trigger == EVENT_TRIGGER_NULL )
      WARN( "Event '%s' missing/invalid '%s' element", temp->name, "trigger" );
   return 0;
}

// On success temp owns the whole file text through its lua field. On failure the text is freed
// here and temp holds nothing to free; it may not even be set, so the caller must not read it.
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

// Lower priority first, then the name, so the order does not depend on how the files are listed:
// 10 comes before 50, and two events at 50 go by strcmp.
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
   // One slot per file is enough, since a file gives at most one definition. The unused slots are
   // given back after the loop.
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
   // Sorting has to come before any event starts or is marked done, since both store indices into
   // this list.
   qsort( event_data, array_size( event_data ), sizeof( EventDef ), event_cmp );
   return 0;
}

void events_cleanup( void )
{
   // Running events and the done list go first, because they refer to the definitions by index.
   events_exit();
   for ( int i = 0; i < array_size( event_data ); i++ )
      event_freeDef( &event_data[i] );
   array_free( event_data );
   event_data = NULL;
}

int event_dataID( const char *name )
{
   for ( int i = 0; i < array_size( event_data ); i++ )
      if ( strcmp( event_data[i].name, name ) == 0 )
         return i;
   WARN( "No event data found matching name '%s'.", name );
   return -1;
}

// The pointer holds only until event_active grows or shrinks, so keep the id across anything that
// may run a script.
Event *event_get( unsigned int id )
{
   for ( int i = 0; i < array_size( event_active ); i++ )
      if ( event_active[i].id == id )
         return &event_active[i];
   return NULL;
}

int event_isDone( int dataid )
{
   for ( int i = 0; i < array_size( events_done ); i++ )
      if ( events_done[i] == dataid )
         return 1;
   return 0;
}

// Skips events without the unique flag and repeats, so events_done holds an index once. dataid is
// not checked and must be a valid index.
void event_markDone( int dataid )
{
   if ( !( event_data[dataid].flags & EVENT_FLAG_UNIQUE ) ||
        event_isDone( dataid ) )
      return;
   if ( events_done == NULL )
      events_done = array_create( int );
   array_push_back( &events_done, dataid );
}

// event_isDone knows nothing of a unique event still under way, so events_trigger needs this test
// beside it.
static int event_isRunning( int dataid )
{
   for ( int i = 0; i < array_size( event_active ); i++ )
      if ( event_active[i].data == dataid )
         return 1;
   return 0;
}

void event_setEnv( const Event *ev )
{
   unsigned int *p =
      (unsigned int *)lua_newuserdata( qorvL, sizeof( unsigned int ) );
   *p = ev->id;
   // Both stores receive the same userdata, one readable by the script and one private.
   // event_getFromLua can then recognise the handle by identity.
   lua_pushvalue( qorvL, -1 );
   qlua_setPrivate( ev->env, "__evt" );
   qlua_setenv( ev->env, "__evt" );
}

Event *event_getFromLua( lua_State *L )
{
   if ( __QLUA_CURENV < 0 )
      return NULL;
   (void)L; /* The handle lives in the environment, read through qorvL. */
   // The script's value ends up at -2 and the private one at -1. The id is read only when both are
   // the same object, so a script that overwrites its "__evt" gets null.
   qlua_getenv( __QLUA_CURENV, "__evt" );
   qlua_getPrivate( __QLUA_CURENV, "__evt" );
   Event *ev = NULL;
   /* Only the handle event_setEnv made for this environment (never another
    * event's, kept in a shared table); its id is still looked up. */
   if ( lua_type( qorvL, -1 ) == LUA_TUSERDATA && lua_rawequal( qorvL, -1, -2 ) )
      ev = event_get( *(unsigned int *)lua_touserdata( qorvL, -1 ) );
   lua_pop( qorvL, 2 );
   return ev;
}

int event_create( int dataid, unsigned int *id )
{
   const EventDef *def = &event_data[dataid];
   Event           ev  = {};
   ev.data             = dataid;
   if ( id != NULL && *id != 0 )
      ev.id = *id;
   else {
      // Goes on from the counter and passes over 0 and ids in use: after the largest unsigned
      // value the sum wraps to 0, so 1 is tried next.
      unsigned int nid = event_genid + 1;
      while ( nid == 0 || event_get( nid ) != NULL )
         nid++;
      event_genid = nid;
      ev.id       = nid;
   }
   ev.env = qlua_newEnv( 1 );
   qlua_memLimitEnv( ev.env );
   mission_loadLibs( ev.env );
   qlua_loadEvt( ev.env );
   if ( event_active == NULL )
      event_active = array_create( Event );
   // Listed before the script runs, so that its top-level code can already find the event. From
   // here on the local ev supplies id and env, since the listed record may move.
   array_push_back( &event_active, ev );
   event_setEnv( &ev );

   char chunkname[4096];
   snprintf( chunkname, sizeof( chunkname ), "@%s", def->file );
   if ( qlua_dobufenv( ev.env, def->lua, strlen( def->lua ), chunkname ) !=
        0 ) {
      WARN( "Error loading event file: %s\n%s\nMost likely Lua file has "
            "improper syntax, please check",
            def->file, lua_tostring( qorvL, -1 ) );
      lua_pop( qorvL, 1 );
      /* A script that never ran owns nothing worth keeping alive. */
      event_remove( ev.id );
      return -1;
   }
   // A restored event stops here: its state comes from the saved game through event_loadOne, not
   // from create.
   if ( id != NULL && *id != 0 )
      return 0;

   event_setEnv( &ev );
   qlua_getenv( ev.env, "create" );
   /* An event whose create failed is half made: it is dropped, and the
    * caller hears of it.  One that ended itself in create did start. */
   if ( event_runFunc( ev.id, "create", 0 ) < 0 ) {
      if ( event_get( ev.id ) != NULL )
         event_remove( ev.id );
      return -1;
   }
   if ( id != NULL )
      *id = ev.id;
   return 0;
}

int event_runFunc( unsigned int id, const char *func, int nargs )
{
   lua_State *L  = qorvL;
   Event     *ev = event_get( id );
   if ( ev == NULL ) {
      // The function and its arguments are on the stack already, so they are dropped to keep it
      // balanced: with two arguments, three values.
      lua_pop( L, nargs + 1 );
      return 0;
   }
   // Copied before the call, because the script may remove this event or move its record, which
   // would leave ev dangling.
   int      dataid = ev->data;
   qlua_env env    = ev->env;
   int      ret    = hook_callEnv( env, nargs, func );
   if ( ret < 0 ) {
      WARN( "Event '%s' -> '%s': %s", event_data[dataid].name, func,
            lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
   }

   /* A nested call may have ended the event already. */
   if ( event_get( id ) == NULL )
      return ret;
   // A script asks for its end with this flag, and the removal waits until the call has returned.
   // The result is then 2, even if the function failed.
   qlua_getenv( env, "__evt_delete" );
   int del = lua_toboolean( L, -1 );
   lua_pop( L, 1 );
   if ( del ) {
      event_remove( id );
      return 2;
   }
   return ret;
}

// Leaves the record in the list: event_remove erases it afterwards, while events_exit and
// events_loadActive free the whole list.
void event_cleanup( Event *ev )
{
   qlua_freeEnv( ev->env );
   ev->env = QLUA_NOREF;
   hook_rmOwner( HOOK_TYPE_EVENT, ev->id );
   npc_rmParent( NPC_TYPE_EVENT, ev->id );
   claim_destroy( ev->claims );
   ev->claims = NULL;
}

void event_remove( unsigned int id )
{
   Event *ev = event_get( id );
   if ( ev == NULL ) {
      WARN( "Event ID '%u' not valid.", id );
      return;
   }
   event_cleanup( ev );
   // Looked up again, since the hook, NPC and claim calls of the cleanup may have changed the
   // list.
   ev = event_get( id );
   array_erase( &event_active, ev, ev + 1 );
}

void events_trigger( EventTrigger trigger )
{
   int created = 0;
   for ( int i = 0; i < array_size( event_data ); i++ ) {
      const EventDef *def = &event_data[i];
      if ( def->trigger != (int)trigger )
         continue;
      // With a chance of 0.25, a draw of 0.3 skips the event. The draw comes before the condition,
      // so that script runs only for events that passed the cheaper tests.
      if ( RNGF() > def->chance )
         continue;
      if ( ( def->flags & EVENT_FLAG_UNIQUE ) &&
           ( event_isDone( i ) || event_isRunning( i ) ) )
         continue;
      if ( def->cond != NULL ) {
         int c = cond_check( def->cond );
         if ( c < 0 ) {
            WARN( "Conditional for event '%s' failed to run.", def->name );
            continue;
         }
         if ( !c )
            continue;
      }
      event_create( i, NULL );
      created++;
   }
   // Claims are activated once for the whole pass, not after each start.
   if ( created > 0 )
      claim_activateAll();
}

void events_exit( void )
{
   for ( int i = 0; i < array_size( event_active ); i++ )
      event_cleanup( &event_active[i] );
   array_free( event_active );
   event_active = NULL;
   array_free( events_done );
   events_done = NULL;
}

int events_saveActive( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "events" );
   for ( int i = 0; i < array_size( event_active ); i++ ) {
      const Event *ev = &event_active[i];
      // event_create leaves save at 0 and event_loadOne sets it, so a restored event is written
      // again by the next save.
      if ( !ev->save )
         continue;
      xmlw_startElem( writer, "event" );
      // The name is stored, not the index, which shifts when event files are added or priorities
      // change.
      xmlw_attr( writer, "name", "%s", event_data[ev->data].name );
      xmlw_attr( writer, "id", "%u", ev->id );
      xmlw_startElem( writer, "claims" );
      claim_xmlSave( writer, ev->claims );
      xmlw_endElem( writer );
      qxml_saveEnv( writer, ev->env, event_data[ev->data].name );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );
   return 0;
}

static void event_loadOne( xmlNodePtr node )
{
   char *name = xml_nodeProp( node, "name" );
   if ( name == NULL ) {
      WARN( "Event has missing 'name' attribute, skipping." );
      return;
   }
   int dataid = -1;
   for ( int i = 0; i < array_size( event_data ); i++ )
      if ( strcmp( event_data[i].name, name ) == 0 )
         dataid = i;
   if ( dataid < 0 ) {
      WARN( "Event in save has name '%s' but event data not found matching "
            "name. Skipping.",
            name );
      free( name );
      return;
   }
   // Text without a leading number gives 0 from strtoul, so it is refused like a missing
   // attribute.
   char        *idtxt = xml_nodeProp( node, "id" );
   unsigned int id = ( idtxt != NULL ) ? (unsigned int)strtoul( idtxt, NULL, 10 )
                                       : 0;
   free( idtxt );
   if ( id == 0 ) {
      WARN( "Event with data '%s' has invalid 'id' attribute, skipping.",
            name );
      free( name );
      return;
   }
   /* Hooks find their event by id: a second event under one id would
    * receive the other's hooks, so it is not restored. */
   if ( event_get( id ) != NULL ) {
      WARN( "Event with data '%s' has the id %u of another event, skipping.", name, id );
      free( name );
      return;
   }
   // Since id is not 0, the script is loaded without calling create. Success is judged by looking
   // the id up.
   event_create( dataid, &id );
   Event *ev = event_get( id );
   if ( ev == NULL ) {
      WARN( "Event with data '%s' was not created, skipping.", name );
      free( name );
      return;
   }
   free( name );
   ev->save = 1;
   // Keeps new ids above restored ones: with the counter at 4 and a restored id of 9, the next new
   // event gets 10.
   if ( id > event_genid )
      event_genid = id;
   xmlNodePtr cur = node->children;
   do {
      if ( xml_isNode( cur, "lua" ) )
         qxml_loadEnv( cur, ev->env );
      else if ( xml_isNode( cur, "claims" ) ) {
         // Destroyed first, so a second claims element does not leak the claims of the first.
         claim_destroy( ev->claims );
         ev->claims = claim_xmlLoad( cur );
      }
   } while ( xml_nextNode( cur ) );
}

int events_loadActive( xmlNodePtr parent )
{
   // Clears the running events only; events_done is kept, unlike in events_exit. Below, continue
   // still evaluates the loop's xml_nextNode, so the walk moves on to the next sibling.
   for ( int i = 0; i < array_size( event_active ); i++ )
      event_cleanup( &event_active[i] );
   array_free( event_active );
   event_active = NULL;

   xmlNodePtr node = parent;
   do {
      if ( !xml_isNode( node, "events" ) )
         continue;
      xmlNodePtr cur = node->children;
      do {
         if ( xml_isNode( cur, "event" ) )
            event_loadOne( cur );
      } while ( xml_nextNode( cur ) );
   } while ( xml_nextNode( node ) );
   return 0;
}

void events_checkHooks( void )
{
   // Walks from the end, since event_remove shifts down only the records behind the removed one,
   // which were already checked.
   for ( int i = array_size( event_active ) - 1; i >= 0; i-- ) {
      const Event *ev = &event_active[i];
      if ( hook_countOwner( HOOK_TYPE_EVENT, ev->id ) > 0 )
         continue;
      WARN( "Detected event '%s' without any hooks and is therefore invalid. "
            "Removing event.",
            event_data[ev->data].name );
      event_remove( ev->id );
   }
}
