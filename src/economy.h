/*
 * Commodity prices: every planet's price of each commodity it trades, drifting
 * with game time along a planet wave and a system wave.
 */
#pragma once

#include <stdint.h>

#include "qtime.h"

struct Commodity_;
struct Planet_;

/* One commodity's price on one planet (the planet's price array, in the
 * order of its commodities). */
typedef struct CommodityPrice_ {
   double price;         /* Mean price. */
   double planetPeriod;  /* Period of the planet's wave. */
   double sysPeriod;     /* Period of the system's wave. */
   double planetVariation; /* Amplitude of the planet's wave. */
   double sysVariation;  /* Amplitude of the system's wave. */
} CommodityPrice;

/* Pending price refreshes (per game; cleared whenever the clock is moved). */
extern int32_t econ_queued;
/* Set once the prices have been computed (per game data load). */
extern int econ_initialised;

/* Computes every planet's prices from the loaded universe; runs once, after
 * the presences are known.  Frees the commodities' modifier lists. */
void economy_initialiseCommodityPrices( void );
/* The price of a commodity on a planet at game time t; 0 with a warning when
 * it is not traded there. */
int64_t economy_getPriceAtTime( const struct Commodity_ *com,
                                const struct Planet_ *p, GameTime t );
/* The planet's mean price and its spread: 0, 1 when the planet does not trade
 * it, -1 with a warning when the commodity has no price at all. */
int economy_getAveragePlanetPrice( const struct Commodity_ *com,
                                   const struct Planet_ *p, int64_t *mean,
                                   double *spread );
/* The mean price and spread over the planets the player knows: 0, or 1 when
 * none counts. */
int economy_getAveragePrice( const struct Commodity_ *com, int64_t *mean,
                             double *spread );
/* Forgets that prices were computed (unload). */
void economy_destroy( void );
