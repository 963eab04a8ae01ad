/*
 * Outfits on a pilot.
 */
#pragma once

#include "pilot.h"

/* The offset of a slot's mount point from the pilot's centre for its current sprite. */
void pilot_getMount( const Pilot *p, const PilotOutfitSlot *s, Vec2 *v );
