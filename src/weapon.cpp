/*
 * Projectiles: creation, the per-step update with its collision passes,
 * hits on pilots and asteroids, explosions, drawing and freeing.
 *
 * A step marks spent projectiles destroyed and leaves them in place; the
 * update driver purges each layer afterwards, so indices stay valid while
 * a layer is walked.
 */
#include "weapon.h"

#include <algorithm>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "ai.h"
#include "array.h"
#include "asteroid.h"
#include "camera.h"
#include "collision.h"
#include "colour.h"
#include "damagetype.h"
#include "faction.h"
#include "hook.h"
#include "log.h"
#include "mat4.h"
#include "music.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"
#include "outfit.h"
#include "pgrid.h"
#include "pilot.h"
#include "pilot_ew.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "rng.h"
#include "sound.h"
#include "space.h"
#include "spfx.h"

Weapon **wbackLayer  = NULL; /* Per system. */
Weapon **wfrontLayer = NULL; /* Per system. */
Vbo     *weapon_vbo     = NULL; /* Per system. */
float   *weapon_vboData = NULL; /* Per system. */
size_t   weapon_vboSize = 0;    /* Per system. */

/* Heat above which shots spread, and the spread at its maximum. */
#define WEAPON_HEAT_SPREAD_T 500.
#define WEAPON_HEAT_SPREAD_RANGE 600.
#define WEAPON_HEAT_SPREAD_MAX 0.6632251157578453 /* 38 degrees. */

static void weapon_renderFree( void );

/* ---------------------------------------------------------------------
 * Small queries.
 * --------------------------------------------------------------------- */

static double weapon_clamp01( double v )
{
   return std::clamp( v, 0., 1. );
}

static double weapon_normAngle( double a )
{
   if ( a < 0. )
      a += 2. * M_PI;
   else if ( a >= 2. * M_PI )
      a -= 2. * M_PI;
   return a;
}

static int weapon_isBeam( const Weapon *w )
{
   return w->outfit != NULL && outfit_isBeam( w->outfit );
}

/* Guided missiles only ever hit their own target.  The outfit is asked
 * first: the launcher lies on a line of the record a bolt's step does not
 * otherwise read. */
static int weapon_isGuided( const Weapon *w )
{
   return w->outfit != NULL && outfit_isSeeker( w->outfit ) && w->launcher != NULL;
}

/* The sprite sheet of a bolt or missile, or null. */
static const Texture *weapon_gfx( const Weapon *w )
{
   if ( outfit_isBolt( w->outfit ) )
      return w->outfit->u.blt.gfx_space;
   if ( w->outfit->type == OUTFIT_TYPE_AMMO )
      return w->outfit->u.amm.gfx_space;
   return NULL;
}

/* The polygon of a sheet's cell, or null when there are none. */
static const CollPoly *weapon_cellPoly( const CollPoly *polys, const Texture *gfx, int sx,
                                        int sy )
{
   if ( polys == NULL || gfx == NULL )
      return NULL;
   int k = sy * (int)gfx->sx + sx;
   if ( k < 0 || k >= array_size( polys ) )
      return NULL;
   return &polys[k];
}

static const CollPoly *weapon_poly( const Weapon *w )
{
   const CollPoly *polys = NULL;
   if ( outfit_isBolt( w->outfit ) )
      polys = w->outfit->u.blt.polygons;
   else if ( w->outfit->type == OUTFIT_TYPE_AMMO )
      polys = w->outfit->u.amm.polygons;
   return weapon_cellPoly( polys, weapon_gfx( w ), w->sx, w->sy );
}

static const CollPoly *pilot_poly( const Pilot *p )
{
   return weapon_cellPoly( p->ship->polygons, p->ship->gfx_space, p->tsx, p->tsy );
}

static int weapon_pilotUntouchable( const Pilot *p )
{
   return pilot_isFlag( p, PILOT_INVINCIBLE ) || pilot_isFlag( p, PILOT_HIDE );
}

/* The player's side: the player's faction, or led by the player. */
static int weapon_playerSide( const Pilot *p )
{
   return p->faction == FACTION_PLAYER || p->parent == PLAYER_ID;
}

/* The shooter's asteroid target, or null. */
static Asteroid *weapon_navAsteroid( const Pilot *p )
{
   if ( cur_system == NULL || p->nav_anchor < 0 || p->nav_asteroid < 0 ||
        p->nav_anchor >= array_size( cur_system->asteroids ) )
      return NULL;
   AsteroidField *fld = &cur_system->asteroids[p->nav_anchor];
   if ( fld->asteroids == NULL || p->nav_asteroid >= fld->nb )
      return NULL;
   return &fld->asteroids[p->nav_asteroid];
}

static const Texture *asteroid_gfx( const Asteroid *a )
{
   if ( a->type < 0 || a->type >= array_size( asteroid_types ) )
      return NULL;
   const AsteroidType *at = &asteroid_types[a->type];
   if ( a->gfxID < 0 || a->gfxID >= array_size( at->gfxs ) )
      return NULL;
   return at->gfxs[a->gfxID];
}

static void weapon_setDamageMods( Weapon *w, double dam, double dis )
{
   w->dam_mod        = dam;
   w->dam_as_dis_mod = weapon_clamp01( dis );
}

/* Turrets, and every gun of a ship with turret conversion, use the turret
 * stats; creation and the beams' per-step refresh share this rule. */
static int weapon_usesTurretStats( const Outfit *o, const Pilot *parent )
{
   return outfit_isTurret( o ) || parent->stats.turret_conversion;
}

static void weapon_gunDamageMods( Weapon *w, const Pilot *parent )
{
   if ( weapon_usesTurretStats( w->outfit, parent ) )
      weapon_setDamageMods( w, parent->stats.tur_damage, parent->stats.tur_dam_as_dis );
   else
      weapon_setDamageMods( w, parent->stats.fwd_damage, parent->stats.fwd_dam_as_dis );
}

/* ---------------------------------------------------------------------
 * Creation.
 * --------------------------------------------------------------------- */

double weapon_aimTurret( const Pilot *parent, const Pilot *t, const Vec2 *pos,
                         const Vec2 *vel, double dir, double swivel, double time,
                         double trackmin, double trackmax )
{
   double tx, ty, tvx, tvy;
   if ( t != NULL ) {
      tx  = t->solid->pos.x;
      ty  = t->solid->pos.y;
      tvx = t->solid->vel.x;
      tvy = t->solid->vel.y;
   } else {
      const Asteroid *a = weapon_navAsteroid( parent );
      if ( a == NULL )
         return dir;
      tx  = a->pos.x;
      ty  = a->pos.y;
      tvx = a->vel.x;
      tvy = a->vel.y;
   }
   if ( isinf( time ) )
      time = 0.;
   double rx = tx - pos->x, ry = ty - pos->y;
   double lx = rx + ( tvx - vel->x ) * time, ly = ry + ( tvy - vel->y ) * time;
   double a_lead = atan2( ly, lx );
   double a      = a_lead;
   if ( t != NULL ) {
      double track = pilot_weaponTrack( parent, t, trackmin, trackmax );
      a = atan2( ( 1. - track ) * ry + track * ly, ( 1. - track ) * rx + track * lx );
   }
   if ( parent->stats.turret_conversion )
      swivel = M_PI;
   double off = angle_diff( dir, a );
   if ( fabs( off ) > swivel )
      a = dir + copysign( swivel, off );
   if ( fabs( angle_diff( dir, a_lead ) ) < fabs( angle_diff( a, a_lead ) ) )
      return dir;
   return a;
}

/* The target pilot a shot aims at: none for 0 or the shooter itself. */
static const Pilot *weapon_aimTarget( const Weapon *w, const Pilot *parent )
{
   if ( w->target == 0 || w->target == parent->id )
      return NULL;
   return pilot_get( w->target );
}

/* Sets up the body in a projectile's record and returns it. */
static Solid *weapon_initBody( Weapon *w, double mass, double dir, const Vec2 *pos,
                               const Vec2 *vel, int type )
{
   solid_init( &w->body, mass, dir, pos, vel, type );
   return &w->body;
}

/* Whether the projectile's body is the one in its record (a projectile put
 * together by other means may have a body of its own to free). */
static int weapon_ownsBody( const Weapon *w )
{
   return w->solid == &w->body;
}

/* The layer update's reads of a shot: its first line, the body and its
 * faction, three lines end to end; a shot that steers or leaves a trail
 * (WEAPON_FLAG_LINKS) also reads the fourth. */
static_assert( offsetof( Weapon, body ) == 64 && offsetof( Weapon, trail ) == 3 * 64 &&
                  offsetof( Weapon, real_vel ) + sizeof( double ) <= 4 * 64,
               "a bolt's step reads three lines, a missile's four" );

static void weapon_createBolt( Weapon *w, const Outfit *o, double T, double dir,
                               const Vec2 *pos, const Vec2 *vel, const Pilot *parent,
                               double time )
{
   const BoltSpec *b = &o->u.blt;
   double rdir = weapon_aimTurret( parent, weapon_aimTarget( w, parent ), pos, vel, dir,
                                   b->swivel, time, b->rdr_range, b->rdr_range_max );
   weapon_gunDamageMods( w, parent );

   /* An overheated gun scatters its shots: a normal spread cut at two
    * standard deviations, widening with the slot's temperature. */
   double c     = ( T - WEAPON_HEAT_SPREAD_T ) / WEAPON_HEAT_SPREAD_RANGE;
   double sigma = ( c < 0. ) ? 0. : ( c > 1. ) ? WEAPON_HEAT_SPREAD_MAX : c * WEAPON_HEAT_SPREAD_MAX;
   if ( sigma > 0. )
      rdir += sigma * NormalInverse( 0.022750132 + 0.954499736 * randfp() );
   rdir = weapon_normAngle( rdir );

   Vec2 v;
   vect_cset( &v, vel->x + b->speed * cos( rdir ), vel->y + b->speed * sin( rdir ) );
   w->timer   = ( b->speed > 0. ) ? b->range / b->speed : 0.;
   w->falloff = ( b->speed > 0. ) ? ( b->range - b->falloff ) / b->speed : 0.;
   w->solid   = weapon_initBody( w, 1., rdir, pos, &v, 1 );
   w->voice   = sound_playPos( b->sound, pos->x, pos->y, v.x, v.y );
   if ( b->gfx_space != NULL )
      gl_getSpriteFromDir( &w->sx, &w->sy, b->gfx_space, rdir );
}

static void weapon_createAmmo( Weapon *w, const Outfit *launcher, double dir,
                               const Vec2 *pos, const Vec2 *vel, const Pilot *parent,
                               double time )
{
   const Outfit *ammo = launcher->u.lau.ammo;
   w->outfit          = ammo;
   w->launcher        = launcher;
   double rdir        = dir;
   if ( ammo->type == OUTFIT_TYPE_AMMO ) {
      const Pilot *t = weapon_aimTarget( w, parent );
      if ( t != NULL || weapon_navAsteroid( parent ) != NULL ) {
         double swivel = ( launcher->type == OUTFIT_TYPE_TURRET_LAUNCHER )
                            ? M_PI
                            : launcher->u.lau.swivel;
         rdir = weapon_aimTurret( parent, t, pos, vel, dir, swivel, time,
                                  launcher->u.lau.rdr_range, launcher->u.lau.rdr_range_max );
      }
   }
   weapon_setDamageMods( w, parent->stats.launch_damage, parent->stats.launch_dam_as_dis );

   const AmmoSpec *a = &ammo->u.amm;
   rdir              = weapon_normAngle( rdir );
   Vec2 v;
   vect_cset( &v, vel->x + a->speed * cos( rdir ), vel->y + a->speed * sin( rdir ) );
   w->real_vel = hypot( v.x, v.y );
   w->timer    = a->duration * parent->stats.launch_range;
   w->solid    = weapon_initBody( w, ammo->mass, rdir, pos, &v, 2 );
   if ( a->thrust != 0. ) {
      w->solid->thrust    = ammo->mass * a->thrust;
      w->solid->speed_max = a->speed;
   }
   if ( outfit_isSeeker( ammo ) ) {
      w->think = think_seeker;
      w->flags |= WEAPON_FLAG_LINKS;
      Pilot *t = pilot_get( w->target );
      if ( t != NULL )
         t->lockons++;
   }
   w->voice = sound_playPos( a->sound, pos->x, pos->y, v.x, v.y );
   if ( a->gfx_space != NULL )
      gl_getSpriteFromDir( &w->sx, &w->sy, a->gfx_space, rdir );
   if ( a->trail_spec != NULL ) {
      w->trail = spfx_trail_create( a->trail_spec );
      w->flags |= WEAPON_FLAG_LINKS;
   }
}

static void weapon_createBeam( Weapon *w, const Outfit *o, double dir, const Vec2 *pos,
                               const Vec2 *vel, const Pilot *parent )
{
   double rdir = dir;
   if ( weapon_usesTurretStats( o, parent ) ) {
      const Pilot    *t = weapon_aimTarget( w, parent );
      const Asteroid *a = weapon_navAsteroid( parent );
      if ( t != NULL )
         rdir = atan2( t->solid->pos.y - pos->y, t->solid->pos.x - pos->x );
      else if ( a != NULL )
         rdir = atan2( a->pos.y - pos->y, a->pos.x - pos->x );
   }
   rdir     = weapon_normAngle( rdir );
   w->r     = (float)randfp();
   w->solid = weapon_initBody( w, 1., rdir, pos, vel, 1 );
   w->timer = o->u.bem.duration;
   w->think = think_beam;
   w->flags |= WEAPON_FLAG_LINKS;
   w->voice = sound_playPos( o->u.bem.sound, pos->x, pos->y, vel->x, vel->y );
   weapon_gunDamageMods( w, parent );
}

Weapon *weapon_create( const Outfit *o, const Vec2 *pos, const Vec2 *vel, const Pilot *parent,
                       unsigned int target, double T, double dir, double time )
{
   Weapon *w = (Weapon *)array_allocLined( sizeof( Weapon ) );
   if ( w == NULL ) {
      WARN( "Out of Memory" );
      return NULL;
   }
   w->outfit   = o;
   w->dam_mod  = 1.;
   w->strength = 1.;
   w->faction  = parent->faction;
   w->parent   = parent->id;
   w->target   = target;
   w->voice    = -1;
   Pilot *t    = pilot_get( target );
   if ( t != NULL )
      t->projectiles++;

   switch ( o->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_TURRET_BOLT:
      weapon_createBolt( w, o, T, dir, pos, vel, parent, time );
      break;
   case OUTFIT_TYPE_BEAM:
   case OUTFIT_TYPE_TURRET_BEAM:
      weapon_createBeam( w, o, dir, pos, vel, parent );
      break;
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER:
      weapon_createAmmo( w, o, dir, pos, vel, parent, time );
      break;
   default:
      WARN( "Weapon of type '%s' has no create implemented yet!", outfit_getType( o ) );
      w->solid = weapon_initBody( w, 1., dir, pos, vel, 1 );
      break;
   }
   w->life = w->timer;
   return w;
}

/* Keeps the radar's buffer as large as both layers can hold. */
static void weapon_sizeVbo( void )
{
   size_t n = ( wbackLayer != NULL ? array_capacity( wbackLayer ) : 0 ) +
              ( wfrontLayer != NULL ? array_capacity( wfrontLayer ) : 0 );
   if ( n == weapon_vboSize )
      return;
   float *data = (float *)realloc( weapon_vboData, n * WEAPON_VBO_SLOT );
   if ( data == NULL ) {
      WARN( "Out of Memory" );
      return;
   }
   weapon_vboData = data;
   weapon_vboSize = n;
   if ( gl_screen.context == NULL )
      return;
   gl_vboDestroy( weapon_vbo );
   weapon_vbo = gl_vboCreateStream( (GLsizei)( n * WEAPON_VBO_SLOT ) );
}

void weapon_exit( void )
{
   gl_vboDestroy( weapon_vbo );
   weapon_vbo = NULL;
   free( weapon_vboData );
   weapon_vboData = NULL;
   weapon_vboSize = 0;
   weapon_renderFree();
}

void weapon_add( const Outfit *o, const Vec2 *pos, const Vec2 *vel, const Pilot *parent,
                 unsigned int target, double T, double dir, double time )
{
   /* A script or a data pack can hand any outfit here: refusing it keeps
    * the game running. */
   if ( !outfit_isBolt( o ) && !outfit_isLauncher( o ) ) {
      WARN( "Trying to create a Weapon from a non-Weapon type Outfit" );
      return;
   }
   if ( outfit_isLauncher( o ) && o->u.lau.ammo == NULL ) {
      WARN( "Launcher '%s' has no ammunition", o->name );
      return;
   }
   Weapon *w = weapon_create( o, pos, vel, parent, target, T, dir, time );
   if ( w == NULL )
      return;
   Weapon ***layer = ( parent->id == PLAYER_ID ) ? &wfrontLayer : &wbackLayer;
   if ( *layer == NULL )
      *layer = array_create( Weapon * );
   array_push_back( layer, w );
   weapon_sizeVbo();
}

/* ---------------------------------------------------------------------
 * Hits.
 * --------------------------------------------------------------------- */

/* Whether the projectile may hit the pilot at all, before any geometry. */
static int weapon_canHit( const Weapon *w, const Pilot *parent, const Pilot *p )
{
   if ( p->id == w->parent || weapon_pilotUntouchable( p ) || p->faction == w->faction )
      return 0;
   if ( pilot_isFlag( p, PILOT_LANDING ) || pilot_isFlag( p, PILOT_TAKEOFF ) ||
        pilot_isFlag( p, PILOT_DEAD ) )
      return 0;
   if ( ( parent != NULL && parent->parent == PLAYER_ID ) || w->faction == FACTION_PLAYER ) {
      if ( pilot_isFlag( p, PILOT_INVINC_PLAYER ) )
         return 0;
      return ( parent != NULL && parent->target == p->id ) || pilot_isHostile( p );
   }
   if ( parent == NULL )
      return areEnemies( w->faction, p->faction );
   if ( parent->target == p->id )
      return 1;
   if ( weapon_playerSide( p ) )
      return pilot_isHostile( parent ) || areEnemies( w->faction, p->faction );
   return areEnemies( w->faction, p->faction );
}

static void weapon_hitEffect( const Outfit *o, const Pilot *p, const Vec2 *pos )
{
   int effect = ( p->shield > 0. ) ? ( outfit_isBeam( o )              ? o->u.bem.spfx_shield
                                       : outfit_isBolt( o )            ? o->u.blt.spfx_shield
                                                                       : o->u.amm.spfx_shield )
                                   : outfit_spfxArmour( o );
   int layer = ( p->id == PLAYER_ID ) ? SPFX_LAYER_FRONT : SPFX_LAYER_MIDDLE;
   if ( effect >= 0 )
      spfx_add( effect, pos->x, pos->y, p->solid->vel.x, p->solid->vel.y, layer );
}

/* Tells the victim's side about a hit. */
static void weapon_notify( const Pilot *parent, Pilot *p, double damage )
{
   if ( parent == NULL || pilot_isFlag( p, PILOT_DISABLED ) )
      return;
   if ( weapon_playerSide( parent ) )
      weapon_hitAI( p, parent, damage );
   else
      ai_attacked( p, parent->id, damage );
}

/* A pilot hit by the player's side calling for help, and who shot it. */
typedef struct WeaponHearing_ {
   Pilot       *p;
   const Pilot *shooter;
   double       mod; /* the system's radar factor */
} WeaponHearing;

static void weapon_hearHit( int i, void *data )
{
   const WeaponHearing *c = (const WeaponHearing *)data;
   Pilot               *q = pilot_stack[i];
   if ( q == c->p || q->ai == NULL || pilot_isFlag( q, PILOT_DEAD ) ||
        pilot_isFlag( q, PILOT_DELETE ) )
      return;
   double dx = q->solid->pos.x - c->p->solid->pos.x, dy = q->solid->pos.y - c->p->solid->pos.y;
   if ( dx * dx + dy * dy <= 0.25 * c->mod * q->rdr_range )
      ai_getDistress( q, c->p, c->shooter );
}

void weapon_hitAI( Pilot *p, const Pilot *shooter, double dmg )
{
   double cap = p->shield_max + p->armour_max;
   if ( cap > 0. )
      p->player_damage += dmg / cap;
   if ( p->player_damage <= 0.09 && shooter->target != p->id )
      return;
   ai_attacked( p, shooter->id, dmg );

   /* The call for help reaches a pilot whose squared distance is within a
    * quarter of its (system-modified) radar range: the range is compared as
    * it is, not squared, so only pilots close by hear it.  The grid offers
    * the pilots that close to p under the largest radar range. */
   double        mod  = ( cur_system != NULL ) ? cur_system->rdr_range_mod : 1.;
   WeaponHearing call = { p, shooter, mod };
   double           range = pgrid_maxRange();
   std::vector<int> near;
   int              ok = -1;
   if ( range >= 0. ) {
      double r = sqrt( 0.25 * fabs( mod ) * range ) * ( 1. + 1e-9 ) + 1e-6;
      if ( !isinf( r ) && !isnan( r ) )
         ok = pgrid_within( p->solid->pos.x, p->solid->pos.y, r, near );
   }
   pgrid_eachInOrder( near, ok, weapon_hearHit, &call );

   pilot_setHostile( p );
}

void weapon_hit( Weapon *w, Pilot *p, const Vec2 *pos )
{
   const Damage *odmg = outfit_damage( w->outfit );
   double        k    = w->dam_mod * w->strength;
   Damage        dmg  = *odmg;
   dmg.damage         = std::max( 0., ( 1. - w->dam_as_dis_mod ) * k * odmg->damage );
   dmg.disable = std::max( 0., k * odmg->disable + k * odmg->damage * w->dam_as_dis_mod );

   int sound = ( w->outfit->type == OUTFIT_TYPE_AMMO ) ? w->outfit->u.amm.sound_hit
                                                       : w->outfit->u.blt.sound_hit;
   w->voice  = sound_playPos( sound, w->solid->pos.x, w->solid->pos.y, p->solid->vel.x,
                              p->solid->vel.y );
   double damage = weapon_pilotUntouchable( p )
                      ? 0.
                      : pilot_hit( p, w->solid, w->parent, &dmg, 1 );
   weapon_hitEffect( w->outfit, p, pos );
   weapon_notify( pilot_get( w->parent ), p, damage );
   w->flags |= WEAPON_FLAG_DESTROYED;
}

/* One step of a beam touching a pilot at one or two points. */
static void weapon_hitBeam( Weapon *w, const Pilot *parent, Pilot *p, const Vec2 pos[2],
                            double dt )
{
   const Damage *odmg = outfit_damage( w->outfit );
   double        k    = w->dam_mod * w->strength * dt;
   Damage        dmg  = *odmg;
   dmg.damage         = std::max( 0., ( 1. - w->dam_as_dis_mod ) * odmg->damage * k );
   dmg.disable = std::max( 0., odmg->disable * k + odmg->damage * k * w->dam_as_dis_mod );
   double damage = weapon_pilotUntouchable( p )
                      ? 0.
                      : pilot_hit( p, w->solid, w->parent, &dmg, 1 );

   /* Effects and AI notices every tenth of a second, hooks in between. */
   if ( w->effect_timer == -1. ) {
      weapon_hitEffect( w->outfit, p, &pos[0] );
      weapon_hitEffect( w->outfit, p, &pos[1] );
      w->effect_timer = -2.;
      weapon_notify( parent, p, damage );
      return;
   }
   pilot_runAttackedHooks( p, ( parent != NULL ) ? parent->id : 0, damage );
}

/* Whether segment (a, b) meets the box; the standard slab test. */
static int weapon_segmentMeetsBox( double ax, double ay, double bx, double by, double x0,
                                   double y0, double x1, double y1 )
{
   double t0 = 0., t1 = 1.;
   double d[2] = { bx - ax, by - ay }, o[2] = { ax, ay };
   double lo[2] = { x0, y0 }, hi[2] = { x1, y1 };
   for ( int k = 0; k < 2; k++ ) {
      if ( d[k] == 0. ) {
         if ( o[k] < lo[k] || o[k] > hi[k] )
            return 0;
         continue;
      }
      double ta = ( lo[k] - o[k] ) / d[k], tb = ( hi[k] - o[k] ) / d[k];
      if ( ta > tb )
         std::swap( ta, tb );
      t0 = std::max( t0, ta );
      t1 = std::min( t1, tb );
      if ( t0 > t1 )
         return 0;
   }
   return 1;
}

/* A beam segment against a placed polygon: the ends inside it, then the
 * edge crossings, closing edge first; how many points were found (0-2). */
static int weapon_beamPolygon( const CollPoly *poly, const Vec2 *ppos, double ax, double ay,
                               double bx, double by, Vec2 out[2] )
{
   /* A segment clear of the polygon's box has neither end inside it: the
    * box is looked at first, as it costs far less than the ends' tests and
    * most of the ships a beam is tried against are nowhere near it. */
   if ( !weapon_segmentMeetsBox( ax, ay, bx, by, ppos->x + poly->xmin, ppos->y + poly->ymin,
                                 ppos->x + poly->xmax, ppos->y + poly->ymax ) )
      return 0;
   int n    = 0;
   int in_a = pointInPolygon( poly, ppos, (float)ax, (float)ay );
   int in_b = pointInPolygon( poly, ppos, (float)bx, (float)by );
   if ( in_a )
      vect_cset( &out[n++], ax, ay );
   if ( in_b )
      vect_cset( &out[n++], bx, by );
   for ( int k = 0; k < poly->npt && n < 2; k++ ) {
      int i = ( k == 0 ) ? poly->npt - 1 : k - 1;
      int j = ( k == 0 ) ? 0 : k;
      if ( CollideLineLine( ax, ay, bx, by, poly->x[i] + ppos->x, poly->y[i] + ppos->y,
                            poly->x[j] + ppos->x, poly->y[j] + ppos->y, &out[n] ) == 1 )
         n++;
   }
   return n;
}

/* The contact test proper, once the pilot may be hit. */
static int weapon_contact( Weapon *w, const Pilot *parent, Pilot *p, double dt )
{
   if ( weapon_isGuided( w ) && p->id != w->target )
      return 0;
   const Texture *pgfx = p->ship->gfx_space;

   if ( weapon_isBeam( w ) ) {
      const Solid *s     = w->solid;
      double       range = w->outfit->u.bem.range;
      Vec2         pts[2];
      int          n     = 0;
      const CollPoly *poly = pilot_poly( p );
      if ( poly != NULL ) {
         n = weapon_beamPolygon( poly, &p->solid->pos, s->pos.x, s->pos.y,
                                 s->pos.x + range * cos( s->dir ),
                                 s->pos.y + range * sin( s->dir ), pts );
         if ( n == 1 )
            pts[1] = pts[0];
      } else if ( pgfx != NULL )
         n = CollideLineSprite( &s->pos, s->dir, range, pgfx, p->tsx, p->tsy, &p->solid->pos,
                                pts );
      if ( n > 0 )
         weapon_hitBeam( w, parent, p, pts, dt );
      return 0;
   }

   const CollPoly *wpoly = weapon_poly( w );
   const CollPoly *ppoly = pilot_poly( p );
   const Texture  *wgfx  = weapon_gfx( w );
   Vec2            crash;
   int             hit = 0;
   if ( wpoly != NULL && ppoly != NULL )
      hit = CollidePolygon( ppoly, &p->solid->pos, wpoly, &w->solid->pos, &crash );
   else if ( wgfx != NULL && pgfx != NULL )
      hit = CollideSprite( wgfx, w->sx, w->sy, &w->solid->pos, pgfx, p->tsx, p->tsy,
                           &p->solid->pos, &crash );
   if ( !hit )
      return 0;
   weapon_hit( w, p, &crash );
   return 1;
}

int weapon_checkPilCollide( Weapon *w, Pilot *p, double dt )
{
   const Pilot *parent = pilot_get( w->parent );
   if ( !weapon_canHit( w, parent, p ) )
      return 0;
   return weapon_contact( w, parent, p, dt );
}

/* Wears an asteroid's armour down; used up, it starts (or restarts) its
 * short countdown to exploding. */
static void asteroid_damage( Asteroid *a, const Damage *dmg )
{
   double darmour = 0.;
   dtype_calcDamage( NULL, &darmour, 1., NULL, dmg, NULL );
   a->armour -= darmour;
   if ( a->armour <= 0. ) {
      a->state = ASTEROID_EXPLODING;
      a->timer = 0.;
   }
}

void weapon_hitAst( Weapon *w, Asteroid *a, int layer, const Vec2 *pos )
{
   const Damage *odmg = outfit_damage( w->outfit );
   Damage        dmg  = *odmg;
   dmg.damage         = std::max( 0., w->dam_mod * w->strength * odmg->damage );
   dmg.disable        = 0.;
   int ammo           = ( w->outfit->type == OUTFIT_TYPE_AMMO );
   int sound          = ammo ? w->outfit->u.amm.sound_hit : w->outfit->u.blt.sound_hit;
   w->voice = sound_playPos( sound, w->solid->pos.x, w->solid->pos.y, a->vel.x, a->vel.y );
   /* The effect layer numbered as the shot's own: back-layer shots flash in
    * front, front-layer shots in the middle. */
   int effect = outfit_spfxArmour( w->outfit );
   if ( effect >= 0 )
      spfx_add( effect, pos->x, pos->y, a->vel.x, a->vel.y,
                ( layer == WEAPON_LAYER_BG ) ? SPFX_LAYER_FRONT : SPFX_LAYER_MIDDLE );
   w->flags |= WEAPON_FLAG_DESTROYED;
   if ( a->state != ASTEROID_EXPLODING )
      asteroid_damage( a, &dmg );
}

/* One step of a beam crossing an asteroid. */
static void weapon_hitAstBeam( Weapon *w, Asteroid *a, const Vec2 pts[2], double dt )
{
   const Damage *odmg = outfit_damage( w->outfit );
   Damage        dmg  = *odmg;
   dmg.damage         = std::max( 0., w->dam_mod * w->strength * odmg->damage * dt );
   dmg.disable        = 0.;
   asteroid_damage( a, &dmg );
   if ( w->effect_timer == -1. ) {
      int effect = outfit_spfxArmour( w->outfit );
      for ( int i = 0; i < 2 && effect >= 0; i++ )
         spfx_add( effect, pts[i].x, pts[i].y, a->vel.x, a->vel.y, SPFX_LAYER_MIDDLE );
      w->effect_timer = -2.;
   }
}

/* ---------------------------------------------------------------------
 * Explosions.
 * --------------------------------------------------------------------- */

/* The explosion effect for a blast radius; names looked up on first use. */
static int expl_effect( double r )
{
   static const struct {
      double      below;
      const char *name;
   } sizes[] = { { 20., "ExpS" },    { 35., "ExpM" },    { 50., "ExpL" },
                 { 100., "Exp200" }, { 150., "Exp300" }, { 200., "Exp400" },
                 { 250., "Exp500" }, { HUGE_VAL, "Exp600" } };
   static int ids[8];
   static int loaded = -1; /* Effect count when looked up: a reload looks again. */
   if ( loaded != spfx_count() ) {
      for ( int i = 0; i < 8; i++ )
         ids[i] = spfx_get( sizes[i].name );
      loaded = spfx_count();
   }
   for ( int i = 0; i < 8; i++ )
      if ( r < sizes[i].below )
         return ids[i];
   return ids[7];
}

/* An explosion going off: where, how far it reaches and what it does. */
typedef struct ExplBlast_ {
   double        x, y, radius;
   const Damage *dmg;
} ExplBlast;

/* The blast reaches the pilot at that index of the stack when its sprite
 * comes within the radius: it takes damage falling off with distance and a
 * push outwards. */
static void expl_hitPilot( int i, void *data )
{
   const ExplBlast *b = (const ExplBlast *)data;
   Pilot           *p = pilot_stack[i];
   double           r2 = b->radius * b->radius;
   double w  = ( p->ship != NULL && p->ship->gfx_space != NULL ) ? p->ship->gfx_space->sw : 0.;
   double dx = p->solid->pos.x - b->x, dy = p->solid->pos.y - b->y;
   double d2 = std::max( 0., dx * dx + dy * dy - w * w );
   if ( r2 <= d2 )
      return;
   Damage scaled = *b->dmg;
   scaled.damage = ( 1. - sqrt( d2 / r2 ) ) * b->dmg->damage;
   if ( weapon_pilotUntouchable( p ) )
      return;
   /* The push comes from a body as heavy as the blast, moving outwards. */
   Solid impact{};
   impact.mass = b->dmg->damage * b->dmg->damage / 30.;
   vect_cset( &impact.pos, b->x, b->y );
   vect_cset( &impact.vel, dx, dy );
   double done = pilot_hit( p, &impact, 0, &scaled, 1 );
   if ( p->id == PLAYER_ID )
      spfx_shake( done * done * 1e-4 );
}

/* The pilots are hit in stack order, as a pass over every pilot would hit
 * them; while the ships move one by one the grid offers only those the
 * blast can reach. */
void expl_explode( double x, double y, double vx, double vy, double radius, const Damage *dmg )
{
   int effect = expl_effect( radius );
   if ( effect >= 0 )
      spfx_add( effect, x, y, vx, vy, SPFX_LAYER_FRONT );

   ExplBlast        blast = { x, y, radius, dmg };
   std::vector<int> near;
   int              ok = pgrid_nearMoving( x, y, radius, near );
   pgrid_eachInOrder( near, ok, expl_hitPilot, &blast );
}

/* ---------------------------------------------------------------------
 * Update.
 * --------------------------------------------------------------------- */

/*
 * A uniform grid of the pilots' bounding boxes, built once per layer
 * update, so that each projectile only looks at the pilots near it.  The
 * candidates are visited in pilot-stack order, so a bolt crossing two
 * ships still hits the same one as a test of every pilot would.  The grid
 * always spans every pilot: when they lie further apart than
 * WEAPON_GRID_CELLS cells of WEAPON_GRID_CELL (a ship fleeing far out of
 * the system), the cells grow instead, since a pilot left outside the grid
 * would make every shot near it miss.
 */
#define WEAPON_GRID_CELL 256.
#define WEAPON_GRID_CELLS 256
namespace {
struct PilotGrid {
   Pilot             **stack = NULL;
   int                 n     = -1;
   double              x0 = 0., y0 = 0.;
   double              cw = WEAPON_GRID_CELL, ch = WEAPON_GRID_CELL; /* Cell size. */
   int                 nx = 0, ny = 0;
   std::vector<int>    start; /* Per cell, into idx; nx*ny + 1 entries. */
   std::vector<int>    idx;   /* Pilot indices, ascending within a cell. */
   std::vector<int>    mark;  /* Per pilot: last query stamp. */
   std::vector<double> box;   /* Per pilot: x0, y0, x1, y1 of its shape. */
   int                 stamp = 0;
   std::vector<int>    out;
};
PilotGrid wgrid; /* Per layer update. */
} // namespace

/* Half the extent of a pilot's collision shape (sprite or polygon). */
static double pilot_extent( const Pilot *p )
{
   double r = 0.;
   const Texture *gfx = p->ship->gfx_space;
   if ( gfx != NULL )
      r = 0.5 * std::max( gfx->sw, gfx->sh ) + 1.;
   const CollPoly *poly = pilot_poly( p );
   if ( poly != NULL )
      r = std::max( r, std::max( std::max( -poly->xmin, poly->xmax ),
                                 std::max( -poly->ymin, poly->ymax ) ) + 1. );
   return r;
}

/* The cell size and count along one axis of the given extent: cells of
 * WEAPON_GRID_CELL, or larger ones when that many would not reach. */
static void wgrid_axis( double extent, double *cell, int *n )
{
   *cell = WEAPON_GRID_CELL;
   if ( !( extent < WEAPON_GRID_CELL * WEAPON_GRID_CELLS ) ) {
      *cell = extent / ( WEAPON_GRID_CELLS - 1 );
      *n    = WEAPON_GRID_CELLS;
      return;
   }
   *n = ( extent > 0. ) ? (int)( extent / WEAPON_GRID_CELL ) + 1 : 1;
}

/* The cell of an offset from the grid's origin, held inside the grid. */
static int wgrid_cell( double offset, double cell, int n )
{
   double c = offset / cell;
   if ( !( c > 0. ) )
      return 0;
   return ( c >= n - 1 ) ? n - 1 : (int)c;
}

/* One pass over the pilots gathers each one's box; the binning then reads
 * only those compact arrays, and every buffer is kept for the next build. */
static void wgrid_build( void )
{
   PilotGrid &g = wgrid;
   int        n = array_size( pilot_stack );
   g.stack      = pilot_stack;
   g.n          = n;
   g.mark.assign( n, 0 );
   g.stamp = 0;
   if ( n == 0 ) {
      g.nx = g.ny = 0;
      return;
   }
   double xmin = HUGE_VAL, ymin = HUGE_VAL, xmax = -HUGE_VAL, ymax = -HUGE_VAL;
   g.box.resize( 4 * (size_t)n );
   for ( int i = 0; i < n; i++ ) {
      const Pilot *p   = pilot_stack[i];
      double       ext = pilot_extent( p );
      double      *b   = &g.box[4 * (size_t)i];
      b[0]             = p->solid->pos.x - ext;
      b[1]             = p->solid->pos.y - ext;
      b[2]             = p->solid->pos.x + ext;
      b[3]             = p->solid->pos.y + ext;
      xmin             = std::min( xmin, b[0] );
      ymin             = std::min( ymin, b[1] );
      xmax             = std::max( xmax, b[2] );
      ymax             = std::max( ymax, b[3] );
   }
   g.x0 = xmin;
   g.y0 = ymin;
   wgrid_axis( xmax - xmin, &g.cw, &g.nx );
   wgrid_axis( ymax - ymin, &g.ch, &g.ny );
   g.start.assign( g.nx * g.ny + 1, 0 );
   auto range = [&]( int i, int *cx0, int *cy0, int *cx1, int *cy1 ) {
      const double *b = &g.box[4 * (size_t)i];
      *cx0 = wgrid_cell( b[0] - g.x0, g.cw, g.nx );
      *cy0 = wgrid_cell( b[1] - g.y0, g.ch, g.ny );
      *cx1 = wgrid_cell( b[2] - g.x0, g.cw, g.nx );
      *cy1 = wgrid_cell( b[3] - g.y0, g.ch, g.ny );
   };
   for ( int i = 0; i < n; i++ ) {
      int cx0, cy0, cx1, cy1;
      range( i, &cx0, &cy0, &cx1, &cy1 );
      for ( int cy = cy0; cy <= cy1; cy++ )
         for ( int cx = cx0; cx <= cx1; cx++ )
            g.start[cy * g.nx + cx + 1]++;
   }
   for ( int c = 1; c <= g.nx * g.ny; c++ )
      g.start[c] += g.start[c - 1];
   g.idx.resize( g.start[g.nx * g.ny] );
   /* The starts serve as write positions and are shifted back afterwards. */
   for ( int i = 0; i < n; i++ ) {
      int cx0, cy0, cx1, cy1;
      range( i, &cx0, &cy0, &cx1, &cy1 );
      for ( int cy = cy0; cy <= cy1; cy++ )
         for ( int cx = cx0; cx <= cx1; cx++ )
            g.idx[g.start[cy * g.nx + cx]++] = i;
   }
   for ( int c = g.nx * g.ny; c > 0; c-- )
      g.start[c] = g.start[c - 1];
   g.start[0] = 0;
}

/* The indices of the pilots whose boxes may touch the box, in stack order. */
static const std::vector<int> &wgrid_query( double x0, double y0, double x1, double y1 )
{
   PilotGrid &g = wgrid;
   /* A script run by a hit may add pilots: then the grid is rebuilt. */
   if ( g.stack != pilot_stack || g.n != array_size( pilot_stack ) )
      wgrid_build();
   g.out.clear();
   if ( g.nx == 0 )
      return g.out;
   if ( ++g.stamp == 0 ) {
      std::fill( g.mark.begin(), g.mark.end(), 0 );
      g.stamp = 1;
   }
   if ( x1 < g.x0 || y1 < g.y0 || x0 > g.x0 + g.nx * g.cw || y0 > g.y0 + g.ny * g.ch )
      return g.out;
   int cx0 = wgrid_cell( x0 - g.x0, g.cw, g.nx );
   int cy0 = wgrid_cell( y0 - g.y0, g.ch, g.ny );
   int cx1 = wgrid_cell( x1 - g.x0, g.cw, g.nx );
   int cy1 = wgrid_cell( y1 - g.y0, g.ch, g.ny );
   for ( int cy = cy0; cy <= cy1; cy++ )
      for ( int cx = cx0; cx <= cx1; cx++ ) {
         int c = cy * g.nx + cx;
         for ( int k = g.start[c]; k < g.start[c + 1]; k++ ) {
            int i = g.idx[k];
            if ( g.mark[i] == g.stamp )
               continue;
            g.mark[i] = g.stamp;
            g.out.push_back( i );
         }
      }
   std::sort( g.out.begin(), g.out.end() );
   return g.out;
}

/* The box a projectile's shape may reach this step. */
static void weapon_box( const Weapon *w, double *x0, double *y0, double *x1, double *y1 )
{
   const Solid *s = w->solid;
   if ( weapon_isBeam( w ) ) {
      double ex = s->pos.x + w->outfit->u.bem.range * cos( s->dir );
      double ey = s->pos.y + w->outfit->u.bem.range * sin( s->dir );
      *x0       = std::min( s->pos.x, ex ) - 1.;
      *x1       = std::max( s->pos.x, ex ) + 1.;
      *y0       = std::min( s->pos.y, ey ) - 1.;
      *y1       = std::max( s->pos.y, ey ) + 1.;
      return;
   }
   double          r    = 1.;
   const Texture  *gfx  = weapon_gfx( w );
   const CollPoly *poly = weapon_poly( w );
   if ( gfx != NULL )
      r = 0.5 * std::max( gfx->sw, gfx->sh ) + 1.;
   if ( poly != NULL )
      r = std::max( r, std::max( std::max( -poly->xmin, poly->xmax ),
                                 std::max( -poly->ymin, poly->ymax ) ) + 1. );
   *x0 = s->pos.x - r;
   *x1 = s->pos.x + r;
   *y0 = s->pos.y - r;
   *y1 = s->pos.y + r;
}

/* Whether a projectile is within the view, with a margin of its own size. */
static int weapon_onScreen( const Weapon *w )
{
   double cx, cy;
   cam_getPos( &cx, &cy );
   double z = cam_getZoom();
   if ( z <= 0. )
      return 0;
   const Texture *gfx = weapon_gfx( w );
   double         m   = ( gfx != NULL ) ? std::max( gfx->sw, gfx->sh ) : 0.;
   double hw = 0.5 * gl_screen.logical_w / z + m, hh = 0.5 * gl_screen.logical_h / z + m;
   return fabs( w->solid->pos.x - cx ) <= hw && fabs( w->solid->pos.y - cy ) <= hh;
}

/* The pilot pass; 1 when a bolt or missile was spent. */
static int weapon_collidePilots( Weapon *w, const Pilot *parent, double dt )
{
   int beam = weapon_isBeam( w );
   /* AI fire away from the player is only checked against who it is
    * meant for, which keeps large off-screen battles cheap. */
   if ( !beam && w->parent != PLAYER_ID && w->faction != FACTION_PLAYER &&
        !( parent != NULL && parent->parent == PLAYER_ID ) && !weapon_onScreen( w ) ) {
      Pilot *t = pilot_get( w->target );
      if ( t != NULL && weapon_canHit( w, parent, t ) && weapon_contact( w, parent, t, dt ) )
         return 1;
      if ( parent == NULL )
         return 0;
      Pilot *t2 = pilot_get( parent->target );
      if ( t2 != NULL && t2 != t && weapon_canHit( w, parent, t2 ) &&
           weapon_contact( w, parent, t2, dt ) )
         return 1;
      return 0;
   }
   double x0, y0, x1, y1;
   weapon_box( w, &x0, &y0, &x1, &y1 );
   const std::vector<int> &near = wgrid_query( x0, y0, x1, y1 );
   /* The list is reused by the next query: keep a copy when hooks may run.
    * A plain buffer, as a vector copy here trips a false free warning in
    * optimised builds. */
   int  n    = (int)near.size();
   int *cand = (int *)malloc( sizeof( int ) * ( n > 0 ? n : 1 ) );
   if ( cand == NULL )
      return 0;
   if ( n > 0 )
      memcpy( cand, near.data(), sizeof( int ) * n );
   int hit = 0;
   for ( int k = 0; k < n && !hit; k++ ) {
      if ( cand[k] >= array_size( pilot_stack ) )
         break;
      Pilot *p = pilot_stack[cand[k]];
      hit      = weapon_canHit( w, parent, p ) && weapon_contact( w, parent, p, dt );
   }
   free( cand );
   return hit;
}

/* The asteroid pass; 1 when a bolt or missile was spent. */
static int weapon_collideAsteroids( Weapon *w, int layer, double dt )
{
   if ( cur_system == NULL )
      return 0;
   int            beam = weapon_isBeam( w );
   const Texture *wgfx = weapon_gfx( w );
   if ( !beam && wgfx == NULL )
      return 0;
   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ ) {
      AsteroidField *fld = &cur_system->asteroids[i];
      for ( int j = 0; fld->asteroids != NULL && j < fld->nb; j++ ) {
         Asteroid *a = &fld->asteroids[j];
         if ( a->state != ASTEROID_DRIFTING && a->state != ASTEROID_EXPLODING )
            continue;
         const Texture *agfx = asteroid_gfx( a );
         if ( agfx == NULL )
            continue;
         if ( beam ) {
            Vec2 pts[2];
            if ( CollideLineSprite( &w->solid->pos, w->solid->dir, w->outfit->u.bem.range,
                                    agfx, 0, 0, &a->pos, pts ) )
               weapon_hitAstBeam( w, a, pts, dt );
            continue;
         }
         Vec2 crash;
         if ( CollideSprite( wgfx, w->sx, w->sy, &w->solid->pos, agfx, 0, 0, &a->pos,
                             &crash ) ) {
            weapon_hitAst( w, a, layer, &crash );
            return 1;
         }
      }
   }
   return 0;
}

void weapon_update( Weapon *w, int layer, double dt )
{
   const Pilot *parent = pilot_get( w->parent );
   if ( weapon_isBeam( w ) && parent != NULL )
      weapon_gunDamageMods( w, parent );
   const Texture *gfx = weapon_gfx( w );
   if ( gfx != NULL )
      gl_getSpriteFromDir( &w->sx, &w->sy, gfx, w->solid->dir );

   if ( weapon_collidePilots( w, parent, dt ) )
      return;
   if ( weapon_collideAsteroids( w, layer, dt ) )
      return;

   int links = w->flags & WEAPON_FLAG_LINKS;
   if ( links && w->think != NULL )
      w->think( w, dt );
   w->solid->update( w->solid, dt );
   if ( w->voice > 0 )
      sound_updatePos( w->voice, w->solid->pos.x, w->solid->pos.y, w->solid->vel.x,
                       w->solid->vel.y );

   if ( links && w->trail != NULL ) {
      int mode = ( w->solid->thrust > 0. )   ? MODE_AFTERBURN
                 : ( w->solid->dir_vel != 0. ) ? MODE_GLOW
                                               : MODE_IDLE;
      if ( w->trail->spec->style[mode].scale > 0. ) {
         double d   = w->solid->dir;
         double off = w->outfit->u.amm.trail_x_offset;
         spfx_trail_sample( w->trail, w->solid->pos.x + cos( d ) * off,
                            w->solid->pos.y + sin( d ) * off * M_SQRT1_2, mode );
      }
   }
}

/* A bolt or missile at the end of its range: a blow-up or nothing. */
static void weapon_expire( Weapon *w )
{
   const Outfit *o    = w->outfit;
   int           ammo = ( o->type == OUTFIT_TYPE_AMMO );
   int spfx_armour = ammo ? o->u.amm.spfx_armour : o->u.blt.spfx_armour;
   int spfx_shield = ammo ? o->u.amm.spfx_shield : o->u.blt.spfx_shield;
   int effect      = -1;
   /* The flags cross over: a shield blow-up shows the armour effect and an
    * armour blow-up the shield effect. */
   if ( o->flags & OUTFIT_PROP_WEAP_BLOWUP_SHIELD )
      effect = spfx_armour;
   else if ( o->flags & OUTFIT_PROP_WEAP_BLOWUP_ARMOUR )
      effect = spfx_shield;
   if ( o->flags & ( OUTFIT_PROP_WEAP_BLOWUP_SHIELD | OUTFIT_PROP_WEAP_BLOWUP_ARMOUR ) ) {
      const Solid *s = w->solid;
      if ( effect >= 0 )
         spfx_add( effect, s->pos.x, s->pos.y, s->vel.x, s->vel.y, SPFX_LAYER_MIDDLE );
      sound_playPos( ammo ? o->u.amm.sound_hit : o->u.blt.sound_hit, s->pos.x, s->pos.y,
                     s->vel.x, s->vel.y );
   }
   w->flags |= WEAPON_FLAG_DESTROYED;
}

/* The beam's lifetime under its mount's heat, its release and its pacing. */
static int weapon_beamStep( Weapon *w, double dt )
{
   Pilot *parent = pilot_get( w->parent );
   if ( parent == NULL ) {
      w->flags |= WEAPON_FLAG_DESTROYED;
      return 0;
   }
   PilotOutfitSlot *mount = (PilotOutfitSlot *)w->mount;
   double           c = ( mount != NULL ) ? ( mount->heat_T - WEAPON_HEAT_SPREAD_T ) / WEAPON_HEAT_SPREAD_RANGE
                                          : 0.;
   if ( c < 0. )
      w->timer -= dt;
   else if ( c >= 1. )
      w->timer = -HUGE_VAL;
   else
      w->timer -= dt / ( 1. - c );
   int released = w->outfit->u.bem.min_duration > 0. && mount != NULL && mount->stimer < 0.;
   if ( w->timer < 0. || released ) {
      if ( mount != NULL )
         pilot_stopBeam( parent, mount );
      w->flags |= WEAPON_FLAG_DESTROYED;
      return 0;
   }
   double e = w->effect_timer - dt;
   w->effect_timer = ( e >= 0. ) ? e : ( e >= -1. ) ? -1. : 0.1;
   return 1;
}

/* Asks for what the shots a few places up the layer read in their turns,
 * before it is read: in a crowded fight the shots, their shooters and
 * targets no longer fit the cache, and a wait for each in turn is most of
 * what a shot costs.  The record's lines come first; a few turns later,
 * once they are in, the id table's lines where the pilots it names are
 * looked up, then those pilots and its trail; last the target of its
 * shooter, which a shot away from the player is also tried against: its
 * id table's line first, then its record. */
#define WEAPONS_AHEAD_RECORD  8
#define WEAPONS_AHEAD_IDS     5
#define WEAPONS_AHEAD_LINKS   3
#define WEAPONS_AHEAD_SHOOTER 2
#define WEAPONS_AHEAD_AIM     1
static void weapons_prefetch( Weapon *const *layer, int i )
{
   int n = array_size( layer );
   if ( i + WEAPONS_AHEAD_RECORD < n ) {
      const Weapon *w = layer[i + WEAPONS_AHEAD_RECORD];
      for ( size_t off = 0; off < offsetof( Weapon, trail ); off += 64 )
         __builtin_prefetch( (const char *)w + off );
   }
   if ( i + WEAPONS_AHEAD_IDS < n ) {
      const Weapon *w = layer[i + WEAPONS_AHEAD_IDS];
      if ( !( w->flags & WEAPON_FLAG_DESTROYED ) ) {
         pilot_prefetchIdSlot( w->parent );
         if ( w->target != w->parent )
            pilot_prefetchIdSlot( w->target );
      }
   }
   if ( i + WEAPONS_AHEAD_LINKS < n ) {
      const Weapon *w = layer[i + WEAPONS_AHEAD_LINKS];
      if ( !( w->flags & WEAPON_FLAG_DESTROYED ) ) {
         pilot_prefetchId( w->parent );
         if ( w->target != w->parent )
            pilot_prefetchId( w->target );
         if ( w->flags & WEAPON_FLAG_LINKS ) {
            for ( size_t off = offsetof( Weapon, trail ); off < sizeof( Weapon ); off += 64 )
               __builtin_prefetch( (const char *)w + off );
            if ( w->trail != NULL )
               __builtin_prefetch( w->trail );
         }
      }
   }
   if ( i + WEAPONS_AHEAD_SHOOTER < n ) {
      const Weapon *w = layer[i + WEAPONS_AHEAD_SHOOTER];
      if ( !( w->flags & WEAPON_FLAG_DESTROYED ) ) {
         const Pilot *parent = pilot_get( w->parent );
         if ( parent != NULL && parent->target != w->target && parent->target != parent->id )
            pilot_prefetchIdSlot( parent->target );
      }
   }
   if ( i + WEAPONS_AHEAD_AIM < n ) {
      const Weapon *w = layer[i + WEAPONS_AHEAD_AIM];
      if ( w->flags & WEAPON_FLAG_DESTROYED )
         return;
      const Pilot *parent = pilot_get( w->parent );
      if ( parent != NULL && parent->target != w->target && parent->target != parent->id )
         pilot_prefetchId( parent->target );
   }
}

void weapons_updateLayer( int layer, double dt )
{
   Weapon ***wlayer = ( layer == WEAPON_LAYER_BG ) ? &wbackLayer : &wfrontLayer;
   if ( layer != WEAPON_LAYER_BG && layer != WEAPON_LAYER_FG ) {
      WARN( "Unknown weapon layer %d", layer );
      return;
   }
   weapon_sizeVbo(); /* Beams are appended by the firing code itself. */
   /* The first shot that looks for pilots builds the grid: a layer with no
    * shot in flight, as in most steps of a quiet system, costs nothing. */
   wgrid.n = -1;
   pgrid_hold(); /* Shots move no ship: the AI's searches may use the grid. */
   /* The layer is re-read each time: a hook run by a hit may fire. */
   for ( int i = 0; *wlayer != NULL && i < array_size( *wlayer ); i++ ) {
      weapons_prefetch( *wlayer, i );
      Weapon *w = ( *wlayer )[i];
      if ( w->flags & WEAPON_FLAG_DESTROYED )
         continue;
      switch ( w->outfit->type ) {
      case OUTFIT_TYPE_BOLT:
      case OUTFIT_TYPE_TURRET_BOLT:
         w->timer -= dt;
         if ( w->timer < 0. ) {
            weapon_expire( w );
            continue;
         }
         if ( w->timer < w->falloff )
            w->strength = w->timer / w->falloff;
         break;
      case OUTFIT_TYPE_AMMO:
         w->timer -= dt;
         if ( w->timer < 0. ) {
            weapon_expire( w );
            continue;
         }
         break;
      case OUTFIT_TYPE_BEAM:
      case OUTFIT_TYPE_TURRET_BEAM:
         if ( !weapon_beamStep( w, dt ) )
            continue;
         break;
      default:
         WARN( "Weapon of type '%s' has no update implemented yet!",
               outfit_getType( w->outfit ) );
         continue;
      }
      weapon_update( w, layer, dt );
   }
   pgrid_release();
}

/* ---------------------------------------------------------------------
 * Steering.
 * --------------------------------------------------------------------- */

void think_seeker( Weapon *w, double dt )
{
   if ( w->target == w->parent )
      return;
   Solid *s = w->solid;
   Pilot *t = pilot_get( w->target );
   if ( t == NULL ) {
      s->thrust  = 0.;
      s->dir_vel = 0.;
      return;
   }
   const AmmoSpec *a     = &w->outfit->u.amm;
   const Pilot    *p     = pilot_get( w->parent );
   double          track = pilot_weaponTrack( p, t, w->launcher->u.lau.rdr_range,
                                              w->launcher->u.lau.rdr_range_max );
   double rx = t->solid->pos.x - s->pos.x, ry = t->solid->pos.y - s->pos.y;
   double aim;
   if ( a->ai == AMMO_AI_SMART && a->speed > 0. ) {
      double lead = hypot( rx, ry ) / a->speed;
      aim = atan2( ry + ( t->solid->vel.y - s->vel.y ) * lead,
                   rx + ( t->solid->vel.x - s->vel.x ) * lead );
   } else
      aim = atan2( ry, rx );
   double d      = angle_diff( s->dir, aim );
   s->dir_vel    = std::clamp( 10. * a->turn * d, -track * a->turn, track * a->turn );
   s->dir_target = weapon_normAngle( fmod( aim + 2. * M_PI, 2. * M_PI ) );
   w->real_vel   = std::min( w->real_vel + dt * a->thrust, a->speed );
   vect_cset( &s->vel, w->real_vel * cos( s->dir ), w->real_vel * sin( s->dir ) );
}

void think_beam( Weapon *w, double dt )
{
   Pilot *p = pilot_get( w->parent );
   if ( p == NULL ) {
      w->timer = -1.;
      return;
   }
   const Outfit    *o     = w->outfit;
   const BeamSpec  *b     = &o->u.bem;
   int              conv  = weapon_usesTurretStats( o, p );
   PilotOutfitSlot *mount = (PilotOutfitSlot *)w->mount;
   p->energy -= b->energy * dt * ( conv ? p->stats.tur_energy : p->stats.fwd_energy );
   if ( mount != NULL && mount->heat_C > 0. ) {
      double H      = outfit_isTurret( o ) ? p->stats.tur_heat : p->stats.fwd_heat;
      mount->heat_T = std::max( 250., mount->heat_T + dt * H * b->heat / mount->heat_C );
   }
   if ( p->energy < 0. ) {
      p->energy = 0.;
      w->timer  = -1.;
      return;
   }

   Solid *s = w->solid;
   Vec2   off;
   vect_cset( &off, 0., 0. );
   if ( mount != NULL )
      pilot_getMount( p, mount, &off );
   vect_cset( &s->pos, p->solid->pos.x + off.x, p->solid->pos.y + off.y );

   double          aim = p->solid->dir;
   const Pilot    *t   = pilot_get( w->target );
   const Asteroid *a   = weapon_navAsteroid( p );
   if ( t != NULL && t != p )
      aim = atan2( t->solid->pos.y - s->pos.y, t->solid->pos.x - s->pos.x );
   else if ( a != NULL )
      aim = atan2( a->pos.y - s->pos.y, a->pos.x - s->pos.x );
   aim = weapon_normAngle( aim );

   double d      = angle_diff( s->dir, aim );
   s->dir_vel    = std::clamp( 10. * b->turn * d, -b->turn, b->turn );
   s->dir_target = aim;

   /* A forward beam sweeps only within its swivel around the nose. */
   if ( !conv ) {
      double nose = p->solid->dir;
      double cur  = angle_diff( nose, s->dir );
      if ( fabs( cur ) > b->swivel )
         s->dir = weapon_normAngle( nose + copysign( b->swivel, cur ) );
      double want = angle_diff( nose, aim );
      if ( fabs( want ) > b->swivel )
         s->dir_target = weapon_normAngle( nose + copysign( b->swivel, want ) );
   }
}

/* ---------------------------------------------------------------------
 * Drawing.
 * --------------------------------------------------------------------- */

/* The styles of "beam.frag", in the order of the subroutine indices of
 * Shader_beam. */
#define BEAM_STYLES 7

/* A beam program made for one style, with its locations. */
typedef struct BeamProgram_ {
   SpfxStyleProgram sp;
   GLint            vertex, projection, color, dt, r, dimensions;
} BeamProgram;

static BeamProgram beam_programs[BEAM_STYLES]; /* Per data load, made by loading. */

/* A beam's style (the plain style without subroutines, or for an unknown one). */
static int weapon_beamStyle( const BeamSpec *b )
{
   if ( !( gl_screen.caps & OPENGL_SUBROUTINES ) || b->shader < 0 ||
        b->shader >= BEAM_STYLES )
      return 0;
   return b->shader;
}

/* The beam programs; an unknown style draws the plain one (see
 * weapon_beamStyle) rather than an invalid subroutine. */
static const SpfxStyleKind beam_kind = {
   "project_pos.vert", "beam.frag", "BEAM_KIND", "beam_func", "beam_default",
   { "vertex", NULL }, { "projection", "color", "dt", "r", "dimensions", NULL },
   sizeof( BeamProgram ), offsetof( BeamProgram, vertex ), &shaders.beam, 1,
};

/* The program that draws a beam: its style's own, or the one of every
 * style with the beam's subroutine. */
static BeamProgram weapon_beamProgram( const BeamSpec *b )
{
   BeamProgram bp;
   spfx_styleChoose( &beam_kind, beam_programs, weapon_beamStyle( b ), &bp );
   return bp;
}

/*
 * A fight has dozens of beams on screen.  Drawn by weapons_render, they are
 * queued in the renderer's queue of runs (gl_runQueue) beside the bolts,
 * in runs of one style drawn by one call each: a beam joins the last run
 * of its style unless something queued after it meets its box, so
 * whatever overlaps is drawn in the order it comes, as when each beam is
 * drawn in turn.  A queued beam's corners are placed by the sums its own
 * projection makes, and its uniforms come with its corners, so it covers
 * the same pixels with the same values.
 */

/* One corner of a queued beam, as "beam_batch.vert" reads it. */
typedef struct BeamVertex_ {
   GLfloat pos[4];  /* clip space */
   GLfloat u, v;    /* on the unit square: along the beam, across it */
   GLfloat col[4];  /* the beam's colour */
   GLfloat beam[4]; /* range, width, animation time, random number */
} BeamVertex;

/* A program drawing queued beams of one style, with its locations. */
typedef struct BeamBatchProgram_ {
   SpfxStyleProgram sp;
   GLint            vertex, pos, color, beam;
} BeamBatchProgram;

static BeamBatchProgram beam_batchPrograms[BEAM_STYLES]; /* Per data load, made by loading. */
/* Per data load (weapon_exit): the buffers the beam runs stream through. */
static GlBatchVbo     beam_batchVbo = { 0, NULL };
static GlShapeIndices beam_indices  = { gl_quadTriangles, 6, {}, 0 };

/* The program drawing queued beams of a style, made on first use; null
 * when it cannot be made or loading left the style to the program of every
 * style (its beams are then drawn one by one). */
static const BeamBatchProgram *weapon_beamBatchProgram( int style )
{
   BeamBatchProgram *bb   = &beam_batchPrograms[style];
   int               made = spfx_styleProgram( &bb->sp, "beam_batch.vert", "beam.frag",
                                               "BEAM_BATCH_KIND", style, "beam_func",
                                               "beam_default" );
   if ( made < 0 )
      return NULL;
   if ( made > 0 ) {
      bb->vertex = glGetAttribLocation( bb->sp.program, "vertex" );
      bb->pos    = glGetAttribLocation( bb->sp.program, "vertex_pos" );
      bb->color  = glGetAttribLocation( bb->sp.program, "vertex_color" );
      bb->beam   = glGetAttribLocation( bb->sp.program, "vertex_beam" );
   }
   return bb;
}

/* Both programs of a style (a beam on its own, and queued beams) are made
 * only for the styles of the loaded beam outfits: a beam of any other style
 * is drawn on its own with the program of every style and the style's
 * subroutine, the same pixels, and no frame builds a program for it. */
void weapon_programsReady( void )
{
   /* Without subroutines every beam is drawn in the first style. */
   int      styles = ( gl_screen.caps & OPENGL_SUBROUTINES ) ? BEAM_STYLES : 1;
   unsigned used   = 0;
   for ( int i = 0; i < array_size( outfit_stack ); i++ )
      if ( outfit_isBeam( &outfit_stack[i] ) )
         used |= 1u << weapon_beamStyle( &outfit_stack[i].u.bem );
   if ( shaders.beam.program != 0 )
      spfx_styleBuildAll( &beam_kind, beam_programs, styles, used );
   for ( int style = 0; style < styles; style++ )
      if ( !( used & ( 1u << style ) ) )
         spfx_styleLeave( &beam_batchPrograms[style].sp );
      else {
         beam_batchPrograms[style].sp.shared = 0;
         if ( weapon_beamBatchProgram( style ) == NULL )
            shaders_linkFatal( "beam_batch.vert", "beam.frag" );
      }
}

/* Draws a run of beams of one style (key[0]), four corners a beam. */
static void weapon_beamRunDraw( const GLuint key[2], const void *verts, size_t bytes,
                                const GLuint *indices, int nindices )
{
   (void)indices;
   (void)nindices;
   /* Queued only once the style's program was made. */
   const BeamBatchProgram *bb = &beam_batchPrograms[key[0]];
   spfx_styleProgramUse( &bb->sp );
   const GlBatchAttrib attribs[] = { { bb->vertex, 4, offsetof( BeamVertex, pos ) },
                                     { bb->pos, 2, offsetof( BeamVertex, u ) },
                                     { bb->color, 4, offsetof( BeamVertex, col ) },
                                     { bb->beam, 4, offsetof( BeamVertex, beam ) } };
   gl_drawShapes( &beam_batchVbo, &beam_indices, GL_TRIANGLES, verts,
                  (int)( bytes / ( 4 * sizeof( BeamVertex ) ) ), sizeof( BeamVertex ), attribs,
                  sizeof( attribs ) / sizeof( attribs[0] ) );
}

static const GlRunKind beam_runKind = { weapon_beamRunDraw };

/* Deletes the beam runs' buffers while their context is current. */
static void weapon_renderFree( void )
{
   gl_batchVboFree( &beam_batchVbo );
   gl_shapeIndicesFree( &beam_indices );
}

/* Queues a beam whose quad H (the view's included) draws, from the screen
 * position (x, y) at zoom z, unless it lies wholly off the part of the
 * screen being drawn. */
static void weapon_queueBeam( const Weapon *w, const Matrix4 *H, double x, double y, double z,
                              int style )
{
   const BeamSpec *b = &w->outfit->u.bem;
   /* The quad's corners on the screen, a pixel wider all round for the
    * edge pixels a quad touches. */
   double c = cos( w->solid->dir ), s = sin( w->solid->dir );
   double L = b->range * z, hw = 0.5 * b->width * z;
   GlBox  box = { HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL };
   for ( int k = 0; k < 4; k++ ) {
      double lx = ( k & 1 ) * L, ly = ( k >> 1 ) ? hw : -hw;
      double X = x + c * lx - s * ly, Y = y + s * lx + c * ly;
      box.x0   = fmin( box.x0, X - 1. );
      box.y0   = fmin( box.y0, Y - 1. );
      box.x1   = fmax( box.x1, X + 1. );
      box.y1   = fmax( box.y1, Y + 1. );
   }
   if ( box.x0 <= box.x1 && box.y0 <= box.y1 ) {
      if ( box.x1 < 0. || box.x0 > gl_screen.vp_w || box.y1 < 0. || box.y0 > gl_screen.vp_h ||
           !gl_clipBaseReaches( box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0 ) )
         return;
   } else /* not numbers: it may be anywhere */
      box = GlBox{ -HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL };

   GlRun      *run = gl_runQueue( &beam_runKind, (GLuint)style, 0, &box );
   size_t      before;
   BeamVertex *bv = (BeamVertex *)gl_runVerts( run, 4 * sizeof( BeamVertex ), &before );
   /* The corners in the order of the unit square's strip, (0,0) (1,0)
    * (0,1) (1,1): its two triangles are 0 1 2 and 2 1 3, as the strip's. */
   for ( int k = 0; k < 4; k++, bv++ ) {
      bv->u = (GLfloat)( k & 1 );
      bv->v = (GLfloat)( k >> 1 );
      gl_Matrix4_Vertex( H, bv->u, bv->v, bv->pos );
      bv->col[0]  = b->colour.r;
      bv->col[1]  = b->colour.g;
      bv->col[2]  = b->colour.b;
      bv->col[3]  = b->colour.a;
      bv->beam[0] = (GLfloat)b->range;
      bv->beam[1] = b->width;
      bv->beam[2] = (GLfloat)w->anim;
      bv->beam[3] = w->r;
   }
}

/* Draws a beam, queued when the layer is drawn together (queue), else at
 * once over whatever was queued before it. */
static void weapon_renderBeam( Weapon *w, double dt, int queue )
{
   const BeamSpec *b = &w->outfit->u.bem;
   w->anim += dt;
   if ( shaders.beam.program == 0 )
      return;
   double x, y;
   gl_gameToScreenCoords( &x, &y, w->solid->pos.x, w->solid->pos.y );
   double  z = gl_cameraZoom();
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x, y );
   gl_Matrix4_Rotate2d( &H, w->solid->dir );
   gl_Matrix4_Translate( &H, 0., -0.5 * b->width * z );
   gl_Matrix4_Scale( &H, b->range * z, b->width * z );

   int style = weapon_beamStyle( b );
   if ( queue && weapon_beamBatchProgram( style ) != NULL ) {
      weapon_queueBeam( w, &H, x, y, z, style );
      return;
   }

   /* The bolts queued before it go under it. */
   gl_spriteBatchFlush();
   BeamProgram bp = weapon_beamProgram( b );
   spfx_styleProgramUse( &bp.sp );
   glEnableVertexAttribArray( bp.vertex );
   gl_vboActivateAttribOffset( gl_squareVBO, bp.vertex, 2, GL_FLOAT, 0 );
   gl_Matrix4_Uniform( bp.projection, &H );
   glUniform4f( bp.color, b->colour.r, b->colour.g, b->colour.b, b->colour.a );
   glUniform2f( bp.dimensions, (GLfloat)b->range, b->width );
   glUniform1f( bp.dt, (GLfloat)w->anim );
   glUniform1f( bp.r, w->r );
   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   glDisableVertexAttribArray( bp.vertex );
   glUseProgram( 0 );
}

/* Draws one weapon; a beam is queued with the bolts when queue is set. */
static void weapon_renderOne( Weapon *w, double dt, int queue )
{
   if ( w->flags & WEAPON_FLAG_DESTROYED )
      return;
   if ( weapon_isBeam( w ) ) {
      weapon_renderBeam( w, dt, queue );
      return;
   }
   const Texture *gfx = weapon_gfx( w );
   if ( gfx == NULL ) {
      if ( !outfit_isBolt( w->outfit ) && w->outfit->type != OUTFIT_TYPE_AMMO )
         WARN( "Weapon of type '%s' has no render implemented yet!",
               outfit_getType( w->outfit ) );
      return;
   }
   Colour c    = { 1.f, 1.f, 1.f, (float)w->strength };
   int    isb  = outfit_isBolt( w->outfit );
   double spin = isb ? w->outfit->u.blt.spin : w->outfit->u.amm.spin;
   int    sx = w->sx, sy = w->sy;
   if ( w->outfit->flags & OUTFIT_PROP_WEAP_SPIN ) {
      int cols = (int)gfx->sx, frames = (int)( gfx->sx * gfx->sy );
      w->anim -= dt;
      if ( w->anim < 0. ) {
         w->anim   = spin;
         w->sprite = ( frames > 0 ) ? ( w->sprite + 1 ) % frames : 0;
      }
      sx = ( cols > 0 ) ? w->sprite % cols : 0;
      sy = ( cols > 0 ) ? w->sprite / cols : 0;
   }
   if ( isb && w->outfit->u.blt.gfx_end != NULL )
      gl_blitSpriteInterpolateScale( gfx, w->outfit->u.blt.gfx_end,
                                     ( w->life > 0. ) ? w->timer / w->life : 0.,
                                     w->solid->pos.x, w->solid->pos.y, 1., 1., sx, sy, &c );
   else
      gl_blitSprite( gfx, w->solid->pos.x, w->solid->pos.y, sx, sy, &c );
}

void weapon_render( Weapon *w, double dt )
{
   weapon_renderOne( w, dt, 0 );
}

void weapons_render( int layer, double dt )
{
   /* A fight fills the screen with bolts: they are drawn in as few calls as
    * their sheets and overlaps allow. */
   gl_spriteBatchBegin();
   Weapon **l = ( layer == WEAPON_LAYER_BG ) ? wbackLayer : wfrontLayer;
   for ( int i = 0; i < array_size( l ); i++ )
      weapon_renderOne( l[i], dt, 1 );
   gl_spriteBatchEnd();
}

void weapons_layerBoxes( int layer, WeaponBoxFn add, void *data )
{
   Weapon **l = ( layer == WEAPON_LAYER_BG ) ? wbackLayer : wfrontLayer;
   for ( int i = 0; i < array_size( l ); i++ ) {
      const Weapon *w = l[i];
      if ( w->flags & WEAPON_FLAG_DESTROYED )
         continue;
      double x = w->solid->pos.x, y = w->solid->pos.y;
      if ( weapon_isBeam( w ) ) {
         /* The beam's quad: its range along its direction, its width across. */
         const BeamSpec       *b  = &w->outfit->u.bem;
         double                ex = x + b->range * cos( w->solid->dir );
         double                ey = y + b->range * sin( w->solid->dir );
         double                hw = 0.5 * b->width;
         add( data, fmin( x, ex ) - hw, fmin( y, ey ) - hw, fmax( x, ex ) + hw,
              fmax( y, ey ) + hw );
         continue;
      }
      /* A bolt's cell, drawn upright about it; its end image shares the cell. */
      const Texture *gfx = weapon_gfx( w );
      if ( gfx != NULL )
         add( data, x - 0.5 * gfx->sw, y - 0.5 * gfx->sh, x + 0.5 * gfx->sw,
              y + 0.5 * gfx->sh );
   }
}

/* ---------------------------------------------------------------------
 * Freeing.
 * --------------------------------------------------------------------- */

/* The other beam of the same sound, nearest the view's centre, that has no
 * voice of its own; null when there is none. */
static Weapon *weapon_beamHeir( const Weapon *w )
{
   double cx, cy;
   cam_getPos( &cx, &cy );
   Weapon *best = NULL;
   double  bd   = HUGE_VAL;
   Weapon **layers[2] = { wbackLayer, wfrontLayer };
   for ( Weapon **l : layers )
      for ( int i = 0; l != NULL && i < array_size( l ); i++ ) {
         Weapon *o = l[i];
         if ( o == w || !weapon_isBeam( o ) || o->voice > 0 ||
              ( o->flags & WEAPON_FLAG_DESTROYED ) )
            continue;
         if ( o->outfit->u.bem.sound != w->outfit->u.bem.sound )
            continue;
         double dx = o->solid->pos.x - cx, dy = o->solid->pos.y - cy;
         double d  = dx * dx + dy * dy;
         if ( d < bd ) {
            bd   = d;
            best = o;
         }
      }
   return best;
}

void weapon_free( Weapon *w )
{
   Pilot *t = pilot_get( w->target );
   if ( t != NULL ) {
      t->projectiles--;
      if ( weapon_isGuided( w ) )
         t->lockons--;
   }
   if ( weapon_isBeam( w ) ) {
      if ( w->voice > 0 ) {
         Weapon *heir = weapon_beamHeir( w );
         if ( heir != NULL )
            heir->voice = w->voice;
         else
            sound_stop( w->voice );
      }
      sound_playPos( w->outfit->u.bem.sound_off, w->solid->pos.x, w->solid->pos.y,
                     w->solid->vel.x, w->solid->vel.y );
   }
   if ( !weapon_ownsBody( w ) )
      solid_free( w->solid );
   if ( w->trail != NULL )
      spfx_trail_remove( w->trail );
   free( w );
}

/* Frees every projectile of a layer, silencing them.  The layer itself
 * stays, empty, so that firing right after a system change can append. */
static void weapon_clearLayer( Weapon ***layer )
{
   for ( int i = 0; *layer != NULL && i < array_size( *layer ); i++ ) {
      Weapon *w = ( *layer )[i];
      if ( w->voice > 0 )
         sound_stop( w->voice );
      w->voice = -1;
      weapon_free( w );
   }
   if ( *layer != NULL )
      array_erase( layer, array_begin( *layer ), array_end( *layer ) );
}

void weapon_clear( void )
{
   weapon_clearLayer( &wbackLayer );
   weapon_clearLayer( &wfrontLayer );
}

#define WEAPONS_AHEAD_FLAGS 16
int weapons_purgeLayer( Weapon ***layer )
{
   /* One pass keeps the live shots in their order (erasing the spent ones one
    * by one would move the rest of the layer each time); the spent ones are
    * freed afterwards, in their order, once the layers hold only live shots
    * again: freeing a beam looks through the layers for an heir to its sound. */
   static std::vector<Weapon *> spent; /* Whole run: reused by every purge. */
   if ( *layer == NULL )
      return 0;
   int kept = 0;
   spent.clear();
   for ( int i = 0; i < array_size( *layer ); i++ ) {
      /* Only the flags of each record are read, but each in a line of its own. */
      if ( i + WEAPONS_AHEAD_FLAGS < array_size( *layer ) )
         __builtin_prefetch( ( *layer )[i + WEAPONS_AHEAD_FLAGS] );
      Weapon *w = ( *layer )[i];
      if ( w->flags & WEAPON_FLAG_DESTROYED )
         spent.push_back( w );
      else
         ( *layer )[kept++] = w;
   }
   array_erase( layer, &( *layer )[kept], array_end( *layer ) );
   for ( Weapon *w : spent )
      weapon_free( w );
   return (int)spent.size();
}
