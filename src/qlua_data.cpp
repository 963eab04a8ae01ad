/*
 * Script module data.  A new value is made (and owned by the script engine)
 * before its elements are allocated, so an error raised on the way never
 * leaks a buffer.  The elements count against the scripts' memory until the
 * value is collected.
 */
#include "qlua_data.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

/* Multiply-adds of native code that cost as much as one script instruction. */
#define DATA_OPS_PER_STEP 8.

int lua_isdata( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, "data" );
}

LuaData_t *luaL_checkdata( lua_State *L, int ind )
{
   LuaData_t *d = (LuaData_t *)qlua_checkValue( L, ind, "data" );
   /* A script may call the collector's entry itself: what it freed is gone. */
   if ( d->elem == 0 )
      luaL_error( L, _( "Data is invalid." ) );
   return d;
}

/* Pushes a new zero-filled buffer of n number elements. */
static LuaData_t *dataL_push( lua_State *L, int64_t n )
{
   LuaData_t ld;
   memset( &ld, 0, sizeof( ld ) );
   ld.elem       = sizeof( float );
   ld.type       = LUADATA_NUMBER;
   LuaData_t *d  = (LuaData_t *)qlua_pushValue( L, "data", &ld, sizeof( ld ) );
   if ( n > 0 ) {
      if ( (uint64_t)n > (uint64_t)INT64_MAX / sizeof( float ) )
         luaL_error( L, "Out of Memory" );
      /* The elements are zeroed: a cost of the script's call, refused when
       * it cannot pay it, which also bounds the size. */
      qlua_chargeBytes( L, (double)n * sizeof( float ) );
      int64_t bytes = n * (int64_t)sizeof( float );
      qlua_memReserve( L, bytes );
      if ( ( d->data = (char *)calloc( (size_t)n, sizeof( float ) ) ) == NULL ) {
         qlua_memRelease( bytes );
         qlua_error( L, _( "not enough memory for %.1f MiB of data." ),
                     (double)bytes / ( 1 << 20 ) );
      }
      d->size = bytes;
   }
   return d;
}

static float *dataL_floats( LuaData_t *d )
{
   return (float *)d->data;
}

static int64_t dataL_count( const LuaData_t *d )
{
   return d->size / d->elem;
}

/* An element count for a message: the texts print ints, so larger ones saturate. */
static int dataL_msgCount( __int128 n )
{
   return ( n > INT_MAX ) ? INT_MAX : ( n < INT_MIN ) ? INT_MIN : (int)n;
}

static int dataL_gc( lua_State *L )
{
   LuaData_t *d = (LuaData_t *)qlua_checkValue( L, 1, "data" );
   free( d->data );
   if ( d->data != NULL )
      qlua_memRelease( d->size );
   d->data = NULL;
   d->size = 0;
   d->elem = 0;
   return 0;
}

static int dataL_eq( lua_State *L )
{
   LuaData_t *a = luaL_checkdata( L, 1 );
   LuaData_t *b = luaL_checkdata( L, 2 );
   if ( a->size == b->size )
      qlua_chargeBytes( L, (double)a->size );
   lua_pushboolean( L, a->size == b->size &&
                          ( a->size == 0 ||
                            memcmp( a->data, b->data, (size_t)a->size ) == 0 ) );
   return 1;
}

static int dataL_new( lua_State *L )
{
   int64_t     n    = luaL_checkinteger( L, 1 );
   const char *type = luaL_checkstring( L, 2 );
   QLUA_CHECKRW( L );
   if ( strcmp( type, "number" ) != 0 )
      return luaL_error( L, _( "unknown data type '%s'" ), type );
   /* A negative count would otherwise become a huge allocation. */
   if ( n < 0 )
      return luaL_error( L, _( "size argument must be positive!" ) );
   dataL_push( L, n );
   return 1;
}

/* The element index at argument 2, checked against the buffer. */
static int64_t dataL_checkpos( lua_State *L, LuaData_t *d )
{
   int64_t pos = luaL_checkinteger( L, 2 );
   if ( pos < 0 )
      luaL_error( L, _( "position argument must be positive!" ) );
   if ( pos >= dataL_count( d ) )
      luaL_error( L, _( "position argument out of bounds: %d of %d elements" ),
                  dataL_msgCount( pos ), dataL_msgCount( dataL_count( d ) ) );
   return pos;
}

static int dataL_get( lua_State *L )
{
   LuaData_t *d   = luaL_checkdata( L, 1 );
   int64_t    pos = dataL_checkpos( L, d );
   lua_pushnumber( L, dataL_floats( d )[pos] );
   return 1;
}

static int dataL_set( lua_State *L )
{
   LuaData_t *d   = luaL_checkdata( L, 1 );
   int64_t    pos = dataL_checkpos( L, d );
   double     v   = luaL_checknumber( L, 3 );
   dataL_floats( d )[pos] = (float)v;
   return 0;
}

static int dataL_getSize( lua_State *L )
{
   LuaData_t *d = luaL_checkdata( L, 1 );
   lua_pushnumber( L, (double)d->size );
   return 1;
}

static int dataL_getString( lua_State *L )
{
   LuaData_t *d = luaL_checkdata( L, 1 );
   qlua_chargeBytes( L, (double)d->size );
   lua_pushlstring( L, ( d->data != NULL ) ? d->data : "", (size_t)d->size );
   return 1;
}

static int dataL_paste( lua_State *L )
{
   LuaData_t *dest = luaL_checkdata( L, 1 );
   LuaData_t *src  = luaL_checkdata( L, 2 );
   int64_t    dx   = luaL_checkinteger( L, 3 );
   int64_t    sx   = luaL_checkinteger( L, 4 );
   int64_t    n    = luaL_checkinteger( L, 5 );
   if ( dx < 0 || sx < 0 || n < 0 )
      return luaL_error( L, _( "position argument must be positive!" ) );
   /* Ends are summed wider than the positions, so huge ones cannot wrap
    * round to pass the bounds test. */
   __int128 dend = (__int128)dx + n;
   __int128 send = (__int128)sx + n;
   if ( dend > dataL_count( dest ) )
      return luaL_error(
         L, _( "size mismatch: out of bound access dest: %d of %d elements" ),
         dataL_msgCount( dend ), dataL_msgCount( dataL_count( dest ) ) );
   if ( send > dataL_count( src ) )
      return luaL_error(
         L, _( "size mismatch: out of bound access of source: %d of %d elements" ),
         dataL_msgCount( send ), dataL_msgCount( dataL_count( src ) ) );
   qlua_chargeBytes( L, (double)n * (double)src->elem );
   if ( n > 0 )
      memmove( &dest->data[dx * dest->elem], &src->data[sx * src->elem],
               (size_t)( n * src->elem ) );
   lua_pushvalue( L, 1 );
   return 1;
}

static int dataL_addWeighted( lua_State *L )
{
   LuaData_t *a     = luaL_checkdata( L, 1 );
   LuaData_t *b     = luaL_checkdata( L, 2 );
   double     alpha = luaL_checknumber( L, 3 );
   double     beta  = luaL_optnumber( L, 4, 1. - alpha );
   double     bias  = luaL_optnumber( L, 5, 0. );
   if ( a->size != b->size )
      return luaL_error(
         L, _( "size mismatch: A has %d elements but B has %d elements" ),
         dataL_msgCount( dataL_count( a ) ), dataL_msgCount( dataL_count( b ) ) );
   if ( a->type != LUADATA_NUMBER || b->type != LUADATA_NUMBER )
      return luaL_error( L, _( "%s is only implemented for number types" ),
                         __func__ );
   int64_t    n   = dataL_count( a );
   qlua_charge( L, (double)n / DATA_OPS_PER_STEP );
   LuaData_t *out = dataL_push( L, n );
   const float *fa = dataL_floats( a ), *fb = dataL_floats( b );
   float       *fo = dataL_floats( out );
   for ( int64_t i = 0; i < n; i++ )
      fo[i] = (float)( fa[i] * alpha + fb[i] * beta + bias );
   return 1;
}

/* Raises unless the buffer holds exactly w x h four-channel pixels. */
static void dataL_checkImage( lua_State *L, LuaData_t *d, int64_t w,
                              int64_t h )
{
   __int128 want = (__int128)w * h * 4 * d->elem;
   if ( want != d->size )
      luaL_error( L, _( "size mismatch for data: got %d×%d×4×%d, expected %d" ),
                  dataL_msgCount( w ), dataL_msgCount( h ), (int)d->elem,
                  dataL_msgCount( d->size ) );
}

/*
 * Convolution of a four-channel image with a four-channel kernel (not
 * flipped).  The image is copied into a zero-padded one whose size follows
 * the output and the kernel in both directions, so every read of the sum
 * stays inside it whatever the kernel's shape.
 */
static int dataL_convolve2d( lua_State *L )
{
   LuaData_t *img = luaL_checkdata( L, 1 );
   int64_t    iw  = luaL_checkinteger( L, 2 );
   int64_t    ih  = luaL_checkinteger( L, 3 );
   LuaData_t *ker = luaL_checkdata( L, 4 );
   int64_t    kw  = luaL_checkinteger( L, 5 );
   int64_t    kh  = luaL_checkinteger( L, 6 );
   dataL_checkImage( L, img, iw, ih );
   dataL_checkImage( L, ker, kw, kh );
   if ( img->type != LUADATA_NUMBER || ker->type != LUADATA_NUMBER )
      return luaL_error( L, _( "%s is only implemented for number types" ),
                         __func__ );

   int64_t hw = ( kw - 1 ) / 2;
   int64_t hh = ( kh - 1 ) / 2;
   int64_t ow = iw + hw;
   int64_t oh = ih + hh;
   int     empty = ( iw <= 0 || ih <= 0 || kw <= 0 || kh <= 0 );
   if ( empty ) {
      ow = ( ow > 0 ) ? ow : 0;
      oh = ( oh > 0 ) ? oh : 0;
   }
   int64_t pw = ow + kw - 1;
   int64_t ph = oh + kh - 1;
   /* Both buffers are sized from the script's dimensions: refuse what no
    * memory could hold before multiplying them in 64 bits. */
   if ( !empty && (__int128)pw * ph * 4 * (int64_t)sizeof( float ) > (__int128)INT64_MAX )
      return luaL_error( L, "Out of Memory" );
   /* The sums are the script's work: charged before any of it is done, so a
    * huge image or kernel is refused instead of running for hours.  The
    * product is taken in floating point, as it may pass any integer type. */
   if ( !empty ) {
      qlua_charge( L, (double)ow * (double)oh * (double)kw * (double)kh * 4. /
                         DATA_OPS_PER_STEP );
      qlua_chargeBytes( L, (double)pw * (double)ph * 4. * sizeof( float ) );
   }
   LuaData_t *out = dataL_push( L, ow * oh * 4 );
   if ( !empty ) {
      /* Scratch owned by the script engine, freed even if a later step raises. */
      float *P = (float *)lua_newuserdata( L, (size_t)( pw * ph * 4 ) *
                                                 sizeof( float ) );
      memset( P, 0, (size_t)( pw * ph * 4 ) * sizeof( float ) );
      const float *I = dataL_floats( img );
      const float *K = dataL_floats( ker );
      float       *O = dataL_floats( out );
      for ( int64_t y = 0; y < ih; y++ )
         memcpy( &P[( ( y + hh ) * pw + hw ) * 4], &I[y * iw * 4],
                 (size_t)( iw * 4 ) * sizeof( float ) );
      for ( int64_t y = 0; y < oh; y++ )
         for ( int64_t x = 0; x < ow; x++ )
            for ( int c = 0; c < 4; c++ ) {
               float s = 0.f;
               for ( int64_t ky = 0; ky < kh; ky++ )
                  for ( int64_t kx = 0; kx < kw; kx++ )
                     s += P[( ( y + ky ) * pw + x + kx ) * 4 + c] *
                          K[( ky * kw + kx ) * 4 + c];
               O[( y * ow + x ) * 4 + c] = s;
            }
      lua_pop( L, 1 );
   }
   lua_pushnumber( L, (double)ow );
   lua_pushnumber( L, (double)oh );
   return 3;
}

const luaL_Reg dataL_methods[] = {
   { "__gc", dataL_gc },
   { "__eq", dataL_eq },
   { "new", dataL_new },
   { "get", dataL_get },
   { "set", dataL_set },
   { "getSize", dataL_getSize },
   { "getString", dataL_getString },
   { "paste", dataL_paste },
   { "addWeighted", dataL_addWeighted },
   { "convolve2d", dataL_convolve2d },
   { 0, 0 } };
