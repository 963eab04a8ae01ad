/*
 * Hooks: named hook runs, the hook queue of an update step and the timed
 * hooks.  Only the queue is here so far; no script registers hooks yet.
 */
#include "hook.h"

#include <stdlib.h>
#include <string.h>

#include "player.h"

int          hook_atomic     = 0;    /* Per update step. */
HookQueue_t *hook_queue      = NULL; /* Per update step. */
int64_t      hook_time_accum = 0;    /* Per game. */

void hookQueue_append( const char *stack, const HookParam *param )
{
   HookQueue_t *q = (HookQueue_t *)calloc( 1, sizeof( HookQueue_t ) );
   q->stack       = strdup( stack );
   int i          = 0;
   for ( ; param != NULL && i < HOOK_MAX_PARAM - 1 &&
           param[i].type != HOOK_PARAM_SENTINEL;
         i++ )
      q->hparam[i] = param[i];
   q->hparam[i].type = HOOK_PARAM_SENTINEL;
   HookQueue_t **tail = &hook_queue;
   while ( *tail != NULL )
      tail = &( *tail )->next;
   *tail = q;
}

/* Frees the queue, running each record first when the player can take hooks. */
static void hookQueue_process( void )
{
   int run = ( player.p != NULL ) && !player_isFlag( PLAYER_DESTROYED );
   while ( hook_queue != NULL ) {
      HookQueue_t *q = hook_queue;
      hook_queue     = q->next;
      if ( run )
         hooks_executeParam( q->stack, q->hparam );
      free( q->stack );
      free( q );
   }
}

void hook_exclusionEnd( double dt )
{
   (void)dt;
   hook_atomic = 0;
   hookQueue_process();
}

int hooks_runParam( const char *stack, const HookParam *param )
{
   if ( hook_atomic ) {
      hookQueue_append( stack, param );
      return 0;
   }
   return hooks_executeParam( stack, param );
}

int hooks_run( const char *stack )
{
   return hooks_runParam( stack, NULL );
}

int hooks_executeParam( const char *stack, const HookParam *param )
{
   (void)stack;
   (void)param;
   return 0;
}

void hook_cleanup( void )
{
   hook_atomic = 0;
   while ( hook_queue != NULL ) {
      HookQueue_t *q = hook_queue;
      hook_queue     = q->next;
      free( q->stack );
      free( q );
   }
}
