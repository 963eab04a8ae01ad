/*
 * Stand-ins for functions of modules that are being built elsewhere, so the
 * cargo, sensor, hook, boarding and escort modules link and run; each does
 * nothing or returns the neutral value.
 */
#include "commodity.h"
#include "pilot.h"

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


/* Jettisoned cargo effects. */
void commodity_Jettison( unsigned int pilot, int quantity ) { (void)pilot, (void)quantity; }

