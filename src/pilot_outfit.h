/*
 * Outfits on a pilot: putting outfits into slots and taking them out, the
 * fitting rules, the spaceworthiness report, the recomputation of every
 * derived figure, ammunition and fighters held in slots, docking fighters
 * and switching active outfits off.
 */
#pragma once

#include <stdint.h>

#include "pilot.h"

/* Puts an outfit into an empty slot without recomputing; returns 0. */
int pilot_addOutfitRaw( Pilot *p, const struct Outfit_ *o, PilotOutfitSlot *s );
/* Empties a slot without recomputing; 1 when it was already empty, else 0. */
int pilot_rmOutfitRaw( Pilot *p, PilotOutfitSlot *s );
/* Empties a slot and recomputes; what the raw removal returned, -1 without pilot or slot. */
int pilot_rmOutfit( Pilot *p, PilotOutfitSlot *s );
/* Null when the outfit may go into the slot (or is null), else a translated refusal. */
const char *pilot_canEquip( const Pilot *p, const PilotOutfitSlot *s,
                            const struct Outfit_ *o );
/* 1 when every equipped outfit fits its slot, else 0. */
int pilot_slotsCheckSafety( const Pilot *p );
/* 0 when a required slot is empty, else 1. */
int pilot_slotsCheckRequired( const Pilot *p );
/* The number of failed checks; writes the report when buf is not null. */
int pilot_reportSpaceworthy( const Pilot *p, char *buf, int bufSize );
/* Rebuilds every derived figure from ship, outfits, intrinsic stats and active outfits. */
void pilot_calcStats( Pilot *p );
/* Recomputes thrust, turn and speed from the current mass. */
void pilot_updateMass( Pilot *p );
/* Value of the ship and its outfits in credits. */
int64_t pilot_worth( const Pilot *p );
/* The pilot's share, 0 to 1, of the two pilots' combined weapon damage rate. */
double pilot_reldps( const Pilot *p, const Pilot *other );
/* Offset of a slot's mount point from the pilot's centre for its current sprite. */
void pilot_getMount( const Pilot *p, const PilotOutfitSlot *s, Vec2 *v );

/* Most ammunition or fighters a launcher or fighter bay holds on this pilot; 0 otherwise. */
int pilot_maxAmmoO( const Pilot *p, const struct Outfit_ *o );
/* Adds up to quantity; how many were added (negative when less fits now). */
int pilot_addAmmo( Pilot *p, PilotOutfitSlot *s, const struct Outfit_ *ammo, int quantity );
/* Removes up to quantity; how many were removed. */
int pilot_rmAmmo( Pilot *p, PilotOutfitSlot *s, int quantity );
/* Fits an outfit into an empty slot, recomputes, and fills a launcher or fighter bay; 0. */
int pilot_addOutfitLoaded( Pilot *p, const struct Outfit_ *o, PilotOutfitSlot *s );
/* Fills every launcher and fighter bay with its own ammunition. */
void pilot_fillAmmo( Pilot *p );
/* The carrier's bay a fighter belongs to, or null (clearing the fighter's docking fields). */
PilotOutfitSlot *pilot_getDockSlot( Pilot *p );
/* Takes a fighter back into its bay; 0 on success, -1 otherwise. */
int pilot_dock( Pilot *p, Pilot *target );
/* Removes every deployed fighter of a carrier from space. */
void pilot_undeployAll( Pilot *p );
/* Turns one active outfit off; 1 when it did (or the slot is a beam), 0 when refused. */
int pilot_outfitOff( Pilot *p, PilotOutfitSlot *o );
/* Turns off every outfit that is on; 1 if any was on. */
int pilot_outfitOffAll( Pilot *p );
/* Turns the afterburner on if allowed. */
void pilot_afterburn( Pilot *p );
/* Turns a running afterburner off. */
void pilot_afterburnOver( Pilot *p );
