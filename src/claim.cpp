/*
 * System claims.  The marks are the multiset of systems and strings held
 * by the active claims: a system or string claimed twice stays claimed
 * until both claims are gone.  The systems' claimed flag follows it.
 */
#include "claim.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "event.h"
#include "log.h"
#include "mission.h"
#include "qxml.h"
#include "space.h"

// Scripts' claims are filled while inactive, checked against the shared marks in these two arrays,
// and then activated, which copies their entries into the marks. Destroying an active claim takes
// out one matching mark per entry. The flag on each system is derived from the marks, so it is
// refreshed after they change. Saving writes systems by name, and loading turns the names back
// into indices and returns a claim that is already active.
static int   *claimed_sys  = NULL; /* Per game: systems of active claims. */
static char **claimed_strs = NULL; /* Per game: strings of active claims. */

Claim *claim_create( void )
{
   // Zeroed memory is a valid empty claim: inactive, with both arrays null until the first add
   // creates them.
   return (Claim *)calloc( 1, sizeof( Claim ) );
}

void claim_addSys( Claim *claim, int ss_id )
{
   // Marks are copied at activation, so an entry added later would have no mark of its own.
   if ( claim->active )
      ERR( "!claim->active" );
   if ( claim->systems == NULL )
      claim->systems = array_create( int );
   array_push_back( &claim->systems, ss_id );
}

void claim_addStr( Claim *claim, const char *str )
{
   if ( claim->active )
      ERR( "!claim->active" );
   if ( claim->strings == NULL )
      claim->strings = array_create( char * );
   array_push_back( &claim->strings, strdup( str ) );
}

int claim_isNull( const Claim *claim )
{
   return claim == NULL ||
          ( array_size( claim->systems ) == 0 &&
            array_size( claim->strings ) == 0 );
}

int claim_hasSys( const Claim *claim, int ss_id )
{
   if ( claim == NULL )
      return 0;
   for ( int i = 0; i < array_size( claim->systems ); i++ )
      if ( claim->systems[i] == ss_id )
         return 1;
   return 0;
}

// Searches the marks rather than the system's flag, because claim_syncFlag derives the flag from
// this result.
int claim_isClaimed( int ss_id )
{
   for ( int i = 0; i < array_size( claimed_sys ); i++ )
      if ( claimed_sys[i] == ss_id )
         return 1;
   return 0;
}

static int claim_strClaimed( const char *str )
{
   for ( int i = 0; i < array_size( claimed_strs ); i++ )
      if ( strcmp( claimed_strs[i], str ) == 0 )
         return 1;
   return 0;
}

// One shared entry is enough for a conflict. The claim's own marks are not excluded, so an active
// claim with entries conflicts with itself; test before activating.
int claim_test( const Claim *claim )
{
   if ( claim == NULL )
      return 0;
   for ( int i = 0; i < array_size( claim->systems ); i++ )
      if ( claim_isClaimed( claim->systems[i] ) )
         return 1;
   for ( int i = 0; i < array_size( claim->strings ); i++ )
      if ( claim_strClaimed( claim->strings[i] ) )
         return 1;
   return 0;
}

/* Sets a system's claimed flag from the marks. */
static void claim_syncFlag( int ss_id )
{
   // An index outside the systems array has no flag to set, though its mark still counts in
   // claim_isClaimed.
   if ( ss_id < 0 || ss_id >= array_size( systems_stack ) )
      return;
   if ( claim_isClaimed( ss_id ) )
      sys_setFlag( &systems_stack[ss_id], SYSTEM_CLAIMED );
   else
      sys_rmFlag( &systems_stack[ss_id], SYSTEM_CLAIMED );
}

// Each call appends a full set of marks without looking at the active field, while claim_destroy
// removes only one set, so activate once between clears.
void claim_activate( Claim *claim )
{
   if ( claim == NULL )
      return;
   if ( claimed_sys == NULL )
      claimed_sys = array_create( int );
   if ( claimed_strs == NULL )
      claimed_strs = array_create( char * );
   for ( int i = 0; i < array_size( claim->systems ); i++ ) {
      // The mark goes in before the flag is synced, since the sync reads the marks.
      array_push_back( &claimed_sys, claim->systems[i] );
      claim_syncFlag( claim->systems[i] );
   }
   // The marks get their own copies, so claim and marks can each free their strings independently.
   for ( int i = 0; i < array_size( claim->strings ); i++ )
      array_push_back( &claimed_strs, strdup( claim->strings[i] ) );
   claim->active = 1;
}

void claim_clear( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      sys_rmFlag( &systems_stack[i], SYSTEM_CLAIMED );
   for ( int i = 0; i < array_size( claimed_strs ); i++ )
      free( claimed_strs[i] );
   array_free( claimed_strs );
   array_free( claimed_sys );
   // Null makes the next claim_activate create fresh arrays.
   claimed_strs = NULL;
   claimed_sys  = NULL;
}

void claim_activateAll( void )
{
   // Starting from no marks keeps claims that were already active from being counted twice.
   claim_clear();
   for ( int i = 0; i < array_size( event_active ); i++ )
      claim_activate( event_active[i].claims );
   // Mission slots without data are skipped.
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i]->data != NULL )
         claim_activate( player_missions[i]->claims );
}

void claim_destroy( Claim *claim )
{
   if ( claim == NULL )
      return;
   if ( claim->active ) {
      for ( int i = 0; i < array_size( claim->systems ); i++ )
         for ( int j = 0; j < array_size( claimed_sys ); j++ )
            if ( claimed_sys[j] == claim->systems[i] ) {
               // Only one mark goes per entry. If two claims hold system 7, the marks contain 7
               // twice; destroying one claim leaves a single 7, and the sync below keeps the flag
               // set.
               array_erase( &claimed_sys, &claimed_sys[j], &claimed_sys[j + 1] );
               claim_syncFlag( claim->systems[i] );
               break;
            }
      for ( int i = 0; i < array_size( claim->strings ); i++ )
         for ( int j = 0; j < array_size( claimed_strs ); j++ )
            if ( strcmp( claimed_strs[j], claim->strings[i] ) == 0 ) {
               // The marks' copy is freed before the erase drops its pointer; the claim's own
               // string is freed further down.
               free( claimed_strs[j] );
               array_erase( &claimed_strs, &claimed_strs[j],
                            &claimed_strs[j + 1] );
               break;
            }
   }
   for ( int i = 0; i < array_size( claim->strings ); i++ )
      free( claim->strings[i] );
   array_free( claim->strings );
   array_free( claim->systems );
   free( claim );
}

void claim_xmlSave( xmlTextWriterPtr writer, const Claim *claim )
{
   if ( claim == NULL )
      return;
   for ( int i = 0; i < array_size( claim->systems ); i++ ) {
      int id = claim->systems[i];
      if ( id < 0 || id >= array_size( systems_stack ) ) {
         WARN( "System Claim has inexistent system" );
         continue;
      }
      xmlw_elem( writer, "sys", "%s", systems_stack[id].name );
   }
   for ( int i = 0; i < array_size( claim->strings ); i++ )
      xmlw_elem( writer, "str", "%s", claim->strings[i] );
}

Claim *claim_xmlLoad( xmlNodePtr parent )
{
   Claim     *claim = claim_create();
   xmlNodePtr node  = parent->children;
   do {
      xml_onlyNodes( node );
      const char *txt = xml_get( node );
      if ( xml_isNode( node, "sys" ) ) {
         int id = mission_sysIndex( txt );
         if ( id < 0 )
            WARN( "System Claim trying to load system '%s' which doesn't exist",
                  txt != NULL ? txt : "" );
         else
            claim_addSys( claim, id );
      } else if ( xml_isNode( node, "str" ) && txt != NULL )
         claim_addStr( claim, txt );
   } while ( xml_nextNode( node ) );
   // Activation comes last because entries can only be added to an inactive claim. Systems with
   // unknown names were dropped with a warning, and the rest still take effect.
   claim_activate( claim );
   return claim;
}
