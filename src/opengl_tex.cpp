/*
 * Textures: the reference-counted cache keyed by pack path and sprite grid,
 * sprite sheets, one-bit collision maps cached on disk by image MD5, images
 * decoded when first drawn or ahead on the pool, and their upload.  Image
 * files themselves are decoded in opengl_tex_decode.cpp.
 */
#include "opengl_tex.h"

#include <SDL2/SDL_image.h>
#include <limits.h>
#if defined( __GLIBC__ )
#include <malloc.h>
#endif
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <physfs.h>

#include "log.h"
#include "opengl.h"
#include "opengl_tex_priv.h"
#include "qdata.h"
#include "qfile.h"
#include "threadpool.h"

/* One cached texture and the grid it was registered under. */
typedef struct TexNode {
   Texture        *tex;
   int             used; /* reference count */
   int             sx, sy;
   struct TexNode *next;
} TexNode;

/* The cache (whole run): searched from the head, appended at the tail. */
static TexNode *texture_list = NULL;

static TexNode *tex_findNode( const Texture *tex )
{
   for ( TexNode *n = texture_list; n != NULL; n = n->next )
      if ( n->tex == tex )
         return n;
   return NULL;
}

static void tex_register( Texture *tex, int sx, int sy )
{
   TexNode *node = (TexNode *)calloc( 1, sizeof( TexNode ) );
   node->tex     = tex;
   node->used    = 1;
   node->sx      = sx;
   node->sy      = sy;
   if ( texture_list == NULL ) {
      texture_list = node;
      return;
   }
   TexNode *last = texture_list;
   while ( last->next != NULL )
      last = last->next;
   last->next = node;
}

/* A grid with no cells would divide by zero wherever cells are measured. */
static int tex_gridValid( const char *name, int sx, int sy )
{
   if ( sx > 0 && sy > 0 )
      return 1;
   WARN( "Texture '%s' has an invalid sprite grid of %d by %d cells.",
         ( name != NULL ) ? name : _( "unknown" ), sx, sy );
   return 0;
}

Texture *gl_texExists( const char *path, int sx, int sy )
{
   if ( path == NULL )
      return NULL;
   for ( TexNode *n = texture_list; n != NULL; n = n->next ) {
      if ( n->sx != sx || n->sy != sy || n->tex->name == NULL ||
           strcmp( n->tex->name, path ) != 0 )
         continue;
      n->used++;
      return n->tex;
   }
   return NULL;
}

Texture *gl_newImage( const char *path, unsigned int flags )
{
   Texture *t = gl_texExists( path, 1, 1 );
   if ( t != NULL )
      return t;
   return gl_loadNewImage( path, flags );
}

/* Sets the grid fields of a texture from its size. */
static void tex_setGrid( Texture *t, int sx, int sy )
{
   t->sx  = sx;
   t->sy  = sy;
   t->sw  = t->w / sx;
   t->sh  = t->h / sy;
   t->srw = t->sw / t->w;
   t->srh = t->sh / t->h;
}

Texture *gl_newSprite( const char *path, int sx, int sy, unsigned int flags )
{
   if ( !tex_gridValid( path, sx, sy ) )
      return NULL;
   Texture *t = gl_texExists( path, sx, sy );
   if ( t != NULL )
      return t;
   t = gl_loadNewImage( path, flags | TEX_NOCACHE );
   if ( t == NULL )
      return NULL;
   tex_setGrid( t, sx, sy );
   /* The image was registered as a plain one; move it to its grid. */
   TexNode *node = tex_findNode( t );
   if ( node != NULL ) {
      node->sx = sx;
      node->sy = sy;
   }
   return t;
}

/*
 * A decoding on the pool: it owns the file's bytes it decodes from and what
 * it makes.  Whoever lets go of it first (the job as it ends, the texture
 * as it is freed or the image dropped) leaves the record to the other, so
 * that a texture freed while its job runs waits for nothing: the job is told
 * to stop and frees its own record when it ends.
 */
enum { TEX_JOB_RUNNING, TEX_JOB_ENDED, TEX_JOB_LET_GO };
struct TexJob {
   uint8_t         *data = NULL; /* the file */
   size_t           size = 0;
   SDL_Rect         cell = {};   /* the cell within the image, for a cell */
   int              cw = 0, ch = 0;
   unsigned int     flags = 0;   /* the flags and grid of the texture drawn */
   int              sx = 1, sy = 1;
   SDL_Surface     *surface = NULL; /* what it decoded, null when it failed or stopped */
   uint8_t         *levels  = NULL; /* mipmap levels 1 and on, packed one after another; or null */
   int16_t         *shown   = NULL; /* the cells' shown boxes (tex_shownMake), or null */
   int              opaque  = 0;    /* tex_surfaceOpaque of the surface */
   SDL_sem         *done    = NULL; /* posted when it has run */
   std::atomic<int> stop{ 0 };      /* it is to give up */
   std::atomic<int> state{ TEX_JOB_RUNNING };
};

/* The undecoded file of a texture not drawn yet: its pack path (the bytes
 * are read when it is drawn), or its bytes when they were read ahead, or
 * the job decoding it on the pool.  A texture of one cell of an image also
 * keeps the cell to cut out. */
struct TexPending {
   uint8_t *data;
   size_t   size;
   TexJob  *job;     /* decoding it on the pool, or null */
   char    *path;    /* pack path of the image, or null */
   SDL_Rect cell;    /* the cell within that image, for a cell */
   int      cw, ch;  /* the transparent canvas the cell is centred on; 0 for a whole image */
   int      nowait;  /* prepared (gl_texPrepare): drawn only once decoded on the pool */
   int      queued;  /* prepared, waiting for room to decode ahead */
   Uint32   wanted;  /* the frame (tex_frame) a draw last asked for it while not ready */
   int64_t  counted; /* bytes it holds of the room for decoding ahead */
   int64_t  pixels;  /* of the image it decodes from, once known (tex_pendingPixels); -1: its header tells none */
};

/* Whole run: new images start decoding on the thread pool at once. */
static int tex_ahead = 0;
/* The frame clock of the last sweep (whole run). */
static Uint32 tex_now = 0;
/* Frames begun (whole run): each sweep begins one. */
static Uint32 tex_frame = 1;

static int  tex_startAhead( Texture *t, int first );
static void tex_pendingFree( TexPending *p );

/* Bytes decoding ahead holds now (whole run; changed by the main thread). */
static std::atomic<int64_t> tex_aheadBytes{ 0 };

int64_t tex_aheadHeld( void )
{
   return tex_aheadBytes.load();
}

/* The collision cache file of an image: named by the digest of its bytes. */
static void tex_collisionPath( char *out, size_t n, const uint8_t *data,
                               size_t size )
{
   char hex[33];
   tex_digest( hex, data, size );
   snprintf( out, n, "%scollisions/%s", qfile_cachePath(), hex );
}

/* The cached collision map of an image of w x h pixels, or null when the
 * cache has none of the right size. */
static uint8_t *tex_collisionCached( const uint8_t *data, size_t size, int w,
                                     int h )
{
   char cachefile[4096];
   tex_collisionPath( cachefile, sizeof( cachefile ), data, size );
   if ( !qfile_fileExists( cachefile ) )
      return NULL;
   size_t fsize;
   char  *map = qfile_readFile( &fsize, cachefile );
   if ( map != NULL && fsize == ( (size_t)w * h + 7 ) / 8 )
      return (uint8_t *)map;
   free( map );
   return NULL;
}

/*
 * The collision map of an image file that the disk cache does not hold,
 * built from a decoded copy that is dropped at once (the texture itself is
 * decoded again when first drawn), and written to the cache; null when the
 * file does not decode, or its decoding stopped (*stopped).
 */
static uint8_t *tex_collisionBuild( const uint8_t *data, size_t size, int w, int h,
                                    int *stopped )
{
   SDL_Surface *s = tex_decode( data, size, tex_stopHere, NULL, stopped );
   if ( s == NULL )
      return NULL;
   uint8_t *map = NULL;
   if ( s->w == w && s->h == h )
      map = gl_mapTrans( s, w, h );
   SDL_FreeSurface( s );
   if ( map == NULL )
      return NULL;
   char cachefile[4096];
   tex_collisionPath( cachefile, sizeof( cachefile ), data, size );
   tex_makeCacheDir( "collisions/" );
   qfile_writeFile( map, ( (size_t)w * h + 7 ) / 8, cachefile );
   return map;
}

/*
 * A texture of the stream's image that is decoded when first drawn, or null
 * (the stream back at its start) when the image must be decoded now.  Only
 * the file's header is read here: the size is all a catalogue needs until
 * the image is shown, and its collision map waits for the first collision
 * test that asks for it (most ships collide by their polygons and never
 * ask), so loading the pack neither reads nor digests the sheets.  An image
 * whose judging gave up (the game is quitting, or the script call loading it
 * must stop) is taken unjudged: it is not decoded now either.
 */
static Texture *tex_newDeferred( const char *name, SDL_RWops *rw,
                                 unsigned int flags )
{
   if ( !( flags & TEX_NOCACHE ) ) {
      Texture *t = gl_texExists( name, 1, 1 );
      if ( t != NULL )
         return t;
   }
   uint8_t head[32];
   size_t  got = SDL_RWread( rw, head, 1, sizeof( head ) );
   int     w, h;
   if ( !gl_imageProbe( head, got, &w, &h ) || !gl_imageSizeAllowed( w, h ) ) {
      /* Anything else is decoded the old way, now, so that its faults
       * show where they always did (one too big is refused there). */
      SDL_RWseek( rw, 0, RW_SEEK_SET );
      return NULL;
   }
   /* A body that does not decode is decoded again the old way, which
    * tells the fault and fails the load. */
   if ( tex_judged( name, rw ) == 0 ) {
      SDL_RWseek( rw, 0, RW_SEEK_SET );
      return NULL;
   }
   TexPending *p = (TexPending *)calloc( 1, sizeof( TexPending ) );
   p->path       = strdup( name );
   Texture *t  = (Texture *)calloc( 1, sizeof( Texture ) );
   t->w        = w;
   t->h        = h;
   t->used_at  = tex_now;
   t->map_owed = ( flags & TEX_COLLISION ) != 0;
   t->flags    = ( flags & ~TEX_COLLISION ) | TEX_FLIPPED;
   t->pending  = p;
   tex_setGrid( t, 1, 1 );
   t->name = strdup( name );
   tex_register( t, 1, 1 );
   if ( tex_ahead )
      tex_startAhead( t, 0 );
   return t;
}

const uint8_t *gl_texCollision( const Texture *texture )
{
   if ( texture == NULL || texture->collision != NULL || !texture->map_owed )
      return ( texture != NULL ) ? texture->collision : NULL;
   Texture *t  = (Texture *)texture;
   int      w = (int)t->w, h = (int)t->h, stopped = 0;
   size_t   size = 0;
   uint8_t *data = (uint8_t *)qdata_read( t->name, &size );
   if ( data != NULL &&
        ( t->collision = tex_collisionCached( data, size, w, h ) ) == NULL )
      t->collision = tex_collisionBuild( data, size, w, h, &stopped );
   free( data );
   /* A map whose decoding gave up is made when next asked for. */
   t->map_owed = (uint8_t)stopped;
   if ( t->collision == NULL && !stopped )
      WARN_AS( "gl_loadNewImageRWops", "Unable to load image '%s'.", t->name );
   return t->collision;
}

Texture *gl_newImageCell( const char *name, const char *path, int x, int y,
                          int w, int h, int cw, int ch, unsigned int flags )
{
   if ( name == NULL || path == NULL || w <= 0 || h <= 0 || cw <= 0 || ch <= 0 )
      return NULL;
   Texture *t = gl_texExists( name, 1, 1 );
   if ( t != NULL )
      return t;
   if ( !PHYSFS_exists( path ) ) {
      WARN_AS( "gl_loadNewImage", "Failed to load surface '%s' from qdata.", path );
      return NULL;
   }
   if ( tex_judged( path, NULL ) == 0 ) {
      WARN_AS( "gl_loadNewImageRWops", "Unable to load image '%s'.", path );
      return NULL;
   }
   t          = (Texture *)calloc( 1, sizeof( Texture ) );
   t->w       = cw;
   t->h       = ch;
   t->used_at = tex_now;
   t->flags   = flags;
   t->pending = (TexPending *)calloc( 1, sizeof( TexPending ) );
   TexPending *p = t->pending;
   p->path       = strdup( path );
   p->cell.x     = x;
   p->cell.y     = y;
   p->cell.w     = w;
   p->cell.h     = h;
   p->cw         = cw;
   p->ch         = ch;
   tex_setGrid( t, 1, 1 );
   t->name = strdup( name );
   tex_register( t, 1, 1 );
   if ( tex_ahead )
      tex_startAhead( t, 0 );
   return t;
}

static Texture *tex_loadStream( const char *name, SDL_RWops *rw, unsigned int flags );

/*
 * Decodes a pack file at once, from a copy in memory: the decoders probe and
 * re-read a stream in many small steps, each of which costs a pack stream a
 * seek and a read of its own (a damaged file could take seconds).  A stream
 * whose size is unknown is decoded as it is.
 */
static Texture *tex_loadNow( const char *path, SDL_RWops *rw, unsigned int flags )
{
   size_t     size;
   uint8_t   *data = tex_readAll( rw, &size, INT_MAX );
   SDL_RWops *mem  = ( data != NULL ) ? SDL_RWFromConstMem( data, (int)size ) : NULL;
   if ( mem == NULL ) {
      free( data );
      return tex_loadStream( path, rw, flags );
   }
   Texture *t = tex_loadStream( path, mem, flags );
   SDL_RWclose( mem );
   free( data );
   return t;
}

Texture *gl_loadNewImage( const char *path, unsigned int flags )
{
   if ( path == NULL ) {
      WARN( "Trying to load image from NULL path." );
      return NULL;
   }
   SDL_RWops *rw = PHYSFSRWOPS_openRead( path );
   if ( rw == NULL ) {
      WARN( "Failed to load surface '%s' from qdata.", path );
      return NULL;
   }
   Texture *t = tex_newDeferred( path, rw, flags );
   if ( t == NULL )
      t = tex_loadNow( path, rw, flags );
   SDL_RWclose( rw );
   return t;
}

/* gl_loadNewImageRWops, whose decoding gives up when the main thread's
 * image work must (tex_mainStops): null then, with no warning. */
static Texture *tex_loadStream( const char *name, SDL_RWops *rw, unsigned int flags )
{
   if ( name == NULL )
      name = _( "unknown" );
   int          stopped;
   SDL_Surface *surface = tex_imageLoad( rw, 0, tex_stopHere, NULL, &stopped );
   if ( surface != NULL )
      surface = tex_normalise( surface );
   if ( surface == NULL ) {
      if ( !stopped )
         WARN_AS( "gl_loadNewImageRWops", "Unable to load image '%s'.", name );
      return NULL;
   }
   if ( flags & TEX_COLLISION )
      return gl_loadImagePadTrans( name, surface, rw, flags | TEX_FLIPPED,
                                   surface->w, surface->h, 1, 1, 1 );
   return gl_loadImagePad( name, surface, flags | TEX_FLIPPED, surface->w,
                           surface->h, 1, 1, 1 );
}

Texture *gl_loadNewImageRWops( const char *name, SDL_RWops *rw, unsigned int flags )
{
   return tex_loadStream( name, rw, flags );
}

/* sRGB byte to linear light, and linear light in 4096 steps back to sRGB. */
static float   tex_toLinear[256];
static uint8_t tex_toSrgb[4096];

static void tex_srgbTables( void )
{
   static int done = 0;
   if ( done )
      return;
   done = 1;
   for ( int i = 0; i < 256; i++ ) {
      double c        = i / 255.;
      tex_toLinear[i] = (float)( ( c <= 0.04045 ) ? c / 12.92
                                                  : pow( ( c + 0.055 ) / 1.055, 2.4 ) );
   }
   for ( int i = 0; i < 4096; i++ ) {
      double l      = i / 4095.;
      double c      = ( l <= 0.0031308 ) ? l * 12.92 : 1.055 * pow( l, 1. / 2.4 ) - 0.055;
      tex_toSrgb[i] = (uint8_t)lround( c * 255. );
   }
}

/*
 * One mipmap level from the one above: each pixel the mean of up to 2 x 2
 * source pixels (an odd last row or column is used twice), colour averaged
 * in linear light as the sRGB texture is sampled, alpha as it is.  Rows and
 * pixels are made in order and each is written no further on than the
 * first source pixel it reads, which every later pixel has read past
 * already, so dst may be src itself.
 */
void gl_mipmapHalve( const uint8_t *src, int sw, int sh, size_t pitch, int bpp,
                     uint8_t *dst, int dw, int dh )
{
   tex_srgbTables();
   for ( int y = 0; y < dh; y++ ) {
      const uint8_t *r0 = src + (size_t)( 2 * y < sh ? 2 * y : sh - 1 ) * pitch;
      const uint8_t *r1 = src + (size_t)( 2 * y + 1 < sh ? 2 * y + 1 : sh - 1 ) * pitch;
      for ( int x = 0; x < dw; x++ ) {
         int            x0 = ( 2 * x < sw ? 2 * x : sw - 1 ) * bpp;
         int            x1 = ( 2 * x + 1 < sw ? 2 * x + 1 : sw - 1 ) * bpp;
         const uint8_t *p[4] = { r0 + x0, r0 + x1, r1 + x0, r1 + x1 };
         uint8_t       *o    = dst + ( (size_t)y * dw + x ) * bpp;
         for ( int c = 0; c < 3; c++ ) {
            float l = 0.25f * ( tex_toLinear[p[0][c]] + tex_toLinear[p[1][c]] +
                                tex_toLinear[p[2][c]] + tex_toLinear[p[3][c]] );
            o[c]    = tex_toSrgb[(int)( l * 4095.f + 0.5f )];
         }
         if ( bpp == 4 )
            o[3] = (uint8_t)( ( p[0][3] + p[1][3] + p[2][3] + p[3][3] + 2 ) / 4 );
      }
   }
}

/*
 * After a big image is decoded, and again after it is uploaded and freed:
 * the allocator keeps what the decoder and the surface freed (a lossless
 * WebP decoder works on a whole copy of the image of its own), and the next
 * image or the driver's copy would then come on top of those pages.  Small
 * images are not worth the walk over the heap.
 */
static void tex_trimAfter( size_t bytes )
{
#if defined( __GLIBC__ )
   if ( bytes >= TEX_TRIM_BYTES )
      malloc_trim( 0 );
#else
   (void)bytes;
#endif
}

/* The number of mipmap levels of an image of w x h, which tex_mipmapsCPU
 * makes and storage is made for: level 0, then halvings down to 1 x 1 or
 * to level 9. */
static int tex_levelCount( int w, int h )
{
   int n = 1;
   while ( n <= 9 && ( w > 1 || h > 1 ) ) {
      w = ( w > 1 ) ? w / 2 : 1;
      h = ( h > 1 ) ? h / 2 : 1;
      n++;
   }
   return n;
}

/*
 * Whether the driver makes storage for every level at once.  A texture
 * whose levels are given one by one is first made with level 0 alone; a
 * software renderer then makes a second texture for the whole chain when
 * level 1 comes, copies level 0 across and frees the first only when the
 * texture is next drawn, so a big sheet briefly costs its level 0 twice.
 * Storage made for every level at once is filled in place.
 */
static int tex_canStore( void )
{
   return GLAD_GL_ARB_texture_storage && glTexStorage2D != NULL;
}

/*
 * Uploads levels 1 to 9 (or down to 1 x 1) built on the CPU: the driver's
 * own generation is far slower on a software rasteriser.  With freesur the
 * surface is the caller's no more, and each level is made over the start
 * of the one above it in the surface's own pixels (gl_mipmapHalve allows
 * it), so that a big image costs no buffer beside it and the driver's copy
 * while its levels are made; the surface is then freed and, when big, its
 * pages given back.  With stored the texture has storage for every level
 * already (tex_canStore).
 */
static void tex_mipmapsCPU( SDL_Surface *s, int freesur, int stored )
{
   int            bpp    = s->format->BytesPerPixel;
   int            w      = s->w, h = s->h;
   const uint8_t *src    = (const uint8_t *)s->pixels;
   size_t         pitch  = (size_t)s->pitch;
   size_t         bytes  = (size_t)s->h * pitch;
   GLenum         fmt    = ( bpp == 4 ) ? GL_RGBA : GL_RGB;
   uint8_t       *buf[2] = { NULL, NULL };
   int            levels = tex_levelCount( w, h );
   glPixelStorei( GL_UNPACK_ALIGNMENT, 1 );
   for ( int level = 1; level < levels; level++ ) {
      int      dw = ( w > 1 ) ? w / 2 : 1, dh = ( h > 1 ) ? h / 2 : 1;
      uint8_t *dst;
      if ( freesur )
         dst = (uint8_t *)s->pixels;
      else {
         dst = (uint8_t *)realloc( buf[level % 2], (size_t)dw * dh * bpp );
         if ( dst == NULL )
            break;
         buf[level % 2] = dst;
      }
      gl_mipmapHalve( src, w, h, pitch, bpp, dst, dw, dh );
      if ( stored )
         glTexSubImage2D( GL_TEXTURE_2D, level, 0, 0, dw, dh, fmt,
                          GL_UNSIGNED_BYTE, dst );
      else
         glTexImage2D( GL_TEXTURE_2D, level, GL_SRGB_ALPHA, dw, dh, 0, fmt,
                       GL_UNSIGNED_BYTE, dst );
      src   = dst;
      pitch = (size_t)dw * bpp;
      w     = dw;
      h     = dh;
   }
   free( buf[0] );
   free( buf[1] );
   glPixelStorei( GL_UNPACK_ALIGNMENT, 4 );
   SDL_UnlockSurface( s );
   if ( freesur ) {
      SDL_FreeSurface( s );
      tex_trimAfter( bytes );
   }
}

/*
 * The boxes gl_texShown gives, made from the pixels uploaded: for each cell,
 * the texels of it and of a border of TEX_SHOWN_REACH texels round it (read
 * round the sheet's edges, as the repeating sampler reads them) whose alpha
 * is not zero, their box grown by that border again and cut to the cell.
 * Only sheets of several cells get them (ships, explosions): those are drawn
 * big and often, mostly empty space round a shape that turns or grows.
 * A ship turned half-way leaves the corners of its box empty, so each cell
 * also keeps the bounds of those texels along the two diagonals (column plus
 * row, column minus row), each texel taken as its square grown by the border:
 * four more values after the box (gl_texShownSlant).
 */
static int16_t *tex_shownMake( const SDL_Surface *s, int cols, int rows, unsigned int flags )
{
   if ( cols * rows < 2 || !( flags & TEX_FLIPPED ) ||
        s->format->format != SDL_PIXELFORMAT_RGBA32 || cols < 1 || rows < 1 ||
        s->w > INT16_MAX || s->h > INT16_MAX || s->w < TEX_SHOWN_REACH ||
        s->h < TEX_SHOWN_REACH )
      return NULL;
   int cw = s->w / cols, ch = s->h / rows, R = TEX_SHOWN_REACH;
   if ( cw < 1 || ch < 1 )
      return NULL;
   int16_t *shown = (int16_t *)malloc( sizeof( int16_t ) * TEX_SHOWN_VALUES * cols * rows );
   if ( shown == NULL )
      return NULL;
   for ( int cy = 0; cy < rows; cy++ )
      for ( int cx = 0; cx < cols; cx++ ) {
         int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
         int s0 = INT_MAX, s1 = INT_MIN, d0 = INT_MAX, d1 = INT_MIN;
         for ( int y = -R; y < ch + R; y++ ) {
            int iy = cy * ch + y;
            iy += ( iy < 0 ) ? s->h : ( iy >= s->h ) ? -s->h : 0;
            const uint8_t *row = (const uint8_t *)s->pixels + (size_t)iy * s->pitch;
            for ( int x = -R; x < cw + R; x++ ) {
               int ix = cx * cw + x;
               ix += ( ix < 0 ) ? s->w : ( ix >= s->w ) ? -s->w : 0;
               if ( row[4 * ix + 3] == 0 )
                  continue;
               x0 = std::min( x0, x );
               x1 = std::max( x1, x );
               y0 = std::min( y0, y );
               y1 = std::max( y1, y );
               s0 = std::min( s0, x + y );
               s1 = std::max( s1, x + y );
               d0 = std::min( d0, x - y );
               d1 = std::max( d1, x - y );
            }
         }
         int16_t *b = &shown[TEX_SHOWN_VALUES * ( cy * cols + cx )];
         if ( x1 < x0 ) {
            for ( int i = 0; i < TEX_SHOWN_VALUES; i++ )
               b[i] = 0;
            continue;
         }
         b[0] = (int16_t)std::max( x0 - R, 0 );
         b[1] = (int16_t)std::max( y0 - R, 0 );
         b[2] = (int16_t)std::min( x1 + R + 1, cw );
         b[3] = (int16_t)std::min( y1 + R + 1, ch );
         /* The texel (x, y) grown by R spans x - R to x + 1 + R across. */
         b[4] = (int16_t)std::clamp( s0 - 2 * R, INT16_MIN, INT16_MAX );
         b[5] = (int16_t)std::clamp( s1 + 2 + 2 * R, INT16_MIN, INT16_MAX );
         b[6] = (int16_t)std::clamp( d0 - 1 - 2 * R, INT16_MIN, INT16_MAX );
         b[7] = (int16_t)std::clamp( d1 + 1 + 2 * R, INT16_MIN, INT16_MAX );
      }
   return shown;
}

/* The texture's shown boxes from its uploaded surface: those made for its
 * grid beside the decoding (made, taken over), or made now. */
static void tex_shownBoxes( Texture *t, const SDL_Surface *s, int16_t *made, int made_sx,
                            int made_sy )
{
   free( t->shown );
   t->shown = NULL;
   if ( s->w != (int)t->w || s->h != (int)t->h || t->sx < 1. || t->sy < 1. ) {
      free( made );
      return;
   }
   int cols = (int)t->sx, rows = (int)t->sy;
   if ( made != NULL && ( made_sx != cols || made_sy != rows ) ) {
      free( made );
      made = NULL;
   }
   t->shown    = ( made != NULL ) ? made : tex_shownMake( s, cols, rows, t->flags );
   t->shown_sx = cols;
   t->shown_sy = rows;
}

int gl_texShown( const Texture *t, int sx, int sy, int box[4] )
{
   if ( t == NULL || t->shown == NULL || t->shown_sx != (int)t->sx ||
        t->shown_sy != (int)t->sy || sx < 0 || sy < 0 || sx >= t->shown_sx ||
        sy >= t->shown_sy )
      return 0;
   const int16_t *b = &t->shown[TEX_SHOWN_VALUES * ( sy * t->shown_sx + sx )];
   for ( int i = 0; i < 4; i++ )
      box[i] = b[i];
   return 1;
}

int gl_texShownSlant( const Texture *t, int sx, int sy, int slant[4] )
{
   int box[4];
   if ( !gl_texShown( t, sx, sy, box ) )
      return 0;
   /* Bounds that may have been cut to 16 bits bound nothing. */
   if ( t->sw + t->sh + 4 * TEX_SHOWN_REACH + 2 > INT16_MAX )
      return 0;
   const int16_t *b = &t->shown[TEX_SHOWN_VALUES * ( sy * t->shown_sx + sx ) + 4];
   for ( int i = 0; i < 4; i++ )
      slant[i] = b[i];
   return 1;
}

/* Whether every pixel of a surface has full alpha: one without an alpha
 * channel (nor palette or colour key), or an RGBA32 one whose every alpha
 * byte is 255.  Other layouts count as not opaque. */
static int tex_surfaceOpaque( SDL_Surface *s )
{
   const SDL_PixelFormat *f = s->format;
   if ( f->Amask == 0 && f->palette == NULL && SDL_GetColorKey( s, NULL ) != 0 )
      return 1;
   if ( f->format != SDL_PIXELFORMAT_RGBA32 || SDL_LockSurface( s ) != 0 )
      return 0;
   int opaque = 1;
   for ( int y = 0; y < s->h && opaque; y++ ) {
      const uint8_t *row = (const uint8_t *)s->pixels + (size_t)y * s->pitch;
      for ( int x = 0; x < s->w; x++ )
         if ( row[4 * x + 3] != 255 ) {
            opaque = 0;
            break;
         }
   }
   SDL_UnlockSurface( s );
   return opaque;
}

/* Uploads levels 1 and on made already (tex_levelsMake) for an image of
 * w x h. */
static void tex_levelsUpload( const uint8_t *levels, int w, int h, int bpp, int stored )
{
   GLenum fmt = ( bpp == 4 ) ? GL_RGBA : GL_RGB;
   int    n   = tex_levelCount( w, h );
   glPixelStorei( GL_UNPACK_ALIGNMENT, 1 );
   for ( int level = 1; level < n; level++ ) {
      w = ( w > 1 ) ? w / 2 : 1;
      h = ( h > 1 ) ? h / 2 : 1;
      if ( stored )
         glTexSubImage2D( GL_TEXTURE_2D, level, 0, 0, w, h, fmt, GL_UNSIGNED_BYTE, levels );
      else
         glTexImage2D( GL_TEXTURE_2D, level, GL_SRGB_ALPHA, w, h, 0, fmt, GL_UNSIGNED_BYTE,
                       levels );
      levels += (size_t)w * h * bpp;
   }
   glPixelStorei( GL_UNPACK_ALIGNMENT, 4 );
}

/* Uploads a surface into the bound texture, with its mipmap levels when
 * asked (those given in levels when made already); with freesur the surface
 * is freed, as early as the levels allow. */
static void tex_upload( SDL_Surface *surface, unsigned int flags, int freesur,
                        const uint8_t *levels )
{
   SDL_LockSurface( surface );
   int    bpp    = surface->format->BytesPerPixel;
   Uint32 sdlfmt = surface->format->format;
   int    cpu    = ( flags & TEX_MIPMAPS ) && ( sdlfmt == SDL_PIXELFORMAT_RGBA32 ||
                                          sdlfmt == SDL_PIXELFORMAT_RGB24 );
   int    stored = cpu && tex_canStore();
   GLenum fmt    = ( surface->format->Amask != 0 ) ? GL_RGBA : GL_RGB;
   int    align  = 8;
   while ( align > 1 && surface->pitch % align != 0 )
      align /= 2;
   glPixelStorei( GL_UNPACK_ALIGNMENT, align );
   if ( bpp > 0 && surface->pitch % bpp == 0 )
      glPixelStorei( GL_UNPACK_ROW_LENGTH, surface->pitch / bpp );
   if ( stored ) {
      glTexStorage2D( GL_TEXTURE_2D, tex_levelCount( surface->w, surface->h ),
                      GL_SRGB8_ALPHA8, surface->w, surface->h );
      glTexSubImage2D( GL_TEXTURE_2D, 0, 0, 0, surface->w, surface->h, fmt,
                       GL_UNSIGNED_BYTE, surface->pixels );
   } else
      glTexImage2D( GL_TEXTURE_2D, 0, GL_SRGB_ALPHA, surface->w, surface->h, 0,
                    fmt, GL_UNSIGNED_BYTE, surface->pixels );
   glPixelStorei( GL_UNPACK_ROW_LENGTH, 0 );
   glPixelStorei( GL_UNPACK_ALIGNMENT, 4 );

   if ( flags & TEX_MIPMAPS ) {
      if ( GLAD_GL_ARB_texture_filter_anisotropic ) {
         GLfloat aniso = 1.f;
         glGetFloatv( GL_MAX_TEXTURE_MAX_ANISOTROPY, &aniso );
         glTexParameterf( GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, aniso );
      }
      glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0 );
      glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 9 );
      if ( cpu && levels != NULL ) {
         int w = surface->w, h = surface->h;
         SDL_UnlockSurface( surface );
         if ( freesur ) {
            size_t bytes = (size_t)surface->h * (size_t)surface->pitch;
            SDL_FreeSurface( surface );
            tex_trimAfter( bytes );
         }
         tex_levelsUpload( levels, w, h, bpp, stored );
         return;
      }
      if ( cpu ) {
         tex_mipmapsCPU( surface, freesur, stored );
         return;
      }
      glGenerateMipmap( GL_TEXTURE_2D );
   }
   SDL_UnlockSurface( surface );
   if ( freesur )
      SDL_FreeSurface( surface );
}

/*
 * A pending image from its file's bytes: the whole image, or (cw > 0) its
 * cell cut out, its pixels copied unblended onto the middle of a
 * transparent RGBA canvas of cw x ch; null when the file does not decode,
 * its decoding gave up (*stopped), or the cell lies outside the image.
 * What the decoder freed of a big image is given back here, on whichever
 * thread decoded it (a worker, for an image decoded ahead), not in the
 * frame that draws it.
 */
static SDL_Surface *tex_decodeCell( const uint8_t *data, size_t size, const SDL_Rect *cell,
                                    int cw, int ch, TexStop stop, void *arg, int *stopped )
{
   SDL_Surface *image = tex_decode( data, size, stop, arg, stopped );
   if ( image == NULL )
      return NULL;
   size_t bytes = (size_t)image->h * (size_t)image->pitch;
   if ( cw <= 0 ) {
      tex_trimAfter( bytes );
      return image;
   }
   if ( image->format->format != SDL_PIXELFORMAT_RGBA32 ) {
      SDL_Surface *rgba = SDL_ConvertSurfaceFormat( image, SDL_PIXELFORMAT_RGBA32, 0 );
      SDL_FreeSurface( image );
      if ( rgba == NULL )
         return NULL;
      image = rgba;
   }
   SDL_Surface *canvas = NULL;
   if ( cell->x >= 0 && cell->y >= 0 && cell->x + cell->w <= image->w &&
        cell->y + cell->h <= image->h )
      canvas = SDL_CreateRGBSurfaceWithFormat( 0, cw, ch, 32, SDL_PIXELFORMAT_RGBA32 );
   if ( canvas != NULL ) {
      SDL_Rect src = *cell;
      SDL_Rect dst = { ( cw - cell->w ) / 2, ( ch - cell->h ) / 2, cell->w, cell->h };
      SDL_SetSurfaceBlendMode( image, SDL_BLENDMODE_NONE );
      SDL_BlitSurface( image, &src, canvas, &dst );
   }
   SDL_FreeSurface( image );
   tex_trimAfter( bytes );
   return canvas;
}

/* Mipmap levels 1 and on of an 8-bit RGB or RGBA surface, the same as
 * tex_mipmapsCPU makes, packed one after another in a new buffer; null for
 * another layout, an image of one pixel, or when out of memory. */
static uint8_t *tex_levelsMake( const SDL_Surface *s )
{
   if ( s->format->format != SDL_PIXELFORMAT_RGBA32 &&
        s->format->format != SDL_PIXELFORMAT_RGB24 )
      return NULL;
   int    bpp = s->format->BytesPerPixel, levels = tex_levelCount( s->w, s->h );
   size_t total = 0;
   for ( int level = 1, w = s->w, h = s->h; level < levels; level++ ) {
      w = ( w > 1 ) ? w / 2 : 1;
      h = ( h > 1 ) ? h / 2 : 1;
      total += (size_t)w * h * bpp;
   }
   uint8_t *buf = ( total > 0 ) ? (uint8_t *)malloc( total ) : NULL;
   if ( buf == NULL )
      return NULL;
   const uint8_t *src   = (const uint8_t *)s->pixels;
   size_t         pitch = (size_t)s->pitch;
   uint8_t       *dst   = buf;
   for ( int level = 1, w = s->w, h = s->h; level < levels; level++ ) {
      int dw = ( w > 1 ) ? w / 2 : 1, dh = ( h > 1 ) ? h / 2 : 1;
      gl_mipmapHalve( src, w, h, pitch, bpp, dst, dw, dh );
      src   = dst;
      pitch = (size_t)dw * bpp;
      dst += (size_t)dw * dh * bpp;
      w = dw;
      h = dh;
   }
   return buf;
}

static void tex_jobFree( TexJob *j )
{
   SDL_FreeSurface( j->surface );
   free( j->levels );
   free( j->shown );
   free( j->data );
   if ( j->done != NULL )
      SDL_DestroySemaphore( j->done );
   delete j;
}

/* Lets go of a job, telling it to stop: whichever of the two lets go last
 * frees the record (see TexJob). */
static void tex_jobLetGo( TexJob *j )
{
   j->stop = 1;
   if ( j->state.exchange( TEX_JOB_LET_GO ) == TEX_JOB_ENDED )
      tex_jobFree( j );
}

static int tex_jobStops( void *arg )
{
   return ( (TexJob *)arg )->stop.load( std::memory_order_relaxed );
}

/* Runs on a worker: touches only its own record, never GL or the log.
 * Besides decoding, it makes what the first draw would otherwise make in
 * its frame: the mipmap levels, the opacity and the cells' boxes.  The
 * file's bytes go as soon as they are decoded. */
static int tex_decodeJob( void *data )
{
   TexJob *j       = (TexJob *)data;
   int     stopped = 0;
   if ( !tex_jobStops( j ) )
      j->surface = tex_decodeCell( j->data, j->size, &j->cell, j->cw, j->ch, tex_jobStops, j,
                                   &stopped );
   free( j->data );
   j->data = NULL;
   if ( j->surface != NULL && !tex_jobStops( j ) ) {
      j->opaque = tex_surfaceOpaque( j->surface );
      j->shown  = tex_shownMake( j->surface, j->sx, j->sy, j->flags );
      if ( j->flags & TEX_MIPMAPS )
         j->levels = tex_levelsMake( j->surface );
   }
   SDL_SemPost( j->done );
   if ( j->state.exchange( TEX_JOB_ENDED ) == TEX_JOB_LET_GO )
      tex_jobFree( j );
   return 0;
}

/* The pixels of the image a pending texture decodes from (the whole image,
 * for a cell), from its file's header; 0 when it tells none. */
static int64_t tex_pendingPixels( TexPending *p )
{
   if ( p->pixels != 0 )
      return std::max( p->pixels, (int64_t)0 );
   uint8_t head[32];
   size_t  got = 0;
   int     w = 0, h = 0;
   if ( p->data != NULL ) {
      got = std::min( sizeof( head ), p->size );
      memcpy( head, p->data, got );
   } else if ( p->path != NULL ) {
      SDL_RWops *rw = PHYSFSRWOPS_openRead( p->path );
      if ( rw != NULL ) {
         got = SDL_RWread( rw, head, 1, sizeof( head ) );
         SDL_RWclose( rw );
      }
   }
   /* A header that tells no size is not read again at every look (-1). */
   if ( !gl_imageProbe( head, got, &w, &h ) ) {
      p->pixels = -1;
      return 0;
   }
   p->pixels = (int64_t)w * h;
   return p->pixels;
}

/* Gives the room a pending image held for decoding ahead back, letting go
 * of its job and what the job made. */
static void tex_pendingDrop( TexPending *p )
{
   if ( p->job != NULL )
      tex_jobLetGo( p->job );
   p->job = NULL;
   tex_aheadBytes -= p->counted;
   p->counted = 0;
}

/*
 * Starts decoding a pending image on the pool, with its mipmap levels made
 * for the flags and its cells' boxes for the grid, when the room for
 * decoding ahead lets it: when what it takes (its file, and four bytes a
 * pixel twice) fits beside what the decodings ahead hold, or when they hold
 * nothing.  Its file is read now when not in hand, and goes to the job.
 * 1 when it started (or was decoding ahead already), 0 when there was no
 * room (the file's bytes are not kept then), -1 when it cannot (its file
 * does not read, no pool runs): it then decodes where it is first drawn.
 */
static int tex_decodeAhead( TexPending *p, unsigned int flags, int sx, int sy )
{
   if ( p->job != NULL )
      return 1;
   int64_t cost = tex_pendingPixels( p ) * 8;
   if ( tex_aheadBytes > 0 && tex_aheadBytes + cost + (int64_t)p->size > TEX_AHEAD_BYTES ) {
      if ( p->path != NULL ) {
         free( p->data );
         p->data = NULL;
         p->size = 0;
      }
      return 0;
   }
   if ( p->data == NULL && p->path != NULL )
      p->data = (uint8_t *)qdata_read( p->path, &p->size );
   if ( p->data == NULL )
      return -1;
   /* Made once here, before any worker reads them. */
   tex_srgbTables();
   TexJob *j = new TexJob();
   j->data   = p->data;
   j->size   = p->size;
   j->cell   = p->cell;
   j->cw     = p->cw;
   j->ch     = p->ch;
   j->flags  = flags;
   j->sx     = sx;
   j->sy     = sy;
   j->done   = SDL_CreateSemaphore( 0 );
   if ( j->done == NULL || threadpool_newJob( tex_decodeJob, j ) != 0 ) {
      j->data = NULL; /* Still the texture's, decoded where it is drawn. */
      tex_jobFree( j );
      return -1;
   }
   cost += (int64_t)p->size;
   p->data    = NULL;
   p->size    = 0;
   p->job     = j;
   p->counted = cost;
   tex_aheadBytes += cost;
   return 1;
}

/* Prepared images waiting for room to decode ahead, the first first (main
 * thread; a texture leaves it when it starts, is decoded or is freed). */
static std::vector<Texture *> tex_waiting;

static void tex_unqueue( Texture *t )
{
   if ( t->pending == NULL || !t->pending->queued )
      return;
   t->pending->queued = 0;
   tex_waiting.erase( std::find( tex_waiting.begin(), tex_waiting.end(), t ) );
}

/* tex_decodeAhead for a texture, with its own flags and grid; one that
 * finds no room waits for it, at the head of the line when first. */
static int tex_startAhead( Texture *t, int first )
{
   TexPending *p = t->pending;
   int         r = tex_decodeAhead( p, t->flags, (int)t->sx, (int)t->sy );
   if ( r != 0 || !p->nowait ) {
      tex_unqueue( t );
      if ( r < 0 )
         p->nowait = 0;
      return r;
   }
   if ( p->queued && first && tex_waiting.front() != t )
      tex_unqueue( t );
   if ( !p->queued ) {
      p->queued = 1;
      tex_waiting.insert( first ? tex_waiting.begin() : tex_waiting.end(), t );
   }
   return 0;
}

/* Whether a frame asked for a prepared image this frame or the one before. */
static int tex_wantedNow( const TexPending *p )
{
   return p->wanted != 0 && p->wanted + 1 >= tex_frame;
}

/*
 * Room for the image a frame wants: images decoded ahead that no frame
 * asked for since the one before (ships of the system out of sight) give
 * theirs up, the longest undrawn first, until the image fits or none is
 * left; they decode again when a frame asks for them.  Whether any did.
 */
static int tex_aheadEvict( const Texture *want )
{
   int64_t need = tex_pendingPixels( want->pending ) * 8;
   int     any  = 0;
   while ( tex_aheadBytes > 0 && tex_aheadBytes + need > TEX_AHEAD_BYTES ) {
      Texture *oldest = NULL;
      for ( TexNode *n = texture_list; n != NULL; n = n->next ) {
         Texture *t = n->tex;
         if ( t == want || t->pending == NULL || t->pending->job == NULL ||
              tex_wantedNow( t->pending ) || SDL_SemValue( t->pending->job->done ) == 0 )
            continue;
         if ( oldest == NULL || (int32_t)( t->used_at - oldest->used_at ) < 0 )
            oldest = t;
      }
      if ( oldest == NULL )
         break;
      tex_pendingDrop( oldest->pending );
      any = 1;
   }
   return any;
}

/* Once a frame: what waits for room starts as room frees, the first first;
 * a first a frame wants takes room from images no frame draws. */
static void tex_aheadPump( void )
{
   while ( !tex_waiting.empty() ) {
      Texture *t = tex_waiting.front();
      if ( tex_startAhead( t, 1 ) == 0 &&
           ( !tex_wantedNow( t->pending ) || !tex_aheadEvict( t ) || tex_startAhead( t, 1 ) == 0 ) )
         return;
   }
}

static void tex_pendingFree( TexPending *p )
{
   tex_pendingDrop( p );
   free( p->data );
   free( p->path );
   free( p );
}

int gl_texDecodeAhead( int on )
{
   /* The decoders set themselves up on first use; do it here, once, rather
    * than on two workers at the same time. */
   if ( on && !tex_ahead )
      IMG_Init( IMG_INIT_PNG | IMG_INIT_WEBP );
   int was   = tex_ahead;
   tex_ahead = on;
   return was;
}

/*
 * What a drawn image needs to be decoded again: its pack path (the one it
 * was loaded from, or its texture's name, which is that path for whole
 * images) and its cell.  The bytes and the decoding job are released.
 */
static void tex_keepSource( Texture *t, TexPending *p )
{
   tex_pendingDrop( p );
   free( p->data );
   p->data   = NULL;
   p->size   = 0;
   p->nowait = 0;
   p->wanted = 0;
   if ( p->path == NULL && t->name != NULL )
      p->path = strdup( t->name );
   if ( p->path == NULL || t->kept ) {
      tex_pendingFree( p );
      return;
   }
   if ( t->source != NULL )
      tex_pendingFree( t->source );
   t->source = p;
}

/* Decodes and uploads a texture's pending image; a file that turns out not
 * to decode leaves a transparent pixel in its place.  0 when the decoding,
 * or the wait for the job doing it, gave up (tex_mainStops): the image stays
 * pending. */
static int tex_realise( Texture *t )
{
   TexPending  *p      = t->pending;
   SDL_Surface *s      = NULL;
   uint8_t     *levels = NULL;
   int16_t     *shown  = NULL;
   int          made = 0, opaque = 0, shown_sx = 0, shown_sy = 0;
   if ( p->job != NULL ) {
      TexJob *j = p->job;
      if ( !tex_waitPosted( j->done ) )
         return 0;
      s          = j->surface;
      levels     = j->levels;
      shown      = j->shown;
      opaque     = j->opaque;
      shown_sx   = j->sx;
      shown_sy   = j->sy;
      made       = ( s != NULL );
      j->surface = NULL;
      j->levels  = NULL;
      j->shown   = NULL;
   } else {
      tex_unqueue( t );
      if ( p->data == NULL && p->path != NULL )
         p->data = (uint8_t *)qdata_read( p->path, &p->size );
      int stopped = 0;
      if ( p->data != NULL )
         s = tex_decodeCell( p->data, p->size, &p->cell, p->cw, p->ch, tex_stopHere, NULL,
                             &stopped );
      if ( stopped ) {
         if ( p->path != NULL ) {
            free( p->data );
            p->data = NULL;
            p->size = 0;
         }
         return 0;
      }
   }
   t->pending = NULL;
   tex_keepSource( t, p );
   if ( s == NULL ) {
      free( levels );
      free( shown );
      levels = NULL;
      shown  = NULL;
      made   = 0;
      WARN_AS( "gl_loadNewImageRWops", "Unable to load image '%s'.",
               ( t->name != NULL ) ? t->name : _( "unknown" ) );
      s = SDL_CreateRGBSurfaceWithFormat( 0, 1, 1, 32, SDL_PIXELFORMAT_RGBA32 );
      if ( s == NULL )
         return 1;
      SDL_memset( s->pixels, 0, 4 );
   }
   size_t bytes = (size_t)s->h * (size_t)s->pitch;
   tex_shownBoxes( t, s, shown, shown_sx, shown_sy );
   t->opaque  = (uint8_t)( made ? opaque : tex_surfaceOpaque( s ) );
   t->texture = gl_texParameters( t->flags );
   tex_upload( s, t->flags, 1, levels );
   free( levels );
   glBindTexture( GL_TEXTURE_2D, 0 );
   /* Mipmaps made here give the image back as soon as they can
    * (tex_mipmapsCPU); without them it is freed by the upload. */
   if ( !( t->flags & TEX_MIPMAPS ) )
      tex_trimAfter( bytes );
   return 1;
}

static Uint32 tex_lastSweep = 0;
#if defined( __GLIBC__ )
/* The fewest free bytes the heap had at a sweep since its last trim, its
 * free bytes at the last sweep, and the clock of the last trim if a sweep
 * made one (whole run). */
static size_t tex_freeLow  = 0;
static size_t tex_freeLast = 0;
static Uint32 tex_lastTrim = 0;
static int    tex_trimmed  = 0;
#endif

GLuint gl_texGL( const Texture *texture )
{
   if ( texture == NULL )
      return 0;
   Texture *t = (Texture *)texture;
   t->used_at = tex_now;
   if ( t->pending != NULL && !tex_realise( t ) )
      return 0;
   return t->texture;
}

void gl_texPrepare( const Texture *texture )
{
   if ( texture == NULL || !tex_ahead || texture->pending == NULL )
      return;
   Texture *t = (Texture *)texture;
   /* Decoding ahead since its load: no draw waits for it either. */
   t->pending->nowait = 1;
   /* Counted from here as if drawn: gl_texSweep lets what the job made go
    * only once it has waited undrawn as long as an uploaded image would. */
   t->used_at = tex_now;
   if ( t->pending->job == NULL && !t->pending->queued )
      tex_startAhead( t, 0 );
}

/* Whole run: drawing waits for a prepared image after all. */
static int tex_drawWaits = 0;
/* Bytes of prepared images uploaded since the frame began (gl_texSweep). */
static size_t tex_frameUploads = 0;

int gl_texDrawWaits( int on )
{
   int was       = tex_drawWaits;
   tex_drawWaits = on;
   return was;
}

int gl_texReady( const Texture *texture )
{
   if ( tex_drawWaits || texture == NULL || texture->pending == NULL ||
        !texture->pending->nowait )
      return 1;
   Texture    *t = (Texture *)texture;
   TexPending *p = t->pending;
   p->wanted     = tex_frame;
   /* Waiting for room, or made to give its room up: a frame wants it
    * now, so it goes first. */
   if ( p->job == NULL )
      return tex_startAhead( t, 1 ) < 0;
   if ( SDL_SemValue( p->job->done ) == 0 )
      return 0;
   /* Uploading costs the frame too: when many ships of new kinds arrive
    * together, their sheets go up a few a frame. */
   if ( tex_frameUploads >= TEX_FRAME_UPLOAD_BYTES )
      return 0;
   tex_frameUploads += (size_t)texture->w * (size_t)texture->h * 4;
   return 1;
}

Texture *gl_texHold( const Texture *texture )
{
   if ( texture == NULL || texture->held == UINT16_MAX )
      return NULL;
   TexNode *n = tex_findNode( texture );
   if ( n == NULL )
      return NULL;
   n->used++;
   n->tex->held++;
   return n->tex;
}

void gl_texRelease( Texture *texture )
{
   if ( texture == NULL )
      return;
   if ( texture->held > 0 )
      texture->held--;
   gl_freeTexture( texture );
}

void gl_texTouch( const Texture *texture )
{
   if ( texture != NULL )
      ( (Texture *)texture )->used_at = tex_now;
}

GLuint gl_texKeep( const Texture *texture )
{
   if ( texture == NULL )
      return 0;
   Texture *t = (Texture *)texture;
   t->kept    = 1;
   if ( t->source != NULL ) {
      tex_pendingFree( t->source );
      t->source = NULL;
   }
   return gl_texGL( t );
}

/*
 * What a job decoded ahead for an image that then went undrawn for idle
 * milliseconds (a ship that left before it was seen) is let go, as an
 * uploaded image's pixels are, unless the ships in the system hold it; the
 * image decodes again when it is first drawn.  Returns 1 when it let go.
 */
static int tex_pendingSweep( Texture *t, Uint32 now, Uint32 idle )
{
   TexPending *p = t->pending;
   if ( p->job == NULL || t->held > 0 || (Uint32)( now - t->used_at ) <= idle ||
        SDL_SemValue( p->job->done ) == 0 )
      return 0;
   tex_pendingDrop( p );
   p->nowait = 0;
   return 1;
}

/*
 * Gives the pixels of long-undrawn pack images back: the GL texture (which
 * a software renderer keeps in the process's memory, mipmaps and all) is
 * deleted and the image's source becomes pending again, so the next draw
 * decodes it as the first one did.  The size, grid and collision map stay.
 * The list is walked about once a second, not every frame.
 */
int gl_texSweep( Uint32 now, Uint32 idle )
{
   tex_now          = now;
   tex_frameUploads = 0;
   tex_frame++;
   tex_aheadPump();
   if ( (Uint32)( now - tex_lastSweep ) < 1000 )
      return 0;
   tex_lastSweep = now;
   int dropped   = 0;
   for ( TexNode *n = texture_list; n != NULL; n = n->next ) {
      Texture *t = n->tex;
      if ( t->pending != NULL ) {
         dropped += tex_pendingSweep( t, now, idle );
         continue;
      }
      if ( t->source == NULL || t->texture == 0 || t->kept || t->held > 0 ||
           (Uint32)( now - t->used_at ) <= idle )
         continue;
      glDeleteTextures( 1, &t->texture );
      t->texture = 0;
      t->pending = t->source;
      t->source  = NULL;
      dropped++;
   }
#if defined( __GLIBC__ )
   /* The allocator keeps what is freed for itself: the dropped sheets, and
    * what the driver frees once it has built the code for a new way of
    * drawing (several megabytes in the first seconds a scene is shown,
    * spread between live blocks).  Hand the pages back when either grew
    * the heap's free space (gl_texTrimDue). */
   size_t free_now = mallinfo2().fordblks;
   tex_freeLow     = std::min( tex_freeLow, free_now );
   Uint32 since = tex_trimmed ? (Uint32)( now - tex_lastTrim ) : UINT32_MAX;
   if ( gl_texTrimDue( dropped, tex_freeLast, free_now, tex_freeLow, since ) ) {
      malloc_trim( 0 );
      tex_freeLow  = free_now;
      tex_lastTrim = now;
      tex_trimmed  = 1;
   }
   tex_freeLast = free_now;
#endif
   return dropped;
}

/*
 * A frame's own scratch (the vertices of a crowded sky, the renderer's
 * buffers) is freed every frame, so the heap's free bytes swing by
 * megabytes with the moment a sweep happens to look, and the more ships
 * the wider; what a trim hands back of it, the next frames fault in again,
 * page by page.  One look high after one low is such a swing: growth that
 * lasts shows at two sweeps in a row.  A sky that grew busier also leaves
 * more free between its frames, lasting, yet used again each frame: so
 * growth alone is answered at most every TEX_TRIM_GAP_MS, which still
 * hands back what the driver frees after building its code within
 * seconds, and makes a crowded sky's faulting in rare.
 */
int gl_texTrimDue( int dropped, size_t free_prev, size_t free_now, size_t low, Uint32 since )
{
   if ( dropped > 0 )
      return 1;
   return since >= TEX_TRIM_GAP_MS && std::min( free_prev, free_now ) >= low + TEX_TRIM_BYTES;
}

void gl_texResident( int *count, size_t *bytes )
{
   *count = 0;
   *bytes = 0;
   for ( TexNode *n = texture_list; n != NULL; n = n->next ) {
      const Texture *t = n->tex;
      if ( t->texture == 0 )
         continue;
      size_t b = (size_t)t->w * (size_t)t->h * 4;
      ( *count )++;
      /* The levels of a full mipmap chain add a third. */
      *bytes += ( t->flags & TEX_MIPMAPS ) ? b + b / 3 : b;
   }
}

GLuint gl_texParameters( unsigned int flags )
{
   GLuint tex;
   glGenTextures( 1, &tex );
   glBindTexture( GL_TEXTURE_2D, tex );
   GLint filter = ( gl_screen.scale != 1. || ( flags & TEX_MIPMAPS ) )
                     ? GL_LINEAR
                     : GL_NEAREST;
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT );
   return tex;
}

/* A cached texture of that name and grid (a new reference), releasing the
 * surface it would have been made from; null when it must be made. */
static Texture *gl_texFromCache( const char *name, SDL_Surface *surface,
                                 unsigned int flags, int sx, int sy, int freesur )
{
   if ( name == NULL || ( flags & TEX_NOCACHE ) )
      return NULL;
   Texture *t = gl_texExists( name, sx, sy );
   if ( t != NULL && freesur )
      SDL_FreeSurface( surface );
   return t;
}

Texture *gl_loadImagePad( const char *name, SDL_Surface *surface,
                          unsigned int flags, int w, int h, int sx, int sy,
                          int freesur )
{
   Texture *cached = gl_texFromCache( name, surface, flags, sx, sy, freesur );
   if ( cached != NULL )
      return cached;
   if ( flags & TEX_COLLISION )
      return gl_loadImagePadTrans( name, surface, NULL, flags, w, h, sx, sy,
                                   freesur );
   if ( !tex_gridValid( name, sx, sy ) || w <= 0 || h <= 0 ) {
      if ( freesur )
         SDL_FreeSurface( surface );
      return NULL;
   }

   Texture *t = (Texture *)calloc( 1, sizeof( Texture ) );
   t->w       = w;
   t->h       = h;
   t->flags   = flags;
   tex_setGrid( t, sx, sy );
   tex_shownBoxes( t, surface, NULL, 0, 0 );
   t->opaque  = (uint8_t)tex_surfaceOpaque( surface );
   t->texture = gl_texParameters( flags );

   tex_upload( surface, flags, freesur, NULL );
   glBindTexture( GL_TEXTURE_2D, 0 );

   if ( name != NULL ) {
      t->name = strdup( name );
      tex_register( t, sx, sy );
   }
   return t;
}

uint8_t *gl_mapTrans( SDL_Surface *s, int w, int h )
{
   if ( w < 0 )
      w = s->w;
   if ( h < 0 )
      h = s->h;
   /* Never read outside the surface, whatever size the caller asked for. */
   int    rw = ( w < s->w ) ? w : s->w, rh = ( h < s->h ) ? h : s->h;
   size_t size = ( (size_t)w * h + 7 ) / 8;
   uint8_t *t  = (uint8_t *)calloc( size > 0 ? size : 1, 1 );
   if ( t == NULL ) {
      WARN_AS( "SDL_MapTrans", "Out of Memory" );
      return NULL;
   }
   uint32_t amask = s->format->Amask;
   uint32_t thres = ( uint32_t )( (double)amask * 0.1 );
   int      bpp   = s->format->BytesPerPixel;
   SDL_LockSurface( s );
   for ( int y = 0; y < rh; y++ ) {
      const uint8_t *row = (const uint8_t *)s->pixels + (size_t)y * s->pitch;
      for ( int x = 0; x < rw; x++ ) {
         const uint8_t *p   = row + (size_t)x * bpp;
         uint32_t       pix = 0;
         switch ( bpp ) {
         case 1:
            pix = p[0];
            break;
         case 2:
            pix = p[0] | ( p[1] << 8 );
            break;
         case 3:
            pix = p[0] | ( p[1] << 8 ) | ( p[2] << 16 );
            break;
         case 4:
            pix = p[0] | ( p[1] << 8 ) | ( p[2] << 16 ) | ( (uint32_t)p[3] << 24 );
            break;
         default:
            pix = 0;
         }
         if ( ( pix & amask ) >= thres ) {
            size_t bit = (size_t)y * w + x;
            t[bit / 8] |= (uint8_t)( 1u << ( bit % 8 ) );
         }
      }
   }
   SDL_UnlockSurface( s );
   return t;
}

Texture *gl_loadImagePadTrans( const char *name, SDL_Surface *surface,
                               SDL_RWops *rw, unsigned int flags, int w, int h,
                               int sx, int sy, int freesur )
{
   Texture *cached = gl_texFromCache( name, surface, flags, sx, sy, freesur );
   if ( cached != NULL )
      return cached;
   flags &= ~TEX_COLLISION;
   size_t   cap     = ( (size_t)( w > 0 ? w : 0 ) * ( h > 0 ? h : 0 ) + 7 ) / 8;
   uint8_t *trans   = NULL;
   int      towrite = 0;
   char     cachefile[4096];

   if ( rw != NULL ) {
      Sint64   size = SDL_RWseek( rw, 0, RW_SEEK_END );
      SDL_RWseek( rw, 0, RW_SEEK_SET );
      uint8_t *buf = ( size > 0 ) ? (uint8_t *)malloc( size ) : NULL;
      size_t   got = 0;
      if ( buf == NULL && size > 0 )
         WARN( "Out of Memory" );
      else if ( buf != NULL )
         got = SDL_RWread( rw, buf, 1, size );
      tex_collisionPath( cachefile, sizeof( cachefile ), buf, got );
      free( buf );

      if ( qfile_fileExists( cachefile ) ) {
         size_t fsize;
         char  *data = qfile_readFile( &fsize, cachefile );
         if ( data != NULL && fsize == cap ) {
            Texture *t = gl_loadImagePad( name, surface, flags, w, h, sx, sy,
                                          freesur );
            if ( t == NULL ) {
               free( data );
               return NULL;
            }
            t->collision = (uint8_t *)data;
            return t;
         }
         /* A wrong size is rebuilt and rewritten; an unreadable file only rebuilt. */
         towrite = ( data != NULL );
         free( data );
      } else
         towrite = 1;
   } else
      WARN( "Texture '%s' has no RWops", ( name != NULL ) ? name : "" );

   trans = gl_mapTrans( surface, w, h );
   if ( towrite && trans != NULL ) {
      tex_makeCacheDir( "collisions/" );
      qfile_writeFile( trans, cap, cachefile );
   }
   Texture *t =
      gl_loadImagePad( name, surface, flags, w, h, sx, sy, freesur );
   if ( t == NULL ) {
      free( trans );
      return NULL;
   }
   t->collision = trans;
   return t;
}

Texture *gl_loadImageData( const float *data, int w, int h, int sx, int sy,
                           const char *name )
{
   if ( !tex_gridValid( name, sx, sy ) || w <= 0 || h <= 0 )
      return NULL;
   Texture *t = (Texture *)calloc( 1, sizeof( Texture ) );
   t->w       = w;
   t->h       = h;
   t->texture = gl_texParameters( 0 );
   glPixelStorei( GL_UNPACK_ALIGNMENT, 4 );
   glTexImage2D( GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, data );
   glBindTexture( GL_TEXTURE_2D, 0 );
   tex_setGrid( t, sx, sy );
   if ( name != NULL ) {
      t->name = strdup( name );
      tex_register( t, sx, sy );
   }
   return t;
}

Texture *gl_dupTexture( const Texture *texture )
{
   if ( texture == NULL )
      return NULL;
   TexNode *n = tex_findNode( texture );
   if ( n == NULL ) {
      WARN( "Unable to duplicate texture '%s'.",
            ( texture->name != NULL ) ? texture->name : "" );
      return NULL;
   }
   n->used++;
   return n->tex;
}

static void tex_destroy( Texture *t )
{
   tex_unqueue( t );
   if ( t->texture != 0 )
      glDeleteTextures( 1, &t->texture );
   if ( t->pending != NULL )
      tex_pendingFree( t->pending );
   if ( t->source != NULL )
      tex_pendingFree( t->source );
   free( t->collision );
   free( t->shown );
   free( t->name );
   free( t );
}

void gl_freeTexture( Texture *texture )
{
   if ( texture == NULL )
      return;
   TexNode *prev = NULL;
   for ( TexNode *n = texture_list; n != NULL; prev = n, n = n->next ) {
      if ( n->tex != texture )
         continue;
      if ( --n->used > 0 )
         return;
      tex_destroy( texture );
      if ( prev == NULL )
         texture_list = n->next;
      else
         prev->next = n->next;
      free( n );
      return;
   }
   if ( texture->name != NULL )
      WARN( "Attempting to free texture '%s' not found in stack!",
            texture->name );
   tex_destroy( texture );
}

void gl_getSpriteFromDir( int *sx, int *sy, const Texture *t, double dir )
{
   *sx = 0;
   *sy = 0;
   int cols = (int)t->sx, rows = (int)t->sy;
   if ( cols <= 0 || rows <= 0 ) {
      tex_gridValid( t->name, cols, rows );
      return;
   }
   if ( !isfinite( dir ) || dir < 0. ) {
      WARN( "Texture '%s': direction %f is not in [0, 2pi).",
            ( t->name != NULL ) ? t->name : _( "unknown" ), dir );
      return;
   }
   /* Whole turns do not change the cell; dropping them keeps the int in range. */
   dir         = fmod( dir, 2. * M_PI );
   int    n    = cols * rows;
   double shard = 2. * M_PI / n;
   int    cell  = (int)( ( dir + shard / 2. ) / shard );
   if ( cell >= n )
      cell %= n;
   *sx = cell % cols;
   *sy = cell / cols;
}
