/*
 * Script module tex.
 *
 * A tex value holds one reference of a cached texture and drops it when
 * collected, so a script can keep an image alive exactly as long as it
 * holds the value.
 */
#include "qlua_tex.h"

#include <SDL2/SDL.h>
#include <limits.h>
#include <math.h>
#include <physfs.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "font.h"
#include "log.h"
#include "opengl_tex.h"
#include "qdata.h"
#include "qlua_data.h"
#include "qlua_file.h"
#include "qstring.h"

#define TEX_TYPE "tex"
/* GL memory of a pixel of a texture made from data (four half floats) and
 * of one decoded from an image (four bytes). */
#define TEX_DATA_PIXEL_BYTES 8
#define TEX_IMAGE_PIXEL_BYTES 4

static unsigned int tex_counter = 0; /* Whole run: names textures made from data. */

/* The payload of a tex value: the texture first (what lua_totex reads),
 * then the bytes it counts against the scripts' memory for a texture made
 * at the script's request, given back when the value is collected. */
typedef struct LuaTex_ {
   Texture *tex;
   int64_t  held;
} LuaTex;

static LuaTex *texL_push( lua_State *L, Texture *tex, int64_t held )
{
   LuaTex lt = { tex, held };
   return (LuaTex *)qlua_pushValue( L, TEX_TYPE, &lt, sizeof( lt ) );
}

/*
 * What a script pays for its images.  Decoding a file of the pack is work
 * the pack bounds (the engine decodes no image of more than TEX_PIXELS_MAX
 * pixels, and tells from its header), not the script's: opening one is not
 * charged, however big, and the decoder asks the call's meter as it goes
 * whether the call must stop (processor time, a quit).  Work on images a
 * script makes is its own, charged as it goes at what it costs in an
 * optimised build (bench/qlua_tex_bench.cpp measures each against its
 * charge; the figures are the cheapest content's, so a charge never passes
 * the work's cost): a file of the scripts' own directory decoded, the float
 * block a decoded image is turned into, floats uploaded into a texture, and
 * a texture read back and encoded as PNG.
 */
#define TEX_DECODE_NS 12.   /* decoding a script's own file, a pixel */
#define TEX_CONVERT_NS 4.   /* turning a decoded pixel into four floats */
#define TEX_UPLOAD_NS 10.   /* uploading a pixel of floats */
#define TEX_READBACK_NS 1.  /* reading a pixel of half floats back as bytes */
#define TEX_ENCODE_NS 5.    /* filtering and compressing a pixel into PNG */
#define TEX_ENCODE_BYTE_NS 12. /* and each byte of PNG that comes of it */
/* Rows of a texture uploaded or read back at a time, each band charged. */
#define TEX_BAND_ROWS 32

/* Charges ns of image work to the running call without raising; true when
 * the call must stop (the work then gives up and qlua_chargeCheck raises). */
static int texL_chargeQuiet( double ns )
{
   return qlua_chargeQuiet( ns / QLUA_STEP_NS );
}

/* Whether a file found in the search path is one of the scripts' own (the
 * write directory holds them): a script made it, so decoding it is the
 * script's work. */
static int texL_scriptsOwn( const char *found )
{
   const char *real  = PHYSFS_getRealDir( found );
   const char *write = PHYSFS_getWriteDir();
   return real != NULL && write != NULL && strcmp( real, write ) == 0;
}

Texture **lua_pushtex( lua_State *L, Texture *tex )
{
   return &texL_push( L, tex, 0 )->tex;
}

void lua_pushtexShared( lua_State *L, Texture *tex, int64_t bytes )
{
   /* The value first and the count next: either may raise, and neither
    * then leaves a reference or a count behind. */
   LuaTex *lt = texL_push( L, NULL, 0 );
   qlua_memReserve( L, bytes );
   lt->tex  = gl_dupTexture( tex );
   lt->held = bytes;
}

int lua_istex( lua_State *L, int ind )
{
   return qlua_isValue( L, ind, TEX_TYPE );
}

Texture *luaL_checktex( lua_State *L, int ind )
{
   Texture *t = *(Texture **)qlua_checkValue( L, ind, TEX_TYPE );
   /* A script may call the collector's entry itself: what it freed is gone. */
   if ( t == NULL )
      luaL_error( L, _( "Texture is invalid." ) );
   return t;
}

Texture *lua_totex( lua_State *L, int ind )
{
   return *(Texture **)lua_touserdata( L, ind );
}

static int texL_close( lua_State *L )
{
   LuaTex *t = (LuaTex *)qlua_checkValue( L, 1, TEX_TYPE );
   gl_freeTexture( t->tex );
   qlua_memRelease( t->held );
   t->tex  = NULL;
   t->held = 0;
   return 0;
}

/* The optional sprite grid at arguments ind and ind + 1 (default 1 × 1). */
static void texL_checkGrid( lua_State *L, int ind, int *sx, int *sy )
{
   *sx = (int)luaL_optinteger( L, ind, 1 );
   *sy = (int)luaL_optinteger( L, ind + 1, 1 );
   if ( *sx < 0 || *sy < 0 )
      luaL_error( L, _( "Spritesheet dimensions must be positive" ) );
}

/* The data block at argument 1 checked to hold w × h float RGBA pixels. */
static const LuaData_t *texL_checkData( lua_State *L, int *w, int *h, int *sx, int *sy )
{
   const LuaData_t *ld = luaL_checkdata( L, 1 );
   int64_t          dw = luaL_checkinteger( L, 2 );
   int64_t          dh = luaL_checkinteger( L, 3 );
   if ( dw < 0 || dh < 0 )
      luaL_error( L, _( "Texture dimensions must be positive" ) );
   texL_checkGrid( L, 4, sx, sy );
   if ( ld->type != LUADATA_NUMBER )
      luaL_error( L, _( "Data has invalid type for texture" ) );
   /* Multiplied wider than the operands, so that huge dimensions cannot wrap
    * round to the block's size and have the texture read past it. */
   if ( dw > INT_MAX || dh > INT_MAX ||
        (__int128)dw * dh * ld->elem * 4 != (__int128)ld->size )
      luaL_error( L, _( "Texture dimensions don't match data size!" ) );
   *w = (int)dw;
   *h = (int)dh;
   return ld;
}

/* A texture from a data block, its GL memory counted in *held. */
static Texture *texL_fromData( lua_State *L, const LuaData_t *ld, int w, int h, int sx,
                               int sy, int64_t *held )
{
   int64_t bytes = (int64_t)w * h * TEX_DATA_PIXEL_BYTES;
   qlua_memReserve( L, bytes );
   char name[64];
   scnprintf( name, sizeof( name ), "qlua_texture_%03u", ++tex_counter );
   Texture *tex = gl_loadImageData( NULL, w, h, sx, sy, name );
   if ( tex == NULL ) {
      qlua_memRelease( bytes );
      return NULL;
   }
   /* Uploaded a band of rows at a time, each charged before it goes: the
    * driver turns the floats into halves as it takes them, which no call
    * of its own lets stop. */
   const float *px      = (const float *)ld->data;
   int          stopped = 0;
   glBindTexture( GL_TEXTURE_2D, gl_texGL( tex ) );
   glPixelStorei( GL_UNPACK_ALIGNMENT, 4 );
   for ( int y = 0; y < h && !stopped; y += TEX_BAND_ROWS ) {
      int n   = ( h - y < TEX_BAND_ROWS ) ? h - y : TEX_BAND_ROWS;
      stopped = texL_chargeQuiet( (double)w * n * TEX_UPLOAD_NS );
      if ( !stopped )
         glTexSubImage2D( GL_TEXTURE_2D, 0, 0, y, w, n, GL_RGBA, GL_FLOAT,
                          px + (size_t)y * w * 4 );
   }
   glBindTexture( GL_TEXTURE_2D, 0 );
   if ( stopped ) {
      gl_freeTexture( tex );
      qlua_memRelease( bytes );
      qlua_chargeCheck( L );
   }
   *held = bytes;
   return tex;
}

/* A texture of the cache for a pack path, or a new one decoded for it; its
 * pixels are counted in *held either way (so that opening one image under
 * many grids is counted as the copies it makes). */
static Texture *texL_fromPath( lua_State *L, const char *path, int sx, int sy,
                               int64_t *held )
{
   /* A cached texture is counted again: this value may keep it after
    * whoever holds it now lets go. */
   Texture *tex = gl_texExists( path, sx, sy );
   if ( tex == NULL )
      tex = gl_newSprite( path, sx, sy, 0 );
   if ( tex == NULL )
      return NULL;
   int64_t bytes = (int64_t)tex->w * (int64_t)tex->h * TEX_IMAGE_PIXEL_BYTES;
   if ( qlua_memTryReserve( L, bytes ) != 0 ) {
      gl_freeTexture( tex );
      qlua_memRefuse( L, bytes );
   }
   *held = bytes;
   return tex;
}

/* The path of the file value lf (found in the script's own directory when
 * it wrote it); the file need not be open. */
static const char *texL_filePath( lua_State *L, const LuaFile_t *lf, char *buf, size_t size )
{
   const char *found = scriptdir_findRead( buf, size, lf->path );
   const char *path  = ( found != NULL ) ? found : lf->path;
   SDL_RWops  *rw    = PHYSFSRWOPS_openRead( path );
   if ( rw == NULL )
      luaL_error( L, "Unable to open '%s'", lf->path );
   SDL_RWclose( rw );
   return path;
}

static int texL_new( lua_State *L )
{
   QLUA_CHECKRW( L );
   char             buf[LUAFILE_PATH_MAX + sizeof( LUAFILE_DIR )];
   const LuaData_t *ld   = NULL;
   const char      *path = NULL;
   int              w = 0, h = 0, sx, sy;
   if ( lua_isdata( L, 1 ) )
      ld = texL_checkData( L, &w, &h, &sx, &sy );
   else if ( lua_isfile( L, 1 ) ) {
      /* One its script freed is refused, as every function refuses it. */
      const LuaFile_t *lf = luaL_checkfile( L );
      texL_checkGrid( L, 2, &sx, &sy );
      path = texL_filePath( L, lf, buf, sizeof( buf ) );
   } else {
      path = luaL_checkstring( L, 1 );
      texL_checkGrid( L, 2, &sx, &sy );
   }
   /* The value comes before the texture, empty: what it is given later
    * cannot leak. */
   LuaTex  *lt   = texL_push( L, NULL, 0 );
   int64_t  held = 0;
   Texture *tex  = ( ld != NULL ) ? texL_fromData( L, ld, w, h, sx, sy, &held )
                                  : texL_fromPath( L, path, sx, sy, &held );
   if ( tex == NULL ) {
      /* The call may have been stopped while the image was judged. */
      qlua_chargeCheck( L );
      return 0;
   }
   lt->tex  = tex;
   lt->held = held;
   return 1;
}

/* The pack path named by a file value or a string at argument 1. */
static const char *texL_checkPath( lua_State *L )
{
   if ( lua_isfile( L, 1 ) )
      return luaL_checkfile( L )->path;
   return luaL_checkstring( L, 1 );
}

/* Reads one pixel of a surface by its bytes per pixel. */
static Uint32 texL_getPixel( const SDL_Surface *s, int x, int y )
{
   const Uint8 *p = (const Uint8 *)s->pixels + y * s->pitch +
                    x * s->format->BytesPerPixel;
   switch ( s->format->BytesPerPixel ) {
   case 1:
      return *p;
   case 2:
      return p[0] | ( p[1] << 8 );
   case 3:
      return p[0] | ( p[1] << 8 ) | ( p[2] << 16 );
   case 4:
      return p[0] | ( p[1] << 8 ) | ( p[2] << 16 ) | ( (Uint32)p[3] << 24 );
   default:
      return 0;
   }
}

/* Bytes of the float block readData makes for a w × h image. */
static int64_t texL_dataBytes( int64_t w, int64_t h )
{
   return w * h * 4 * (int64_t)sizeof( float );
}

/* Asked by the decoder reading a file for a script, between pieces of the
 * file: whether the call must stop (its processor time is spent, or the
 * game is quitting).  The image decoders read a file in pieces of a few
 * kilobytes, so neither waits for the end of a long decoding, which is not
 * charged when the file is the pack's. */
static int texL_stops( void *unused )
{
   (void)unused;
   return qlua_waitStops( 0 );
}

/* The pack file at path open for reading through texL_stops, or null. */
static SDL_RWops *texL_openStoppable( const char *path )
{
   return gl_imageStoppable( PHYSFSRWOPS_openRead( path ), texL_stops, NULL );
}

/*
 * The block an image is read into, and the decoded image while it is read,
 * count against the scripts' memory: an image the account cannot hold is
 * refused before it is decoded when its header tells its size, or before
 * the block is made otherwise.  Decoding a file of the scripts' own is
 * charged, before it starts when the header tells the size, else once the
 * image is decoded; the block is filled a row at a time, each charged.
 */
static int texL_readData( lua_State *L )
{
   const char *path = texL_checkPath( L );
   /* The value comes first, empty: nothing it is given later can leak. */
   LuaData_t  ld = { 0, 4, NULL, LUADATA_NUMBER };
   LuaData_t *d  = (LuaData_t *)qlua_pushValue( L, "data", &ld, sizeof( ld ) );
   char        buf[LUAFILE_PATH_MAX + sizeof( LUAFILE_DIR )];
   const char *found = scriptdir_findRead( buf, sizeof( buf ), path );
   const char *name  = ( found != NULL ) ? found : path;
   SDL_RWops  *rw    = texL_openStoppable( name );
   if ( rw == NULL )
      return luaL_error( L, _( "problem opening file '%s' for reading" ),
                         path );
   double  decode_ns = texL_scriptsOwn( name ) ? TEX_DECODE_NS : 0.;
   uint8_t head[32];
   Sint64  at  = SDL_RWtell( rw );
   size_t  got = SDL_RWread( rw, head, 1, sizeof( head ) );
   int     known = 0, pw = 0, ph = 0;
   int64_t held = 0;
   if ( at >= 0 && SDL_RWseek( rw, at, RW_SEEK_SET ) == at &&
        gl_imageProbe( head, got, &pw, &ph ) ) {
      /* The block, and the decoded image of up to four bytes a pixel, are
       * counted before either is made. */
      known = 1;
      held  = texL_dataBytes( pw, ph ) + (int64_t)pw * ph * 4;
      if ( qlua_memTryReserve( L, held ) != 0 ) {
         SDL_RWclose( rw );
         qlua_memRefuse( L, held );
      }
      if ( texL_chargeQuiet( (double)pw * ph * decode_ns ) ) {
         SDL_RWclose( rw );
         qlua_memRelease( held );
         qlua_chargeCheck( L );
      }
   }
   SDL_Surface *s = gl_imageLoad( rw, 1 );
   if ( s == NULL ) {
      qlua_memRelease( held );
      qlua_chargeCheck( L );
      return luaL_error( L, _( "problem opening image for reading" ) );
   }
   if ( !known && texL_chargeQuiet( (double)s->w * s->h * decode_ns ) ) {
      SDL_FreeSurface( s );
      qlua_memRelease( held );
      qlua_chargeCheck( L );
   }
   int     W = s->w, H = s->h;
   int64_t size = texL_dataBytes( W, H );
   if ( held < size ) {
      /* The header told nothing, or less than the decoder made. */
      qlua_memRelease( held );
      held = 0;
      if ( qlua_memTryReserve( L, size ) != 0 ) {
         SDL_FreeSurface( s );
         qlua_memRefuse( L, size );
      }
      held = size;
   }
   float *data = (float *)calloc( 1, size > 0 ? (size_t)size : 1 );
   if ( data == NULL ) {
      SDL_FreeSurface( s );
      qlua_memRelease( held );
      return qlua_error( L, _( "not enough memory for %.1f MiB of data." ),
                         (double)size / ( 1 << 20 ) );
   }
   SDL_LockSurface( s );
   /* Rows run from the bottom of the image up, as textures store them.  The
    * layouts the decoders give for PNG and WebP files are read directly. */
   int bpp  = s->format->BytesPerPixel;
   int bytewise = ( s->format->format == SDL_PIXELFORMAT_RGBA32 ||
                    s->format->format == SDL_PIXELFORMAT_RGB24 );
   int stopped  = 0;
   for ( int i = 0; i < H && !stopped; i++ ) {
      stopped          = texL_chargeQuiet( (double)W * TEX_CONVERT_NS );
      const Uint8 *row = (const Uint8 *)s->pixels + (size_t)i * s->pitch;
      for ( int j = 0; j < W && !stopped; j++ ) {
         Uint8 r, g, b, a;
         if ( bytewise ) {
            const Uint8 *p = row + (size_t)j * bpp;
            r              = p[0];
            g              = p[1];
            b              = p[2];
            a              = ( bpp == 4 ) ? p[3] : 255;
         } else
            SDL_GetRGBA( texL_getPixel( s, j, i ), s->format, &r, &g, &b, &a );
         float *px = &data[4 * ( j + ( H - 1 - i ) * W )];
         px[0]     = r * 0.00392156862745098f;
         px[1]     = g * 0.00392156862745098f;
         px[2]     = b * 0.00392156862745098f;
         px[3]     = a * 0.00392156862745098f;
      }
   }
   SDL_UnlockSurface( s );
   SDL_FreeSurface( s );
   if ( stopped ) {
      free( data );
      qlua_memRelease( held );
      qlua_chargeCheck( L );
   }
   /* What stays counted is the block, which the data value gives back. */
   qlua_memRelease( held - size );

   d->data = (char *)data;
   d->size = size;
   lua_pushinteger( L, W );
   lua_pushinteger( L, H );
   return 3;
}

/* A PNG being written into a script's file: the file, why the scripts'
 * gate refused a write, and the bytes written so far. */
typedef struct TexPngSink_ {
   ScriptFile *f;
   const char *why;
   int64_t     wrote;
} TexPngSink;

static void texL_pngWrite( png_structp png, png_bytep bytes, png_size_t n )
{
   TexPngSink *sink = (TexPngSink *)png_get_io_ptr( png );
   if ( scriptdir_write( sink->f, bytes, (int64_t)n, &sink->why ) != (int64_t)n )
      png_error( png, "write refused" );
   sink->wrote += (int64_t)n;
}

static void texL_pngFlush( png_structp png )
{
   (void)png;
}

static void texL_pngFail( png_structp png, png_const_charp msg )
{
   (void)msg;
   png_longjmp( png, 1 );
}

static void texL_pngRemark( png_structp png, png_const_charp msg )
{
   (void)png;
   (void)msg;
}

/* Byte (0 to 255, rounded to even) of each half float, as the driver packs
 * a float into a byte; built on first use (whole run). */
static uint8_t texL_halfByte[1 << 16];
static int     texL_halfBuilt = 0; /* Whole run: whether the table is made. */

static void texL_halfTable( void )
{
   if ( texL_halfBuilt )
      return;
   texL_halfBuilt = 1;
   for ( uint32_t hb = 0; hb < ( 1u << 16 ); hb++ ) {
      uint32_t sign = hb >> 15, e = ( hb >> 10 ) & 0x1f, m = hb & 0x3ff;
      float    f;
      if ( e == 0 )
         f = ldexpf( (float)m, -24 );
      else if ( e == 31 )
         f = ( m != 0 ) ? NAN : INFINITY;
      else
         f = ldexpf( (float)( m | 0x400 ), (int)e - 25 );
      if ( sign )
         f = -f;
      texL_halfByte[hb] = ( !( f > 0.f ) ) ? 0 : ( f >= 1.f ) ? 255 : (uint8_t)lrintf( f * 255.f );
   }
}

/*
 * A texture's rows as RGBA bytes, read back for encoding.  A texture of
 * half floats (a canvas, one made from data) is read through a framebuffer
 * a band of rows at a time, as the halves it holds, and turned into bytes
 * here: the driver's own conversion to bytes took 74 ns a pixel, a copy of
 * the halves 0.6, and a buffer of the whole image as much again in page
 * faults as the encoding (a fresh page costs a fault on first touch).  Any
 * other texture is read whole, as bytes.
 */
typedef struct TexRows_ {
   const Texture *tex;
   int            w, h;
   GLuint         fbo;     /* reads bands through it; 0 when px holds the whole image */
   Uint8         *px;      /* the image, or a band: eight bytes a pixel, as bytes at its start */
   int            lo, n;   /* texture rows the band holds */
   int64_t        held;    /* px's bytes, counted against the scripts' memory */
} TexRows;

/* Sets r up for tex (w x h), with no buffer yet: r->held tells the bytes
 * the buffer will take (texL_rowsRead makes it). */
static void texL_rowsOpen( TexRows *r, const Texture *tex, int w, int h )
{
   GLint  format = 0, read = 0;
   GLuint gltex  = gl_texGL( tex );
   memset( r, 0, sizeof( *r ) );
   r->tex = tex;
   r->w   = w;
   r->h   = h;
   glBindTexture( GL_TEXTURE_2D, gltex );
   glGetTexLevelParameteriv( GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format );
   glBindTexture( GL_TEXTURE_2D, 0 );
   if ( format == GL_RGBA16F ) {
      glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &read );
      glGenFramebuffers( 1, &r->fbo );
      glBindFramebuffer( GL_READ_FRAMEBUFFER, r->fbo );
      glFramebufferTexture2D( GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gltex, 0 );
      if ( glCheckFramebufferStatus( GL_READ_FRAMEBUFFER ) != GL_FRAMEBUFFER_COMPLETE ) {
         glDeleteFramebuffers( 1, &r->fbo );
         r->fbo = 0;
      }
      glBindFramebuffer( GL_READ_FRAMEBUFFER, (GLuint)read );
   }
   int64_t rows = ( r->fbo != 0 && h > TEX_BAND_ROWS ) ? TEX_BAND_ROWS : h;
   r->held      = (int64_t)w * rows * ( r->fbo != 0 ? 8 : 4 );
}

/* Makes r's buffer and, for a texture read whole, reads it; -1 when the
 * buffer cannot be made. */
static int texL_rowsRead( TexRows *r )
{
   r->px = (Uint8 *)malloc( r->held > 0 ? (size_t)r->held : 1 );
   if ( r->px == NULL )
      return -1;
   if ( r->fbo == 0 ) {
      glBindTexture( GL_TEXTURE_2D, gl_texGL( r->tex ) );
      glPixelStorei( GL_PACK_ALIGNMENT, 1 );
      glGetTexImage( GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, r->px );
      glBindTexture( GL_TEXTURE_2D, 0 );
      r->n = r->h;
   }
   return 0;
}

static void texL_rowsClose( TexRows *r )
{
   if ( r->fbo != 0 )
      glDeleteFramebuffers( 1, &r->fbo );
   free( r->px );
   r->fbo = 0;
   r->px  = NULL;
}

/* Row i of the image, counted from the top: the texture's row h - 1 - i. */
static const Uint8 *texL_row( TexRows *r, int i )
{
   int    y     = r->h - 1 - i;
   size_t pitch = (size_t)r->w * 4;
   if ( y < r->lo || y >= r->lo + r->n ) {
      /* The band that ends with this row: the next ones come from it. */
      GLint read = 0;
      r->lo      = ( y + 1 > TEX_BAND_ROWS ) ? y + 1 - TEX_BAND_ROWS : 0;
      r->n       = y + 1 - r->lo;
      glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &read );
      glBindFramebuffer( GL_READ_FRAMEBUFFER, r->fbo );
      glPixelStorei( GL_PACK_ALIGNMENT, 1 );
      glReadPixels( 0, r->lo, r->w, r->n, GL_RGBA, GL_HALF_FLOAT, r->px );
      glBindFramebuffer( GL_READ_FRAMEBUFFER, (GLuint)read );
      texL_halfTable();
      /* Byte k is written over half k, whose bytes start at 2k: read already. */
      size_t count = pitch * r->n;
      for ( size_t k = 0; k < count; k++ ) {
         uint16_t half;
         memcpy( &half, r->px + 2 * k, sizeof( half ) );
         r->px[k] = texL_halfByte[half];
      }
   }
   return r->px + (size_t)( y - r->lo ) * pitch;
}

/*
 * Encodes the rows of r as a PNG into sink, charging each row to the
 * running call before it is read and encoded: 0, -1 when the encoder or the
 * sink failed, 1 when the call must stop (the file is then cut short).  Each
 * row is filtered by the row above it and compressed in runs, a cost near
 * to one per pixel whatever the picture (the library's own choice, every
 * filter tried on every row and a search for repeats, took 37 ns a pixel of
 * one colour and 400 of noise: seconds for one 4096 x 4096 canvas, in one
 * call nothing could stop).
 */
static int texL_encodePng( TexRows *r, TexPngSink *sink )
{
   png_structp png =
      png_create_write_struct( PNG_LIBPNG_VER_STRING, NULL, texL_pngFail, texL_pngRemark );
   if ( png == NULL )
      return -1;
   png_infop    info   = png_create_info_struct( png );
   volatile int result = -1;
   if ( info != NULL && setjmp( png_jmpbuf( png ) ) == 0 ) {
      png_set_write_fn( png, sink, texL_pngWrite, texL_pngFlush );
      png_set_compression_level( png, Z_BEST_SPEED );
      png_set_compression_strategy( png, Z_RLE );
      png_set_filter( png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP );
      png_set_IHDR( png, info, (png_uint_32)r->w, (png_uint_32)r->h, 8,
                    PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                    PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT );
      png_write_info( png, info );
      int64_t charged = sink->wrote;
      result          = 0;
      for ( int i = 0; i < r->h && result == 0; i++ ) {
         /* The row about to be encoded, and what the last one wrote. */
         double ns = (double)r->w * ( TEX_ENCODE_NS + ( r->fbo != 0 ? TEX_READBACK_NS : 0. ) ) +
                     (double)( sink->wrote - charged ) * TEX_ENCODE_BYTE_NS;
         charged = sink->wrote;
         if ( texL_chargeQuiet( ns ) )
            result = 1;
         else
            png_write_row( png, texL_row( r, i ) );
      }
      if ( result == 0 )
         png_write_end( png, NULL );
   }
   if ( info != NULL )
      png_destroy_write_struct( &png, &info );
   else
      png_destroy_write_struct( &png, NULL );
   return result;
}

/*
 * The image goes to the scripts' own directory, as every file a script
 * writes does.  An image the quota or the disk cut short is removed and
 * the call fails, rather than leaving a broken file and answering true.
 * Reading back and encoding are charged a row at a time; a texture read
 * back whole is charged its reading before it starts.
 */
static int texL_writeData( lua_State *L )
{
   const Texture *tex = luaL_checktex( L, 1 );
   size_t         len;
   const char    *path = luaL_checklstring( L, 2, &len );
   int            w = (int)tex->w, h = (int)tex->h;
   /* The file first: a name it cannot have is refused before any pixel
    * is read back. */
   const char *why = NULL;
   ScriptFile *f   = scriptdir_openWrite( path, len, &why );
   if ( f == NULL ) {
      SDL_SetError( "%s", why );
      return luaL_error( L, _( "Unable to open '%s' for writing!" ), path );
   }
   gl_printRelease(); /* text printed into a canvas is in what is read back */
   TexRows rows;
   texL_rowsOpen( &rows, tex, w, h );
   /* An image whose decoding gave up has nothing to read back. */
   if ( tex->pending != NULL ) {
      texL_rowsClose( &rows );
      scriptdir_discard( f );
      qlua_chargeCheck( L );
      return luaL_error( L, _( "Unable to write '%s': %s" ), path,
                         _( "the image could not be encoded" ) );
   }
   /* What is read back, for this call only, counts while it runs; a
    * texture read whole is charged its reading before it starts. */
   if ( qlua_memTryReserve( L, rows.held ) != 0 ) {
      int64_t held = rows.held;
      texL_rowsClose( &rows );
      scriptdir_discard( f );
      qlua_memRefuse( L, held );
   }
   if ( rows.fbo == 0 && texL_chargeQuiet( (double)w * h * TEX_READBACK_NS ) ) {
      qlua_memRelease( rows.held );
      texL_rowsClose( &rows );
      scriptdir_discard( f );
      qlua_chargeCheck( L );
   }
   if ( texL_rowsRead( &rows ) != 0 ) {
      qlua_memRelease( rows.held );
      texL_rowsClose( &rows );
      scriptdir_discard( f );
      return luaL_error( L, _( "not enough memory to read a texture of %d×%d pixels." ), w, h );
   }
   TexPngSink sink   = { f, NULL, 0 };
   int        result = texL_encodePng( &rows, &sink );
   qlua_memRelease( rows.held );
   texL_rowsClose( &rows );
   if ( result != 0 ) {
      scriptdir_discard( f );
      qlua_chargeCheck( L );
      return luaL_error( L, _( "Unable to write '%s': %s" ), path,
                         sink.why != NULL ? sink.why : _( "the image could not be encoded" ) );
   }
   if ( scriptdir_close( f ) != 0 )
      return luaL_error( L, _( "Unable to write '%s': %s" ), path,
                         PHYSFS_getErrorByCode( PHYSFS_getLastErrorCode() ) );
   lua_pushboolean( L, 1 );
   return 1;
}

static int texL_dim( lua_State *L )
{
   const Texture *t = luaL_checktex( L, 1 );
   lua_pushinteger( L, (lua_Integer)t->w );
   lua_pushinteger( L, (lua_Integer)t->h );
   lua_pushinteger( L, (lua_Integer)t->sw );
   lua_pushinteger( L, (lua_Integer)t->sh );
   return 4;
}

static int texL_sprites( lua_State *L )
{
   const Texture *t = luaL_checktex( L, 1 );
   lua_pushinteger( L, (lua_Integer)( t->sx * t->sy ) );
   lua_pushinteger( L, (lua_Integer)t->sx );
   lua_pushinteger( L, (lua_Integer)t->sy );
   return 3;
}

static int texL_spriteFromDir( lua_State *L )
{
   QLUA_CHECKRW( L );
   const Texture *t   = luaL_checktex( L, 1 );
   double         dir = luaL_checknumber( L, 2 );
   if ( lua_gettop( L ) < 3 || !lua_toboolean( L, 3 ) )
      dir *= 0.017453292519943295;
   if ( dir >= 2. * M_PI || dir < 0. ) {
      dir = fmod( dir, 2. * M_PI );
      if ( dir < 0. )
         dir += 2. * M_PI;
   }
   int sx, sy;
   gl_getSpriteFromDir( &sx, &sy, t, dir );
   lua_pushinteger( L, sx + 1 );
   lua_pushinteger( L, sy + 1 );
   return 2;
}

GLint lua_texfilter( lua_State *L, const char *name, const char *func )
{
   if ( strcmp( name, "linear" ) == 0 )
      return GL_LINEAR;
   if ( strcmp( name, "nearest" ) == 0 )
      return GL_NEAREST;
   return qlua_invalidParameter( L, func );
}

int lua_texGaveUp( lua_State *L, const Texture *t, GLuint name )
{
   if ( name != 0 || t->pending == NULL )
      return 0;
   qlua_chargeCheck( L );
   return 1;
}

static int texL_setFilter( lua_State *L )
{
   const Texture *t   = luaL_checktex( L, 1 );
   const char    *min = luaL_checkstring( L, 2 );
   const char    *mag = luaL_optstring( L, 3, min );
   GLint          fmin = lua_texfilter( L, min, __func__ );
   GLint          fmag = lua_texfilter( L, mag, __func__ );
   GLuint         name = gl_texGL( t );
   if ( lua_texGaveUp( L, t, name ) )
      return 0;
   glBindTexture( GL_TEXTURE_2D, name );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, fmag );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, fmin );
   return 0;
}

static GLint texL_wrap( lua_State *L, const char *name )
{
   if ( strcmp( name, "clamp" ) == 0 )
      return GL_CLAMP_TO_EDGE;
   if ( strcmp( name, "repeat" ) == 0 )
      return GL_REPEAT;
   if ( strcmp( name, "mirroredrepeat" ) == 0 )
      return GL_MIRRORED_REPEAT;
   return qlua_invalidParameter( L, "texL_setWrap" );
}

static int texL_setWrap( lua_State *L )
{
   const Texture *t  = luaL_checktex( L, 1 );
   const char    *s  = luaL_checkstring( L, 2 );
   GLint          ws = texL_wrap( L, s );
   GLint          wt = texL_wrap( L, luaL_optstring( L, 3, s ) );
   GLint          wr = texL_wrap( L, luaL_optstring( L, 4, s ) );
   GLuint         name = gl_texGL( t );
   if ( lua_texGaveUp( L, t, name ) )
      return 0;
   glBindTexture( GL_TEXTURE_2D, name );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, ws );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wt );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, wr );
   return 0;
}

const luaL_Reg texL_methods[] = {
   { "__gc", texL_close },
   { "new", texL_new },
   { "open", texL_new },
   { "readData", texL_readData },
   { "writeData", texL_writeData },
   { "dim", texL_dim },
   { "sprites", texL_sprites },
   { "spriteFromDir", texL_spriteFromDir },
   { "setFilter", texL_setFilter },
   { "setWrap", texL_setWrap },
   { 0, 0 } };
