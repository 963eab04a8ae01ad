/*
 * The commodity exchange tab: buying and selling the planet's commodities
 * in batches set by the modifier keys.
 */
#pragma once

#include <stdint.h>

struct Commodity_;

/* The batch size the modifier keys held now give: 10, 50, 100 or 500 tonnes. */
int commodity_getMod( void );
/* Builds the exchange tab in the window. */
void commodity_exchange_open( unsigned int wid );
/* Builds the commodity array. */
void commodity_genList( unsigned int wid );
/* Rebuilds the array keeping selection and scroll offset. */
void commodity_regenList( unsigned int wid );
/* Shows the selected commodity. */
void commodity_update( unsigned int wid, const char *name );
/* 1 when buying a batch of q tonnes (as much of it as fits) is allowed; else adds refusal reasons. */
int commodity_canBuy( const struct Commodity_ *com, int q );
/* Buys or sells q tonnes (at most) of the commodity at the landed price; the tonnes moved, -1 when refused. */
int commodity_buyAmount( struct Commodity_ *com, int q );
int commodity_sellAmount( struct Commodity_ *com, int q );
/* The buttons. */
void commodity_buy( unsigned int wid, const char *name );
void commodity_sell( unsigned int wid, const char *name );
/* Draws the modifier. */
void commodity_renderMod( double bx, double by, double w, double h, void *data );
