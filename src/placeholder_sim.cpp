/*
 * Stand-ins for the projectile module's functions while it is built; each
 * does nothing or returns the neutral value.
 */
#include "commodity.h"
#include "pilot.h"
#include "weapon.h"

/* Real one: creates a bolt or missile and appends it to the shooter's layer. */
void weapon_add( const struct Outfit_ *o, const Vec2 *pos, const Vec2 *vel,
                 const struct Pilot_ *parent, unsigned int target, double T, double dir,
                 double time )
{
}

/* Real one: builds a projectile (here: none, so beams are refused). */
Weapon *weapon_create( const struct Outfit_ *o, const Vec2 *pos, const Vec2 *vel,
                       const struct Pilot_ *parent, unsigned int target, double T,
                       double dir, double time )
{
   return NULL;
}

/* Real one: an explosion with splash damage. */
void expl_explode( double x, double y, double vx, double vy, double radius,
                   const struct Damage_ *dmg )
{
}

/* Real one: jettisoned cargo drifting off as effects. */
void commodity_Jettison( unsigned int pilot, int quantity )
{
}
