/*
 * The equipment slot widget: a ship's outfit slots as three columns of boxes
 * (weapon, utility, structure) that fit and remove outfits with the mouse.
 * Slot indices run over the weapon slots, then utility, then structure.
 */
#pragma once

#include "colour.h"
#include "pilot.h"

struct Outfit_;

/* The state of one slot widget (owned by its user). */
typedef struct EquipSlotWidget_ {
   Pilot                *ship_shown;      /* None draws nothing. */
   const struct Outfit_ *selected_outfit; /* Stored outfit selected for fitting, or null. */
   int                   selected_slot;   /* -1 none. */
   int                   hover_slot;      /* -1 none. */
   double                alt_x, alt_y;    /* Tooltip position in the widget. */
   int                   editable;        /* Fitting and removing by mouse allowed. */
   int                   weapon_set;      /* -1 fitting mode, else the weapon set edited. */
} EquipSlotWidget;

/* Where the boxes of a ship lie in a widget of w × h: box size, column x, top box y. */
typedef struct EquipLayout_ {
   double size;
   double col_x[3];
   double top_y;
   int    n[3]; /* Slots per column. */
} EquipLayout;

/* Resets the state and adds the custom widget "cstEquipment" (negative x counts from the right). */
void equipment_slotWidget( unsigned int wid, EquipSlotWidget *wgt, int x, int w, int h );
/* The box layout of a ship in a widget of w × h. */
EquipLayout equipment_layout( const Pilot *p, double w, double h );
/* The slot whose (10 larger) box holds (x, y), or -1. */
int equipment_slotAt( const Pilot *p, double w, double h, double x, double y );
/* The slot of that index, or null. */
PilotOutfitSlot *equipment_slotGet( const Pilot *p, int index );
/* The hint over a slot and its colour, or null for none. */
const char *equipment_hint( const EquipSlotWidget *wgt, const PilotOutfitSlot *s, const Colour **c );
/* The tooltip of a slot; the length. */
int equipment_tooltip( char *buf, int size, const PilotOutfitSlot *s );
/* Whether storage can take the outfit back from a ship (one of a unique outfit at most). */
int equipment_canStore( const struct Outfit_ *o );
/* Readies a refitted ship: ammunition, weapon sets, the HUD. */
void equipment_shipReady( Pilot *p );
/* Armour, shield and energy full, no stress, no regeneration delay. */
void equipment_restoreShip( Pilot *p );
/* Takes the slot's outfit into storage, or fits the selected stored outfit into the empty slot; 0. */
int equipment_swapSlot( unsigned int wid, EquipSlotWidget *wgt, int slot );
/* Fits the selected stored outfit where it belongs; the slot used, or -1. */
int equipment_autoFit( unsigned int wid, EquipSlotWidget *wgt );
