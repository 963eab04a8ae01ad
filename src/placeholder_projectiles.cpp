/*
 * Stand-ins for functions of modules being built elsewhere, so the
 * projectile code links and runs; each does nothing or returns the
 * neutral value.
 */
#include "ai.h"
#include "hook.h"
#include "pilot.h"
#include "pilot_cargo.h"
#include "player.h"
#include "pilot_ew.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"

/* Applies a hit to shield and armour; the damage taken. */
double pilot_hit( Pilot *p, const Solid *w, unsigned int shooter, const struct Damage_ *dmg,
                  int reset )
{
   (void)p;
   (void)w;
   (void)shooter;
   (void)dmg;
   (void)reset;
   return 0.;
}

/* Runs a pilot's hooks of a type with parameters. */
int pilot_runHookParam( Pilot *p, int type, const HookParam *param, int nparam )
{
   (void)p;
   (void)type;
   (void)param;
   (void)nparam;
   return 0;
}

/* How well a tracking weapon follows the target (sensors). */
double pilot_weaponTrack( const Pilot *p, const Pilot *target, double trackmin,
                          double trackmax )
{
   (void)p;
   (void)target;
   (void)trackmin;
   (void)trackmax;
   return 0.;
}

/* The mount offset of a slot for the pilot's current sprite. */
void pilot_getMount( const Pilot *p, const PilotOutfitSlot *s, Vec2 *v )
{
   (void)p;
   (void)s;
   vect_cset( v, 0., 0. );
}

/* Ends a slot's beam and starts its cooldown. */
void pilot_stopBeam( const Pilot *p, PilotOutfitSlot *w )
{
   (void)p;
   (void)w;
}

/* The AI's reaction to being shot. */
void ai_attacked( Pilot *attacked, unsigned int attacker, double dmg )
{
   (void)attacked;
   (void)attacker;
   (void)dmg;
}

/* The AI's reaction to a distress call. */
void ai_getDistress( Pilot *p, const Pilot *distressed, const Pilot *attacker )
{
   (void)p;
   (void)distressed;
   (void)attacker;
}

/* Adds cargo to a pilot; how much was added. */
int pilot_cargoAddRaw( Pilot *p, const struct Commodity_ *cargo, int quantity, unsigned int id )
{
   (void)p;
   (void)cargo;
   (void)quantity;
   (void)id;
   return 0;
}

/* Shows a message in the HUD log. */
void player_message( const char *fmt, ... )
{
   (void)fmt;
}
