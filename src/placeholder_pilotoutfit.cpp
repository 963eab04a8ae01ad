/*
 * Stand-ins for neighbouring functions not built yet; removed when the real
 * ones land.
 */
#include "pilot.h"
#include "weapon.h"

/* Real one: marks the pilot for deletion, freed by the next pilots update. */
void pilot_delete( Pilot *p ) { (void)p; }
/* Real one: creates a bolt or missile and appends it to the shooter's layer. */
void weapon_add( const struct Outfit_ *o, const Vec2 *pos, const Vec2 *vel, const struct Pilot_ *parent, unsigned int target, double T, double dir, double time ) { (void)o; (void)pos; (void)vel; (void)parent; (void)target; (void)T; (void)dir; (void)time; }
/* Real one: builds a projectile (here: none, so beams are refused). */
Weapon *weapon_create( const struct Outfit_ *o, const Vec2 *pos, const Vec2 *vel, const struct Pilot_ *parent, unsigned int target, double T, double dir, double time ) { (void)o; (void)pos; (void)vel; (void)parent; (void)target; (void)T; (void)dir; (void)time; return NULL; }
