/*
 * Star map: route finding and the planned route's bookkeeping on arrival.
 */
#include "map.h"

#include <assert.h>
#include <vector>

#include "array.h"
#include "gui.h"
#include "log.h"
#include "player.h"

/*
 * Every jump costs the same, so the cheapest open node is always the oldest
 * one still queued: the open list is a FIFO and a system enters it at most
 * once.  That keeps the classic tie-break (among equal jump counts the system
 * queued first wins, which follows the jump order of the systems expanded)
 * without any list searching.  The expansion budget bounds what a script can
 * make us walk in a huge or unconnected universe.
 */
#define ROUTE_BUDGET 1000

/* The system jp leads to when the route may take it, else null. */
static const StarSystem *route_target( const JumpPoint *jp, int ignore_known, int show_hidden )
{
   if ( jp->targetid < 0 || jp->targetid >= array_size( systems_stack ) ||
        jp_isFlag( jp, JP_EXITONLY ) )
      return NULL;
   if ( !show_hidden && jp_isFlag( jp, JP_HIDDEN ) )
      return NULL;
   const StarSystem *t = &systems_stack[jp->targetid];
   if ( !ignore_known && ( !jp_isKnown( jp ) || !space_sysReachable( t ) ) )
      return NULL;
   return t;
}

StarSystem **map_getJumpPath( const char *start_name, const char *end_name,
                              int ignore_known, int show_hidden,
                              StarSystem **old_route )
{
   StarSystem *end   = system_get( end_name );
   StarSystem *start = ( array_size( old_route ) > 0 )
                          ? old_route[array_size( old_route ) - 1]
                          : system_get( start_name );
   int         ojumps = array_size( old_route );

   /* Extending a route to its own end leaves it as it is. */
   if ( ojumps > 0 && start == end )
      return old_route;

   if ( start == NULL || end == NULL || start == end || array_size( start->jumps ) == 0 ||
        ( !ignore_known && !space_sysReachable( end ) ) ) {
      array_free( old_route );
      return NULL;
   }

   const int nsys = array_size( systems_stack );
   /* parent[i]: system index reached i from, -2 unseen, -1 the start. */
   std::vector<int> parent( nsys, -2 );
   std::vector<int> depth( nsys, 0 );
   std::vector<int> open;
   open.reserve( nsys );
   open.push_back( start->id );
   parent[start->id] = -1;

   int found  = -1;
   int budget = ROUTE_BUDGET + 1;
   for ( size_t head = 0; head < open.size(); head++ ) {
      int cur = open[head];
      if ( cur == end->id ) {
         found = cur;
         break;
      }
      if ( --budget <= 0 )
         break;
      const StarSystem *s = &systems_stack[cur];
      for ( int i = 0; i < array_size( s->jumps ); i++ ) {
         const StarSystem *ts = route_target( &s->jumps[i], ignore_known, show_hidden );
         if ( ts == NULL )
            continue;
         int t = ts->id;
         if ( parent[t] != -2 )
            continue;
         parent[t] = cur;
         depth[t]  = depth[cur] + 1;
         open.push_back( t );
      }
   }

   if ( found < 0 ) {
      array_free( old_route );
      return NULL;
   }

   int njumps = ojumps + depth[found];
   assert( njumps > ojumps && "njumps > ojumps" );
   StarSystem **route = old_route;
   if ( route == NULL )
      route = array_create_size( StarSystem *, njumps );
   while ( array_size( route ) < njumps )
      array_grow( &route ) = NULL;
   int slot = njumps - 1;
   for ( int i = found; parent[i] != -1; i = parent[i] )
      route[slot--] = &systems_stack[i];
   return route;
}

void map_jump( void )
{
   if ( cur_system == NULL )
      ERR( "Attempted to call map_jump() while there is no system!" );

   map_center( cur_system->name );
   map_selected = cur_system->id;

   int hyper = -1;
   if ( array_size( map_path ) > 0 ) {
      array_erase( &map_path, &map_path[0], &map_path[1] );
      if ( array_size( map_path ) > 0 ) {
         for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
            if ( cur_system->jumps[i].target == map_path[0] ) {
               hyper        = i;
               map_selected = map_path[array_size( map_path ) - 1]->id;
               break;
            }
      }
   }
   if ( player.p != NULL )
      player.p->nav_hyperspace = hyper;

   if ( gui_isLoaded() )
      gui_doFunc( "update_nav" );
}
