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
#include "commodity.h"
#include "faction.h"
#include "hook.h"
#include "music.h"
#include "outfit.h"
#include "pilot.h"
#include "pgrid.h"
#include "pilot_ew.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qlua_jump.h"
#include "qlua_pilot.h"
#include "qlua_planet.h"
#include "qlua_vec2.h"
#include "rng.h"
#include "ship.h"
#include "space.h"

// Scripts speak in degrees while atan2, angle_diff and pilot_face work in radians, so each angle
// is converted once on its way in or out. RAD( 90 ) is about 1.571.
#define DEG( r ) ( ( r ) * 180. / M_PI )
#define RAD( d ) ( ( d ) * M_PI / 180. )
/* Below this speed a ship counts as standing still. */
#define AI_STOPPED_SPEED 5.

/* Pushes a number, NaN as the canonical one. */
static void ai_pushnumber( lua_State *L, double v )
{
   // NaN has many bit patterns, and a computed one such as 0 / 0 may carry a sign or payload.
   // Replacing it by NAN hands scripts a single form.
   lua_pushnumber( L, isnan( v ) ? NAN : v );
}

/* ---------------------------------------------------------------- tasks */

/* Reads the arguments of a push call and links the new task in. */
static Task *ai_createTask( lua_State *L, int subtask )
{
   // The pointer belongs to the Lua string at index 1. It stays valid as long as that argument is
   // on the stack, which the error below relies on after the task is freed.
   const char *name = luaL_checkstring( L, 1 );
   // The function is looked up when the task is pushed, not when it runs, so replacing the global
   // later does not change a queued task. Both checks come before calloc because a Lua error
   // leaves the function at once and would leak the task.
   qlua_getenv( cur_pilot->ai->env, name );
   luaL_checktype( L, -1, LUA_TFUNCTION );
   Task *t     = (Task *)calloc( 1, sizeof( Task ) );
   t->name     = strdup( name );
   // luaL_ref pops the function, which leaves just the caller's arguments on the stack. The
   // lua_gettop test further down depends on that.
   t->func_ref = luaL_ref( L, LUA_REGISTRYINDEX );
   // calloc left 0 here, which ai_pushData would take for a real reference. QLUA_NOREF is the
   // value it knows as "no data".
   t->data_ref = QLUA_NOREF;

   // New entries go to the head of their list, so the latest pushed comes first. A subtask hangs
   // below the current task, and a task goes in front of the pilot's other tasks.
   if ( subtask ) {
      Task *cur = ai_curTask( cur_pilot );
      if ( cur == NULL ) {
         // luaL_error does not come back, so the unlinked task has to be freed before it. The
         // message uses name, not t->name, which is gone by then.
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
   // Any second argument counts, even an explicit nil, because the test is on the number of
   // arguments and not on their type.
   if ( lua_gettop( L ) > 1 ) {
      lua_pushvalue( L, 2 );
      ai_setTaskData( t, L );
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
   // The error does not return, so callers may use the result without a null test.
   Task *t = ai_curTask( cur_pilot );
   if ( t == NULL )
      luaL_error( L, _( "Trying to pop task when there are no tasks on the stack." ) );
   return t;
}

// Marks the task as done and leaves it linked and allocated, so its name, data and subtasks can
// still be read afterwards. aiL_popsubtask, in contrast, unlinks and frees at once.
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
   // Returning 0 results rather than pushing nil still reads as nil when a script assigns the call
   // to a variable. A null task is accepted, so callers can pass a missing subtask straight
   // through.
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

// Removes the head of the current task's subtask list, that is, the one pushed last. It needs both
// a task and a subtask and raises a separate error for each.
static int aiL_popsubtask( lua_State *L )
{
   Task *t = ai_checkTask( L );
   Task *s = t->subtasks;
   if ( s == NULL )
      return luaL_error( L, _( "Trying to pop subtask when there are no subtasks for the task '%s'." ),
                         t->name );
   // The list is moved on to the next subtask first and the removed one is cut from it, so that
   // freeing the removed one cannot touch those that remain.
   t->subtasks = s->next;
   s->next     = NULL;
   ai_freetask( s );
   return 0;
}

// Gives the name of the subtask at the head of the list, or nil both when there is no task and
// when the task has no subtask.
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
   // The bound comes from the size of the timer array, so it follows the array if that grows. The
   // caller passes its own name because __func__ here would name this helper in the error.
   lua_Integer n = luaL_checkinteger( L, 1 );
   if ( n < 0 || n >= (lua_Integer)( sizeof( cur_pilot->timer ) / sizeof( double ) ) )
      qlua_invalidParameter( L, func );
   return &cur_pilot->timer[n];
}

static int aiL_settimer( lua_State *L )
{
   // A missing or non-numeric second argument sets the timer to 0, while a numeric string is
   // accepted as lua_isnumber allows it.
   double *timer = ai_checkTimer( L, __func__ );
   *timer        = lua_isnumber( L, 2 ) ? lua_tonumber( L, 2 ) : 0.;
   return 0;
}

static int aiL_timeup( lua_State *L )
{
   // The comparison is strict: a timer that stands at exactly 0 is not up yet, so settimer( 0 )
   // with no value does not make timeup( 0 ) true by itself.
   lua_pushboolean( L, *ai_checkTimer( L, __func__ ) < 0. );
   return 1;
}

/* ------------------------------------------------------------- steering */

/* The position of argument ind, a pilot or a point; null for anything else. */
static const Vec2 *ai_targetPos( lua_State *L, int ind, Pilot **pilot )
{
   // Cleared before anything is examined, so that a caller who gets a position back can tell a
   // point (null) from a pilot (set).
   if ( pilot != NULL )
      *pilot = NULL;
   if ( lua_ispilot( L, ind ) ) {
      Pilot *p = luaL_validpilot( L, ind );
      if ( pilot != NULL )
         *pilot = p;
      // This points into the pilot's own solid and is not a copy, so it follows the pilot's
      // movement and must not be kept beyond the call.
      return &p->solid->pos;
   }
   if ( lua_isvector( L, ind ) )
      return lua_tovector( L, ind );
   return NULL;
}

/* Like ai_targetPos, raising the parameter error naming func for anything else. */
static const Vec2 *ai_checkTargetPos( lua_State *L, int ind, Pilot **pilot, const char *func )
{
   // ai_targetPos leaves the decision about a bad argument to its caller, as aiL_careful_face
   // accepts a number there. This wrapper is for callers that accept just a pilot or a point.
   const Vec2 *pos = ai_targetPos( L, ind, pilot );
   if ( pos == NULL )
      qlua_invalidParameter( L, func );
   return pos;
}

static int aiL_accel( lua_State *L )
{
   // The factor scales the ship's own thrust: no argument means full thrust, 0.5 half of it, and a
   // negative value thrusts backwards.
   double n = luaL_optnumber( L, 1, 1. );
   cur_pilot->solid->thrust = n * cur_pilot->thrust;
   return 0;
}

static int aiL_turn( lua_State *L )
{
   /* Negative factors turn the other way: full turns both ways at most. */
   double n = fmin( fmax( luaL_checknumber( L, 1 ), -1. ), 1. );
   // The factor lies in -1 to 1 here, even for NaN: fmax then returns its other argument, so NaN
   // ends up as -1.
   cur_pilot->solid->dir_vel = n * cur_pilot->turn;
   return 0;
}

static int aiL_rotate( lua_State *L )
{
   // pilot_face gives back the angle in radians, which scripts receive as a magnitude in degrees
   // without the side.
   double d = pilot_face( cur_pilot, RAD( luaL_checknumber( L, 1 ) ) );
   ai_pushnumber( L, fabs( DEG( d ) ) );
   return 1;
}

// Turns the ship towards a pilot or a point. Argument 2 points the tail at it instead, and
// argument 3 corrects for sideways drift by shifting the aim point before the angle is taken.
static int aiL_face( lua_State *L )
{
   const Vec2 *tv   = ai_checkTargetPos( L, 1, NULL, __func__ );
   const Solid *s   = cur_pilot->solid;
   double       dx  = tv->x - s->pos.x, dy = tv->y - s->pos.y;
   int          inv = lua_toboolean( L, 2 );
   int          cmp = lua_toboolean( L, 3 );
   // On the exact spot there is no direction to the target, and the projection below would divide
   // by 0. Without drift correction the call reports 0 and leaves the turn rate as it was.
   if ( dx == 0. && dy == 0. ) {
      if ( !cmp ) {
         lua_pushnumber( L, 0. );
         return 1;
      }
      /* Sitting on the target: face against the drift to kill it. */
      dx = -s->vel.x;
      dy = -s->vel.y;
   } else if ( cmp ) {
      // Splits the velocity into a part along the line to the target and a sideways rest, and
      // moves the aim point by 100 times that rest the other way. With the target at (1000, 0) and
      // velocity (30, 2), e is 0.03, the rest is (0, 2) and the aim becomes (1000, -200), about 11
      // degrees to one side.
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

// Steers by a sum of forces: a pull of nearly length 1 towards the target plus a push away from
// each dangerous enemy in range. The target itself is left out of the pushes, as otherwise it
// would repel the ship that is heading for it.
static int aiL_careful_face( lua_State *L )
{
   Pilot      *target = NULL;
   const Vec2 *tv     = ai_targetPos( L, 1, &target );
   const Solid *s     = cur_pilot->solid;
   if ( tv == NULL ) {
      // A negative number stands for "no target". The ship's own position then takes its place,
      // which makes the pull 0 and leaves the pushes to decide. Other numbers and other types are
      // refused.
      if ( !lua_isnumber( L, 1 ) || lua_tonumber( L, 1 ) >= 0. )
         return QLUA_INVALID_PARAMETER( L );
      tv = &s->pos;
   }
   double dx = tv->x - s->pos.x, dy = tv->y - s->pos.y;
   // The added 0.1 keeps the division defined when the distance is 0. The pull is then (0, 0), and
   // at longer range its length is just under 1.
   double dn = 0.1 + hypot( dx, dy );
   double ax = dx / dn, ay = dy / dn;
   double fx = 0., fy = 0.;
   double own = cur_pilot->armour_max + cur_pilot->shield_max;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *q = pilot_stack[i];
      if ( q == cur_pilot || q == target || pilot_isFlag( q, PILOT_DISABLED ) )
         continue;
      // Here only the result 1 counts as in range, which is stricter than aiL_getBoss, where just
      // 0 rules a pilot out.
      if ( pilot_inRangePilot( cur_pilot, q ) != 1 )
         continue;
      double rx = s->pos.x - q->solid->pos.x, ry = s->pos.y - q->solid->pos.y;
      double r  = hypot( rx, ry );
      // Enemies closer than 750 exert no push, which also keeps r * r * r in the divisor far from
      // 0.
      if ( r < 750. || !areEnemies( cur_pilot->faction, q->faction ) )
         continue;
      double theirs = q->armour_max + q->shield_max;
      // The push falls with the square of the distance, since k has r cubed below and is
      // multiplied by the offset again. With equal health and a relative damage of 1, k at 1000 is
      // 0.003 and the push is 3, three times the pull of the target. At 2000 it is 0.75.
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
   // The count is tested first so that a call with no argument gets the "too few arguments" error
   // and not the one for a wrong parameter.
   if ( lua_gettop( L ) < 1 )
      qlua_tooFewArguments( L, func );
   Pilot      *target = NULL;
   const Vec2 *tv     = ai_checkTargetPos( L, 1, &target, func );
   const Solid *s     = cur_pilot->solid;
   // This becomes the target's velocity as seen from this ship. A plain point has none of its own,
   // so just the reversed own velocity remains.
   double vx = -s->vel.x, vy = -s->vel.y;
   if ( target != NULL ) {
      vx += target->solid->vel.x;
      vy += target->solid->vel.y;
   }
   double a = atan2( tv->y - s->pos.y, tv->x - s->pos.x );
   double d = angle_diff( s->dir, a );
   *behind  = d;
   // With the target 90 degrees or more off the nose a lead angle is pointless. HUGE_VAL tells the
   // caller to use the sign of *behind instead.
   if ( fabs( d ) >= M_PI / 2. )
      return HUGE_VAL;
   // The part of the relative velocity at right angles to the line of sight, positive on the
   // counter-clockwise side. Motion along the line needs no lead.
   double lat = vx * cos( a + M_PI / 2. ) + vy * sin( a + M_PI / 2. );
   double sgn = ( lat > 0. ) - ( lat < 0. );
   // The lead grows with the sideways speed but stays below 90 degrees. At 200 the fraction is 1 -
   // 1 / 2, giving 45 degrees, and at 0 the sign factor makes it 0.
   double lead = -( M_PI / 2. ) * sgn * ( 1. - 1. / ( 1. + 0.005 * fabs( lat ) ) );
   return angle_diff( d, lead );
}

// Turns at the full rate towards the intercept course, whatever the size of the error, and returns
// that error in degrees. Scripts that want a gentler approach can read aiL_idir and set the rate
// with aiL_turn.
static int aiL_iface( lua_State *L )
{
   double d;
   double h = ai_interceptTurn( L, __func__, &d );
   if ( h == HUGE_VAL ) {
      // The target is behind, so the ship swings round on the shorter side given by d. The 180
      // returned is a fixed figure for "far off", not a measured angle.
      cur_pilot->solid->dir_vel = ( d > 0. ) ? cur_pilot->turn : -cur_pilot->turn;
      lua_pushnumber( L, 180. );
      return 1;
   }
   // The sign of h runs opposite to that of d above: a positive h needs a negative turn rate.
   // Changing the order of the arguments in ai_interceptTurn's last angle_diff would reverse the
   // steering.
   if ( h > 0. )
      cur_pilot->solid->dir_vel = -cur_pilot->turn;
   else if ( h < 0. )
      cur_pilot->solid->dir_vel = cur_pilot->turn;
   else
      cur_pilot->solid->dir_vel = 0.;
   ai_pushnumber( L, fabs( DEG( h ) ) );
   return 1;
}

// Measures the same intercept error as aiL_iface without touching the turn rate. The sign is kept,
// except that a target behind gives 180 whichever side it is on.
static int aiL_idir( lua_State *L )
{
   double d;
   double h = ai_interceptTurn( L, __func__, &d );
   ai_pushnumber( L, ( h == HUGE_VAL ) ? 180. : DEG( h ) );
   return 1;
}

// The signed angle from the ship's nose to the target. It changes nothing on the ship and ignores
// all motion.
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
   // Measured from the direction of travel to the nose. A ship at rest has no such direction:
   // atan2( 0, 0 ) is 0, so the result is then the angle from direction 0.
   ai_pushnumber( L, DEG( angle_diff( atan2( s->vel.y, s->vel.x ), s->dir ) ) );
   return 1;
}

static int aiL_brake( lua_State *L )
{
   lua_pushboolean( L, pilot_brake( cur_pilot ) );
   return 1;
}

// Wipes out the last bit of speed once the ship is slower than AI_STOPPED_SPEED, the same limit
// aiL_isstopped reports by. A faster ship is left alone, so a script has to brake first.
static int aiL_stop( lua_State *L )
{
   (void)L;
   if ( cur_pilot->solid->vel.mod < AI_STOPPED_SPEED )
      vect_reset( &cur_pilot->solid->vel );
   return 0;
}

// The speed of the other pilot along the line between the two: negative while closing in, positive
// while drawing apart. With argument 2 true the ship's own velocity is left out.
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
   // The division turns the dot product into a speed. With this ship at 50 behind one at 20 on the
   // same line, 1000 apart, the dot product is -30000 and the result -30. At a distance of 1 or
   // less the raw product is returned, which avoids dividing by 0.
   ai_pushnumber( L, ( dist > 1. ) ? dot / dist : dot );
   return 1;
}

/* Pushes own position + (goal - own position) * kp + (vel - own velocity) * kd. */
static void ai_pushSteer( lua_State *L, const Vec2 *goal, const Vec2 *vel, double kp, double kd )
{
   const Solid *s = cur_pilot->solid;
   Vec2         out;
   // The result is a point to steer for, not a force, so the own position is added back. With the
   // goal 100 ahead, kp 10, a velocity difference of -5 and kd 20 the point lies 1000 - 100 = 900
   // ahead.
   vect_cset( &out, s->pos.x + ( goal->x - s->pos.x ) * kp + ( vel->x - s->vel.x ) * kd,
              s->pos.y + ( goal->y - s->pos.y ) * kp + ( vel->y - s->vel.y ) * kd );
   lua_pushvector( L, out );
}

// Computes a steering point for holding a place on a circle of the given radius round a leader.
// Nothing moves here: the script receives the point and decides how to face and accelerate.
static int aiL_follow_accurate( lua_State *L )
{
   Pilot      *p       = luaL_validpilot( L, 1 );
   double      radius  = luaL_checknumber( L, 2 );
   double      angle   = RAD( luaL_checknumber( L, 3 ) );
   double      kp      = luaL_checknumber( L, 4 );
   double      kd      = luaL_checknumber( L, 5 );
   const char *method  = luaL_optstring( L, 6, "" );
   const Solid *lead   = p->solid, *s = cur_pilot->solid;
   // "keepangle" replaces the given angle by the ship's present bearing from the leader, and
   // "absolute" takes it from the x axis. Any other text, or none, takes it from the leader's
   // direction of travel, not from its nose. The angle argument must be a number in all cases.
   if ( strcmp( method, "keepangle" ) == 0 )
      angle = atan2( s->pos.y - lead->pos.y, s->pos.x - lead->pos.x );
   else if ( strcmp( method, "absolute" ) != 0 )
      angle += atan2( lead->vel.y, lead->vel.x );
   Vec2 goal;
   vect_cset( &goal, lead->pos.x + radius * cos( angle ), lead->pos.y + radius * sin( angle ) );
   // The leader's velocity is the speed to match, so the kd term vanishes once both fly alike.
   ai_pushSteer( L, &goal, &lead->vel, kp, kd );
   return 1;
}

// The counterpart of aiL_follow_accurate for a place and velocity given as vectors. With no leader
// to refer to, the angle is measured from the x axis.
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

// Estimates how far the ship travels while it turns round and brakes, either to rest or, given a
// pilot, to that pilot's velocity.
static int aiL_minbrakedist( lua_State *L )
{
   const Solid *s = cur_pilot->solid;
   double a = cur_pilot->thrust / s->mass;
   double v, w;
   if ( lua_gettop( L ) > 0 && !lua_isnil( L, 1 ) ) {
      Pilot *p = luaL_validpilot( L, 1 );
      v = hypot( p->solid->vel.x - s->vel.x, p->solid->vel.y - s->vel.y );
      // The speed used for the distance is held to what the ship has left above the target's own
      // speed, and at least 0 when the target is as fast as the ship's limit.
      w = fmax( 0., fmin( v, cur_pilot->speed - p->solid->vel.mod ) );
   } else {
      v = s->vel.mod;
      w = fmin( v, cur_pilot->speed );
   }
   double t    = v / a;
   // The first term is distance at speed w during a half turn with 10 percent to spare and during
   // braking, and the second takes off what braking saves. With v and w at 100, a at 50 and a turn
   // rate of pi per second, t is 2 and the distance 3.1 * 100 - 100 = 210. When w is far below v
   // the sum can go below 0, hence the clamp.
   double dist = ( 1.1 * M_PI / cur_pilot->turn + t ) * w - 0.5 * a * t * t;
   ai_pushnumber( L, ( dist < 0. ) ? 0. : dist );
   return 1;
}

// How far to the side the ship will pass the target if it keeps its course: the offset at right
// angles to the velocity, positive on the counter-clockwise side. Flying along the x axis with the
// target at (500, 80.7) gives 80, as the fraction is dropped.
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
   // The limit is the nominal speed less 5 plus a third of the acceleration. A ship with speed 200
   // and thrust / mass 60 has to exceed 195 + 20 = 215.
   lua_pushboolean( L, s->vel.mod > ( cur_pilot->thrust / 3. ) / s->mass +
                                        ( cur_pilot->speed - AI_STOPPED_SPEED ) );
   return 1;
}

/* --------------------------------------------------------------- combat */

/* On the player's side: the player's faction or an escort of the player. */
static int ai_playerSide( const Pilot *p )
{
   return p->faction == FACTION_PLAYER || p->parent == PLAYER_ID;
}

/* Pushes a pilot handle, or nothing for id 0; the result count. */
static int ai_pushPilotId( lua_State *L, unsigned int id )
{
   // Pilot searches use id 0 for "none found". Returning no result makes the script see nil.
   if ( id == 0 )
      return 0;
   lua_pushpilot( L, id );
   return 1;
}

/* A uniform pick among n items that stays inside them when the draw is exactly 1. */
static int ai_rndIndex( int n )
{
   // n must be at least 1, since 0 would give -1. Callers test for an empty list before they draw.
   int i = (int)( randfp() * n );
   return ( i >= n ) ? n - 1 : i;
}

static int aiL_getPilot( lua_State *L )
{
   lua_pushpilot( L, cur_pilot->id );
   return 1;
}

static int aiL_getrndpilot( lua_State *L )
{
   int n = array_size( pilot_stack );
   if ( n == 0 )
      return 0;
   /* A draw of exactly 1 must still land inside the stack. */
   int i = ai_rndIndex( n );
   // When the draw hits the pilot itself its neighbour in the stack is taken, wrapping at the end.
   // If that is still the pilot itself, the stack holds nobody else and nothing is returned.
   if ( pilot_stack[i] == cur_pilot )
      i = ( i + 1 ) % n;
   if ( pilot_stack[i] == cur_pilot )
      return 0;
   lua_pushpilot( L, pilot_stack[i]->id );
   return 1;
}

static double ai_dist( const Pilot *a, const Pilot *b )
{
   return hypot( a->solid->pos.x - b->solid->pos.x, a->solid->pos.y - b->solid->pos.y );
}

static int aiL_getnearestpilot( lua_State *L )
{
   unsigned int best_id = 0;
   // The starting value doubles as the search limit, so pilots at 1000 or more are not found.
   // Faction and flags play no part.
   double       best    = 1000.;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      if ( q == cur_pilot )
         continue;
      double d = ai_dist( cur_pilot, q );
      if ( d < best ) {
         best_id = q->id;
         // The stored distance loses its fraction, so a later pilot has to be nearer than the
         // whole number: after 640.7, one at 640.3 does not replace it.
         best    = trunc( d );
      }
   }
   return ai_pushPilotId( L, best_id );
}

/* Armour and shield maxima together. */
static double ai_health( const Pilot *p )
{
   return p->armour_max + p->shield_max;
}

// Looks for a leader among the pilots of the same faction: the one with the highest score that is
// near, no faster than this ship and not its own escort.
static int aiL_getBoss( lua_State *L )
{
   const Pilot *me = cur_pilot;
   unsigned int best_id = 0;
   // A candidate must score above this to be chosen at all, so with only weak pilots around
   // nothing is returned.
   double       best    = 0.25;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      if ( q == me || pilot_isFlag( q, PILOT_DISABLED ) || pilot_isFlag( q, PILOT_DELETE ) ||
           pilot_isFlag( q, PILOT_DEAD ) || pilot_isFlag( q, PILOT_INVISIBLE ) ||
           pilot_isFlag( q, PILOT_HIDE ) || pilot_inRangePilot( me, q ) == 0 )
         continue;
      /* Where both will be in two seconds. */
      double dx = ( q->solid->pos.x + 2. * q->solid->vel.x ) - ( me->solid->pos.x + 2. * me->solid->vel.x );
      double dy = ( q->solid->pos.y + 2. * q->solid->vel.y ) - ( me->solid->pos.y + 2. * me->solid->vel.y );
      if ( hypot( dx, dy ) > 5000. )
         continue;
      if ( q->faction != me->faction || q->speed > me->speed || q->parent == me->id )
         continue;
      // Relative damage weighted by the candidate's share of the joint health. At equal health and
      // a relative damage of 1 the score is 0.5, and at twice the health 0.67. On equal scores the
      // first in the stack stays.
      double score = pilot_reldps( q, me ) * ai_health( q ) / ( ai_health( q ) + ai_health( me ) );
      if ( score > best ) {
         best    = score;
         best_id = q->id;
      }
   }
   return ai_pushPilotId( L, best_id );
}

static int aiL_settarget( lua_State *L )
{
   pilot_setTarget( cur_pilot, luaL_validpilot( L, 1 )->id );
   return 0;
}

static int aiL_getenemy( lua_State *L )
{
   return ai_pushPilotId( L, pilot_getNearestEnemy( cur_pilot ) );
}

/* A mass bound: whole numbers, negative ones held at 0. */
static double ai_massBound( lua_State *L, int ind )
{
   // 12.9 becomes 12 and -3 becomes 0. A NaN also becomes 0, because fmax returns its other
   // argument.
   return fmax( 0., trunc( luaL_checknumber( L, ind ) ) );
}

/*
 * The enemy searches below look through the pilot grid nearest rings first
 * when it can answer, and scan the stack otherwise.  Both keep the smallest
 * score with ties going to the pilot first in the stack, so that either way
 * they choose the same pilot; a score that is not a number leaves the choice
 * to the scan, whose order then decides.
 */
typedef struct AiEnemySearch_ {
   const Pilot *me;
   double       lo, hi;        /* mass bounds (size search) */
   double       m, h, d, r;    /* weights (heuristic search) */
   // A position in pilot_stack, not a pilot id. Comparing positions is what lets a tie go to the
   // pilot the scan would have met first.
   int          idx;           /* best so far, -1 for none */
   double       best;
   int          unsure;        /* a score was not a number */
} AiEnemySearch;

/* A candidate with its score: the best one so far when it beats it. */
static void ai_searchOffer( AiEnemySearch *s, int i, double score )
{
   // Tested first because every comparison with NaN is false, which would drop the candidate
   // unnoticed. The grid offers pilots in ring order, so an equal score at index 3 must still
   // replace one found earlier at index 7.
   if ( isnan( score ) )
      s->unsure = 1;
   else if ( s->idx < 0 || score < s->best || ( score == s->best && i < s->idx ) ) {
      s->idx  = i;
      s->best = score;
   }
}

/* Distance score: the distance itself. */
static double ai_visitSize( int i, void *data )
{
   AiEnemySearch *s = (AiEnemySearch *)data;
   const Pilot   *q = pilot_stack[i];
   if ( pilot_validEnemy( s->me, q ) && q->solid->mass >= s->lo && q->solid->mass <= s->hi )
      ai_searchOffer( s, i, ai_dist( s->me, q ) );
   // The return value is the distance beyond which no candidate can win. It stays infinite until a
   // first enemy is found, and then shrinks to the best distance.
   return ( s->idx < 0 || s->unsure ) ? HUGE_VAL : s->best;
}

static double ai_heuristicScore( const AiEnemySearch *s, const Pilot *q )
{
   const Pilot *me   = s->me;
   double       dist = ai_dist( me, q );
   // The first two terms compare the ship's share of the joint mass and health with the wanted
   // share. Masses 100 and 300 give a share of 0.25, so a wanted 0.5 costs 0.25. The distance term
   // grows with the square, so a larger r makes distance matter less.
   return fabs( me->solid->mass / ( me->solid->mass + q->solid->mass ) - s->m ) +
          fabs( ai_health( me ) / ( ai_health( me ) + ai_health( q ) ) - s->h ) +
          fabs( pilot_reldps( me, q ) - s->d ) + dist * dist / s->r;
}

/* Every term of the heuristic score is at least 0, so the last one alone
 * bounds the distance of anything that could still beat the best. */
static double ai_visitHeuristic( int i, void *data )
{
   AiEnemySearch *s = (AiEnemySearch *)data;
   const Pilot   *q = pilot_stack[i];
   if ( pilot_validEnemy( s->me, q ) )
      ai_searchOffer( s, i, ai_heuristicScore( s, q ) );
   // Solves dist * dist / r = best for the distance. With a best score of 1 and r at 1000000,
   // nothing beyond 1000 can win. The formula needs a positive finite r, which
   // aiL_getenemy_heuristic checks before it uses the grid.
   return ( s->idx < 0 || s->unsure ) ? HUGE_VAL : sqrt( s->best * s->r );
}

/* Runs the search through the grid; 0 with the pilot's id in *id, or -1 when the scan must decide. */
static int ai_searchGrid( AiEnemySearch *s, PGridVisit visit, unsigned int *id )
{
   // A negative reach means detection has no usable bound, so the grid is not asked. The unsure
   // flag is tested last because the visitor sets it during the search. Finding nobody counts as
   // an answer: it returns 0 with id 0.
   double reach = pilot_detectReach( s->me );
   s->idx       = -1;
   s->best      = 0.;
   s->unsure    = 0;
   if ( reach < 0. ||
        pgrid_search( s->me->solid->pos.x, s->me->solid->pos.y, reach, visit, s ) != 0 ||
        s->unsure )
      return -1;
   *id = ( s->idx < 0 ) ? 0 : pilot_stack[s->idx]->id;
   return 0;
}

// Finds the nearest valid enemy whose mass lies between the two bounds, both included. The grid is
// tried first, and the loop below runs when it cannot answer.
static int aiL_getenemy_size( lua_State *L )
{
   QLUA_MIN_ARGS( L, 2 );
   double lo = ai_massBound( L, 1 ), hi = ai_massBound( L, 2 );
   if ( hi < lo )
      return luaL_error( L, "%s", _( "Invalid Bounds" ) );
   AiEnemySearch s = {};
   s.me            = cur_pilot;
   s.lo            = lo;
   s.hi            = hi;
   unsigned int id;
   if ( ai_searchGrid( &s, ai_visitSize, &id ) == 0 )
      return ai_pushPilotId( L, id );
   unsigned int best_id = 0;
   double       best    = 0.;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      if ( !pilot_validEnemy( cur_pilot, q ) || q->solid->mass < lo || q->solid->mass > hi )
         continue;
      double d = ai_dist( cur_pilot, q );
      // The strict comparison keeps the earlier pilot on equal distances, the rule ai_searchOffer
      // reproduces through stack positions. Both must change together.
      if ( best_id == 0 || d < best ) {
         best_id = q->id;
         best    = d;
      }
   }
   return ai_pushPilotId( L, best_id );
}

static int aiL_getenemy_heuristic( lua_State *L )
{
   AiEnemySearch s = {};
   s.me            = cur_pilot;
   s.m             = luaL_checknumber( L, 1 );
   s.h             = luaL_checknumber( L, 2 );
   s.d             = luaL_checknumber( L, 3 );
   s.r             = luaL_checknumber( L, 4 );
   unsigned int id;
   // With r at 0, negative, infinite or NaN the distance limit in ai_visitHeuristic has no
   // meaning, so such weights go directly to the scan.
   if ( s.r > 0. && !isinf( s.r ) && ai_searchGrid( &s, ai_visitHeuristic, &id ) == 0 )
      return ai_pushPilotId( L, id );
   unsigned int best_id = 0;
   double       best    = 0.;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      if ( !pilot_validEnemy( s.me, q ) )
         continue;
      double score = ai_heuristicScore( &s, q );
      // A NaN score met first is taken and then stays, since nothing compares below it. This
      // dependence on stack order is why the grid hands such cases over to this loop.
      if ( best_id == 0 || score < best ) {
         best_id = q->id;
         best    = score;
      }
   }
   return ai_pushPilotId( L, best_id );
}

// Makes the current pilot hostile to the player, provided the argument is the player or an escort.
// For any other pilot it has no effect.
static int aiL_hostile( lua_State *L )
{
   Pilot *t = luaL_validpilot( L, 1 );
   if ( !ai_playerSide( t ) )
      return 0;
   pilot_rmFlag( cur_pilot, PILOT_FRIENDLY );
   pilot_rmFlag( cur_pilot, PILOT_BRIBED );
   // A pilot that is already hostile was counted before. Leaving here keeps player.enemies at one
   // count for each.
   if ( pilot_isFlag( cur_pilot, PILOT_HOSTILE ) )
      return 0;
   pilot_setFlag( cur_pilot, PILOT_HOSTILE );
   player.enemies++;
   if ( pilot_isFlag( cur_pilot, PILOT_DISABLED ) )
      player.enemies_disabled++;
   // Combat music needs at least one enemy that is not disabled: with 2 enemies of which 2 are
   // disabled the music stays as it is.
   if ( player.enemies > player.enemies_disabled )
      music_choose( "combat" );
   return 0;
}

/* Whether the current pilot's faction counts as an ally of the other pilot's. */
static int ai_isAlly( const Pilot *me, const Pilot *t )
{
   // Towards the player's side the pilot's own flags come before its faction. PILOT_FRIENDLY is
   // enough by itself, and otherwise a friendly faction counts just as long as the pilot has not
   // turned hostile.
   if ( ai_playerSide( t ) )
      return pilot_isFlag( me, PILOT_FRIENDLY ) ||
             ( ( me->faction == FACTION_PLAYER || faction_isPlayerFriend( me->faction ) ) &&
               !pilot_isFlag( me, PILOT_HOSTILE ) );
   if ( me->faction == t->faction )
      return 1;
   // A pilot of the player's faction is judged by the other faction's standing with the player,
   // not by the table of allied factions.
   if ( me->faction == FACTION_PLAYER )
      return faction_isPlayerFriend( t->faction );
   return areAllies( me->faction, t->faction );
}

/* Whether the other pilot counts as an enemy of the current pilot. */
static int ai_isEnemy( const Pilot *me, const Pilot *t )
{
   // For the player's side the pilot's own hostility decides, so a single pilot can be an enemy
   // while its faction is not.
   if ( ai_playerSide( t ) )
      return pilot_isHostile( me );
   if ( me->faction == t->faction )
      return 0;
   if ( me->faction == FACTION_PLAYER )
      return faction_isPlayerEnemy( t->faction );
   return areEnemies( me->faction, t->faction );
}

static int aiL_isenemy( lua_State *L )
{
   lua_pushboolean( L, ai_isEnemy( cur_pilot, luaL_validpilot( L, 1 ) ) );
   return 1;
}

static int aiL_isally( lua_State *L )
{
   lua_pushboolean( L, ai_isAlly( cur_pilot, luaL_validpilot( L, 1 ) ) );
   return 1;
}

// Returns the faction's actual standing for a pilot of the player's faction, and otherwise one of
// three fixed values: 100 for own or allied, -100 for enemies, 0 for the rest. Escorts of other
// factions are treated by faction here, unlike in aiL_isally and aiL_isenemy.
static int aiL_getstanding( lua_State *L )
{
   const Pilot *t = luaL_validpilot( L, 1 );
   double       v;
   if ( t->faction == FACTION_PLAYER )
      v = faction_getPlayer( cur_pilot->faction );
   else if ( t->faction == cur_pilot->faction )
      v = 100.;
   else if ( ( cur_pilot->faction == FACTION_PLAYER ) ? faction_isPlayerFriend( t->faction )
                                                       : areAllies( cur_pilot->faction, t->faction ) )
      v = 100.;
   else if ( areEnemies( cur_pilot->faction, t->faction ) )
      v = -100.;
   else
      v = 0.;
   lua_pushnumber( L, v );
   return 1;
}

static int aiL_isbribed( lua_State *L )
{
   const Pilot *t = luaL_validpilot( L, 1 );
   // The bribe is a flag on the current pilot, and the argument just has to be on the player's
   // side for it to apply.
   lua_pushboolean( L, ai_playerSide( t ) && pilot_isFlag( cur_pilot, PILOT_BRIBED ) );
   return 1;
}

static int aiL_relsize( lua_State *L )
{
   const Pilot *t = luaL_validpilot( L, 1 );
   // This equals own mass divided by both masses together: 300 against 100 gives 1 - 1 / 4 = 0.75,
   // and equal ships give 0.5.
   ai_pushnumber( L, 1. - 1. / ( cur_pilot->solid->mass / t->solid->mass + 1. ) );
   return 1;
}

static int aiL_relhp( lua_State *L )
{
   const Pilot *t = luaL_validpilot( L, 1 );
   // The same kind of share as aiL_relsize, taken from the maxima, so damage already suffered does
   // not change it.
   ai_pushnumber( L, ai_health( cur_pilot ) / ( ai_health( t ) + ai_health( cur_pilot ) ) );
   return 1;
}

static int aiL_reldps( lua_State *L )
{
   ai_pushnumber( L, pilot_reldps( cur_pilot, luaL_validpilot( L, 1 ) ) );
   return 1;
}

static int aiL_canboard( lua_State *L )
{
   const Pilot *t = luaL_validpilot( L, 1 );
   // Looks at the target's state alone. Distance and speed are tested when aiL_board is called.
   lua_pushboolean( L, pilot_isFlag( t, PILOT_DISABLED ) && !pilot_isFlag( t, PILOT_BOARDED ) );
   return 1;
}

static int aiL_haslockon( lua_State *L )
{
   lua_pushboolean( L, cur_pilot->lockons > 0 );
   return 1;
}

static int aiL_hasprojectile( lua_State *L )
{
   lua_pushboolean( L, cur_pilot->projectiles > 0 );
   return 1;
}

static int aiL_hascannons( lua_State *L )
{
   lua_pushboolean( L, cur_pilot->ncannons > 0 );
   return 1;
}

static int aiL_hasturrets( lua_State *L )
{
   lua_pushboolean( L, cur_pilot->nturrets > 0 );
   return 1;
}

static int aiL_hasafterburner( lua_State *L )
{
   lua_pushboolean( L, cur_pilot->nafterburners > 0 );
   return 1;
}

static int aiL_combat( lua_State *L )
{
   // Calling with no argument switches combat on, while an explicit nil counts as an argument and
   // switches it off.
   int on = ( lua_gettop( L ) == 0 ) || lua_toboolean( L, 1 );
   if ( on )
      pilot_setFlag( cur_pilot, PILOT_COMBAT );
   else
      pilot_rmFlag( cur_pilot, PILOT_COMBAT );
   return 0;
}

static int aiL_aim( lua_State *L )
{
   const Pilot *t = luaL_validpilot( L, 1 );
   double       d = pilot_face( cur_pilot, pilot_aimAngle( cur_pilot, t ) );
   ai_pushnumber( L, fabs( DEG( d ) ) );
   return 1;
}

/* The weapon set named by argument ind (an index or a set name); func names errors. */
static int ai_checkWeapSet( lua_State *L, int ind, const char *func )
{
   // lua_type is used instead of lua_isnumber so that the string "3" is looked up as a set name
   // and not taken as index 3. Fractions, NaN and values outside the array are refused before the
   // conversion to int.
   if ( lua_type( L, ind ) == LUA_TNUMBER ) {
      lua_Number n = lua_tonumber( L, ind );
      if ( n < 0. || n >= PILOT_WEAPON_SETS || n != trunc( n ) )
         qlua_invalidParameter( L, func );
      return (int)n;
   }
   if ( lua_type( L, ind ) == LUA_TSTRING ) {
      const char *name = lua_tostring( L, ind );
      int         id   = pilot_weapSetFromString( name );
      if ( id < 0 || id >= PILOT_WEAPON_SETS )
         luaL_error( L, _( "'%s' is not a valid weapon set name." ), name );
      return id;
   }
   qlua_invalidParameter( L, func );
   return 0;
}

/* A toggled set counts as on when every outfit in it is on. */
static int ai_weapSetOn( const PilotWeaponSet *ws )
{
   // An empty set counts as on, because no slot is found that is off.
   for ( int i = 0; i < array_size( ws->slots ); i++ )
      if ( ws->slots[i].slot->state != PILOT_OUTFIT_ON )
         return 0;
   return 1;
}

// Switches a weapon set on or off, with on as the default when no state is given.
static int aiL_weapSet( lua_State *L )
{
   int             id    = ai_checkWeapSet( L, 1, __func__ );
   PilotWeaponSet *ws    = &cur_pilot->weapon_sets[id];
   int             given = lua_gettop( L ) > 1;
   int             state = !given || lua_toboolean( L, 2 );
   // Sets of other types take the state directly as a press (1) or a release (-1).
   if ( ws->type != WEAPSET_TYPE_ACTIVE ) {
      pilot_weapSetPress( cur_pilot, id, state ? 1 : -1 );
      return 0;
   }
   // For an active set a press toggles, so it is pressed just when the wanted state differs.
   // Pressing regardless would switch off a set that a script asks for again and again.
   if ( state != ai_weapSetOn( ws ) )
      pilot_weapSetPress( cur_pilot, id, 1 );
   return 0;
}

static int aiL_shoot( lua_State *L )
{
   if ( pilot_isFlag( cur_pilot, PILOT_COOLDOWN ) )
      return 0;
   // Nothing is fired here: the request is kept as a bit in pilot_flags. The bits are combined, so
   // a script can ask for primary and secondary fire in the same run.
   pilot_flags |= lua_toboolean( L, 1 ) ? AI_SECONDARY : AI_PRIMARY;
   return 0;
}

/* The set of argument 1 (the active set when missing or nil) and the level of argument 2. */
static PilotWeaponSet *ai_weapSetArg( lua_State *L, const char *func, int *level )
{
   // The level defaults to -1, which ai_levelSum and aiL_getweapammo take as "both levels".
   int id = cur_pilot->active_set;
   if ( !lua_isnoneornil( L, 1 ) )
      id = ai_checkWeapSet( L, 1, func );
   *level = (int)luaL_optinteger( L, 2, -1 );
   return &cur_pilot->weapon_sets[id];
}

/* A per-level figure of a set: one level, or both added for a negative one. */
static double ai_levelSum( const double v[2], int level )
{
   // For the values 1000 and 500, level 0 gives 1000, level 1 gives 500 and -1 gives 1500. Levels
   // above 1 give 0 and do not read past the array.
   if ( level == 0 || level == 1 )
      return v[level];
   return ( level < 0 ) ? v[0] + v[1] : 0.;
}

static int aiL_getweaprange( lua_State *L )
{
   int                   level;
   const PilotWeaponSet *ws = ai_weapSetArg( L, __func__, &level );
   ai_pushnumber( L, ai_levelSum( ws->range, level ) );
   return 1;
}

static int aiL_getweapspeed( lua_State *L )
{
   int                   level;
   const PilotWeaponSet *ws = ai_weapSetArg( L, __func__, &level );
   ai_pushnumber( L, ai_levelSum( ws->speed, level ) );
   return 1;
}

// Returns the average fill of the set's launchers and fighter bays from 0 up, each slot weighing
// the same. Slots holding 10 of 20 and 4 of 4 give (0.5 + 1) / 2 = 0.75, not 14 / 24.
static int aiL_getweapammo( lua_State *L )
{
   int                   level;
   const PilotWeaponSet *ws  = ai_weapSetArg( L, __func__, &level );
   double                sum = 0.;
   int                   n   = 0;
   for ( int i = 0; i < array_size( ws->slots ); i++ ) {
      if ( level >= 0 && ws->slots[i].level != level )
         continue;
      const PilotOutfitSlot *s = ws->slots[i].slot;
      const Outfit          *o = s->outfit;
      if ( o == NULL )
         continue;
      double cap;
      if ( outfit_isLauncher( o ) )
         cap = round( cur_pilot->stats.ammo_capacity * o->u.lau.amount );
      else if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
         cap = round( cur_pilot->stats.fbay_capacity * o->u.bay.amount );
      else
         continue;
      // A capacity that rounds to 0 would be a division by 0, so such a slot is left out of both
      // the sum and the count.
      if ( cap <= 0. )
         continue;
      sum += s->u.ammo.quantity / cap;
      n++;
   }
   ai_pushnumber( L, ( n > 0 ) ? sum / n : 0. );
   return 1;
}

static int aiL_shoot_indicator( lua_State *L )
{
   lua_pushboolean( L, cur_pilot->shoot_indicator );
   return 1;
}

static int aiL_set_shoot_indicator( lua_State *L )
{
   cur_pilot->shoot_indicator = lua_toboolean( L, 1 );
   return 0;
}

static int aiL_distress( lua_State *L )
{
   // Numbers pass lua_isstring too and are sent as text. Longer texts are cut to the buffer. An
   // explicit nil clears the text, while a missing argument is refused, which is why the count is
   // tested beside lua_isnil.
   if ( lua_isstring( L, 1 ) )
      snprintf( aiL_distressmsg, sizeof( aiL_distressmsg ), "%s", lua_tostring( L, 1 ) );
   else if ( lua_isnil( L, 1 ) && lua_gettop( L ) >= 1 )
      aiL_distressmsg[0] = '\0';
   else
      return QLUA_INVALID_PARAMETER( L );
   // Set after the text is in place, and not reached on a bad argument, so the request does not go
   // out with a refused message.
   pilot_flags |= AI_DISTRESS;
   return 0;
}

/* -------------------------------------------------- planets, jumps, misc */

/* The planet's owner is the pilot's own faction or not an enemy of it. */
static int ai_planetNotHostile( const Pilot *p, const Planet *pl )
{
   if ( pl->faction == p->faction )
      return 1;
   if ( p->faction == FACTION_PLAYER )
      return !faction_isPlayerEnemy( pl->faction );
   return !areEnemies( p->faction, pl->faction );
}

/* The planet's owner is the pilot's own faction or an ally of it. */
static int ai_planetFriendly( const Pilot *p, const Planet *pl )
{
   if ( pl->faction == p->faction )
      return 1;
   if ( p->faction == FACTION_PLAYER )
      return faction_isPlayerFriend( pl->faction );
   return areAllies( p->faction, pl->faction );
}

static int ai_nplanets( void )
{
   // Counting 0 outside a system lets the loops and range checks below use cur_system->planets
   // without a null test of their own.
   return ( cur_system != NULL ) ? array_size( cur_system->planets ) : 0;
}

/* Makes planet i of the system the nav planet and pushes its handle. */
static int ai_pushNavPlanet( lua_State *L, int i )
{
   if ( i < 0 )
      return 0;
   // The pilot keeps the position within the system's list, while the script gets the planet's id.
   // aiL_canLand and aiL_land later work from this stored position.
   cur_pilot->nav_planet = i;
   lua_pushplanet( L, cur_system->planets[i]->id );
   return 1;
}

/* The nearest non-hostile planet with every service of the mask to a point, or -1. */
static int ai_nearestPlanet( const Vec2 *pos, unsigned int services )
{
   int    best_i = -1;
   double best   = 0.;
   for ( int i = 0; i < ai_nplanets(); i++ ) {
      const Planet *pl = cur_system->planets[i];
      // Every bit of the mask must be present, not just one of them. On equal distances the
      // earlier planet in the list wins.
      if ( ( pl->services & services ) != services || !ai_planetNotHostile( cur_pilot, pl ) )
         continue;
      double d = hypot( pl->pos.x - pos->x, pl->pos.y - pos->y );
      if ( best_i < 0 || d < best ) {
         best_i = i;
         best   = d;
      }
   }
   return best_i;
}

static int aiL_getnearestplanet( lua_State *L )
{
   return ai_pushNavPlanet( L, ai_nearestPlanet( &cur_pilot->solid->pos, PLANET_SERVICE_INHABITED ) );
}

static int aiL_getplanetfrompos( lua_State *L )
{
   // Distances are taken from the given point, but whether a planet is hostile is still judged for
   // the current pilot.
   const Vec2 *pos = luaL_checkvector( L, 1 );
   return ai_pushNavPlanet(
      L, ai_nearestPlanet( pos, PLANET_SERVICE_INHABITED | PLANET_SERVICE_LAND ) );
}

static int aiL_getrndplanet( lua_State *L )
{
   int n = ai_nplanets();
   if ( n == 0 )
      return 0;
   // Picks from all planets without regard to owner or services, and leaves the nav planet as it
   // was, unlike the other planet searches.
   lua_pushplanet( L, cur_system->planets[ai_rndIndex( n )]->id );
   return 1;
}

static int aiL_getlandplanet( lua_State *L )
{
   if ( pilot_isFlag( cur_pilot, PILOT_NOLAND ) )
      return 0;
   int  only_friend = lua_toboolean( L, 1 );
   // Candidates are collected first so that each has the same chance in the draw. They are held as
   // list positions, which is what ai_pushNavPlanet expects.
   int *cand        = array_create( int );
   for ( int i = 0; i < ai_nplanets(); i++ ) {
      const Planet *pl = cur_system->planets[i];
      if ( !planet_hasService( pl, PLANET_SERVICE_INHABITED ) ||
           !planet_hasService( pl, PLANET_SERVICE_LAND ) )
         continue;
      if ( only_friend ? ai_planetFriendly( cur_pilot, pl ) : ai_planetNotHostile( cur_pilot, pl ) )
         array_push_back( &cand, i );
   }
   int ret = 0;
   if ( array_size( cand ) > 0 )
      ret = ai_pushNavPlanet( L, cand[ai_rndIndex( array_size( cand ) )] );
   array_free( cand );
   return ret;
}

/* The nav planet when the pilot may land on it, else null. */
static Planet *ai_landablePlanet( void )
{
   int i = cur_pilot->nav_planet;
   // The stored position may be unset or left from another system, so it is checked against the
   // present list before use.
   if ( i < 0 || i >= ai_nplanets() || pilot_isFlag( cur_pilot, PILOT_NOLAND ) )
      return NULL;
   Planet *pl = cur_system->planets[i];
   return planet_hasService( pl, PLANET_SERVICE_LAND ) ? pl : NULL;
}

static int aiL_canLand( lua_State *L )
{
   lua_pushboolean( L, ai_landablePlanet() != NULL );
   return 1;
}

static int aiL_land( lua_State *L )
{
   Planet *pl = ai_landablePlanet();
   if ( pl == NULL )
      return luaL_error( L, _( "Pilot '%s' cannot land." ), cur_pilot->name );
   const Solid *s = cur_pilot->solid;
   // Too far or too fast is an ordinary false, so the script can keep trying, whereas having no
   // planet to land on raises an error. 625 is 25 squared: a speed of exactly 25 still passes.
   if ( hypot( s->pos.x - pl->pos.x, s->pos.y - pl->pos.y ) > pl->radius ||
        s->vel.x * s->vel.x + s->vel.y * s->vel.y > 625. ) {
      lua_pushboolean( L, 0 );
      return 1;
   }
   // The flag and timers are set before the hooks run, so hook code already finds the pilot
   // landing.
   pilot_setFlag( cur_pilot, PILOT_LANDING );
   cur_pilot->landing_delay = cur_pilot->ptimer = 2. * cur_pilot->ship->time_mod;
   HookParam hparam[2];
   hparam[0].type = HOOK_PARAM_ASSET;
   hparam[0].u.la = pl->id;
   // The sentinel ends the parameter list and is not part of the count of 1 passed below.
   hparam[1].type = HOOK_PARAM_SENTINEL;
   pilot_runHookParam( cur_pilot, PILOT_HOOK_LAND, hparam, 1 );
   lua_pushboolean( L, 1 );
   return 1;
}

/* Neither hidden nor exit only. */
static int ai_jumpUsable( const JumpPoint *jp )
{
   return !( jp->flags & ( JP_HIDDEN | JP_EXITONLY ) );
}

static int ai_pushJump( lua_State *L, const JumpPoint *jp )
{
   LuaJump lj = { cur_system->id, jp->targetid };
   lua_pushjump( L, lj );
   return 1;
}

static int ai_njumps( void )
{
   return ( cur_system != NULL ) ? array_size( cur_system->jumps ) : 0;
}

// Finds the nearest usable jump by squared distance, which orders the same way and saves the root.
// The pilot's target is not changed: the script passes the result to aiL_sethyptarget for that.
static int aiL_getnearhyptarget( lua_State *L )
{
   const JumpPoint *best = NULL;
   double           bd   = 0.;
   const Vec2      *pos  = &cur_pilot->solid->pos;
   for ( int i = 0; i < ai_njumps(); i++ ) {
      const JumpPoint *jp = &cur_system->jumps[i];
      if ( !ai_jumpUsable( jp ) )
         continue;
      double dx = jp->pos.x - pos->x, dy = jp->pos.y - pos->y;
      double d2 = dx * dx + dy * dy;
      if ( best == NULL || d2 < bd ) {
         best = jp;
         bd   = d2;
      }
   }
   return ( best != NULL ) ? ai_pushJump( L, best ) : 0;
}

static int aiL_getrndhyptarget( lua_State *L )
{
   int *cand = array_create( int );
   for ( int i = 0; i < ai_njumps(); i++ )
      if ( ai_jumpUsable( &cur_system->jumps[i] ) )
         array_push_back( &cand, i );
   int ret = 0;
   if ( array_size( cand ) > 0 )
      ret = ai_pushJump( L, &cur_system->jumps[cand[ai_rndIndex( array_size( cand ) )]] );
   array_free( cand );
   return ret;
}

static int aiL_sethyptarget( lua_State *L )
{
   const LuaJump *lj = luaL_checkjump( L, 1 );
   // A jump handle names two systems by id. One that starts elsewhere cannot be flown to from
   // here, even if its destination is also reachable from this system.
   if ( cur_system == NULL || lj->srcid != cur_system->id )
      return luaL_error( L, "%s", _( "Jump point must be in current system." ) );
   int idx = -1;
   for ( int i = 0; i < ai_njumps(); i++ )
      if ( cur_system->jumps[i].targetid == lj->destid )
         idx = i;
   if ( idx < 0 )
      return luaL_error( L, "%s", _( "Jump point must be in current system." ) );
   const JumpPoint *jp          = &cur_system->jumps[idx];
   cur_pilot->nav_hyperspace    = idx;
   // Gives a random point within half the jump's radius, so that ships do not all head for its
   // centre. For a radius of 200 the point is at most 100 away.
   double a                     = 2. * M_PI * randfp();
   double d                     = 0.5 * jp->radius * randfp();
   Vec2   v;
   vect_cset( &v, jp->pos.x + d * cos( a ), jp->pos.y + d * sin( a ) );
   lua_pushvector( L, v );
   return 1;
}

// Starts a jump through the target chosen with aiL_sethyptarget. It returns nil on success and
// otherwise a negative code: -2 when jumping is barred, -3 for lack of fuel, -1 when there is no
// valid target or it is out of reach.
static int aiL_hyperspace( lua_State *L )
{
   Pilot *p = cur_pilot;
   if ( pilot_isFlag( p, PILOT_NOJUMP ) ) {
      lua_pushnumber( L, -2 );
      return 1;
   }
   if ( p->fuel_consumption > p->fuel ) {
      lua_pushnumber( L, -3 );
      return 1;
   }
   if ( p->nav_hyperspace < 0 || p->nav_hyperspace >= ai_njumps() ) {
      lua_pushnumber( L, -1 );
      return 1;
   }
   const JumpPoint *jp = &cur_system->jumps[p->nav_hyperspace];
   double dx = jp->pos.x - p->solid->pos.x, dy = jp->pos.y - p->solid->pos.y;
   double reach = jp->radius * p->stats.jump_distance;
   if ( dx * dx + dy * dy > reach * reach ) {
      lua_pushnumber( L, -1 );
      return 1;
   }
   pilot_setFlag( p, PILOT_HYP_PREP );
   // aiL_localjump sets this flag together with PILOT_HYP_PREP. Clearing it marks the preparation
   // as one for a jump between systems.
   pilot_rmFlag( p, PILOT_LOCALJUMP );
   // Both levels of the active set stop firing, and the stats are worked out again when a stop
   // reports a change.
   for ( int level = 0; level <= 1; level++ )
      if ( pilot_weaponSetShootStop( p, &p->weapon_sets[p->active_set], level ) )
         pilot_calcStats( p );
   lua_pushnil( L );
   return 1;
}

static int aiL_localjump( lua_State *L )
{
   Pilot *p = cur_pilot;
   if ( p->fuel_consumption > p->fuel || pilot_isFlag( p, PILOT_TAKEOFF ) ||
        pilot_isFlag( p, PILOT_LANDING ) || pilot_isFlag( p, PILOT_HYP_PREP ) ||
        pilot_isFlag( p, PILOT_HYPERSPACE ) || pilot_isFlag( p, PILOT_DISABLED ) ) {
      // The results are the numbers 0 and 1. In Lua 0 counts as true, so a script has to compare
      // the value.
      lua_pushnumber( L, 0 );
      return 1;
   }
   p->solid->thrust  = 0.;
   p->solid->dir_vel = 0.;
   pilot_setFlag( p, PILOT_LOCALJUMP );
   pilot_setFlag( p, PILOT_HYP_PREP );
   pilot_setFlag( p, PILOT_HYPERSPACE );
   // A random time between 3.75 and 5, which spreads out ships that jump together.
   p->ptimer = ( 0.75 + 0.25 * randfp() ) * 5.;
   if ( p->id == PLAYER_ID )
      p->timer[0] = -2.;
   lua_pushnumber( L, 1 );
   return 1;
}

static int aiL_instantJump( lua_State *L )
{
   lua_pushboolean( L, cur_pilot->stats.misc_instant_jump );
   return 1;
}

/* Within reach of a docking manoeuvre with the target: close and slow enough. */
static int ai_closeEnough( const Pilot *t )
{
   const Solid *s  = cur_pilot->solid;
   // Without a sprite the width is 0 and just the exact same position would do. For a width of 100
   // the ships may be 80 apart, with a relative speed of up to 25 (625 is its square).
   double       sw = ( t->ship->gfx_space != NULL ) ? t->ship->gfx_space->sw : 0.;
   double       dvx = s->vel.x - t->solid->vel.x, dvy = s->vel.y - t->solid->vel.y;
   return ai_dist( cur_pilot, t ) <= 0.8 * sw && dvx * dvx + dvy * dvy <= 625.;
}

static int aiL_board( lua_State *L )
{
   // The target is the one stored by ai.settarget and not an argument. A missing, undamaged or
   // distant target gives false and changes nothing.
   Pilot *t = pilot_get( cur_pilot->target );
   if ( t == NULL || !pilot_isFlag( t, PILOT_DISABLED ) || !ai_closeEnough( t ) ) {
      lua_pushboolean( L, 0 );
      return 1;
   }
   // Taking over the target's velocity keeps the two ships together while the boarding timer runs.
   cur_pilot->solid->vel = t->solid->vel;
   pilot_setFlag( t, PILOT_BOARDED );
   cur_pilot->ptimer = 3.;
   pilot_setFlag( cur_pilot, PILOT_BOARDING );
   HookParam hparam[2];
   hparam[0].type = HOOK_PARAM_PILOT;
   hparam[0].u.lp = cur_pilot->id;
   hparam[1].type = HOOK_PARAM_SENTINEL;
   pilot_runHookParam( t, PILOT_HOOK_BOARD, hparam, 1 );
   // The same parameter array serves both hooks: the target's hook receives the boarder, then the
   // boarder's hook receives the target.
   hparam[0].u.lp = t->id;
   pilot_runHookParam( cur_pilot, PILOT_HOOK_BOARDING, hparam, 1 );
   lua_pushboolean( L, 1 );
   return 1;
}

static int aiL_refuel( lua_State *L )
{
   Pilot *t = pilot_get( cur_pilot->target );
   if ( t == NULL ) {
      // With the target gone the refuelling is called off. When it is just too far away the flag
      // stays, so that the ship can go on approaching and try again.
      pilot_rmFlag( cur_pilot, PILOT_REFUELING );
      lua_pushboolean( L, 0 );
      return 1;
   }
   if ( !ai_closeEnough( t ) ) {
      lua_pushboolean( L, 0 );
      return 1;
   }
   pilot_setFlag( cur_pilot, PILOT_REFUELBOARDING );
   cur_pilot->ptimer = 3.;
   lua_pushboolean( L, 1 );
   return 1;
}

static int aiL_dock( lua_State *L )
{
   pilot_dock( cur_pilot, luaL_validpilot( L, 1 ) );
   return 0;
}

static int aiL_getgatherable( lua_State *L )
{
   // No argument means no limit. A value that is not a number reads as 0, and then nothing is
   // found since no distance is below 0.
   double rad  = lua_isnoneornil( L, 1 ) ? HUGE_VAL : lua_tonumber( L, 1 );
   int    best = -1;
   double bd   = rad;
   for ( int i = 0; i < array_size( gatherable_stack ); i++ ) {
      const Vec2 *g = &gatherable_stack[i].pos;
      double      d = hypot( g->x - cur_pilot->solid->pos.x, g->y - cur_pilot->solid->pos.y );
      if ( d < bd ) {
         best = i;
         bd   = d;
      }
   }
   if ( best < 0 )
      lua_pushnil( L );
   else
      lua_pushnumber( L, best );
   return 1;
}

static int aiL_gatherablepos( lua_State *L )
{
   lua_Number i = lua_isnumber( L, 1 ) ? lua_tonumber( L, 1 ) : 0.;
   // Written as a negated comparison so that NaN is refused too. A stale position past the end
   // gives no results, which a script sees as nil.
   if ( !( i >= 0. ) || i >= array_size( gatherable_stack ) )
      return 0;
   const Gatherable *g = &gatherable_stack[(int)i];
   lua_pushvector( L, g->pos );
   lua_pushvector( L, g->vel );
   return 2;
}

static int aiL_setasterotarget( lua_State *L )
{
   cur_pilot->nav_anchor   = (int)( lua_isnumber( L, 1 ) ? lua_tonumber( L, 1 ) : 0. );
   cur_pilot->nav_asteroid = (int)( lua_isnumber( L, 2 ) ? lua_tonumber( L, 2 ) : 0. );
   // The pilot's own id takes the place of a ship target, so the previous target is dropped along
   // with this choice.
   cur_pilot->target       = cur_pilot->id;
   return 0;
}

static int aiL_messages( lua_State *L )
{
   int queue = pilot_messages( cur_pilot );
   // The filled table is pushed before a new empty one takes its place under the same registry
   // reference. The script thus receives each batch once, and the pilot's reference stays valid
   // for later messages.
   lua_rawgeti( L, LUA_REGISTRYINDEX, queue );
   lua_newtable( L );
   lua_rawseti( L, LUA_REGISTRYINDEX, queue );
   return 1;
}

static int aiL_setcredits( lua_State *L )
{
   lua_Integer c = luaL_checkinteger( L, 1 );
   // Credits can be set just while the pilot is being created. At other times the call checks its
   // argument and then does nothing.
   if ( aiL_status == AI_STATUS_CREATE )
      cur_pilot->credits = c;
   return 0;
}

// The names scripts use differ in places from the functions behind them: "dist" is
// aiL_getdistance. Many argument errors quote __func__, so renaming a function changes the error
// text, while renaming a key breaks the scripts that call it. The last entry of zeros ends the
// list.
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
   { "pilot", aiL_getPilot },
   { "rndpilot", aiL_getrndpilot },
   { "nearestpilot", aiL_getnearestpilot },
   { "getBoss", aiL_getBoss },
   { "settarget", aiL_settarget },
   { "getenemy", aiL_getenemy },
   { "getenemy_size", aiL_getenemy_size },
   { "getenemy_heuristic", aiL_getenemy_heuristic },
   { "hostile", aiL_hostile },
   { "isenemy", aiL_isenemy },
   { "isally", aiL_isally },
   { "getstanding", aiL_getstanding },
   { "isbribed", aiL_isbribed },
   { "relsize", aiL_relsize },
   { "relhp", aiL_relhp },
   { "reldps", aiL_reldps },
   { "canboard", aiL_canboard },
   { "haslockon", aiL_haslockon },
   { "hasprojectile", aiL_hasprojectile },
   { "combat", aiL_combat },
   { "aim", aiL_aim },
   { "weapset", aiL_weapSet },
   { "hascannons", aiL_hascannons },
   { "hasturrets", aiL_hasturrets },
   { "hasafterburner", aiL_hasafterburner },
   { "shoot", aiL_shoot },
   { "getweaprange", aiL_getweaprange },
   { "getweapspeed", aiL_getweapspeed },
   { "getweapammo", aiL_getweapammo },
   { "shoot_indicator", aiL_shoot_indicator },
   { "set_shoot_indicator", aiL_set_shoot_indicator },
   { "distress", aiL_distress },
   { "nearestplanet", aiL_getnearestplanet },
   { "planetfrompos", aiL_getplanetfrompos },
   { "rndplanet", aiL_getrndplanet },
   { "landplanet", aiL_getlandplanet },
   { "canLand", aiL_canLand },
   { "land", aiL_land },
   { "nearhyptarget", aiL_getnearhyptarget },
   { "rndhyptarget", aiL_getrndhyptarget },
   { "sethyptarget", aiL_sethyptarget },
   { "hyperspace", aiL_hyperspace },
   { "localjump", aiL_localjump },
   { "instantJump", aiL_instantJump },
   { "board", aiL_board },
   { "refuel", aiL_refuel },
   { "dock", aiL_dock },
   { "getgatherable", aiL_getgatherable },
   { "gatherablepos", aiL_gatherablepos },
   { "setasterotarget", aiL_setasterotarget },
   { "messages", aiL_messages },
   { "setcredits", aiL_setcredits },
   { 0, 0 },
};
