/*
 * The ship log store: log slots in parallel arrays and one doubly linked
 * list of entries, newest first.
 */
#include "shiplog.h"

#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "gettext.h"
#include "log.h"
#include "qxml.h"

// Slots stay in place until shiplog_clear: deleting a log marks its slot with SHIPLOG_DELETED and
// keeps the index, so a loop over the slots may delete as it goes. The five arrays grow in step
// and log_count is their common length, so a new slot has to come from shiplog_newSlot. Entries
// carry the numeric id of their log, not its slot index, and those of all logs share one list,
// whose two end pointers are both null when it is empty.
ShipLog shipLog = {}; /* Per game. */

/* Slot index of a live log, or -1. */
static int shiplog_slot( int32_t logid )
{
   // Deleted slots hold -2, so without this test a search for that value would return a dead slot.
   if ( logid < 0 )
      return -1;
   for ( int i = 0; i < shipLog.log_count; i++ )
      if ( shipLog.log_ids[i] == logid )
         return i;
   return -1;
}

// Takes one entry out of the list and frees it with its text. An entry with no newer neighbour is
// the head and one with no older neighbour is the tail, so the end pointers move with it; removing
// the sole entry leaves both null. A caller walking the list must read item->older before the
// call.
static void shiplog_unlink( ShipLogItem *item )
{
   if ( item->newer != NULL )
      item->newer->older = item->older;
   else
      shipLog.newest = item->older;
   if ( item->older != NULL )
      item->older->newer = item->newer;
   else
      shipLog.oldest = item->newer;
   free( item->text );
   free( item );
}

/* Removes the entries of one log (every entry for -1). */
static void shiplog_removeItems( int32_t logid )
{
   ShipLogItem *item = shipLog.newest;
   while ( item != NULL ) {
      ShipLogItem *next = item->older;
      if ( logid == -1 || item->log_id == logid )
         shiplog_unlink( item );
      item = next;
   }
}

/* Appends an empty slot; its index. */
static int shiplog_newSlot( void )
{
   // The arrays are made on first use, both at program start and after shiplog_clear has zeroed
   // the store.
   if ( shipLog.log_ids == NULL ) {
      shipLog.log_ids     = array_create( int32_t );
      shipLog.titles      = array_create( char * );
      shipLog.remove_at   = array_create( GameTime );
      shipLog.string_ids  = array_create( char * );
      shipLog.max_entries = array_create( int32_t );
   }
   // The slot counts as deleted until the caller stores a real id, so searches pass over it
   // meanwhile.
   array_push_back( &shipLog.log_ids, (int32_t)SHIPLOG_DELETED );
   array_push_back( &shipLog.titles, (char *)NULL );
   array_push_back( &shipLog.remove_at, (GameTime)0 );
   array_push_back( &shipLog.string_ids, (char *)NULL );
   array_push_back( &shipLog.max_entries, (int32_t)0 );
   return shipLog.log_count++;
}

/* Drops every entry of a log beyond its limit, the oldest ones. */
static void shiplog_trim( int32_t logid )
{
   int slot = shiplog_slot( logid );
   // A limit of zero or less leaves the log untrimmed.
   if ( slot < 0 || shipLog.max_entries[slot] <= 0 )
      return;
   int          kept = 0;
   ShipLogItem *item = shipLog.newest;
   while ( item != NULL ) {
      ShipLogItem *next = item->older;
      // The id test comes first so that entries of other logs do not raise the count. With a limit
      // of 3 and four entries in this log, kept reaches 4 at the oldest one, which is removed.
      if ( item->log_id == logid && ++kept > shipLog.max_entries[slot] )
         shiplog_unlink( item );
      item = next;
   }
}

// Looks for a live log to reuse before making one. A string id is matched whether or not empty is
// set, but a title is matched only when there is no string id and empty is set; a call with
// neither match adds a new log, even under a title already in use.
int32_t shiplog_create( const char *idstr, const char *title, int empty, int maxLen )
{
   int found = -1;
   if ( idstr != NULL ) {
      for ( int i = 0; i < shipLog.log_count; i++ )
         if ( shipLog.log_ids[i] >= 0 && shipLog.string_ids[i] != NULL &&
              strcmp( shipLog.string_ids[i], idstr ) == 0 ) {
            found = i;
            break;
         }
   }
   else if ( empty && title != NULL ) {
      for ( int i = 0; i < shipLog.log_count; i++ )
         if ( shipLog.log_ids[i] >= 0 && shipLog.titles[i] != NULL &&
              strcmp( shipLog.titles[i], title ) == 0 ) {
            found = i;
            break;
         }
   }
   if ( found >= 0 ) {
      if ( empty )
         shiplog_removeItems( shipLog.log_ids[found] );
      // The new limit takes hold at the next append, since nothing is trimmed here. The title
      // passed in is ignored for a log that already exists.
      shipLog.max_entries[found] = maxLen;
      return shipLog.log_ids[found];
   }

   // The new id is one above the highest live id: 0 for an empty store, 4 when 0 and 3 are live.
   // Deleted slots hold -2 and cannot win. The id of a deleted log can be given out again, which
   // is why shiplog_delete must remove the entries along with the log.
   int32_t id = -1;
   for ( int i = 0; i < shipLog.log_count; i++ )
      if ( shipLog.log_ids[i] > id )
         id = shipLog.log_ids[i];
   id++;
   int slot                     = shiplog_newSlot();
   shipLog.log_ids[slot]        = id;
   shipLog.titles[slot]         = strdup( title != NULL ? title : "" );
   shipLog.string_ids[slot]     = ( idstr != NULL ) ? strdup( idstr ) : NULL;
   shipLog.max_entries[slot]    = maxLen;
   return id;
}

int shiplog_appendByID( int32_t logid, const char *text )
{
   if ( logid < 0 )
      return -1;
   GameTime now = qorv_time;
   // The scan ends at the first entry of another date, so it covers just the run of entries at the
   // head that carry the current time. A repeated text is dropped and reported as success.
   for ( ShipLogItem *it = shipLog.newest; it != NULL && it->date == now; it = it->older )
      if ( it->log_id == logid && strcmp( it->text, text ) == 0 )
         return 0;
   ShipLogItem *item = (ShipLogItem *)calloc( 1, sizeof( ShipLogItem ) );
   if ( item == NULL ) {
      WARN( "Error creating new log entry - crash imminent!\n" );
      return -1;
   }
   item->log_id = logid;
   item->date   = now;
   item->text   = strdup( text );
   item->older  = shipLog.newest;
   if ( shipLog.newest != NULL )
      shipLog.newest->newer = item;
   else
      shipLog.oldest = item;
   shipLog.newest = item;
   // Trimming follows the linking, so the new entry is counted first and the excess falls on the
   // oldest ones.
   shiplog_trim( logid );
   return 0;
}

int shiplog_append( const char *idstr, const char *text )
{
   int32_t id = -1;
   for ( int i = 0; i < shipLog.log_count; i++ ) {
      if ( shipLog.log_ids[i] < 0 )
         continue;
      const char *s = shipLog.string_ids[i];
      // A null string id matches the first live log that has none.
      if ( ( idstr == NULL && s == NULL ) ||
           ( idstr != NULL && s != NULL && strcmp( s, idstr ) == 0 ) ) {
         id = shipLog.log_ids[i];
         break;
      }
   }
   if ( id < 0 ) {
      WARN( "Warning - log not found: creating it" );
      // The log is created under the string id asked for, so the next append with that id finds it
      // instead of creating another.
      id = shiplog_create( idstr, _( "Error Log: Please Report" ), 0, 0 );
   }
   return shiplog_appendByID( id, text );
}

void shiplog_delete( int32_t logid )
{
   if ( logid < -1 )
      return;
   shiplog_removeItems( logid );
   for ( int i = 0; i < shipLog.log_count; i++ ) {
      // With -1 the slots deleted earlier pass through again; their pointers are null, which free
      // accepts.
      if ( logid != -1 && shipLog.log_ids[i] != logid )
         continue;
      shipLog.log_ids[i] = SHIPLOG_DELETED;
      free( shipLog.titles[i] );
      free( shipLog.string_ids[i] );
      shipLog.titles[i]      = NULL;
      shipLog.string_ids[i]  = NULL;
      shipLog.max_entries[i] = 0;
      shipLog.remove_at[i]   = 0;
   }
}

void shiplog_setRemove( int32_t logid, GameTime when )
{
   int slot = shiplog_slot( logid );
   if ( slot >= 0 )
      shipLog.remove_at[slot] = when;
}

void shiplog_deleteExpired( void )
{
   // The comparison is strict: a log due at time 100 survives at 100 and goes at any later time.
   // Deleting inside the loop is possible because the slots do not shift.
   for ( int i = 0; i < shipLog.log_count; i++ )
      if ( shipLog.log_ids[i] >= 0 && shipLog.remove_at[i] > 0 &&
           shipLog.remove_at[i] < qorv_time )
         shiplog_delete( shipLog.log_ids[i] );
}

int32_t shiplog_getID( const char *idstr )
{
   for ( int i = 0; i < shipLog.log_count; i++ )
      if ( shipLog.log_ids[i] >= 0 && shipLog.string_ids[i] != NULL &&
           strcmp( shipLog.string_ids[i], idstr ) == 0 )
         return shipLog.log_ids[i];
   return -1;
}

/*
 * A list shown to the player must say which log each row is: rows are
 * counted over live logs only, so the window keeps the id of the row it
 * selected rather than its position, which deleted slots would shift.
 */
int shiplog_listLogs( int32_t **ids, const char ***titles )
{
   shiplog_deleteExpired();
   *ids    = array_create( int32_t );
   *titles = array_create( const char * );
   // New slots go at the end of the arrays, so walking backwards lists the latest created log
   // first.
   for ( int i = shipLog.log_count - 1; i >= 0; i-- ) {
      if ( shipLog.log_ids[i] < 0 )
         continue;
      array_push_back( ids, shipLog.log_ids[i] );
      array_push_back( titles, (const char *)shipLog.titles[i] );
   }
   return array_size( *ids );
}

void shiplog_listLogEntries( int32_t logid, int *n, char ***lines )
{
   char buf[4096];
   char date[128];
   *lines = array_create( char * );
   for ( ShipLogItem *it = shipLog.newest; it != NULL; it = it->older ) {
      if ( ( logid == -1 && it->log_id < 0 ) || ( logid != -1 && it->log_id != logid ) )
         continue;
      qtime_prettyBuf( date, sizeof( date ), it->date, 5 );
      // A line longer than the buffer is cut to 4095 characters.
      snprintf( buf, sizeof( buf ), "%s:  %s", date, it->text );
      array_push_back( lines, strdup( buf ) );
   }
   if ( array_size( *lines ) == 0 )
      array_push_back( lines, strdup( _( "Empty" ) ) );
   *n = array_size( *lines );
}

void shiplog_clear( void )
{
   shiplog_delete( -1 );
   array_free( shipLog.log_ids );
   array_free( shipLog.titles );
   array_free( shipLog.remove_at );
   array_free( shipLog.string_ids );
   array_free( shipLog.max_entries );
   // Zeroing the pointers and the count makes the next shiplog_newSlot build fresh arrays.
   memset( &shipLog, 0, sizeof( shipLog ) );
}

int shiplog_save( xmlTextWriterPtr writer )
{
   shiplog_deleteExpired();
   xmlw_startElem( writer, "shiplog" );
   for ( int i = 0; i < shipLog.log_count; i++ ) {
      if ( shipLog.log_ids[i] < 0 )
         continue;
      xmlw_startElem( writer, "entry" );
      xmlw_attr( writer, "id", "%d", shipLog.log_ids[i] );
      // Zero values are left out here and below, since shiplog_attr reads an absent attribute as
      // 0.
      if ( shipLog.remove_at[i] != 0 )
         xmlw_attr( writer, "r", "%" PRIu64, (uint64_t)shipLog.remove_at[i] );
      if ( shipLog.string_ids[i] != NULL )
         xmlw_attr( writer, "s", "%s", shipLog.string_ids[i] );
      if ( shipLog.max_entries[i] != 0 )
         xmlw_attr( writer, "m", "%d", shipLog.max_entries[i] );
      xmlw_str( writer, "%s", shipLog.titles[i] );
      xmlw_endElem( writer );
   }
   // Entries are written newest first, the order in which shiplog_loadNode expects them.
   for ( ShipLogItem *it = shipLog.newest; it != NULL; it = it->older ) {
      if ( it->log_id < 0 )
         continue;
      xmlw_startElem( writer, "log" );
      xmlw_attr( writer, "id", "%d", it->log_id );
      xmlw_attr( writer, "t", "%" PRIu64, (uint64_t)it->date );
      xmlw_str( writer, "%s", it->text );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );
   return 0;
}

/* An attribute as a number, or 0 when absent. */
static long long shiplog_attr( xmlNodePtr node, const char *name )
{
   char     *s = xml_nodeProp( node, name );
   long long v = ( s != NULL ) ? strtoll( s, NULL, 10 ) : 0;
   free( s );
   return v;
}

static void shiplog_loadNode( xmlNodePtr node )
{
   for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
      if ( xml_isNode( cur, "entry" ) ) {
         int32_t id = (int32_t)shiplog_attr( cur, "id" );
         // The first element with a given id wins; a later duplicate or a negative id is skipped,
         // which keeps live ids unique.
         if ( id < 0 || shiplog_slot( id ) >= 0 )
            continue;
         int         slot           = shiplog_newSlot();
         const char *title          = xml_get( cur );
         shipLog.log_ids[slot]      = id;
         shipLog.remove_at[slot]    = (GameTime)shiplog_attr( cur, "r" );
         // The string from xml_nodeProp is kept without copying, and shiplog_delete frees it.
         shipLog.string_ids[slot]   = xml_nodeProp( cur, "s" );
         shipLog.max_entries[slot]  = (int32_t)shiplog_attr( cur, "m" );
         shipLog.titles[slot]       = strdup( title != NULL ? title : "" );
      }
      else if ( xml_isNode( cur, "log" ) ) {
         const char  *text = xml_get( cur );
         ShipLogItem *item = (ShipLogItem *)calloc( 1, sizeof( ShipLogItem ) );
         item->log_id      = (int32_t)shiplog_attr( cur, "id" );
         item->date        = (GameTime)shiplog_attr( cur, "t" );
         item->text        = strdup( text != NULL ? text : "" );
         // Each entry read is linked at the old end, the opposite of shiplog_appendByID, so the
         // newest-first order of the save is kept.
         item->newer       = shipLog.oldest;
         if ( shipLog.oldest != NULL )
            shipLog.oldest->older = item;
         else
            shipLog.newest = item;
         shipLog.oldest = item;
      }
   }
}

int shiplog_load( xmlNodePtr parent )
{
   shiplog_clear();
   // The element may be handed over directly or as a child of parent.
   if ( xml_isNode( parent, "shiplog" ) ) {
      shiplog_loadNode( parent );
      return 0;
   }
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next )
      if ( xml_isNode( node, "shiplog" ) )
         shiplog_loadNode( node );
   return 0;
}
