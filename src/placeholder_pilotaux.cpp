/*
 * Stand-ins for functions of modules that are being built elsewhere, so the
 * cargo, sensor, hook, boarding and escort modules link and run; each does
 * nothing or returns the neutral value.
 */
#include "commodity.h"
#include "gui.h"
#include "land.h"
#include "pilot.h"
#include "player.h"

/* The hooks every pilot raises; the pilot stack owns and frees them. */
PilotHook *pilot_globalHooks = NULL;

/* Creates a pilot in the stack and returns its id (none here). */
unsigned int pilot_create( const Ship *ship, const char *name, int64_t faction,
                           const char *ai, double dir, const Vec2 *pos,
                           const Vec2 *vel, const char *flags,
                           unsigned int dockpilot, int dockslot )
{
   (void)ship, (void)name, (void)faction, (void)ai, (void)dir, (void)pos, (void)vel;
   (void)flags, (void)dockpilot, (void)dockslot;
   return 0;
}

/* Recomputes every derived figure of the pilot. */
void pilot_calcStats( Pilot *p ) { (void)p; }

/* Recomputes thrust, turn and speed from the mass. */
void pilot_updateMass( Pilot *p ) { (void)p; }

/* The value of ship and outfits. */
int64_t pilot_worth( const Pilot *p )
{
   (void)p;
   return 0;
}

/* Docks a fighter into its carrier's bay. */
int pilot_dock( Pilot *p, Pilot *target )
{
   (void)p, (void)target;
   return -1;
}

/* Jettisoned cargo effects. */
void commodity_Jettison( unsigned int pilot, int quantity ) { (void)pilot, (void)quantity; }

/* Tells the HUD script about a changed pilot. */
void gui_setGeneric( const struct Pilot_ *p ) { (void)p; }

/* Refreshes the landing tabs. */
void land_updateTabs( void ) {}

/* Adds a line to the HUD message log. */
void player_message( const char *fmt, ... ) { (void)fmt; }

/* Adds an unformatted line to the HUD message log. */
void player_messageRaw( const char *str ) { (void)str; }

/* Sets the player's target with sound and HUD update. */
void player_targetSet( unsigned int id )
{
   if ( player.p != NULL )
      pilot_setTarget( player.p, id );
}
