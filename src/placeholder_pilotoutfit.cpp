/*
 * Stand-ins for neighbouring functions not built yet; removed when the real
 * ones land.
 */
#include "escort.h"
#include "pilot.h"
#include "weapon.h"

/* Real one: marks the pilot for deletion, freed by the next pilots update. */
void pilot_delete( Pilot *p ) { (void)p; }
/* Real one: creates a bolt or missile and appends it to the shooter's layer. */
void weapon_add( const struct Outfit_ *o, const Vec2 *pos, const Vec2 *vel, const struct Pilot_ *parent, unsigned int target, double T, double dir, double time ) { (void)o; (void)pos; (void)vel; (void)parent; (void)target; (void)T; (void)dir; (void)time; }
/* Real one: builds a projectile (here: none, so beams are refused). */
Weapon *weapon_create( const struct Outfit_ *o, const Vec2 *pos, const Vec2 *vel, const struct Pilot_ *parent, unsigned int target, double T, double dir, double time ) { (void)o; (void)pos; (void)vel; (void)parent; (void)target; (void)T; (void)dir; (void)time; return NULL; }
/* Real one: creates the escort pilot next to its leader and lists it. */
unsigned int escort_create( Pilot *p, const char *ship, const Vec2 *pos, const Vec2 *vel, double dir, int type, int add, int dockslot ) { (void)p; (void)ship; (void)pos; (void)vel; (void)dir; (void)type; (void)add; (void)dockslot; return 0; }
