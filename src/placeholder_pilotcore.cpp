/*
 * Stand-ins for functions of modules that are being built elsewhere, so the
 * pilot module links and runs; each does nothing or returns the neutral value.
 */
#include <math.h>
#include <stdarg.h>

#include "ai.h"
#include "commodity.h"
#include "faction.h"
#include "hook.h"
#include "pilot.h"
#include "player.h"
#include "space.h"
#include "weapon.h"

/* Sets the target and resets every seeker's lock-on. */
void pilot_setTarget( Pilot *p, unsigned int id )
{
   p->target = id;
}

/* Whether p may target the pilot (sensors decide detection). */
int pilot_validTarget( const Pilot *p, const Pilot *target )
{
   (void)p;
   static const int excluded[] = { PILOT_DISABLED, PILOT_INVINCIBLE, PILOT_DELETE,
                                   PILOT_DEAD, PILOT_INVISIBLE, PILOT_HIDE };
   for ( int f : excluded )
      if ( pilot_isFlag( target, f ) )
         return 0;
   return 1;
}

static int pilot_isPlayerSide( const Pilot *p )
{
   return p->faction == FACTION_PLAYER || faction_isPlayerFriend( p->faction );
}

/* Hostility to the player by flags and standing. */
int pilot_isHostile( const Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_FRIENDLY ) || pilot_isFlag( p, PILOT_BRIBED ) )
      return 0;
   if ( pilot_isPlayerSide( p ) )
      return pilot_isFlag( p, PILOT_HOSTILE );
   return pilot_isFlag( p, PILOT_HOSTILE ) || faction_isPlayerEnemy( p->faction );
}

/* Friendliness to the player by flags and standing. */
int pilot_isFriendly( const Pilot *p )
{
   return pilot_isFlag( p, PILOT_FRIENDLY ) ||
          ( pilot_isPlayerSide( p ) && !pilot_isFlag( p, PILOT_HOSTILE ) );
}

/* Clears the hostile flag and the player's hostile counters. */
void pilot_rmHostile( Pilot *p )
{
   (void)p;
}

/* Runs the pilot's and the global hooks of a type. */
int pilot_runHook( Pilot *p, int type )
{
   (void)p;
   (void)type;
   return 0;
}

/* Runs the pilot's and the global hooks of a type with parameters. */
int pilot_runHookParam( Pilot *p, int type, const HookParam *param, int nparam )
{
   (void)p;
   (void)type;
   (void)param;
   (void)nparam;
   return 0;
}

/*
 * Leads a moving target: the time t at which a shot of speed s meets it,
 * then the direction to where the target will be.  Pilots carry no weapon
 * sets yet, so the shot speed is 0 and a target at rest is aimed at directly.
 */
double pilot_aimAngle( const Pilot *p, const Pilot *target )
{
   const double s  = 0.;
   double       wx = p->solid->vel.x - target->solid->vel.x;
   double       wy = p->solid->vel.y - target->solid->vel.y;
   double       dx = target->solid->pos.x - p->solid->pos.x;
   double       dy = target->solid->pos.y - p->solid->pos.y;
   double       d  = hypot( dx, dy );
   double       a  = s * s - ( wx * wx + wy * wy );
   double       t  = 0.;
   if ( a != 0. && d > 0. ) {
      double nx = p->solid->pos.y - target->solid->pos.y;
      double ny = target->solid->pos.x - p->solid->pos.x;
      double q  = ( nx * wx + ny * wy ) / d;
      double c  = s * s - q * q;
      if ( c > 0. ) {
         double r  = sqrt( c );
         double pp = ( wx * dx + wy * dy ) / d;
         t         = ( r - pp ) * d / a;
         if ( t < 0. )
            t = fmax( 0., -( r + pp ) * d / a );
      }
   }
   return atan2( dy - wy * t, dx - wx * t );
}

/* Outfits carry no projectile speed yet: every shot counts speed 1. */
double pilot_weapFlyTime( const struct Outfit_ *o, const Pilot *p, double tx, double ty,
                          double tvx, double tvy )
{
   (void)o;
   double rx = tx - p->solid->pos.x, ry = ty - p->solid->pos.y;
   double d  = hypot( rx, ry );
   double vx = p->solid->vel.x - tvx, vy = p->solid->vel.y - tvy;
   double s2 = 1.;
   if ( d <= 0. )
      return 0.;
   double vpar  = ( vx * rx + vy * ry ) / d;
   double vperp2 = vx * vx + vy * vy - vpar * vpar;
   double g      = s2 - ( vx * vx + vy * vy );
   if ( g == 0. || s2 - vperp2 <= 0. )
      return HUGE_VAL;
   double root = sqrt( s2 - vperp2 );
   double t1   = d * ( root - vpar ) / g;
   if ( t1 >= 0. )
      return t1;
   double t2 = -d * ( root + vpar ) / g;
   return ( t2 >= 0. ) ? t2 : HUGE_VAL;
}

/* Draws the ship. */
void pilot_render( Pilot *p, double dt )
{
   (void)p;
   (void)dt;
}

/* Draws the hail icon and speech text. */
void pilot_renderOverlay( Pilot *p, double dt )
{
   (void)p;
   (void)dt;
}

/* Creates the engine trails. */
void pilot_init_trails( Pilot *p )
{
   (void)p;
}

/* Samples the engine trails. */
void pilot_sample_trails( Pilot *p, int force )
{
   (void)p;
   (void)force;
}

/* Recomputes every derived figure from ship, outfits, cargo and intrinsic stats. */
void pilot_calcStats( Pilot *p )
{
   p->stats = p->intrinsic_stats;
}

/* Puts an outfit in a slot. */
int pilot_addOutfitRaw( Pilot *p, const struct Outfit_ *outfit, PilotOutfitSlot *s )
{
   (void)p;
   s->outfit = outfit;
   return 0;
}

/* Builds the weapon sets automatically. */
void pilot_weaponAuto( Pilot *p )
{
   (void)p;
}

/* Switches a slot off. */
int pilot_outfitOff( Pilot *p, PilotOutfitSlot *o )
{
   (void)p;
   (void)o;
   return 0;
}

/* Switches every slot off. */
int pilot_outfitOffAll( Pilot *p )
{
   (void)p;
   return 0;
}

/* Shuts down an overheated afterburner. */
void pilot_afterburnOver( Pilot *p )
{
   pilot_rmFlag( p, PILOT_AFTERBURNER );
}

/* Most ammunition an outfit holds on the pilot. */
int pilot_maxAmmoO( const Pilot *p, const struct Outfit_ *o )
{
   (void)p;
   (void)o;
   return 0;
}

/* Adds ammunition to a slot. */
int pilot_addAmmo( Pilot *p, PilotOutfitSlot *s, const struct Outfit_ *ammo, int quantity )
{
   (void)p;
   (void)s;
   (void)ammo;
   (void)quantity;
   return 0;
}

/* Fills every launcher and bay. */
void pilot_fillAmmo( Pilot *p )
{
   (void)p;
}

/* Fires a weapon set. */
int pilot_weapSetFire( Pilot *p, PilotWeaponSet *ws, int level )
{
   (void)p;
   (void)ws;
   (void)level;
   return 0;
}

/* Adds cargo. */
int pilot_cargoAddRaw( Pilot *p, const struct Commodity_ *cargo, int quantity, unsigned int id )
{
   (void)p;
   (void)cargo;
   (void)quantity;
   (void)id;
   return 0;
}

/* Removes all (ordinary) cargo. */
int pilot_cargoRmAll( Pilot *p, int cleanup )
{
   (void)p;
   (void)cleanup;
   return 0;
}

/* Finishes an AI boarding. */
void pilot_boardComplete( Pilot *p )
{
   pilot_rmFlag( p, PILOT_BOARDING );
}

/* Shows a HUD message. */
void player_message( const char *fmt, ... )
{
   (void)fmt;
}

/* The player's controls. */
void player_think( Pilot *pplayer, double dt )
{
   (void)pplayer;
   (void)dt;
}

/* The player's update: the pilot update of its ship. */
void player_update( Pilot *pplayer, double dt )
{
   pilot_update( pplayer, dt );
}

/* The player's sound upkeep. */
void player_updateSpecific( Pilot *pplayer, double dt )
{
   (void)pplayer;
   (void)dt;
}

/* Sets the player's thrust. */
void player_accel( double acc )
{
   (void)acc;
}

/* Ends autonav. */
void player_autonavEnd( void )
{
}

/* Resets autonav's time compression. */
void player_autonavResetSpeed( void )
{
}

/* Decides on autonav's time compression. */
int player_autonavShouldResetSpeed( void )
{
   return 0;
}

/* Binds an AI profile and runs its creation. */
int ai_pinit( Pilot *p, const char *ai )
{
   (void)p;
   (void)ai;
   return 0;
}

/* One AI think cycle. */
void ai_think( Pilot *pilot, double dt )
{
   (void)pilot;
   (void)dt;
}

/* Frees a task list. */
void ai_freetask( struct Task_ *t )
{
   (void)t;
}

/* Gives back a pilot's presence. */
void system_rmCurrentPresence( StarSystem *sys, int64_t faction, double amount )
{
   (void)sys;
   (void)faction;
   (void)amount;
}

/* An explosion with splash damage. */
void expl_explode( double x, double y, double vx, double vy, double radius,
                   const struct Damage_ *dmg )
{
   (void)x;
   (void)y;
   (void)vx;
   (void)vy;
   (void)radius;
   (void)dmg;
}

/* Jettisoned cargo effects. */
void commodity_Jettison( unsigned int pilot, int quantity )
{
   (void)pilot;
   (void)quantity;
}
