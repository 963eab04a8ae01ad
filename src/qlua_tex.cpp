/*
 * Script module tex.
 *
 * A tex value holds one reference of a cached texture and drops it when
 * collected, so a script can keep an image alive exactly as long as it
 * holds the value.
 */
#include "qlua_tex.h"

#include <SDL2/SDL_image.h>
#include <limits.h>
#include <math.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>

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
 * Images a script has decoded, encoded or uploaded are its call's work: one
 * library call for the whole image, so charged per pixel before it starts
 * (processor time per pixel of an optimised build: decoding a file into
 * floats, encoding a PNG from a texture read back, uploading floats).
 */
#define TEX_DECODE_NS 40.
#define TEX_ENCODE_NS 140.
#define TEX_UPLOAD_NS 10.

/* Charges the work on w x h pixels at ns each to the running call. */
static void texL_chargePixels( lua_State *L, double w, double h, double ns )
{
   qlua_charge( L, w * h * ns / QLUA_STEP_NS );
}

/* Charges decoding the image file at path by the size its header tells
 * (only PNG and WebP files decode) unless it is loaded already. */
static void texL_chargeFile( lua_State *L, const char *path, int sx, int sy )
{
   Texture *loaded = gl_texExists( path, sx, sy );
   if ( loaded != NULL ) {
      gl_freeTexture( loaded );
      return;
   }
   SDL_RWops *rw = PHYSFSRWOPS_openRead( path );
   if ( rw == NULL )
      return;
   uint8_t head[32];
   size_t  got = SDL_RWread( rw, head, 1, sizeof( head ) );
   SDL_RWclose( rw );
   int w, h;
   if ( gl_imageProbe( head, got, &w, &h ) )
      texL_chargePixels( L, w, h, TEX_DECODE_NS );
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
   return *(Texture **)qlua_checkValue( L, ind, TEX_TYPE );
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
   if ( qlua_chargeQuiet( (double)w * h * TEX_UPLOAD_NS / QLUA_STEP_NS ) ) {
      qlua_memRelease( bytes );
      qlua_chargeCheck( L );
   }
   char name[64];
   scnprintf( name, sizeof( name ), "qlua_texture_%03u", ++tex_counter );
   Texture *tex = gl_loadImageData( (const float *)ld->data, w, h, sx, sy, name );
   if ( tex == NULL )
      qlua_memRelease( bytes );
   else
      *held = bytes;
   return tex;
}

/* A texture of the cache for a pack path, or a new one decoded for it; its
 * pixels are counted in *held either way (so that opening one image under
 * many grids is counted as the copies it makes). */
static Texture *texL_fromPath( lua_State *L, const char *path, int sx, int sy,
                               int64_t *held )
{
   texL_chargeFile( L, path, sx, sy );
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

/* The path of the file value at argument 1 (found in the script's own
 * directory when it wrote it); the file need not be open. */
static const char *texL_filePath( lua_State *L, char *buf, size_t size )
{
   const LuaFile_t *lf    = (const LuaFile_t *)lua_touserdata( L, 1 );
   const char      *found = scriptdir_findRead( buf, size, lf->path );
   const char      *path  = ( found != NULL ) ? found : lf->path;
   SDL_RWops       *rw    = PHYSFSRWOPS_openRead( path );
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
      texL_checkGrid( L, 2, &sx, &sy );
      path = texL_filePath( L, buf, sizeof( buf ) );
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
   if ( tex == NULL )
      return 0;
   lt->tex  = tex;
   lt->held = held;
   return 1;
}

/* The pack path named by a file value or a string at argument 1. */
static const char *texL_checkPath( lua_State *L )
{
   if ( lua_isfile( L, 1 ) )
      return ( (const LuaFile_t *)lua_touserdata( L, 1 ) )->path;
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

/*
 * The block an image is read into, and the decoded image while it is read,
 * count against the scripts' memory: an image the account cannot hold is
 * refused before it is decoded when its header tells its size, or before
 * the block is made otherwise.
 */
static int texL_readData( lua_State *L )
{
   const char *path = texL_checkPath( L );
   /* The value comes first, empty: nothing it is given later can leak. */
   LuaData_t  ld = { 0, 4, NULL, LUADATA_NUMBER };
   LuaData_t *d  = (LuaData_t *)qlua_pushValue( L, "data", &ld, sizeof( ld ) );
   char        buf[LUAFILE_PATH_MAX + sizeof( LUAFILE_DIR )];
   const char *found = scriptdir_findRead( buf, sizeof( buf ), path );
   SDL_RWops  *rw    = PHYSFSRWOPS_openRead( found != NULL ? found : path );
   if ( rw == NULL )
      return luaL_error( L, _( "problem opening file '%s' for reading" ),
                         path );
   uint8_t head[32];
   Sint64  at  = SDL_RWtell( rw );
   size_t  got = SDL_RWread( rw, head, 1, sizeof( head ) );
   int     known = 0, pw = 0, ph = 0;
   int64_t held = 0;
   if ( at >= 0 && SDL_RWseek( rw, at, RW_SEEK_SET ) == at &&
        gl_imageProbe( head, got, &pw, &ph ) ) {
      /* Decoding and the conversion to floats are charged before they
       * start when the header tells the size, else once the image is
       * decoded; the block, and the decoded image of up to four bytes a
       * pixel, are counted before either. */
      known = 1;
      held  = texL_dataBytes( pw, ph ) + (int64_t)pw * ph * 4;
      if ( qlua_memTryReserve( L, held ) != 0 ) {
         SDL_RWclose( rw );
         qlua_memRefuse( L, held );
      }
      if ( qlua_chargeQuiet( (double)pw * ph * TEX_DECODE_NS / QLUA_STEP_NS ) ) {
         SDL_RWclose( rw );
         qlua_memRelease( held );
         qlua_chargeCheck( L );
      }
   }
   SDL_Surface *s = gl_imageLoad( rw, 1 );
   if ( s == NULL ) {
      qlua_memRelease( held );
      return luaL_error( L, _( "problem opening image for reading" ) );
   }
   if ( !known && qlua_chargeQuiet( (double)s->w * s->h * TEX_DECODE_NS / QLUA_STEP_NS ) ) {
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
   /* Rows run from the bottom of the image up, as textures store them. */
   for ( int i = 0; i < H; i++ )
      for ( int j = 0; j < W; j++ ) {
         Uint8 r, g, b, a;
         SDL_GetRGBA( texL_getPixel( s, j, i ), s->format, &r, &g, &b, &a );
         float *px = &data[4 * ( j + ( H - 1 - i ) * W )];
         px[0]     = r * 0.00392156862745098f;
         px[1]     = g * 0.00392156862745098f;
         px[2]     = b * 0.00392156862745098f;
         px[3]     = a * 0.00392156862745098f;
      }
   SDL_UnlockSurface( s );
   SDL_FreeSurface( s );
   /* What stays counted is the block, which the data value gives back. */
   qlua_memRelease( held - size );

   d->data = (char *)data;
   d->size = size;
   lua_pushinteger( L, W );
   lua_pushinteger( L, H );
   return 3;
}

/* An SDL write stream over a script's file, through the scripts' gate;
 * texL_writeWhy keeps why the gate refused a write. */
static const char *texL_writeWhy = NULL;

static size_t texL_rwWrite( SDL_RWops *rw, const void *ptr, size_t size,
                            size_t num )
{
   ScriptFile *f = (ScriptFile *)rw->hidden.unknown.data1;
   int64_t     n = scriptdir_write( f, ptr, (int64_t)( size * num ), &texL_writeWhy );
   return ( n <= 0 || size == 0 ) ? 0 : (size_t)n / size;
}

static SDL_RWops *texL_openWrite( const char *path, size_t len, const char **why )
{
   ScriptFile *f = scriptdir_openWrite( path, len, why );
   if ( f == NULL )
      return NULL;
   SDL_RWops *rw = SDL_AllocRW();
   if ( rw == NULL ) {
      *why = SDL_GetError();
      scriptdir_discard( f );
      return NULL;
   }
   rw->write                = texL_rwWrite;
   rw->type                 = SDL_RWOPS_UNKNOWN;
   rw->hidden.unknown.data1 = f;
   return rw;
}

/*
 * The image goes to the scripts' own directory, as every file a script
 * writes does.  An image the quota or the disk cut short is removed and
 * the call fails, rather than leaving a broken file and answering true.
 */
static int texL_writeData( lua_State *L )
{
   const Texture *tex = luaL_checktex( L, 1 );
   size_t         len;
   const char    *path = luaL_checklstring( L, 2, &len );
   int            w = (int)tex->w, h = (int)tex->h;
   texL_chargePixels( L, w, h, TEX_ENCODE_NS );
   size_t         pitch = (size_t)w * 4;
   /* The pixels read back and the image made of them, both for this call
    * only, count while it runs. */
   int64_t held = 2 * (int64_t)pitch * h;
   qlua_memReserve( L, held );
   Uint8 *px = (Uint8 *)malloc( pitch * h > 0 ? pitch * h : 1 );
   if ( px == NULL ) {
      qlua_memRelease( held );
      return luaL_error( L, _( "not enough memory to read a texture of %d×%d pixels." ), w, h );
   }
   glBindTexture( GL_TEXTURE_2D, gl_texGL( tex ) );
   glPixelStorei( GL_PACK_ALIGNMENT, 1 );
   glGetTexImage( GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px );
   glBindTexture( GL_TEXTURE_2D, 0 );
   SDL_Surface *s = SDL_CreateRGBSurface( 0, w, h, 32, 0xff, 0xff00,
                                          0xff0000, 0xff000000 );
   if ( s == NULL ) {
      free( px );
      qlua_memRelease( held );
      return luaL_error( L, "%s", SDL_GetError() );
   }
   /* The texture's last row becomes the image's top row. */
   for ( int i = 0; i < h; i++ )
      memcpy( (Uint8 *)s->pixels + (size_t)i * s->pitch,
              px + ( h - 1 - i ) * pitch, pitch );
   free( px );
   qlua_memRelease( held / 2 );
   held /= 2;
   const char *why = NULL;
   SDL_RWops  *rw  = texL_openWrite( path, len, &why );
   if ( rw == NULL ) {
      SDL_SetError( "%s", why );
      SDL_FreeSurface( s );
      qlua_memRelease( held );
      return luaL_error( L, _( "Unable to open '%s' for writing!" ), path );
   }
   texL_writeWhy   = NULL;
   int         bad = IMG_SavePNG_RW( s, rw, 0 ) != 0 || texL_writeWhy != NULL;
   ScriptFile *f   = (ScriptFile *)rw->hidden.unknown.data1;
   SDL_FreeRW( rw );
   SDL_FreeSurface( s );
   qlua_memRelease( held );
   if ( bad ) {
      scriptdir_discard( f );
      return luaL_error( L, _( "Unable to write '%s': %s" ), path,
                         texL_writeWhy != NULL ? texL_writeWhy : SDL_GetError() );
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

static int texL_setFilter( lua_State *L )
{
   const Texture *t   = luaL_checktex( L, 1 );
   const char    *min = luaL_checkstring( L, 2 );
   const char    *mag = luaL_optstring( L, 3, min );
   GLint          fmin = lua_texfilter( L, min, __func__ );
   GLint          fmag = lua_texfilter( L, mag, __func__ );
   glBindTexture( GL_TEXTURE_2D, gl_texGL( t ) );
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
   glBindTexture( GL_TEXTURE_2D, gl_texGL( t ) );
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
