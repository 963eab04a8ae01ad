/*
 * Start scenario.
 */
#include "start.h"

#include <stdlib.h>
#include <string.h>

#include "log.h"
#include "qxml.h"

// Reads the conditions a new game begins with from an XML file into one static record and hands
// them out through small getters. start_load walks the root's children and passes the player and
// date elements to helpers; texts and numbers go straight into the record, while the date parts
// travel through local variables and are joined at the end. Texts returned by the getters still
// belong to the record, so they must not be freed by callers and become invalid at start_cleanup.
// Until a load succeeds the getters give null or zero.
#define START_DATA_PATH "start.xml" /* File in the data pack. */

/* The scenario; texts are owned copies. */
typedef struct StartData_ {
   char        *name;      /* Scenario name. */
   char        *ship;      /* Starting ship model. */
   char        *shipname;  /* Name of the first ship. */
   unsigned int credits;   /* Starting credits. */
   GameTime     date;      /* Starting date. */
   char        *system;    /* Starting star system. */
   double       x, y;      /* Position in the system. */
   char        *mission;   /* Mission started first, or null. */
   char        *event;     /* Event started first, or null. */
} StartData;

static StartData start_data; /* Whole run: loaded at start-up. */

static void start_setText( char **field, xmlNodePtr node );
static void start_parsePlayer( xmlNodePtr parent );
static void start_parseSystem( xmlNodePtr parent );
static void start_parseDate( xmlNodePtr parent, int *years, int *days,
                             int *seconds );

/* Stores a copy of an element's text, warning when it replaces a value. */
static void start_setText( char **field, xmlNodePtr node )
{
   // The new copy is made first and stored even when it is null. A second element without text
   // therefore clears the earlier value, which the warning shows as "(null)".
   char *s = xml_getStrd( node );
   if ( *field != NULL ) {
      WARN_AS_FMT( "start_load",
                   "Node '%s' already loaded and being replaced from '%s' to '%s'",
                   (const char *)node->name, *field,
                   ( s != NULL ) ? s : "(null)" );
      free( *field );
   }
   *field = s;
}

// Writes straight into the record. A missing x or y leaves that coordinate as it was, zero on a
// first load, and nothing reports it: start_load checks the system's name but not the position.
static void start_parseSystem( xmlNodePtr parent )
{
   for ( xmlNodePtr cur = parent->children; cur != NULL; cur = cur->next ) {
      // libxml2 keeps the blanks between elements as nodes of their own; they have to be passed
      // over here or they would reach the unknown-node warning.
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "name" ) )
         start_setText( &start_data.system, cur );
      else if ( xml_isNode( cur, "x" ) )
         start_data.x = xml_getFloat( cur );
      else if ( xml_isNode( cur, "y" ) )
         start_data.y = xml_getFloat( cur );
      else
         WARN_AS( "start_load", "'%s' has unknown system node '%s'.",
                  START_DATA_PATH, (const char *)cur->name );
   }
}

// The system element is nested inside the player element, hence the call to start_parseSystem from
// here rather than from start_load.
static void start_parsePlayer( xmlNodePtr parent )
{
   for ( xmlNodePtr cur = parent->children; cur != NULL; cur = cur->next ) {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "credits" ) )
         start_data.credits = xml_getUInt( cur );
      else if ( xml_isNode( cur, "mission" ) )
         start_setText( &start_data.mission, cur );
      else if ( xml_isNode( cur, "event" ) )
         start_setText( &start_data.event, cur );
      else if ( xml_isNode( cur, "ship" ) ) {
         start_setText( &start_data.ship, cur );
         free( start_data.shipname );
         // The model is the element's text and the ship's own name is its attribute: <ship
         // name="A">B</ship> gives shipname A and ship B. A repeated element replaces both, but
         // the warning covers just the model.
         start_data.shipname = xml_nodeProp( cur, "name" );
      }
      else if ( xml_isNode( cur, "system" ) )
         start_parseSystem( cur );
      else
         WARN_AS( "start_load", "'%s' has unknown player node '%s'.",
                  START_DATA_PATH, (const char *)cur->name );
   }
}

// Fills the caller's variables because the three parts can be turned into one date only once all
// are known. A part without an element is not touched, and of a repeated one the last value wins.
static void start_parseDate( xmlNodePtr parent, int *years, int *days,
                             int *seconds )
{
   for ( xmlNodePtr cur = parent->children; cur != NULL; cur = cur->next ) {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "years" ) )
         *years = xml_getInt( cur );
      else if ( xml_isNode( cur, "days" ) )
         *days = xml_getInt( cur );
      else if ( xml_isNode( cur, "seconds" ) )
         *seconds = xml_getInt( cur );
      else
         WARN_AS( "start_load", "'%s' has unknown date node '%s'.",
                  START_DATA_PATH, (const char *)cur->name );
   }
}

int start_load( void )
{
   xmlDocPtr doc = xml_parsePhysFS( START_DATA_PATH );
   if ( doc == NULL )
      return -1;

   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "Start" ) )
      ERR_AS( "start_load", "Malformed '%s' file: missing root element '%s'",
              START_DATA_PATH, "Start" );
   if ( root->children == NULL )
      ERR_AS( "start_load", "Malformed '%s' file: does not contain elements",
              START_DATA_PATH );

   /* A date part that never appears stays -1 and is reported below. */
   int years = -1, days = -1, seconds = -1;
   for ( xmlNodePtr cur = root->children; cur != NULL; cur = cur->next ) {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "name" ) )
         start_setText( &start_data.name, cur );
      else if ( xml_isNode( cur, "player" ) )
         start_parsePlayer( cur );
      else if ( xml_isNode( cur, "date" ) )
         start_parseDate( cur, &years, &days, &seconds );
      else
         WARN_AS( "start_load", "'%s' has unknown node '%s'.", START_DATA_PATH,
                  (const char *)cur->name );
   }
   // The tree can go now: the record holds its own copies and the numbers are already converted.
   xmlFreeDoc( doc );

   /* Missing parts are reported but not fatal: a pack under construction
    * can still start. */
   struct {
      // Zero credits count as missing, so a scenario that really starts with none still draws the
      // warning. Mission, event, ship name and position are left out of the table because they may
      // be absent.
      int         missing;
      const char *element;
   } checks[] = {
      { start_data.name == NULL, "name" },
      { start_data.credits == 0, "credits" },
      { start_data.ship == NULL, "ship" },
      { start_data.system == NULL, "player system" },
      { years < 0, "years" },
      { days < 0, "periods" },
      { seconds < 0, "seconds" },
   };
   for ( const auto &c : checks )
      if ( c.missing )
         WARN_AS( "start_load", "Module start data missing/invalid '%s' element",
                  c.element );

   // The casts come before the multiplications so that each product is worked out with GameTime
   // rather than plain int operands. Years 10, days 3 and seconds 20 give 10 cycles plus 3 periods
   // plus 20 seconds.
   start_data.date = (GameTime)seconds * QTIME_SECOND +
                     (GameTime)years * QTIME_CYCLE + (GameTime)days * QTIME_PERIOD;
   return 0;
}

void start_cleanup( void )
{
   free( start_data.name );
   free( start_data.ship );
   free( start_data.shipname );
   free( start_data.system );
   free( start_data.mission );
   free( start_data.event );
   // Clearing the pointers makes a second cleanup harmless, since free accepts null, and lets a
   // later load start without replacement warnings.
   memset( &start_data, 0, sizeof( StartData ) );
}

const char *start_name( void )
{
   return start_data.name;
}

const char *start_ship( void )
{
   return start_data.ship;
}

const char *start_shipname( void )
{
   return start_data.shipname;
}

unsigned int start_credits( void )
{
   return start_data.credits;
}

GameTime start_date( void )
{
   return start_data.date;
}

const char *start_system( void )
{
   return start_data.system;
}

// Both pointers are written without a check, so neither may be null.
void start_position( double *x, double *y )
{
   *x = start_data.x;
   *y = start_data.y;
}

const char *start_mission( void )
{
   return start_data.mission;
}

const char *start_event( void )
{
   return start_data.event;
}
