/*
 * Image files: the formats decoded and the one door every file is decoded
 * through, decoding a piece of the file at a time with the questions that
 * stop it between two pieces, the main thread's waits for other threads'
 * decoding, and the judge that tells at load whether a pack image's body
 * decodes.
 */
#include "opengl_tex.h"

#include <SDL2/SDL_image.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#if defined( __GLIBC__ )
#include <malloc.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include <png.h>
#include <webp/decode.h>

#include "array.h"
#include "log.h"
#include "md5.h"
#include "opengl_tex_priv.h"
#include "qdata.h"
#include "qfile.h"
#include "qlua_meter.h"
#include "qorv.h"

/* What decoding has done (whole run, any thread): see gl_texDecoding. */
static std::atomic<int64_t> tex_decBytes{ 0 }, tex_decPixels{ 0 }, tex_decFinished{ 0 },
   tex_decStopped{ 0 };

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
   d->ahead    = tex_aheadHeld();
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
SDL_Surface *tex_imageLoad( SDL_RWops *rw, int freesrc, TexStop stop, void *arg,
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
void tex_digest( char hex[33], const uint8_t *data, size_t size )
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

/* Decoders hand out many layouts; upload and collision maps want RGBA or RGB bytes. */
SDL_Surface *tex_normalise( SDL_Surface *s )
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

/*
 * A decoded image file in the layout uploads want, or null.  stop is asked
 * between pieces of the file; *stopped tells whether the decoding gave up
 * because of it.
 */
SDL_Surface *tex_decode( const uint8_t *data, size_t size, TexStop stop, void *arg,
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

/* Makes sure a directory of the cache directory exists. */
void tex_makeCacheDir( const char *sub )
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

int tex_stopHere( void *unused )
{
   (void)unused;
   return tex_mainStops( 0 );
}

/* Waits for a job's semaphore, asking tex_mainStops between slices: 1 when
 * it was posted (and taken), 0 when the wait gave up. */
int tex_waitPosted( SDL_sem *done )
{
   for ( ;; ) {
      int64_t t0 = tex_clockNs();
      if ( SDL_SemWaitTimeout( done, TEX_WAIT_SLICE_MS ) == 0 )
         return 1;
      if ( tex_mainStops( tex_clockNs() - t0 ) )
         return 0;
   }
}

uint8_t *tex_readAll( SDL_RWops *rw, size_t *size, Sint64 limit )
{
   Sint64   n    = SDL_RWsize( rw );
   uint8_t *data = ( n > 0 && n <= limit ) ? (uint8_t *)malloc( (size_t)n ) : NULL;
   if ( data != NULL && ( SDL_RWseek( rw, 0, RW_SEEK_SET ) != 0 ||
                          SDL_RWread( rw, data, 1, (size_t)n ) != (size_t)n ) ) {
      free( data );
      data = NULL;
   }
   *size = ( data != NULL ) ? (size_t)n : 0;
   SDL_RWseek( rw, 0, RW_SEEK_SET );
   return data;
}

/*
 * Whether the pack image at path decodes: the judge's verdict, waited for
 * while it is on the file, or judged here when it has not come to it (from
 * the stream's bytes, read whole and the stream left at its start, or from
 * the file).  A file the judge does not know is judged each time it loads.
 * 1 or 0; -1 when the wait or the judging here gave up (tex_mainStops): no
 * verdict, and the file is judged again by whoever next comes to it.
 */
int tex_judged( const char *path, SDL_RWops *rw )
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
   uint8_t *data = ( rw != NULL ) ? tex_readAll( rw, &size, INT64_MAX )
                                  : (uint8_t *)qdata_readQuiet( path, &size );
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

