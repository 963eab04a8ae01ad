/*
 * Sensors and target queries.
 */
#pragma once

#include "pilot.h"

/* How completely a tracking weapon with those tracking distances follows the target, 0 to 1. */
double pilot_weaponTrack( const Pilot *p, const Pilot *target, double trackmin,
                          double trackmax );
