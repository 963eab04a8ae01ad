/*
 * The outfitter: the landing tab (and merchant windows) that sells outfits.
 */
#pragma once

struct Outfit_;

/* Builds the outfitter in a window; outfits is null for the landing tab,
 * else a dynamic array the window then owns. */
void outfits_open( unsigned int wid, const struct Outfit_ **outfits );
/* The outfit list's change callback: shows the selected outfit. */
void outfits_update( unsigned int wid, const char *str );
/* Rebuilds the outfit list keeping the selection. */
void outfits_regenList( unsigned int wid, const char *str );
/* Refreshes the outfitter and the equipment tab after the player's outfits changed. */
void outfits_updateEquipmentOutfits( void );
/* Frees the outfitter's per-landing state. */
void outfits_cleanup( void );
