/*
 * Textures: the reference-counted cache keyed by pack path and sprite grid,
 * sprite sheets, and one-bit collision maps cached on disk by image MD5.
 */
#include "opengl_tex.h"

#include <SDL2/SDL_image.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#if defined( __GLIBC__ )
#include <malloc.h>
#endif
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include <physfs.h>
#include <png.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include "array.h"
#include "log.h"
#include "md5.h"
#include "opengl.h"
#include "qdata.h"
#include "qfile.h"
#include "qlua_meter.h"
#include "qorv.h"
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
   int64_t  pixels;  /* of the image it decodes from, once known (tex_pendingPixels) */
};

/* Whole run: new images start decoding on the thread pool at once. */
static int tex_ahead = 0;
/* The frame clock of the last sweep (whole run). */
static Uint32 tex_now = 0;
/* Frames begun (whole run): each sweep begins one. */
static Uint32 tex_frame = 1;

/* Asked between pieces of a decoding: true when it must give up. */
typedef int ( *TexStop )( void *arg );

static int  tex_startAhead( Texture *t, int first );
static void tex_pendingFree( TexPending *p );
static int  tex_judged( const char *path, SDL_RWops *rw );
static int  tex_stopHere( void *unused );

/* What decoding has done (whole run, any thread): see gl_texDecoding. */
static std::atomic<int64_t> tex_decBytes{ 0 }, tex_decPixels{ 0 }, tex_decFinished{ 0 },
   tex_decStopped{ 0 };
/* Bytes decoding ahead holds now (whole run; changed by the main thread). */
static std::atomic<int64_t> tex_aheadBytes{ 0 };

/* One decoding of a w x h image, counted while it lasts; end says how it ended. */
struct TexCount {
   int64_t pixels;
   TexCount( uint32_t w, uint32_t h ) : pixels( (int64_t)w * h )
   {
      tex_decPixels += pixels;
   }
   ~TexCount()
   {
      tex_decPixels -= pixels;
   }
   void end( int stopped )
   {
      ( stopped ? tex_decStopped : tex_decFinished )++;
   }
};

/* Monotonic clock, ns. */
static int64_t tex_clockNs( void )
{
   struct timespec t;
   clock_gettime( CLOCK_MONOTONIC, &t );
   return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* How long a thread waits for another at a time between two questions to
 * stop, and how often the judge looks for a quit request (milliseconds). */
#define TEX_WAIT_SLICE_MS 10

void gl_texDecoding( TexDecoding *d )
{
   d->bytes    = tex_decBytes.load();
   d->pixels   = tex_decPixels.load();
   d->finished = tex_decFinished.load();
   d->stopped  = tex_decStopped.load();
   d->ahead    = tex_aheadBytes.load();
}

static uint32_t tex_be32( const uint8_t *b )
{
   return ( (uint32_t)b[0] << 24 ) | ( (uint32_t)b[1] << 16 ) |
          ( (uint32_t)b[2] << 8 ) | b[3];
}

static uint32_t tex_le( const uint8_t *b, int n )
{
   uint32_t v = 0;
   for ( int i = n - 1; i >= 0; i-- )
      v = ( v << 8 ) | b[i];
   return v;
}

/* The pixel size of a PNG file from its first n bytes; 0 when they hold no
 * whole IHDR (the chunk a PNG file must start with). */
static int tex_pngSize( const uint8_t *b, size_t n, uint32_t *w, uint32_t *h, int *anim )
{
   *anim = 0;
   if ( n < 24 || memcmp( b + 12, "IHDR", 4 ) != 0 )
      return 0;
   *w = tex_be32( b + 16 );
   *h = tex_be32( b + 20 );
   return 1;
}

/* The pixel size a WebP file declares in its first n bytes, whatever it is
 * (an animation's canvas too); 0 when its first chunk is none of the three
 * a WebP file must start with, or is cut short. */
static int tex_webpSize( const uint8_t *b, size_t n, uint32_t *w, uint32_t *h, int *anim )
{
   *anim = 0;
   if ( n < 30 )
      return 0;
   if ( memcmp( b + 12, "VP8 ", 4 ) == 0 && b[23] == 0x9d && b[24] == 0x01 && b[25] == 0x2a ) {
      *w = tex_le( b + 26, 2 ) & 0x3fff;
      *h = tex_le( b + 28, 2 ) & 0x3fff;
   } else if ( memcmp( b + 12, "VP8L", 4 ) == 0 && b[20] == 0x2f ) {
      uint32_t v = tex_le( b + 21, 4 );
      *w         = ( v & 0x3fff ) + 1;
      *h         = ( ( v >> 14 ) & 0x3fff ) + 1;
   } else if ( memcmp( b + 12, "VP8X", 4 ) == 0 ) {
      *anim = ( b[20] & 0x02 ) != 0;
      *w    = tex_le( b + 24, 3 ) + 1;
      *h    = tex_le( b + 27, 3 ) + 1;
   } else
      return 0;
   return 1;
}

/*
 * The formats the decoder is let near: each is known by the bytes its files
 * start with, tells its size in a header of a fixed place, and is decoded
 * by its own loader, never by the decoder's guess from the content (which
 * could take the bytes for another format).  The decoder knows many more
 * (GIF, JPEG, BMP, TIFF, SVG, ...); a few bytes of any of them can declare
 * gigabytes of pixels, in places a header check would have to search for,
 * and the pack uses none of them, so they are refused by their content.
 * The names are those of the decoder's detectors (IMG_is<name>).
 */
typedef struct TexFormat {
   const char *name;
   const char *magic; /* the first bytes, at offset 0 */
   size_t      magic_n;
   size_t      also_at; /* more bytes that must follow at this offset, or 0 */
   const char *also;
   int ( *size )( const uint8_t *b, size_t n, uint32_t *w, uint32_t *h, int *anim );
   SDL_Surface *( SDLCALL *load )( SDL_RWops *rw );
} TexFormat;

static SDL_Surface *SDLCALL tex_webpLoad( SDL_RWops *rw );

static const TexFormat tex_formats[] = {
   { "PNG", "\x89PNG\r\n\x1a\n", 8, 0, NULL, tex_pngSize, IMG_LoadPNG_RW },
   { "WEBP", "RIFF", 4, 8, "WEBP", tex_webpSize, tex_webpLoad },
};

/* The entry of the format a file's first n bytes are of, or null. */
static const TexFormat *tex_formatOf( const uint8_t *b, size_t n )
{
   for ( const TexFormat &f : tex_formats ) {
      size_t also_n = ( f.also != NULL ) ? strlen( f.also ) : 0;
      if ( n >= f.magic_n && memcmp( b, f.magic, f.magic_n ) == 0 &&
           ( also_n == 0 ||
             ( n >= f.also_at + also_n && memcmp( b + f.also_at, f.also, also_n ) == 0 ) ) )
         return &f;
   }
   return NULL;
}

/* The pixel size a file of a decoded format declares in its first n bytes
 * (an animation's canvas too); 0 for anything else or a header cut short. */
static int tex_headerSize( const uint8_t *b, size_t n, uint32_t *w, uint32_t *h, int *anim )
{
   const TexFormat *f = tex_formatOf( b, n );
   uint32_t         pw = 0, ph = 0;
   if ( f == NULL || !f->size( b, n, &pw, &ph, anim ) || pw == 0 || ph == 0 )
      return 0;
   *w = pw;
   *h = ph;
   return 1;
}

const char *gl_imageFormat( const uint8_t *bytes, size_t n )
{
   const TexFormat *f = tex_formatOf( bytes, n );
   return ( f != NULL ) ? f->name : NULL;
}

/*
 * The pixel size of a PNG or still WebP image from its header; 0 for any
 * other file, which is then loaded at once so that its faults show where
 * they always did (gl_imageLoad refuses a file of another format there).
 */
int gl_imageProbe( const uint8_t *b, size_t n, int *w, int *h )
{
   uint32_t pw, ph;
   int      anim;
   /* Animations are left to the decoder. */
   if ( !tex_headerSize( b, n, &pw, &ph, &anim ) || anim || pw > 65536 || ph > 65536 )
      return 0;
   *w = (int)pw;
   *h = (int)ph;
   return 1;
}

/* The largest texture side the context makes, 0 before one tells it (whole
 * run).  Decoders on other threads (the judge, from before the window opens,
 * and the pool) read it while the main thread sets it. */
static std::atomic<int> tex_sideMax{ 0 };

void gl_texSetSideMax( int side )
{
   tex_sideMax.store( side, std::memory_order_relaxed );
}

int gl_imageSizeAllowed( uint32_t w, uint32_t h )
{
   int      known = tex_sideMax.load( std::memory_order_relaxed );
   uint32_t side  = ( known > 0 ) ? (uint32_t)known : TEX_SIDE_MAX;
   return w > 0 && h > 0 && w <= side && h <= side &&
          (uint64_t)w * h <= (uint64_t)TEX_PIXELS_MAX;
}

/* The entry of the format of a file whose first n bytes declare a size it
 * may have (w x h), or null. */
static const TexFormat *tex_allowedFormat( const uint8_t *b, size_t n, uint32_t *w, uint32_t *h )
{
   int anim;
   if ( !tex_headerSize( b, n, w, h, &anim ) || !gl_imageSizeAllowed( *w, *h ) )
      return NULL;
   return tex_formatOf( b, n );
}

/*
 * Decoding goes a piece of the file at a time and stops between two pieces
 * when asked: a PNG file's decoder reads its data a few kilobytes at a
 * time, and a WebP file is fed to its decoder TEX_DECODE_PIECE bytes at a
 * time (tex_webpRun).  The stream below asks before every read, and counts
 * what the decoders read.
 */
typedef struct TexStopStream {
   SDL_RWops *src;
   TexStop    stop;
   void      *arg;
   int        own;     /* closing it closes src */
   int        counts;  /* what it reads goes to a decoder (tex_decBytes) */
   int        stopped; /* it was asked to stop, or src was */
} TexStopStream;

static size_t tex_stopRead( SDL_RWops *rw, void *ptr, size_t size, size_t num );

static int tex_streamStopped( SDL_RWops *rw )
{
   return rw != NULL && rw->read == tex_stopRead &&
          ( (TexStopStream *)rw->hidden.unknown.data1 )->stopped;
}

static size_t tex_stopRead( SDL_RWops *rw, void *ptr, size_t size, size_t num )
{
   TexStopStream *s = (TexStopStream *)rw->hidden.unknown.data1;
   if ( !s->stopped && s->stop != NULL && s->stop( s->arg ) )
      s->stopped = 1;
   if ( s->stopped )
      return 0;
   size_t n = SDL_RWread( s->src, ptr, size, num );
   if ( n == 0 && tex_streamStopped( s->src ) )
      s->stopped = 1;
   if ( s->counts )
      tex_decBytes += (int64_t)( n * size );
   return n;
}

static size_t tex_stopWrite( SDL_RWops *rw, const void *ptr, size_t size, size_t num )
{
   (void)rw;
   (void)ptr;
   (void)size;
   (void)num;
   return 0;
}

static Sint64 tex_stopSize( SDL_RWops *rw )
{
   return SDL_RWsize( ( (TexStopStream *)rw->hidden.unknown.data1 )->src );
}

static Sint64 tex_stopSeek( SDL_RWops *rw, Sint64 offset, int whence )
{
   return SDL_RWseek( ( (TexStopStream *)rw->hidden.unknown.data1 )->src, offset, whence );
}

static int tex_stopClose( SDL_RWops *rw )
{
   TexStopStream *s   = (TexStopStream *)rw->hidden.unknown.data1;
   int            ret = s->own ? SDL_RWclose( s->src ) : 0;
   free( s );
   SDL_FreeRW( rw );
   return ret;
}

/* A stream over src asking stop before every read; null (src closed when
 * own) when it cannot be made. */
static SDL_RWops *tex_stopStream( SDL_RWops *src, int own, int counts, TexStop stop, void *arg )
{
   TexStopStream *s  = (TexStopStream *)calloc( 1, sizeof( TexStopStream ) );
   SDL_RWops     *rw = ( s != NULL ) ? SDL_AllocRW() : NULL;
   if ( rw == NULL ) {
      free( s );
      if ( own )
         SDL_RWclose( src );
      return NULL;
   }
   s->src                   = src;
   s->stop                  = stop;
   s->arg                   = arg;
   s->own                   = own;
   s->counts                = counts;
   rw->size                 = tex_stopSize;
   rw->seek                 = tex_stopSeek;
   rw->read                 = tex_stopRead;
   rw->write                = tex_stopWrite;
   rw->close                = tex_stopClose;
   rw->type                 = SDL_RWOPS_UNKNOWN;
   rw->hidden.unknown.data1 = s;
   return rw;
}

SDL_RWops *gl_imageStoppable( SDL_RWops *src, int ( *stop )( void *arg ), void *arg )
{
   return ( src != NULL ) ? tex_stopStream( src, 1, 0, stop, arg ) : NULL;
}

/*
 * Where a WebP decoding takes its file from, a piece at a time: the file in
 * memory, made available TEX_DECODE_PIECE bytes more at a time as long as
 * stop lets it; or a stream, read that much at a time into a buffer of its
 * own (a stream stops by itself: tex_stopStream).
 */
typedef struct TexFeed {
   const uint8_t *data;    /* the bytes available so far: have of them */
   size_t         have;
   size_t         size;    /* all of them, for a file in memory */
   TexStop        stop;
   void          *arg;
   int            stopped; /* the feed ended because it was asked to stop */
   SDL_RWops     *rw;      /* the stream, or null */
   uint8_t       *buf;     /* what was read of it, in cap bytes */
   size_t         cap;
} TexFeed;

/* Makes more of the file available; false when none comes (its end, a
 * failed read, a stop). */
static int tex_feedMore( TexFeed *f )
{
   if ( f->rw == NULL ) {
      if ( f->have >= f->size )
         return 0;
      if ( f->stop != NULL && f->stop( f->arg ) ) {
         f->stopped = 1;
         return 0;
      }
      size_t n = std::min( TEX_DECODE_PIECE, f->size - f->have );
      f->have += n;
      tex_decBytes += (int64_t)n;
      return 1;
   }
   if ( f->have == f->cap ) {
      size_t   cap = 2 * f->cap + TEX_DECODE_PIECE;
      uint8_t *buf = (uint8_t *)realloc( f->buf, cap );
      if ( buf == NULL )
         return 0;
      f->buf = buf;
      f->cap = cap;
   }
   size_t n = SDL_RWread( f->rw, f->buf + f->have, 1, std::min( TEX_DECODE_PIECE, f->cap - f->have ) );
   f->data  = f->buf;
   f->have += n;
   f->stopped = ( n == 0 ) && tex_streamStopped( f->rw );
   return n > 0;
}

/*
 * Decodes a WebP file fed a piece at a time: into a new surface of the
 * layout the decoder's own loader makes (8-bit RGBA with alpha, RGB
 * without), or, with out null, only to judge it: into a small scaled copy
 * that nobody keeps (its decoder still reads every pixel of the file, and a
 * lossless one keeps its own copy of them while it does).  The decoder is
 * shown the file as it grows, never given copies of pieces to append: it
 * would copy everything before at each, and judging a 50 MB file took
 * minutes.  1 when it decoded, 0 when it did not, -1 when the feed stopped.
 */
static int tex_webpRun( TexFeed *f, SDL_Surface **out )
{
   WebPDecoderConfig c;
   if ( !WebPInitDecoderConfig( &c ) )
      return 0;
   VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
   while ( ( f->have == 0 ||
             ( status = WebPGetFeatures( f->data, f->have, &c.input ) ) ==
                VP8_STATUS_NOT_ENOUGH_DATA ) )
      if ( !tex_feedMore( f ) )
         return f->stopped ? -1 : 0;
   if ( status != VP8_STATUS_OK || c.input.has_animation ||
        !gl_imageSizeAllowed( (uint32_t)c.input.width, (uint32_t)c.input.height ) )
      return 0;
   SDL_Surface *s = NULL;
   if ( out != NULL ) {
      int alpha = c.input.has_alpha;
      s = SDL_CreateRGBSurfaceWithFormat( 0, c.input.width, c.input.height, alpha ? 32 : 24,
                                          alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24 );
      if ( s == NULL )
         return 0;
      c.output.colorspace         = alpha ? MODE_RGBA : MODE_RGB;
      c.output.is_external_memory = 1;
      c.output.u.RGBA.rgba        = (uint8_t *)s->pixels;
      c.output.u.RGBA.stride      = s->pitch;
      c.output.u.RGBA.size        = (size_t)s->pitch * (size_t)s->h;
   } else {
      c.options.use_scaling   = 1;
      c.options.scaled_width  = std::max( 1, c.input.width / 16 );
      c.options.scaled_height = std::max( 1, c.input.height / 16 );
      c.output.colorspace     = MODE_RGBA;
   }
   WebPIDecoder *dec = WebPIDecode( NULL, 0, &c );
   status = ( dec != NULL ) ? WebPIUpdate( dec, f->data, f->have ) : VP8_STATUS_OUT_OF_MEMORY;
   while ( status == VP8_STATUS_SUSPENDED && tex_feedMore( f ) )
      status = WebPIUpdate( dec, f->data, f->have );
   if ( dec != NULL )
      WebPIDelete( dec );
   WebPFreeDecBuffer( &c.output );
   int good = ( status == VP8_STATUS_OK ) ? 1 : f->stopped ? -1 : 0;
   if ( good != 1 ) {
      SDL_FreeSurface( s );
      s = NULL;
   }
   if ( out != NULL )
      *out = s;
   return good;
}

/* The WebP format's loader: the stream read a piece at a time (all of its
 * bytes are held while it decodes, as the decoder needs them). */
static SDL_Surface *SDLCALL tex_webpLoad( SDL_RWops *rw )
{
   TexFeed f = {};
   f.rw      = rw;
   Sint64 at = SDL_RWtell( rw ), end = SDL_RWsize( rw );
   if ( at >= 0 && end > at ) {
      f.buf = (uint8_t *)malloc( (size_t)( end - at ) );
      f.cap = ( f.buf != NULL ) ? (size_t)( end - at ) : 0;
   }
   SDL_Surface *s = NULL;
   tex_webpRun( &f, &s );
   free( f.buf );
   return s;
}

/*
 * The one door through which an image file is decoded: a file is decoded
 * only when its first bytes are of a format of tex_formats, and its header
 * there declares no more pixels than a texture may have; anything else is
 * refused from those bytes, before a decoder makes room for it (a file of a
 * few hundred bytes can declare gigabytes of pixels).  The stream is left
 * where it was.  stop is asked between pieces of the file; *stopped (when
 * given) tells whether the decoding gave up because of it.
 */
static SDL_Surface *tex_imageLoad( SDL_RWops *rw, int freesrc, TexStop stop, void *arg,
                                   int *stopped )
{
   if ( stopped != NULL )
      *stopped = 0;
   if ( rw == NULL )
      return NULL;
   uint8_t          head[32];
   Sint64           at  = SDL_RWtell( rw );
   size_t           got = SDL_RWread( rw, head, 1, sizeof( head ) );
   uint32_t         w = 0, h = 0;
   const TexFormat *f = tex_allowedFormat( head, got, &w, &h );
   SDL_Surface     *s = NULL;
   if ( at >= 0 && SDL_RWseek( rw, at, RW_SEEK_SET ) == at && f != NULL ) {
      SDL_RWops *in = tex_stopStream( rw, 0, 1, stop, arg );
      if ( in != NULL ) {
         TexCount count( w, h );
         s           = f->load( in );
         int gave_up = ( s == NULL ) && tex_streamStopped( in );
         count.end( gave_up );
         if ( stopped != NULL )
            *stopped = gave_up;
         SDL_RWclose( in );
      }
   }
   if ( freesrc )
      SDL_RWclose( rw );
   return s;
}

SDL_Surface *gl_imageLoad( SDL_RWops *rw, int freesrc )
{
   return tex_imageLoad( rw, freesrc, NULL, NULL, NULL );
}

/* The MD5 digest of a file's bytes in 32 lowercase hexadecimal digits. */
static void tex_digest( char hex[33], const uint8_t *data, size_t size )
{
   md5_state_t md5;
   uint8_t     digest[16];
   md5_init( &md5 );
   if ( data != NULL && size > 0 )
      md5_append( &md5, data, (int)size );
   md5_finish( &md5, digest );
   for ( int i = 0; i < 16; i++ )
      snprintf( &hex[2 * i], 3, "%02x", digest[i] );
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

static SDL_Surface *tex_decode( const uint8_t *data, size_t size, TexStop stop, void *arg,
                                int *stopped );
static void         tex_makeCacheDir( const char *sub );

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
 * The judge: loading reads only an image's header, so a file whose body is
 * broken would load and fail only when first drawn, long after the loader
 * could refuse it.  While the catalogues load, a thread of its own decodes
 * every image of the pack's "gfx/" once, keeping nothing but whether it
 * decoded; a load that comes to a file first judges it at once itself.
 * The judge starts as the game does, while the window, the fonts and the
 * sound set themselves up, and takes the files in the order the catalogues
 * come to them: one thread then stays ahead of the loaders, and two
 * decoders at a time at most (the judge and a loader) keep the memory they
 * take small.
 * A file found to decode leaves a mark in the cache directory named by the
 * digest of its bytes, as collision maps are, saying what was found of which
 * file (tex_markText): a later start judges only what changed, at the cost
 * of reading and digesting the files.
 */
enum { JUDGE_QUEUED, JUDGE_RUNNING, JUDGE_GOOD, JUDGE_BAD };

static SDL_mutex                           *judge_lock   = NULL;
static SDL_cond                            *judge_cond   = NULL;
static SDL_Thread                          *judge_thread = NULL;
static std::atomic<int>                     judge_stop{ 0 }; /* the thread is to end */
static int                                  judge_busy   = 0; /* the thread runs; under judge_lock */
static std::unordered_map<std::string, int> judge_verdict;   /* JUDGE_*, by pack path */
static std::vector<std::string>             judge_queue;     /* taken from its end */
static std::string                          judge_marks;     /* the marks' directory, or empty */

/* A PNG file in memory, read by libpng. */
typedef struct TexPngSource {
   const uint8_t *data;
   size_t         size, at;
} TexPngSource;

static void tex_pngRead( png_structp png, png_bytep out, png_size_t n )
{
   TexPngSource *src = (TexPngSource *)png_get_io_ptr( png );
   if ( n > src->size - src->at )
      png_error( png, "cut short" );
   memcpy( out, src->data + src->at, n );
   src->at += n;
   tex_decBytes += (int64_t)n;
}

static void tex_pngFail( png_structp png, png_const_charp msg )
{
   (void)msg;
   png_longjmp( png, 1 );
}

static void tex_pngRemark( png_structp png, png_const_charp msg )
{
   (void)png;
   (void)msg;
}

/* Whether a PNG file's rows all decode, read one at a time into one row
 * (every pass of an interlaced file too), as the decoder that draws it
 * reads them: 1, 0, or -1 when stop asked it to give up. */
static int tex_pngDecodes( const uint8_t *data, size_t size, TexStop stop, void *arg )
{
   png_structp png =
      png_create_read_struct( PNG_LIBPNG_VER_STRING, NULL, tex_pngFail, tex_pngRemark );
   if ( png == NULL )
      return 0;
   png_infop        info = png_create_info_struct( png );
   TexPngSource     src  = { data, size, 0 };
   uint8_t *volatile row = NULL;
   volatile int     good = 0;
   if ( info != NULL && setjmp( png_jmpbuf( png ) ) == 0 ) {
      png_set_read_fn( png, &src, tex_pngRead );
      png_read_info( png, info );
      png_uint_32 w = png_get_image_width( png, info ), h = png_get_image_height( png, info );
      if ( gl_imageSizeAllowed( w, h ) ) {
         int passes = png_set_interlace_handling( png );
         png_read_update_info( png, info );
         row = (uint8_t *)malloc( png_get_rowbytes( png, info ) );
         if ( row != NULL ) {
            /* A row that does not decode jumps out of here, good still 0. */
            int stopped = 0;
            for ( int pass = 0; pass < passes && !stopped; pass++ )
               for ( png_uint_32 y = 0; y < h && !stopped; y++ ) {
                  stopped = ( stop != NULL && stop( arg ) );
                  if ( !stopped )
                     png_read_row( png, row, NULL );
               }
            good = stopped ? -1 : 1;
         }
      }
   }
   free( row );
   png_destroy_read_struct( &png, ( info != NULL ) ? &info : NULL, NULL );
   return good;
}

/*
 * Whether an image file decodes, whole, without ever holding it whole: a
 * PNG file is read a row at a time, a WebP image is decoded into a small
 * scaled copy (its decoder still reads every pixel of the file, and a
 * lossless one keeps its own copy of them while it does).  An image whose
 * header declares more pixels than a texture may have does not decode,
 * nor does a file of any other format.  -1 when stop asked it to give up.
 */
static int tex_imageDecodes( const uint8_t *data, size_t size, TexStop stop, void *arg )
{
   uint32_t         w, h;
   const TexFormat *f = tex_allowedFormat( data, size, &w, &h );
   /* gl_imageLoad decodes no other format, nor one too big. */
   if ( f == NULL )
      return 0;
   TexCount count( w, h );
   int      good;
   if ( f->load == tex_webpLoad ) {
      TexFeed feed = {};
      feed.data    = data;
      feed.size    = size;
      feed.stop    = stop;
      feed.arg     = arg;
      good         = tex_webpRun( &feed, NULL );
   } else
      good = tex_pngDecodes( data, size, stop, arg );
   count.end( good < 0 );
   return good;
}

int gl_imageDecodes( const uint8_t *data, size_t size )
{
   return tex_imageDecodes( data, size, NULL, NULL ) == 1;
}

/*
 * What a mark says of the file it is named after: that this file, of this
 * many bytes, this digest and this declared size, decoded.  A mark is taken
 * only when it says exactly that of the file at hand, so an empty or stray
 * file under the digest's name (a mark of an older kind, one cut short, an
 * empty one planted) is no verdict, and the file is judged again.  Empty
 * for a file with no header of a decoded format, which is never marked.
 */
static void tex_markText( std::string &out, const uint8_t *data, size_t size, const char *hex )
{
   uint32_t w, h;
   int      anim;
   out.clear();
   if ( !tex_headerSize( data, size, &w, &h, &anim ) )
      return;
   char text[160];
   snprintf( text, sizeof( text ), "decodes %s %zu bytes %ux%u md5 %s\n",
             gl_imageFormat( data, size ), size, w, h, hex );
   out = text;
}

/* Opens a mark through the gate of the engine's files: only a plain file,
 * never waiting (a pipe under its name would hold the judge for ever);
 * -1 when there is none. */
static int tex_markOpen( const char *path, int flags )
{
   int fd = qfile_open( path, flags, 0644 );
   if ( fd < 0 && errno != ENOENT )
      WARN( "Image mark '%s' is not used: %s", path, qfile_why( errno ) );
   return fd;
}

/* tex_imageDecodes, told at once by the mark of a file judged before, and
 * leaving one for a file that decodes. */
static int tex_bodyDecodesMarked( const uint8_t *data, size_t size, TexStop stop, void *arg )
{
   char        mark[4096] = "";
   std::string text;
   if ( !judge_marks.empty() ) {
      char hex[33];
      tex_digest( hex, data, size );
      tex_markText( text, data, size, hex );
      snprintf( mark, sizeof( mark ), "%s%s", judge_marks.c_str(), hex );
      int fd = text.empty() ? -1 : tex_markOpen( mark, O_RDONLY );
      if ( fd >= 0 ) {
         char    found[256];
         ssize_t n = read( fd, found, sizeof( found ) );
         close( fd );
         if ( n == (ssize_t)text.size() && memcmp( found, text.data(), (size_t)n ) == 0 )
            return 1;
      }
   }
   int good = tex_imageDecodes( data, size, stop, arg );
   if ( good != 1 )
      return good;
   int fd = ( mark[0] != '\0' && !text.empty() )
               ? tex_markOpen( mark, O_WRONLY | O_CREAT | O_TRUNC )
               : -1;
   if ( fd >= 0 ) {
      /* A mark cut short is no verdict: the file is judged again next time. */
      ssize_t n = write( fd, text.data(), text.size() );
      (void)n;
      close( fd );
   }
   return 1;
}

/* Whether a quit request waits in the event queue, as another thread can
 * tell (looking, not pumping: that is the main thread's), at most every
 * TEX_WAIT_SLICE_MS; the judge's thread only. */
static int tex_quitWaits( void )
{
   static int64_t next  = 0; /* Whole run: when to look again, and what was seen. */
   static int     seen  = 0;
   int64_t        now   = tex_clockNs();
   if ( now >= next ) {
      next = now + (int64_t)TEX_WAIT_SLICE_MS * 1000000;
      seen = SDL_PeepEvents( NULL, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT ) > 0;
   }
   return seen;
}

/* The judge's own question between pieces: whether it is to end, or a quit
 * request waits, which the game may be too busy to take for a while (it
 * sets its window and sound up before the loading screen looks): the judge
 * then gives up the file it is on and waits with the rest until the
 * request is taken. */
static int tex_judgeStops( void *unused )
{
   (void)unused;
   return judge_stop.load( std::memory_order_relaxed ) || tex_quitWaits();
}

static int tex_judgeRun( void *unused )
{
   (void)unused;
   SDL_LockMutex( judge_lock );
   while ( !judge_stop && !judge_queue.empty() ) {
      if ( tex_quitWaits() ) {
         SDL_CondWaitTimeout( judge_cond, judge_lock, TEX_WAIT_SLICE_MS );
         continue;
      }
      std::string path = std::move( judge_queue.back() );
      judge_queue.pop_back();
      auto it = judge_verdict.find( path );
      if ( it == judge_verdict.end() || it->second != JUDGE_QUEUED )
         continue;
      it->second = JUDGE_RUNNING;
      SDL_UnlockMutex( judge_lock );
      size_t   size;
      uint8_t *data = (uint8_t *)qdata_readQuiet( path.c_str(), &size );
      int good = ( data != NULL ) ? tex_bodyDecodesMarked( data, size, tex_judgeStops, NULL ) : 0;
      free( data );
      SDL_LockMutex( judge_lock );
      /* One it cannot read is left to its loader, which tells why; one it
       * was ended on, to whoever next comes to it. */
      if ( data == NULL )
         judge_verdict.erase( path );
      else
         judge_verdict[path] = ( good < 0 ) ? JUDGE_QUEUED : good ? JUDGE_GOOD : JUDGE_BAD;
      SDL_CondBroadcast( judge_cond );
   }
   judge_busy = 0;
   SDL_UnlockMutex( judge_lock );
#if defined( __GLIBC__ )
   /* What the decoders freed stays in this thread's arena otherwise. */
   malloc_trim( 0 );
#endif
   return 0;
}

static int tex_isImageFile( const char *path )
{
   size_t n = strlen( path );
   return ( n > 4 && strcasecmp( path + n - 4, ".png" ) == 0 ) ||
          ( n > 5 && strcasecmp( path + n - 5, ".webp" ) == 0 );
}

/* Where the catalogues' images lie, in the order loading comes to them;
 * the rest of "gfx/" follows. */
static int tex_judgeRank( const char *path )
{
   static const char *order[] = { "gfx/commodity/", "gfx/spfx/", "gfx/outfit/",
                                  "gfx/ship/", "gfx/planet/" };
   int                n       = (int)( sizeof( order ) / sizeof( order[0] ) );
   for ( int i = 0; i < n; i++ )
      if ( strncmp( path, order[i], strlen( order[i] ) ) == 0 )
         return i;
   return n;
}

void gl_texJudgeStart( void )
{
   if ( judge_lock != NULL )
      return; /* Judging since the game started. */
   judge_stop = 0;
   judge_lock = SDL_CreateMutex();
   judge_cond = SDL_CreateCond();
   if ( judge_lock == NULL || judge_cond == NULL ) {
      gl_texJudgeStop();
      return;
   }
   char **files = qdata_listRecursive( "gfx" );
   for ( int i = 0; i < array_size( files ); i++ )
      if ( tex_isImageFile( files[i] ) && judge_verdict.emplace( files[i], JUDGE_QUEUED ).second )
         judge_queue.emplace_back( files[i] );
   qdata_listFree( files );
   if ( judge_queue.empty() )
      return;
   /* Taken from its end: the file loading comes to first goes last. */
   std::reverse( judge_queue.begin(), judge_queue.end() );
   std::stable_sort( judge_queue.begin(), judge_queue.end(),
                     []( const std::string &a, const std::string &b ) {
                        return tex_judgeRank( a.c_str() ) > tex_judgeRank( b.c_str() );
                     } );
   tex_makeCacheDir( "images/" );
   judge_marks = std::string( qfile_cachePath() ) + "images/";
   /* The decoders set themselves up on first use: here, on this thread. */
   IMG_Init( IMG_INIT_PNG | IMG_INIT_WEBP );
   judge_busy   = 1;
   judge_thread = SDL_CreateThread( tex_judgeRun, "tex_judge", NULL );
   if ( judge_thread == NULL )
      judge_busy = 0;
}

int gl_texJudgeBusy( void )
{
   if ( judge_lock == NULL )
      return 0;
   SDL_LockMutex( judge_lock );
   int busy = judge_busy;
   SDL_UnlockMutex( judge_lock );
   return busy;
}

void gl_texJudgeEnd( void )
{
   judge_stop = 1;
}

void gl_texJudgeStop( void )
{
   if ( judge_thread != NULL ) {
      /* It gives up the file it is on within a piece of it. */
      judge_stop = 1;
      SDL_WaitThread( judge_thread, NULL );
      judge_thread = NULL;
   }
   judge_stop = 0;
   judge_marks.clear();
   judge_verdict.clear();
   judge_queue.clear();
   judge_queue.shrink_to_fit();
   if ( judge_cond != NULL )
      SDL_DestroyCond( judge_cond );
   if ( judge_lock != NULL )
      SDL_DestroyMutex( judge_lock );
   judge_cond = NULL;
   judge_lock = NULL;
}

/*
 * Whether image work on the main thread, or its wait for work on another
 * thread, must give up now: the game is quitting, or a quit request waits
 * (until the player declines it), or the script call it is done for must
 * stop (waited: ns just spent waiting, counted against that call's
 * processor time).  Decoding a file of the pack is work the pack bounds (no
 * image has more than TEX_PIXELS_MAX pixels), not the script that opens or
 * draws it, so it is not charged; but neither the player's request nor a
 * call's backstop waits for the end of an image that takes seconds.  The
 * frame then draws what it has, the event loop takes the request, and an
 * image given up on decodes anew when next asked for.  Once the game quits
 * the judge gives up too.
 */
static int tex_mainStops( int64_t waited )
{
   if ( quit ) {
      gl_texJudgeEnd();
      return 1;
   }
   return qlua_waitStops( waited ) || qlua_quitAsked();
}

static int tex_stopHere( void *unused )
{
   (void)unused;
   return tex_mainStops( 0 );
}

/* Waits for a job's semaphore, asking tex_mainStops between slices: 1 when
 * it was posted (and taken), 0 when the wait gave up. */
static int tex_waitPosted( SDL_sem *done )
{
   for ( ;; ) {
      int64_t t0 = tex_clockNs();
      if ( SDL_SemWaitTimeout( done, TEX_WAIT_SLICE_MS ) == 0 )
         return 1;
      if ( tex_mainStops( tex_clockNs() - t0 ) )
         return 0;
   }
}

/*
 * Whether the pack image at path decodes: the judge's verdict, waited for
 * while it is on the file, or judged here when it has not come to it (from
 * the stream's bytes, read whole and the stream left at its start, or from
 * the file).  A file the judge does not know is judged each time it loads.
 * 1 or 0; -1 when the wait or the judging here gave up (tex_mainStops): no
 * verdict, and the file is judged again by whoever next comes to it.
 */
static int tex_judged( const char *path, SDL_RWops *rw )
{
   int listed = 0;
   if ( judge_lock != NULL ) {
      SDL_LockMutex( judge_lock );
      auto it = judge_verdict.find( path );
      while ( it != judge_verdict.end() && it->second == JUDGE_RUNNING ) {
         int64_t t0 = tex_clockNs();
         SDL_CondWaitTimeout( judge_cond, judge_lock, TEX_WAIT_SLICE_MS );
         SDL_UnlockMutex( judge_lock );
         if ( tex_mainStops( tex_clockNs() - t0 ) )
            return -1;
         SDL_LockMutex( judge_lock );
         it = judge_verdict.find( path );
      }
      int verdict = ( it != judge_verdict.end() ) ? it->second : -1;
      if ( verdict == JUDGE_QUEUED ) {
         it->second = JUDGE_RUNNING;
         listed     = 1;
      }
      SDL_UnlockMutex( judge_lock );
      if ( verdict == JUDGE_GOOD || verdict == JUDGE_BAD )
         return verdict == JUDGE_GOOD;
   }
   size_t   size = 0;
   uint8_t *data = NULL;
   if ( rw != NULL ) {
      Sint64 n = SDL_RWsize( rw );
      data     = ( n > 0 ) ? (uint8_t *)malloc( (size_t)n ) : NULL;
      if ( data != NULL && ( SDL_RWseek( rw, 0, RW_SEEK_SET ) != 0 ||
                             SDL_RWread( rw, data, 1, (size_t)n ) != (size_t)n ) ) {
         free( data );
         data = NULL;
      }
      size = ( data != NULL ) ? (size_t)n : 0;
      SDL_RWseek( rw, 0, RW_SEEK_SET );
   } else
      data = (uint8_t *)qdata_readQuiet( path, &size );
   int good = ( data != NULL ) ? tex_bodyDecodesMarked( data, size, tex_stopHere, NULL ) : 0;
   free( data );
   if ( listed ) {
      SDL_LockMutex( judge_lock );
      judge_verdict[path] = ( good < 0 ) ? JUDGE_QUEUED : good ? JUDGE_GOOD : JUDGE_BAD;
      SDL_CondBroadcast( judge_cond );
      SDL_UnlockMutex( judge_lock );
   }
   return good;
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
   if ( tex_ahead ) {
      /* About to be shown: the worker gets the bytes read here. */
      Sint64 size = SDL_RWsize( rw );
      p->data     = ( size > 0 ) ? (uint8_t *)malloc( (size_t)size ) : NULL;
      if ( p->data == NULL || SDL_RWseek( rw, 0, RW_SEEK_SET ) != 0 ||
           SDL_RWread( rw, p->data, 1, (size_t)size ) != (size_t)size ) {
         tex_pendingFree( p );
         SDL_RWseek( rw, 0, RW_SEEK_SET );
         return NULL;
      }
      p->size = (size_t)size;
   }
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
   Sint64   size = SDL_RWsize( rw );
   uint8_t *data = ( size > 0 && size <= INT_MAX ) ? (uint8_t *)malloc( (size_t)size ) : NULL;
   SDL_RWops *mem = NULL;
   if ( data != NULL && SDL_RWseek( rw, 0, RW_SEEK_SET ) == 0 &&
        SDL_RWread( rw, data, 1, (size_t)size ) == (size_t)size )
      mem = SDL_RWFromConstMem( data, (int)size );
   if ( mem == NULL ) {
      free( data );
      SDL_RWseek( rw, 0, RW_SEEK_SET );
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

/* Decoders hand out many layouts; upload and collision maps want RGBA or RGB bytes. */
static SDL_Surface *tex_normalise( SDL_Surface *s )
{
   if ( s->format->format == SDL_PIXELFORMAT_RGBA32 ||
        s->format->format == SDL_PIXELFORMAT_RGB24 )
      return s;
   int          alpha = SDL_ISPIXELFORMAT_ALPHA( s->format->format ) ||
               s->format->palette != NULL ||
               SDL_GetColorKey( s, NULL ) == 0;
   SDL_Surface *c     = SDL_ConvertSurfaceFormat(
      s, alpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24, 0 );
   SDL_FreeSurface( s );
   return c;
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
 * A decoded image file in the layout uploads want, or null.  stop is asked
 * between pieces of the file; *stopped tells whether the decoding gave up
 * because of it.
 */
static SDL_Surface *tex_decode( const uint8_t *data, size_t size, TexStop stop, void *arg,
                                int *stopped )
{
   uint32_t         w, h;
   const TexFormat *f = tex_allowedFormat( data, size, &w, &h );
   SDL_Surface     *s = NULL;
   *stopped           = 0;
   if ( f != NULL && f->load == tex_webpLoad ) {
      /* Fed from the bytes in hand, not a copy read from a stream. */
      TexCount count( w, h );
      TexFeed  feed = {};
      feed.data     = data;
      feed.size     = size;
      feed.stop     = stop;
      feed.arg      = arg;
      *stopped      = ( tex_webpRun( &feed, &s ) < 0 );
      count.end( *stopped );
   } else
      s = tex_imageLoad( SDL_RWFromConstMem( data, (int)size ), 1, stop, arg, stopped );
   return ( s != NULL ) ? tex_normalise( s ) : NULL;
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
   if ( p->pixels > 0 )
      return p->pixels;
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
   if ( !gl_imageProbe( head, got, &w, &h ) )
      return 0;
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

/* Makes sure a directory of the cache directory exists. */
static void tex_makeCacheDir( const char *sub )
{
   char dir[4096];
   snprintf( dir, sizeof( dir ), "%s/%s", qfile_cachePath(), sub );
   DIR *d = opendir( dir );
   if ( d != NULL ) {
      closedir( d );
      return;
   }
   if ( mkpath( dir ) != 0 )
      qfile_dirMakeExist( dir );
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
