/*
 * Missions: definitions from the XML headers of the mission scripts, and
 * the running instances.
 *
 * An instance's record moves: from an offered list into a player slot when
 * accepted, and to the last slot when it ends.  The environment's "__misn"
 * is therefore set again before every call into the script, and read back
 * after it.
 */
#include "mission.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "cond.h"
#include "faction.h"
#include "hook.h"
#include "land.h"
#include "load.h"
#include "log.h"
#include "map.h"
#include "npc.h"
#include "osd.h"
#include "pilot.h"
#include "player.h"
#include "commodity.h"
#include "opengl_tex.h"
#include "pilot_cargo.h"
#include "qdata.h"
#include "qlua_audio.h"
#include "qlua_bkg.h"
#include "qlua_camera.h"
#include "qlua_hook.h"
#include "qlua_misn.h"
#include "qlua_music.h"
#include "qlua_tk.h"
#include "qxml.h"
#include "qxml_lua.h"
#include "rng.h"
#include "space.h"

// Directory that missions_load searches recursively, also named in the warning about a nameless
// mission.
#define MISSION_DATA_PATH "missions/"
#define MISSION_PRIORITY_DEFAULT 50
#define MISSION_LIST_START 32

// Sorted once by missions_load and not reordered afterwards. Running missions hold pointers into
// it and missions_done holds indices into it, so adding or sorting entries while either exists
// would make them refer to the wrong definition.
MissionDef *mission_stack   = NULL; /* Per game data load. */
// MISSION_MAX pointers to separately allocated records. An empty slot still has a record, with a
// null data field, so readers test data and not the pointer. The array itself is null before
// missions_load and after missions_free, which is why the loops check it first.
Mission   **player_missions = NULL; /* Per game data load. */
// Holds indices into mission_stack, not names, so its values mean something only for the data load
// they were made in. It stays null until the first unique mission is marked done.
int        *missions_done   = NULL; /* Per game. */

// Last id handed out or restored. Id 0 is reserved for records without an id.
static unsigned int mission_id       = 0; /* Whole run. */
static unsigned int mission_cargo_id = 0; /* Whole run. */

// The index of a text is the value stored in MissionDef.location, so the order must match the
// MIS_AVAIL_* numbers. For example "Bar" is at index 2.
static const char *mission_locations[] = { "None",     "Computer", "Bar",
                                           "Outfit",   "Shipyard", "Land",
                                           "Commodity", "Space" };

// The comparison is exact, including upper and lower case. An unknown or missing text gives -1,
// which mission_parseXML reports.
static int mission_location( const char *loc )
{
   if ( loc == NULL )
      return -1;
   for ( int i = 0; i < (int)( sizeof( mission_locations ) /
                               sizeof( mission_locations[0] ) );
         i++ )
      if ( strcmp( loc, mission_locations[i] ) == 0 )
         return i;
   return -1;
}

/*
 * Replaces a text read from XML, warning when it was already given; an
 * empty text counts as none when empty_null is set.
 */
static void mission_setText( char **dst, xmlNodePtr node, const char *reporter,
                             int empty_null )
{
   // The text is an owned copy, so whichever of the old and new values is dropped has to be freed
   // here.
   char *val = xml_getStrd( node );
   // mission_saveOne writes a null title, description or reward as an empty text. Turning the
   // empty text back into null when loading restores the state that was saved.
   if ( empty_null && val != NULL && val[0] == '\0' ) {
      free( val );
      val = NULL;
   }
   if ( *dst != NULL ) {
      WARN_AS( reporter,
               "Node '%s' already loaded and being replaced from '%s' to '%s'",
               (const char *)node->name, *dst, val != NULL ? val : "" );
      free( *dst );
   }
   *dst = val;
}

// Reads the conditions for offering a mission. Texts that the header leaves out stay null, and
// mission_meetReq takes null as "no such condition".
static void mission_parseAvail( MissionDef *temp, xmlNodePtr parent )
{
   xmlNodePtr cur = parent->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "location" ) )
         temp->location = mission_location( xml_get( cur ) );
      else if ( xml_isNode( cur, "chance" ) )
         temp->chance = xml_getInt( cur );
      else if ( xml_isNode( cur, "planet" ) )
         mission_setText( &temp->planet, cur, "mission_parseXML", 0 );
      else if ( xml_isNode( cur, "system" ) )
         mission_setText( &temp->system, cur, "mission_parseXML", 0 );
      else if ( xml_isNode( cur, "cond" ) )
         mission_setText( &temp->cond, cur, "mission_parseXML", 0 );
      else if ( xml_isNode( cur, "done" ) )
         mission_setText( &temp->done, cur, "mission_parseXML", 0 );
      else if ( xml_isNode( cur, "priority" ) )
         temp->priority = xml_getInt( cur );
      else if ( xml_isNode( cur, "faction" ) ) {
         // The list is made on the first faction node only. A definition without such nodes keeps
         // a null list and is offered to every faction, while several nodes add up to a list of
         // alternatives.
         if ( temp->factions == NULL )
            temp->factions = array_create( int );
         // The address of the list is passed because growing it can move it.
         array_push_back( &temp->factions,
                          (int)faction_get( xml_get( cur ) != NULL ? xml_get( cur ) : "" ) );
      } else
         WARN_AS( "mission_parseXML", "Mission '%s' has unknown avail node '%s'.",
                  temp->name, (const char *)cur->name );
   } while ( xml_nextNode( cur ) );
}

int mission_parseXML( MissionDef *temp, void *parent )
{
   xmlNodePtr root = (xmlNodePtr)parent;
   *temp           = MissionDef{};
   // Set before the name so that it holds whether or not the header has a priority node. Lower
   // numbers sort first, so a mission with priority 10 comes ahead of one left at 50.
   temp->priority  = MISSION_PRIORITY_DEFAULT;
   temp->name      = xml_nodeProp( root, "name" );
   if ( temp->name == NULL )
      WARN( "Mission in %s has invalid or no name", MISSION_DATA_PATH );
   // The warnings below print the name with %s, which must not be given a null pointer.
   const char *name = temp->name != NULL ? temp->name : "";

   xmlNodePtr node = root->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "flags" ) ) {
         xmlNodePtr cur = node->children;
         do {
            xml_onlyNodes( cur );
            if ( xml_isNode( cur, "unique" ) )
               temp->flags |= MISSION_UNIQUE;
            else
               WARN( "Mission '%s' has unknown flag node '%s'.", name,
                     (const char *)cur->name );
         } while ( xml_nextNode( cur ) );
      } else if ( xml_isNode( node, "avail" ) )
         mission_parseAvail( temp, node );
   } while ( xml_nextNode( node ) );

   // These checks only warn. The definition is still kept, and the caller rejects it for a missing
   // name alone.
   if ( temp->location < 0 )
      WARN( "Mission '%s' missing/invalid '%s' element", name, "location" );
   else if ( temp->location != MIS_AVAIL_NONE && temp->chance == 0 )
      WARN( "Mission '%s' missing/invalid '%s' element", name, "chance" );
   return 0;
}

/* Reads one mission script; 0 when a definition was appended. */
static int mission_parseFile( const char *file )
{
   // On success the buffer passes to the definition as its script text. Every earlier return after
   // a successful read has to free it.
   size_t bufsize;
   char  *filebuf = qdata_read( file, &bufsize );
   if ( filebuf == NULL ) {
      WARN( "Unable to read data from '%s'", file );
      return -1;
   }
   /* Shared script libraries carry no mission. */
   if ( strstr( filebuf, "</mission>" ) == NULL ) {
      // No warning here, since a library among the mission files is normal.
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
   // The header is parsed by its length, because the script's Lua text follows it in the same
   // buffer.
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
   mission_parseXML( &temp, root );
   xmlFreeDoc( doc );
   /* Nothing could start a mission without a name. */
   if ( temp.name == NULL ) {
      free( filebuf );
      return -1;
   }
   // The whole file is kept, header included, because mission_init runs this text anew for each
   // instance.
   temp.lua        = filebuf;
   temp.sourcefile = strdup( file );
   array_push_back( &mission_stack, temp );
   return 0;
}

// Order for mission_stack. qsort promises no order for equal elements, so equal priorities are
// settled by name, which makes the indices independent of the order in which files were listed.
static int missions_cmp( const void *a, const void *b )
{
   const MissionDef *ma = (const MissionDef *)a;
   const MissionDef *mb = (const MissionDef *)b;
   if ( ma->priority != mb->priority )
      return ( ma->priority < mb->priority ) ? -1 : 1;
   return strcmp( ma->name, mb->name );
}

int missions_load( void )
{
   // All slots are allocated up front and then reused. Accepting and ending missions fills and
   // empties these records without creating or freeing them.
   player_missions = (Mission **)calloc( MISSION_MAX, sizeof( Mission * ) );
   for ( int i = 0; i < MISSION_MAX; i++ )
      player_missions[i] = (Mission *)calloc( 1, sizeof( Mission ) );

   char **files  = qdata_listRecursive( MISSION_DATA_PATH );
   mission_stack = array_create_size( MissionDef, array_size( files ) );
   for ( int i = 0; i < array_size( files ); i++ ) {
      // When a quit is requested the loop stops early, and what was read so far is still sorted
      // and left in a consistent state for missions_free.
      if ( load_pollQuit() )
         break;
      mission_parseFile( files[i] );
   }
   qdata_listFree( files );
   array_shrink( &mission_stack );
   // Must come before any instance or done entry exists, because both refer to positions in the
   // array.
   qsort( mission_stack, array_size( mission_stack ), sizeof( MissionDef ),
          missions_cmp );
   return 0;
}

// Linear search by exact name. The index is the id used by mission_isDone and mission_meetReq, and
// -1 means that there is no such definition.
int mission_getID( const char *name )
{
   for ( int i = 0; i < array_size( mission_stack ); i++ )
      if ( strcmp( mission_stack[i].name, name ) == 0 )
         return i;
   return -1;
}

// The pointer leads into mission_stack and is valid until missions_free. Callers must not free it.
const MissionDef *mission_get( const char *name )
{
   int id = mission_getID( name );
   return ( id < 0 ) ? NULL : &mission_stack[id];
}

int mission_isDone( int id )
{
   for ( int i = 0; i < array_size( missions_done ); i++ )
      if ( missions_done[i] == id )
         return 1;
   return 0;
}

// Records unique missions only, and each one once. A mission named in another's "done" condition
// therefore has to be unique for that condition to be met through this method.
void mission_markDone( const MissionDef *def )
{
   // The index comes from pointer subtraction, so def must be an element of mission_stack and not
   // a copy.
   int id = (int)( def - mission_stack );
   if ( !( def->flags & MISSION_UNIQUE ) || mission_isDone( id ) )
      return;
   if ( missions_done == NULL )
      missions_done = array_create( int );
   array_push_back( &missions_done, id );
}

// Compares definition pointers, so it covers accepted missions in the slots but not those merely
// offered in a list.
static int mission_isRunning( const MissionDef *def )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i]->data == def )
         return 1;
   return 0;
}

/*
 * A definition bound to a planet or system is not offered where the caller
 * names none (in space): it could not be where it asks to be.
 */
int mission_meetReq( int mission, int faction, const char *planet,
                     const char *sysname )
{
   // Also turns away the -1 that mission_getID gives for an unknown name.
   if ( mission < 0 || mission >= array_size( mission_stack ) )
      return 0;
   const MissionDef *def = &mission_stack[mission];
   if ( def->planet != NULL &&
        ( planet == NULL || strcmp( def->planet, planet ) != 0 ) )
      return 0;
   if ( def->system != NULL &&
        ( sysname == NULL || strcmp( def->system, sysname ) != 0 ) )
      return 0;
   // A negative faction from the caller skips this test altogether. Otherwise one match in the
   // list is enough.
   if ( faction >= 0 && def->factions != NULL ) {
      int found = 0;
      for ( int i = 0; i < array_size( def->factions ); i++ )
         if ( def->factions[i] == faction )
            found = 1;
      if ( !found )
         return 0;
   }
   // A unique mission is withheld both after it is done and while it is running, so the player
   // can't hold it twice.
   if ( ( def->flags & MISSION_UNIQUE ) &&
        ( mission_isDone( mission ) || mission_isRunning( def ) ) )
      return 0;
   // The script condition runs after the plain comparisons, so it is evaluated only for missions
   // that passed them. A condition that fails to run counts as not met.
   if ( def->cond != NULL ) {
      int c = cond_check( def->cond );
      if ( c < 0 ) {
         WARN( "Conditional for mission '%s' failed to run", def->name );
         return 0;
      }
      if ( !c )
         return 0;
   }
   // An unknown name gives -1, an index that mission_markDone does not record, so such a mission
   // is not offered.
   if ( def->done != NULL && !mission_isDone( mission_getID( def->done ) ) )
      return 0;
   return 1;
}

static int mission_offeredAt( int i, int loc, int faction, const char *planet,
                              const char *sysname )
{
   return mission_stack[i].location == loc &&
          mission_meetReq( i, faction, planet, sysname );
}

/* Success probability of one try and the number of tries. */
static double mission_chance( const MissionDef *def, int *tries )
{
   // The hundreds give the number of tries and the remainder the probability of each. A chance of
   // 40 gives one try at 0.4, 250 gives two tries at 0.5, and 300 gives three tries that all
   // succeed, since a remainder of 0 is read as certainty.
   int c  = def->chance;
   *tries = ( c >= 100 ) ? c / 100 : 1;
   return ( c % 100 == 0 ) ? 1. : ( c % 100 ) / 100.;
}

// Returns an array owned by the caller, who must clean up each mission and free the array, or null
// with *n set to 0. Both growing and sorting move the records, so the handle in an environment can
// point to an old place: call misn_setEnv on a record before running its script.
Mission *missions_genList( int *n, int faction, const char *planet,
                           const char *sysname, int loc )
{
   Mission *list = NULL;
   int      m = 0, alloced = 0;
   for ( int i = 0; i < array_size( mission_stack ); i++ ) {
      const MissionDef *def = &mission_stack[i];
      if ( !mission_offeredAt( i, loc, faction, planet, sysname ) )
         continue;
      int    tries;
      double p = mission_chance( def, &tries );
      // Each successful try makes an instance of its own, with its own id and environment, so one
      // definition can appear several times in the list.
      for ( int t = 0; t < tries; t++ ) {
         if ( RNGF() >= p && p < 1. )
            continue;
         if ( m >= alloced ) {
            // Capacity goes 32, 64, 128 and so on, which keeps the number of reallocations small.
            alloced = ( alloced == 0 ) ? MISSION_LIST_START : 2 * alloced;
            list    = (Mission *)realloc( list, alloced * sizeof( Mission ) );
         }
         // When mission_init returns non-zero it has already emptied the record. Leaving m as it
         // is lets the next mission use the same place, so the list has no gaps.
         if ( mission_init( &list[m], def, 1, 1 ) == 0 )
            m++;
      }
   }
   if ( m == 0 ) {
      free( list );
      list = NULL;
   } else
      qsort( list, m, sizeof( Mission ), mission_compare );
   *n = m;
   return list;
}

// Runs the create function of each matching mission at once and keeps no list of offers. Whatever
// is to last must have been accepted by the script itself.
void missions_run( int loc, int faction, const char *planet,
                   const char *sysname )
{
   for ( int i = 0; i < array_size( mission_stack ); i++ ) {
      const MissionDef *def = &mission_stack[i];
      if ( !mission_offeredAt( i, loc, faction, planet, sysname ) )
         continue;
      int    tries;
      double p = mission_chance( def, &tries );
      if ( p < 1. && RNGF() >= p )
         continue;
      Mission temp;
      mission_init( &temp, def, 1, 1 );
      // Called whatever the result was. A mission that accepted itself has moved into a player
      // slot and left an empty record here, so the cleanup does not touch the running one.
      mission_cleanup( &temp );
   }
}

// Lower priority first, then the npc name or the title where both missions have one, and the
// definition's name last.
int mission_compare( const void *arg1, const void *arg2 )
{
   const Mission *ma = (const Mission *)arg1;
   const Mission *mb = (const Mission *)arg2;
   if ( ma->data->priority != mb->data->priority )
      return ( ma->data->priority < mb->data->priority ) ? -1 : 1;
   if ( ma->npc != NULL && mb->npc != NULL )
      return strcmp( ma->npc, mb->npc );
   if ( ma->title != NULL && mb->title != NULL )
      return strcmp( ma->title, mb->title );
   return strcmp( ma->data->name, mb->data->name );
}

static int mission_idInSlots( unsigned int id )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i]->id == id )
         return 1;
   return 0;
}

// Gives an environment the libraries that mission scripts use. The mission library is added
// separately by mission_init.
int mission_loadLibs( qlua_env env )
{
   qlua_loadStandard( env );
   qlua_loadHook( env );
   qlua_register( env, "camera", cameraL_methods, 0 );
   qlua_register( env, "bkg", bkgL_methods, 0 );
   qlua_loadMusic( env );
   qlua_loadAudio( env );
   qlua_register( env, "tk", tk_methods, 0 );
   /* tex and colour come with the graphics set. */
   qlua_loadGFX( env );
   return 0;
}

// Makes a fresh handle on each call, stored both under the name scripts see and in the engine's
// private copy. A handle that a script kept from an earlier call is then a different object and
// fails the identity test in misn_fromEnv.
void misn_setEnv( Mission *misn )
{
   // The handle holds only the address of the record. Once the record moves, the address is out of
   // date until this method is called again.
   Mission **p = (Mission **)lua_newuserdata( qorvL, sizeof( Mission * ) );
   *p          = misn;
   lua_pushvalue( qorvL, -1 );
   qlua_setPrivate( misn->env, "__misn" );
   qlua_setenv( misn->env, "__misn" );
}

static Mission *misn_fromEnv( qlua_env env )
{
   if ( env <= 0 )
      return NULL;
   // The script's value is pushed first and the private one second, so they are at -2 and -1 in
   // the comparison below, and both are popped before returning.
   qlua_getenv( env, "__misn" );
   qlua_getPrivate( env, "__misn" );
   Mission *misn = NULL;
   /* Only the handle misn_setEnv made for this very environment: scripts
    * can assign any value to the name, a value of theirs read as a pointer
    * would let them write anywhere, and a handle of another mission kept in
    * a table they share (kelv.cache) may point at a record long freed.  The
    * engine's own copy of it goes with the environment. */
   if ( lua_type( qorvL, -1 ) == LUA_TUSERDATA && lua_rawequal( qorvL, -1, -2 ) )
      misn = *(Mission **)lua_touserdata( qorvL, -1 );
   lua_pop( qorvL, 2 );
   return misn;
}

Mission *misn_getFromLua( lua_State *L )
{
   (void)L;
   return misn_fromEnv( __QLUA_CURENV );
}

// Overwrites the record without freeing anything, so it must be given an empty or unused one. With
// create set, 0 means the caller now owns a filled record, while any other result means the record
// is already emptied. Without create, the script is loaded but its create function is not run, as
// when restoring a saved game.
int mission_init( Mission *mission, const MissionDef *misn, int genid,
                  int create )
{
   *mission      = Mission{};
   mission->data = misn;
   if ( genid ) {
      unsigned int id = mission_id + 1;
      // Skips 0 and ids already in the slots. This matters after the unsigned counter has wrapped
      // around, when low ids can still be in use.
      while ( id == 0 || mission_idInSlots( id ) )
         id++;
      mission_id  = id;
      mission->id = id;
   }
   if ( create ) {
      // These defaults are set only for new missions. A restored one keeps null texts, so
      // mission_parseOne can fill them without a warning about replaced values.
      mission->title = strdup( _( misn->name ) );
      mission->desc  = strdup( _( "No description." ) );
   }

   mission->env = qlua_newEnv( 1 );
   qlua_memLimitEnv( mission->env );
   mission_loadLibs( mission->env );
   qlua_loadMisn( mission->env );
   misn_setEnv( mission );

   char chunkname[4096];
   // A leading "@" tells Lua that the chunk name is a file name, which is how it then appears in
   // error messages.
   snprintf( chunkname, sizeof( chunkname ), "@%s", misn->sourcefile );
   if ( qlua_dobufenv( mission->env, misn->lua, strlen( misn->lua ),
                       chunkname ) != 0 ) {
      WARN( "Error loading mission file: %s\n%s\nMost likely Lua file has "
            "improper syntax, please check",
            misn->sourcefile, lua_tostring( qorvL, -1 ) );
      // The error message is read for the warning first and popped afterwards, because popping may
      // let Lua collect the string.
      lua_pop( qorvL, 1 );
      mission_cleanup( mission );
      return -1;
   }
   if ( !create )
      return 0;

   // The script's top-level code has just run and could have assigned its own value to the name,
   // so the handle is set again before create is called.
   misn_setEnv( mission );
   // Pushes the function that misn_runFunc then calls with no arguments.
   qlua_getenv( mission->env, "create" );
   int ret = misn_runFunc( mission, "create", 0 );
   /* A mission that accepted itself left only an empty record here. */
   if ( ret != 0 )
      mission_cleanup( mission );
   return ret;
}

// Starts a mission by name without testing its conditions. The result is that of mission_init, so
// 3 means that the mission accepted itself during create.
int mission_start( const char *name )
{
   const MissionDef *def = mission_get( name );
   if ( def == NULL ) {
      WARN( "Mission '%s' not found in stack", name );
      return -1;
   }
   Mission mission;
   int     ret = mission_init( &mission, def, 1, 1 );
   // A bar mission that was created but not accepted is handed to the bar as an offer. Returning
   // here skips mission_cleanup, which would free the environment and texts of the mission just
   // handed over.
   if ( landed && ret == 0 && def->location == MIS_AVAIL_BAR ) {
      npc_addMission( &mission );
      return 0;
   }
   mission_cleanup( &mission );
   return ret;
}

// The test of data matters for id 0, which would otherwise match an empty slot.
Mission *mission_getFromId( unsigned int id )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i]->id == id && player_missions[i]->data != NULL )
         return player_missions[i];
   return NULL;
}

// Finds a record by its address. A mission that is only offered is in no slot and gives -1.
static int mission_slot( const Mission *misn )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i] == misn )
         return i;
   return -1;
}

// Moves one slot to the end and the later ones down by one. With four slots A, B, C, D and pos 1
// the result is A, C, D, B. Only the pointers move, so the records keep their addresses and the
// handles in their environments stay right. A position of -1 or the last slot changes nothing.
void mission_shift( int pos )
{
   if ( pos < 0 || pos >= MISSION_MAX - 1 )
      return;
   Mission *m = player_missions[pos];
   memmove( &player_missions[pos], &player_missions[pos + 1],
            ( MISSION_MAX - pos - 1 ) * sizeof( Mission * ) );
   player_missions[MISSION_MAX - 1] = m;
}

// Moves a mission into the first empty slot. The copy takes over all pointers, and clearing the
// source keeps its owner's later mission_cleanup from freeing them a second time. With no free
// slot it returns null and leaves the source as it was.
Mission *mission_accept( Mission *misn )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ ) {
      Mission *slot = player_missions[i];
      if ( slot->data != NULL )
         continue;
      *slot          = *misn;
      *misn          = Mission{};
      slot->accepted = 1;
      // The record has a new address, and the script that asked for this may still be running, so
      // its environment must point to the slot from here on.
      misn_setEnv( slot );
      return slot;
   }
   return NULL;
}

// The caller must have called misn_setEnv and pushed the function and its nargs arguments. Returns
// 2 when the mission was deleted, 3 when it was accepted during this call, and otherwise what
// hook_callEnv gave. After a 2 the record is empty.
int misn_runFunc( Mission *misn, const char *func, int nargs )
{
   lua_State *L        = qorvL;
   // Both values are copied before the call, because a script that accepts its mission empties
   // *misn while it runs.
   int        accepted = misn->accepted;
   qlua_env   env      = misn->env;
   int        ret      = hook_callEnv( env, nargs, func );
   // Asks the environment where the record is now. After an acceptance this is the player slot and
   // no longer misn.
   Mission   *cur      = misn_fromEnv( env );
   if ( cur == NULL )
      cur = misn;
   if ( ret < 0 ) {
      WARN( "Mission '%s' -> '%s': %s",
            cur->data != NULL ? cur->data->name : "", func, lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
   }

   // The script's wish to end is a variable in its environment and is acted on only after the call
   // has returned, so the environment is not freed while its own code is running.
   qlua_getenv( env, "__misn_delete" );
   int del = lua_toboolean( L, -1 );
   lua_pop( L, 1 );
   if ( del ) {
      // For a mission outside the player slots this is -1, which mission_shift ignores. For one in
      // a slot the emptied record goes to the end, so the running missions stay together at the
      // front.
      int slot = mission_slot( cur );
      mission_cleanup( cur );
      mission_shift( slot );
      return 2;
   }
   // Comparing with the value from before the call reports an acceptance once. Later calls on the
   // same mission return the plain result.
   if ( !accepted && cur->accepted )
      return 3;
   return ret;
}

int mission_hasFreeSlot( void )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i]->data == NULL )
         return 1;
   return 0;
}

// Frees what the record owns and resets it, but not the record itself, which may be a slot, a list
// entry or a local variable. Because of the reset, a second call finds nothing left to free, and
// calling it on an empty slot is normal.
void mission_cleanup( Mission *misn )
{
   if ( misn->id != 0 ) {
      // Hooks and bar characters are found by id, so they have to go while the id is still set,
      // and before the environment they belong to is freed. A record with id 0 has none to remove.
      hook_rmOwner( HOOK_TYPE_MISSION, misn->id );
      npc_rmParent( NPC_TYPE_MISSION, misn->id );
   }
   /* The mission's cargo and objectives end with it. */
   for ( int i = 0; i < array_size( misn->cargo ); i++ )
      if ( player.p != NULL && pilot_rmMissionCargo( player.p, misn->cargo[i], 0 ) != 0 )
         WARN( _( "Failed to remove mission cargo '%d' for mission '%s'." ), misn->cargo[i],
               misn->title != NULL ? misn->title : "" );
   if ( misn->osd != 0 )
      osd_destroy( misn->osd );
   if ( misn->env > 0 )
      qlua_freeEnv( misn->env );
   free( misn->title );
   free( misn->desc );
   free( misn->reward );
   free( misn->npc );
   free( misn->npc_desc );
   gl_freeTexture( misn->portrait );
   // The markers own their planet names, so these are freed before the array that holds them.
   for ( int i = 0; i < array_size( misn->markers ); i++ )
      free( misn->markers[i].planet );
   array_free( misn->markers );
   array_free( misn->cargo );
   claim_destroy( misn->claims );
   *misn = Mission{};
}

unsigned int mission_newCargoID( void )
{
   /* The player's ship may carry ids from a saved game: new ids go past them. */
   unsigned int id = mission_cargo_id + 1;
   // Example: with the last id at 4 and cargo 7 and 5 aboard, the search starts at 5, the first
   // cargo raises it to 8, and the second leaves it there.
   for ( int i = 0; player.p != NULL && i < array_size( player.p->commodities ); i++ )
      if ( player.p->commodities[i].id >= id )
         id = player.p->commodities[i].id + 1;
   // Id 0 is not handed out, so a counter that wraps around goes on at 1.
   if ( id == 0 )
      id = 1;
   mission_cargo_id = id;
   return mission_cargo_id;
}

// Only ever raises the counter, so ids can be noted in any order.
void mission_noteCargoID( unsigned int id )
{
   if ( id > mission_cargo_id )
      mission_cargo_id = id;
}

static void mission_sysUnmark( void );

// Empties the slots and the done list but keeps the slot records and the definitions, ready for
// another game. missions_free is the counterpart that gives up everything.
void missions_cleanup( void )
{
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      mission_cleanup( player_missions[i] );
   /* Nothing of the old missions stays pointed at on the map. */
   mission_sysUnmark();
   array_free( missions_done );
   // Must be null again, because mission_markDone creates a new list only when it finds none.
   missions_done = NULL;
}

void missions_free( void )
{
   if ( player_missions != NULL ) {
      // The missions go before the definitions, since their data pointers lead into mission_stack.
      for ( int i = 0; i < MISSION_MAX; i++ ) {
         mission_cleanup( player_missions[i] );
         free( player_missions[i] );
      }
      free( player_missions );
      player_missions = NULL;
   }
   array_free( missions_done );
   missions_done = NULL;
   for ( int i = 0; i < array_size( mission_stack ); i++ ) {
      MissionDef *def = &mission_stack[i];
      free( def->name );
      free( def->planet );
      free( def->system );
      array_free( def->factions );
      free( def->cond );
      free( def->done );
      free( def->lua );
      free( def->sourcefile );
   }
   array_free( mission_stack );
   mission_stack = NULL;
}

// Writes the elements that mission_parseOne reads back. The definition and the marked systems are
// written by name, since their indices depend on the loaded data.
static void mission_saveOne( xmlTextWriterPtr writer, const Mission *m )
{
   xmlw_startElem( writer, "mission" );
   xmlw_attr( writer, "data", "%s", m->data->name );
   xmlw_attr( writer, "id", "%u", m->id );
   xmlw_elem( writer, "title", "%s", m->title != NULL ? m->title : "" );
   xmlw_elem( writer, "desc", "%s", m->desc != NULL ? m->desc : "" );
   xmlw_elem( writer, "reward", "%s", m->reward != NULL ? m->reward : "" );

   xmlw_startElem( writer, "markers" );
   for ( int i = 0; i < array_size( m->markers ); i++ ) {
      const MissionMarker *mk = &m->markers[i];
      // A marker whose system index is out of range has no name to write and is left out.
      if ( mk->sys < 0 || mk->sys >= array_size( systems_stack ) )
         continue;
      xmlw_startElem( writer, "marker" );
      xmlw_attr( writer, "id", "%d", mk->id );
      xmlw_attr( writer, "type", "%d", mk->type );
      if ( mk->planet != NULL )
         xmlw_attr( writer, "planet", "%s", mk->planet );
      xmlw_str( writer, "%s", systems_stack[mk->sys].name );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );

   xmlw_startElem( writer, "cargos" );
   for ( int i = 0; i < array_size( m->cargo ); i++ )
      xmlw_elem( writer, "cargo", "%u", m->cargo[i] );
   xmlw_endElem( writer );

   const OSD *osd = ( m->osd != 0 ) ? osd_get( m->osd ) : NULL;
   // Without an objective list no element is written, and loading then leaves the mission without
   // one.
   if ( osd != NULL ) {
      xmlw_startElem( writer, "osd" );
      xmlw_attr( writer, "title", "%s", osd->title );
      xmlw_attr( writer, "nitems", "%d", array_size( osd->items ) );
      xmlw_attr( writer, "active", "%d", osd->active );
      for ( int i = 0; i < array_size( osd->items ); i++ )
         xmlw_elem( writer, "msg", "%s", osd->items[i] );
      xmlw_endElem( writer );
   }

   xmlw_startElem( writer, "claims" );
   claim_xmlSave( writer, m->claims );
   xmlw_endElem( writer );

   qxml_saveEnv( writer, m->env, m->data->name );
   xmlw_endElem( writer );
}

// The caller must already have opened the element for the mission cargo, because the first end
// call after the loop closes it. The missions element is then both opened and closed here.
int missions_saveActive( xmlTextWriterPtr writer )
{
   for ( int i = 0; player.p != NULL && i < array_size( player.p->commodities ); i++ ) {
      const Commodity *c = player.p->commodities[i].commodity;
      // Only temporary commodities need their description saved. The others come with the game
      // data.
      if ( !c->temporary )
         continue;
      xmlw_startElem( writer, "cargo" );
      missions_saveTempCommodity( writer, c );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer ); /* "mission_cargo" */

   xmlw_startElem( writer, "missions" );
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i]->id != 0 && player_missions[i]->data != NULL )
         mission_saveOne( writer, player_missions[i] );
   xmlw_endElem( writer );
   return 0;
}

int missions_saveTempCommodity( xmlTextWriterPtr writer,
                                const struct Commodity_ *c )
{
   xmlw_attr( writer, "name", "%s", c->name );
   xmlw_attr( writer, "description", "%s", c->description != NULL ? c->description : "" );
   return 0;
}

// Returns the commodity for a saved cargo, or null when it has no name, or when it is unknown and
// has no description.
struct Commodity_ *missions_loadTempCommodity( xmlNodePtr cur )
{
   char *name = xml_nodeProp( cur, "name" );
   if ( name == NULL ) {
      WARN( "Mission cargo without name!" );
      return NULL;
   }
   Commodity *c = commodity_getW( name );
   // A commodity of that name already exists, for instance from an earlier entry of the same save,
   // so it is shared and not created again.
   if ( c != NULL ) {
      free( name );
      return c;
   }
   char *desc = xml_nodeProp( cur, "description" );
   if ( desc == NULL )
      WARN( "Mission temporary cargo '%s' missing description!", name );
   else
      c = commodity_newTemp( name, desc );
   free( name );
   free( desc );
   return c;
}

/* Takes every mission marker off the star systems. */
static void mission_sysUnmark( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys = &systems_stack[i];
      sys_rmFlag( sys, SYSTEM_MARKED );
      for ( size_t k = 0; k < sizeof( sys->markers ) / sizeof( sys->markers[0] ); k++ )
         sys->markers[k] = 0;
   }
}

// Rebuilds the counts from zero, so calling it repeatedly does not add markers twice. Each system
// counts its markers by type: two missions marking one system with the same type give a count of
// 2.
void mission_sysMark( void )
{
   mission_sysUnmark();
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ ) {
      const Mission *m = player_missions[i];
      if ( m->id == 0 )
         continue;
      for ( int j = 0; j < array_size( m->markers ); j++ ) {
         const MissionMarker *mk = &m->markers[j];
         if ( mk->sys < 0 || mk->sys >= array_size( systems_stack ) )
            continue;
         // The type is used as an array index below, so it has to be in range. A loaded marker
         // without a type has -1 and is passed over here.
         if ( mk->type < SYSMARKER_COMPUTER || mk->type > SYSMARKER_PLOT ) {
            WARN_AS( "space_addMarker", "Unknown marker type." );
            continue;
         }
         StarSystem *sys = &systems_stack[mk->sys];
         sys->markers[mk->type]++;
         sys_setFlag( sys, SYSTEM_MARKED );
      }
   }
   mission_destHilight();
}

/*
 * Highlights the current system's jump on the way to a marked system.  The
 * way may cross systems the player does not know yet: a mission that sends
 * the player somewhere new must still show where to jump.
 */
static void mission_hilightJumpTo( int sysid )
{
   if ( sysid < 0 || sysid >= array_size( systems_stack ) ||
        &systems_stack[sysid] == cur_system )
      return;
   // The path is an array owned by this method. Its first entry is the next system to enter, so
   // the jump to highlight is the one in the current system that leads there.
   StarSystem **route =
      map_getJumpPath( cur_system->name, systems_stack[sysid].name, 1, 1, NULL );
   // An empty path means that no way was found, and then nothing is highlighted.
   if ( array_size( route ) > 0 ) {
      JumpPoint *jp = jump_getTarget( route[0], cur_system );
      if ( jp != NULL )
         jp_setFlag( jp, JP_HILIGHT );
   }
   array_free( route );
}

void mission_destHilight( void )
{
   if ( cur_system == NULL ) {
      WARN( "Attempted to hilight dests before cur_system initialized." );
      return;
   }
   // Old highlights are cleared before new ones are set, since the missions that caused them may
   // have ended.
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      jp_rmFlag( &cur_system->jumps[i], JP_HILIGHT );
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      planet_rmFlag( cur_system->planets[i], PLANET_MISNDEST );
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ ) {
      const Mission *m = player_missions[i];
      for ( int j = 0; m->id != 0 && j < array_size( m->markers ); j++ )
         mission_hilightJumpTo( m->markers[j].sys );
      // A marker may name only a system. The planet flag is set just for those that name a planet
      // which exists.
      for ( int j = 0; m->id != 0 && j < array_size( m->markers ); j++ ) {
         if ( m->markers[j].planet == NULL )
            continue;
         Planet *p = planet_get( m->markers[j].planet );
         if ( p != NULL )
            planet_setFlag( p, PLANET_MISNDEST );
      }
   }
}

// A null name skips the loop and gives -1, so the text of an empty XML node can be passed
// directly.
int mission_sysIndex( const char *name )
{
   for ( int i = 0; name != NULL && i < array_size( systems_stack ); i++ )
      if ( strcmp( systems_stack[i].name, name ) == 0 )
         return i;
   return -1;
}

static void mission_loadMarkers( Mission *misn, xmlNodePtr parent )
{
   xmlNodePtr cur = parent->children;
   do {
      if ( !xml_isNode( cur, "marker" ) )
         continue;
      MissionMarker mk = {};
      char         *s  = xml_nodeProp( cur, "id" );
      if ( s != NULL )
         mk.id = atoi( s );
      else
         for ( int i = 0; i < array_size( misn->markers ); i++ )
            if ( misn->markers[i].id >= mk.id )
               mk.id = misn->markers[i].id + 1;
      free( s );
      s       = xml_nodeProp( cur, "type" );
      mk.type = ( s != NULL ) ? atoi( s ) : -1;
      free( s );
      mk.sys = mission_sysIndex( xml_get( cur ) );
      if ( mk.sys < 0 ) {
         WARN( "System Marker to '%s' does not exist",
               xml_get( cur ) != NULL ? xml_get( cur ) : "" );
         continue;
      }
      // Read only after the system was found, so a marker that is passed over leaves no planet
      // name to free. From here the marker owns the name.
      mk.planet = xml_nodeProp( cur, "planet" );
      if ( misn->markers == NULL )
         misn->markers = array_create( MissionMarker );
      array_push_back( &misn->markers, mk );
   } while ( xml_nextNode( cur ) );
}

/* The objective list of a saved mission: up to "nitems" texts. */
static void mission_loadOSD( Mission *misn, xmlNodePtr node )
{
   char *s      = xml_nodeProp( node, "nitems" );
   long  nitems = ( s != NULL ) ? strtol( s, NULL, 10 ) : -1;
   free( s );
   if ( nitems < 0 )
      return;
   // The array borrows its texts from the XML tree, which must stay alive until osd_create
   // returns. Freeing the array below does not free the texts.
   const char **items = array_create( const char * );
   for ( xmlNodePtr n = node->children; n != NULL; n = n->next ) {
      if ( !xml_isNode( n, "msg" ) )
         continue;
      // With nitems 2 and three texts, the third brings the warning and ends the loop. Fewer texts
      // than announced are accepted without one.
      if ( array_size( items ) >= nitems ) {
         WARN( "Inconsistency with 'nitems' in save file." );
         break;
      }
      array_push_back( &items, xml_get( n ) != NULL ? xml_get( n ) : "" );
   }
   char *title = xml_nodeProp( node, "title" );
   if ( misn->osd != 0 )
      osd_destroy( misn->osd );
   misn->osd = osd_create( misn, title != NULL ? title : "", array_size( items ), items,
                           misn->data->priority );
   free( title );
   array_free( items );
   s = xml_nodeProp( node, "active" );
   // A missing value or -1 leaves the active item as osd_create set it.
   if ( s != NULL && strtol( s, NULL, 10 ) != -1 )
      osd_active( misn->osd, (int)strtol( s, NULL, 10 ) );
   free( s );
}

/* Whether a running mission already has that id. */
static int mission_idTaken( unsigned int id )
{
   for ( int i = 0; i < MISSION_MAX; i++ )
      if ( player_missions[i]->id == id && player_missions[i]->data != NULL )
         return 1;
   return 0;
}

/* Reads one saved mission into a slot; 0 when the slot was filled. */
static int mission_parseOne( Mission *misn, xmlNodePtr node )
{
   char             *name = xml_nodeProp( node, "data" );
   const MissionDef *def  = ( name != NULL ) ? mission_get( name ) : NULL;
   if ( def == NULL ) {
      WARN( "Mission '%s' from saved game not found in game - ignoring.",
            name != NULL ? name : "" );
      free( name );
      return -1;
   }
   // Neither an id nor the create function: the id comes from the save, and create already ran
   // when the mission was first offered.
   if ( mission_init( misn, def, 0, 0 ) != 0 ) {
      WARN( "Mission '%s' from saved game failed to load properly - ignoring.",
            name );
      free( name );
      return -1;
   }
   free( name );
   misn->accepted = 1;
   char *id       = xml_nodeProp( node, "id" );
   unsigned int mid = ( id != NULL ) ? (unsigned int)strtoul( id, NULL, 10 ) : 0;
   free( id );
   /* Hooks find their mission by id: a second mission under one id would
    * receive the other's hooks, so it is not restored. */
   if ( mid != 0 && mission_idTaken( mid ) ) {
      WARN( "Mission '%s' from saved game has the id %u of another mission - ignoring.",
            def->name, mid );
      // The record's own id is still 0 at this point, so the cleanup does not remove the hooks and
      // bar characters of the mission that holds the id.
      mission_cleanup( misn );
      return -1;
   }
   misn->id = mid;
   // Keeps later ids above the restored ones. With the counter at 12, a saved id of 40 raises it
   // to 40, and the next new mission gets 41.
   if ( misn->id > mission_id )
      mission_id = misn->id;

   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "title" ) )
         mission_setText( &misn->title, cur, "missions_parseActive", 1 );
      else if ( xml_isNode( cur, "desc" ) )
         mission_setText( &misn->desc, cur, "missions_parseActive", 1 );
      else if ( xml_isNode( cur, "reward" ) )
         mission_setText( &misn->reward, cur, "missions_parseActive", 1 );
      else if ( xml_isNode( cur, "markers" ) )
         mission_loadMarkers( misn, cur );
      else if ( xml_isNode( cur, "cargos" ) ) {
         xmlNodePtr c = cur->children;
         do {
            if ( !xml_isNode( c, "cargo" ) )
               continue;
            if ( misn->cargo == NULL )
               misn->cargo = array_create( unsigned int );
            array_push_back( &misn->cargo, xml_getUInt( c ) );
         } while ( xml_nextNode( c ) );
      } else if ( xml_isNode( cur, "osd" ) )
         mission_loadOSD( misn, cur );
      else if ( xml_isNode( cur, "claims" ) ) {
         // Any claims already on the record are given up before the saved ones are read and made
         // active.
         claim_destroy( misn->claims );
         misn->claims = claim_xmlLoad( cur );
         claim_activate( misn->claims );
      } else if ( xml_isNode( cur, "lua" ) )
         qxml_loadEnv( cur, misn->env );
   } while ( xml_nextNode( cur ) );
   return 0;
}

// Expects missions_load to have run and the slots to be empty, because mission_init overwrites a
// record without freeing it.
int missions_parseActive( xmlNodePtr parent )
{
   int        m    = 0;
   xmlNodePtr node = parent;
   do {
      if ( !xml_isNode( node, "mission" ) )
         continue;
      if ( m >= MISSION_MAX )
         break;
      // The slot number advances only on success, so a saved mission that was rejected leaves no
      // gap and the next one uses its slot.
      if ( mission_parseOne( player_missions[m], node ) == 0 )
         m++;
   } while ( xml_nextNode( node ) );
   return 0;
}
