/*
 * Outfits: read-only queries that hide the kind parts, slot fitting, the
 * shop tabs and the shop order.
 */
#include <math.h>
#include <string.h>

#include "array.h"
#include "outfit_priv.h"
#include "slots.h"

// Answers read-only questions about an outfit. The getters test the outfit's type before they read
// the matching part of u, and return -1, null or 0 where the kind has no such value. A launcher
// has no range or duration of its own, so those come from its linked ammunition. The slot test and
// the shop filters work from the slot fields instead, and the filters share one core test with the
// comparison function, which orders arrays of outfit pointers.
int outfit_isBolt( const Outfit *o )
{
   return o->type == OUTFIT_TYPE_BOLT || o->type == OUTFIT_TYPE_TURRET_BOLT;
}

int outfit_isBeam( const Outfit *o )
{
   return o->type == OUTFIT_TYPE_BEAM || o->type == OUTFIT_TYPE_TURRET_BEAM;
}

int outfit_isLauncher( const Outfit *o )
{
   return o->type == OUTFIT_TYPE_LAUNCHER || o->type == OUTFIT_TYPE_TURRET_LAUNCHER;
}

int outfit_isTurret( const Outfit *o )
{
   return o->type == OUTFIT_TYPE_TURRET_BOLT || o->type == OUTFIT_TYPE_TURRET_BEAM ||
          o->type == OUTFIT_TYPE_TURRET_LAUNCHER;
}

// The link is returned as stored, so callers must expect null and check the type themselves.
const Outfit *outfit_ammo( const Outfit *o )
{
   if ( outfit_isLauncher( o ) )
      return o->u.lau.ammo;
   if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
      return o->u.bay.ammo;
   return NULL;
}

/* A launcher's ammunition when it is ammunition, else null. */
static const Outfit *outfit_launcherAmmo( const Outfit *o )
{
   const Outfit *a = o->u.lau.ammo;
   // Callers go on to read u.amm, which is meaningful only for ammunition, so a link of another
   // type counts as none.
   return ( a != NULL && a->type == OUTFIT_TYPE_AMMO ) ? a : NULL;
}

double outfit_range( const Outfit *o )
{
   // A bolt's range is the midpoint between falloff and full range: falloff 400 and range 600 give
   // 500.
   if ( outfit_isBolt( o ) )
      return o->u.blt.falloff + ( o->u.blt.range - o->u.blt.falloff ) / 2.;
   if ( outfit_isBeam( o ) )
      return o->u.bem.range;
   if ( o->type == OUTFIT_TYPE_AMMO )
      return o->u.amm.speed * o->u.amm.duration;
   if ( outfit_isLauncher( o ) ) {
      const Outfit *a = outfit_launcherAmmo( o );
      // This recurses only once, because the helper returns nothing but ammunition, which the
      // branch above handles.
      return ( a != NULL ) ? outfit_range( a ) : -1.;
   }
   if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
      return INFINITY;
   return -1.;
}

double outfit_duration( const Outfit *o )
{
   switch ( o->type ) {
   case OUTFIT_TYPE_MODIFICATION:
      return o->u.mod.active ? o->u.mod.duration : -1.;
   case OUTFIT_TYPE_AFTERBURNER:
   case OUTFIT_TYPE_FIGHTER_BAY:
      return INFINITY;
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_TURRET_BOLT:
      // Flight time uses the full range, not the midpoint outfit_range gives: range 600 at speed
      // 300 lasts 2.
      return o->u.blt.range / o->u.blt.speed;
   case OUTFIT_TYPE_BEAM:
   case OUTFIT_TYPE_TURRET_BEAM:
      return o->u.bem.duration;
   case OUTFIT_TYPE_AMMO:
      return o->u.amm.duration;
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER: {
      const Outfit *a = outfit_launcherAmmo( o );
      return ( a != NULL ) ? a->u.amm.duration : -1.;
   }
   default:
      return -1.;
   }
}

double outfit_delay( const Outfit *o )
{
   if ( outfit_isBolt( o ) )
      return o->u.blt.delay;
   if ( outfit_isBeam( o ) )
      return o->u.bem.delay;
   if ( outfit_isLauncher( o ) )
      return o->u.lau.delay;
   if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
      return o->u.bay.delay;
   return -1.;
}

double outfit_energy( const Outfit *o )
{
   if ( outfit_isBolt( o ) )
      return o->u.blt.energy;
   if ( outfit_isBeam( o ) )
      return o->u.bem.energy;
   if ( o->type == OUTFIT_TYPE_AMMO )
      return o->u.amm.energy;
   return -1.;
}

// The result points into the outfit itself, so it must not be freed or outlive the outfit.
const Damage *outfit_damage( const Outfit *o )
{
   if ( outfit_isBolt( o ) )
      return &o->u.blt.dmg;
   if ( outfit_isBeam( o ) )
      return &o->u.bem.dmg;
   if ( o->type == OUTFIT_TYPE_AMMO )
      return &o->u.amm.dmg;
   return NULL;
}

int outfit_isSeeker( const Outfit *o )
{
   if ( o->type == OUTFIT_TYPE_AMMO )
      return outfit_ammoGuided( o );
   if ( outfit_isLauncher( o ) )
      return outfit_ammoGuided( o->u.lau.ammo );
   return 0;
}

int outfit_spfxArmour( const Outfit *o )
{
   if ( outfit_isBolt( o ) )
      return o->u.blt.spfx_armour;
   if ( outfit_isBeam( o ) )
      return o->u.bem.spfx_armour;
   if ( o->type == OUTFIT_TYPE_AMMO )
      return o->u.amm.spfx_armour;
   return -1;
}

int outfit_fitsSlot( const Outfit *o, const OutfitSlot *s )
{
   // Relies on the enum order: types below OUTFIT_SLOT_STRUCTURE fit nowhere, even in a slot of
   // the same type.
   if ( o->slot.type < OUTFIT_SLOT_STRUCTURE || o->slot.type != s->type )
      return 0;
   // An outfit with spid 3 needs a slot with spid 3. One with spid 0 also fits that slot, unless
   // the slot is exclusive.
   if ( o->slot.spid != 0 ) {
      if ( o->slot.spid != s->spid )
         return 0;
   } else if ( s->exclusive && s->spid != 0 )
      return 0;
   // A slot takes outfits of its own size or smaller.
   return o->slot.size != OUTFIT_SLOT_SIZE_NA && s->size >= o->slot.size;
}

/* Whether the outfit's slot property is a required one. */
static int outfit_isCore( const Outfit *o )
{
   return sp_required( o->slot.spid );
}

int outfit_filterWeapon( const Outfit *o )
{
   return o->slot.type == OUTFIT_SLOT_WEAPON && !outfit_isCore( o );
}

int outfit_filterUtility( const Outfit *o )
{
   return o->slot.type == OUTFIT_SLOT_UTILITY && !outfit_isCore( o );
}

int outfit_filterStructure( const Outfit *o )
{
   return o->slot.type == OUTFIT_SLOT_STRUCTURE && !outfit_isCore( o );
}

int outfit_filterCore( const Outfit *o )
{
   // The slot type is ignored here, so the other filters must exclude core outfits to keep them
   // out of a second tab.
   return outfit_isCore( o );
}

int outfit_filterOther( const Outfit *o )
{
   return !outfit_isCore( o ) &&
          ( o->slot.type == OUTFIT_SLOT_NULL || o->slot.type == OUTFIT_SLOT_NA );
}

/* -1, 0 or 1 as a is below, equal to or above b. */
template <typename T> static int outfit_cmp( T a, T b )
{
   // Comparing instead of subtracting avoids overflow and lost fractions.
   return ( a < b ) ? -1 : ( a > b ) ? 1 : 0;
}

int outfit_compareTech( const void *outfit1, const void *outfit2 )
{
   // The array holds pointers, so each argument is a pointer to a pointer.
   const Outfit *a = *(const Outfit *const *)outfit1;
   const Outfit *b = *(const Outfit *const *)outfit2;
   int           r;

   /* Maps and licences go last. */
   if ( ( r = outfit_cmp( a->type >= OUTFIT_TYPE_MAP, b->type >= OUTFIT_TYPE_MAP ) ) != 0 )
      return r;
   // Core outfits sort after the rest.
   if ( ( r = outfit_cmp( outfit_isCore( a ) != 0, outfit_isCore( b ) != 0 ) ) != 0 )
      return r;
   // Swapped arguments make the order descending here, and likewise for size, priority and price
   // below.
   if ( ( r = outfit_cmp( (unsigned)b->slot.type, (unsigned)a->slot.type ) ) != 0 )
      return r;
   if ( ( r = outfit_cmp( (unsigned)a->type, (unsigned)b->type ) ) != 0 )
      return r;
   if ( a->type == OUTFIT_TYPE_MODIFICATION && b->type == OUTFIT_TYPE_MODIFICATION &&
        ( r = outfit_cmp( b->u.mod.active != 0, a->u.mod.active != 0 ) ) != 0 )
      return r;
   // Outfits without their own type name come first. Past this test both names are set or both are
   // null, so checking one is enough before strcmp.
   if ( ( r = outfit_cmp( a->type_name != NULL, b->type_name != NULL ) ) != 0 )
      return r;
   if ( a->type_name != NULL && ( r = strcmp( a->type_name, b->type_name ) ) != 0 )
      return r;
   if ( ( r = outfit_cmp( (unsigned)b->slot.size, (unsigned)a->slot.size ) ) != 0 )
      return r;
   if ( ( r = outfit_cmp( b->priority, a->priority ) ) != 0 )
      return r;
   if ( ( r = outfit_cmp( b->price, a->price ) ) != 0 )
      return r;
   // outfit_name gives "" for a nameless outfit, so strcmp never gets null.
   return strcmp( outfit_name( a ), outfit_name( b ) );
}
