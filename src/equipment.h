/*
 * The equipment tab: the player's ships and stored outfits, refitting and swapping.
 */
#pragma once

/* Window id of the equipment tab, 0 when none. */
extern unsigned int equipment_wid;

/* Builds the equipment tab. */
void equipment_open( unsigned int wid );
/* Rebuilds the outfit and/or the ship list keeping their positions. */
void equipment_regenLists( unsigned int wid, int outfits, int ships );
/* Selection handlers of the ship and outfit lists. */
void equipment_updateShips( unsigned int wid, const char *str );
void equipment_updateOutfits( unsigned int wid, const char *str );
/* Frees the tab's per-landing state. */
void equipment_cleanup( void );
