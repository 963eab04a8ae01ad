/*
 * The shipyard: the landing tab that sells and trades in hulls.
 */
#pragma once

#include "ship.h"
#include "space.h"

/* Builds the shipyard tab. */
void shipyard_open( unsigned int wid );
/* The hull list's change callback: shows the selected hull. */
void shipyard_update( unsigned int wid, const char *str );
/* 1 when buying or trading in for the hull is allowed; else the reasons join the refusal list. */
int shipyard_canBuy( const char *name, const Planet *planet );
int shipyard_canTrade( const char *name );
/* Buys the hull as a stored ship, or trades the flown ship in for it, after
 * the refusal check, the confirmation and the naming; 1 when it happened. */
int shipyard_buyShip( const Ship *s );
int shipyard_tradeShip( const Ship *s );
/* The hull's figures as the tab shows them (STRMAX bytes); the length. */
int shipyard_describe( char *buf, const Ship *s );
/* The slot of the slot row under (x, y) in a row widget of height h, or null. */
const ShipSlot *shipyard_slotAt( const Ship *s, double x, double y, double h );
/* The hover text of a ship slot; the length. */
int shipyard_slotText( char *buf, int size, const ShipSlot *slot );
/* Frees the shipyard's per-landing state. */
void shipyard_cleanup( void );
