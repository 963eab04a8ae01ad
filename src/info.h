/*
 * The ship computer: the player's information window with its seven tabs
 * (overview, ship, weapons, cargo, missions, standings and ship log), in
 * space or landed.  Main thread only.
 */
#pragma once

#include <stddef.h>

struct Pilot_;
struct PilotOutfitSlot_;

/* Tab indices of the ship computer. */
enum {
   INFO_MAIN      = 0,
   INFO_SHIP      = 1,
   INFO_WEAPONS   = 2,
   INFO_CARGO     = 3,
   INFO_MISSIONS  = 4,
   INFO_STANDINGS = 5,
   INFO_SHIPLOG   = 6,
   INFO_TABS      = 7,
};

/* The window's id, 0 while closed (per game). */
extern unsigned int info_wid;

/* Opens the ship computer on a tab (clamped), or closes it when nothing
 * that takes input lies above it. */
void menu_info( int tab );
/* Closes the ship computer. */
void info_close( void );
/* Refreshes the visible tab. */
void info_update( void );
/* The page window of a tab, 0 while closed. */
unsigned int info_page( int tab );
/* Nonzero while the next refresh comes from a click on an embedded star map. */
extern int info_mapClicked;

/* The weapon-set edit for a press (left 1, right 3) on a slot while the
 * shown set is set: adds, moves or removes the slot in that set. */
void weapons_slotPress( struct Pilot_ *p, int set, struct PilotOutfitSlot_ *s,
                        int button );
/* Instant firing for a set (the "chkFire" box); 0, or -1 when refused
 * (the alert has been shown and the set is as it was). */
int weapons_setInstant( struct Pilot_ *p, int set, int instant );

/* The HUD the override checkbox selects when unticked: the hull's, or the
 * chosen one for a hull naming "default"; null without a ship. */
const char *info_guiDefault( void );
