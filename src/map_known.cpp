/*
 * Star map: what map outfits teach, and the known shop planets the find
 * dialogue searches.
 */
#include "map.h"

#include "array.h"
#include "outfit.h"

Planet           **map_known_planets = NULL; /* While the find dialogue is open. */
// Entry i is the stock of planet i, so entries must be added to and dropped from both arrays
// together.
struct TechGroup_ **map_known_techs  = NULL; /* Parallel to map_known_planets. */

/* The real jump point a stored copy stands for, or null. */
static JumpPoint *map_realJump( const JumpPoint *copy )
{
   if ( copy->from == NULL || copy->target == NULL )
      return NULL;
   // A map holds copies of jump points, and a flag set on a copy would not change the system. The
   // original is found through the pair of systems it joins.
   for ( int i = 0; i < array_size( copy->from->jumps ); i++ )
      if ( copy->from->jumps[i].target == copy->target )
         return &copy->from->jumps[i];
   return NULL;
}

/* Whether a planet belongs to some system. */
static int map_planetPlaced( const Planet *p )
{
   return planet_getSystem( p->name ) != NULL;
}

// Returns 1 in every case, also for an outfit without map data, which teaches nothing.
int map_map( const Outfit *map )
{
   const MapSpec *m = map->u.map;
   if ( m == NULL )
      return 1;
   // A map of everything ignores its own lists and returns early. Planets that are not real are
   // left unmarked.
   if ( m->all ) {
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         StarSystem *sys = &systems_stack[i];
         sys_setFlag( sys, SYSTEM_KNOWN );
         for ( int k = 0; k < array_size( sys->planets ); k++ )
            if ( sys->planets[k]->real )
               planet_setFlag( sys->planets[k], PLANET_KNOWN );
         for ( int k = 0; k < array_size( sys->jumps ); k++ )
            jp_setFlag( &sys->jumps[k], JP_KNOWN );
      }
      return 1;
   }
   for ( int i = 0; i < array_size( m->systems ); i++ )
      sys_setFlag( m->systems[i], SYSTEM_KNOWN );
   for ( int i = 0; i < array_size( m->assets ); i++ )
      if ( m->assets[i]->real )
         planet_setFlag( m->assets[i], PLANET_KNOWN );
   // A copy without a counterpart in its system is skipped.
   for ( int i = 0; i < array_size( m->jumps ); i++ ) {
      JumpPoint *jp = map_realJump( &m->jumps[i] );
      if ( jp != NULL )
         jp_setFlag( jp, JP_KNOWN );
   }
   return 1;
}

// Goes through the same things as map_map without marking them, and returns 0 at the first one the
// player does not know yet. A map with nothing to teach therefore counts as useless.
int map_isUseless( const Outfit *map )
{
   const MapSpec *m = map->u.map;
   if ( m == NULL )
      return 1;
   if ( m->all ) {
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         const StarSystem *sys = &systems_stack[i];
         if ( !sys_isKnown( sys ) )
            return 0;
         // Planets that are not real, or belong to no system, are passed over, so they cannot keep
         // a map useful for ever.
         for ( int k = 0; k < array_size( sys->planets ); k++ ) {
            const Planet *p = sys->planets[k];
            if ( p->real && map_planetPlaced( p ) && !planet_isKnown( p ) )
               return 0;
         }
         for ( int k = 0; k < array_size( sys->jumps ); k++ )
            if ( !jp_isKnown( &sys->jumps[k] ) )
               return 0;
      }
      return 1;
   }
   for ( int i = 0; i < array_size( m->systems ); i++ )
      if ( !sys_isKnown( m->systems[i] ) )
         return 0;
   for ( int i = 0; i < array_size( m->assets ); i++ ) {
      const Planet *p = m->assets[i];
      if ( p->real && map_planetPlaced( p ) && !planet_isKnown( p ) )
         return 0;
   }
   // Asks the real jump point, since the flag on the map's copy says nothing about what the player
   // knows.
   for ( int i = 0; i < array_size( m->jumps ); i++ ) {
      const JumpPoint *jp = map_realJump( &m->jumps[i] );
      if ( jp != NULL && !jp_isKnown( jp ) )
         return 0;
   }
   return 1;
}

int localmap_map( void )
{
   if ( cur_system == NULL )
      return 0;
   // Hidden and exit-only jumps are not revealed. localmap_isUseless passes over the same two
   // kinds; otherwise a system with a hidden jump would never count as fully mapped.
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      JumpPoint *jp = &cur_system->jumps[i];
      if ( !jp_isFlag( jp, JP_HIDDEN | JP_EXITONLY ) )
         jp_setFlag( jp, JP_KNOWN );
   }
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      Planet *p = cur_system->planets[i];
      if ( p->real && map_planetPlaced( p ) )
         planet_setFlag( p, PLANET_KNOWN );
   }
   return 0;
}

int localmap_isUseless( void )
{
   // Without a current system there is nothing to reveal, which matches localmap_map doing nothing
   // then.
   if ( cur_system == NULL )
      return 1;
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      if ( !jp_isFlag( &cur_system->jumps[i], JP_KNOWN | JP_HIDDEN | JP_EXITONLY ) )
         return 0;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      const Planet *p = cur_system->planets[i];
      if ( p->real && !planet_isKnown( p ) )
         return 0;
   }
   return 1;
}

int map_knownInit( void )
{
   // Drops the lists of an earlier call first, so calling this twice does not leak them.
   map_knownClean();
   map_known_planets = array_create( Planet * );
   map_known_techs   = array_create( struct TechGroup_ * );
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      if ( !sys_isKnown( sys ) )
         continue;
      for ( int k = 0; k < array_size( sys->planets ); k++ ) {
         Planet *p = sys->planets[k];
         // Planets without a tech group sell nothing to search for. Leaving them out also keeps
         // null entries out of map_known_techs.
         if ( !p->real || !planet_isKnown( p ) || p->tech == NULL )
            continue;
         array_push_back( &map_known_planets, p );
         array_push_back( &map_known_techs, p->tech );
      }
   }
   return 0;
}

void map_knownClean( void )
{
   // Frees only the arrays; the planets and tech groups they point to belong to the game data.
   // Setting both to null allows a second call.
   array_free( map_known_planets );
   array_free( map_known_techs );
   map_known_planets = NULL;
   map_known_techs   = NULL;
}
