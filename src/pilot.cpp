/*
 * Pilots: the record, the stack ordered by id, creation, lookup, deletion
 * and freeing; damage, disablement and death; the per-step update with its
 * steering helpers and the active cooldown.
 */
#include "pilot.h"
#include "pilot_outfit.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "ai.h"
#include "array.h"
#include "escort.h"
#include "commodity.h"
#include "damagetype.h"
#include "faction.h"
#include "gatherable.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "log.h"
#include "map_overlay.h"
#include "music.h"
#include "opengl_tex.h"
#include "outfit.h"
#include "pgrid.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "rng.h"
#include "sound.h"
#include "space.h"
#include "spfx.h"
#include "weapon.h"

Pilot      **pilot_stack       = NULL; /* Per system. */
unsigned int pilot_id          = 1;    /* Whole run. */
PilotHook   *pilot_globalHooks = NULL; /* Per system. */
int          pilot_hookCleanup = 0;

/* Debris effects of exploding ships, found on first use (per game data load). */
static int *debris_spfx = NULL;
static int  debris_loaded = 0;

/* One uniform pick among k items, kept below k even for a draw of exactly 1. */
static int pilot_pick( int k )
{
   int i = (int)( k * RNGF() );
   return ( i >= k ) ? k - 1 : i;
}

/*
 * Lookup
 */

/* Bisection over the stack by the signed 32-bit difference of ids
 * (pilot_create keeps the stack sorted); -1 when the id is not there. */
static int pilot_searchIndex( unsigned int id )
{
   int lo = 0, hi = array_size( pilot_stack ) - 1;
   while ( lo <= hi ) {
      int     mid = lo + ( hi - lo ) / 2;
      int32_t d   = (int32_t)( id - pilot_stack[mid]->id );
      if ( d == 0 )
         return mid;
      if ( d > 0 )
         lo = mid + 1;
      else
         hi = mid - 1;
   }
   return -1;
}

/* The pilots made by pilot_create, by id, until pilot_free (per system):
 * an open-addressed table with linear probing, at most half full, so that
 * the many lookups of a crowded system (scripts' handles, targets,
 * projectiles' shooters) cost the same however many pilots fly.  Each slot
 * holds its pilot's id beside it, so that probing past other pilots does not
 * read their records (in a crowded system most of them are not in the cache). */
typedef struct PilotSlot_ {
   unsigned int id;
   Pilot       *p; /* Null for an empty slot. */
} PilotSlot;
static PilotSlot   *pilot_byId     = NULL;
static unsigned int pilot_byIdMask = 0; /* capacity - 1 (a power of two) */
static unsigned int pilot_byIdUsed = 0;

static unsigned int pilot_byIdSlot( unsigned int id )
{
   return ( id * 2654435761u ) & pilot_byIdMask;
}

static void pilot_byIdInsert( Pilot *p );

static void pilot_byIdGrow( void )
{
   PilotSlot   *old = pilot_byId;
   unsigned int cap = ( old == NULL ) ? 0 : pilot_byIdMask + 1;
   unsigned int nc  = ( cap == 0 ) ? 256 : cap * 2;
   pilot_byId       = (PilotSlot *)calloc( nc, sizeof( PilotSlot ) );
   pilot_byIdMask   = nc - 1;
   pilot_byIdUsed   = 0;
   for ( unsigned int i = 0; i < cap; i++ )
      if ( old[i].p != NULL )
         pilot_byIdInsert( old[i].p );
   free( old );
}

static void pilot_byIdInsert( Pilot *p )
{
   if ( pilot_byId == NULL || 2 * ( pilot_byIdUsed + 1 ) > pilot_byIdMask + 1 )
      pilot_byIdGrow();
   unsigned int i = pilot_byIdSlot( p->id );
   while ( pilot_byId[i].p != NULL && pilot_byId[i].id != p->id )
      i = ( i + 1 ) & pilot_byIdMask;
   if ( pilot_byId[i].p == NULL )
      pilot_byIdUsed++;
   pilot_byId[i].id = p->id;
   pilot_byId[i].p  = p;
}

static Pilot *pilot_byIdFind( unsigned int id )
{
   if ( pilot_byId == NULL )
      return NULL;
   for ( unsigned int i = pilot_byIdSlot( id ); pilot_byId[i].p != NULL;
         i = ( i + 1 ) & pilot_byIdMask )
      if ( pilot_byId[i].id == id )
         return pilot_byId[i].p;
   return NULL;
}

/* Takes p out of the table; the entries after it that probed past its slot
 * move back, so every search still ends at the first empty slot. */
static void pilot_byIdRemove( const Pilot *p )
{
   if ( pilot_byId == NULL )
      return;
   unsigned int i = pilot_byIdSlot( p->id );
   while ( pilot_byId[i].p != p ) {
      if ( pilot_byId[i].p == NULL )
         return;
      i = ( i + 1 ) & pilot_byIdMask;
   }
   pilot_byId[i].p = NULL;
   pilot_byIdUsed--;
   for ( unsigned int j = ( i + 1 ) & pilot_byIdMask; pilot_byId[j].p != NULL;
         j = ( j + 1 ) & pilot_byIdMask ) {
      unsigned int home = pilot_byIdSlot( pilot_byId[j].id );
      /* The entry at j may fill the hole at i unless its home lies
       * cyclically in (i, j]. */
      if ( ( ( j - home ) & pilot_byIdMask ) >= ( ( j - i ) & pilot_byIdMask ) ) {
         pilot_byId[i]   = pilot_byId[j];
         pilot_byId[j].p = NULL;
         i               = j;
      }
   }
}

void pilot_unlist( const Pilot *p )
{
   pilot_byIdRemove( p );
}

/*
 * Whether the stack may hold a pilot that the table lacks, other than the
 * player's (which is never in it).  Every pilot of the table is on the
 * stack (pilots leave the table no later than the stack), so the count of
 * stack pilots missing from it is the difference of the two sizes: an id
 * the table does not know then belongs to no pilot, and is answered without
 * a search of the stack (a dead pilot's id is asked for every step by its
 * projectiles and hunters).  The player's pilot is found by bisection only
 * when exactly one is missing.
 */
static int pilot_stackHasUnlisted( void )
{
   long missing = (long)array_size( pilot_stack ) - (long)pilot_byIdUsed;
   if ( missing <= 0 )
      return missing < 0;
   return missing > 1 || pilot_searchIndex( PLAYER_ID ) < 0;
}

void pilot_prefetchIdSlot( unsigned int id )
{
   if ( pilot_byId != NULL && id != PLAYER_ID )
      __builtin_prefetch( &pilot_byId[pilot_byIdSlot( id )] );
}

void pilot_prefetchId( unsigned int id )
{
   const Pilot *p = ( id == PLAYER_ID ) ? player.p : pilot_byIdFind( id );
   if ( p == NULL )
      return;
   /* Its flags; its target, leader, faction and ship (what a shot asks
    * before trying it); where it is and how it moves, and the cell of its
    * sprite (what a hit test reads). */
   __builtin_prefetch( p );
   __builtin_prefetch( &p->target );
   __builtin_prefetch( &p->body );
   __builtin_prefetch( (const char *)&p->body + 64 );
   __builtin_prefetch( &p->tsx );
}

Pilot *pilot_get( unsigned int id )
{
   Pilot *p;
   if ( id == PLAYER_ID )
      p = player.p;
   else {
      p = pilot_byIdFind( id );
      if ( p == NULL && pilot_stackHasUnlisted() ) {
         /* A pilot put on the stack by other means than pilot_create. */
         int i = pilot_searchIndex( id );
         p     = ( i < 0 ) ? NULL : pilot_stack[i];
      }
   }
   if ( p == NULL || pilot_isFlag( p, PILOT_DELETE ) )
      return NULL;
   return p;
}

/*
 * Creation
 */

static unsigned int pilot_newId( void )
{
   pilot_id++;
   if ( pilot_id < 2 )
      pilot_id = 2;
   return pilot_id;
}

int pilot_clearTimers( Pilot *p )
{
   int n = pilot_outfitOffAll( p );
   p->ptimer   = 0.;
   p->stimer   = 0.;
   p->dtimer   = 0.;
   p->tcontrol = 0.;
   p->timer[0] = 0.;
   p->timer[1] = 0.;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *o = p->outfits[i];
      if ( o->state != PILOT_OUTFIT_OFF )
         n++;
      o->state  = PILOT_OUTFIT_OFF;
      o->stimer = 0.;
      o->timer  = 0.;
   }
   if ( n > 0 )
      pilot_calcStats( p );
   return n > 0;
}

/* Creates the pilot's slots mirroring one of its ship's slot lists. */
static void pilot_initSlots( Pilot *p, PilotOutfitSlot **slots, const ShipSlot *sslots,
                             int weapon )
{
   int n  = array_size( sslots );
   /* On whole lines: what a step reads of a slot then fills one line, where
    * a slot off the line spans two (a launcher's ammunition and lock-on
    * fill the second). */
   *slots = array_create_lined( PilotOutfitSlot, n > 0 ? n : 1 );
   for ( int i = 0; i < n; i++ ) {
      PilotOutfitSlot *s = &array_grow( slots );
      memset( s, 0, sizeof( *s ) );
      s->sslot   = &sslots[i];
      s->weapset = weapon ? 0 : -1;
   }
   /* Pointers are taken only once the array no longer grows. */
   for ( int i = 0; i < n; i++ ) {
      PilotOutfitSlot *s = &( *slots )[i];
      s->id              = array_size( p->outfits );
      array_push_back( &p->outfits, s );
   }
}

static void pilot_fillDefaults( Pilot *p, const char *flags )
{
   if ( flags != NULL && flags[PILOT_NO_OUTFITS] )
      return;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->sslot != NULL && s->sslot->outfit != NULL )
         pilot_addOutfitRaw( p, s->sslot->outfit, s );
   }
}

/* Looks up the dock pilot and counts the fighter as deployed from its bay. */
static void pilot_initDock( Pilot *p )
{
   Pilot *dock = NULL;
   if ( p->dockpilot != 0 && p->dockslot != -1 )
      dock = pilot_get( p->dockpilot );
   if ( dock == NULL || p->dockslot < 0 || p->dockslot >= array_size( dock->outfits ) ) {
      p->dockpilot = 0;
      p->dockslot  = -1;
      return;
   }
   dock->outfits[p->dockslot]->u.ammo.deployed++;
}

/* Undoes the dock link: the bay counts one fighter fewer out. */
static void pilot_undock( Pilot *p )
{
   if ( p->dockpilot == 0 || p->dockslot == -1 )
      return;
   Pilot *dock = pilot_get( p->dockpilot );
   if ( dock != NULL ) {
      if ( p->dockslot < 0 || p->dockslot >= array_size( dock->outfits ) )
         return;
      dock->outfits[p->dockslot]->u.ammo.deployed--;
   }
   p->dockpilot = 0;
   p->dockslot  = -1;
}

static void pilot_initAI( Pilot *p, const char *ai )
{
   if ( ai != NULL ) {
      ai_pinit( p, ai );
      return;
   }
   if ( !faction_isFaction( p->faction ) ) {
      WARN_AS( "faction_default_ai", "Faction id '%ld' is invalid.", (long)p->faction );
      return;
   }
   const char *def = faction_default_ai( p->faction );
   if ( def != NULL )
      ai_pinit( p, def );
}

void pilot_init( Pilot *p, const Ship *ship, const char *name, int64_t faction,
                 const char *ai, double dir, const Vec2 *pos, const Vec2 *vel,
                 const char *flags, unsigned int dockpilot, int dockslot )
{
   memset( p, 0, sizeof( *p ) );
   int isplayer = ( flags != NULL && flags[PILOT_PLAYER] );
   p->id        = isplayer ? PLAYER_ID : pilot_newId();
   p->parent    = dockpilot;
   p->dockpilot = dockpilot;
   p->dockslot  = dockslot;
   p->autoweap  = 1;
   p->aim_lines = isplayer;
   ss_statsInit( &p->intrinsic_stats );
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
      p->weapon_sets[i].inrange = isplayer;

   p->ship    = ship;
   p->name    = strdup( ( name != NULL ) ? name : _( ship->name ) );
   p->faction = faction;
   solid_init( &p->body, ship->mass, dir, pos, vel, 0 );
   p->solid   = &p->body;

   /* Maxima of 1 keep the first recomputation from dividing by zero. */
   p->armour = p->shield = p->fuel = p->energy = 1.;
   p->armour_max = p->shield_max = p->fuel_max = p->energy_max = 1.;
   pilot_calcStats( p );
   p->stress = 0.;

   p->outfits = array_create( PilotOutfitSlot * );
   pilot_initSlots( p, &p->outfit_structure, ship->slots_structure, 0 );
   pilot_initSlots( p, &p->outfit_utility, ship->slots_utility, 0 );
   pilot_initSlots( p, &p->outfit_weapon, ship->slots_weapon, 1 );
   pilot_fillDefaults( p, flags );
   array_shrink( &p->outfits );

   if ( !isplayer )
      pilot_weaponAuto( p );
   p->heat_T     = 250.;
   p->cargo_free = (int)ship->cargo;
   for ( int i = 0; i < array_size( p->outfits ); i++ )
      p->outfits[i]->heat_T = 250.;

   pilot_calcStats( p );
   p->armour = p->armour_max;
   p->shield = p->shield_max;
   p->fuel   = p->fuel_max;
   p->energy = p->energy_max;

   pilot_initDock( p );

   if ( isplayer ) {
      p->think  = player_think;
      p->update = player_update;
      if ( flags == NULL || !flags[PILOT_EMPTY] )
         player.p = p;
   } else {
      p->think          = ai_think;
      p->update         = pilot_update;
      p->render         = pilot_render;
      p->render_overlay = pilot_renderOverlay;
   }

   if ( flags != NULL )
      memcpy( p->flags, flags, PILOT_FLAGS_MAX );
   else
      memset( p->flags, 0, PILOT_FLAGS_MAX );

   pilot_clearTimers( p );
   if ( ship->gfx_space != NULL )
      gl_getSpriteFromDir( &p->tsx, &p->tsy, ship->gfx_space, p->solid->dir );

   pilot_setTarget( p, p->id );
   p->nav_planet = p->nav_hyperspace = p->nav_anchor = p->nav_asteroid = -1;

   if ( pilot_isFlag( p, PILOT_TAKEOFF ) )
      p->landing_delay = p->ptimer = 2. * ship->time_mod;

   p->messages       = LUA_NOREF;
   p->messages_state = 0;
   pilot_messages( p );

   pilot_initAI( p, ai );
   p->shoot_indicator = 0;
}

/* A zeroed record starting on a cache line, so that the fields every step
 * reads (the front of the record) take as few lines as they can; null when
 * out of memory.  Released with free like any other. */
static Pilot *pilot_alloc( void )
{
   return (Pilot *)array_allocLined( sizeof( Pilot ) );
}

unsigned int pilot_create( const Ship *ship, const char *name, int64_t faction,
                           const char *ai, double dir, const Vec2 *pos,
                           const Vec2 *vel, const char *flags,
                           unsigned int dockpilot, int dockslot )
{
   Pilot *p = pilot_alloc();
   if ( p == NULL ) {
      WARN( "Unable to allocate memory" );
      return 0;
   }
   if ( pilot_stack == NULL )
      pilot_stack = array_create( Pilot * );
   array_push_back( &pilot_stack, p );
   pilot_init( p, ship, name, faction, ai, dir, pos, vel, flags, dockpilot, dockslot );
   /* Keep the stack sorted even when the counter wrapped or the player's
    * pilot comes after others, so that bisection always holds. */
   int i = array_size( pilot_stack ) - 1;
   while ( i > 0 && (int32_t)( p->id - pilot_stack[i - 1]->id ) < 0 ) {
      pilot_stack[i] = pilot_stack[i - 1];
      i--;
   }
   pilot_stack[i] = p;
   pgrid_invalidate();
   if ( p->id != PLAYER_ID )
      pilot_byIdInsert( p );
   pilot_init_trails( p );
   /* Its sheets stay while it is here, and start decoding on the pool now,
    * so that the frame that first shows it does not stop for them. */
   p->gfx_held[0] = gl_texHold( ship->gfx_space );
   p->gfx_held[1] = gl_texHold( ship->gfx_engine );
   gl_texPrepare( ship->gfx_space );
   gl_texPrepare( ship->gfx_engine );
   return p->id;
}

Pilot *pilot_createEmpty( const Ship *ship, const char *name, int64_t faction,
                          const char *flags )
{
   Pilot *p = pilot_alloc();
   if ( p == NULL ) {
      WARN( "Unable to allocate memory" );
      return NULL;
   }
   char f[PILOT_FLAGS_MAX] = {};
   if ( flags != NULL )
      memcpy( f, flags, PILOT_FLAGS_MAX );
   f[PILOT_EMPTY] = 1;
   pilot_init( p, ship, name, faction, "player", 0., NULL, NULL, f, 0, -1 );
   return p;
}

/*
 * Deletion and freeing
 */

void pilot_delete( Pilot *p )
{
   if ( p->parent != 0 )
      escort_rmList( pilot_get( p->parent ), p->id );
   pilot_undock( p );
   pilot_setFlag( p, PILOT_DELETE );
}

/* Drops the pilot's entry from its AI profile's memory table. */
static void pilot_forgetAI( Pilot *p )
{
   if ( p->ai == NULL || p->id == PLAYER_ID || qorvL == NULL )
      return;
   ai_pushMemory( p->ai );
   lua_pushnil( qorvL );
   lua_rawseti( qorvL, -2, p->id );
   lua_pop( qorvL, 1 );
}

void pilot_free( Pilot *p )
{
   if ( p == NULL )
      return;
   pilot_byIdRemove( p );
   /* The AI's current pilot must never outlive its record. */
   if ( cur_pilot == p )
      cur_pilot = NULL;

   pilot_clearHooks( p );

   pilot_rmHostile( p );
   gl_texRelease( p->gfx_held[0] );
   gl_texRelease( p->gfx_held[1] );

   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      array_free( p->weapon_sets[i].slots );
      p->weapon_sets[i].slots = NULL;
   }
   array_free( p->outfits );
   free( p->outfits_live );
   p->outfits_live = NULL;
   array_free( p->outfit_structure );
   array_free( p->outfit_utility );
   array_free( p->outfit_weapon );
   p->outfits = NULL;

   pilot_cargoRmAll( p, 1 );
   array_free( p->commodities );

   pilot_forgetAI( p );
   ai_freetask( p->task );
   p->task = NULL;

   free( p->name );
   qlua_memRelease( p->held );
   p->held = 0;
   if ( p->solid != &p->body )
      solid_free( p->solid );
   for ( int i = 0; i < array_size( p->escorts ); i++ )
      free( p->escorts[i].ship );
   array_free( p->escorts );
   free( p->comm_msg );
   if ( player.p == p )
      player.p = NULL;

   for ( int i = 0; i < array_size( p->trails ); i++ )
      spfx_trail_remove( p->trails[i] );
   array_free( p->trails );

   /* A reference from a closed state is not this state's to free. */
   if ( p->messages_state != 0 && p->messages_state == qlua_state() )
      luaL_unref( qorvL, LUA_REGISTRYINDEX, p->messages );
   free( p );
}

int pilot_messages( Pilot *p )
{
   unsigned int state = qlua_state();
   if ( state == 0 )
      return LUA_NOREF;
   if ( p->messages_state != state ) {
      lua_newtable( qorvL );
      p->messages       = luaL_ref( qorvL, LUA_REGISTRYINDEX );
      p->messages_state = state;
   }
   return p->messages;
}

static int pilot_keeps( const Pilot *p, int persist )
{
   return pilot_isFlag( p, PILOT_PLAYER ) || ( persist && pilot_isFlag( p, PILOT_PERSIST ) );
}

void pilots_clean( int persist )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( !pilot_keeps( pilot_stack[i], persist ) )
         pilot_outfitOffAll( pilot_stack[i] );

   int n = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( pilot_keeps( p, persist ) )
         pilot_stack[n++] = p;
      else
         pilot_free( p );
   }
   if ( pilot_stack != NULL )
      array_erase( &pilot_stack, &pilot_stack[n], array_end( pilot_stack ) );
   pgrid_invalidate();

   /* A hired escort left behind is made anew where it is wanted: its leader
    * must not go on listing the one freed here. */
   for ( int i = 0; i < n; i++ ) {
      Pilot *p = pilot_stack[i];
      for ( int k = array_size( p->escorts ) - 1; k >= 0; k-- )
         if ( pilot_get( p->escorts[k].id ) == NULL )
            escort_forget( p, p->escorts[k].id );
   }

   for ( int i = 0; i < n; i++ ) {
      Pilot *p       = pilot_stack[i];
      p->lockons     = 0;
      p->projectiles = 0;
      pilot_clearTimers( p );
      if ( p != player.p ) {
         ai_freetask( p->task );
         p->task = NULL;
         /* Its targets were indices into the system it leaves. */
         p->nav_planet = p->nav_hyperspace = p->nav_anchor = p->nav_asteroid = -1;
      }
      for ( int k = 0; k < array_size( p->trails ); k++ )
         spfx_trail_remove( p->trails[k] );
      if ( p->trails != NULL )
         array_erase( &p->trails, array_begin( p->trails ), array_end( p->trails ) );
   }

   if ( pilot_globalHooks != NULL )
      array_erase( &pilot_globalHooks, array_begin( pilot_globalHooks ),
                   array_end( pilot_globalHooks ) );
}

void pilots_free( void )
{
   pilots_clean( 0 );
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      pilot_free( pilot_stack[i] );
   array_free( pilot_stack );
   pilot_stack = NULL;
   free( pilot_byId );
   pilot_byId     = NULL;
   pilot_byIdMask = pilot_byIdUsed = 0;
   array_free( pilot_globalHooks );
   pilot_globalHooks = NULL;
}

/*
 * Damage, disablement and death
 */

/* Adds a hit's shield and armour parts to the player's statistics. */
static void pilot_hitStats( const Pilot *p, unsigned int shooter, double sd, double ad )
{
   if ( p->id == PLAYER_ID ) {
      player.dmg_taken_shield += sd;
      player.dmg_taken_armour += ad;
   } else if ( shooter == PLAYER_ID ) {
      player.dmg_done_shield += sd;
      player.dmg_done_armour += ad;
   }
}

/* Whether the victim's AI memory asks that killing it cost no standing. */
static int pilot_noFactionHit( const Pilot *p )
{
   if ( p->ai == NULL || qorvL == NULL )
      return 0;
   int ret = 0;
   ai_pushMemory( p->ai );
   lua_rawgeti( qorvL, -1, p->id );
   if ( lua_istable( qorvL, -1 ) ) {
      /* Raw: no metamethod of the script's may run from here. */
      qlua_rawgetfield( qorvL, -1, "nofactionhit" );
      ret = lua_toboolean( qorvL, -1 );
      lua_pop( qorvL, 1 );
   }
   lua_pop( qorvL, 2 );
   return ret;
}

/* The kill of a pilot by the shooter: the player's standing and count. */
static void pilot_creditKill( const Pilot *p, unsigned int shooter )
{
   Pilot *s = pilot_get( shooter );
   if ( s == NULL || s->faction != FACTION_PLAYER )
      return;
   if ( !pilot_noFactionHit( p ) )
      faction_modPlayer( p->faction, "kill",
                         -trunc( 2. * ( pow( p->base_mass, 0.4 ) - 1. ) ) );
   player.ships_destroyed++;
}

double pilot_hit( Pilot *p, const Solid *w, unsigned int shooter, const Damage *dmg,
                  int reset )
{
   if ( pilot_isFlag( p, PILOT_INVINCIBLE ) || pilot_isFlag( p, PILOT_HIDE ) )
      return 0.;

   double f  = fmin( 1., fmax( 0., 1. - ( p->dmg_absorb - dmg->penetration ) ) );
   double ds = 0., da = 0., kb = 0.;
   dtype_calcDamage( &ds, &da, f, &kb, dmg, &p->stats );

   double D = dmg->disable;
   if ( !pilot_isFlag( p, PILOT_DEAD ) && p->dtimer_accum > 0. )
      p->dtimer_accum -= fmin( p->dtimer_accum, pow( D, 0.8 ) );
   D *= f;
   if ( pilot_isFlag( p, PILOT_NODISABLE ) ) {
      da += D;
      D = 0.;
   }

   double S = p->shield, A = p->armour, St = p->stress;
   double Smax = p->shield_max, Amax = p->armour_max;
   double sd = 0., ad = 0., m = 0.;
   if ( S - ds > 0. ) {
      p->shield = S - ds;
      sd        = ds;
      m         = ( Smax > 0. ) ? ds / Smax : 0.;
      if ( Smax > 0. )
         p->stress = St + D * ( 1. - ( ( S - ds ) + S ) * 0.25 / Smax );
      else
         p->stress = St + D;
   } else if ( S > 0. ) {
      double r  = 1. - S / ds;
      p->shield = 0.;
      ad        = r * da;
      double An = A - ad;
      p->armour = An;
      sd        = S;
      m = ( Smax + Amax > 0. ) ? ( da + ds ) * 2. / ( Smax + Amax ) : 0.;
      /* A ship already at zero armour keeps the stress it had, plus the new part. */
      double keep = ( A > 0. ) ? An / A : 0.;
      p->stress   = ( ( 1. - S * 0.25 / Smax ) * ( S / ds ) * D + St ) * keep + D * r;
      if ( reset )
         p->stimer = p->sbonus = 3.;
   } else if ( A > 0. ) {
      double An = A - da;
      p->armour = An;
      ad        = da;
      p->stress = ( An / A ) * St + D;
      if ( reset )
         p->stimer = p->sbonus = 3.;
   }
   /* Stress never exceeds the armour, and a hull blown past zero keeps none. */
   p->stress = fmax( 0., fmin( p->stress, p->armour ) );

   int killed = 0;
   if ( p->armour <= 0. ) {
      if ( pilot_isFlag( p, PILOT_NODEATH ) ) {
         p->armour = 1.;
         p->stress = 1.;
      } else {
         killed    = 1;
         p->armour = 0.;
         if ( !pilot_isFlag( p, PILOT_DEAD ) ) {
            pilot_dead( p, shooter );
            pilot_creditKill( p, shooter );
         }
         m = 0.;
      }
   }
   if ( !killed )
      pilot_updateDisable( p, shooter );

   pilot_hitStats( p, shooter, sd, ad );

   if ( w != NULL && p->solid->mass > 0. ) {
      double k = m / 9. + ( w->mass / 6. ) / p->solid->mass;
      vect_cset( &p->solid->vel, p->solid->vel.x + w->vel.x * kb * k,
                 p->solid->vel.y + w->vel.y * kb * k );
   }
   return sd + ad;
}

/* Runs a pilot's hooks with one pilot parameter, or nil for id 0. */
static void pilot_runHookPilot( Pilot *p, int type, unsigned int other )
{
   HookParam hparam[2];
   if ( other != 0 ) {
      hparam[0].type = HOOK_PARAM_PILOT;
      hparam[0].u.lp = other;
   } else
      hparam[0].type = HOOK_PARAM_NIL;
   hparam[1].type = HOOK_PARAM_SENTINEL;
   pilot_runHookParam( p, type, hparam, 1 );
}

void pilot_updateDisable( Pilot *p, unsigned int shooter )
{
   if ( !pilot_isFlag( p, PILOT_DISABLED ) && p->armour <= p->stress &&
        ( !pilot_isFlag( p, PILOT_NODISABLE ) || p->armour <= 0. ) ) {
      if ( pilot_isFlag( p, PILOT_COOLDOWN ) && !pilot_isFlag( p, PILOT_COOLDOWN_BRAKE ) )
         pilot_cooldownEnd( p, NULL );
      pilot_rmFlag( p, PILOT_COOLDOWN_BRAKE );
      pilot_rmFlag( p, PILOT_BRAKING );
      for ( int f = PILOT_HYP_PREP; f <= PILOT_HYPERSPACE; f++ )
         pilot_rmFlag( p, f );
      if ( pilot_isFlag( p, PILOT_HOSTILE ) ) {
         player.enemies_disabled++;
         if ( player.enemies_disabled >= player.enemies )
            music_choose( "ambient" );
      }
      if ( p->presence > 0 ) {
         system_rmCurrentPresence( cur_system, p->faction, p->presence );
         p->presence = 0;
      }
      p->dtimer       = 8. * cbrt( p->solid->mass );
      p->dtimer_accum = 0.;
      if ( pilot_outfitOffAll( p ) )
         pilot_calcStats( p );
      pilot_setFlag( p, PILOT_DISABLED );
      pilot_runHookPilot( p, PILOT_HOOK_DISABLE, shooter );
   } else if ( pilot_isFlag( p, PILOT_DISABLED ) && p->armour > p->stress ) {
      pilot_rmFlag( p, PILOT_BOARDING );
      pilot_rmFlag( p, PILOT_DISABLED );
      pilot_rmFlag( p, PILOT_DISABLED_PERM );
      if ( pilot_isFlag( p, PILOT_HOSTILE ) ) {
         player.enemies_disabled--;
         if ( player.enemies_disabled < player.enemies )
            music_choose( "combat" );
      }
      p->dtimer_accum = 0.;
      pilot_runHook( p, PILOT_HOOK_UNDISABLE );
      if ( p->id == PLAYER_ID )
         player_autonavResetSpeed();
   }
}

void pilot_dead( Pilot *p, unsigned int killer )
{
   if ( pilot_isFlag( p, PILOT_DEAD ) )
      return;
   if ( p->id == PLAYER_ID ) {
      pilot_setFlag( p, PILOT_DISABLED );
      dt_mod = 1.;
      if ( !sound_disabled )
         sound_setSpeed( 1. );
      ovr_setOpen( 0 );
   }
   p->timer[0] = p->timer[1] = 0.;
   for ( int f = PILOT_HYP_PREP; f <= PILOT_HYPERSPACE; f++ )
      pilot_rmFlag( p, f );
   double prod = p->armour_max * p->shield_max;
   p->ptimer   = fmin( 1. + sqrt( prod ) / 650., 3. + pow( prod, 0.4 ) / 500. );
   pilot_outfitOffAll( p );

   if ( killer != 0 ) {
      Pilot *k = pilot_get( killer );
      if ( k != NULL )
         pilot_runHookPilot( k, PILOT_HOOK_KILL, p->id );
   }
   pilot_runHookPilot( p, PILOT_HOOK_DEATH, killer );
   HookParam hparam[3];
   hparam[0].type = HOOK_PARAM_PILOT;
   hparam[0].u.lp = p->id;
   int n          = 1;
   if ( killer != 0 ) {
      hparam[1].type = HOOK_PARAM_PILOT;
      hparam[1].u.lp = killer;
      n++;
   }
   hparam[n].type = HOOK_PARAM_SENTINEL;
   hooks_runParam( "death", hparam );

   if ( p->armour <= 0. )
      pilot_setFlag( p, PILOT_DEAD );
}

/* The debris effects "Dbr0", "Dbr1", ... up to the first missing one. */
static void debris_load( void )
{
   debris_loaded = 1;
   char buf[32];
   for ( int i = 0;; i++ ) {
      snprintf( buf, sizeof( buf ), "Dbr%d", i );
      int e = spfx_get( buf );
      if ( e < 0 )
         break;
      if ( debris_spfx == NULL )
         debris_spfx = array_create( int );
      array_push_back( &debris_spfx, e );
   }
}

/* A standard normal deviate cut to [-2, 2]. */
static double pilot_normal2( void )
{
   return NormalInverse( RNGF() * 0.954499736 + 0.022750132 );
}

static void pilot_debris( const Pilot *p, double sw )
{
   if ( !debris_loaded )
      debris_load();
   if ( array_size( debris_spfx ) == 0 ) {
      WARN_AS( "debris_load", "No debris special effects found." );
      return;
   }
   double       mass = p->solid->mass;
   int          n    = (int)ceil( sqrt( mass ) * 2. / 3. );
   const Solid *s    = p->solid;
   for ( int i = 0; i < n; i++ ) {
      double a  = 2. * M_PI * RNGF();
      double r  = 0.25 * sw * pilot_normal2();
      double v  = n * pilot_normal2();
      int    e  = debris_spfx[pilot_pick( array_size( debris_spfx ) )];
      int    ly = pilot_pick( 2 ) ? SPFX_LAYER_MIDDLE : SPFX_LAYER_FRONT;
      spfx_add( e, s->pos.x + r * cos( a ), s->pos.y + r * sin( a ), s->vel.x + v * cos( a ),
                s->vel.y + v * sin( a ), ly );
   }
}

/* The final blast: splash damage, debris, hooks and jettisoned cargo. */
static void pilot_blast( Pilot *p )
{
   double sw   = ( p->ship->gfx_space != NULL ) ? p->ship->gfx_space->sw : 0.;
   double mass = p->solid->mass;
   Damage dmg;
   dmg.type        = dtype_get( "explosion_splash" );
   dmg.penetration = 1.;
   dmg.damage      = fmax( 0., ( sqrt( p->fuel + 1. ) / 28. + 1. ) * 2. * sqrt( mass ) );
   dmg.disable     = 0.;
   expl_explode( p->solid->pos.x, p->solid->pos.y, p->solid->vel.x, p->solid->vel.y,
                 0.625 * sw + sqrt( mass ), &dmg );
   pilot_debris( p, sw );
   pilot_setFlag( p, PILOT_EXPLODED_DONE );
   pilot_runHook( p, PILOT_HOOK_EXPLODED );
   if ( pilot_isFlag( p, PILOT_EXPLODED_DONE ) )
      for ( int i = 0; i < array_size( p->commodities ); i++ )
         commodity_Jettison( p->id, p->commodities[i].quantity );
}

/* One step of the death sequence; 1 when the pilot was deleted. */
static int pilot_deathStep( Pilot *p )
{
   double T = p->ptimer;
   if ( !pilot_isFlag( p, PILOT_EXPLODED ) && T < 0.05 ) {
      char buf[32];
      snprintf( buf, sizeof( buf ), "explosion%d", pilot_pick( 3 ) );
      sound_playPos( sound_get( buf ), p->solid->pos.x, p->solid->pos.y, p->solid->vel.x,
                     p->solid->vel.y );
      pilot_setFlag( p, PILOT_EXPLODED );
   } else if ( !pilot_isFlag( p, PILOT_EXPLODED_DONE ) && T < 0.2 )
      pilot_blast( p );
   else if ( p->timer[1] <= 0. ) {
      double t1   = p->timer[1];
      p->timer[1] = ( T > 0. ) ? 0.08 * ( T - t1 ) / T : 0.;
      double sw = 0., sh = 0.;
      if ( p->ship->gfx_space != NULL ) {
         sw = p->ship->gfx_space->sw;
         sh = p->ship->gfx_space->sh;
      }
      double a  = 2. * M_PI * RNGF();
      double x  = 0.5 * sw * RNGF() * cos( a );
      double y  = 0.5 * sh * RNGF() * sin( a );
      int    e  = spfx_get( ( RNGF() < 0.2 ) ? "ExpM" : "ExpS" );
      int    ly = ( p->id == PLAYER_ID ) ? SPFX_LAYER_FRONT : SPFX_LAYER_MIDDLE;
      if ( e >= 0 )
         spfx_add( e, p->solid->pos.x + x, p->solid->pos.y + y, p->solid->vel.x,
                   p->solid->vel.y, ly );
   }

   if ( !pilot_isFlag( p, PILOT_DEAD ) || p->ptimer >= 0. )
      return 0;
   if ( p->id == PLAYER_ID && !player_isFlag( PLAYER_DESTROYED ) ) {
      player_setFlag( PLAYER_DESTROYED );
      player.dt = 5.;
      player_soundStop();
      player_autonavEnd();
      dt_mod = 1.;
      if ( !sound_disabled )
         sound_setSpeed( 1. );
   }
   pilot_delete( p );
   return 1;
}

/*
 * Steering and cooldown
 */

double pilot_face( Pilot *p, double dir )
{
   double d           = angle_diff( p->solid->dir, dir );
   p->solid->dir_target = dir;
   p->solid->dir_vel    = p->turn * fmin( 1., fmax( -1., 10. * d ) );
   return d;
}

int pilot_brake( Pilot *p )
{
   double v = p->solid->vel.mod, c = p->solid->vel.angle, d = p->solid->dir;
   double w = c + M_PI;
   double e = angle_diff( d, w );
   double m = 1.;
   if ( p->stats.misc_reverse_thrust && p->thrust > 0. && p->turn > 0. ) {
      double vs    = fmin( v, p->speed );
      double e2    = angle_diff( d, c );
      double tturn = vs / p->thrust * p->solid->mass + fabs( e ) / p->turn;
      double trev  = 2.5 * vs / p->thrust * p->solid->mass + fabs( e2 ) / p->turn;
      if ( tturn > trev ) {
         w = c;
         e = e2;
         m = -0.4;
      }
   }
   p->solid->dir_vel    = p->turn * fmin( 1., fmax( -1., 10. * e ) );
   p->solid->dir_target = w;
   if ( fabs( e ) >= 0.008726646259971648 || v <= PILOT_STOPPED_SPEED ) {
      p->solid->thrust = 0.;
      return v <= PILOT_STOPPED_SPEED;
   }
   p->solid->thrust = p->thrust * m;
   return 0;
}

void pilot_cooldown( Pilot *p )
{
   if ( p->solid->vel.mod > PILOT_STOPPED_SPEED ) {
      pilot_setFlag( p, PILOT_BRAKING );
      pilot_setFlag( p, PILOT_COOLDOWN_BRAKE );
      return;
   }
   pilot_rmFlag( p, PILOT_BRAKING );
   pilot_rmFlag( p, PILOT_COOLDOWN_BRAKE );
   if ( p->id == PLAYER_ID )
      player_message( "%s", _( "#oActive cooldown engaged." ) );
   if ( pilot_outfitOffAll( p ) )
      pilot_calcStats( p );

   double heat = p->heat_C * p->heat_T, cap = p->heat_C;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *o = p->outfits[i];
      heat += o->heat_C * o->heat_T;
      cap += o->heat_C;
      o->heat_start = o->heat_T;
   }
   double M = ( cap > 0. ) ? fmax( 250., heat ) / cap : 250.;
   double f = fmax( 0., M / 250. - 1. );
   p->cdelay     = ( 1. + pow( f, 1.25 ) ) * ( 5. + sqrt( p->base_mass ) / 2. );
   p->ctimer     = p->cdelay * p->stats.cooldown_time;
   p->heat_start = p->heat_T;
   pilot_setFlag( p, PILOT_COOLDOWN );
}

void pilot_cooldownEnd( Pilot *p, const char *reason )
{
   if ( p->id == PLAYER_ID ) {
      if ( p->ctimer < 0. )
         player_message( "%s", _( "#oActive cooldown completed." ) );
      else if ( reason != NULL )
         player_message( _( "#rActive cooldown aborted: %s!" ), reason );
      else
         player_message( "%s", _( "#rActive cooldown aborted!" ) );
   }
   pilot_rmFlag( p, PILOT_COOLDOWN );
   if ( p->id == PLAYER_ID )
      gui_endCooldown();
   if ( p->ctimer < 0. ) {
      p->heat_T = 250.;
      pgrid_noteSignature( p );
      for ( int i = 0; i < array_size( p->outfits ); i++ )
         p->outfits[i]->heat_T = 250.;
      pilot_fillAmmo( p );
   }
}

/*
 * The per-step update
 */

/* Resets every seeker's lock-on as when the target changes. */
static void pilot_resetLockons( Pilot *p )
{
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *o = p->outfits[i];
      if ( o->outfit == NULL || !outfit_isLauncher( o->outfit ) )
         continue;
      o->u.ammo.lockon_timer = o->outfit->u.lau.lockon;
      o->u.ammo.in_arc       = 0;
   }
}

/* Rounds halves away from zero. */
static int pilot_round( double x )
{
   return (int)round( x );
}

/* Capacity and reload time of a launcher or bay slot; 0 when it reloads nothing. */
static int pilot_reloadSpec( const Pilot *p, const PilotOutfitSlot *o, int *cap, double *time )
{
   const Outfit *of = o->outfit;
   if ( outfit_isLauncher( of ) && o->u.ammo.outfit != NULL ) {
      *cap  = pilot_round( p->stats.ammo_capacity * of->u.lau.amount );
      *time = ( 2. - p->stats.launch_reload ) * of->u.lau.reload_time;
      return 1;
   }
   if ( of->type == OUTFIT_TYPE_FIGHTER_BAY && o->u.ammo.outfit != NULL ) {
      *cap  = pilot_round( p->stats.fbay_capacity * of->u.bay.amount ) - o->u.ammo.deployed;
      *time = ( 2. - p->stats.fbay_reload ) * of->u.bay.reload_time;
      return 1;
   }
   return 0;
}

static void pilot_reload( Pilot *p, PilotOutfitSlot *o, double dt )
{
   int    cap;
   double rtime;
   if ( !pilot_reloadSpec( p, o, &cap, &rtime ) )
      return;
   if ( o->rtimer < rtime )
      o->rtimer += dt;
   while ( o->u.ammo.quantity < cap && o->rtimer >= rtime ) {
      o->rtimer -= rtime;
      pilot_addAmmo( p, o, o->u.ammo.outfit, 1 );
      if ( o->u.ammo.quantity >= cap ) {
         o->rtimer = fmin( o->rtimer, rtime );
         break;
      }
      if ( rtime <= 0. )
         break;
   }
   if ( o->u.ammo.quantity >= cap )
      o->rtimer = 0.;
}

/* The way from a pilot to its target as it was when the update began.
 * Only a seeker's arc asks for it, so the target's body (a line of another
 * record, seldom in the cache) is read when the first one does, or before
 * the lock-on hook runs a script (which may move either pilot). */
typedef struct PilotTargetWay_ {
   const Pilot *p, *target; /* No target: null. */
   double       dx, dy;
   double       dir;
   int          taken;     /* dx and dy hold the way. */
   int          known;     /* dir too. */
} PilotTargetWay;

static void pilot_takeWay( PilotTargetWay *way )
{
   if ( way->taken || way->target == NULL )
      return;
   way->dx    = way->target->solid->pos.x - way->p->solid->pos.x;
   way->dy    = way->target->solid->pos.y - way->p->solid->pos.y;
   way->taken = 1;
}

/* Steps a seeker's lock-on; 1 when it ran the lock-on hook. */
static int pilot_lockon( Pilot *p, PilotOutfitSlot *o, PilotTargetWay *way, double dt )
{
   const Outfit *of = o->outfit;
   if ( !outfit_isLauncher( of ) || o->u.ammo.outfit == NULL || !outfit_isSeeker( of ) )
      return 0;
   double L = of->u.lau.lockon, A = of->u.lau.arc;
   double t = o->u.ammo.lockon_timer;
   int inarc = p->stats.turret_conversion || A <= 0.;
   if ( !inarc ) {
      if ( !way->known ) {
         pilot_takeWay( way );
         way->dir   = atan2( way->dy, way->dx );
         way->known = 1;
      }
      inarc = fabs( angle_diff( way->dir, p->solid->dir ) ) <= A;
   }
   if ( inarc ) {
      o->u.ammo.in_arc = 1;
      if ( t > -L / 3. ) {
         double n               = fmax( t - dt, -L / 3. );
         o->u.ammo.lockon_timer = n;
         if ( t >= 0. && n < 0. ) {
            pilot_takeWay( way );
            pilot_runHook( p, PILOT_HOOK_LOCKON );
            return 1;
         }
      }
   } else {
      o->u.ammo.in_arc = 0;
      double n         = t + dt;
      if ( t <= 0. && n > 0. )
         n += L / 2.;
      o->u.ammo.lockon_timer = fmin( n, L );
   }
   return 0;
}

/* Whether a slot is one an update steps. */
static int pilot_slotLive( const PilotOutfitSlot *s )
{
   return s->outfit != NULL && s->active;
}

/* Set while listing live slots runs out of memory: every update of every
 * pilot tries again, and the shortage is reported once, not once a try. */
static int pilot_liveShort = 0;

/* The pilot's live slots (see outfits_live), listed when outdated; null
 * when out of memory. */
static const PilotLiveSlots *pilot_liveSlots( Pilot *p )
{
   if ( p->outfits_live != NULL )
      return p->outfits_live;
   int n = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ )
      n += pilot_slotLive( p->outfits[i] );
   PilotLiveSlots *l = (PilotLiveSlots *)array_allocLined( offsetof( PilotLiveSlots, slot ) +
                                                          n * sizeof( PilotOutfitSlot * ) );
   if ( l == NULL ) {
      if ( !pilot_liveShort )
         WARN( "Out of Memory" );
      pilot_liveShort = 1;
      return NULL;
   }
   pilot_liveShort = 0;
   l->n    = 0;
   l->ammo = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( !pilot_slotLive( s ) )
         continue;
      if ( l->n < 32 && pilot_slotUsesAmmo( s ) )
         l->ammo |= (uint32_t)1 << l->n;
      l->slot[l->n++] = s;
   }
   p->outfits_live = l;
   return l;
}

/* The outfit steps of one slot of an update: fire cooldown, reload, state
 * timers, heat exchange and lock-on; ΣQ goes to *heat and a slot change
 * sets *changed.  1 when it ran a script (switching off or a lock-on hook),
 * which may have changed the pilot's outfits. */
static int pilot_updateSlot( Pilot *p, PilotOutfitSlot *o, PilotTargetWay *way, int cooling,
                             double dt, double *heat, int *changed )
{
   int scripted = 0;
   if ( o->timer > 0. )
      o->timer -= dt * fmin( 1., fmax( 0., ( 1100. - o->heat_T ) / 300. ) );
   pilot_reload( p, o, dt );
   if ( o->stimer >= 0. ) {
      o->stimer -= dt;
      if ( o->stimer < 0. ) {
         if ( o->state == PILOT_OUTFIT_ON ) {
            pilot_outfitOff( p, o );
            scripted = 1;
            *changed = 1;
         } else if ( o->state == PILOT_OUTFIT_COOLDOWN ) {
            o->state = PILOT_OUTFIT_OFF;
            *changed = 1;
         }
      }
   }
   if ( !cooling && o->heat_C > 0. ) {
      double Q = ( p->heat_T - o->heat_T ) * o->heat_area * dt * p->heat_cond;
      o->heat_T += Q / o->heat_C;
      *heat += Q;
   }
   if ( way->target != NULL && pilot_lockon( p, o, way, dt ) )
      scripted = 1;
   return scripted;
}

/* The outfit steps of an update, slot by slot in the order of outfits.
 * Only the live slots are stepped, the others would be passed over; once
 * a script has run, the rest are found as a walk over every slot finds
 * them, for the script may have fitted or removed outfits. */
static void pilot_updateOutfits( Pilot *p, const Pilot *target, int cooling, double dt,
                                 double *heat, int *changed )
{
   PilotTargetWay way = {};
   way.p              = p;
   way.target         = target;
   const PilotLiveSlots *live = pilot_liveSlots( p );
   int                   j    = 0; /* Where the walk over every slot starts. */
   if ( live != NULL ) {
      for ( int i = 0; i < live->n; i++ ) {
         PilotOutfitSlot *o = live->slot[i];
         if ( !pilot_updateSlot( p, o, &way, cooling, dt, heat, changed ) )
            continue;
         while ( j < array_size( p->outfits ) && p->outfits[j] != o )
            j++;
         j++;
         break;
      }
      if ( j == 0 )
         return;
   }
   for ( ; j < array_size( p->outfits ); j++ ) {
      PilotOutfitSlot *s = p->outfits[j];
      if ( pilot_slotLive( s ) )
         pilot_updateSlot( p, s, &way, cooling, dt, heat, changed );
   }
}

static void pilot_updateHeat( Pilot *p, int cooling, double heat, double dt )
{
   if ( !cooling ) {
      if ( p->heat_C > 0. )
         p->heat_T += ( p->heat_area * p->heat_emis * dt * 5.67e-8 *
                           ( 3906250000. - pow( p->heat_T, 4. ) ) -
                        heat ) /
                      p->heat_C;
      pgrid_noteSignature( p );
      return;
   }
   double prog = ( p->cdelay > 0. ) ? 1. - p->ctimer / p->cdelay : 1.;
   double f    = prog * prog;
   p->heat_T   = 250. + ( p->heat_start - 250. ) * ( 1. - f );
   pgrid_noteSignature( p );
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      PilotOutfitSlot *o = p->outfits[i];
      o->heat_T          = 250. + ( o->heat_start - 250. ) * ( 1. - f );
      if ( o->outfit == NULL || o->u.ammo.outfit == NULL )
         continue;
      int want;
      if ( outfit_isLauncher( o->outfit ) )
         want = pilot_round( pilot_maxAmmoO( p, o->outfit ) * f );
      else if ( o->outfit->type == OUTFIT_TYPE_FIGHTER_BAY )
         want = pilot_round( pilot_maxAmmoO( p, o->outfit ) * f ) - o->u.ammo.deployed;
      else
         continue;
      if ( want > o->u.ammo.quantity )
         pilot_addAmmo( p, o, o->u.ammo.outfit, want - o->u.ammo.quantity );
   }
}

static void pilot_regen( Pilot *p, double dt, int changed )
{
   p->armour = fmin( p->armour_max, p->armour + p->armour_regen * dt );
   if ( p->stimer <= 0. ) {
      p->shield += p->shield_regen * dt;
      if ( p->sbonus > 0. )
         p->shield += p->shield_regen * p->sbonus * dt * 2. / 3.;
      p->shield = fmin( p->shield_max, fmax( 0., p->shield ) );
   }
   p->fuel = fmin( p->fuel_max, p->fuel + p->fuel_regen * dt );
   p->energy += p->energy_regen * dt;
   if ( p->energy > p->energy_max )
      p->energy = p->energy_max;
   else if ( p->energy < 0. ) {
      p->energy = 0.;
      if ( pilot_outfitOffAll( p ) )
         changed = 1;
   }
   if ( changed )
      pilot_calcStats( p );
}

/* Fuel handed over at the end of a refuelling transfer. */
static void pilot_refuelStep( Pilot *p, Pilot *target )
{
   if ( target == NULL ) {
      pilot_rmFlag( p, PILOT_REFUELING );
      pilot_rmFlag( p, PILOT_REFUELBOARDING );
      return;
   }
   p->solid->vel = target->solid->vel;
   if ( p->ptimer >= 0. )
      return;
   double amount = p->fuel - p->fuel_consumption;
   amount        = ( amount < 0. ) ? 0. : trunc( fmin( amount, target->fuel_consumption ) );
   p->fuel -= amount;
   target->fuel = fmin( target->fuel_max, target->fuel + amount );
   pilot_rmFlag( p, PILOT_REFUELING );
   pilot_rmFlag( p, PILOT_REFUELBOARDING );
}

static void pilot_afterburn( Pilot *p, double dt )
{
   PilotOutfitSlot *o = p->afterburner;
   if ( o == NULL || o->outfit == NULL ) {
      p->solid->speed_max = p->speed;
      return;
   }
   const AfterburnerSpec *afb = &o->outfit->u.afb;
   if ( o->heat_C > 0. )
      o->heat_T += afb->heat / o->heat_C * dt;
   o->heat_T = fmax( 250., o->heat_T );
   double x  = ( afb->heat_cap != 0. ) ? ( afb->heat_base - o->heat_T ) / afb->heat_cap : 1.;
   double e  = ( x > 0. ) ? 1. : 1. + x;
   if ( e <= 0. ) {
      pilot_afterburnOver( p );
      return;
   }
   if ( p->id == PLAYER_ID )
      spfx_shake( 0.225 * dt );
   if ( p->solid->mass > 0. ) {
      double r = pow( afb->mass_limit / p->solid->mass, 3. );
      if ( r < 1. )
         e *= r;
   }
   p->solid->thrust    = ( e * afb->thrust + 1. ) * p->thrust;
   p->solid->speed_max = ( e * afb->speed + 1. ) * p->speed;
}

static void pilot_glow( Pilot *p, double dt )
{
   double g = ( p->thrust > 0. ) ? p->speed / p->thrust * dt * p->solid->mass : 1.;
   if ( p->solid->thrust > 0. )
      p->engine_glow = fmin( 1., p->engine_glow + g );
   else if ( p->engine_glow > 0. )
      p->engine_glow = fmax( 0., p->engine_glow - g );
}

static void pilot_move( Pilot *p, double dt )
{
   p->solid->update( p->solid, dt );
   if ( p->ship->gfx_space != NULL )
      gl_getSpriteFromDir( &p->tsx, &p->tsy, p->ship->gfx_space, p->solid->dir );
}

/* The flying part of a step: transfers, instant sets, thrust and motion. */
static void pilot_updateFlight( Pilot *p, Pilot *target, double dt )
{
   if ( p->player_damage > 0. )
      p->player_damage -= 0.005 * dt;
   else
      p->player_damage = 0.;

   if ( pilot_isFlag( p, PILOT_REFUELBOARDING ) )
      pilot_refuelStep( p, target );
   if ( pilot_isFlag( p, PILOT_BOARDING ) ) {
      if ( target == NULL )
         pilot_rmFlag( p, PILOT_BOARDING );
      else {
         p->solid->vel = target->solid->vel;
         if ( p->ptimer < 0. )
            pilot_boardComplete( p );
      }
   }

   /* The held sets in order, each looked up when its turn comes: firing
    * may run scripts that press or release a later one. */
   if ( !pilot_isFlag( p, PILOT_HYP_BEGIN ) )
      for ( int i = 0; i < PILOT_WEAPON_SETS && ( p->weapsets_on >> i ) != 0; i++ ) {
         i += __builtin_ctz( p->weapsets_on >> i );
         PilotWeaponSet *ws = &p->weapon_sets[i];
         if ( ws->type == WEAPSET_TYPE_WEAPON && array_size( ws->slots ) > 0 )
            pilot_weapSetFire( p, ws, -1 );
      }

   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) )
      p->solid->speed_max = -1.;
   else if ( pilot_isFlag( p, PILOT_AFTERBURNER ) )
      pilot_afterburn( p, dt );
   else
      p->solid->speed_max = p->speed;

   pilot_glow( p, dt );
   pilot_move( p, dt );
   /* Floating commodities in reach are scooped up. */
   gatherable_gather( p );
}

void pilot_update( Pilot *p, double dt )
{
   dt *= p->stats.time_speedup;

   Pilot *target = NULL;
   if ( p->target != p->id ) {
      target = pilot_get( p->target );
      if ( target == NULL ) {
         p->target = p->id;
         pilot_resetLockons( p );
         p->nav_anchor   = -1;
         p->nav_asteroid = -1;
      }
   }

   int cooling = pilot_isFlag( p, PILOT_COOLDOWN );
   p->ptimer -= dt;
   p->tcontrol -= dt;
   if ( cooling ) {
      p->ctimer -= dt;
      if ( p->ctimer < 0. ) {
         if ( pilot_isFlag( p, PILOT_COOLDOWN_BRAKE ) )
            pilot_rmFlag( p, PILOT_COOLDOWN_BRAKE );
         else
            pilot_cooldownEnd( p, NULL );
         cooling = 0;
      }
   }
   p->stimer -= dt;
   if ( p->stimer <= 0. )
      p->sbonus -= dt;
   for ( int i = 0; i < 2; i++ )
      if ( p->timer[i] > 0. )
         p->timer[i] -= dt;

   double heat    = 0.;
   int    changed = 0;
   pilot_updateOutfits( p, target, cooling, dt, &heat, &changed );
   pilot_updateHeat( p, cooling, heat, dt );

   if ( !pilot_isFlag( p, PILOT_DISABLED ) )
      p->stress = fmax( 0., p->stress - 0.3 * p->stats.stress_dissipation *
                                            sqrt( p->solid->mass ) * dt );
   else if ( !pilot_isFlag( p, PILOT_DISABLED_PERM ) ) {
      p->dtimer_accum += dt;
      if ( p->dtimer_accum >= p->dtimer ) {
         p->stress       = 0.;
         p->dtimer_accum = 0.;
         pilot_updateDisable( p, 0 );
      }
   }

   if ( pilot_isFlag( p, PILOT_DEAD ) ) {
      if ( pilot_deathStep( p ) )
         return;
   } else if ( pilot_isFlag( p, PILOT_TAKEOFF ) ) {
      if ( p->ptimer < 0. ) {
         pilot_rmFlag( p, PILOT_TAKEOFF );
         return;
      }
   } else if ( pilot_isFlag( p, PILOT_LANDING ) ) {
      if ( p->ptimer < 0. ) {
         if ( p->id == PLAYER_ID ) {
            player_setFlag( PLAYER_LANDACK );
            p->ptimer = 0.;
         } else
            pilot_delete( p );
         return;
      }
   } else if ( p->armour <= 0. ) {
      if ( pilot_isFlag( p, PILOT_NODEATH ) )
         p->armour = 1.;
      else
         pilot_dead( p, 0 );
   }

   if ( pilot_isFlag( p, PILOT_BRAKING ) && pilot_brake( p ) ) {
      if ( !pilot_isFlag( p, PILOT_COOLDOWN_BRAKE ) ) {
         p->solid->speed_max = 0.;
         p->solid->update( p->solid, dt );
         if ( p->solid->vel.mod < 0.1 ) {
            vect_reset( &p->solid->vel );
            pilot_rmFlag( p, PILOT_BRAKING );
         }
      } else
         pilot_cooldown( p );
   }

   int disabled = pilot_isFlag( p, PILOT_DISABLED );
   if ( !disabled ) {
      pilot_regen( p, dt, changed );
      disabled = pilot_isFlag( p, PILOT_DISABLED );
   }
   if ( !disabled && !pilot_isFlag( p, PILOT_COOLDOWN ) )
      pilot_updateFlight( p, target, dt );
   else {
      p->solid->speed_max = 0.;
      p->solid->thrust    = 0.;
      p->solid->dir_vel   = 0.;
      pilot_move( p, dt );
      pilot_glow( p, dt );
   }
   pilot_sample_trails( p, 0 );
}
