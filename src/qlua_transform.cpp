/*
 * Script module transform.  Every function returns a new matrix; none
 * changes its arguments.  The building functions multiply on the right, as
 * the drawing code composes its own projections.
 */
#include "qlua_transform.h"

#include <math.h>
#include <string.h>

// Exposes 4x4 float matrices to scripts as userdata values. Elements are stored by column, so row
// r of column c is m[4 * c + r], and the loops below rely on that layout. Matrix arguments come in
// through a type check, the work is done on a local copy or a fresh matrix, and lua_pushtransform
// hands the result back as a new value. Points and directions go through transformL_apply, which
// yields plain numbers instead.
Matrix4 *lua_pushtransform( lua_State *L, Matrix4 m )
{
   return (Matrix4 *)qlua_pushValue( L, "transform", &m, sizeof( Matrix4 ) );
}

int lua_istransform( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "transform" );
}

Matrix4 *luaL_checktransform( lua_State *L, int ind )
{
   return (Matrix4 *)qlua_checkValue( L, ind, "transform" );
}

// lua_touserdata does not look at which kind of userdata it finds, so the caller must have tested
// the value first, as transformL_new does.
Matrix4 *lua_totransform( lua_State *L, int ind )
{
   return (Matrix4 *)lua_touserdata( L, ind );
}

static int transformL_eq( lua_State *L )
{
   Matrix4 *a = luaL_checktransform( L, 1 );
   Matrix4 *b = luaL_checktransform( L, 2 );
   // Bytes are compared, not numbers: 0 and -0 count as different and rounding gets no tolerance,
   // so matrices reached by different steps may be unequal.
   lua_pushboolean( L, memcmp( a->m, b->m, sizeof( a->m ) ) == 0 );
   return 1;
}

/* Single-precision product: column j of the result is sum_k B[4j+k] A_col(k). */
static int transformL_mul( lua_State *L )
{
   Matrix4 *a = luaL_checktransform( L, 1 );
   Matrix4 *b = luaL_checktransform( L, 2 );
   // Built apart from both operands, which may be the same value (m * m) and are read until the
   // last column is done.
   Matrix4  out;
   for ( int j = 0; j < 4; j++ )
      for ( int r = 0; r < 4; r++ ) {
         float s = 0.f;
         for ( int k = 0; k < 4; k++ )
            s += a->m[4 * k + r] * b->m[4 * j + k];
         out.m[4 * j + r] = s;
      }
   lua_pushtransform( L, out );
   return 1;
}

// The table is indexed [column][row] from 1, so the translation of a matrix is t[4][1] to t[4][3].
static int transformL_get( lua_State *L )
{
   Matrix4 *m = luaL_checktransform( L, 1 );
   lua_createtable( L, 4, 0 );
   for ( int c = 0; c < 4; c++ ) {
      lua_createtable( L, 4, 0 );
      for ( int r = 0; r < 4; r++ ) {
         lua_pushnumber( L, m->m[4 * c + r] );
         lua_rawseti( L, -2, r + 1 );
      }
      lua_rawseti( L, -2, c + 1 );
   }
   return 1;
}

// Any first argument that is not a transform, or none, gives the identity instead of an error.
static int transformL_new( lua_State *L )
{
   if ( lua_istransform( L, 1 ) )
      lua_pushtransform( L, *lua_totransform( L, 1 ) );
   else
      lua_pushtransform( L, gl_Matrix4_Identity() );
   return 1;
}

static int transformL_scale( lua_State *L )
{
   Matrix4 m = *luaL_checktransform( L, 1 );
   double  x = luaL_checknumber( L, 2 );
   double  y = luaL_checknumber( L, 3 );
   // The default of 1 leaves z as it was in a 2-D scale; 0 would flatten it.
   double  z = luaL_optnumber( L, 4, 1. );
   gl_Matrix4_Scale3( &m, x, y, z );
   lua_pushtransform( L, m );
   return 1;
}

// The offset is measured along the matrix's own axes. From the identity, translate(2, 3) makes
// column 3 (2, 3, 0, 1); with columns 0 and 1 doubled beforehand it becomes (4, 6, 0, 1). Columns
// 0 to 2 are only read, so the update can run in place.
static int transformL_translate( lua_State *L )
{
   Matrix4 m = *luaL_checktransform( L, 1 );
   double  x = luaL_checknumber( L, 2 );
   double  y = luaL_checknumber( L, 3 );
   double  z = luaL_optnumber( L, 4, 0. );
   /* Column 3 gains x, y and z times columns 0, 1 and 2. */
   for ( int r = 0; r < 4; r++ )
      m.m[12 + r] = (float)( x * m.m[r] + y * m.m[4 + r] + z * m.m[8 + r] +
                             (double)m.m[12 + r] );
   lua_pushtransform( L, m );
   return 1;
}

static int transformL_rotate2d( lua_State *L )
{
   Matrix4 m = *luaL_checktransform( L, 1 );
   double  a = luaL_checknumber( L, 2 );
   gl_Matrix4_Rotate2d( &m, a );
   lua_pushtransform( L, m );
   return 1;
}

// Takes no matrix to build on: the six bounds start at argument 1 and all are required.
static int transformL_ortho( lua_State *L )
{
   double left   = luaL_checknumber( L, 1 );
   double right  = luaL_checknumber( L, 2 );
   double bottom = luaL_checknumber( L, 3 );
   double top    = luaL_checknumber( L, 4 );
   double nearv  = luaL_checknumber( L, 5 );
   double farv   = luaL_checknumber( L, 6 );
   lua_pushtransform( L, gl_Matrix4_Ortho( left, right, bottom, top, nearv, farv ) );
   return 1;
}

/* Rows 0 to 2 of m times (x, y, z, w). */
static int transformL_apply( lua_State *L, double w )
{
   Matrix4 *m = luaL_checktransform( L, 1 );
   double   x = luaL_checknumber( L, 2 );
   double   y = luaL_checknumber( L, 3 );
   double   z = luaL_checknumber( L, 4 );
   for ( int r = 0; r < 3; r++ )
      lua_pushnumber( L, m->m[r] * x + m->m[4 + r] * y + m->m[8 + r] * z +
                            m->m[12 + r] * w );
   return 3;
}

// With w = 1 column 3 counts in full: a translation by (2, 3, 0) takes (1, 1, 0) to (3, 4, 0).
static int transformL_applyPoint( lua_State *L )
{
   return transformL_apply( L, 1. );
}

// With w = 0 column 3 drops out: the same translation leaves (1, 1, 0) unchanged, while rotation
// and scale still act.
static int transformL_applyDim( lua_State *L )
{
   return transformL_apply( L, 0. );
}

const luaL_Reg transformL_methods[] = {
   { "__eq", transformL_eq },
   { "__mul", transformL_mul },
   { "get", transformL_get },
   { "new", transformL_new },
   { "scale", transformL_scale },
   { "translate", transformL_translate },
   { "rotate2d", transformL_rotate2d },
   { "ortho", transformL_ortho },
   { "applyPoint", transformL_applyPoint },
   { "applyDim", transformL_applyDim },
   { 0, 0 } };
