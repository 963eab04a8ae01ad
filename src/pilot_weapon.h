/*
 * Firing weapons.
 */
#pragma once

#include "pilot.h"

/* Ends a slot's beam: sets its cooldown and clears its beam id. */
void pilot_stopBeam( const Pilot *p, PilotOutfitSlot *w );
