/*
 * The pilot grid: a uniform grid of cells over the pilots' bounding box,
 * each cell listing the stack indices of the pilots whose centres lie in
 * it, ascending.  It is built on the first question of a held stretch and
 * dropped when the stretch ends or something reports a change.
 *
 * Exactness rests on three promises, each kept by the code that could break
 * it: positions only change through pgrid_invalidate's callers while the
 * grid is held; the pilots seen from any distance (visible ones, the
 * player's ship, followers and their leaders) are listed apart and always
 * offered; and the bounds on radar ranges and signatures only grow while
 * held (pgrid_noteSignature), each growth moving the epoch.
 */
#include "pgrid.h"

#include <algorithm>
#include <math.h>

#include "array.h"
#include "pilot_ew.h"

/* The side of a cell, and how many cells per pilot the grid may have at most
 * before its cells grow (pilots spread thinly over a wide system). */
#define PGRID_CELL      500.
#define PGRID_CELLS_PER 4
#define PGRID_CELLS_MIN 1024
/* Coordinates beyond this are not binned: the scans take over. */
#define PGRID_FAR 1e12

namespace {
/* Pilot indices binned by position into uniform cells over their bounding
 * box, each cell's list ascending. */
struct PilotBins {
   double           x0 = 0., y0 = 0., cell = PGRID_CELL;
   int              nx = 0, ny = 0;
   std::vector<int> start;  /* Per cell, into idx; nx*ny + 1 entries. */
   std::vector<int> idx;    /* Pilot indices, ascending within a cell. */
   std::vector<int> cellof; /* Per pilot: its cell. */
};

struct PilotGridState {
   int                 hold  = 0; /* Nesting depth of pgrid_hold. */
   int                 built = 0; /* The cells below describe the stack. */
   int                 usable = 0; /* It may answer (finite positions and bounds). */
   unsigned int        epoch = 0;
   Pilot             **stack = NULL; /* The stack and size it was built from. */
   int                 n     = 0;
   PilotBins           bins;
   double              max_range = 0., max_sig = 0.;
   std::vector<int>    special; /* Pilots detected from any distance, ascending. */
   std::vector<double> px, py;  /* Per pilot: its position when built. */
};
/* Per held stretch of an update step. */
PilotGridState pgrid;

/* The pilots as they move one by one in the movement pass of an update step:
 * built at the first question of the pass (or after a reported change) from
 * the positions then, it keeps the farthest any pilot has strayed from its
 * binned position since, so that a question widened by that much still
 * finds every pilot. */
struct PilotMoveGrid {
   int                 active = 0; /* Inside pgrid_beginMoves .. pgrid_endMoves. */
   int                 built  = 0;
   int                 usable = 0;
   unsigned int        epoch  = 0; /* pgrid.epoch when built. */
   Pilot             **stack  = NULL;
   int                 n      = 0;
   int                 turn   = -1; /* The pilot moving now, or -1. */
   double              strayed = 0.; /* Farthest move of a pilot since built. */
   double              reach   = 0.; /* Largest sprite width of the pilots. */
   PilotBins           bins;
   std::vector<double> px, py;
};
/* Per movement pass of an update step. */
PilotMoveGrid pmove;
} // namespace

void pgrid_hold( void )
{
   if ( pgrid.hold++ == 0 )
      pgrid_invalidate();
}

void pgrid_release( void )
{
   if ( pgrid.hold > 0 && --pgrid.hold == 0 )
      pgrid_invalidate();
}

void pgrid_invalidate( void )
{
   pgrid.built = 0;
   pgrid.epoch++;
}

unsigned int pgrid_epoch( void )
{
   return pgrid.epoch;
}

/* Raises a bound to v; a bound that is not a number leaves the grid unusable. */
static void pgrid_raise( double *bound, double v )
{
   if ( isnan( v ) || isinf( v ) ) {
      pgrid.usable = 0;
      pgrid.epoch++;
   } else if ( v > *bound ) {
      *bound = v;
      pgrid.epoch++;
   }
}

void pgrid_noteSignature( const Pilot *p )
{
   if ( !pgrid.built )
      return;
   pgrid_raise( &pgrid.max_range, fabs( p->rdr_range ) );
   pgrid_raise( &pgrid.max_sig, fabs( pilot_signature( p ) ) );
}

/* Asks for what a loop over the stack reads of the pilot some places
 * further up: in a crowded system the records are not in the cache, and
 * each loop reads every one of them, each its own lines of them. */
#define PGRID_AHEAD 8
enum {
   PGRID_READ_BUILD,   /* Position, radar range and signature. */
   PGRID_READ_SPECIAL, /* Flags, leader and followers. */
   PGRID_READ_MOVING,  /* Position and ship class. */
};
static void pgrid_prefetch( int i, int n, int reads )
{
   if ( i + PGRID_AHEAD >= n )
      return;
   const Pilot *p = pilot_stack[i + PGRID_AHEAD];
   __builtin_prefetch( p );
   switch ( reads ) {
   case PGRID_READ_BUILD:
      __builtin_prefetch( &p->body.pos );
      __builtin_prefetch( &p->heat_T );
      __builtin_prefetch( &p->stats.rdr_enemy_range_mod );
      break;
   case PGRID_READ_SPECIAL:
      __builtin_prefetch( &p->parent );
      __builtin_prefetch( &p->escorts );
      break;
   case PGRID_READ_MOVING:
      __builtin_prefetch( &p->ship );
      __builtin_prefetch( &p->body.pos );
      break;
   }
}

/* The pilots the others detect from any distance, or that detect some from
 * any distance: they are offered to every question. */
static void pgrid_findSpecial( void )
{
   PilotGridState &g = pgrid;
   g.special.clear();
   for ( int i = 0; i < g.n; i++ ) {
      pgrid_prefetch( i, g.n, PGRID_READ_SPECIAL );
      const Pilot *p = pilot_stack[i];
      if ( p->id == PLAYER_ID || pilot_isFlag( p, PILOT_PLAYER ) ||
           pilot_isFlag( p, PILOT_VISIBLE ) || pilot_isFlag( p, PILOT_VISPLAYER ) ||
           p->parent != 0 || array_size( p->escorts ) > 0 )
         g.special.push_back( i );
   }
   /* A leader that does not list its follower is found through the follower. */
   std::vector<const Pilot *> leaders;
   for ( int i : g.special ) {
      const Pilot *l = pilot_get( pilot_stack[i]->parent );
      if ( l != NULL )
         leaders.push_back( l );
   }
   if ( !leaders.empty() ) {
      std::sort( leaders.begin(), leaders.end() );
      for ( int i = 0; i < g.n; i++ )
         if ( std::binary_search( leaders.begin(), leaders.end(), (const Pilot *)pilot_stack[i] ) )
            g.special.push_back( i );
   }
   std::sort( g.special.begin(), g.special.end() );
   g.special.erase( std::unique( g.special.begin(), g.special.end() ), g.special.end() );
}

/* Bins the n positions; cells of the usual size unless that makes too many
 * of them (pilots spread thinly over a wide system). */
static void pgrid_bin( PilotBins &b, const std::vector<double> &px, const std::vector<double> &py,
                       int n )
{
   double xmin = HUGE_VAL, ymin = HUGE_VAL, xmax = -HUGE_VAL, ymax = -HUGE_VAL;
   for ( int i = 0; i < n; i++ ) {
      xmin = std::min( xmin, px[i] );
      ymin = std::min( ymin, py[i] );
      xmax = std::max( xmax, px[i] );
      ymax = std::max( ymax, py[i] );
   }
   double w = xmax - xmin, h = ymax - ymin;
   double cap = (double)PGRID_CELLS_PER * n + PGRID_CELLS_MIN;
   b.cell     = PGRID_CELL;
   if ( ( w / b.cell + 1. ) * ( h / b.cell + 1. ) > cap )
      b.cell = std::max( PGRID_CELL, sqrt( w * h / cap ) + std::max( w, h ) / cap );
   b.x0 = xmin;
   b.y0 = ymin;
   b.nx = (int)( w / b.cell ) + 1;
   b.ny = (int)( h / b.cell ) + 1;

   int cells = b.nx * b.ny;
   b.start.assign( cells + 1, 0 );
   b.cellof.resize( n );
   for ( int i = 0; i < n; i++ ) {
      int cx      = std::min( (int)( ( px[i] - b.x0 ) / b.cell ), b.nx - 1 );
      int cy      = std::min( (int)( ( py[i] - b.y0 ) / b.cell ), b.ny - 1 );
      b.cellof[i] = cy * b.nx + cx;
      b.start[b.cellof[i] + 1]++;
   }
   for ( int c = 1; c <= cells; c++ )
      b.start[c] += b.start[c - 1];
   b.idx.resize( n );
   /* Filling in stack order keeps each cell's list ascending; the counts
    * serve as write positions and are shifted back afterwards. */
   for ( int i = 0; i < n; i++ )
      b.idx[b.start[b.cellof[i]]++] = i;
   for ( int c = cells; c > 0; c-- )
      b.start[c] = b.start[c - 1];
   b.start[0] = 0;
}

/* The cell column or row of a coordinate, clamped into the grid. */
static int pgrid_clampCell( double v, double v0, double cell, int n )
{
   double c = floor( ( v - v0 ) / cell );
   return ( c < 0. ) ? 0 : ( c >= n ) ? n - 1 : (int)c;
}

/* Appends the indices of the binned pilots whose position lies within r of
 * (x, y) on both axes (unsorted). */
static void pgrid_box( const PilotBins &b, const std::vector<double> &px,
                       const std::vector<double> &py, double x, double y, double r,
                       std::vector<int> &out )
{
   if ( b.nx <= 0 || x + r < b.x0 || y + r < b.y0 || x - r > b.x0 + b.nx * b.cell ||
        y - r > b.y0 + b.ny * b.cell )
      return;
   int cx0 = pgrid_clampCell( x - r, b.x0, b.cell, b.nx );
   int cx1 = pgrid_clampCell( x + r, b.x0, b.cell, b.nx );
   int cy0 = pgrid_clampCell( y - r, b.y0, b.cell, b.ny );
   int cy1 = pgrid_clampCell( y + r, b.y0, b.cell, b.ny );
   for ( int cy = cy0; cy <= cy1; cy++ )
      for ( int cx = cx0; cx <= cx1; cx++ ) {
         int c = cy * b.nx + cx;
         for ( int k = b.start[c]; k < b.start[c + 1]; k++ ) {
            int i = b.idx[k];
            if ( fabs( px[i] - x ) <= r && fabs( py[i] - y ) <= r )
               out.push_back( i );
         }
      }
}

static void pgrid_build( void )
{
   PilotGridState &g = pgrid;
   g.stack           = pilot_stack;
   g.n               = array_size( pilot_stack );
   g.built           = 1;
   g.usable          = 1;
   g.max_range       = 0.;
   g.max_sig         = 0.;
   g.px.resize( g.n );
   g.py.resize( g.n );
   for ( int i = 0; i < g.n; i++ ) {
      pgrid_prefetch( i, g.n, PGRID_READ_BUILD );
      const Pilot *p = pilot_stack[i];
      double       x = p->solid->pos.x, y = p->solid->pos.y;
      if ( !( fabs( x ) < PGRID_FAR ) || !( fabs( y ) < PGRID_FAR ) )
         g.usable = 0;
      g.px[i] = x;
      g.py[i] = y;
      pgrid_raise( &g.max_range, fabs( p->rdr_range ) );
      pgrid_raise( &g.max_sig, fabs( pilot_signature( p ) ) );
   }
   if ( !g.usable || g.n == 0 ) {
      g.bins.nx = g.bins.ny = 0;
      g.special.clear();
      return;
   }
   pgrid_findSpecial();
   pgrid_bin( g.bins, g.px, g.py, g.n );
}

/* The grid when it may answer now, else null. */
static PilotGridState *pgrid_ready( void )
{
   PilotGridState &g = pgrid;
   if ( g.hold <= 0 )
      return NULL;
   if ( !g.built || g.stack != pilot_stack || g.n != array_size( pilot_stack ) )
      pgrid_build();
   return g.usable ? &g : NULL;
}

double pgrid_maxRange( void )
{
   const PilotGridState *g = pgrid_ready();
   return ( g != NULL ) ? g->max_range : -1.;
}

double pgrid_maxSignature( void )
{
   const PilotGridState *g = pgrid_ready();
   return ( g != NULL ) ? g->max_sig : -1.;
}

int pgrid_within( double x, double y, double r, std::vector<int> &out )
{
   out.clear();
   const PilotGridState *g = pgrid_ready();
   if ( g == NULL || !( r >= 0. ) || isinf( r ) )
      return -1;
   out = g->special;
   pgrid_box( g->bins, g->px, g->py, x, y, r, out );
   std::sort( out.begin(), out.end() );
   out.erase( std::unique( out.begin(), out.end() ), out.end() );
   return 0;
}

/* Visits the pilots of one cell; returns the last cutoff. */
static double pgrid_visitCell( const PilotBins *g, int cx, int cy, PGridVisit visit,
                               void *data, double cutoff )
{
   if ( cx < 0 || cy < 0 || cx >= g->nx || cy >= g->ny )
      return cutoff;
   int c = cy * g->nx + cx;
   for ( int k = g->start[c]; k < g->start[c + 1]; k++ )
      cutoff = visit( g->idx[k], data );
   return cutoff;
}

/*
 * Rings of cells around the cell holding (x, y): once rings 0 to k are done,
 * every pilot not yet visited lies outside a square of cells reaching k whole
 * cells beyond the point on every side, so at least k cells away.  The
 * search ends when that distance passes the visitor's cutoff or rmax (a hair
 * of slack covers the rounding of the callers' distances).
 */
int pgrid_search( double x, double y, double rmax, PGridVisit visit, void *data )
{
   const PilotGridState *gs = pgrid_ready();
   if ( gs == NULL || !( rmax >= 0. ) )
      return -1;
   double cutoff = HUGE_VAL;
   for ( int i : gs->special )
      cutoff = visit( i, data );
   if ( gs->n == 0 )
      return 0;
   const PilotBins *g = &gs->bins;
   double fx = floor( ( x - g->x0 ) / g->cell ), fy = floor( ( y - g->y0 ) / g->cell );
   if ( !( fx >= 0. && fy >= 0. && fx < g->nx && fy < g->ny ) ) {
      /* A point off the grid: every cell. */
      for ( int c = 0; c < g->nx * g->ny; c++ )
         cutoff = pgrid_visitCell( g, c % g->nx, c / g->nx, visit, data, cutoff );
      return 0;
   }
   int cx = (int)fx, cy = (int)fy;
   int kmax = std::max( std::max( cx, g->nx - 1 - cx ), std::max( cy, g->ny - 1 - cy ) );
   for ( int k = 0; k <= kmax; k++ ) {
      if ( k == 0 )
         cutoff = pgrid_visitCell( g, cx, cy, visit, data, cutoff );
      else
         for ( int dy = -k; dy <= k; dy++ ) {
            if ( dy == -k || dy == k ) {
               for ( int dx = -k; dx <= k; dx++ )
                  cutoff = pgrid_visitCell( g, cx + dx, cy + dy, visit, data, cutoff );
            } else {
               cutoff = pgrid_visitCell( g, cx - k, cy + dy, visit, data, cutoff );
               cutoff = pgrid_visitCell( g, cx + k, cy + dy, visit, data, cutoff );
            }
         }
      double reach = k * g->cell * ( 1. - 1e-9 );
      if ( reach > rmax || reach > cutoff )
         break;
   }
   return 0;
}

void pgrid_eachInOrder( const std::vector<int> &cand, int ok, void ( *each )( int index, void *data ),
                        void *data )
{
   int from = 0;
   if ( ok == 0 ) {
      unsigned int epoch = pgrid.epoch;
      size_t       k     = 0;
      for ( ; k < cand.size() && pgrid.epoch == epoch; k++ ) {
         each( cand[k], data );
         from = cand[k] + 1;
      }
      if ( k == cand.size() && pgrid.epoch == epoch )
         return;
   }
   for ( int i = from; i < array_size( pilot_stack ); i++ )
      each( i, data );
}

void pgrid_beginMoves( void )
{
   pmove.active = 1;
   pmove.built  = 0;
   pmove.turn   = -1;
}

void pgrid_endMoves( void )
{
   pmove.active = 0;
   pmove.built  = 0;
   pmove.turn   = -1;
}

void pgrid_turn( int i )
{
   PilotMoveGrid &m = pmove;
   /* The pilot whose turn ends may have moved: the widening grows to it. */
   if ( m.built && m.turn >= 0 && m.turn < m.n && m.stack == pilot_stack &&
        m.turn < array_size( pilot_stack ) ) {
      const Vec2 *pos = &pilot_stack[m.turn]->solid->pos;
      double      d   = hypot( pos->x - m.px[m.turn], pos->y - m.py[m.turn] );
      if ( !( d <= m.strayed ) )
         m.strayed = isnan( d ) ? HUGE_VAL : d;
   }
   m.turn = i;
}

static void pgrid_buildMoving( void )
{
   PilotMoveGrid &m = pmove;
   m.built          = 1;
   m.usable         = 1;
   m.epoch          = pgrid.epoch;
   m.stack          = pilot_stack;
   m.n              = array_size( pilot_stack );
   m.strayed        = 0.;
   m.reach          = 0.;
   m.px.resize( m.n );
   m.py.resize( m.n );
   for ( int i = 0; i < m.n; i++ ) {
      pgrid_prefetch( i, m.n, PGRID_READ_MOVING );
      const Pilot *p = pilot_stack[i];
      double       x = p->solid->pos.x, y = p->solid->pos.y;
      if ( !( fabs( x ) < PGRID_FAR ) || !( fabs( y ) < PGRID_FAR ) )
         m.usable = 0;
      m.px[i] = x;
      m.py[i] = y;
      /* A width that is not a number reaches everywhere. */
      double w = ( p->ship != NULL && p->ship->gfx_space != NULL ) ? fabs( p->ship->gfx_space->sw ) : 0.;
      if ( !( w < PGRID_FAR ) )
         m.usable = 0;
      else
         m.reach = std::max( m.reach, w );
   }
   if ( m.usable && m.n > 0 )
      pgrid_bin( m.bins, m.px, m.py, m.n );
   else
      m.bins.nx = m.bins.ny = 0;
}

int pgrid_nearMoving( double x, double y, double r, std::vector<int> &out )
{
   out.clear();
   PilotMoveGrid &m = pmove;
   if ( !m.active || !( r >= 0. ) || isinf( r ) || !( fabs( x ) < PGRID_FAR ) ||
        !( fabs( y ) < PGRID_FAR ) )
      return -1;
   if ( !m.built || m.epoch != pgrid.epoch || m.stack != pilot_stack ||
        m.n != array_size( pilot_stack ) )
      pgrid_buildMoving();
   if ( !m.usable || !( m.strayed < PGRID_FAR ) )
      return -1;
   /* A sprite's width reaches past its centre, and a pilot may have strayed
    * from where it was binned; a hair of slack covers the rounding. */
   double wide = ( r + m.reach + m.strayed ) * ( 1. + 1e-9 ) + 1e-6;
   pgrid_box( m.bins, m.px, m.py, x, y, wide, out );
   /* The pilot moving now may have moved since it was binned. */
   if ( m.turn >= 0 && m.turn < m.n )
      out.push_back( m.turn );
   std::sort( out.begin(), out.end() );
   out.erase( std::unique( out.begin(), out.end() ), out.end() );
   return 0;
}
