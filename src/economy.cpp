/*
 * Commodity prices.
 *
 * Prices are computed once, after the universe has loaded, in five passes:
 * each planet's own price from its class, population, faction, presence
 * range and graphics; a per-system adjustment and system means; the means of
 * the neighbouring systems; a blend of all three; and freeing the
 * commodities' modifier lists.  A final price is a quarter of (a quarter of
 * the planet's price plus three quarters of its system's mean) plus three
 * quarters of the system mean blended half and half with the neighbours'.
 * Nothing here is random, so every game sees the same prices.
 *
 * The price records are kept here, one array per planet (indexed by planet
 * id) in the order of the planet's commodities.
 */
#include "economy.h"

#include <math.h>
#include <string.h>

#include "array.h"
#include "commodity.h"
#include "faction.h"
#include "log.h"
#include "space.h"

/* ln 10^8: the population at which a planet neither raises nor lowers prices. */
#define ECON_POP_BASE 18.420680743952367
#define ECON_SPACE_PREFIX "gfx/planet/space/"

/* One commodity of one system's scratch table. */
typedef struct EconEntry_ {
   const char    *name; /* The commodity's (not copied). */
   CommodityPrice sum;  /* Sums, then means. */
   int            count;
   double         neighbour; /* Mean price in the neighbouring systems. */
} EconEntry;

int32_t econ_queued      = 0; /* Per game. */
int     econ_initialised = 0; /* Per game data load. */
/* Price records of each planet by planet id (per game data load). */
static CommodityPrice **econ_prices = NULL;
static int               econ_nprices = 0;

/* The first modifier of that name in a list, 1 when none. */
static double econ_modifier( const CommodityModifier *mod, const char *name )
{
   for ( ; mod != NULL && name != NULL; mod = mod->next )
      if ( mod->name != NULL && strcmp( mod->name, name ) == 0 )
         return mod->value;
   return 1.;
}

/* Pass 1 for one record: 0, or -1 when the planet has no faction. */
static int econ_calcPrice( const Planet *p, const Commodity *com,
                           CommodityPrice *cp )
{
   if ( !faction_isFaction( p->faction ) ) {
      WARN_AS( "economy_calcPrice",
               "Planet '%s' appears to have commodity '%s' defined, but no "
               "faction.",
               p->name, com->name );
      return -1;
   }
   double base = com->price * econ_modifier( com->planet_modifier, p->class_ );

   /* The space image's file name and the exterior path's length give each
    * planet its own period, stable across games. */
   double k = 0.;
   size_t plen = strlen( ECON_SPACE_PREFIX );
   if ( p->gfx_spacePath != NULL && strlen( p->gfx_spacePath ) >= plen + 2 ) {
      int a = (signed char)p->gfx_spacePath[plen];
      int b = (signed char)p->gfx_spacePath[plen + 1];
      k     = ( a % 32 ) * 32 + ( b % 32 );
   }
   double lenfactor = 1.;
   if ( p->gfx_exteriorPath != NULL )
      lenfactor = 1. + ( (double)(long)strlen( p->gfx_exteriorPath ) - 39. ) / 100.;

   double g = ( p->population == 0 )
                 ? -1.
                 : tanh( ( log( (double)p->population ) - ECON_POP_BASE ) / 2. );
   cp->planetPeriod    = ( 100. + k ) * lenfactor * ( 1. + g / 2. );
   cp->planetVariation = ( 0.5 - g / 4. ) / 2.;
   cp->sysVariation    = 0.;
   cp->price           = base * ( 1. + g * com->population_modifier );

   double f = econ_modifier( com->faction_modifier, faction_name( p->faction ) );
   double w = 1. - p->presenceRange / 30.;
   cp->price = fmax( 1., cp->price * w * f );
   cp->planetPeriod /= w;
   return 0;
}

/* The price records of a planet (none when it trades nothing). */
static CommodityPrice *econ_planetPrices( const Planet *p )
{
   if ( econ_prices == NULL || p->id < 0 || p->id >= econ_nprices )
      return NULL;
   return econ_prices[p->id];
}

/* The entry of a commodity in a scratch table, or null. */
static EconEntry *econ_entry( EconEntry *table, const char *name )
{
   for ( int i = 0; i < array_size( table ); i++ )
      if ( strcmp( table[i].name, name ) == 0 )
         return &table[i];
   return NULL;
}

/* Creates the price arrays with base prices; pass 1. */
static int econ_planetPass( void )
{
   int nplanets = array_size( planet_stack );
   econ_prices  = (CommodityPrice **)calloc( nplanets > 0 ? nplanets : 1,
                                             sizeof( CommodityPrice * ) );
   econ_nprices = nplanets;
   for ( int i = 0; i < nplanets; i++ ) {
      const Planet *p = &planet_stack[i];
      if ( array_size( p->commodities ) == 0 )
         continue;
      econ_prices[i] = array_create_size( CommodityPrice, array_size( p->commodities ) );
      for ( int j = 0; j < array_size( p->commodities ); j++ ) {
         CommodityPrice cp = {};
         cp.price          = p->commodities[j]->price;
         array_push_back( &econ_prices[i], cp );
      }
   }
   for ( int s = 0; s < array_size( systems_stack ); s++ ) {
      StarSystem *sys = &systems_stack[s];
      for ( int i = 0; i < array_size( sys->planets ); i++ ) {
         const Planet   *p  = sys->planets[i];
         CommodityPrice *cp = econ_planetPrices( p );
         for ( int j = 0; cp != NULL && j < array_size( p->commodities ); j++ )
            if ( econ_calcPrice( p, p->commodities[j], &cp[j] ) != 0 )
               return -1;
      }
   }
   return 0;
}

/* Pass 2 for one system: adjust its records and build its table of means. */
static EconEntry *econ_systemPass( const StarSystem *sys )
{
   EconEntry *table = array_create( EconEntry );
   double     r     = sys->radius;
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      const Planet   *p  = sys->planets[i];
      CommodityPrice *cp = econ_planetPrices( p );
      for ( int j = 0; cp != NULL && j < array_size( p->commodities ); j++ ) {
         CommodityPrice *c = &cp[j];
         c->price *= ( 1. + sys->nebu_volatility / 6000. ) * ( 1. + r * 5e-6 ) /
                     sys->rdr_range_mod;
         c->planetPeriod /= 1. - r * 5e-6;
         c->planetVariation /= 1. - r / 300000.;
         c->sysPeriod = 2000. / ( array_size( sys->jumps ) + 1 );
         EconEntry *e = econ_entry( table, p->commodities[j]->name );
         if ( e == NULL ) {
            e        = &array_grow( &table );
            *e       = EconEntry{};
            e->name  = p->commodities[j]->name;
            e->sum   = *c;
            e->count = 1;
            continue;
         }
         e->sum.price += c->price;
         e->sum.planetPeriod += c->planetPeriod;
         e->sum.sysPeriod += c->sysPeriod;
         e->sum.planetVariation += c->planetVariation;
         e->sum.sysVariation += c->sysVariation;
         e->count++;
      }
   }
   for ( int i = 0; i < array_size( table ); i++ ) {
      CommodityPrice *m = &table[i].sum;
      double          n = table[i].count;
      m->price /= n;
      m->planetPeriod /= n;
      m->sysPeriod /= n;
      m->planetVariation /= n;
      m->sysVariation /= n;
   }
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      const Planet   *p  = sys->planets[i];
      CommodityPrice *cp = econ_planetPrices( p );
      for ( int j = 0; cp != NULL && j < array_size( p->commodities ); j++ ) {
         const EconEntry *e = econ_entry( table, p->commodities[j]->name );
         cp[j].price        = 0.25 * cp[j].price + 0.75 * e->sum.price;
         cp[j].sysVariation = 0.2 * e->sum.planetVariation;
      }
   }
   return table;
}

void economy_initialiseCommodityPrices( void )
{
   economy_destroy();
   int nsys = array_size( systems_stack );
   if ( econ_planetPass() == 0 ) {
      EconEntry **tables = (EconEntry **)calloc( nsys > 0 ? nsys : 1, sizeof( EconEntry * ) );
      for ( int s = 0; s < nsys; s++ )
         tables[s] = econ_systemPass( &systems_stack[s] );

      /* Pass 3: the neighbours' mean, from the tables as pass 2 left them. */
      for ( int s = 0; s < nsys; s++ ) {
         const StarSystem *sys = &systems_stack[s];
         for ( int i = 0; i < array_size( tables[s] ); i++ ) {
            EconEntry *e   = &tables[s][i];
            double     sum = 0.;
            int        n   = 0;
            for ( int j = 0; j < array_size( sys->jumps ); j++ ) {
               int t = sys->jumps[j].targetid;
               if ( t < 0 || t >= nsys )
                  continue;
               const EconEntry *o = econ_entry( tables[t], e->name );
               if ( o == NULL )
                  continue;
               sum += o->sum.price;
               n++;
            }
            e->neighbour = ( n > 0 ) ? sum / n : e->sum.price;
         }
      }

      /* Pass 4: blend and finish the waves. */
      for ( int s = 0; s < nsys; s++ ) {
         const StarSystem *sys = &systems_stack[s];
         for ( int i = 0; i < array_size( tables[s] ); i++ )
            tables[s][i].sum.price = ( tables[s][i].sum.price + tables[s][i].neighbour ) / 2.;
         for ( int i = 0; i < array_size( sys->planets ); i++ ) {
            const Planet   *p  = sys->planets[i];
            CommodityPrice *cp = econ_planetPrices( p );
            for ( int j = 0; cp != NULL && j < array_size( p->commodities ); j++ ) {
               const EconEntry *e = econ_entry( tables[s], p->commodities[j]->name );
               CommodityPrice  *c = &cp[j];
               c->price           = 0.25 * c->price + 0.75 * e->sum.price;
               c->planetVariation =
                  0.05 * ( e->sum.planetVariation + c->planetVariation ) * c->price;
               c->sysVariation *= c->price;
            }
         }
         array_free( tables[s] );
      }
      free( tables );
      /* Pass 5: the modifiers have done their work. */
      commodity_freeModifiers();
   }
   econ_initialised = 1;
}

/* Whether the commodity takes part in the economy. */
static int econ_isPriced( const Commodity *com )
{
   for ( int i = 0; i < array_size( econ_comm ); i++ )
      if ( &commodity_stack[econ_comm[i]] == com )
         return 1;
   return 0;
}

/* The planet's record of a commodity (by name), or null. */
static const CommodityPrice *econ_record( const Commodity *com, const Planet *p )
{
   const CommodityPrice *cp = econ_planetPrices( p );
   for ( int i = 0; cp != NULL && i < array_size( p->commodities ); i++ )
      if ( strcmp( p->commodities[i]->name, com->name ) == 0 )
         return &cp[i];
   return NULL;
}

/* A wave's value, nothing when its period is unknown (the computation stopped early). */
static double econ_wave( double amplitude, double a, double period )
{
   return ( period != 0. ) ? amplitude * sin( a / period ) : 0.;
}

int64_t economy_getPriceAtTime( const Commodity *com, const Planet *p, GameTime t )
{
   if ( !econ_isPriced( com ) ) {
      WARN( "Price for commodity '%s' not known.", com->name );
      return 0;
   }
   const CommodityPrice *cp = econ_record( com, p );
   if ( cp == NULL ) {
      WARN( "Price for commodity '%s' not known on this planet.", com->name );
      return 0;
   }
   double a = 2. * M_PI * 1e-7 * (double)t;
   double v = cp->price + 0.5 + econ_wave( cp->planetVariation, a, cp->planetPeriod ) +
              econ_wave( cp->sysVariation, a, cp->sysPeriod );
   return (int64_t)v;
}

int economy_getAveragePlanetPrice( const Commodity *com, const Planet *p,
                                   int64_t *mean, double *spread )
{
   *mean   = 0;
   *spread = 0.;
   if ( !econ_isPriced( com ) ) {
      WARN( "Average price for commodity '%s' not known.", com->name );
      return -1;
   }
   const CommodityPrice *cp = econ_record( com, p );
   if ( cp == NULL )
      return 1;
   *mean   = (int64_t)cp->price;
   *spread = cp->planetVariation + cp->sysVariation;
   return 0;
}

int economy_getAveragePrice( const Commodity *com, int64_t *mean, double *spread )
{
   int64_t sum = 0, low = -1, high = 0;
   int     n   = 0;
   for ( int s = 0; s < array_size( systems_stack ); s++ ) {
      const StarSystem *sys = &systems_stack[s];
      for ( int i = 0; i < array_size( sys->planets ); i++ ) {
         const Planet *p = sys->planets[i];
         int64_t       m;
         double        sp;
         if ( !( p->flags & PLANET_KNOWN ) ||
              economy_getAveragePlanetPrice( com, p, &m, &sp ) != 0 )
            continue;
         n++;
         sum += m;
         int64_t lo = (int64_t)( m - sp );
         int64_t hi = (int64_t)( m + sp );
         if ( low < 0 || lo < low )
            low = lo;
         if ( hi > high )
            high = hi;
      }
   }
   if ( n == 0 ) {
      *mean   = 0;
      *spread = 0.;
      return 1;
   }
   *mean   = sum / n;
   *spread = (double)( ( *mean - low < high - *mean ) ? *mean - low : high - *mean );
   return 0;
}

void economy_destroy( void )
{
   if ( econ_prices != NULL ) {
      /* The planet stack may already be gone: free every slot made. */
      for ( int i = 0; i < econ_nprices; i++ )
         array_free( econ_prices[i] );
      free( econ_prices );
   }
   econ_prices      = NULL;
   econ_nprices     = 0;
   econ_initialised = 0;
}
