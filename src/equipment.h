/*
 * The equipment tab: the player's ships and stored outfits, refitting and swapping.
 */
#pragma once

#include "equipment_slots.h"
#include "pilot.h"

/* Window id of the equipment tab, 0 when none. */
extern unsigned int equipment_wid;

/* Builds the equipment tab. */
void equipment_open( unsigned int wid );
/* Builds the outfit tabs, filter and lists where missing, then shows the selection. */
void equipment_genLists( unsigned int wid );
/* Rebuilds the outfit and/or the ship list keeping their positions. */
void equipment_regenLists( unsigned int wid, int outfits, int ships );
/* Selection handlers of the ship and outfit lists. */
void equipment_updateShips( unsigned int wid, const char *str );
void equipment_updateOutfits( unsigned int wid, const char *str );
/* The ship the tab shows, or null. */
Pilot *equipment_shownShip( void );
/* The tab's slot widget state. */
EquipSlotWidget *equipment_widget( void );
/* The details text of a ship against its bare hull; the length. */
int equipment_shipDetails( char *buf, int size, const Pilot *p );
/* Writes a pilot's jump and take-off times as game time (64 bytes each is plenty). */
void equipment_shipTimes( char *jump, char *takeoff, int size, const Pilot *p );
/* The weapon and stat summary of a pilot; the characters written (0: nothing). */
int equipment_shipStats( char *buf, int size, const Pilot *s );
/* Sells a stored ship with its outfits (unique ones go to storage or are paid); the credits got, -1 when not sold. */
int64_t equipment_sellShipNamed( const char *name );
/* Renames a ship unless another bears the name (said in a dialogue); 1 when renamed. */
int equipment_renameTo( Pilot *p, const char *name );
/* Moves every outfit of a ship to storage (a unique one storage holds stays on); 0. */
int equipment_strip( Pilot *p );
/* Frees the tab's per-landing state. */
void equipment_cleanup( void );
