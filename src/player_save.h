/*
 * The player's part of a saved game: the "player" element with the flown
 * and stored ships, and its siblings (finished missions and events,
 * escorts, play statistics).
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include "pilot.h"
#include "qtime.h"
#include "space.h"

struct Outfit_;
struct Ship_;

/* Largest quantity of cargo, ammunition or stored outfits a save may hold. */
#define SAVE_QUANTITY_MAX ( 1 << 24 )

/* Writes "player", "missions_done", "events_done", "escorts" and "metadata"; 0. */
int player_save( xmlTextWriterPtr writer );
/* Writes one "ship" element; 0. */
int player_saveShip( xmlTextWriterPtr writer, const struct Pilot_ *ship );
/* Writes one "outfit" element for a slot with its index within its kind; 0. */
int player_saveShipSlot( xmlTextWriterPtr writer, const PilotOutfitSlot *slot, int i );

/* Reads a "player" element into the record and places the player; the planet to land on, or null when no ship or planet could be had. */
Planet *player_parse( xmlNodePtr parent );
/* Reads one "ship" element: the flown ship (flown set) or a stored one; 0, or -1 when its class is unknown. */
int player_parseShip( xmlNodePtr parent, int flown );
/* Puts one saved outfit (and its ammunition) into a slot, or into storage when it does not fit. */
void player_parseShipSlot( xmlNodePtr node, struct Pilot_ *ship, PilotOutfitSlot *slot );
/* Reads "metadata", "missions_done", "events_done" or "escorts" (other elements are ignored). */
void player_parseSibling( xmlNodePtr node );

/* The game time of a "time" element; bad sets whether a part was missing or negative, any whether any part was read. */
GameTime player_parseTime( xmlNodePtr time, double *rem, int *bad, int *any );
/* Checks a "player" element before anything of the running game is touched; 0, or -1 with the reason written to why. */
int player_checkSave( xmlNodePtr player, char *why, size_t len );
/* Whether a HUD name names one of the pack's HUD scripts. */
int player_guiValid( const char *name );

/* Asks the save updater what became of a missing "outfit" or "ship"; 1 with the answer left on the script stack, else 0. */
int player_runUpdaterScript( const char *kind, const char *name, int quantity );
/* The outfit of that name, or the updater's replacement, or null. */
const struct Outfit_ *player_tryGetOutfit( const char *name, int quantity );
/* The ship class of that name, or the updater's replacement, or null. */
const struct Ship_ *player_tryGetShip( const char *name );
/* Frees the updater's script environment. */
void player_updaterFree( void );
