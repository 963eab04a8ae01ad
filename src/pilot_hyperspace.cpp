/*
 * The pilots update loop and the hyperspace jump: freeing marked pilots,
 * thinking or advancing a jump, then updating every pilot.
 *
 * A jump is a small state machine in the pilot's flags: preparing (approach
 * and brake), braked (align with the destination), charging, in hyperspace
 * (accelerate out), arrived.  Entering preparation is the callers' job (the
 * player's jump command, the AI).
 */
#include <math.h>

#include "ai.h"
#include "array.h"
#include "gettext.h"
#include "hook.h"
#include "log.h"
#include "pgrid.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "sound.h"
#include "space.h"
#include "spfx.h"

/* Half a degree: close enough to the destination's heading to charge. */
#define HYPERSPACE_ALIGN 0.008726646259971648
/* Seconds the hyperdrive charges. */
#define HYPERSPACE_CHARGE 3.
/* Acceleration out of the system while in hyperspace. */
#define HYPERSPACE_ACCEL 2000.

int pilot_canJump( const Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_NOJUMP ) || p->fuel < p->fuel_consumption ||
        p->nav_hyperspace < 0 || cur_system == NULL ||
        p->nav_hyperspace >= array_size( cur_system->jumps ) )
      return 0;
   const JumpPoint *j  = &cur_system->jumps[p->nav_hyperspace];
   double           dx = j->pos.x - p->solid->pos.x;
   double           dy = j->pos.y - p->solid->pos.y;
   double           r  = j->radius * p->stats.jump_distance;
   return dx * dx + dy * dy <= r * r;
}

static int pilot_isPlayer( const Pilot *p )
{
   return p->id == PLAYER_ID;
}

static void pilot_hyperSound( const char *name )
{
   if ( sound_disabled )
      return;
   sound_playGroup( player_hyper_group, sound_get( name ), 1 );
}

void pilot_hyperspaceAbort( Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) )
      return;
   if ( pilot_isFlag( p, PILOT_HYP_BEGIN ) && pilot_isPlayer( p ) ) {
      player_soundStop();
      pilot_hyperSound( "hyperspace_powerdown" );
   }
   pilot_rmFlag( p, PILOT_HYP_PREP );
   pilot_rmFlag( p, PILOT_HYP_BRAKE );
   pilot_rmFlag( p, PILOT_HYP_BEGIN );
}

/* Aborts with a message for the player (none while autonav flies). */
static void pilot_hyperspaceAbortMsg( Pilot *p, const char *msg )
{
   pilot_hyperspaceAbort( p );
   if ( pilot_isPlayer( p ) && !player_isFlag( PLAYER_AUTONAV ) )
      player_message( "%s", msg );
}

static void pilot_playerTail( Pilot *p, double dt )
{
   if ( !pilot_isPlayer( p ) )
      return;
   if ( player_isFlag( PLAYER_AUTONAV ) ) {
      if ( player_isFlag( PLAYER_CINEMATICS ) )
         player_autonavResetSpeed();
      else
         player_autonavShouldResetSpeed();
   }
   player_updateSpecific( p, dt );
}

/* The jump itself, once the time in hyperspace has run out. */
static void pilot_hyperspaceJump( Pilot *p )
{
   pilot_setFlag( p, PILOT_HYP_END );
   p->solid->thrust = 0.;
   if ( !pilot_isFlag( p, PILOT_LOCALJUMP ) ) {
      if ( pilot_isPlayer( p ) ) {
         player_setFlag( PLAYER_HYP_END );
         return;
      }
      /* A pilot carried into another system in the middle of its jump (a
       * persistent mission pilot) has no jump point of this system to
       * name: it leaves all the same, without the jump hook. */
      if ( p->nav_hyperspace >= 0 && p->nav_hyperspace < array_size( cur_system->jumps ) ) {
         HookParam hparam[2];
         hparam[0].type        = HOOK_PARAM_JUMP;
         hparam[0].u.lj.srcid  = cur_system->id;
         hparam[0].u.lj.destid = cur_system->jumps[p->nav_hyperspace].targetid;
         hparam[1].type        = HOOK_PARAM_SENTINEL;
         pilot_runHookParam( p, PILOT_HOOK_JUMP, hparam, 1 );
      }
      pilot_delete( p );
      return;
   }
   if ( pilot_isPlayer( p ) )
      pilot_hyperSound( "hyperspace_jump" );
   p->energy = 0.;
   p->shield = ceil( p->shield / 2. );
   p->armour = ceil( p->armour / 2. );
   for ( int f = PILOT_HYP_PREP; f <= PILOT_HYPERSPACE; f++ )
      pilot_rmFlag( p, f );
   pilot_rmFlag( p, PILOT_LOCALJUMP );
   p->fuel -= p->fuel_consumption;
}

static void pilot_hyperspaceFly( Pilot *p, double dt )
{
   if ( pilot_isPlayer( p ) ) {
      double len = sound_disabled ? 0. : sound_getLength( sound_get( "hyperspace_powerupjump" ) );
      if ( p->ptimer < len && p->timer[0] == -1. ) {
         p->timer[0] = -2.;
         pilot_hyperSound( "hyperspace_powerupjump" );
      }
   }
   if ( p->ptimer < 0. ) {
      pilot_hyperspaceJump( p );
      return;
   }
   p->solid->thrust = HYPERSPACE_ACCEL * p->solid->mass;
   pilot_playerTail( p, dt );
}

static int player_steering( void )
{
   return player_isFlag( PLAYER_TURN_LEFT ) || player_isFlag( PLAYER_TURN_RIGHT ) ||
          player_isFlag( PLAYER_REVERSE ) || player_isFlag( PLAYER_ACCEL );
}

static void pilot_hyperspaceCharge( Pilot *p, double dt )
{
   if ( !pilot_canJump( p ) )
      pilot_hyperspaceAbortMsg( p, _( "#rJump aborted: strayed too far from jump point." ) );
   else if ( pilot_isFlag( p, PILOT_AFTERBURNER ) )
      pilot_hyperspaceAbortMsg( p, _( "#rJump aborted: afterburner active." ) );
   else if ( pilot_isPlayer( p ) && player_steering() ) {
      pilot_hyperspaceAbortMsg( p, _( "#rJump aborted." ) );
      if ( player_isFlag( PLAYER_ACCEL ) )
         player_accel( 1. );
   } else if ( p->ptimer < 0. ) {
      pilot_setFlag( p, PILOT_HYPERSPACE );
      p->ptimer = 5. * p->stats.jump_delay;
      if ( pilot_isPlayer( p ) )
         p->timer[0] = -1.;
   }
   pilot_playerTail( p, dt );
}

static void pilot_hyperspacePrepare( Pilot *p, double dt )
{
   if ( !pilot_canJump( p ) ) {
      pilot_hyperspaceAbortMsg( p, _( "#rJump aborted: strayed too far from jump point." ) );
      pilot_playerTail( p, dt );
      return;
   }
   int instant = p->stats.misc_instant_jump;
   if ( instant || pilot_isFlag( p, PILOT_HYP_BRAKE ) ||
        p->solid->vel.mod <= PILOT_STOPPED_SPEED ) {
      pilot_setFlag( p, PILOT_HYP_BRAKE );
      p->solid->thrust       = 0.;
      const JumpPoint  *jp   = &cur_system->jumps[p->nav_hyperspace];
      const StarSystem *dest = jp->target;
      double a = atan2( dest->pos.y - cur_system->pos.y, dest->pos.x - cur_system->pos.x );
      double d = pilot_face( p, a );
      if ( fabs( d ) < HYPERSPACE_ALIGN ) {
         if ( jp_isFlag( jp, JP_EXITONLY ) )
            WARN( "Pilot '%s' trying to jump through exit-only jump from '%s' to '%s'",
                  p->name, cur_system->name, dest->name );
         else {
            p->solid->dir_vel = 0.;
            pilot_setFlag( p, PILOT_HYP_BEGIN );
            pilot_rmFlag( p, PILOT_LOCALJUMP );
            p->ptimer = instant ? 0. : HYPERSPACE_CHARGE;
            if ( pilot_isPlayer( p ) && !instant )
               pilot_hyperSound( "hyperspace_powerup" );
         }
      }
   } else
      pilot_brake( p );
   pilot_playerTail( p, dt );
}

static void pilot_hyperspace( Pilot *p, double dt )
{
   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) )
      pilot_hyperspaceFly( p, dt );
   else if ( pilot_isFlag( p, PILOT_HYP_BEGIN ) )
      pilot_hyperspaceCharge( p, dt );
   else
      pilot_hyperspacePrepare( p, dt );
}

/* Frees one marked pilot, giving back its presence and its bay's place. */
static void pilots_freeMarked( Pilot *p )
{
   pilot_outfitOffAll( p );
   if ( p->presence > 0 ) {
      system_rmCurrentPresence( cur_system, p->faction, p->presence );
      p->presence = 0;
   }
   if ( p->dockpilot != 0 && p->dockslot != -1 ) {
      Pilot *dock = pilot_get( p->dockpilot );
      if ( dock != NULL && p->dockslot >= 0 && p->dockslot < array_size( dock->outfits ) )
         dock->outfits[p->dockslot]->u.ammo.deployed--;
      p->dockpilot = 0;
      p->dockslot  = -1;
   }
   pilot_free( p );
}

static int pilot_canThink( const Pilot *p )
{
   /* The player thinks through its controls, with or without a profile. */
   if ( pilot_isFlag( p, PILOT_HIDE ) || p->think == NULL ||
        ( p->ai == NULL && !pilot_isFlag( p, PILOT_PLAYER ) ) )
      return 0;
   if ( pilot_isFlag( p, PILOT_DISABLED ) || pilot_isFlag( p, PILOT_DEAD ) )
      return 0;
   return !( pilot_isFlag( p, PILOT_PERSIST ) && space_simulating );
}

/* A pilot just out of hyperspace waits until it has slowed down. */
static void pilot_arriving( Pilot *p )
{
   double mass = p->solid->mass;
   double lim  = 2. * ( p->speed + ( mass > 0. ? p->thrust / ( 3. * mass ) : 0. ) );
   if ( p->solid->vel.mod < lim && p->ptimer < 0. )
      pilot_rmFlag( p, PILOT_HYP_END );
}

/*
 * Asks for what the turn of a pilot a few places further up the stack
 * reads before it is read.  Each pass of the update reads every record and
 * what it points at, and in a crowded system these no longer fit the cache:
 * a wait for each of them in turn is what a crowded step costs beyond its
 * arithmetic.  Fetching is staged by how far ahead a pilot lies, so that a
 * pointer is only read from a line asked for a few turns earlier: the
 * record's hot lines first, then the id table's line where its target is
 * looked up, then what they point at (its target, task, live slots and
 * trails), then the slots and trail records themselves (and, when it
 * thinks, its task's function and data in the script state), and last the
 * trails' newest and oldest points.  Called with the index of the pilot
 * whose turn starts; think says which pass it is.
 */
/* Pilots updated between two looks for a quit request. */
#define PILOTS_QUIT_CHECK 64
#define PILOTS_AHEAD_RECORD 6
#define PILOTS_AHEAD_IDS    5
#define PILOTS_AHEAD_LINKS  4
#define PILOTS_AHEAD_SLOTS  2
#define PILOTS_AHEAD_POINTS 1
/* What firing the active set reads in a think: the set's list of slots,
 * then the slots (their second lines only for launchers and bays). */
static void pilots_prefetchFiring( int i, int n )
{
   if ( i + PILOTS_AHEAD_SLOTS < n ) {
      const Pilot *p = pilot_stack[i + PILOTS_AHEAD_SLOTS];
      ai_prefetch( p );
      if ( p->active_set >= 0 && p->active_set < PILOT_WEAPON_SETS )
         __builtin_prefetch( p->weapon_sets[p->active_set].slots );
   }
   if ( i + PILOTS_AHEAD_POINTS < n ) {
      const Pilot *p = pilot_stack[i + PILOTS_AHEAD_POINTS];
      if ( p->active_set < 0 || p->active_set >= PILOT_WEAPON_SETS )
         return;
      const PilotWeaponSet *ws = &p->weapon_sets[p->active_set];
      for ( int k = 0; k < array_size( ws->slots ); k++ ) {
         __builtin_prefetch( ws->slots[k].slot );
         if ( ws->slots[k].ammo )
            __builtin_prefetch( (const char *)ws->slots[k].slot + 64 );
      }
   }
}

static void pilots_prefetch( int i, int think )
{
   int n = array_size( pilot_stack );
   if ( i + PILOTS_AHEAD_RECORD < n ) {
      const Pilot *p = pilot_stack[i + PILOTS_AHEAD_RECORD];
      for ( size_t off = 0; off < offsetof( Pilot, stats ); off += 64 )
         __builtin_prefetch( (const char *)p + off );
      __builtin_prefetch( &p->stats.time_speedup );
      __builtin_prefetch( &p->stats.stress_dissipation );
   }
   if ( i + PILOTS_AHEAD_IDS < n ) {
      const Pilot *p = pilot_stack[i + PILOTS_AHEAD_IDS];
      if ( p->target != p->id )
         pilot_prefetchIdSlot( p->target );
   }
   if ( i + PILOTS_AHEAD_LINKS < n ) {
      const Pilot *p = pilot_stack[i + PILOTS_AHEAD_LINKS];
      if ( p->target != p->id )
         pilot_prefetchId( p->target );
      if ( think ) {
         __builtin_prefetch( p->task );
         if ( p->active_set >= 0 && p->active_set < PILOT_WEAPON_SETS ) {
            const PilotWeaponSet *ws = &p->weapon_sets[p->active_set];
            __builtin_prefetch( ws );
            __builtin_prefetch( (const char *)( ws + 1 ) - 1 );
         }
      } else {
         __builtin_prefetch( p->outfits_live );
         __builtin_prefetch( p->trails );
      }
   }
   if ( think ) {
      pilots_prefetchFiring( i, n );
      return;
   }
   if ( i + PILOTS_AHEAD_SLOTS < n ) {
      const Pilot          *p    = pilot_stack[i + PILOTS_AHEAD_SLOTS];
      const PilotLiveSlots *live = p->outfits_live;
      for ( int k = 0; live != NULL && k < live->n; k++ ) {
         __builtin_prefetch( live->slot[k] );
         if ( k >= 32 || ( live->ammo >> k & 1 ) )
            __builtin_prefetch( (const char *)live->slot[k] + 64 );
      }
      for ( int k = 0; k < array_size( p->trails ); k++ )
         __builtin_prefetch( p->trails[k] );
   }
   if ( i + PILOTS_AHEAD_POINTS < n ) {
      const Pilot *p = pilot_stack[i + PILOTS_AHEAD_POINTS];
      for ( int k = 0; k < array_size( p->trails ); k++ ) {
         const Trail *t = p->trails[k];
         if ( trail_size( t ) == 0 )
            continue;
         __builtin_prefetch( &trail_at( t, t->iread ) );
         __builtin_prefetch( &trail_at( t, t->iwrite - 1 ) );
         __builtin_prefetch( &trail_at( t, t->iwrite - 2 ) );
      }
   }
}

void pilots_update( double dt )
{
   /* The marked pilots leave the stack in one pass, keeping the order of
    * the others (one erase each would cost the whole stack per death in a
    * big fight), and are freed afterwards: freeing may look the stack up
    * (dock pilots).  They leave the lookup by id with the stack, which
    * pilot_get's count of unlisted pilots relies on. */
   static Pilot **marked = NULL; /* Whole run: reused every update. */
   int            n      = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( !pilot_isFlag( p, PILOT_DELETE ) )
         pilot_stack[n++] = p;
      else {
         if ( marked == NULL )
            marked = array_create( Pilot * );
         array_push_back( &marked, p );
         pilot_unlist( p );
      }
   }
   if ( array_size( marked ) > 0 ) {
      array_erase( &pilot_stack, &pilot_stack[n], array_end( pilot_stack ) );
      for ( int i = 0; i < array_size( marked ); i++ )
         pilots_freeMarked( marked[i] );
      array_erase( &marked, array_begin( marked ), array_end( marked ) );
   }

   /* Thinking may create or delete pilots; the stack is reread every turn.
    * Nobody moves while pilots think (they only steer), so the AI's searches
    * may look through the pilot grid. */
   pgrid_hold();
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      /* In a crowd of tens of thousands a step takes seconds: a quit
       * request cuts it short, the pilots not reached wait for the next. */
      if ( i % PILOTS_QUIT_CHECK == PILOTS_QUIT_CHECK - 1 && qorv_quitRequested() )
         break;
      Pilot *p = pilot_stack[i];
      pilots_prefetch( i, 1 );
      if ( !pilot_canThink( p ) )
         continue;
      if ( pilot_isFlag( p, PILOT_HYP_PREP ) )
         pilot_hyperspace( p, dt );
      else if ( pilot_isFlag( p, PILOT_HYP_END ) )
         pilot_arriving( p );
      else if ( !pilot_isFlag( p, PILOT_BOARDING ) &&
                !pilot_isFlag( p, PILOT_REFUELBOARDING ) &&
                !pilot_isFlag( p, PILOT_LANDING ) && !pilot_isFlag( p, PILOT_TAKEOFF ) )
         p->think( p, dt );
   }
   pgrid_release();

   /* Each pilot moves in its own turn: a blast then only looks at the
    * pilots near it, as the grid keeps how far any has moved since. */
   pgrid_beginMoves();
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      if ( i % PILOTS_QUIT_CHECK == PILOTS_QUIT_CHECK - 1 && qorv_quitRequested() )
         break;
      Pilot *p = pilot_stack[i];
      pilots_prefetch( i, 0 );
      pgrid_turn( i );
      if ( pilot_isFlag( p, PILOT_DELETE ) || pilot_isFlag( p, PILOT_HIDE ) ||
           p->update == NULL )
         continue;
      p->update( p, dt );
   }
   pgrid_turn( -1 );
   pgrid_endMoves();
}
