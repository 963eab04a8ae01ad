/*
 * Pilot cargo: ordinary cargo shares one entry per commodity, mission cargo
 * keeps its own entry under its mission cargo id.  These operations do not
 * check capacity: callers decide how much fits.
 */
#pragma once

#include "commodity.h"
#include "pilot.h"

/* Adds cargo (mission cargo when id is not 0); the quantity added. */
int pilot_cargoAddRaw( Pilot *p, const struct Commodity_ *cargo, int quantity, unsigned int id );
/* Removes up to quantity of the ordinary cargo of a commodity; the quantity removed. */
int pilot_cargoRm( Pilot *p, const Commodity *cargo, int quantity );
/* Removes all ordinary cargo (all cargo with cleanup); the total removed. */
int pilot_cargoRmAll( Pilot *p, int cleanup );
/* Removes a mission cargo entry, thrown into space with jettison; 0 done, 1 no such id. */
int pilot_rmMissionCargo( Pilot *p, unsigned int cargo_id, int jettison );
/* The quantity of ordinary cargo of a commodity (matched by name). */
int pilot_cargoOwned( const Pilot *p, const Commodity *cargo );
/* Moves all cargo from src to dest; 0 done, -1 when it does not fit.  The caller recomputes both pilots. */
int pilot_cargoMove( Pilot *dest, Pilot *src );
