/*
 * Script module vec2.  Operators make new values; the methods named like the
 * operators (add, sub, mul, div) change their first argument in place and
 * return a separate copy of the result.
 */
#include "qlua_vec2.h"

#include <math.h>

// Gives scripts 2-D vectors that carry both Cartesian (x, y) and polar (mod, angle) fields.
// Scripts speak degrees while the stored angle is in radians, so conversion happens only where
// polar values enter or leave. The operators and their in-place twins share vectorL_addsub and
// vectorL_scale, told apart by flags. New coordinates are set through vect_cset or vect_pset
// instead of field by field, because vectorL_polar and vectorL_mod read the stored polar fields
// without recomputing them.
#define DEG2RAD 0.017453292519943295
#define RAD2DEG 57.29577951308232

Vec2 *lua_pushvector( lua_State *L, Vec2 vec )
{
   return (Vec2 *)qlua_pushValue( L, "vec2", &vec, sizeof( Vec2 ) );
}

int lua_isvector( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "vec2" );
}

Vec2 *luaL_checkvector( lua_State *L, int ind )
{
   return (Vec2 *)qlua_checkValue( L, ind, "vec2" );
}

// Meant for use after lua_isvector, as in vectorL_operand, since the cast accepts whatever
// userdata is there.
Vec2 *lua_tovector( lua_State *L, int ind )
{
   return (Vec2 *)lua_touserdata( L, ind );
}

static int vectorL_new( lua_State *L )
{
   Vec2 v;
   // Both coordinates must be present and numeric (Lua also accepts numeric strings here);
   // otherwise, as with new(5), the vector is reset and no error is raised.
   if ( lua_gettop( L ) > 1 && lua_isnumber( L, 1 ) && lua_isnumber( L, 2 ) )
      vect_cset( &v, lua_tonumber( L, 1 ), lua_tonumber( L, 2 ) );
   else
      vect_reset( &v );
   lua_pushvector( L, v );
   return 1;
}

static int vectorL_newP( lua_State *L )
{
   Vec2 v;
   // The angle is in degrees: newP(2, 90) passes modulus 2 and about 1.5708 radians.
   if ( lua_gettop( L ) > 1 && lua_isnumber( L, 1 ) && lua_isnumber( L, 2 ) )
      vect_pset( &v, lua_tonumber( L, 1 ), lua_tonumber( L, 2 ) * DEG2RAD );
   else
      vect_reset( &v );
   lua_pushvector( L, v );
   return 1;
}

/* The second operand of addition and subtraction: a vec2 or two numbers. */
static int vectorL_operand( lua_State *L, double *x, double *y )
{
   // A vec2 is tried first. An operator supplies just two operands, so the pair of numbers serves
   // calls such as v:add(1, 2), and v + 3 is refused.
   if ( lua_isvector( L, 2 ) ) {
      Vec2 *w = lua_tovector( L, 2 );
      *x      = w->x;
      *y      = w->y;
      return 1;
   }
   if ( lua_gettop( L ) > 2 && lua_isnumber( L, 2 ) && lua_isnumber( L, 3 ) ) {
      *x = lua_tonumber( L, 2 );
      *y = lua_tonumber( L, 3 );
      return 1;
   }
   // x and y are left unset here, so the caller must not use them after a 0.
   return 0;
}

/* v + sign w, pushed as a new value and, for the in-place forms, stored into v. */
static int vectorL_addsub( lua_State *L, double sign, int inplace,
                           const char *func )
{
   // The first operand has to be a vec2.
   Vec2  *v = luaL_checkvector( L, 1 );
   double x, y;
   if ( !vectorL_operand( L, &x, &y ) )
      return qlua_invalidParameter( L, func );
   Vec2 out;
   // The operand was already copied into x and y, so v:add(v) is sound: (1, 2) becomes (2, 4).
   vect_cset( &out, v->x + sign * x, v->y + sign * y );
   if ( inplace )
      *v = out;
   lua_pushvector( L, out );
   return 1;
}

static int vectorL_add( lua_State *L )
{
   // __func__ is passed from each wrapper so that the error names it and not the shared helper.
   return vectorL_addsub( L, 1., 0, __func__ );
}

static int vectorL_add__( lua_State *L )
{
   return vectorL_addsub( L, 1., 1, __func__ );
}

static int vectorL_sub( lua_State *L )
{
   return vectorL_addsub( L, -1., 0, __func__ );
}

static int vectorL_sub__( lua_State *L )
{
   return vectorL_addsub( L, -1., 1, __func__ );
}

/* v times or divided by a number, as a new value and, in place, into v. */
static int vectorL_scale( lua_State *L, int divide, int inplace )
{
   // The order of operands matters: v * 2 works, while 2 * v raises an argument error, as does
   // multiplying two vectors.
   Vec2  *v = luaL_checkvector( L, 1 );
   double n = luaL_checknumber( L, 2 );
   Vec2   out;
   // A zero divisor raises no error; floating-point division turns (1, 0) / 0 into an infinity and
   // a NaN.
   if ( divide )
      vect_cset( &out, v->x / n, v->y / n );
   else
      vect_cset( &out, v->x * n, v->y * n );
   if ( inplace )
      *v = out;
   lua_pushvector( L, out );
   return 1;
}

static int vectorL_mul( lua_State *L )
{
   return vectorL_scale( L, 0, 0 );
}

static int vectorL_mul__( lua_State *L )
{
   return vectorL_scale( L, 0, 1 );
}

static int vectorL_div( lua_State *L )
{
   return vectorL_scale( L, 1, 0 );
}

static int vectorL_div__( lua_State *L )
{
   return vectorL_scale( L, 1, 1 );
}

static int vectorL_get( lua_State *L )
{
   Vec2 *v = luaL_checkvector( L, 1 );
   lua_pushnumber( L, v->x );
   lua_pushnumber( L, v->y );
   return 2;
}

static int vectorL_polar( lua_State *L )
{
   Vec2 *v = luaL_checkvector( L, 1 );
   lua_pushnumber( L, v->mod );
   // Back to degrees, so the pair can be handed to newP or setP as it is.
   lua_pushnumber( L, v->angle * RAD2DEG );
   return 2;
}

// Changes the vector in place and, unlike add or mul, returns nothing.
static int vectorL_set( lua_State *L )
{
   Vec2  *v = luaL_checkvector( L, 1 );
   double x = luaL_checknumber( L, 2 );
   double y = luaL_checknumber( L, 3 );
   vect_cset( v, x, y );
   return 0;
}

static int vectorL_setP( lua_State *L )
{
   Vec2  *v = luaL_checkvector( L, 1 );
   double m = luaL_checknumber( L, 2 );
   double a = luaL_checknumber( L, 3 );
   vect_pset( v, m, a * DEG2RAD );
   return 0;
}

// Without a second argument this is the vector's own length. The argument count decides, so an
// explicit nil is an error.
static int vectorL_distance( lua_State *L )
{
   Vec2 *v = luaL_checkvector( L, 1 );
   if ( lua_gettop( L ) > 1 ) {
      Vec2 *w = luaL_checkvector( L, 2 );
      lua_pushnumber( L, hypot( v->x - w->x, v->y - w->y ) );
   } else
      lua_pushnumber( L, hypot( v->x, v->y ) );
   return 1;
}

// The squared distance spares a square root when distances are only compared: (3, 4) alone gives
// 25, where dist gives 5.
static int vectorL_distance2( lua_State *L )
{
   Vec2  *v = luaL_checkvector( L, 1 );
   double dx = v->x, dy = v->y;
   if ( lua_gettop( L ) > 1 ) {
      Vec2 *w = luaL_checkvector( L, 2 );
      dx -= w->x;
      dy -= w->y;
   }
   lua_pushnumber( L, dx * dx + dy * dy );
   return 1;
}

static int vectorL_mod( lua_State *L )
{
   Vec2 *v = luaL_checkvector( L, 1 );
   lua_pushnumber( L, v->mod );
   return 1;
}

// The names with underscores are Lua's operator events and must stay tied to the forms that leave
// v alone; bound to vectorL_add__, a plain a + b would change a.
const luaL_Reg vector_methods[] = {
   { "new", vectorL_new },
   { "newP", vectorL_newP },
   { "__add", vectorL_add },
   { "add", vectorL_add__ },
   { "__sub", vectorL_sub },
   { "sub", vectorL_sub__ },
   { "__mul", vectorL_mul },
   { "mul", vectorL_mul__ },
   { "__div", vectorL_div },
   { "div", vectorL_div__ },
   { "get", vectorL_get },
   { "polar", vectorL_polar },
   { "set", vectorL_set },
   { "setP", vectorL_setP },
   { "dist", vectorL_distance },
   { "dist2", vectorL_distance2 },
   { "mod", vectorL_mod },
   { 0, 0 } };
