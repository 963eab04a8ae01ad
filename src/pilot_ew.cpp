/*
 * Sensors and target queries.  Detection compares the distance with a
 * sensor range built from the detector's radar, the system's radar factor
 * and the target's signature and temperature.
 */
#include "pilot_ew.h"

#include <math.h>

#include "array.h"
#include "faction.h"
#include "log.h"
#include "pgrid.h"
#include "rng.h"

/* The coldest a hull gets, kelvin; the temperature term is neutral there. */
#define EW_BASE_TEMP 250.

/*
 * How much the target's temperature stretches the sensor range: 1 for a
 * cold hull, more for a hot one.  A heat capacity exactly at the base
 * temperature would divide by zero; such a hull counts as neutral.
 */
static double ew_heatTerm( const Pilot *target )
{
   double den = EW_BASE_TEMP - target->heat_C;
   if ( den == 0. )
      return 1.;
   return ( target->heat_T - EW_BASE_TEMP ) / den + 1.;
}

/* The current system's radar factor (neutral without a system). */
static double ew_systemMod( void )
{
   return ( cur_system != NULL ) ? cur_system->rdr_range_mod : 1.;
}

static double ew_dist2( const Pilot *p, const Pilot *t )
{
   double dx = t->solid->pos.x - p->solid->pos.x;
   double dy = t->solid->pos.y - p->solid->pos.y;
   return dx * dx + dy * dy;
}

/* True when d2 (a squared distance) lies below the range r; a range at or below 0 reaches nothing. */
static int ew_within( double d2, double r )
{
   return r > 0. && d2 < r * r;
}

double pilot_signature( const Pilot *t )
{
   return ew_heatTerm( t ) * t->stats.rdr_enemy_range_mod;
}

/* A relative hair of slack over a bound, for the rounding of the products it bounds. */
static double ew_slack( double r )
{
   return r * ( 1. + 1e-9 ) + 1e-6;
}

double pilot_detectReach( const Pilot *p )
{
   double sig = pgrid_maxSignature();
   if ( sig < 0. )
      return -1.;
   double r = ew_slack( 1.1 * fabs( p->rdr_range * ew_systemMod() ) * sig );
   return isinf( r ) || isnan( r ) ? -1. : r;
}

double pilot_mutualReach( const Pilot *p )
{
   double sig = pgrid_maxSignature(), range = pgrid_maxRange();
   if ( sig < 0. || range < 0. )
      return -1.;
   double r = ew_slack( 1.1 * fabs( ew_systemMod() ) *
                        fmax( fabs( p->rdr_range ) * sig, range * fabs( pilot_signature( p ) ) ) );
   return isinf( r ) || isnan( r ) ? -1. : r;
}

int pilot_inRangePilot( const Pilot *p, const Pilot *target )
{
   if ( pilot_isFlag( p, PILOT_PLAYER ) && pilot_isFlag( target, PILOT_VISPLAYER ) )
      return 1;
   if ( pilot_isFlag( target, PILOT_VISIBLE ) )
      return 1;
   if ( target->parent == p->id )
      return 1;

   double s = ew_heatTerm( target ) * p->rdr_range * ew_systemMod() *
              target->stats.rdr_enemy_range_mod;
   double d2 = ew_dist2( p, target );
   if ( ew_within( d2, s ) )
      return 1;
   if ( ew_within( d2, 1.1 * s ) )
      return -1;
   return 0;
}

int pilot_inRangePlanet( const Pilot *p, int target )
{
   if ( p == NULL || cur_system == NULL || target < 0 ||
        target >= array_size( cur_system->planets ) )
      return 0;
   const Planet *pnt = cur_system->planets[target];
   if ( !pnt->real )
      return 0;
   double r  = p->rdr_range * ew_systemMod() * pnt->rdr_range_mod;
   double dx = pnt->pos.x - p->solid->pos.x;
   double dy = pnt->pos.y - p->solid->pos.y;
   return ew_within( dx * dx + dy * dy, r );
}

double pilot_weaponTrack( const Pilot *p, const Pilot *target, double trackmin,
                          double trackmax )
{
   if ( p == NULL || target == NULL )
      return 0.;
   double f = ew_heatTerm( target ) * p->stats.rdr_range_mod * ew_systemMod() *
              target->stats.rdr_enemy_range_mod;
   double lo = trackmin * f, hi = trackmax * f;
   double d  = sqrt( ew_dist2( p, target ) );
   if ( d >= hi )
      return 0.;
   if ( d <= lo )
      return 1.;
   return 1. - ( d - lo ) / ( hi - lo );
}

/* Out of play: being deleted, dying, or kept off every target list. */
static int ew_isGone( const Pilot *t )
{
   return pilot_isFlag( t, PILOT_DELETE ) || pilot_isFlag( t, PILOT_DEAD ) ||
          pilot_isFlag( t, PILOT_INVISIBLE ) || pilot_isFlag( t, PILOT_HIDE );
}

/* A disabled ship stays selectable: it is the one the player wants to board. */
int pilot_validTarget( const Pilot *p, const Pilot *target )
{
   if ( ew_isGone( target ) )
      return 0;
   return pilot_inRangePilot( p, target ) != 0;
}

double pilot_getNearestPos( const Pilot *p, unsigned int *tp, double x, double y,
                            int include_all )
{
   /* The player's id doubles as "none found", so a found player must not
    * count as none and be replaced by a farther pilot. */
   double best  = 0.;
   int    found = 0;
   *tp          = 1;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *t = pilot_stack[i];
      if ( t == p )
         continue;
      if ( !include_all && ( pilot_isFlag( t, PILOT_DISABLED ) ||
                          ( p->faction == FACTION_PLAYER && t->faction == FACTION_PLAYER ) ) )
         continue;
      if ( !pilot_validTarget( p, t ) )
         continue;
      double dx = t->solid->pos.x - x, dy = t->solid->pos.y - y;
      double d2 = dx * dx + dy * dy;
      if ( !found || d2 < best ) {
         *tp   = t->id;
         best  = d2;
         found = 1;
      }
   }
   return best;
}

/* On the player's side: the player's faction or an escort of the player. */
static int ew_playerSide( const Pilot *p )
{
   return p->faction == FACTION_PLAYER || p->parent == 1;
}

static int ew_areEnemies( const Pilot *p, const Pilot *t )
{
   if ( p->faction != t->faction ) {
      if ( p->faction == FACTION_PLAYER ) {
         if ( faction_isPlayerEnemy( t->faction ) )
            return 1;
      }
      else if ( t->faction == FACTION_PLAYER ) {
         if ( faction_isPlayerEnemy( p->faction ) )
            return 1;
      }
      else if ( areEnemies( p->faction, t->faction ) )
         return 1;
   }
   if ( ew_playerSide( t ) && pilot_isHostile( p ) )
      return 1;
   return ew_playerSide( p ) && pilot_isHostile( t );
}

int pilot_validEnemy( const Pilot *p, const Pilot *t )
{
   if ( t == p || !ew_areEnemies( p, t ) )
      return 0;
   if ( ew_isGone( t ) || pilot_isFlag( t, PILOT_DISABLED ) ||
        pilot_isFlag( t, PILOT_INVINCIBLE ) )
      return 0;
   /* A blip is not enough to pick a fight with. */
   return pilot_inRangePilot( p, t ) == 1;
}

/* The nearest enemy so far of a search through the pilot grid: ties go to
 * the pilot first in the stack, as in a scan of the stack. */
typedef struct EwNearest_ {
   const Pilot *p;
   int          idx; /* -1 while none is found */
   double       best;
} EwNearest;

static double ew_visitEnemy( int i, void *data )
{
   EwNearest   *s = (EwNearest *)data;
   const Pilot *t = pilot_stack[i];
   if ( pilot_validEnemy( s->p, t ) ) {
      double d2 = ew_dist2( s->p, t );
      if ( s->idx < 0 || d2 < s->best || ( d2 == s->best && i < s->idx ) ) {
         s->idx  = i;
         s->best = d2;
      }
   }
   return ( s->idx < 0 ) ? HUGE_VAL : sqrt( s->best );
}

unsigned int pilot_getNearestEnemy( const Pilot *p )
{
   double reach = pilot_detectReach( p );
   if ( reach >= 0. ) {
      EwNearest s = { p, -1, 0. };
      if ( pgrid_search( p->solid->pos.x, p->solid->pos.y, reach, ew_visitEnemy, &s ) == 0 )
         return ( s.idx < 0 ) ? 0 : pilot_stack[s.idx]->id;
   }
   unsigned int best_id = 0;
   double       best    = 0.;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *t = pilot_stack[i];
      if ( !pilot_validEnemy( p, t ) )
         continue;
      double d2 = ew_dist2( p, t );
      if ( best_id == 0 || d2 < best ) {
         best_id = t->id;
         best    = d2;
      }
   }
   return best_id;
}

static void ew_addFollowers( unsigned int **list, const Pilot *p )
{
   for ( int i = 0; i < array_size( p->escorts ); i++ ) {
      array_push_back( list, p->escorts[i].id );
      const Pilot *e = pilot_get( p->escorts[i].id );
      if ( e != NULL )
         ew_addFollowers( list, e );
   }
}

unsigned int *pilot_getRecursiveFollowers( const Pilot *p )
{
   unsigned int *list = array_create( unsigned int );
   ew_addFollowers( &list, p );
   return list;
}

/*
 * Leads a moving target: solves for the time t at which a shot of the
 * active set's speed meets the target, then aims at where the target will
 * be.  No solution (too slow a shot) aims straight at it.
 */
double pilot_aimAngle( const Pilot *p, const Pilot *target )
{
   const PilotWeaponSet *ws = &p->weapon_sets[p->active_set];
   double s  = ws->speed[0] + ws->speed[1];
   double wx = p->solid->vel.x - target->solid->vel.x;
   double wy = p->solid->vel.y - target->solid->vel.y;
   double dx = target->solid->pos.x - p->solid->pos.x;
   double dy = target->solid->pos.y - p->solid->pos.y;
   double d  = hypot( dx, dy );
   double a  = s * s - ( wx * wx + wy * wy );
   double t  = 0.;
   if ( a != 0. && d > 0. ) {
      double nx = p->solid->pos.y - target->solid->pos.y;
      double ny = target->solid->pos.x - p->solid->pos.x;
      double q  = ( nx * wx + ny * wy ) / d;
      double c  = s * s - q * q;
      if ( c > 0. ) {
         double r  = sqrt( c );
         double pp = ( wx * dx + wy * dy ) / d;
         t         = ( r - pp ) * d / a;
         if ( t < 0. )
            t = fmax( 0., -( r + pp ) * d / a );
      }
   }
   return atan2( dy - wy * t, dx - wx * t );
}

/* Index trunc(k × u) for a uniform u in [0, 1]; a draw of exactly 1 stays on the last item. */
static int ew_pick( int k, double u )
{
   int i = (int)( k * u );
   return ( i >= k ) ? k - 1 : i;
}

/* The least presence a faction needs in a system to arrive from it. */
static double ew_presenceLimit( const StarSystem *sys, int64_t lf, int guerilla )
{
   if ( !guerilla )
      return 0.;
   double   limit   = 0.;
   int64_t *enemies = faction_getEnemies( lf );
   for ( int i = 0; i < array_size( enemies ); i++ ) {
      double pr = system_getPresence( sys, enemies[i] );
      if ( pr > 0. )
         limit += pr;
   }
   return limit;
}

void pilot_choosePoint( Vec2 *vp, Planet **planet, JumpPoint **jump, int64_t lf,
                        int ignore_rules, int guerilla )
{
   vp->x   = 0.;
   vp->y   = 0.;
   *planet = NULL;
   *jump   = NULL;
   if ( cur_system == NULL )
      return;

   Planet   **planets = array_create( Planet * );
   JumpPoint **jumps  = array_create( JumpPoint * );
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      Planet *pnt = cur_system->planets[i];
      if ( planet_hasService( pnt, PLANET_SERVICE_INHABITED ) &&
           !areEnemies( pnt->faction, lf ) )
         array_push_back( &planets, pnt );
   }
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      JumpPoint *jp  = &cur_system->jumps[i];
      JumpPoint *ret = jp->returnJump;
      if ( ret == NULL || jp_isFlag( ret, JP_EXITONLY ) )
         continue;
      if ( !ignore_rules ) {
         if ( jp_isFlag( jp, JP_HIDDEN ) && !guerilla )
            continue;
         if ( system_getPresence( jp->target, lf ) <=
              ew_presenceLimit( jp->target, lf, guerilla ) )
            continue;
      }
      array_push_back( &jumps, ret );
   }

   if ( array_size( planets ) == 0 && array_size( jumps ) == 0 ) {
      if ( guerilla ) {
         double a = 2. * M_PI * randfp();
         if ( a >= 2. * M_PI )
            a = 0.;
         vp->x = 1.5 * cur_system->radius * cos( a );
         vp->y = 1.5 * cur_system->radius * sin( a );
         array_free( planets );
         array_free( jumps );
         return;
      }
      for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
         if ( cur_system->jumps[i].returnJump != NULL )
            array_push_back( &jumps, cur_system->jumps[i].returnJump );
      if ( array_size( jumps ) == 0 )
         WARN( "Creating pilot in system with no jumps nor planets to take off from!" );
   }

   int nj = array_size( jumps ), np = array_size( planets );
   if ( nj + np > 0 ) {
      double u = randfp();
      if ( nj > 0 && u <= (double)nj / ( nj + np ) )
         *jump = jumps[ew_pick( nj, randfp() )];
      else if ( np > 0 )
         *planet = planets[ew_pick( np, randfp() )];
   }
   array_free( planets );
   array_free( jumps );
}
