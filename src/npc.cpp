/*
 * Bar characters.  Characters exist only while landed; every one is
 * freed when the landing is left.
 */
#include "npc.h"

#include <physfs.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "event.h"
#include "land.h"
#include "log.h"
#include "opengl_tex.h"
#include "rng.h"

// The trailing slash matters: the file name is appended straight after it to form the image path.
#define NPC_BACKGROUNDS "gfx/portraits/backgrounds/"

// Erasing or sorting moves records within the array, so an index or pointer taken earlier may then
// name another character; the id stays with its character.
NPC     *npc_array    = NULL; /* Per landing. */
Mission *npc_missions = NULL; /* Per landing. */

// Not reset by npc_clear, so an id kept from an earlier landing does not match a newer character.
// Incremented before use: the first id is 1, leaving 0 to mean failure.
static unsigned int npc_array_idgen = 0; /* Whole run. */

// Copies the record bitwise into the array, creating the array on first use. The strings and
// textures then belong to the array entry, so the caller must not free them.
static unsigned int npc_push( NPC *npc )
{
   npc->id = ++npc_array_idgen;
   if ( npc_array == NULL )
      npc_array = array_create( NPC );
   array_push_back( &npc_array, *npc );
   return npc->id;
}

// The giver gets its own copies of the mission's strings and its own texture reference, so freeing
// the character leaves the mission's fields intact. It neither sorts nor refreshes the bar.
unsigned int npc_add_giver( Mission *misn )
{
   if ( misn->npc == NULL ) {
      WARN( "Mission '%s' trying to create NPC with no name!",
            misn->data->name );
      return 0;
   }
   if ( misn->portrait == NULL ) {
      WARN( "Mission '%s' trying to create NPC with no portrait!",
            misn->data->name );
      return 0;
   }
   if ( misn->npc_desc == NULL ) {
      WARN( "Mission '%s' trying to create NPC with no description!",
            misn->data->name );
      return 0;
   }
   if ( !landed )
      return 0;
   NPC npc      = {};
   npc.type     = NPC_TYPE_GIVER;
   npc.priority = misn->data->priority;
   npc.name     = strdup( misn->npc );
   npc.portrait = gl_dupTexture( misn->portrait );
   npc.desc     = strdup( misn->npc_desc );
   npc.owner    = misn->id;
   // Must be a heap copy, because npc_free passes func to free() for givers too.
   npc.func     = strdup( "accept" );
   return npc_push( &npc );
}

// Moves the mission instead of sharing it: the record is copied bitwise and the caller's is
// blanked, so its pointers have a single owner.
void npc_addMission( Mission *misn )
{
   if ( npc_missions == NULL )
      npc_missions = array_create( Mission );
   array_push_back( &npc_missions, *misn );
   *misn      = Mission{};
   Mission *m = &array_back( npc_missions );
   // Done on the stored record, since the caller's has just been emptied.
   misn_setEnv( m );
   if ( m->npc != NULL ) {
      npc_add_giver( m );
      npc_sort();
   }
}

// Takes over both textures whatever the outcome, while the strings are copied and remain the
// caller's.
unsigned int npc_addScript( NPCtype type, unsigned int owner, const char *func,
                            const char *name, int priority,
                            struct Texture *portrait, const char *desc,
                            struct Texture *background )
{
   // The textures were handed over, so they have to be released here even though no character is
   // made.
   if ( !landed ) {
      gl_freeTexture( portrait );
      gl_freeTexture( background );
      return 0;
   }
   NPC npc        = {};
   npc.type       = type;
   npc.priority   = priority;
   npc.name       = strdup( name );
   npc.portrait   = portrait;
   npc.background = background;
   npc.desc       = strdup( desc );
   npc.owner      = owner;
   npc.func       = strdup( func );
   unsigned int id = npc_push( &npc );
   bar_regen();
   return id;
}

// Frees the contents before the later records slide down over the slot; the range is half-open, so
// just record i goes.
static void npc_erase( int i )
{
   npc_free( &npc_array[i] );
   array_erase( &npc_array, &npc_array[i], &npc_array[i + 1] );
}

int npc_rmScript( NPCtype type, unsigned int owner, unsigned int id )
{
   for ( int i = 0; i < array_size( npc_array ); i++ )
      if ( npc_array[i].id == id && npc_array[i].type == type &&
           npc_array[i].owner == owner ) {
         npc_erase( i );
         bar_regen();
         return 0;
      }
   return -1;
}

void npc_rmParent( NPCtype type, unsigned int owner )
{
   int removed = 0;
   // Runs backwards because erasing shifts later records down. Going forwards, with matches at 1
   // and 2, erasing 1 would move the other into slot 1 and the loop would step over it.
   for ( int i = array_size( npc_array ) - 1; i >= 0; i-- )
      if ( npc_array[i].type == type && npc_array[i].owner == owner ) {
         npc_erase( i );
         removed = 1;
      }
   if ( removed )
      bar_regen();
}

// Lower priority values come first: 3 sorts before 5. The id settles equal names, as qsort does
// not keep equal elements in order.
int npc_compare( const void *a, const void *b )
{
   const NPC *na = (const NPC *)a;
   const NPC *nb = (const NPC *)b;
   if ( na->priority != nb->priority )
      return ( na->priority < nb->priority ) ? -1 : 1;
   int c = strcmp( na->name, nb->name );
   if ( c != 0 )
      return c;
   return ( na->id < nb->id ) ? -1 : ( na->id > nb->id );
}

void npc_sort( void )
{
   if ( npc_array != NULL )
      qsort( npc_array, array_size( npc_array ), sizeof( NPC ), npc_compare );
}

void npc_free( NPC *npc )
{
   free( npc->name );
   gl_freeTexture( npc->portrait );
   gl_freeTexture( npc->background );
   free( npc->desc );
   if ( npc->type >= NPC_TYPE_GIVER && npc->type <= NPC_TYPE_EVENT )
      free( npc->func );
   else
      WARN( "Freeing NPC of invalid type." );
   *npc = NPC{};
}

void npc_clear( void )
{
   for ( int i = 0; i < array_size( npc_array ); i++ )
      npc_free( &npc_array[i] );
   array_free( npc_array );
   npc_array = NULL;
   /* Accepted missions left an empty record behind. */
   for ( int i = 0; i < array_size( npc_missions ); i++ )
      mission_cleanup( &npc_missions[i] );
   array_free( npc_missions );
   // The null pointers make the next landing's first additions create fresh arrays.
   npc_missions = NULL;
}

// The chosen image is stored in the character, so later calls return the same one and npc_free
// releases it. If none was found, the next call searches again.
struct Texture *npc_getBackground( int i )
{
   if ( i < 0 || i >= array_size( npc_array ) )
      return NULL;
   NPC *npc = &npc_array[i];
   if ( npc->background != NULL )
      return npc->background;
   char **files = PHYSFS_enumerateFiles( NPC_BACKGROUNDS );
   int    n     = 0;
   while ( files != NULL && files[n] != NULL )
      n++;
   if ( n > 0 ) {
      char path[4096];
      // With three files the index runs from 0 to 2. The name is copied into path before the list
      // is freed.
      snprintf( path, sizeof( path ), "%s%s", NPC_BACKGROUNDS,
                files[RNG( 0, n - 1 )] );
      npc->background = gl_newImage( path, 0 );
   }
   PHYSFS_freeList( files );
   return npc->background;
}

/* The mission owning a character: a slot's, else an offered one. */
static Mission *npc_getMission( unsigned int id )
{
   Mission *m = mission_getFromId( id );
   if ( m != NULL )
      return m;
   // Records with null data are emptied leftovers and must not match.
   for ( int i = 0; i < array_size( npc_missions ); i++ )
      if ( npc_missions[i].id == id && npc_missions[i].data != NULL )
         return &npc_missions[i];
   return NULL;
}

static int npc_approachGiver( int i )
{
   if ( !mission_hasFreeSlot() )
      return -1; /* The bar tells the player. */
   // Kept because the script may add or remove characters, after which index i could name another
   // one.
   unsigned int id   = npc_array[i].id;
   Mission     *misn = npc_getMission( npc_array[i].owner );
   if ( misn == NULL ) {
      WARN_AS( "npc_approach_giver",
               "Unable to find mission '%d' in npc_missions for giver npc '%s'!",
               npc_array[i].owner, npc_array[i].name );
      return -1;
   }
   misn_setEnv( misn );
   qlua_getenv( misn->env, "accept" );
   int ret = misn_runFunc( misn, "accept", 0 );
   if ( ret == -1 )
      mission_cleanup( misn );
   // These results remove the giver; after others it stays and can be approached again. It is
   // looked up by id, and finding none is fine if the script already removed it.
   if ( ret == -1 || ret == 2 || ret == 3 )
      for ( int j = 0; j < array_size( npc_array ); j++ )
         if ( npc_array[j].id == id ) {
            npc_erase( j );
            break;
         }
   return 0;
}

// Returns 0 once a script function has been called, even if that call failed. Mission and event
// functions receive the character's id as their argument.
int npc_approach( int i )
{
   if ( i < 0 || i >= array_size( npc_array ) )
      return -1;
   NPC *npc = &npc_array[i];
   switch ( npc->type ) {
   case NPC_TYPE_MISSION: {
      Mission *misn = npc_getMission( npc->owner );
      if ( misn == NULL ) {
         WARN_AS( "npc_approach",
                  "Unable to find mission '%d' in npc_missions for mission "
                  "npc '%s'!",
                  npc->owner, npc->name );
         return -1;
      }
      /* The function may remove this very character. */
      char *func = strdup( npc->func );
      misn_setEnv( misn );
      // Lua expects the function on the stack before its arguments, so this precedes the push of
      // the id.
      qlua_getenv( misn->env, func );
      lua_pushnumber( qorvL, npc->id );
      misn_runFunc( misn, func, 1 );
      free( func );
      return 0;
   }
   case NPC_TYPE_EVENT: {
      Event *ev = event_get( npc->owner );
      if ( ev == NULL )
         return -1;
      unsigned int evid = ev->id;
      char        *func = strdup( npc->func );
      event_setEnv( ev );
      qlua_getenv( ev->env, func );
      lua_pushnumber( qorvL, npc->id );
      event_runFunc( evid, func, 1 );
      free( func );
      return 0;
   }
   case NPC_TYPE_GIVER:
      return npc_approachGiver( i );
   default:
      WARN( "Unknown NPC type!" );
      return -1;
   }
}
