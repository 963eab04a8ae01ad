/*
 * Fonts, the glyph cache and text printing.
 *
 * A font is a list of font files (a main file and fallbacks tried in order
 * for each character) at one pixel size, kept in a shared, reference-counted
 * stash.  Glyphs are rendered on first use at one internal resolution,
 * turned into signed distance fields and packed on shelves in 1024x1024
 * single-channel atlases; each glyph is one quad in the stash's vertex
 * buffers.  Text is UTF-8 and understands "#" colour codes: "#" and a letter
 * switch the colour, "##" prints one "#".
 *
 * Without an OpenGL context the cache still works (glyph metrics, packing,
 * measuring and wrapping); only drawing needs the window.  Main thread only.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "colour.h"
#include "glad/gl.h"
#include "mat4.h"
#include "opengl_vbo.h"

/* Folder of the pack's font files. */
#define FONT_PATH_PREFIX "fonts/"
/* Default font files, main file first (pass through _() before use). */
#define FONT_DEFAULT_PATH                                                      \
   N_( "Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,SourceCodePro-Semibold.ttf" )
/* Default monospace font files (pass through _() before use). */
#define FONT_MONOSPACE_PATH N_( "SourceCodePro-Semibold.ttf,D2CodingBold.ttf" )
/* The largest pixel size a script may ask a font for: taller than any screen. */
#define FONT_SIZE_MAX 1024
/* What one stash made at a script's request holds, counted against the
 * scripts' memory: its faces, its first glyph atlas and vertex buffers. */
#define FONT_STASH_BYTES ( (int64_t)2 << 20 )
/* What one more face (a fallback file) adds to a stash. */
#define FONT_FACE_BYTES ( (int64_t)64 << 10 )
/* What one glyph made at a script's request holds, counted for scripts: its
 * record and quad with their arrays' room to grow, and the GL copy. */
#define FONT_GLYPH_BYTES ( (int64_t)512 )
/* gl_fontInit flag: always make a new stash that is never shared. */
#define FONT_FLAG_DONTREUSE 2

/* What callers keep: the stash index and the pixel size.  Copies add no reference. */
typedef struct Font {
   int id; /* index of the stash */
   int h;  /* pixel size */
} Font;

/* One font file in memory, shared by every stash that lists it. */
typedef struct FontFile {
   char  *name;     /* the path as given */
   int    refcount; /* number of faces made from it */
   char  *data;     /* file contents */
   size_t datasize; /* their size in bytes */
   int    mapped;   /* data is a read-only mapping of the file, not a copy */
} FontFile;

/* One face of a stash (each stash has its own face: the face carries the size). */
typedef struct FontStashFT {
   FontFile *file; /* the shared file contents */
   void     *face; /* FreeType face (FT_Face) */
} FontStashFT;

/* Number of shelf rows of an atlas. */
#define FONT_ATLAS_ROWS 64

/* One shelf row of an atlas: x first free column, y bottom, h height (0: not yet opened). */
typedef struct FontRow {
   int x, y, h;
} FontRow;

/* One atlas texture with its shelf rows. */
typedef struct FontTex {
   GLuint  id;                    /* GL texture name; 0 without a GL context */
   FontRow rows[FONT_ATLAS_ROWS]; /* shelves, filled from the bottom up */
} FontTex;

/* One rendered character of a stash. */
typedef struct FontGlyph {
   uint32_t codepoint; /* the Unicode character */
   float    adv_x;     /* horizontal advance in screen pixels */
   float    m;         /* distance-field change per screen pixel */
   int      ft_index;  /* face it came from */
   uint32_t ft_glyph;  /* its glyph index in that face (0: the face's missing glyph) */
   int      tex_index; /* atlas it lives in */
   GLint    vbo_id;    /* first vertex of its quad (4 × quad number) */
   int      next;      /* next glyph of the same hash bucket, -1 at the end */
   GLfloat  shown[8];  /* the part of its quad that can show: x0, y0, x1, y1 in quad
                          units, then the atlas coordinates s0, t0, s1, t1 there */
} FontGlyph;

/* Number of hash buckets of a stash's glyph lookup. */
#define FONT_LUT_SIZE 512

/* A loaded font: its faces, glyph cache, atlases and quads. */
typedef struct FontStash {
   char        *fname;     /* comma-separated file list; null marks a free slot */
   GLint        magfilter; /* atlas magnification filter */
   GLint        minfilter; /* atlas minification filter */
   int          h;         /* pixel size */
   int          tw, th;    /* atlas size */
   FontTex     *atlases;   /* array of the atlases */
   Vbo         *vbo_tex;   /* texture coordinates of every quad */
   Vbo         *vbo_vert;  /* vertex positions of every quad */
   GLfloat     *vbo_tex_data;  /* client copy of vbo_tex: 8 floats per glyph */
   GLshort     *vbo_vert_data; /* client copy of vbo_vert: 8 values per glyph */
   int          nvbo;      /* quads stored */
   int          mvbo;      /* capacity of both client arrays, in quads */
   FontGlyph   *glyphs;    /* array of every glyph made so far */
   int          lut[FONT_LUT_SIZE]; /* first glyph of each bucket, -1 when empty */
   FontStashFT *ft;        /* array of faces, main file first */
   int          refcount;  /* number of holders */
   int64_t      held;      /* bytes its faces added at a script's request count (see qlua_memReserve) */
   int64_t      glyphs_held; /* bytes of the glyphs and atlases made at a script's request,
                                counted for scripts until the stash is freed */
   int          missing;   /* index in glyphs of the one glyph every character no face
                              has is drawn with; -1 before it is made, -2 when it cannot be */
} FontStash;

/* Built-in fonts, made at start-up (whole run): default, small and monospace. */
extern Font gl_defFont;
extern Font gl_smallFont;
extern Font gl_defFontMono;

/* Fills font with a stash for the comma-separated list fname (null: default list) at pixel size h, each file under prefix; 0, or -1 when h is not positive or FreeType fails. */
int gl_fontInit( Font *font, const char *fname, int h, const char *prefix,
                 unsigned int flags );
/* Appends the faces of the list fname (under prefix) to the font's stash; 0 when all were added. */
int gl_fontAddFallback( Font *font, const char *fname, const char *prefix );
/* Drops one reference to the font's stash (null: gl_defFont); frees it at the last. */
void gl_freeFont( Font *font );
/* Sets the atlas filters (GL_LINEAR or GL_NEAREST) of the font's stash, existing atlases included. */
void gl_fontSetFilter( const Font *font, GLint min, GLint mag );
/* The stash of a font (null: gl_defFont), or null when the handle names none. */
FontStash *gl_fontGetStash( const Font *font );

/* The glyph of character ch, made on first use (a character no face has:
 * the stash's one missing glyph); null when it cannot be made, or when the
 * script call it is made for must stop. */
const FontGlyph *gl_fontGetGlyph( FontStash *stsh, uint32_t ch );
/* Kerning in pixels between the previous character and ch (same face only); remembers ch as the previous one. */
int gl_fontKernGlyph( FontStash *stsh, uint32_t ch, const FontGlyph *glyph );
/* Begins a run of glyphs with the pen at screen position (x, y), the left end of the baseline. */
void gl_fontRenderStart( FontStash *stsh, double x, double y,
                         const Colour *c, double outline );
/* Begins a run of glyphs with the pen placed by the matrix H. */
void gl_fontRenderStartH( FontStash *stsh, const Matrix4 *H,
                          const Colour *c, double outline );
/* Adds one character at the pen to the run and advances it; 0, or -1 when there is no glyph. */
int gl_fontRenderGlyph( FontStash *stsh, uint32_t ch );
/* Ends a run of glyphs: draws them in one call (one per atlas), then program and depth test back;
 * inside a print batch, leaves them to the batch. */
void gl_fontRenderEnd( void );
/* Opens a print batch (batches nest): the prints until gl_printBatchEnd share
 * draw calls, drawn in the order printed.  Nothing but prints may draw meanwhile. */
void gl_printBatchBegin( void );
/* Closes a print batch; the outermost draws what is left of it. */
void gl_printBatchEnd( void );
/* A script's prints are held, to be drawn together: the runs printed
 * between gl_printHoldBegin and gl_printHoldEnd join the held batch
 * instead of being drawn at their end.  Whatever else draws, or changes
 * where or how drawing goes, while prints are held calls gl_printRelease
 * first (the engine's own prints do so themselves), and so does the end
 * of every script call: held prints are then drawn as printed. */
void gl_printHoldBegin( void );
/* Ends a held print (the batch stays held). */
void gl_printHoldEnd( void );
/* Draws the held prints, if any. */
void gl_printRelease( void );

/* Colour in effect at the end of a text, to carry over to a later print. */
typedef struct FontRestore {
   const Colour *col; /* named colour, or null for the print's own */
} FontRestore;

/* State of wrapping one text into lines (lives on the caller's stack). */
typedef struct PrintLineIterator {
   const char *text;    /* the UTF-8 text (not owned, must not change) */
   const Font *ft_font; /* font measured with */
   int         width;   /* maximum line width in pixels */
   int         l_width; /* width of the current line, rounded */
   size_t      l_begin, l_end; /* current line is text[l_begin, l_end) */
   size_t      l_next;  /* where the next line starts */
   int         dead;    /* the line holding the end has been given out */
   int         no_soft_breaks; /* only mandatory (and forced) breaks end a line */
} PrintLineIterator;

/* Prints one line with the left end of its baseline at (x, y). */
void gl_printRaw( const Font *ft_font, double x, double y, const Colour *c,
                  double outline, const char *text );
/* Prints one line with the pen placed by the matrix H. */
void gl_printRawH( const Font *ft_font, const Matrix4 *H, const Colour *c,
                   double outline, const char *text );
/* Formatting variant of gl_printRaw; a null format prints nothing. */
void gl_print( const Font *ft_font, double x, double y, const Colour *c,
               const char *fmt, ... ) __attribute__( ( format( printf, 5, 6 ) ) );
/* Prints the longest start of the text at most max pixels wide; returns the bytes printed. */
int gl_printMaxRaw( const Font *ft_font, int max, double x, double y,
                    const Colour *c, double outline, const char *text );
/* Formatting variant of gl_printMaxRaw. */
int gl_printMax( const Font *ft_font, int max, double x, double y,
                 const Colour *c, const char *fmt, ... )
   __attribute__( ( format( printf, 6, 7 ) ) );
/* Prints the longest start that fits in width, centred between x and x + width; returns the bytes printed. */
int gl_printMidRaw( const Font *ft_font, int width, double x, double y,
                    const Colour *c, double outline, const char *text );
/* Formatting variant of gl_printMidRaw; a null format gives -1. */
int gl_printMid( const Font *ft_font, int width, double x, double y,
                 const Colour *c, const char *fmt, ... )
   __attribute__( ( format( printf, 6, 7 ) ) );
/* Wraps the text to width and prints its lines downwards in the box with lower left corner (x, y); line_height 0: 1.5 × size; returns 0. */
int gl_printTextRaw( const Font *ft_font, int width, int height, double x,
                     double y, int line_height, const Colour *c, double outline,
                     const char *text );
/* Width in pixels of the widest line of the text, rounded. */
int gl_printWidthRaw( const Font *ft_font, const char *text );
/* Formatting variant of gl_printWidthRaw. */
int gl_printWidth( const Font *ft_font, const char *fmt, ... )
   __attribute__( ( format( printf, 2, 3 ) ) );
/* Height in pixels of the text wrapped to width. */
int gl_printHeightRaw( const Font *ft_font, int width, const char *text );
/* How many bytes of the text fit in max pixels; their rounded width into width (may be null). */
size_t font_limitSize( FontStash *stsh, int *width, const char *text,
                       int max );

/* Starts wrapping text to width with the font (null: gl_defFont). */
void gl_printLineIteratorInit( PrintLineIterator *iter, const Font *ft_font,
                               const char *text, int width );
/* Computes the next line into l_begin, l_end and l_width; 1 when there is a line, 0 when done. */
int gl_printLineIteratorNext( PrintLineIterator *iter );

/* The colour of a code letter, or null for "0" (and, with a warning, unknown letters). */
const Colour *gl_fontGetColour( uint32_t ch );
/* Empties a restore record. */
void gl_printRestoreInit( FontRestore *restore );
/* Forgets the colour of the last code printed. */
void gl_printRestoreClear( void );
/* Makes the next print start in the colour of the last code printed, if any. */
void gl_printRestoreLast( void );
/* Makes the next print start in the restore's colour, if any. */
void gl_printRestore( const FontRestore *restore );
/* Leaves in restore the colour in effect after the first max bytes of text. */
void gl_printStoreMax( FontRestore *restore, const char *text, int max );
/* Leaves in restore the colour in effect after the whole text. */
void gl_printStore( FontRestore *restore, const char *text );
