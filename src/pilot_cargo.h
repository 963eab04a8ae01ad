/*
 * Pilot cargo.
 */
#pragma once

#include "pilot.h"

/* Adds cargo without any check; how much was added. */
int pilot_cargoAddRaw( Pilot *p, const struct Commodity_ *cargo, int quantity, unsigned int id );
