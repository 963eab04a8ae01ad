/*
 * Weapon sets and firing: which slots a key drives, and how a request to
 * fire becomes shots spread over the guns of a kind.
 */
#include "pilot_weapon.h"

#include <math.h>
#include <string.h>

#include "array.h"
#include "asteroid.h"
#include "escort.h"
#include "gettext.h"
#include "log.h"
#include "outfit.h"
#include "pilot_outfit.h"
#include "space.h"
#include "weapon.h"

// Sorts a pilot's outfit slots into numbered weapon sets and turns key presses on those sets into
// shots or toggled abilities. A set holds entries that point at the pilot's own slots and give
// each a level, and the levels of the active set are copied onto the slots. A press switches the
// active set, raises a bit in weapsets_on or toggles outfits, depending on the type of the set.
// Firing runs from the set through one group per outfit to the single slot, which pays in energy
// or ammunition and in time on its timer. A running beam is tied to its slot by an id from this
// counter, and id 0 means the slot has no beam.
unsigned int beam_idgen = 0; /* Whole run. */

/* The outfit kinds a weapon set can hold. */
static int pilot_weapSetCanHold( const Outfit *o )
{
   if ( outfit_isBolt( o ) || outfit_isBeam( o ) || outfit_isLauncher( o ) )
      return 1;
   if ( o->type == OUTFIT_TYPE_FIGHTER_BAY || o->type == OUTFIT_TYPE_AFTERBURNER )
      return 1;
   // A modification qualifies if it can be switched on or has something to run on a toggle; a
   // purely passive one has nothing for a key to drive.
   return o->type == OUTFIT_TYPE_MODIFICATION &&
          ( o->u.mod.active || o->u.mod.ref_ontoggle > 0 );
}

/* Empties a set, keeping its array: a set that once held entries still takes keys. */
static void pilot_weapSetClear( PilotWeaponSet *ws )
{
   if ( ws->slots != NULL )
      array_erase( &ws->slots, ws->slots, array_end( ws->slots ) );
}

// Rebuilds all sets from the fitted outfits. Types are set before slots are handed out, and what a
// set held before is dropped, so manual assignments do not survive a call.
void pilot_weaponAuto( Pilot *p )
{
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      pilot_weapSetClear( &p->weapon_sets[i] );
      p->weapon_sets[i].type = WEAPSET_TYPE_ACTIVE;
      /* AI pilots fire only at what they can reach. */
      if ( !pilot_isFlag( p, PILOT_PLAYER ) )
         p->weapon_sets[i].inrange = 1;
   }
   // Sets named in neither this list nor the next keep the toggled type from the loop above.
   for ( int i : { 0, 10, 11, 12 } )
      p->weapon_sets[i].type = WEAPSET_TYPE_CHANGE;
   for ( int i : { 1, 13, 14 } )
      p->weapon_sets[i].type = WEAPSET_TYPE_WEAPON;

   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      const Outfit    *o = s->outfit;
      // Cleared before any sorting, so a slot that ends up in no set is left at -1 in both fields
      // instead of keeping old values.
      s->level           = -1;
      s->weapset         = -1;
      if ( o == NULL || !pilot_weapSetCanHold( o ) )
         continue;
      int lv     = ( o->flags & OUTFIT_PROP_WEAP_SECONDARY ) ? 1 : 0;
      // A group outside 1 to PILOT_WEAPON_SETS - 1 counts as 0, which means no explicit choice:
      // the kind of the outfit then decides. This also keeps the later index into weapon_sets in
      // range.
      int g      = ( o->group > 0 && o->group < PILOT_WEAPON_SETS ) ? o->group : 0;
      int turret = outfit_isTurret( o );

      if ( g != 0 ) {
         pilot_weapSetAdd( p, g, s, lv );
         if ( g == 10 || g == 11 || g == 13 )
            pilot_weapSetAdd( p, 0, s, lv );
         // Set 12 uses the level to tell guns apart, not the secondary flag: group 10 gives 10 -
         // 10 = 0 and group 11 gives 11 - 10 = 1. The default rules below use the same levels for
         // forward guns and turrets.
         if ( g == 10 || g == 11 )
            pilot_weapSetAdd( p, 12, s, g - 10 );
         if ( g == 13 && turret )
            pilot_weapSetAdd( p, 14, s, lv );
      } else if ( outfit_isLauncher( o ) && outfit_isSeeker( o ) ) {
         // Seekers are tested before turrets, because a turreted seeker would otherwise land among
         // the turret guns of set 11.
         pilot_weapSetAdd( p, 13, s, lv );
         pilot_weapSetAdd( p, 0, s, lv );
         if ( turret )
            pilot_weapSetAdd( p, 14, s, lv );
      } else if ( turret ) {
         pilot_weapSetAdd( p, 11, s, lv );
         pilot_weapSetAdd( p, 0, s, lv );
         pilot_weapSetAdd( p, 12, s, 1 );
      } else if ( outfit_isBolt( o ) || outfit_isBeam( o ) || outfit_isLauncher( o ) ) {
         pilot_weapSetAdd( p, 10, s, lv );
         pilot_weapSetAdd( p, 0, s, lv );
         pilot_weapSetAdd( p, 12, s, 0 );
      } else if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
         pilot_weapSetAdd( p, 1, s, lv );
   }
   pilot_weapSetUpdateOutfits( p->outfits, &p->weapon_sets[p->active_set] );
}

/* The lowest set holding the slot with a level, or -1. */
static int pilot_weapSetFirst( const Pilot *p, const PilotOutfitSlot *o )
{
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      const PilotWeaponSet *ws = &p->weapon_sets[i];
      for ( int j = 0; j < array_size( ws->slots ); j++ )
         if ( ws->slots[j].slot == o && ws->slots[j].level != -1 )
            return i;
   }
   return -1;
}

// Puts a slot into a set at a level. A slot appears at most once per set: adding it again only
// changes its level. An empty or inactive slot is refused silently.
void pilot_weapSetAdd( Pilot *p, int id, PilotOutfitSlot *o, int level )
{
   const Outfit *out = o->outfit;
   if ( out == NULL || !o->active )
      return;
   if ( out->type == OUTFIT_TYPE_MODIFICATION && !out->u.mod.active )
      return;

   PilotWeaponSet *ws = &p->weapon_sets[id];
   for ( int i = 0; i < array_size( ws->slots ); i++ ) {
      if ( ws->slots[i].slot != o )
         continue;
      ws->slots[i].level = level;
      if ( id == p->active_set )
         pilot_weapSetUpdateOutfits( p->outfits, ws );
      return;
   }

   if ( ws->slots == NULL )
      ws->slots = array_create( PilotWeaponSetOutfit );
   // Growing may move the array, so pointers to entries taken before this call must not be used
   // after it.
   PilotWeaponSetOutfit *e = &array_grow( &ws->slots );
   e->level                = level;
   e->ammo                 = pilot_slotUsesAmmo( o );
   e->slot                 = o;
   // Looked up after the entry is filled in, since the search has to be able to find this very
   // entry. A lower set that already holds the slot still wins.
   o->weapset              = pilot_weapSetFirst( p, o );
   pilot_weapSetUpdateRange( p, ws );
   if ( id == p->active_set )
      pilot_weapSetUpdateOutfits( p->outfits, ws );
}

void pilot_weapSetRmSlot( Pilot *p, int id, int type )
{
   PilotWeaponSet *ws = &p->weapon_sets[id];
   // Walks backwards, so an erase shifts only entries that were already looked at and none is
   // skipped.
   for ( int i = array_size( ws->slots ) - 1; i >= 0; i-- )
      if ( (int)ws->slots[i].slot->sslot->slot.type == type )
         array_erase( &ws->slots, &ws->slots[i], &ws->slots[i + 1] );
}

// Brings the sets back in line with the slots after outfits have changed: entries of emptied slots
// go, and outside switched sets the remaining levels become 0. The ranges are computed last, from
// what is left.
void pilot_weaponSafe( Pilot *p )
{
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      PilotWeaponSet *ws = &p->weapon_sets[i];
      for ( int j = array_size( ws->slots ) - 1; j >= 0; j-- ) {
         // The erase and the level change exclude each other, because after an erase index j holds
         // a different entry or lies past the end.
         if ( ws->slots[j].slot->outfit == NULL )
            array_erase( &ws->slots, &ws->slots[j], &ws->slots[j + 1] );
         else if ( ws->type != WEAPSET_TYPE_CHANGE )
            ws->slots[j].level = 0;
      }
      pilot_weapSetUpdateRange( p, ws );
   }
}

void pilot_weapSetUpdateOutfits( PilotOutfitSlot **outfits, const PilotWeaponSet *ws )
{
   // Every slot is reset first, so those missing from the set end at -1 and only members carry a
   // level.
   for ( int i = 0; i < array_size( outfits ); i++ )
      outfits[i]->level = -1;
   for ( int i = 0; i < array_size( ws->slots ); i++ )
      ws->slots[i].slot->level = ws->slots[i].level;
}

// Stores the mean range and mean shot speed of a set separately for levels 0 and 1. Two bolts of
// range 400 and 800 at level 0 give 600. A level without a usable weapon gets 0.
void pilot_weapSetUpdateRange( const Pilot *p, PilotWeaponSet *ws )
{
   double range[2] = { 0., 0. }, speed[2] = { 0., 0. };
   int    nrange[2] = { 0, 0 }, nspeed[2] = { 0, 0 }, infinite[2] = { 0, 0 };

   for ( int i = 0; i < array_size( ws->slots ); i++ ) {
      const PilotOutfitSlot *s  = ws->slots[i].slot;
      const Outfit          *o  = s->outfit;
      int                    lv = ws->slots[i].level;
      // The level indexes the two-element arrays below, so anything other than 0 or 1 must not get
      // past here.
      if ( o == NULL || lv < 0 || lv > 1 )
         continue;
      // -1 marks a figure the weapon does not have. A beam therefore counts towards the range but
      // not the speed, and a fighter bay towards neither.
      double r = -1., v = -1.;
      if ( outfit_isBolt( o ) ) {
         r = outfit_range( o );
         v = o->u.blt.speed;
      } else if ( outfit_isBeam( o ) )
         r = o->u.bem.range;
      else if ( outfit_isLauncher( o ) ) {
         /* An empty launcher reaches nothing: it must not pull the mean down. */
         const Outfit *ammo = o->u.lau.ammo;
         if ( s->u.ammo.quantity < 1 || ammo == NULL )
            continue;
         r = outfit_range( ammo ) * p->stats.launch_range;
         v = ammo->u.amm.speed;
      } else if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
         infinite[lv] = 1;
      if ( r >= 0. ) {
         range[lv] += r;
         nrange[lv]++;
      }
      if ( v >= 0. ) {
         speed[lv] += v;
         nspeed[lv]++;
      }
   }
   for ( int lv = 0; lv < 2; lv++ ) {
      // One fighter bay makes the whole level infinite, whatever the other weapons reach.
      ws->range[lv] = infinite[lv] ? INFINITY : ( nrange[lv] > 0 ) ? range[lv] / nrange[lv] : 0.;
      ws->speed[lv] = ( nspeed[lv] > 0 ) ? speed[lv] / nspeed[lv] : 0.;
   }
}

const char *pilot_weapSetName( const Pilot *p, int id )
{
   const PilotWeaponSet *ws = &p->weapon_sets[id];
   if ( array_size( ws->slots ) == 0 )
      return _( "Unused" );
   switch ( ws->type ) {
   case WEAPSET_TYPE_CHANGE:
      return _( "Weapons – Switched" );
   case WEAPSET_TYPE_WEAPON:
      return _( "Weapons – Instant Firing" );
   default:
      return _( "Abilities – Toggled" );
   }
}

// Maps a fixed set name to its index. The match is exact and case-sensitive, and an unknown name
// gives -1, which callers must check before using it as an index.
int pilot_weapSetFromString( const char *name )
{
   static const struct {
      const char *name;
      int         id;
   } sets[] = {
      { "all", 0 },           { "fighter_bay", 1 },    { "forward_nonseek", 10 },
      { "turret_nonseek", 11 }, { "all_nonseek", 12 }, { "all_seek", 13 },
      { "turret_seek", 14 },
   };
   for ( const auto &s : sets )
      if ( strcmp( s.name, name ) == 0 )
         return s.id;
   return -1;
}

/* A toggled set: all off when everything is on or cooling down, else the off ones on. */
static void pilot_weapSetToggle( Pilot *p, PilotWeaponSet *ws )
{
   if ( pilot_isFlag( p, PILOT_DISABLED ) || pilot_isFlag( p, PILOT_COOLDOWN ) ||
        array_size( ws->slots ) == 0 )
      return;
   // Only a slot that is off clears this, so one that is cooling down counts as on. With one slot
   // on and one off, the first press starts the second slot, and the next press goes on to switch
   // both off.
   int all_on = 1;
   for ( int i = 0; i < array_size( ws->slots ); i++ )
      if ( ws->slots[i].slot->state == PILOT_OUTFIT_OFF )
         all_on = 0;

   int changed = 0;
   for ( int i = 0; i < array_size( ws->slots ); i++ ) {
      PilotOutfitSlot *s = ws->slots[i].slot;
      if ( s->outfit == NULL )
         continue;
      if ( all_on ) {
         if ( s->state == PILOT_OUTFIT_ON )
            changed |= pilot_outfitOff( p, s );
      } else if ( s->state == PILOT_OUTFIT_OFF ) {
         // An afterburner has its own start routine; other outfits are switched on here, with
         // their duration as the running time.
         if ( s->outfit->type == OUTFIT_TYPE_AFTERBURNER )
            pilot_afterburn( p );
         else {
            s->state  = PILOT_OUTFIT_ON;
            s->stimer = outfit_duration( s->outfit );
         }
         changed = 1;
      }
   }
   // Done once after the loop, so the figures are computed from the final state of all slots.
   if ( changed )
      pilot_calcStats( p );
}

// Handles a key on a set: type 1 is a press and -1 a release. Only instant sets react to a
// release.
void pilot_weapSetPress( Pilot *p, int id, int type )
{
   PilotWeaponSet *ws = &p->weapon_sets[id];
   if ( ws->slots == NULL )
      return;
   switch ( ws->type ) {
   case WEAPSET_TYPE_CHANGE:
      if ( type == 1 && p->active_set != id ) {
         // The slots take over the levels of the new set before it becomes active. Pressing the
         // set that is already active changes nothing.
         pilot_weapSetUpdateOutfits( p->outfits, ws );
         p->active_set = id;
      }
      break;
   case WEAPSET_TYPE_WEAPON:
      // Each instant set owns the bit of its index, so set 13 raises 1 << 13 = 8192. It stays up
      // until the release clears it.
      if ( type == 1 )
         p->weapsets_on |= (unsigned short)( 1u << id );
      else if ( type == -1 ) {
         p->weapsets_on &= (unsigned short)~( 1u << id );
         if ( pilot_weaponSetShootStop( p, ws, -1 ) )
            pilot_calcStats( p );
      }
      break;
   case WEAPSET_TYPE_ACTIVE:
      if ( type == 1 )
         pilot_weapSetToggle( p, ws );
      break;
   }
}

/*
 * Firing.
 */

/* Energy and reload factors of the outfit's kind from the pilot's stats. */
static void pilot_weapFactors( const Pilot *p, const Outfit *o, double *e, double *r )
{
   // Rates are turned into delay factors by inversion: a fire rate of 1.25 gives 0.8, a reload a
   // fifth shorter. Launchers and bays keep an energy factor of 1.
   const ShipStats *s = &p->stats;
   *e                 = 1.;
   *r                 = 1.;
   switch ( o->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_BEAM:
      *e = s->fwd_energy;
      *r = 1. / s->fwd_firerate;
      break;
   case OUTFIT_TYPE_TURRET_BOLT:
   case OUTFIT_TYPE_TURRET_BEAM:
      *e = s->tur_energy;
      *r = 1. / s->tur_firerate;
      break;
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER:
      *r = 1. / s->launch_rate;
      break;
   case OUTFIT_TYPE_FIGHTER_BAY:
      *r = 1. / s->fbay_rate;
      break;
   default:
      break;
   }
}

/* Whether an entry passes a level filter (-1 passes everything). */
static int pilot_weapLevelOK( const PilotWeaponSetOutfit *e, int level )
{
   // Rejects emptied slots as well, so callers may use the outfit without a null check once this
   // has passed.
   return e->slot->outfit != NULL && ( level == -1 || e->level == level );
}

/* The pilot's targeted asteroid, or null. */
static const Asteroid *pilot_weapAsteroid( const Pilot *p )
{
   // Both indices are checked against the current system, since a stale selection would otherwise
   // read past its arrays.
   if ( cur_system == NULL || p->nav_anchor < 0 || p->nav_asteroid < 0 ||
        p->nav_anchor >= array_size( cur_system->asteroids ) )
      return NULL;
   const AsteroidField *f = &cur_system->asteroids[p->nav_anchor];
   return ( p->nav_asteroid < f->nb ) ? &f->asteroids[p->nav_asteroid] : NULL;
}

/* Flight time of an outfit's shot to the pilot's target, HUGE_VAL without one;
 * aimed says whether there is a target (a pilot or an asteroid) at all. */
static double pilot_weapTargetTime( const Pilot *p, const Outfit *o, int *aimed )
{
   *aimed = 0;
   // A pilot whose target is its own id has no pilot targeted; only then does the selected
   // asteroid count.
   if ( p->target == p->id ) {
      const Asteroid *a = pilot_weapAsteroid( p );
      if ( a == NULL )
         return HUGE_VAL;
      *aimed = 1;
      return pilot_weapFlyTime( o, p, a->pos.x, a->pos.y, a->vel.x, a->vel.y );
   }
   const Pilot *t = pilot_get( p->target );
   if ( t == NULL )
      return HUGE_VAL;
   *aimed = 1;
   return pilot_weapFlyTime( o, p, t->solid->pos.x, t->solid->pos.y, t->solid->vel.x,
                             t->solid->vel.y );
}

/*
 * n guns of one kind share the reload time: the next may fire only once the
 * most recently fired one has run through 1/n of its delay, so a held key
 * gives a steady stream instead of volleys.
 */
static int pilot_weapFireStaggered( Pilot *p, PilotWeaponSet *ws, const Outfit *o, int level,
                                    double time )
{
   int              launcher = outfit_isLauncher( o );
   int              ammo     = launcher || o->type == OUTFIT_TYPE_FIGHTER_BAY;
   int              n        = 0;
   double           maxt     = -HUGE_VAL;
   PilotOutfitSlot *best     = NULL;
   for ( int i = 0; i < array_size( ws->slots ); i++ ) {
      PilotOutfitSlot *s = ws->slots[i].slot;
      if ( !pilot_weapLevelOK( &ws->slots[i], level ) || s->outfit != o )
         continue;
      if ( ammo && ( s->u.ammo.outfit == NULL || s->u.ammo.quantity <= 0 ) )
         continue;
      // Reloading guns are counted too, because the spacing depends on how many share the work.
      // Empty launchers and bays were skipped above, so the rest close up the gap.
      n++;
      maxt = fmax( maxt, s->timer );
      if ( s->timer > 0. )
         continue;
      // Launchers pick the fullest magazine, which drains them evenly; everything else, bays
      // included, picks the coolest slot. On a tie the earlier entry stays.
      if ( best == NULL || ( launcher && s->u.ammo.quantity > best->u.ammo.quantity ) ||
           ( !launcher && s->heat_T < best->heat_T ) )
         best = s;
   }
   if ( best == NULL )
      return 0;
   double e, r;
   pilot_weapFactors( p, o, &e, &r );
   // With three guns and a delay of 0.9 the limit is 0.9 * 2 / 3 = 0.6. A gun that has just fired
   // stands at 0.9, so the next one goes 0.3 later. A single gun has limit 0 and simply waits for
   // its own timer.
   if ( maxt > outfit_delay( o ) * r * ( n - 1 ) / n )
      return 0;
   return pilot_shootWeapon( p, best, time );
}

// Fires what is ready in a set at the given level, or at every level for -1, and returns the
// number of shots.
int pilot_weapSetFire( Pilot *p, PilotWeaponSet *ws, int level )
{
   int shots = 0;
   for ( int i = 0; i < array_size( ws->slots ); i++ ) {
      PilotWeaponSetOutfit *e = &ws->slots[i];
      if ( !pilot_weapLevelOK( e, level ) )
         continue;
      /* The slot may hold another outfit since the entry was added. */
      int ammo = pilot_slotUsesAmmo( e->slot );
      if ( e->ammo != ammo )
         e->ammo = ammo;
      const Outfit *o    = e->slot->outfit;
      int           seen = 0;
      // Entries with the same outfit are handled together at the first of them, so a later one
      // that finds its outfit further up is skipped.
      for ( int j = 0; j < i && !seen; j++ )
         seen = pilot_weapLevelOK( &ws->slots[j], level ) && ws->slots[j].slot->outfit == o;
      if ( seen )
         continue;
      if ( outfit_isLauncher( o ) && outfit_isSeeker( o ) && e->slot->u.ammo.lockon_timer > 0. )
         continue;

      /* Holding fire until a target is in reach only makes sense with a
       * target: without one there is no range to respect, so the set fires. */
      int    aimed;
      double time = pilot_weapTargetTime( p, o, &aimed );
      // A beam's flight time is either 0 or HUGE_VAL, so the same comparison works as its range
      // check.
      if ( ws->inrange && aimed && time > outfit_duration( o ) )
         continue;

      if ( !outfit_isBeam( o ) ) {
         shots += pilot_weapFireStaggered( p, ws, o, level, time );
         continue;
      }
      // Beams are not staggered: every one that is ready starts in the same call.
      for ( int j = i; j < array_size( ws->slots ); j++ ) {
         PilotOutfitSlot *s = ws->slots[j].slot;
         if ( !pilot_weapLevelOK( &ws->slots[j], level ) || s->outfit != o || s->timer > 0. )
            continue;
         // Keeps the timer from running out while the key is held. The real remainder of the
         // minimum duration is put in when the set stops firing.
         if ( o->u.bem.min_duration > 0. )
            s->stimer = INFINITY;
         shots += pilot_shootWeapon( p, s, 0. );
      }
   }
   return shots;
}

/* The layer a pilot's projectiles live in. */
static Weapon ***pilot_weapLayer( const Pilot *p )
{
   // Returns the address of the layer, because appending may move the array and the global pointer
   // has to follow. Starting and ending a beam must agree on this layer, or the beam is not found
   // again.
   return ( p->id == 1 ) ? &wfrontLayer : &wbackLayer;
}

/* Starts a beam from a slot; 1 when it fired. */
static int pilot_shootBeam( Pilot *p, PilotOutfitSlot *w, const Vec2 *pos, double e )
{
   const Outfit *o = w->outfit;
   // A slot runs one beam at a time. The energy is only compared here, not deducted.
   if ( w->u.beamid != 0 || o->u.bem.energy * e > p->energy )
      return 0;
   Weapon *b = weapon_create( o, pos, &p->solid->vel, p, p->target, 0., p->solid->dir, 0. );
   if ( b == NULL )
      return 0;
   w->state = PILOT_OUTFIT_ON;
   // Incremented before use, so the first beam gets id 1.
   b->id    = ++beam_idgen;
   b->mount = w;
   array_push_back( pilot_weapLayer( p ), b );
   if ( b->think != NULL )
      b->think( b, 0. );
   w->u.beamid = b->id;
   // While a beam runs, the timer holds the firing time left rather than a reload; stopping the
   // beam turns it into a cooldown.
   w->timer    = o->u.bem.duration;
   return 1;
}

/* Launches a missile or rocket; 1 when it fired. */
static int pilot_shootLauncher( Pilot *p, PilotOutfitSlot *w, const Vec2 *pos,
                                const Vec2 *vel, double time )
{
   const Outfit *o      = w->outfit;
   int           seeker = outfit_isSeeker( o );
   // A seeker needs a pilot as its target; unguided rockets may be launched without one.
   if ( seeker && p->target == p->id )
      return 0;
   const Outfit *ammo = w->u.ammo.outfit;
   if ( ammo == NULL || w->u.ammo.quantity <= 0 )
      return 0;
   double energy = ( ammo->type == OUTFIT_TYPE_AMMO ) ? ammo->u.amm.energy : 0.;
   if ( energy > p->energy )
      return 0;
   p->energy -= energy;
   // A launch cools the slot by 1 / heat_C but never below 250: at 300 with a heat_C of 0.5 it
   // drops to 298.
   w->heat_T = fmax( 250., w->heat_T - 1. / w->heat_C );
   weapon_add( o, pos, vel, p, p->target, w->heat_T, p->solid->dir, time );
   pilot_rmAmmo( p, w, 1 );
   if ( seeker )
      p->shoot_indicator = 1;
   // An empty launcher no longer counts in the mean range, and the slot may sit in several sets,
   // so all of them are recomputed.
   if ( w->u.ammo.quantity <= 0 )
      for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
         pilot_weapSetUpdateRange( p, &p->weapon_sets[i] );
   return 1;
}

// Fires one slot and returns 1 on success. The caller must have checked the timer. A refused shot
// returns 0 and adds no reload time, so it can be tried again at once.
int pilot_shootWeapon( Pilot *p, PilotOutfitSlot *w, double time )
{
   const Outfit *o = w->outfit;
   double        e, r;
   pilot_weapFactors( p, o, &e, &r );

   /* A turning ship flings what leaves an off-centre mount sideways. */
   Vec2   m, pos, vel;
   double w_dir = p->solid->dir_vel;
   pilot_getMount( p, w, &m );
   vect_cset( &pos, p->solid->pos.x + m.x, p->solid->pos.y + m.y );
   // The spin adds a velocity at right angles to the mount offset: turning at 2 with a mount at
   // (10, 0) adds (0, 20).
   vect_cset( &vel, p->solid->vel.x - w_dir * m.y, p->solid->vel.y + w_dir * m.x );

   if ( outfit_isBolt( o ) ) {
      double energy = outfit_energy( o ) * e;
      if ( energy > p->energy )
         return 0;
      p->energy -= energy;
      double h  = outfit_isTurret( o ) ? p->stats.tur_heat : p->stats.fwd_heat;
      // Heat per shot is divided by the slot's heat capacity, so a larger heat_C warms more
      // slowly. The new temperature is the one handed to the shot.
      w->heat_T = fmax( 250., w->heat_T + h * o->u.blt.heat / w->heat_C );
      weapon_add( o, &pos, &vel, p, p->target, w->heat_T, p->solid->dir, time );
   } else if ( outfit_isBeam( o ) )
      return pilot_shootBeam( p, w, &pos, e );
   else if ( outfit_isLauncher( o ) ) {
      if ( !pilot_shootLauncher( p, w, &pos, &vel, time ) )
         return 0;
   } else if ( o->type == OUTFIT_TYPE_FIGHTER_BAY ) {
      const Outfit *fighter = w->u.ammo.outfit;
      if ( fighter == NULL || w->u.ammo.quantity <= 0 )
         return 0;
      // Fighters start at the mount but with the ship's plain velocity, without the sideways part.
      // The slot id tells the escort which bay it belongs to.
      escort_create( p, fighter->u.ftr.ship, &pos, &p->solid->vel, p->solid->dir,
                     ESCORT_TYPE_BAY, 1, w->id );
      pilot_rmAmmo( p, w, 1 );
   } else {
      WARN( "Shooting unknown weapon type: %s", o->name );
      return 0;
   }
   /* Added, not set: the overshoot of this frame carries over to the next shot. */
   w->timer += outfit_delay( o ) * r;
   return 1;
}

// Stops what a set keeps running. Returns 1 when a modification was switched off, which tells the
// caller to recompute the pilot's stats.
int pilot_weaponSetShootStop( Pilot *p, PilotWeaponSet *ws, int level )
{
   int mod = 0;
   for ( int i = 0; i < array_size( ws->slots ); i++ ) {
      PilotOutfitSlot *s = ws->slots[i].slot;
      if ( !pilot_weapLevelOK( &ws->slots[i], level ) )
         continue;
      const Outfit *o = s->outfit;
      if ( outfit_isBeam( o ) && s->u.beamid != 0 ) {
         /* A beam fires at least its minimum duration; the projectile
          * update ends it when the rest has run out. */
         if ( o->u.bem.min_duration > 0. ) {
            // The time fired so far is duration minus timer. With a minimum of 1, a duration of 4
            // and 3.5 left, 0.5 has been fired and 0.5 remains, so the beam carries on.
            s->stimer = o->u.bem.min_duration + s->timer - o->u.bem.duration;
            if ( s->stimer > 0. )
               continue;
         }
         pilot_endBeam( p, s );
      } else if ( o->type == OUTFIT_TYPE_MODIFICATION ) {
         s->state = PILOT_OUTFIT_OFF;
         mod      = 1;
      }
   }
   return mod;
}

void pilot_stopBeam( const Pilot *p, PilotOutfitSlot *w )
{
   const BeamSpec *bem = &w->outfit->u.bem;
   double          e, r;
   pilot_weapFactors( p, w->outfit, &e, &r );
   /* A cool beam waits in proportion to how long it fired; a hot one the full delay. */
   double c    = fmin( 1., fmax( 0., ( w->heat_T - 500. ) / 600. ) );
   // Reads the firing time left before overwriting it with the cooldown. With duration 4, 3 left,
   // delay 2 and factor 1, a cool beam waits 0.5, one at 800 (c = 0.5) waits 1.25 and one at 1100
   // or more waits 2.
   w->timer    = ( ( c - 1. ) * w->timer + bem->duration ) / bem->duration * r * bem->delay;
   w->u.beamid = 0;
   w->state    = PILOT_OUTFIT_OFF;
}

void pilot_endBeam( const Pilot *p, PilotOutfitSlot *w )
{
   Weapon **layer = *pilot_weapLayer( p );
   // Beams are only flagged here, so the array does not change under the loop. The search needs
   // the slot's beam id and must come before pilot_stopBeam clears it.
   for ( int i = 0; i < array_size( layer ); i++ )
      if ( layer[i]->id == w->u.beamid && layer[i]->mount == w )
         layer[i]->flags |= WEAPON_FLAG_DESTROYED;
   pilot_stopBeam( p, w );
}

// Time until a shot fired now meets a target moving at constant velocity, or HUGE_VAL if it
// cannot. A null outfit, or one without a known shot speed, counts as speed 1.
double pilot_weapFlyTime( const Outfit *o, const Pilot *p, double tx, double ty, double tvx,
                          double tvy )
{
   double rx = tx - p->solid->pos.x, ry = ty - p->solid->pos.y;
   double d  = hypot( rx, ry );
   if ( o != NULL && outfit_isBeam( o ) )
      return ( d <= o->u.bem.range ) ? 0. : HUGE_VAL;
   if ( o != NULL && o->type == OUTFIT_TYPE_FIGHTER_BAY )
      return 0.;
   /* Already there: the direction to the target is undefined but no time is needed. */
   if ( d <= 0. )
      return 0.;

   // Velocity of the shooter as seen from the target, which a shot inherits. In this frame the
   // target stands still.
   double vx = p->solid->vel.x - tvx, vy = p->solid->vel.y - tvy;
   double s  = 1.;
   if ( o != NULL && outfit_isBolt( o ) )
      s = o->u.blt.speed;
   else if ( o != NULL && outfit_isLauncher( o ) && o->u.lau.ammo != NULL ) {
      s = o->u.lau.ammo->u.amm.speed;
      /* A guided missile flies its own course, whatever the shooter's speed. */
      if ( outfit_isSeeker( o ) ) {
         vx = -tvx;
         vy = -tvy;
      }
   } else if ( o != NULL && o->type == OUTFIT_TYPE_AMMO )
      s = o->u.amm.speed;
   double s2 = s * s;

   double v2     = vx * vx + vy * vy;
   double vpar   = ( vx * rx + vy * ry ) / d;
   double vperp2 = v2 - vpar * vpar;
   double g      = s2 - v2;
   // The shot must cancel the motion across the line to the target, which is impossible once that
   // reaches its own speed. A g of 0 would divide by zero below.
   if ( g == 0. || s2 - vperp2 <= 0. )
      return HUGE_VAL;
   double root = sqrt( s2 - vperp2 );
   // Equals d / (root + vpar), the distance over the closing speed. With d 1000, speed 500 and a
   // target pulling away at 100, root is 500, g is 240000 and t is 1000 * 600 / 240000 = 2.5.
   double t1   = d * ( root - vpar ) / g;
   if ( t1 >= 0. )
      return t1;
   double t2 = -d * ( root + vpar ) / g;
   // If the target pulls away at 600 from a shot of speed 500, the two solutions are -10 and about
   // -0.91. Both lie in the past, so there is no hit.
   return ( t2 >= 0. ) ? t2 : HUGE_VAL;
}
