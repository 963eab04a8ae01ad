/*
 * The script module "ai".  Every operation acts on cur_pilot, the pilot whose
 * profile code is running; angles in and out are degrees.
 */
#include "qlua_ai.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "ai.h"
#include "array.h"
#include "faction.h"
#include "pilot.h"
#include "pilot_ew.h"
#include "pilot_outfit.h"
#include "qlua_pilot.h"
#include "qlua_vec2.h"

#define DEG( r ) ( ( r ) * 180. / M_PI )
#define RAD( d ) ( ( d ) * M_PI / 180. )
/* Below this speed a ship counts as standing still. */
#define AI_STOPPED_SPEED 5.

/* Pushes a number, NaN as the canonical one. */
static void ai_pushnumber( lua_State *L, double v )
{
   lua_pushnumber( L, isnan( v ) ? NAN : v );
}

/* ---------------------------------------------------------------- tasks */

/* Reads the arguments of a push call and links the new task in. */
static Task *ai_createTask( lua_State *L, int subtask )
{
   const char *name = luaL_checkstring( L, 1 );
   qlua_getenv( cur_pilot->ai->env, name );
   luaL_checktype( L, -1, LUA_TFUNCTION );
   Task *t     = (Task *)calloc( 1, sizeof( Task ) );
   t->name     = strdup( name );
   t->func_ref = luaL_ref( L, LUA_REGISTRYINDEX );
   t->data_ref = QLUA_NOREF;

   if ( subtask ) {
      Task *cur = ai_curTask( cur_pilot );
      if ( cur == NULL ) {
         ai_freetask( t );
         luaL_error( L, _( "Trying to add subtask '%s' to non-existent task." ), name );
         return NULL;
      }
      t->next       = cur->subtasks;
      cur->subtasks = t;
   } else {
      t->next         = cur_pilot->task;
      cur_pilot->task = t;
   }
   if ( lua_gettop( L ) > 1 ) {
      lua_pushvalue( L, 2 );
      t->data_ref = luaL_ref( L, LUA_REGISTRYINDEX );
   }
   return t;
}

static int aiL_pushtask( lua_State *L )
{
   ai_createTask( L, 0 );
   return 0;
}

/* The current task, or the error naming the pop that found none. */
static Task *ai_checkTask( lua_State *L )
{
   Task *t = ai_curTask( cur_pilot );
   if ( t == NULL )
      luaL_error( L, _( "Trying to pop task when there are no tasks on the stack." ) );
   return t;
}

static int aiL_poptask( lua_State *L )
{
   ai_checkTask( L )->done = 1;
   return 0;
}

static int aiL_taskname( lua_State *L )
{
   Task *t = ai_curTask( cur_pilot );
   if ( t != NULL )
      lua_pushstring( L, t->name );
   else
      lua_pushnil( L );
   return 1;
}

/* Pushes a task's data: one result, or none when there is none. */
static int ai_pushData( lua_State *L, const Task *t )
{
   if ( t == NULL || t->data_ref == QLUA_NOREF )
      return 0;
   lua_rawgeti( L, LUA_REGISTRYINDEX, t->data_ref );
   return 1;
}

static int aiL_taskdata( lua_State *L )
{
   return ai_pushData( L, ai_curTask( cur_pilot ) );
}

static int aiL_pushsubtask( lua_State *L )
{
   ai_createTask( L, 1 );
   return 0;
}

static int aiL_popsubtask( lua_State *L )
{
   Task *t = ai_checkTask( L );
   Task *s = t->subtasks;
   if ( s == NULL )
      return luaL_error( L, _( "Trying to pop subtask when there are no subtasks for the task '%s'." ),
                         t->name );
   t->subtasks = s->next;
   s->next     = NULL;
   ai_freetask( s );
   return 0;
}

static int aiL_subtaskname( lua_State *L )
{
   Task *t = ai_curTask( cur_pilot );
   if ( t != NULL && t->subtasks != NULL )
      lua_pushstring( L, t->subtasks->name );
   else
      lua_pushnil( L );
   return 1;
}

static int aiL_subtaskdata( lua_State *L )
{
   Task *t = ai_curTask( cur_pilot );
   return ai_pushData( L, ( t != NULL ) ? t->subtasks : NULL );
}

/* The AI timer named by argument 1; anything but 0 or 1 is refused. */
static double *ai_checkTimer( lua_State *L, const char *func )
{
   lua_Integer n = luaL_checkinteger( L, 1 );
   if ( n < 0 || n >= (lua_Integer)( sizeof( cur_pilot->timer ) / sizeof( double ) ) )
      qlua_invalidParameter( L, func );
   return &cur_pilot->timer[n];
}

static int aiL_settimer( lua_State *L )
{
   double *timer = ai_checkTimer( L, __func__ );
   *timer        = lua_isnumber( L, 2 ) ? lua_tonumber( L, 2 ) : 0.;
   return 0;
}

static int aiL_timeup( lua_State *L )
{
   lua_pushboolean( L, *ai_checkTimer( L, __func__ ) < 0. );
   return 1;
}

/* ------------------------------------------------------------- steering */

/* The position of argument ind, a pilot or a point; null for anything else. */
static const Vec2 *ai_targetPos( lua_State *L, int ind, Pilot **pilot )
{
   if ( pilot != NULL )
      *pilot = NULL;
   if ( lua_ispilot( L, ind ) ) {
      Pilot *p = luaL_validpilot( L, ind );
      if ( pilot != NULL )
         *pilot = p;
      return &p->solid->pos;
   }
   if ( lua_isvector( L, ind ) )
      return lua_tovector( L, ind );
   return NULL;
}

/* Like ai_targetPos, raising the parameter error naming func for anything else. */
static const Vec2 *ai_checkTargetPos( lua_State *L, int ind, Pilot **pilot, const char *func )
{
   const Vec2 *pos = ai_targetPos( L, ind, pilot );
   if ( pos == NULL )
      qlua_invalidParameter( L, func );
   return pos;
}

static int aiL_accel( lua_State *L )
{
   double n = luaL_optnumber( L, 1, 1. );
   cur_pilot->solid->thrust = n * cur_pilot->thrust;
   return 0;
}

static int aiL_turn( lua_State *L )
{
   /* Negative factors turn the other way: full turns both ways at most. */
   double n = fmin( fmax( luaL_checknumber( L, 1 ), -1. ), 1. );
   cur_pilot->solid->dir_vel = n * cur_pilot->turn;
   return 0;
}

static int aiL_rotate( lua_State *L )
{
   double d = pilot_face( cur_pilot, RAD( luaL_checknumber( L, 1 ) ) );
   ai_pushnumber( L, fabs( DEG( d ) ) );
   return 1;
}

static int aiL_face( lua_State *L )
{
   const Vec2 *tv   = ai_checkTargetPos( L, 1, NULL, __func__ );
   const Solid *s   = cur_pilot->solid;
   double       dx  = tv->x - s->pos.x, dy = tv->y - s->pos.y;
   int          inv = lua_toboolean( L, 2 );
   int          cmp = lua_toboolean( L, 3 );
   if ( dx == 0. && dy == 0. ) {
      if ( !cmp ) {
         lua_pushnumber( L, 0. );
         return 1;
      }
      /* Sitting on the target: face against the drift to kill it. */
      dx = -s->vel.x;
      dy = -s->vel.y;
   } else if ( cmp ) {
      double e = ( s->vel.x * dx + s->vel.y * dy ) / ( dx * dx + dy * dy );
      double px = s->vel.x - e * dx, py = s->vel.y - e * dy;
      dx -= 100. * px;
      dy -= 100. * py;
   }
   double dir = atan2( dy, dx );
   if ( inv )
      dir += M_PI;
   double d = pilot_face( cur_pilot, dir );
   ai_pushnumber( L, fabs( DEG( d ) ) );
   return 1;
}

static int aiL_careful_face( lua_State *L )
{
   Pilot      *target = NULL;
   const Vec2 *tv     = ai_targetPos( L, 1, &target );
   const Solid *s     = cur_pilot->solid;
   if ( tv == NULL ) {
      if ( !lua_isnumber( L, 1 ) || lua_tonumber( L, 1 ) >= 0. )
         return QLUA_INVALID_PARAMETER( L );
      tv = &s->pos;
   }
   double dx = tv->x - s->pos.x, dy = tv->y - s->pos.y;
   double dn = 0.1 + hypot( dx, dy );
   double ax = dx / dn, ay = dy / dn;
   double fx = 0., fy = 0.;
   double own = cur_pilot->armour_max + cur_pilot->shield_max;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *q = pilot_stack[i];
      if ( q == cur_pilot || q == target || pilot_isFlag( q, PILOT_DISABLED ) )
         continue;
      if ( pilot_inRangePilot( cur_pilot, q ) != 1 )
         continue;
      double rx = s->pos.x - q->solid->pos.x, ry = s->pos.y - q->solid->pos.y;
      double r  = hypot( rx, ry );
      if ( r < 750. || !areEnemies( cur_pilot->faction, q->faction ) )
         continue;
      double theirs = q->armour_max + q->shield_max;
      double k      = theirs / ( own + theirs ) * 6000000. * pilot_reldps( q, cur_pilot ) / ( r * r * r );
      fx += k * rx;
      fy += k * ry;
   }
   double d = pilot_face( cur_pilot, atan2( ay + fy, ax + fx ) );
   ai_pushnumber( L, fabs( DEG( d ) ) );
   return 1;
}

/* The intercept turn still needed towards argument 1: h in radians, or
 * HUGE_VAL when the target is behind (sign of d in *behind). */
static double ai_interceptTurn( lua_State *L, const char *func, double *behind )
{
   if ( lua_gettop( L ) < 1 )
      qlua_tooFewArguments( L, func );
   Pilot      *target = NULL;
   const Vec2 *tv     = ai_checkTargetPos( L, 1, &target, func );
   const Solid *s     = cur_pilot->solid;
   double vx = -s->vel.x, vy = -s->vel.y;
   if ( target != NULL ) {
      vx += target->solid->vel.x;
      vy += target->solid->vel.y;
   }
   double a = atan2( tv->y - s->pos.y, tv->x - s->pos.x );
   double d = angle_diff( s->dir, a );
   *behind  = d;
   if ( fabs( d ) >= M_PI / 2. )
      return HUGE_VAL;
   double lat = vx * cos( a + M_PI / 2. ) + vy * sin( a + M_PI / 2. );
   double sgn = ( lat > 0. ) - ( lat < 0. );
   double lead = -( M_PI / 2. ) * sgn * ( 1. - 1. / ( 1. + 0.005 * fabs( lat ) ) );
   return angle_diff( d, lead );
}

static int aiL_iface( lua_State *L )
{
   double d;
   double h = ai_interceptTurn( L, __func__, &d );
   if ( h == HUGE_VAL ) {
      cur_pilot->solid->dir_vel = ( d > 0. ) ? cur_pilot->turn : -cur_pilot->turn;
      lua_pushnumber( L, 180. );
      return 1;
   }
   if ( h > 0. )
      cur_pilot->solid->dir_vel = -cur_pilot->turn;
   else if ( h < 0. )
      cur_pilot->solid->dir_vel = cur_pilot->turn;
   else
      cur_pilot->solid->dir_vel = 0.;
   ai_pushnumber( L, fabs( DEG( h ) ) );
   return 1;
}

static int aiL_idir( lua_State *L )
{
   double d;
   double h = ai_interceptTurn( L, __func__, &d );
   ai_pushnumber( L, ( h == HUGE_VAL ) ? 180. : DEG( h ) );
   return 1;
}

static int aiL_dir( lua_State *L )
{
   QLUA_MIN_ARGS( L, 1 );
   const Vec2  *tv = ai_checkTargetPos( L, 1, NULL, __func__ );
   const Solid *s  = cur_pilot->solid;
   double a = atan2( tv->y - s->pos.y, tv->x - s->pos.x );
   ai_pushnumber( L, DEG( angle_diff( s->dir, a ) ) );
   return 1;
}

static int aiL_drift_facing( lua_State *L )
{
   const Solid *s = cur_pilot->solid;
   ai_pushnumber( L, DEG( angle_diff( atan2( s->vel.y, s->vel.x ), s->dir ) ) );
   return 1;
}

static int aiL_brake( lua_State *L )
{
   lua_pushboolean( L, pilot_brake( cur_pilot ) );
   return 1;
}

static int aiL_stop( lua_State *L )
{
   (void)L;
   if ( cur_pilot->solid->vel.mod < AI_STOPPED_SPEED )
      vect_reset( &cur_pilot->solid->vel );
   return 0;
}

static int aiL_relvel( lua_State *L )
{
   Pilot       *p = luaL_validpilot( L, 1 );
   const Solid *s = cur_pilot->solid, *t = p->solid;
   double vx = t->vel.x, vy = t->vel.y;
   if ( !lua_toboolean( L, 2 ) ) {
      vx -= s->vel.x;
      vy -= s->vel.y;
   }
   double dx = t->pos.x - s->pos.x, dy = t->pos.y - s->pos.y;
   double dot = vx * dx + vy * dy, dist = hypot( dx, dy );
   ai_pushnumber( L, ( dist > 1. ) ? dot / dist : dot );
   return 1;
}

/* Pushes own position + (goal - own position) * kp + (vel - own velocity) * kd. */
static void ai_pushSteer( lua_State *L, const Vec2 *goal, const Vec2 *vel, double kp, double kd )
{
   const Solid *s = cur_pilot->solid;
   Vec2         out;
   vect_cset( &out, s->pos.x + ( goal->x - s->pos.x ) * kp + ( vel->x - s->vel.x ) * kd,
              s->pos.y + ( goal->y - s->pos.y ) * kp + ( vel->y - s->vel.y ) * kd );
   lua_pushvector( L, out );
}

static int aiL_follow_accurate( lua_State *L )
{
   Pilot      *p       = luaL_validpilot( L, 1 );
   double      radius  = luaL_checknumber( L, 2 );
   double      angle   = RAD( luaL_checknumber( L, 3 ) );
   double      kp      = luaL_checknumber( L, 4 );
   double      kd      = luaL_checknumber( L, 5 );
   const char *method  = luaL_optstring( L, 6, "" );
   const Solid *lead   = p->solid, *s = cur_pilot->solid;
   if ( strcmp( method, "keepangle" ) == 0 )
      angle = atan2( s->pos.y - lead->pos.y, s->pos.x - lead->pos.x );
   else if ( strcmp( method, "absolute" ) != 0 )
      angle += atan2( lead->vel.y, lead->vel.x );
   Vec2 goal;
   vect_cset( &goal, lead->pos.x + radius * cos( angle ), lead->pos.y + radius * sin( angle ) );
   ai_pushSteer( L, &goal, &lead->vel, kp, kd );
   return 1;
}

static int aiL_face_accurate( lua_State *L )
{
   if ( !lua_isvector( L, 1 ) || !lua_isvector( L, 2 ) )
      return QLUA_INVALID_PARAMETER( L );
   Vec2   pos    = *lua_tovector( L, 1 );
   Vec2   vel    = *lua_tovector( L, 2 );
   double radius = luaL_checknumber( L, 3 );
   double angle  = RAD( luaL_checknumber( L, 4 ) );
   double kp     = luaL_checknumber( L, 5 );
   double kd     = luaL_checknumber( L, 6 );
   Vec2   goal;
   vect_cset( &goal, pos.x + radius * cos( angle ), pos.y + radius * sin( angle ) );
   ai_pushSteer( L, &goal, &vel, kp, kd );
   return 1;
}

static int aiL_minbrakedist( lua_State *L )
{
   const Solid *s = cur_pilot->solid;
   double a = cur_pilot->thrust / s->mass;
   double v, w;
   if ( lua_gettop( L ) > 0 && !lua_isnil( L, 1 ) ) {
      Pilot *p = luaL_validpilot( L, 1 );
      v = hypot( p->solid->vel.x - s->vel.x, p->solid->vel.y - s->vel.y );
      w = fmax( 0., fmin( v, cur_pilot->speed - p->solid->vel.mod ) );
   } else {
      v = s->vel.mod;
      w = fmin( v, cur_pilot->speed );
   }
   double t    = v / a;
   double dist = ( 1.1 * M_PI / cur_pilot->turn + t ) * w - 0.5 * a * t * t;
   ai_pushnumber( L, ( dist < 0. ) ? 0. : dist );
   return 1;
}

static int aiL_getflybydistance( lua_State *L )
{
   const Vec2  *tv  = ai_checkTargetPos( L, 1, NULL, __func__ );
   const Solid *s   = cur_pilot->solid;
   double       phi = atan2( s->vel.y, s->vel.x );
   double off = ( tv->x - s->pos.x ) * cos( phi + M_PI / 2. ) +
                ( tv->y - s->pos.y ) * sin( phi + M_PI / 2. );
   lua_pushinteger( L, (lua_Integer)trunc( off ) );
   return 1;
}

static int aiL_getdistance( lua_State *L )
{
   const Vec2  *tv = ai_checkTargetPos( L, 1, NULL, __func__ );
   const Solid *s  = cur_pilot->solid;
   ai_pushnumber( L, hypot( tv->x - s->pos.x, tv->y - s->pos.y ) );
   return 1;
}

static int aiL_isstopped( lua_State *L )
{
   lua_pushboolean( L, cur_pilot->solid->vel.mod < AI_STOPPED_SPEED );
   return 1;
}

static int aiL_ismaxvel( lua_State *L )
{
   const Solid *s = cur_pilot->solid;
   lua_pushboolean( L, s->vel.mod > ( cur_pilot->thrust / 3. ) / s->mass +
                                        ( cur_pilot->speed - AI_STOPPED_SPEED ) );
   return 1;
}

const luaL_Reg aiL_methods[] = {
   { "pushtask", aiL_pushtask },
   { "poptask", aiL_poptask },
   { "taskname", aiL_taskname },
   { "taskdata", aiL_taskdata },
   { "pushsubtask", aiL_pushsubtask },
   { "popsubtask", aiL_popsubtask },
   { "subtaskname", aiL_subtaskname },
   { "subtaskdata", aiL_subtaskdata },
   { "settimer", aiL_settimer },
   { "timeup", aiL_timeup },
   { "accel", aiL_accel },
   { "turn", aiL_turn },
   { "rotate", aiL_rotate },
   { "face", aiL_face },
   { "careful_face", aiL_careful_face },
   { "iface", aiL_iface },
   { "dir", aiL_dir },
   { "idir", aiL_idir },
   { "drift_facing", aiL_drift_facing },
   { "brake", aiL_brake },
   { "stop", aiL_stop },
   { "relvel", aiL_relvel },
   { "follow_accurate", aiL_follow_accurate },
   { "face_accurate", aiL_face_accurate },
   { "minbrakedist", aiL_minbrakedist },
   { "flyby_dist", aiL_getflybydistance },
   { "dist", aiL_getdistance },
   { "isstopped", aiL_isstopped },
   { "ismaxvel", aiL_ismaxvel },
   { 0, 0 },
};
