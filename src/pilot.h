/*
 * Pilots: the ships flying in the current system.  Every module refers to a
 * pilot by its 32-bit id and looks it up with pilot_get on every use; the
 * stack may move and free records between frames.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "physics.h"
#include "ship.h"
#include "shipstats.h"

struct Damage_;

/* Pilot flag indices (one byte each in the pilot's flag array). */
enum {
   PILOT_PLAYER          = 0,  /* The player's ship. */
   PILOT_CARRIED         = 1,  /* A fighter that lives in a fighter bay. */
   PILOT_CREATED_AI      = 2,  /* AI creation already ran. */
   PILOT_EMPTY           = 3,  /* A stored ship, not the player's current pilot. */
   PILOT_NO_OUTFITS      = 4,  /* Created without the ship's default outfits. */
   PILOT_NO_EQUIPMENT    = 5,  /* The faction equipment script is not run. */
   PILOT_HYP_PREP        = 6,  /* Preparing a jump: approach, brake, align. */
   PILOT_HYP_BRAKE       = 7,  /* Braked for the jump. */
   PILOT_HYP_BEGIN       = 8,  /* Hyperdrive charging. */
   PILOT_HYPERSPACE      = 9,  /* In hyperspace, accelerating out. */
   PILOT_HYP_END         = 10, /* Just arrived from hyperspace. */
   PILOT_LOCALJUMP       = 11, /* The jump stays within the system. */
   PILOT_HAILING         = 12, /* Hailing the player. */
   PILOT_BOARDABLE       = 13, /* May be boarded though not disabled. */
   PILOT_BOARDED         = 14, /* Has been boarded. */
   PILOT_NOBOARD         = 15, /* May never be boarded. */
   PILOT_BOARDING        = 16, /* Boarding its target. */
   PILOT_NODISABLE       = 17, /* Disabling damage counts as armour damage. */
   PILOT_DISABLED        = 18,
   PILOT_DISABLED_PERM   = 19, /* Does not recover from disablement. */
   PILOT_NODEATH         = 20, /* Armour never falls below 1. */
   PILOT_DEAD            = 21, /* The death sequence runs. */
   PILOT_EXPLODED        = 22, /* Death: the explosion sound has played. */
   PILOT_EXPLODED_DONE   = 23, /* Death: final explosion, debris and hooks done. */
   PILOT_DELETE          = 24, /* Marked for deletion: freed by the next update. */
   PILOT_INVINCIBLE      = 25,
   PILOT_INVINC_PLAYER   = 26, /* The player's weapons do not hit it. */
   PILOT_HOSTILE         = 27,
   PILOT_FRIENDLY        = 28,
   PILOT_COMBAT          = 29,
   PILOT_BRIBED          = 30,
   PILOT_DISTRESSED      = 31,
   PILOT_LANDING         = 32,
   PILOT_TAKEOFF         = 33,
   PILOT_NORENDER        = 34,
   PILOT_VISPLAYER       = 35, /* Always visible to the player. */
   PILOT_VISIBLE         = 36, /* Always visible to everyone. */
   PILOT_INVISIBLE       = 37, /* Never a valid target. */
   PILOT_HIDE            = 38, /* Not drawn, not updated, not hit. */
   PILOT_HILIGHT         = 39, /* Highlighted on the radar. */
   PILOT_AFTERBURNER     = 40,
   PILOT_REFUELING       = 41, /* Approaching to refuel another pilot. */
   PILOT_REFUELBOARDING  = 42, /* Fuel transfer in progress. */
   PILOT_COOLDOWN        = 43,
   PILOT_COOLDOWN_BRAKE  = 44, /* The cooldown waits for braking. */
   PILOT_MANUAL_CONTROL  = 45,
   PILOT_NOJUMP          = 46,
   PILOT_NOLAND          = 47,
   PILOT_HASSPEEDLIMIT   = 48, /* speed_limit is active. */
   PILOT_BRAKING         = 49,
   PILOT_PERSIST         = 50, /* Kept across system changes. */
   PILOT_NOCLEAR         = 51, /* Not removed when scripts clear the system. */
   PILOT_FLAGS_MAX       = 52,
};
/* Outfit slot states. */
enum { PILOT_OUTFIT_OFF = 0, PILOT_OUTFIT_ON = 1, PILOT_OUTFIT_COOLDOWN = 2 };

/* Weapon set kinds. */
enum {
   WEAPSET_TYPE_CHANGE = 0, /* Switched to, then fired with the fire keys. */
   WEAPSET_TYPE_WEAPON = 1, /* Fires while its key is held. */
   WEAPSET_TYPE_ACTIVE = 2, /* Toggled on and off. */
};
#define PILOT_WEAPON_SETS 15

/* One outfit slot of a pilot, mirroring one slot of its ship class.  The
 * first cache line holds what every step reads of an equipped slot (timers
 * and heat) and what firing a gun reads (its mount, through the ship
 * class's slot); only launchers and fighter bays also read the second, for
 * their ammunition, reload and lock-on (see pilot_slotUsesAmmo).  An empty
 * or idle slot is passed over on its first line. */
typedef struct PilotOutfitSlot_ {
   const struct Outfit_ *outfit;    /* Null when empty. */
   int                   active;    /* Switched on and off or fired. */
   int                   state;     /* PILOT_OUTFIT_*. */
   double                timer;     /* Until the weapon may fire again. */
   double                stimer;    /* State timer. */
   const ShipSlot       *sslot;     /* The ship class's slot. */
   double                heat_T;    /* Temperature, kelvin. */
   double                heat_C;    /* Heat capacity. */
   double                heat_area; /* Contact area with the hull. */
   union {
      unsigned int beamid; /* Beams: the beam being fired, 0 for none. */
      struct {
         const struct Outfit_ *outfit;   /* Ammunition or fighter, or null. */
         int                   quantity;
         int                   deployed; /* Fighters out of this bay. */
         double                lockon_timer;
         int                   in_arc;
      } ammo; /* Launchers and fighter bays. */
   } u;
   double          heat_start; /* Temperature when a cooldown began. */
   double          rtimer;     /* Ammunition reload timer. */
   int             id;         /* Index in the pilot's outfits. */
   int             level;      /* Level in the active set: 0, 1, or -1. */
   int             weapset;    /* First set holding the slot, or -1. */
} PilotOutfitSlot;

static_assert( offsetof( PilotOutfitSlot, sslot ) < 64 &&
                  offsetof( PilotOutfitSlot, heat_area ) < 64 &&
                  offsetof( PilotOutfitSlot, u ) == 64 &&
                  offsetof( PilotOutfitSlot, rtimer ) >= 64 &&
                  sizeof( PilotOutfitSlot ) % 64 == 0,
               "a slot on a line reads all but a launcher's or bay's fields from its first line" );

/* One entry of a weapon set. */
typedef struct PilotWeaponSetOutfit_ {
   int              level; /* 0 primary, 1 secondary. */
   /* pilot_slotUsesAmmo of the slot when the entry was added or last
    * fired: a hint that firing it reads the slot's second line, for
    * prefetching only. */
   int              ammo;
   PilotOutfitSlot *slot;
} PilotWeaponSetOutfit;

/* One of a pilot's weapon sets.  Whether an instant set's key is held is
 * kept apart, in the pilot's weapsets_on. */
typedef struct PilotWeaponSet_ {
   int8_t                type;    /* WEAPSET_TYPE_*. */
   int8_t                inrange; /* Fire only at targets in reach. */
   PilotWeaponSetOutfit *slots;   /* Dynamic array, in insertion order. */
   double                range[2]; /* Mean range per level. */
   double                speed[2]; /* Mean projectile speed per level. */
} PilotWeaponSet;

/* One cargo entry. */
typedef struct PilotCommodity_ {
   const struct Commodity_ *commodity;
   int                      quantity; /* Kilotonnes. */
   unsigned int             id;       /* Mission cargo id; 0 for ordinary cargo. */
} PilotCommodity;

/* A hook attached to a pilot. */
typedef struct PilotHook_ {
   int          type; /* PILOT_HOOK_*. */
   unsigned int id;   /* Hook id. */
} PilotHook;

/* Escort kinds. */
enum { ESCORT_TYPE_NULL = 0, ESCORT_TYPE_BAY = 1, ESCORT_TYPE_MERCENARY = 2 };

/* One escort of a leader. */
typedef struct Escort_ {
   char        *ship;    /* Ship class name (owned). */
   int          type;    /* ESCORT_TYPE_*. */
   unsigned int id;      /* Pilot id of the escort. */
   int          persist; /* 0: dropped when the player's escorts are re-created. */
} Escort;

/* The live slots of a pilot (see Pilot::outfits_live), in one block that
 * starts on a cache line: the count and up to seven slots share it. */
typedef struct PilotLiveSlots_ {
   int              n;
   /* Bit k set: slot k uses ammunition (pilot_slotUsesAmmo), so its step
    * reads the slot's second line too.  Slots past the 32nd read it as
    * far as prefetching knows. */
   uint32_t         ammo;
   PilotOutfitSlot *slot[];
} PilotLiveSlots;

struct Task_;
struct Trail_;

/* One pilot: a ship in space.  Other modules keep its id, never a pointer.
 *
 * The fields come in order of how often an update step reads them.  Every
 * step reads the first group of every pilot (thinking, moving, upkeep, and
 * the others' searches, aims and hits), so it sits in a few adjacent cache
 * lines at the start of the record (pilot_create aligns the record to a
 * line): in a crowded system the records no longer fit the cache, and each
 * line a step touches per pilot is a wait.  The derived stats and the
 * weapon sets follow, read every step in part; what only a purchase, a
 * script, a landing or a save reads comes last. */
typedef struct Pilot_ {
   /* Read every step; the first line is what a lookup by id and a look at
    * where a pilot is read. */
   unsigned int id; /* 1 is the player. */
   char         flags[PILOT_FLAGS_MAX];
   Solid       *solid;  /* Its body (body below, or one of its own to free); the RK4 step. */
   unsigned int target; /* Own id for none. */
   unsigned int parent; /* Leader escorted, 0 for none. */
   int64_t      faction;
   const Ship  *ship;
   struct AI_Profile_ *ai;
   struct Task_       *task;
   void ( *think )( struct Pilot_ *p, double dt );
   void ( *update )( struct Pilot_ *p, double dt );
   double tcontrol;
   /* What solid points to in a pilot made by pilot_init: in the record, two
    * whole lines beside the fields every look at the pilot reads, instead of
    * a block of its own across three lines somewhere else in memory. */
   Solid  body;
   /* The instant weapon sets whose key is held, as bits by index
    * (pilot_weapSetPress).  Thinking releases them all and the update fires
    * the held ones: kept here, in the body's last line, which both write,
    * they read one word instead of the fifteen sets, which span a dozen
    * cache lines of the record. */
   unsigned short weapsets_on;
   double         timer[2];
   double ptimer; /* Landing, take-off, boarding, refuelling, jump, death. */
   double stimer; /* Shield regeneration delay. */
   double sbonus; /* Shield regeneration bonus time. */
   double armour, stress, shield, fuel, energy;
   double armour_max, shield_max, fuel_max, energy_max;
   double armour_regen, shield_regen, fuel_regen, energy_regen;
   /* What a look at whether one pilot detects another reads of either
    * (the grid's bounds and every detection test) shares one line. */
   double heat_T, heat_C;
   double rdr_range;
   Escort *escorts; /* Followers (dynamic array); every search asks for them. */
   double heat_emis, heat_cond, heat_area;
   double thrust, speed, turn; /* Derived figures (turn in radians per second). */
   double engine_glow; /* 0 to 1. */
   double player_damage;
   PilotOutfitSlot **outfits; /* Structure, then utility, then weapon slots. */
   /* The slots of outfits holding an outfit that is switched or fired, in
    * the same order: all an update steps, where passing over the others
    * (empty slots and passive outfits, most of a ship's) costs a cache line
    * each.  Null until the next update lists them: pilot_addOutfitRaw and
    * pilot_rmOutfitRaw drop it (free). */
   PilotLiveSlots   *outfits_live;
   PilotOutfitSlot  *afterburner;
   struct Trail_   **trails; /* One per active trail emitter (dynamic array). */
   int               active_set;
   int               tsx, tsy; /* Current cell of the sprite sheet. */
   int               lockons, projectiles;

   /* Read every step in part. */
   ShipStats      stats; /* Ship, outfits and intrinsic together. */
   PilotWeaponSet weapon_sets[PILOT_WEAPON_SETS];

   /* Read by the steps that need them: cooldown, disablement, firing,
    * hails, speech and the player's view. */
   double cdelay, ctimer, heat_start; /* Active cooldown. */
   double dtimer, dtimer_accum;       /* Disablement recovery. */
   double fuel_consumption;
   double dmg_absorb;
   double rdr_jump_range;
   double speed_limit;
   double landing_delay;
   double htimer; /* Hail icon frame timer. */
   double comm_msg_timer;
   double comm_msg_width;
   char  *comm_msg;
   int    shoot_indicator;
   int    hail_pos;
   int    ncannons, nturrets, nbeams, nafterburners;
   int    nav_planet, nav_hyperspace, nav_anchor, nav_asteroid;
   int    messages; /* Registry reference of the AI message queue (see pilot_messages). */
   unsigned int messages_state; /* qlua_state() that messages belongs to. */
   unsigned int dockpilot; /* Pilot whose bay launched this one, 0 for none. */
   int          dockslot;  /* Index of that bay in its outfits, -1 for none. */
   int          autoweap;
   int          aim_lines;
   void ( *render )( struct Pilot_ *p, double dt );
   void ( *render_overlay )( struct Pilot_ *p, double dt );

   /* Read when outfits, cargo, escorts or hooks change, and by scripts. */
   char            *name; /* Display name (owned). */
   int64_t          held; /* Bytes of its texts counted in the script memory account. */
   int              presence; /* Presence added to the system for its faction. */
   int              cpu, cpu_max;
   int              cargo_free;
   double           base_mass, mass_cargo, mass_outfit;
   double           cap_cargo;
   double           thrust_base, speed_base, turn_base;
   PilotOutfitSlot *outfit_structure;
   PilotOutfitSlot *outfit_utility;
   PilotOutfitSlot *outfit_weapon;
   int64_t          credits;
   PilotCommodity  *commodities; /* Dynamic array, null when empty. */
   PilotHook       *hooks;
   ShipStats        intrinsic_stats; /* Set by scripts. */
   struct Texture  *gfx_held[2]; /* Its ship's sheets, held while in the system (pilot_create), or null. */
} Pilot;

static_assert( offsetof( Pilot, body ) % 64 == 0, "a pilot's body starts on a cache line" );
static_assert( offsetof( Pilot, heat_T ) / 64 == offsetof( Pilot, escorts ) / 64,
               "what detection reads of a pilot shares a cache line" );
static_assert( offsetof( Pilot, weapsets_on ) / 64 == offsetof( Pilot, body.thrust ) / 64,
               "the held sets share a line with the thrust thinking resets" );

#define pilot_isFlag( p, f ) ( ( p )->flags[f] )
#define pilot_setFlag( p, f ) ( ( p )->flags[f] = 1 )
#define pilot_rmFlag( p, f ) ( ( p )->flags[f] = 0 )

/* Pilot hook types. */
enum {
   PILOT_HOOK_NONE      = 0,
   PILOT_HOOK_DEATH     = 1,
   PILOT_HOOK_KILL      = 2,
   PILOT_HOOK_BOARDING  = 3,
   PILOT_HOOK_BOARD     = 4,
   PILOT_HOOK_DISABLE   = 5,
   PILOT_HOOK_UNDISABLE = 6,
   PILOT_HOOK_JUMP      = 7,
   PILOT_HOOK_HAIL      = 8,
   PILOT_HOOK_LAND      = 9,
   PILOT_HOOK_ATTACKED  = 10,
   PILOT_HOOK_IDLE      = 11,
   PILOT_HOOK_EXPLODED  = 12,
   PILOT_HOOK_LOCKON    = 13,
};

/* The id of the player's pilot. */
#define PLAYER_ID 1

/* A pilot counts as stopped at or below this speed. */
#define PILOT_STOPPED_SPEED 5.

/* The pilot stack, ascending by id (per system).  pilots_update and
 * pilots_clean erase elements; pilot_create appends. */
extern Pilot **pilot_stack;
/* The last id handed out to a pilot other than the player's (whole run). */
extern unsigned int pilot_id;
/* Hooks that apply to every pilot (per system). */
extern PilotHook *pilot_globalHooks;
/* Set while pilot_free releases a pilot's hooks (the hook module keeps off the lists). */
extern int pilot_hookCleanup;

/* Creates a pilot in the stack; its id, or 0 when it cannot be allocated.  May move the stack. */
unsigned int pilot_create( const Ship *ship, const char *name, int64_t faction,
                           const char *ai, double dir, const Vec2 *pos,
                           const Vec2 *vel, const char *flags,
                           unsigned int dockpilot, int dockslot );
/* A stored ship of the player: a pilot never put in the stack, or null. */
Pilot *pilot_createEmpty( const Ship *ship, const char *name, int64_t faction,
                          const char *flags );
/* Fills a pilot record from its ship class (flags: PILOT_FLAGS_MAX bytes, or null). */
void pilot_init( Pilot *p, const Ship *ship, const char *name, int64_t faction,
                 const char *ai, double dir, const Vec2 *pos, const Vec2 *vel,
                 const char *flags, unsigned int dockpilot, int dockslot );
/* The pilot with that id, or null when there is none or it is being deleted. */
Pilot *pilot_get( unsigned int id );
/* Asks for the lines a look at the pilot with that id reads (its flags,
 * target, faction, ship, body and sprite cell), if there is one, ahead of
 * the look; no effect on
 * the game. */
void pilot_prefetchId( unsigned int id );
/* Asks for the line of the id table where a lookup of id starts: a lookup
 * ahead (pilot_prefetchId) a turn or two later then finds it in. */
void pilot_prefetchIdSlot( unsigned int id );
/* Marks a pilot for deletion; the next pilots update frees it. */
void pilot_delete( Pilot *p );
/* Takes a pilot leaving the stack out of the lookup by id (pilot_free does it too). */
void pilot_unlist( const Pilot *p );
/* The registry reference of p's AI message queue in the open script state,
 * made when p has none there (a pilot may outlive the state it got its
 * queue from); LUA_NOREF when no state is open. */
int pilot_messages( Pilot *p );
/* Releases a pilot and everything it owns (it must not be in the stack any more). */
void pilot_free( Pilot *p );
/* Frees every pilot but the player's; persistent ones stay when persist is set.  Moves the stack. */
void pilots_clean( int persist );
/* Frees every pilot. */
void pilots_free( void );
/* Switches every outfit off and clears the timers and slot states; nonzero when any slot was on. */
int pilot_clearTimers( Pilot *p );

/* Updates every pilot for one step: frees, thinks and jumps, updates.  Moves the stack. */
void pilots_update( double dt );
/* One step of a pilot's physics and upkeep. */
void pilot_update( Pilot *p, double dt );
/* Turns towards a direction; the remaining angle. */
double pilot_face( Pilot *p, double dir );
/* One braking command; 1 when the pilot is stopped. */
int pilot_brake( Pilot *p );
/* Starts an active cooldown (after braking when the pilot still moves). */
void pilot_cooldown( Pilot *p );
/* Ends a running cooldown, completed or aborted with the reason (or null). */
void pilot_cooldownEnd( Pilot *p, const char *reason );
/* Nonzero when the pilot may jump now: drive allowed, fuel, jump target in range. */
int pilot_canJump( const Pilot *p );
/* Cancels a jump that has not entered hyperspace yet. */
void pilot_hyperspaceAbort( Pilot *p );

/* Applies one hit; the shield and armour damage actually taken. */
double pilot_hit( Pilot *p, const Solid *w, unsigned int shooter,
                  const struct Damage_ *dmg, int reset );
/* Disables or recovers a pilot after its armour or stress changed. */
void pilot_updateDisable( Pilot *p, unsigned int shooter );
/* Starts the death sequence (nothing when already dead). */
void pilot_dead( Pilot *p, unsigned int killer );

/* Sets a pilot's target (its own id for none), resetting seeker lock-ons. */
void pilot_setTarget( Pilot *p, unsigned int id );
/* Nonzero when p may target the pilot: in play, not hidden and detected (a disabled ship counts). */
int pilot_validTarget( const Pilot *p, const Pilot *target );
/* Nonzero when the pilot is hostile to the player. */
int pilot_isHostile( const Pilot *p );
/* Nonzero when the pilot is friendly to the player. */
int pilot_isFriendly( const Pilot *p );
/* Withdraws the pilot's hostility to the player, keeping the player's counters right. */
void pilot_rmHostile( Pilot *p );
/* Makes the pilot hostile to the player (no longer friendly or bribed), keeping the counters right. */
void pilot_setHostile( Pilot *p );
/* Deletes every hook attached to the pilot and empties its list. */
void pilot_clearHooks( Pilot *p );
/* Runs the pilot's hooks of one type (and the global ones); how many ran. */
int pilot_runHook( Pilot *p, int type );
/* The same with parameters (an array of count, ended by the caller's count). */
int pilot_runHookParam( Pilot *p, int type, const struct HookParam_ *param, int nparam );
/* Runs the pilot's "attacked" hooks and the global "attacked" hook for a hit. */
void pilot_runAttackedHooks( Pilot *p, unsigned int attacker, double dmg );
/* The direction to fire at a target, leading it. */
double pilot_aimAngle( const Pilot *p, const Pilot *target );
/* Seconds a shot of the outfit needs to reach a target position and velocity; HUGE_VAL when it cannot. */
double pilot_weapFlyTime( const struct Outfit_ *o, const Pilot *p, double tx, double ty,
                          double tvx, double tvy );
/* Draws a pilot. */
void pilot_render( Pilot *p, double dt );
/* How big pilot_render draws the ship: 1, less while it lands or takes off. */
double pilot_renderScale( const Pilot *p );
/* Draws every pilot of the stack not hidden, in stack order. */
void pilots_render( double dt );
/* Draws a pilot's hail icon and queues its speech text for pilot_renderOverlayFlush. */
void pilot_renderOverlay( Pilot *p, double dt );
/* Draws the speech texts queued since the last flush; every pass of pilot_renderOverlay ends with it. */
void pilot_renderOverlayFlush( void );
/* Frees the speech queue's storage. */
void pilot_renderOverlayFree( void );
/* Creates the pilot's engine trails. */
void pilot_init_trails( Pilot *p );
/* Adds the current emitter positions to the pilot's trails. */
void pilot_sample_trails( Pilot *p, int force );

/* Recomputes every derived figure from the ship, outfits, cargo and stats. */
void pilot_calcStats( Pilot *p );
/* Puts an outfit in a slot without any check; 0 on success. */
int pilot_addOutfitRaw( Pilot *p, const struct Outfit_ *outfit, PilotOutfitSlot *s );
/* Rebuilds the weapon sets automatically. */
void pilot_weaponAuto( Pilot *p );
/* Switches an outfit slot off; nonzero when it was on. */
int pilot_outfitOff( Pilot *p, PilotOutfitSlot *o );
/* Switches every outfit off; nonzero when any was on. */
int pilot_outfitOffAll( Pilot *p );
/* Shuts down an overheated afterburner. */
void pilot_afterburnOver( Pilot *p );
/* The most ammunition a launcher or fighter bay outfit holds on this pilot. */
int pilot_maxAmmoO( const Pilot *p, const struct Outfit_ *o );
/* Whether a slot holds a launcher or a fighter bay: an outfit with
 * ammunition, whose step and firing read the slot's second cache line. */
int pilot_slotUsesAmmo( const PilotOutfitSlot *s );
/* Adds up to quantity of ammunition to a slot; how many were added. */
int pilot_addAmmo( Pilot *p, PilotOutfitSlot *s, const struct Outfit_ *ammo, int quantity );
/* Fills every launcher and fighter bay with its own ammunition. */
void pilot_fillAmmo( Pilot *p );
/* Fires a weapon set at one level (-1 for all); the number of shots. */
int pilot_weapSetFire( Pilot *p, PilotWeaponSet *ws, int level );
/* Adds cargo without checks; the quantity added. */
int pilot_cargoAddRaw( Pilot *p, const struct Commodity_ *cargo, int quantity, unsigned int id );
/* Removes all ordinary cargo (all cargo with cleanup); the total removed. */
int pilot_cargoRmAll( Pilot *p, int cleanup );
/* An AI pilot finishes boarding its target. */
void pilot_boardComplete( Pilot *p );
