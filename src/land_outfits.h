/*
 * The outfitter: the landing tab (and merchant windows) that sells outfits,
 * and the outfit cells and texts other screens share.
 */
#pragma once

#include <stddef.h>

#include "outfit.h"
#include "space.h"
#include "toolkit.h"

struct Outfit_;

/* Where an outfit list stood: selected cell and scroll offset. */
typedef struct OutfitsListPos_ {
   int    pos;
   double offset;
} OutfitsListPos;

/* Builds the outfitter in a window; outfits is null for the landing tab,
 * else a dynamic array the window then owns. */
void outfits_open( unsigned int wid, const struct Outfit_ **outfits );
/* Builds the tab bar, filter field and outfit list where missing. */
void outfits_genList( unsigned int wid );
/* The outfit list's change callback: shows the selected outfit. */
void outfits_update( unsigned int wid, const char *str );
/* Rebuilds the outfit list keeping the selection. */
void outfits_regenList( unsigned int wid, const char *str );
/* Buy and sell buttons: move the modifier's amount of the selected outfit. */
void outfits_buy( unsigned int wid, const char *str );
void outfits_sell( unsigned int wid, const char *str );
/* Buys or sells an outfit for the modifier mod; the number moved, -1 when refused. */
int outfits_buyOutfit( const struct Outfit_ *o, int mod );
int outfits_sellOutfit( const struct Outfit_ *o, int mod );
/* 1 when buying (at the current modifier) or selling is allowed; else the reasons join the refusal list. */
int outfit_canBuy( const char *name, const Planet *planet );
int outfit_canSell( const char *name );
/* 1 when the credits cover the price (a negative price always); else the shortfall joins the refusal list. */
int outfits_canAfford( int64_t price );
/* The quantity modifier of the held keys: 1, Ctrl 5, Shift 10, both 50. */
int outfits_modifier( void );
/* How many a purchase at modifier mod moves: 1 for unique outfits, maps and licences. */
int outfits_quantity( const struct Outfit_ *o, int mod );
/* Refreshes the outfitter and the equipment tab after the player's outfits changed. */
void outfits_updateEquipmentOutfits( void );
/* The name of the window's focused widget (empty when none), to give the focus back after a rebuild. */
void outfits_focusName( unsigned int wid, char *buf, size_t size );
/* The landing outfitter tab while it is built, else 0. */
unsigned int outfits_tabWid( void );
/* Image-array cells of outfits (one "None" cell when n is 0; n then becomes 1). */
GridCell *outfits_imageArrayCells( const struct Outfit_ **outfits, int *n );
/* Keeps in place, in order, the outfits passing filter whose translated name holds name (any case); their count. */
int outfits_filter( const struct Outfit_ **outfits, int n, int ( *filter )( const struct Outfit_ * ),
                    const char *name );
/* The outfit's hover text; the length written. */
int outfit_altText( char *buf, int size, const struct Outfit_ *o );
/* The mass text of an outfit: a range for launchers and bays with their load. */
void outfit_massText( char *buf, size_t size, const struct Outfit_ *o );
/* The translated kind of a slot: its property's name, else its type's. */
const char *outfits_slotKind( const struct OutfitSlot_ *slot );
/* Gives a cell the item's overlays, then the flown-ship badge when active, then the rarity mark. */
void outfits_cellLayers( GridCell *c, Texture *const *overlays, int active, int rarity );
/* The cell colour of a slot size. */
const Colour *outfits_slotColour( OutfitSlotSize size );
/* Opens the star map's find dialogue searching outfits and/or ships only. */
void outfits_openFind( unsigned int wid, int outfits, int ships );
/* The rarity mark (new reference). */
Texture *rarity_texture( int rarity );
/* Frees the outfitter's per-landing state. */
void outfits_cleanup( void );
