/*
 * Weapon sets and firing: the 15 sets of a pilot, building them
 * automatically, their range figures, key presses, and turning a request to
 * fire into shots, beams and launched fighters.
 */
#pragma once

#include "pilot.h"

/* Id of the last beam fired (whole run); each new beam takes the next. */
extern unsigned int beam_idgen;

/* Rebuilds all 15 sets from the pilot's outfits. */
void pilot_weaponAuto( Pilot *p );
/* Adds a slot to a set at a level, or changes its level when already there. */
void pilot_weapSetAdd( Pilot *p, int id, PilotOutfitSlot *o, int level );
/* Removes from a set every entry whose ship slot is of the given slot type. */
void pilot_weapSetRmSlot( Pilot *p, int id, int type );
/* Drops empty slots from every set, sets levels of instant and toggled sets to 0, updates ranges. */
void pilot_weaponSafe( Pilot *p );
/* Copies a set's levels into the slots (all others become -1). */
void pilot_weapSetUpdateOutfits( PilotOutfitSlot **outfits, const PilotWeaponSet *ws );
/* Recomputes a set's range and speed figures. */
void pilot_weapSetUpdateRange( const Pilot *p, PilotWeaponSet *ws );
/* The translated display name of a set. */
const char *pilot_weapSetName( const Pilot *p, int id );
/* The set a script name stands for, or -1. */
int pilot_weapSetFromString( const char *name );
/* A key press (type 1) or release (type -1) on a set. */
void pilot_weapSetPress( Pilot *p, int id, int type );

/* Fires a set's weapons at one level, or all levels with -1; the number of shots. */
int pilot_weapSetFire( Pilot *p, PilotWeaponSet *ws, int level );
/* Fires one slot with the expected flight time; 1 when it fired, 0 when refused. */
int pilot_shootWeapon( Pilot *p, PilotOutfitSlot *w, double time );
/* Stops a set's weapons at one level or all (-1); 1 when it turned a modification off. */
int pilot_weaponSetShootStop( Pilot *p, PilotWeaponSet *ws, int level );
/* Ends a slot's beam: sets its cooldown and clears its beam id. */
void pilot_stopBeam( const Pilot *p, PilotOutfitSlot *w );
/* Seconds a shot of the outfit needs to reach a target position and velocity;
 * 0 for instant weapons, HUGE_VAL when it cannot. */
double pilot_weapFlyTime( const struct Outfit_ *o, const Pilot *p, double tx, double ty,
                          double tvx, double tvy );
/* Removes a slot's live beam from its layer and gives the slot its cooldown. */
void pilot_endBeam( const Pilot *p, PilotOutfitSlot *w );
