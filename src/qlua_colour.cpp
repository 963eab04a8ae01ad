/*
 * Script module colour.
 *
 * Scripts write colours in sRGB, as people do; the value keeps linear light
 * like every engine colour, so new() and setHSV() decode and hsv() encodes,
 * while rgb() and setRGB() work on the stored linear components.
 */
#include "qlua_colour.h"

#include <math.h>
#include <string.h>

#define COLOUR_TYPE "colour"

Colour *lua_pushcolour( lua_State *L, Colour col )
{
   return (Colour *)qlua_pushValue( L, COLOUR_TYPE, &col, sizeof( col ) );
}

int lua_iscolour( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, COLOUR_TYPE );
}

Colour *luaL_checkcolour( lua_State *L, int ind )
{
   return (Colour *)qlua_checkValue( L, ind, COLOUR_TYPE );
}

// Makes no type test, so callers ask lua_iscolour first, as new() does.
Colour *lua_tocolour( lua_State *L, int ind )
{
   return (Colour *)lua_touserdata( L, ind );
}

static int colL_eq( lua_State *L )
{
   const Colour *a = luaL_checkcolour( L, 1 );
   const Colour *b = luaL_checkcolour( L, 2 );
   // Compares the stored bytes, alpha included, so components that differ only in their last bit
   // make two colours unequal.
   lua_pushboolean( L, memcmp( a, b, sizeof( Colour ) ) == 0 );
   return 1;
}

static int colL_new( lua_State *L )
{
   QLUA_CHECKRW( L );
   Colour col = { 1.f, 1.f, 1.f, 1.f };
   // The number test has to come before the string test: lua_isstring also accepts numbers, and
   // new(1, 0, 0) would otherwise be looked up as a colour name.
   if ( lua_gettop( L ) == 0 ) {
      /* White. */
   } else if ( lua_isnumber( L, 1 ) ) {
      col.r = (float)luaL_checknumber( L, 1 );
      col.g = (float)luaL_checknumber( L, 2 );
      col.b = (float)luaL_checknumber( L, 3 );
      col.a = lua_isnumber( L, 4 ) ? (float)lua_tonumber( L, 4 ) : 1.f;
      col_gammaToLinear( &col );
   } else if ( lua_iscolour( L, 1 ) )
      col = *lua_tocolour( L, 1 );
   else if ( lua_isstring( L, 1 ) ) {
      const char   *name  = lua_tostring( L, 1 );
      const Colour *named = col_fromName( name );
      if ( named == NULL )
         return luaL_error( L, _( "Colour '%s' does not exist!" ), name );
      // A named colour is already linear, so it is copied without decoding. Its own alpha is not
      // used: the second argument sets it, or 1.
      col.r = named->r;
      col.g = named->g;
      col.b = named->b;
      col.a = lua_isnumber( L, 2 ) ? (float)lua_tonumber( L, 2 ) : 1.f;
   } else
      return QLUA_INVALID_PARAMETER( L );
   lua_pushcolour( L, col );
   return 1;
}

static int colL_alpha( lua_State *L )
{
   lua_pushnumber( L, luaL_checkcolour( L, 1 )->a );
   return 1;
}

static int colL_rgb( lua_State *L )
{
   const Colour *c = luaL_checkcolour( L, 1 );
   lua_pushnumber( L, c->r );
   lua_pushnumber( L, c->g );
   lua_pushnumber( L, c->b );
   return 3;
}

/* Hue in degrees, saturation and value of the colour's sRGB components. */
static int colL_hsv( lua_State *L )
{
   Colour c = col_linearToGamma( luaL_checkcolour( L, 1 ) );
   float  r = c.r, g = c.g, b = c.b;
   float  v = fmaxf( r, fmaxf( g, b ) );
   float  m = fminf( r, fminf( g, b ) );
   float  h = 0.f, s = 0.f;
   // Black skips the division by v, and greys (s of 0) skip the divisions by d, leaving hue 0. For
   // sRGB (1, 0.5, 0), d is 1 and h is 0.5, giving 30 degrees.
   if ( v != 0.f ) {
      float d = v - m;
      s       = d / v;
      if ( s != 0.f ) {
         /* Later equal maxima win: blue over green over red. */
         if ( r == v )
            h = ( g - b ) / d;
         // On a tie both formulas name the same hue: magenta (1, 0, 1) gets -1 from red, which
         // would wrap to 300, and 5 from blue, also 300.
         if ( g == v )
            h = 2.f + ( b - r ) / d;
         if ( b == v )
            h = 4.f + ( r - g ) / d;
         h *= 60.f;
         // Only the red case goes negative, when blue exceeds green: (1, 0, 0.5) gives -30, which
         // becomes 330.
         if ( h < 0.f )
            h += 360.f;
      }
   }
   lua_pushnumber( L, h );
   lua_pushnumber( L, s );
   lua_pushnumber( L, v );
   return 3;
}

static int colL_setrgb( lua_State *L )
{
   QLUA_CHECKRW( L );
   // Points into the script's own value, so every variable holding this colour sees the change;
   // new(c) gives a separate copy. Alpha is left alone.
   Colour *c = luaL_checkcolour( L, 1 );
   c->r      = (float)luaL_checknumber( L, 2 );
   c->g      = (float)luaL_checknumber( L, 3 );
   c->b      = (float)luaL_checknumber( L, 4 );
   return 0;
}

static int colL_sethsv( lua_State *L )
{
   QLUA_CHECKRW( L );
   Colour *c = luaL_checkcolour( L, 1 );
   // All three numbers are read before the colour is written, so a bad argument raises with the
   // colour unchanged.
   float   h = (float)luaL_checknumber( L, 2 );
   float   s = (float)luaL_checknumber( L, 3 );
   float   v = (float)luaL_checknumber( L, 4 );
   col_hsv2rgb( c, h, s, v );
   return 0;
}

static int colL_setalpha( lua_State *L )
{
   QLUA_CHECKRW( L );
   Colour *c = luaL_checkcolour( L, 1 );
   c->a      = (float)luaL_checknumber( L, 2 );
   return 0;
}

static int colL_linearToGamma( lua_State *L )
{
   // Returns a new value and leaves the argument alone. The result is still a plain colour with no
   // mark of its encoding, so calling hsv() on it would encode a second time.
   lua_pushcolour( L, col_linearToGamma( luaL_checkcolour( L, 1 ) ) );
   return 1;
}

static int colL_gammaToLinear( lua_State *L )
{
   // Works on a copy, because the conversion overwrites what it is given.
   Colour c = *luaL_checkcolour( L, 1 );
   col_gammaToLinear( &c );
   lua_pushcolour( L, c );
   return 1;
}

// The pair of zeros must stay last: the array carries no length, and Lua's registration convention
// stops there.
const luaL_Reg colL_methods[] = {
   { "__eq", colL_eq },
   { "new", colL_new },
   { "alpha", colL_alpha },
   { "rgb", colL_rgb },
   { "hsv", colL_hsv },
   { "setRGB", colL_setrgb },
   { "setHSV", colL_sethsv },
   { "setAlpha", colL_setalpha },
   { "linearToGamma", colL_linearToGamma },
   { "gammaToLinear", colL_gammaToLinear },
   { 0, 0 } };
