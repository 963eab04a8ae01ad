/*
 * Commodity prices.
 */
#include "economy.h"

#include "commodity.h"
#include "log.h"

int32_t econ_queued      = 0; /* Per game. */
int     econ_initialised = 0; /* Per game data load. */

void economy_initialiseCommodityPrices( void )
{
   econ_initialised = 1;
}

int64_t economy_getPriceAtTime( const Commodity *com, const struct Planet_ *p,
                                GameTime t )
{
   (void)p;
   (void)t;
   WARN( "Price for commodity '%s' not known.", com->name );
   return 0;
}

int economy_getAveragePlanetPrice( const Commodity *com,
                                   const struct Planet_ *p, int64_t *mean,
                                   double *spread )
{
   (void)p;
   *mean   = 0;
   *spread = 0.;
   WARN( "Average price for commodity '%s' not known.", com->name );
   return -1;
}

int economy_getAveragePrice( const Commodity *com, int64_t *mean,
                             double *spread )
{
   (void)com;
   *mean   = 0;
   *spread = 0.;
   return 1;
}

void economy_destroy( void )
{
   econ_initialised = 0;
}
