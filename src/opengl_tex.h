/*
 * Textures: the reference-counted cache keyed by pack path and sprite grid,
 * sprite sheets, and one-bit collision maps cached on disk by image MD5.
 *
 * Every texture taken from the cache (gl_newImage, gl_newSprite,
 * gl_texExists, gl_dupTexture) is matched by exactly one gl_freeTexture.
 * Images from the pack are decoded when first drawn (gl_texGL), not when
 * loaded: a texture knows its size from the file's header at once, and
 * images the session never shows cost only their file's bytes.  Outside
 * the loading of the catalogues a new image is about to be shown, so its
 * decoding starts on the thread pool at once (gl_texDecodeAhead).
 * Such an image that goes undrawn for a while (gl_texSweep) gives its
 * pixels back and is decoded again from its file when next drawn, so the
 * sheets of every ship met on a long flight do not all stay in memory;
 * the sheets of the ships in the system are held for the stay, and a
 * pilot's sheets start decoding on the pool as it arrives (gl_texPrepare),
 * so that no frame stops to decode one.  Since loading reads only the
 * headers, a judge thread decodes every pack image once while the
 * catalogues load and loading refuses a file whose body does not decode,
 * as it would had it decoded the file itself.
 * Decoding goes a piece of the file at a time and stops between pieces when
 * asked: on the main thread when the game quits, a quit request waits, or the
 * script call it is done for must stop (a wait for a decoding on another
 * thread asks the same, and counts against that call's processor time); on
 * the pool when the image is let go; on the judge's thread when the judge is
 * ended.  An image whose decoding stopped stays undecoded (drawing it draws
 * nothing, gl_texGL gives 0) and decodes from the start when next drawn.
 * Decoding ahead holds at most TEX_AHEAD_BYTES (the largest image alone may
 * pass it): what waits for room starts as room frees, an image a frame wants
 * first, taking the room of decoded images that no frame draws.
 * Main thread only.
 */
#pragma once

#include <SDL2/SDL.h>
#include <stdint.h>

#include "glad/gl.h"

/* Creation flags. */
#define TEX_COLLISION 1 /* build the collision map */
#define TEX_MIPMAPS 2   /* linear filtering, mipmap levels 0 to 9, anisotropy */
#define TEX_FLIPPED 4   /* rows stored top first: blits read t as 1 - t */
#define TEX_NOCACHE 8   /* make a new texture even if an equal one is cached */

/* A GL texture with its size, sprite grid and optional collision map. */
typedef struct Texture {
   char    *name;      /* pack path or other key; null for unnamed (never cached) */
   double   w, h;      /* size in pixels */
   double   sx, sy;    /* sprite columns and rows (1 and 1 for a plain image) */
   double   sw, sh;    /* size of one cell in pixels */
   double   srw, srh;  /* size of one cell relative to the texture */
   GLuint   texture;   /* GL texture name */
   uint8_t *collision; /* w x h bits, row-major from the image's top row; or null (see gl_texCollision) */
   uint8_t  map_owed;  /* the collision map is made from the file when first asked for */
   uint8_t  flags;     /* TEX_* creation flags */
   uint8_t  opaque;    /* 1 when every texel's alpha is full, known once its pixels were uploaded; else 0 */
   struct TexPending *pending; /* the undecoded image file until first drawn, or null */
   struct TexPending *source;  /* where a drawn pack image is decoded again from, or null */
   Uint32   used_at;   /* gl_texSweep's clock when last drawn */
   uint8_t  kept;      /* its GL name is held elsewhere: never dropped (gl_texKeep) */
   uint16_t held;      /* holds of pilots in the system (gl_texHold): never dropped while held */
   int16_t *shown;     /* per cell of the grid shown_sx x shown_sy, TEX_SHOWN_VALUES each: the box that can show
                          (see gl_texShown) and its bounds along the diagonals (gl_texShownSlant); or null */
   int      shown_sx, shown_sy;
} Texture;

/* Texels around a cell's visible ones that sampling may still blend in. */
#define TEX_SHOWN_REACH 4
/* Bytes of prepared images a frame uploads at most, past the first (gl_texReady). */
#define TEX_FRAME_UPLOAD_BYTES ( 4 << 20 )
/* Values kept per cell of a sheet's shown boxes. */
#define TEX_SHOWN_VALUES 8
/* Freed heap bytes worth handing back to the system: after a decoded image of at least this
 * size, and when a sweep finds the heap's free space grown by as much (gl_texTrimDue). */
#define TEX_TRIM_BYTES ( 1 << 20 )
/* The least time between two hand-backs for grown free space alone (milliseconds). */
#define TEX_TRIM_GAP_MS 10000
/* Bytes that images decoding ahead on the pool hold at most, from the start of their decoding
 * until they are uploaded or let go: the file, the decoded pixels, the decoder's own copy or
 * the mipmap levels (counted as four bytes a pixel twice).  The pack's systems hold a few dozen
 * megabytes of sheets; one image past the bound decodes alone. */
#define TEX_AHEAD_BYTES ( (int64_t)512 << 20 )
/* Compressed bytes of an image file fed to its decoder at a time, between two questions to stop. */
#define TEX_DECODE_PIECE ( (size_t)64 << 10 )

/* The cached texture (path, sx, sy) with one more reference, or null. */
Texture *gl_texExists( const char *path, int sx, int sy );
/* A plain image from the pack, shared through the cache. */
Texture *gl_newImage( const char *path, unsigned int flags );
/* A sprite sheet of sx x sy cells from the pack, shared through the cache; null for an empty grid. */
Texture *gl_newSprite( const char *path, int sx, int sy, unsigned int flags );
/* A texture of the w x h cell at (x, y) of a pack image, centred on a transparent cw x ch canvas,
 * decoded from the file when first drawn; shared through the cache under name. Null for an empty size. */
Texture *gl_newImageCell( const char *name, const char *path, int x, int y,
                          int w, int h, int cw, int ch, unsigned int flags );
/* Loads an image from the pack into a new texture (cached under (path, 1, 1)). */
Texture *gl_loadNewImage( const char *path, unsigned int flags );
/* Decodes a stream (not closed here) into a new texture. */
Texture *gl_loadNewImageRWops( const char *name, SDL_RWops *rw, unsigned int flags );
/* A texture from a surface with a sprite grid; frees the surface when freesur is set. */
Texture *gl_loadImagePad( const char *name, SDL_Surface *surface,
                          unsigned int flags, int w, int h, int sx, int sy,
                          int freesur );
/* The same with a collision map, read from or written to the disk cache when a stream is given. */
Texture *gl_loadImagePadTrans( const char *name, SDL_Surface *surface,
                               SDL_RWops *rw, unsigned int flags, int w, int h,
                               int sx, int sy, int freesur );
/* A texture from w x h float RGBA pixels (bottom row first); registered when named. */
Texture *gl_loadImageData( const float *data, int w, int h, int sx, int sy,
                           const char *name );
/* Whether images loaded from now on start decoding on the thread pool at once
 * (they are about to be shown) or only when first drawn (the default, and
 * the only choice while the pool is not running); returns the setting before. */
int gl_texDecodeAhead( int on );
/* Starts judging, on a thread of its own, whether the body of every PNG and
 * WebP file under "gfx/" decodes, so that loading those files (which reads
 * only their headers) refuses a broken one without decoding it itself, and
 * soon after; a load that comes first judges its file at once.  A judge
 * already running goes on (the game starts it before it loads). */
void gl_texJudgeStart( void );
/* Whether the judge is still at work (it ends once every file is judged):
 * until then a thread of the game decodes images. */
int gl_texJudgeBusy( void );
/* Has the judge give up the file it is on and end, at once (the game is
 * quitting): what it has not judged is judged by its load. */
void gl_texJudgeEnd( void );
/* Ends the judge, waiting for it to give up the file it is on, and forgets
 * its verdicts. */
void gl_texJudgeStop( void );
/* Starts decoding a texture that waits for its first draw on the thread
 * pool, with its mipmap levels, when decoding ahead is on (a pilot's sheets
 * as it enters the system): gl_texReady tells when drawing it needs no
 * wait, which holds for one decoding ahead since its load as well.
 * Nothing for null or a texture decoded already. */
void gl_texPrepare( const Texture *texture );
/* Whether drawing the texture now waits for no decoding: 0 while the job
 * gl_texPrepare started has not run yet, and for one whose upload would
 * pass the frame's TEX_FRAME_UPLOAD_BYTES (frames begin at gl_texSweep);
 * 1 counts the upload to the frame. */
int gl_texReady( const Texture *texture );
/* Whether drawing waits for an image still decoding on the pool after all
 * (the whole-game harness: its simulated clock outruns the pool, and its
 * pictures must repeat exactly); returns the setting before. */
int gl_texDrawWaits( int on );
/* Holds a cached texture for a pilot in the system: one more reference, and
 * gl_texSweep leaves its pixels alone while any hold lasts.  Returns the
 * texture, or null (nothing held) for null or one outside the cache. */
Texture *gl_texHold( const Texture *texture );
/* Lets a hold of gl_texHold go, and its reference; nothing for null. */
void gl_texRelease( Texture *texture );
/* The collision map, made (from the disk cache or the image file) the first time it is asked
 * for; null when the texture has none or its file does not decode. */
const uint8_t *gl_texCollision( const Texture *texture );
/* The GL texture name, decoding and uploading an image not drawn before; 0 for null. */
GLuint gl_texGL( const Texture *texture );
/* Counts a texture as drawn now, as gl_texGL does, without decoding an image not drawn before:
 * gl_texSweep keeps the pixels of one uploaded; nothing for null. */
void gl_texTouch( const Texture *texture );
/* The box of the cell (sx, sy) outside which a drawn flipped sheet of several cells shows
 * nothing at 1:1 or larger: texel columns x0 to x1 and rows y0 to y1 (from the cell's top,
 * ends excluded), holding every texel of the cell whose alpha is not zero or lies within
 * TEX_SHOWN_REACH texels of one that is not (the sheet wrapping round as it repeats).  An
 * empty box for a cell that shows nothing; 0 when the texture has no such boxes (not drawn
 * yet, or no alpha, or its grid changed). */
int gl_texShown( const Texture *texture, int sx, int sy, int box[4] );
/* Bounds of the same texels along the diagonals, for cutting the corners off the box: with
 * X across and Y down the cell in texels, everything gl_texShown's box holds for lies where
 * slant[0] <= X + Y <= slant[1] and slant[2] <= X - Y <= slant[3] (each texel taken as its
 * square grown by TEX_SHOWN_REACH).  0 when the cell has no box or is too big for them. */
int gl_texShownSlant( const Texture *texture, int sx, int sy, int slant[4] );
/* The GL name of a texture whose name the caller keeps (a shader's sampler): decoded now and
 * never dropped by gl_texSweep; 0 for null. */
GLuint gl_texKeep( const Texture *texture );
/* Once per frame with the frame clock (milliseconds): pack images not drawn for more than idle
 * milliseconds release their pixels, to be decoded again when next drawn. Returns how many. */
int gl_texSweep( Uint32 now, Uint32 idle );
/* Whether a sweep hands the heap's free pages back to the system: when it dropped images, or,
 * at least TEX_TRIM_GAP_MS after the last hand-back (since: milliseconds), when the heap's free
 * bytes at this sweep and at the one before (free_now, free_prev) both lie at least
 * TEX_TRIM_BYTES above the lowest seen since that hand-back (low). */
int gl_texTrimDue( int dropped, size_t free_prev, size_t free_now, size_t low, Uint32 since );
/* Textures holding pixels and the bytes of their levels. */
void gl_texResident( int *count, size_t *bytes );
/* What image decoding has done in this run, on every thread. */
typedef struct TexDecoding {
   int64_t bytes;    /* bytes of image files fed to the decoders */
   int64_t pixels;   /* pixels of the images being decoded now */
   int64_t finished; /* decodings that ran to their end, decoded or not */
   int64_t stopped;  /* decodings given up because they were asked to stop */
   int64_t ahead;    /* bytes that decoding ahead holds now (see TEX_AHEAD_BYTES) */
} TexDecoding;
/* Copies the counts out; any thread. */
void gl_texDecoding( TexDecoding *d );
/* Generates and binds a texture with the filters and wrapping the flags ask for. */
GLuint gl_texParameters( unsigned int flags );
/* Another reference to a cached texture, or null (with a warning) when it is not cached. */
Texture *gl_dupTexture( const Texture *texture );
/* Drops one reference; the last one frees the texture. */
void gl_freeTexture( Texture *texture );
/* The sprite cell showing a facing (radians in [0, 2pi)); (0, 0) with a warning for a bad grid or direction. */
void gl_getSpriteFromDir( int *sx, int *sy, const Texture *texture, double dir );

/* The most pixels an image file may declare, far above the pack's largest sheet (1792 x 1792). */
#define TEX_PIXELS_MAX ( 8192 * 8192 )
/* The longest side an image may declare when no context tells the largest texture. */
#define TEX_SIDE_MAX 16384

/* The pixel size of a PNG or still WebP file from its first n bytes; 0 for anything else. */
int gl_imageProbe( const uint8_t *bytes, size_t n, int *w, int *h );
/* Whether an image of w x h pixels may be decoded: no more than TEX_PIXELS_MAX pixels, and no
 * side longer than the largest texture the context makes (TEX_SIDE_MAX without one). */
int gl_imageSizeAllowed( uint32_t w, uint32_t h );
/* The name of the format of a file from its first n bytes, when it is one gl_imageLoad decodes
 * ("PNG", "WEBP": the names of the decoder's detectors, IMG_is<name>); null for any other. */
const char *gl_imageFormat( const uint8_t *bytes, size_t n );
/* Tells the image decoders on every thread the largest texture side the context makes. */
void gl_texSetSideMax( int side );
/* Decodes an image stream (closed when freesrc) into a surface, or null.  Only a PNG or WebP
 * file (gl_imageFormat) whose header declares a size gl_imageSizeAllowed allows is decoded,
 * by that format's own decoder; any other is refused from its first bytes, before any decoding.
 * Every image file the game decodes goes through here. */
SDL_Surface *gl_imageLoad( SDL_RWops *rw, int freesrc );
/* A read stream over src that reads nothing more once stop( arg ) is true (asked before each
 * read), so that a decoder reading it gives up at its next read; the image decoders read a file
 * a piece at a time.  Closing it closes src.  Null (src closed) when it cannot be made. */
SDL_RWops *gl_imageStoppable( SDL_RWops *src, int ( *stop )( void *arg ), void *arg );
/* Whether an image file's bytes decode whole, without holding its pixels: a PNG file a row at a
 * time, a WebP image into a small scaled copy; 0 for one whose header gl_imageSizeAllowed
 * refuses, and for a file of any other format (gl_imageLoad refuses them).  Any thread: no GL,
 * no log. */
int gl_imageDecodes( const uint8_t *data, size_t size );
/* One mipmap level (dw x dh, packed) from an 8-bit RGB or RGBA level above it, averaged in linear
 * light; dst may be src, the level then made over the start of the one above. */
void gl_mipmapHalve( const uint8_t *src, int sw, int sh, size_t pitch, int bpp,
                     uint8_t *dst, int dw, int dh );

/* The one-bit collision map of a surface's opaque pixels (alpha >= 10 %); w, h < 0 take the surface's size. */
uint8_t *gl_mapTrans( SDL_Surface *surface, int w, int h );
