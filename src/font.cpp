/*
 * Fonts and the glyph cache.
 *
 * Every stash rasterises outlines at the same em (55 points at 96 dpi,
 * about 73 pixels) through a FreeType transform, whatever its size; the
 * distance field then lets one glyph image serve the stash's size h by
 * scaling the quads by h/55.  FreeType's metrics and kerning are not
 * touched by the transform, so advances stay at the nominal size.
 */
#include "font.h"

#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <physfs.h>

#include <SDL2/SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <linebreak.h>

#include "array.h"
#include "font_field.h"
#include "gettext.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "qdata.h"
#include "qlua.h"
#include "qstring.h"

/* Internal rendering size: outlines are drawn at 55 points whatever h is. */
#define FONT_EM_POINTS 55
/* The transform scale numerator, 55 in 16.16 fixed point. */
#define FONT_TRANSFORM_NUM 3604480
/* Largest path of one font file. */
#define FONT_PATH_MAX 4096

/* Built-in fonts (whole run). */
Font gl_defFont     = { 0, 0 };
Font gl_smallFont   = { 0, 0 };
Font gl_defFontMono = { 0, 0 };

/* Every stash; a slot with fname null is free (whole run). */
static FontStash *avail_fonts = NULL;
/* FreeType, alive while any stash is. */
static FT_Library font_library      = NULL;
static int        font_library_refs = 0;
/* One corner of a glyph quad, as "font.vert" reads it. */
typedef struct FontVertex_ {
   GLfloat pos[4];     /* clip space: placed on the processor by the run's matrix */
   GLfloat s, t;       /* atlas coordinates */
   GLfloat col[4];     /* the glyph's colour (colour codes change it within a run) */
   GLfloat outline[4]; /* the run's outline colour (alpha 0: none) */
   GLfloat m;          /* distance-field change per screen pixel */
   GLfloat unit;       /* the texture unit of its atlas */
} FontVertex;

/* Texture units the glyph programs sample atlases from ("atlas0" and on). */
#define FONT_UNITS 4

/*
 * Glyphs are collected as quads, each corner placed in clip space on the
 * processor, and drawn together, in the order printed: a print's glyphs in
 * one call at its end; between gl_printBatchBegin and gl_printBatchEnd the
 * glyphs of every print; and a script's prints, held until it draws
 * anything else (gl_printHoldBegin).  No uniform changes from print to
 * print, and a draw samples the atlases of up to FONT_UNITS fonts, each
 * atlas keeping the texture unit it was given (given out again only when a
 * batch needs another), so that prints in several fonts share a draw.
 * That matters most on a software renderer: at every draw after a change
 * of state it copies its whole state (some 32 KiB) into the frame's memory,
 * so a script HUD's hundreds of prints, each a draw of its own with its own
 * state, had it copy megabytes a frame, and fault that memory in anew
 * whenever it had been given back since.  A batch is drawn before it needs
 * more atlases than there are units, when it is as long as any honest
 * frame's text, and at its end.  The pen, the matrix and the colours of the
 * run being drawn are kept here (per run); the batch, its units and
 * buffers for the whole run of the program.
 */
static FontVertex *font_batch       = NULL;
static GlBatchVbo  font_batchVbo    = {};
static GlShapeIndices font_batchIdx = { gl_quadTriangles, 6, {}, 0 };
static double      font_penX        = 0.;
static Colour      font_runCol;
static GLfloat     font_runOutline[4];
static Matrix4     font_runMat;                 /* Per run: glyph units to clip space. */
static GLuint      font_unitTex[FONT_UNITS];    /* Whole run: the atlas each unit was given. */
static int         font_unitNext    = 0;        /* Whole run: the unit given out next when all are. */
static unsigned    font_batchUnits  = 0;        /* Per batch: bit u set when it samples unit u. */
/* Glyphs one batch holds at most. */
#define FONT_BATCH_MAX 16384
static int         font_batchOpen   = 0;           /* Nesting of gl_printBatchBegin. */
/* Per script call: a script's prints are held (one level of batch nesting). */
static int         font_held        = 0;
/* Per print: the print being made is a script's, to be held. */
static int         font_holding     = 0;
/* Colour of the last colour code printed, and whether the next print starts in it (per print). */
static const Colour *font_lastCol     = NULL;
static int           font_restoreLast = 0;
/* Previous character of the current run or measurement, for kerning. */
static FT_UInt prev_glyph_index    = 0;
static int     prev_glyph_ft_index = 0;

/*
 * Text work a script asks for (measuring, wrapping, printing a text it
 * gives, and the glyphs these make) is charged to its call as it goes, so
 * that a huge text or a flood of new glyphs is stopped by the call's
 * budget, processor time or a quit request inside the work; outside script
 * calls the charge costs nothing.  Each charge is at least what the work
 * costs in an optimised build on the software renderer, as the font
 * benchmark measures it (bench/font_bench.cpp prints both): a character
 * measured; a character looked at by the line breaker (a line's window of
 * characters ahead, so more than once in a text of short lines); a
 * character drawn; a line of
 * a wrapped text drawn (a draw of its own); a character that is not yet a
 * glyph, per face looked up; a glyph rendered and placed; and per texel of
 * its distance field, computed or read from the disk cache.  A field's
 * texels grow with the padding, which is largest at the smallest sizes.
 */
#define FONT_CHAR_NS 100.
#define FONT_BREAK_NS 60.
#define FONT_DRAW_NS 5000.
#define FONT_LINE_NS 60000.
#define FONT_LOOKUP_NS 20.
#define FONT_GLYPH_NS 80000.
#define FONT_TEXEL_NS 650.
#define FONT_TEXEL_READ_NS 22.
/* Characters measured or printed between two charges. */
#define FONT_CHARGE_CHARS 256

static void font_flush( void );

/* Whole run: set when the last glyph asked for was not made because the
 * script call it was for must stop; the text loops then end at once. */
static int font_stopped = 0;

/* Charges n units of text work costing ns each; true when the script call
 * it is done for must stop (the work then ends where it is). */
static int font_charge( double n, double ns )
{
   return qlua_chargeQuiet( n * ns / QLUA_STEP_NS );
}

/* A measure in pixels rounded to an int, held at the ends of its range
 * (a huge text measures as the largest size, never as a wrapped one). */
static int font_round( double v )
{
   if ( !( v > (double)INT_MIN ) )
      return ( v < 0. ) ? INT_MIN : 0;
   if ( v >= (double)INT_MAX )
      return INT_MAX;
   return (int)round( v );
}

/*
 * Whether there is a GL context to upload to.  The glyph cache works
 * without one so that measuring and wrapping text need no window.
 */
static int font_haveGL( void )
{
   return GLAD_GL_VERSION_1_0 && ( SDL_GL_GetCurrentContext() != NULL );
}

FontStash *gl_fontGetStash( const Font *font )
{
   if ( font == NULL )
      font = &gl_defFont;
   if ( ( font->id < 0 ) || ( font->id >= array_size( avail_fonts ) ) )
      return NULL;
   FontStash *stsh = &avail_fonts[font->id];
   if ( stsh->fname == NULL )
      return NULL;
   return stsh;
}

/* Thomas Wang's 32-bit integer hash. */
static uint32_t font_hash( uint32_t a )
{
   a += ~( a << 15 );
   a ^= ( a >> 10 );
   a += ( a << 3 );
   a ^= ( a >> 6 );
   a += ~( a << 11 );
   a ^= ( a >> 16 );
   return a;
}

/*
 * Anti-aliased Euclidean distance transform (Gustavson and Strand).
 *
 * Grey levels on the shape's border give sub-pixel edge positions: the
 * distance of a pixel is the distance to its closest edge pixel plus that
 * pixel's own estimated distance to the edge.  Closest-pixel offsets are
 * propagated by raster sweeps until nothing improves.
 */
static void edt_gradient( const double *img, int w, int h, double *gx,
                          double *gy )
{
   const double SQRT2 = 1.4142136;
   for ( int i = 1; i < h - 1; i++ ) {
      for ( int j = 1; j < w - 1; j++ ) {
         int k = i * w + j;
         if ( ( img[k] <= 0.0 ) || ( img[k] >= 1.0 ) )
            continue;
         gx[k] = -img[k - w - 1] - SQRT2 * img[k - 1] - img[k + w - 1] +
                 img[k - w + 1] + SQRT2 * img[k + 1] + img[k + w + 1];
         gy[k] = -img[k - w - 1] - SQRT2 * img[k - w] - img[k - w + 1] +
                 img[k + w - 1] + SQRT2 * img[k + w] + img[k + w + 1];
         double len = gx[k] * gx[k] + gy[k] * gy[k];
         if ( len > 0.0 ) {
            len = sqrt( len );
            gx[k] /= len;
            gy[k] /= len;
         }
      }
   }
}

/* Distance from a pixel's centre to the edge through it, from its coverage a and edge normal. */
static double edt_edgeDist( double gx, double gy, double a )
{
   if ( ( gx == 0.0 ) || ( gy == 0.0 ) )
      return 0.5 - a;
   double len = sqrt( gx * gx + gy * gy );
   if ( len > 0.0 ) {
      gx /= len;
      gy /= len;
   }
   gx = fabs( gx );
   gy = fabs( gy );
   if ( gx < gy ) {
      double t = gx;
      gx       = gy;
      gy       = t;
   }
   double a1 = 0.5 * gy / gx;
   if ( a < a1 )
      return 0.5 * ( gx + gy ) - sqrt( 2.0 * gx * gy * a );
   if ( a < 1.0 - a1 )
      return ( 0.5 - a ) * gx;
   return -0.5 * ( gx + gy ) + sqrt( 2.0 * gx * gy * ( 1.0 - a ) );
}

typedef struct EdtImage {
   const double *img;
   const double *gx, *gy;
   int           w;
} EdtImage;

/* Distance of pixel offset (xi, yi) from the edge pixel reached from c through (xc, yc). */
static double edt_dist( const EdtImage *e, int c, int xc, int yc, int xi,
                        int yi )
{
   int    closest = c - xc - yc * e->w;
   double a       = e->img[closest];
   if ( a > 1.0 )
      a = 1.0;
   if ( a < 0.0 )
      a = 0.0;
   if ( a == 0.0 )
      return 1000000.0;
   double dx = xi, dy = yi;
   double di = sqrt( dx * dx + dy * dy );
   double df;
   if ( di == 0.0 )
      df = edt_edgeDist( e->gx[closest], e->gy[closest], a );
   else
      df = edt_edgeDist( dx, dy, a );
   return di + df;
}

typedef struct EdtState {
   EdtImage e;
   short   *distx, *disty;
   double  *dist;
   int      changed;
} EdtState;

/* Tries the neighbour at index offset off, whose offset to its closest pixel changes by (ddx, ddy). */
static inline void edt_try( EdtState *s, int i, int off, int ddx, int ddy )
{
   int    c  = i + off;
   int    nx = s->distx[c] + ddx;
   int    ny = s->disty[c] + ddy;
   /* The edge term is never below -sqrt(2)/2, so a candidate this far off
    * cannot improve the pixel: skip the costly exact distance. */
   double bound = s->dist[i] + 0.71;
   if ( (double)( nx * nx + ny * ny ) > bound * bound )
      return;
   double nd = edt_dist( &s->e, c, s->distx[c], s->disty[c], nx, ny );
   if ( nd < s->dist[i] - 0.001 ) {
      s->distx[i] = nx;
      s->disty[i] = ny;
      s->dist[i]  = nd;
      s->changed  = 1;
   }
}

static void edt_transform( const double *img, const double *gx,
                           const double *gy, int w, int h, short *distx,
                           short *disty, double *dist )
{
   EdtState s;
   s.e.img  = img;
   s.e.gx   = gx;
   s.e.gy   = gy;
   s.e.w    = w;
   s.distx  = distx;
   s.disty  = disty;
   s.dist   = dist;
   int n    = w * h;
   int o_u  = -w, o_ur = -w + 1, o_r = 1, o_rd = w + 1, o_d = w,
       o_dl = w - 1, o_l = -1, o_lu = -w - 1;

   for ( int i = 0; i < n; i++ ) {
      distx[i] = 0;
      disty[i] = 0;
      if ( img[i] <= 0.0 )
         dist[i] = 1000000.0;
      else if ( img[i] < 1.0 )
         dist[i] = edt_edgeDist( gx[i], gy[i], img[i] );
      else
         dist[i] = 0.0;
   }
   if ( ( w < 2 ) || ( h < 2 ) )
      return;

   do {
      s.changed = 0;
      /* Downwards: from above and the left, then from the right. */
      for ( int y = 1; y < h; y++ ) {
         int i = y * w;
         if ( dist[i] > 0.0 ) {
            edt_try( &s, i, o_u, 0, 1 );
            edt_try( &s, i, o_ur, -1, 1 );
         }
         i++;
         for ( int x = 1; x < w - 1; x++, i++ ) {
            if ( dist[i] <= 0.0 )
               continue;
            edt_try( &s, i, o_l, 1, 0 );
            edt_try( &s, i, o_lu, 1, 1 );
            edt_try( &s, i, o_u, 0, 1 );
            edt_try( &s, i, o_ur, -1, 1 );
         }
         if ( dist[i] > 0.0 ) {
            edt_try( &s, i, o_l, 1, 0 );
            edt_try( &s, i, o_lu, 1, 1 );
            edt_try( &s, i, o_u, 0, 1 );
         }
         i = y * w + w - 2;
         for ( int x = w - 2; x >= 0; x--, i-- ) {
            if ( dist[i] <= 0.0 )
               continue;
            edt_try( &s, i, o_r, -1, 0 );
         }
      }
      /* Upwards: from below and the right, then from the left. */
      for ( int y = h - 2; y >= 0; y-- ) {
         int i = y * w + w - 1;
         if ( dist[i] > 0.0 ) {
            edt_try( &s, i, o_d, 0, -1 );
            edt_try( &s, i, o_dl, 1, -1 );
         }
         i--;
         for ( int x = w - 2; x > 0; x--, i-- ) {
            if ( dist[i] <= 0.0 )
               continue;
            edt_try( &s, i, o_r, -1, 0 );
            edt_try( &s, i, o_rd, -1, -1 );
            edt_try( &s, i, o_d, 0, -1 );
            edt_try( &s, i, o_dl, 1, -1 );
         }
         if ( dist[i] > 0.0 ) {
            edt_try( &s, i, o_r, -1, 0 );
            edt_try( &s, i, o_rd, -1, -1 );
            edt_try( &s, i, o_d, 0, -1 );
         }
         i = y * w + 1;
         for ( int x = 1; x < w; x++, i++ ) {
            if ( dist[i] <= 0.0 )
               continue;
            edt_try( &s, i, o_l, 1, 0 );
         }
      }
   } while ( s.changed );
}

/*
 * Signed distance field of a grey bitmap, padded by pad pixels on every
 * side: texels are 0.5 on the edge, towards 1 inside and 0 outside; *vmax
 * receives the largest distance, which fixes the field's slope.
 */
static float *font_distanceField( const unsigned char *buf, int width,
                                  int rows, int pitch, int pad, double *vmax )
{
   int     W = width + 2 * pad, H = rows + 2 * pad, n = W * H;
   double *data    = (double *)calloc( n, sizeof( double ) );
   double *gx      = (double *)calloc( n, sizeof( double ) );
   double *gy      = (double *)calloc( n, sizeof( double ) );
   double *outside = (double *)calloc( n, sizeof( double ) );
   double *inside  = (double *)calloc( n, sizeof( double ) );
   short  *distx   = (short *)calloc( n, sizeof( short ) );
   short  *disty   = (short *)calloc( n, sizeof( short ) );
   float  *out     = (float *)malloc( n * sizeof( float ) );

   for ( int y = 0; y < rows; y++ )
      for ( int x = 0; x < width; x++ )
         data[( y + pad ) * W + x + pad] = buf[(ptrdiff_t)y * pitch + x];

   double vmin = data[0], vmx = data[0];
   for ( int i = 0; i < n; i++ ) {
      vmin = fmin( vmin, data[i] );
      vmx  = fmax( vmx, data[i] );
   }
   for ( int i = 0; i < n; i++ )
      data[i] = ( vmx > 0.0 ) ? ( data[i] - vmin ) / vmx : 0.0;

   edt_gradient( data, W, H, gx, gy );
   edt_transform( data, gx, gy, W, H, distx, disty, outside );
   for ( int i = 0; i < n; i++ )
      if ( outside[i] < 0.0 )
         outside[i] = 0.0;

   memset( gx, 0, n * sizeof( double ) );
   memset( gy, 0, n * sizeof( double ) );
   for ( int i = 0; i < n; i++ )
      data[i] = 1.0 - data[i];
   edt_gradient( data, W, H, gx, gy );
   edt_transform( data, gx, gy, W, H, distx, disty, inside );
   for ( int i = 0; i < n; i++ )
      if ( inside[i] < 0.0 )
         inside[i] = 0.0;

   double M = 0.0;
   for ( int i = 0; i < n; i++ ) {
      outside[i] -= inside[i];
      M = fmax( M, fabs( outside[i] ) );
   }
   if ( M <= 0.0 )
      M = 1.0;
   for ( int i = 0; i < n; i++ ) {
      double d = fmin( fmax( outside[i], -M ), M );
      out[i]   = (float)( 1.0 - ( d + M ) / ( 2.0 * M ) );
   }
   *vmax = M;

   free( data );
   free( gx );
   free( gy );
   free( outside );
   free( inside );
   free( distx );
   free( disty );
   return out;
}

/*
 * The distance field of a glyph bitmap from the disk cache, or computed and
 * filed there: the transform is most of the cost of a new glyph, and the
 * same few hundred glyphs are made at every start.  Each is charged by its
 * texels; null, with nothing computed, when the call must stop first.
 */
static float *font_cachedField( const unsigned char *buf, int width, int rows,
                                int pitch, int pad, double *vmax )
{
   uint8_t key[16];
   font_fieldKey( key, buf, width, rows, pitch, pad );
   int    W     = width + 2 * pad, H = rows + 2 * pad;
   float *field = font_fieldLoad( key, W, H, vmax );
   if ( field != NULL ) {
      (void)font_charge( (double)W * H, FONT_TEXEL_READ_NS );
      return field;
   }
   if ( font_charge( (double)W * H, FONT_TEXEL_NS ) )
      return NULL;
   field = font_distanceField( buf, width, rows, pitch, pad, vmax );
   font_fieldStore( key, field, W, H, *vmax );
   return field;
}

/*
 * Uploads the newest quad.  The GL buffers are kept as large as the client
 * arrays, so only a growth re-specifies them whole; otherwise the one new
 * quad is copied in, which keeps adding glyphs linear in their number.
 */
static void font_uploadQuads( FontStash *stsh, int grown )
{
   GLsizeiptr q = (GLsizeiptr)stsh->nvbo - 1;
   glBindBuffer( GL_ARRAY_BUFFER, stsh->vbo_tex->id );
   if ( grown )
      glBufferData( GL_ARRAY_BUFFER, (GLsizeiptr)stsh->mvbo * 8 * sizeof( GLfloat ),
                    stsh->vbo_tex_data, GL_STATIC_DRAW );
   else
      glBufferSubData( GL_ARRAY_BUFFER, q * 8 * sizeof( GLfloat ),
                       8 * sizeof( GLfloat ), &stsh->vbo_tex_data[8 * q] );
   glBindBuffer( GL_ARRAY_BUFFER, stsh->vbo_vert->id );
   if ( grown )
      glBufferData( GL_ARRAY_BUFFER, (GLsizeiptr)stsh->mvbo * 8 * sizeof( GLshort ),
                    stsh->vbo_vert_data, GL_STATIC_DRAW );
   else
      glBufferSubData( GL_ARRAY_BUFFER, q * 8 * sizeof( GLshort ),
                       8 * sizeof( GLshort ), &stsh->vbo_vert_data[8 * q] );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
}

/* Makes a new atlas texture (GL name 0 without a context). */
static FontTex *font_newAtlas( FontStash *stsh )
{
   FontTex *tex = &array_grow( &stsh->atlases );
   memset( tex, 0, sizeof( FontTex ) );
   if ( font_haveGL() ) {
      glGenTextures( 1, &tex->id );
      glBindTexture( GL_TEXTURE_2D, tex->id );
      glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, stsh->magfilter );
      glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, stsh->minfilter );
      glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE );
      glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE );
      glTexImage2D( GL_TEXTURE_2D, 0, GL_RED, stsh->tw, stsh->th, 0, GL_RED,
                    GL_UNSIGNED_BYTE, NULL );
   }
   return tex;
}

/*
 * Where a W × H glyph image goes on a shelf: the first opened row of
 * exactly its height with room left, else the next unopened row stacked on
 * the one below it, in the first atlas where either exists.  0 when no
 * atlas has room (a new atlas is then needed).
 */
static int font_findPlace( const FontStash *stsh, int W, int H, int *tex_index,
                           int *row_index )
{
   for ( int a = 0; a < array_size( stsh->atlases ); a++ ) {
      const FontRow *rows = stsh->atlases[a].rows;
      for ( int r = 0; r < FONT_ATLAS_ROWS; r++ ) {
         const FontRow *row = &rows[r];
         if ( H == 0 ) {
            if ( ( row->h == 0 ) && ( row->x + W <= stsh->tw ) ) {
               *tex_index = a;
               *row_index = r;
               return 1;
            }
            continue;
         }
         if ( row->h != 0 ) {
            if ( ( row->h == H ) && ( row->x + W <= stsh->tw ) ) {
               *tex_index = a;
               *row_index = r;
               return 1;
            }
            continue;
         }
         /* First unopened row: stack it on the previous one if there is room. */
         int y = 0;
         if ( r == 0 )
            assert( "ch->h <= stsh->th" && ( H <= stsh->th ) );
         else
            y = rows[r - 1].y + rows[r - 1].h;
         if ( y + H > stsh->th )
            break;
         *tex_index = a;
         *row_index = r;
         return 1;
      }
   }
   return 0;
}

/* Places a W × H glyph image on its shelf (font_findPlace), opening the
 * row or a new atlas as needed. */
static void font_placeGlyph( FontStash *stsh, int W, int H, int *tex_index,
                             int *row_index )
{
   if ( !font_findPlace( stsh, W, H, tex_index, row_index ) ) {
      font_newAtlas( stsh );
      *tex_index                          = array_size( stsh->atlases ) - 1;
      *row_index                          = 0;
      stsh->atlases[*tex_index].rows[0].h = H;
      return;
   }
   FontRow *rows = stsh->atlases[*tex_index].rows;
   FontRow *row  = &rows[*row_index];
   if ( ( H > 0 ) && ( row->h == 0 ) ) {
      row->y = ( *row_index == 0 ) ? 0 : rows[*row_index - 1].y + rows[*row_index - 1].h;
      row->h = H;
   }
}

/*
 * Most of a glyph's quad is the padding of its distance field, which the
 * text shader discards beyond the reach of the outline, yet the software
 * renderer shades every pixel of it.  The part drawn is cut to the texels
 * whose field can show (above the outline's outer edge, with slack for the
 * atlas's 8 bits), grown by the reach of linear filtering and a texel
 * more, in whole quad units: the atlas coordinates at its corners are
 * those the full quad has there, so what shows is drawn as before.
 */
static void font_cutQuad( FontGlyph *glyph, const float *field, int W, int H, int rx,
                          int ry, const GLshort *v, const GLfloat *t, int tw, int th )
{
   double x0 = v[0], x1 = v[2], y0 = v[5], y1 = v[1];
   double s0 = t[0], s1 = t[2], t0 = t[1], t1 = t[5];
   /* The shader's outer edge: half a pixel of edge and one of outline (font.frag). */
   double edge = 0.5 - 1.5 * glyph->m - 3. / 255.;
   int    imin = W, imax = -1, jmin = H, jmax = -1;
   for ( int j = 0; field != NULL && j < H; j++ )
      for ( int i = 0; i < W; i++ )
         if ( field[(ptrdiff_t)j * W + i] > edge ) {
            imin = ( i < imin ) ? i : imin;
            imax = ( i > imax ) ? i : imax;
            jmin = ( j < jmin ) ? j : jmin;
            jmax = j;
         }
   GLfloat *q = glyph->shown;
   if ( field == NULL || x1 <= x0 || y1 <= y0 || s1 <= s0 || t1 <= t0 ) {
      const GLfloat full[8] = { (GLfloat)x0, (GLfloat)y0, (GLfloat)x1, (GLfloat)y1,
                                (GLfloat)s0, (GLfloat)t0, (GLfloat)s1, (GLfloat)t1 };
      memcpy( q, full, sizeof( full ) );
      return;
   }
   if ( imax < 0 ) {
      memset( q, 0, 8 * sizeof( GLfloat ) ); /* nothing shows */
      return;
   }
   /* A sample at atlas texel coordinate S reads the texels at S - 1/2 and S + 1/2. */
   double Slo = rx + imin - 1.5, Shi = rx + imax + 2.5;
   double Tlo = ry + jmin - 1.5, Thi = ry + jmax + 2.5;
   double ax  = fmax( x0, floor( x0 + ( Slo - s0 * tw ) * ( x1 - x0 ) / ( ( s1 - s0 ) * tw ) ) );
   double bx  = fmin( x1, ceil( x0 + ( Shi - s0 * tw ) * ( x1 - x0 ) / ( ( s1 - s0 ) * tw ) ) );
   /* The atlas's rows run down the quad: t0 is at y1. */
   double by  = fmin( y1, ceil( y1 - ( Tlo - t0 * th ) * ( y1 - y0 ) / ( ( t1 - t0 ) * th ) ) );
   double ay  = fmax( y0, floor( y1 - ( Thi - t0 * th ) * ( y1 - y0 ) / ( ( t1 - t0 ) * th ) ) );
   q[0]       = (GLfloat)ax;
   q[1]       = (GLfloat)ay;
   q[2]       = (GLfloat)bx;
   q[3]       = (GLfloat)by;
   q[4]       = (GLfloat)( s0 + ( ax - x0 ) * ( s1 - s0 ) / ( x1 - x0 ) );
   q[5]       = (GLfloat)( t0 + ( y1 - by ) * ( t1 - t0 ) / ( y1 - y0 ) );
   q[6]       = (GLfloat)( s0 + ( bx - x0 ) * ( s1 - s0 ) / ( x1 - x0 ) );
   q[7]       = (GLfloat)( t0 + ( y1 - ay ) * ( t1 - t0 ) / ( y1 - y0 ) );
}

/* Places, uploads and makes the quad of a glyph image. */
static void font_addGlyphTex( FontStash *stsh, FontGlyph *glyph, int off_x,
                              int off_y, int W, int H, const void *image,
                              GLenum type )
{
   int a, r;
   font_placeGlyph( stsh, W, H, &a, &r );
   FontTex *tex = &stsh->atlases[a];
   FontRow *row = &tex->rows[r];
   int      gl  = font_haveGL() && ( tex->id != 0 );

   if ( gl && ( W > 0 ) && ( H > 0 ) ) {
      GLint align;
      glGetIntegerv( GL_UNPACK_ALIGNMENT, &align );
      glBindTexture( GL_TEXTURE_2D, tex->id );
      glPixelStorei( GL_UNPACK_ALIGNMENT, 1 );
      glTexSubImage2D( GL_TEXTURE_2D, 0, row->x, row->y, W, H, GL_RED, type,
                       image );
      glPixelStorei( GL_UNPACK_ALIGNMENT, align );
   }

   int grown = 0;
   stsh->nvbo++;
   if ( stsh->nvbo > stsh->mvbo ) {
      int old = stsh->mvbo;
      stsh->mvbo *= 2;
      stsh->vbo_tex_data = (GLfloat *)realloc(
         stsh->vbo_tex_data, 8 * stsh->mvbo * sizeof( GLfloat ) );
      stsh->vbo_vert_data = (GLshort *)realloc(
         stsh->vbo_vert_data, 8 * stsh->mvbo * sizeof( GLshort ) );
      memset( &stsh->vbo_tex_data[8 * old], 0,
              8 * ( stsh->mvbo - old ) * sizeof( GLfloat ) );
      memset( &stsh->vbo_vert_data[8 * old], 0,
              8 * ( stsh->mvbo - old ) * sizeof( GLshort ) );
      grown = 1;
   }

   /* Texture coordinates one texel inside the image on every side. */
   GLfloat s0 = (GLfloat)( row->x + 1 ) / stsh->tw;
   GLfloat s1 = (GLfloat)( row->x + W - 1 ) / stsh->tw;
   GLfloat t0 = (GLfloat)( row->y + 1 ) / stsh->th;
   GLfloat t1 = (GLfloat)( row->y + H - 1 ) / stsh->th;
   int     x0 = (int)( off_x + 1.0 / stsh->tw );
   int     x1 = x0 + (int)( W - 1.0 / stsh->tw );
   int     y0 = (int)( off_y - H + 1.0 / stsh->tw );
   int     y1 = y0 + (int)( H - 1.0 / stsh->th );

   int      q  = 8 * ( stsh->nvbo - 1 );
   GLfloat *t  = &stsh->vbo_tex_data[q];
   GLshort *v  = &stsh->vbo_vert_data[q];
   const GLfloat tc[8] = { s0, t0, s1, t0, s0, t1, s1, t1 };
   const int     vc[8] = { x0, y1, x1, y1, x0, y0, x1, y0 };
   for ( int k = 0; k < 8; k++ ) {
      t[k] = tc[k];
      v[k] = (GLshort)vc[k];
   }
   if ( gl )
      font_uploadQuads( stsh, grown );
   font_cutQuad( glyph, ( type == GL_FLOAT ) ? (const float *)image : NULL, W, H, row->x,
                 row->y, v, t, stsh->tw, stsh->th );

   row->x += W;
   glyph->tex_index = a;
   /* A full int: a 16-bit index would wrap after 16384 glyphs and draw the wrong quads. */
   glyph->vbo_id = 4 * ( stsh->nvbo - 1 );
}

/* Creates the stash's two vertex buffers, as large as the client arrays. */
static void font_makeVbos( FontStash *stsh )
{
   stsh->vbo_tex  = gl_vboCreateStatic( 8 * stsh->mvbo * sizeof( GLfloat ),
                                        stsh->vbo_tex_data );
   stsh->vbo_vert = gl_vboCreateStatic( 8 * stsh->mvbo * sizeof( GLshort ),
                                        stsh->vbo_vert_data );
}

/*
 * Gives a stash made without a GL context its buffers once a context
 * exists.  Its glyphs were packed without textures, so they are forgotten
 * and made again on demand, this time with their images uploaded.
 */
static void font_syncGL( FontStash *stsh )
{
   if ( ( stsh->vbo_tex != NULL ) || !font_haveGL() )
      return;
   array_erase( &stsh->glyphs, array_begin( stsh->glyphs ),
                array_end( stsh->glyphs ) );
   array_erase( &stsh->atlases, array_begin( stsh->atlases ),
                array_end( stsh->atlases ) );
   for ( int i = 0; i < FONT_LUT_SIZE; i++ )
      stsh->lut[i] = -1;
   stsh->nvbo    = 0;
   stsh->missing = -1;
   qlua_memRelease( stsh->glyphs_held );
   stsh->glyphs_held = 0;
   font_makeVbos( stsh );
}

/*
 * Renders glyph idx of face ft_index into a new glyph for character ch,
 * linked into the lookup when link is set.  A glyph made for a script
 * counts for scripts (FONT_GLYPH_BYTES, and a new atlas's texels): when
 * their memory has no room, the stash's missing glyph stands in for it,
 * unless must is set (the missing glyph itself), which counts it whatever
 * the room.  Null when it cannot be made, or when the call must stop
 * (font_stopped set, nothing made).
 */
static FontGlyph *font_missingGlyph( FontStash *stsh, uint32_t ch, int warn );
static FontGlyph *font_renderGlyph( FontStash *stsh, uint32_t ch, int ft_index,
                                    FT_UInt idx, int link, int must )
{
   /* Done for a script call, and so counted for scripts. */
   int script = qlua_meterRunning();
   if ( font_charge( 1., FONT_GLYPH_NS ) ) {
      font_stopped = 1;
      return NULL;
   }
   FT_Face face = (FT_Face)stsh->ft[ft_index].face;
   if ( FT_Load_Glyph( face, idx, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP ) ) {
      WARN_AS( "font_makeChar", "FT_Load_Glyph failed." );
      return NULL;
   }
   FT_GlyphSlot slot   = face->glyph;
   FT_Bitmap   *bitmap = &slot->bitmap;
   if ( bitmap->pixel_mode != FT_PIXEL_MODE_GRAY )
      WARN_AS( "font_makeChar", "Font '%s' not using FT_PIXEL_MODE_GRAY!",
               stsh->ft[ft_index].file->name );

   int has_image = ( bitmap->buffer != NULL ) && ( bitmap->width > 0 ) && ( bitmap->rows > 0 );
   int pad       = has_image ? 274 / stsh->h + 1 : 0;
   int W         = bitmap->width + 2 * pad;
   int H         = bitmap->rows + 2 * pad;

   int64_t bytes = 0;
   if ( script ) {
      int a, r;
      bytes = FONT_GLYPH_BYTES;
      if ( !font_findPlace( stsh, W, H, &a, &r ) )
         bytes += (int64_t)stsh->tw * stsh->th;
      if ( must )
         qlua_memTake( bytes );
      else if ( ( qorvL == NULL ) || ( qlua_memTryReserve( qorvL, bytes ) != 0 ) )
         return font_missingGlyph( stsh, ch, 0 );
   }

   double M;
   void  *image;
   GLenum type;
   if ( has_image ) {
      image = font_cachedField( bitmap->buffer, bitmap->width, bitmap->rows,
                                bitmap->pitch, pad, &M );
      type  = GL_FLOAT;
      if ( image == NULL ) {
         qlua_memRelease( bytes );
         font_stopped = 1;
         return NULL;
      }
   } else {
      M     = 1.0;
      image = calloc( (size_t)W * H + 1, 1 );
      type  = GL_UNSIGNED_BYTE;
   }
   stsh->glyphs_held += bytes;

   FontGlyph *glyph = &array_grow( &stsh->glyphs );
   int        gi    = array_size( stsh->glyphs ) - 1;
   glyph->codepoint = ch;
   glyph->adv_x     = (float)slot->metrics.horiAdvance / 64.f;
   glyph->ft_index  = ft_index;
   glyph->ft_glyph  = idx;
   glyph->m         = (float)( 27.5 / ( M * stsh->h ) );
   glyph->next      = -1;
   glyph->tex_index = 0;
   glyph->vbo_id    = 0;

   if ( link ) {
      int b = font_hash( ch ) & ( FONT_LUT_SIZE - 1 );
      if ( stsh->lut[b] < 0 )
         stsh->lut[b] = gi;
      else {
         int k = stsh->lut[b];
         while ( stsh->glyphs[k].next >= 0 )
            k = stsh->glyphs[k].next;
         stsh->glyphs[k].next = gi;
      }
   }

   font_addGlyphTex( stsh, glyph, slot->bitmap_left - pad,
                     slot->bitmap_top + pad, W, H, image, type );
   free( image );
   return glyph;
}

/*
 * The one glyph of a stash that every character no face has is drawn with
 * (face 0's missing glyph), made the first time one is asked for: such
 * characters cost a lookup each, never a glyph and a warning each.  It is
 * kept out of the lookup.  warn: say which character first needed it.
 */
static FontGlyph *font_missingGlyph( FontStash *stsh, uint32_t ch, int warn )
{
   if ( stsh->missing >= 0 )
      return &stsh->glyphs[stsh->missing];
   if ( stsh->missing == -2 )
      return NULL;
   FontGlyph *glyph = font_renderGlyph( stsh, ch, 0, 0, 0, 1 );
   if ( glyph == NULL ) {
      if ( !font_stopped )
         stsh->missing = -2;
      return NULL;
   }
   stsh->missing = (int)( glyph - stsh->glyphs );
   if ( warn )
      WARN_AS( "font_makeChar",
               "Font '%s' unicode character '%#x' not found in font! Using "
               "missing glyph.",
               stsh->ft[array_size( stsh->ft ) - 1].file->name, ch );
   return glyph;
}

/* Renders character ch into a new glyph of the stash (see gl_fontGetGlyph). */
static FontGlyph *font_makeChar( FontStash *stsh, uint32_t ch )
{
   font_stopped = 0;
   font_syncGL( stsh );
   int nft = array_size( stsh->ft );
   if ( nft == 0 ) {
      /* Told once: a font without faces has no glyph at all. */
      if ( stsh->missing != -2 )
         WARN_AS( "font_makeChar", "Unable to load character '%#x'!", ch );
      stsh->missing = -2;
      return NULL;
   }
   if ( font_charge( nft, FONT_LOOKUP_NS ) ) {
      font_stopped = 1;
      return NULL;
   }
   for ( int i = 0; i < nft; i++ ) {
      FT_UInt idx = FT_Get_Char_Index( (FT_Face)stsh->ft[i].face, ch );
      if ( idx != 0 )
         return font_renderGlyph( stsh, ch, i, idx, 1, 0 );
   }
   return font_missingGlyph( stsh, ch, 1 );
}

const FontGlyph *gl_fontGetGlyph( FontStash *stsh, uint32_t ch )
{
   int b = font_hash( ch ) & ( FONT_LUT_SIZE - 1 );
   for ( int i = stsh->lut[b]; i >= 0; i = stsh->glyphs[i].next )
      if ( stsh->glyphs[i].codepoint == ch )
         return &stsh->glyphs[i];
   return font_makeChar( stsh, ch );
}

int gl_fontKernGlyph( FontStash *stsh, uint32_t ch, const FontGlyph *glyph )
{
   /* A glyph knows its index in its face; the missing glyph stands for
    * characters of every index (one refused for want of memory too). */
   FT_Face face = (FT_Face)stsh->ft[glyph->ft_index].face;
   FT_UInt idx  = ( glyph->ft_glyph != 0 ) ? glyph->ft_glyph : FT_Get_Char_Index( face, ch );
   int     k    = 0;
   if ( ( prev_glyph_index != 0 ) &&
        ( glyph->ft_index == prev_glyph_ft_index ) ) {
      FT_Vector d;
      if ( FT_Get_Kerning( face, prev_glyph_index, idx, FT_KERNING_DEFAULT,
                           &d ) == 0 )
         k = (int)( d.x / 64 );
   }
   prev_glyph_index    = idx;
   prev_glyph_ft_index = glyph->ft_index;
   return k;
}

/* Drops one reference to a shared font file, freeing it at the last. */
static void font_fileRelease( FontFile *file )
{
   if ( --file->refcount > 0 )
      return;
   free( file->name );
   if ( file->mapped )
      munmap( file->data, file->datasize );
   else
      free( file->data );
   free( file );
}

/*
 * Maps a font file that lies in a pack directory instead of reading it:
 * FreeType then touches only the tables and glyphs it uses, where a copy
 * would keep every byte of a large fallback font (several megabytes of
 * glyphs for scripts the text may never show) resident.  Null for a file
 * inside an archive, which is read whole as before.
 */
static char *font_mapFile( const char *path, size_t *size )
{
   const char *dir = PHYSFS_getRealDir( path );
   if ( dir == NULL )
      return NULL;
   char real[4096];
   if ( snprintf( real, sizeof( real ), "%s/%s", dir, path ) >= (int)sizeof( real ) )
      return NULL;
   int fd = open( real, O_RDONLY | O_CLOEXEC );
   if ( fd < 0 )
      return NULL;
   struct stat st;
   void       *map = MAP_FAILED;
   if ( fstat( fd, &st ) == 0 && S_ISREG( st.st_mode ) && st.st_size > 0 )
      map = mmap( NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0 );
   close( fd );
   if ( map == MAP_FAILED )
      return NULL;
   *size = (size_t)st.st_size;
   return (char *)map;
}

/* Adds the face of one font file to a stash at size h; 0 or -1. */
static int gl_fontstashAddFallback( FontStash *stsh, const char *path, int h )
{
   FontFile *file = NULL;
   for ( int i = 0; ( i < array_size( avail_fonts ) ) && ( file == NULL ); i++ )
      for ( int j = 0; j < array_size( avail_fonts[i].ft ); j++ )
         if ( strcmp( avail_fonts[i].ft[j].file->name, path ) == 0 ) {
            file = avail_fonts[i].ft[j].file;
            file->refcount++;
            break;
         }

   if ( file == NULL ) {
      file           = (FontFile *)calloc( 1, sizeof( FontFile ) );
      file->name     = strdup( path );
      file->refcount = 1;
      file->data     = font_mapFile( path, &file->datasize );
      file->mapped   = ( file->data != NULL );
      if ( file->data == NULL )
         file->data = qdata_read( path, &file->datasize );
      if ( file->data == NULL ) {
         WARN( "Unable to read font: %s", path );
         font_fileRelease( file );
         return -1;
      }
   }

   FT_Face face;
   if ( FT_New_Memory_Face( font_library, (const FT_Byte *)file->data,
                            (FT_Long)file->datasize, 0, &face ) ) {
      WARN( "FT_New_Memory_Face failed loading library from %s", path );
      font_fileRelease( file );
      return -1;
   }

   if ( FT_IS_SCALABLE( face ) ) {
      if ( FT_Set_Char_Size( face, 0, (FT_F26Dot6)h * 64, 96, 96 ) )
         WARN( "FT_Set_Char_Size failed." );
      FT_Matrix scale;
      scale.xx = scale.yy = FONT_TRANSFORM_NUM / h;
      scale.xy = scale.yx = 0;
      FT_Set_Transform( face, &scale, NULL );
   } else
      WARN( "Font isn't resizable!" );

   if ( FT_Select_Charmap( face, FT_ENCODING_UNICODE ) )
      WARN( "FT_Select_Charmap failed to change character mapping." );

   FontStashFT *ft = &array_grow( &stsh->ft );
   ft->file        = file;
   ft->face        = face;
   return 0;
}

/* Adds every file of a comma-separated list (empty items too); the or of their results. */
static int font_addList( FontStash *stsh, const char *fname,
                         const char *prefix )
{
   int         ret = 0;
   const char *p   = fname;
   if ( prefix == NULL )
      prefix = "";
   for ( ;; ) {
      const char *comma = strchr( p, ',' );
      int         len   = ( comma != NULL ) ? (int)( comma - p ) : (int)strlen( p );
      char        path[FONT_PATH_MAX];
      snprintf( path, sizeof( path ), "%s%.*s", prefix, len, p );
      ret |= gl_fontstashAddFallback( stsh, path, stsh->h );
      if ( comma == NULL )
         break;
      p = comma + 1;
   }
   return ret;
}

int gl_fontInit( Font *font, const char *fname, int h, const char *prefix,
                 unsigned int flags )
{
   if ( fname == NULL )
      fname = FONT_DEFAULT_PATH;
   /* The size divides the glyph padding and the rendering transform. */
   if ( h <= 0 ) {
      WARN( "Refusing font '%s' of size %d: the size must be positive.", fname,
            h );
      return -1;
   }

   if ( font_library_refs == 0 ) {
      if ( FT_Init_FreeType( &font_library ) ) {
         WARN( "FT_Init_FreeType failed with font %s.", fname );
         font_library = NULL;
         return -1;
      }
   }

   int slot = -1;
   if ( flags == 0 ) {
      for ( int i = 0; i < array_size( avail_fonts ); i++ ) {
         FontStash *s = &avail_fonts[i];
         if ( s->fname == NULL ) {
            slot = i;
            continue;
         }
         if ( ( strcmp( s->fname, fname ) == 0 ) && ( s->h == h ) ) {
            s->refcount++;
            font->id = i;
            font->h  = h;
            return 0;
         }
      }
   }
   /* Only a stash of its own takes a reference on FreeType, so that the last release shuts it down. */
   font_library_refs++;

   if ( avail_fonts == NULL )
      avail_fonts = array_create( FontStash );
   if ( slot < 0 ) {
      (void)array_grow( &avail_fonts );
      slot = array_size( avail_fonts ) - 1;
   }
   FontStash *stsh = &avail_fonts[slot];
   memset( stsh, 0, sizeof( FontStash ) );
   stsh->refcount  = 1;
   stsh->fname     = strdup( fname );
   stsh->magfilter = GL_LINEAR;
   stsh->minfilter = GL_LINEAR;
   stsh->h         = h;
   stsh->tw        = 1024;
   stsh->th        = 1024;
   stsh->ft        = array_create( FontStashFT );
   font->id        = slot;
   font->h         = h;

   font_addList( stsh, fname, prefix );

   for ( int i = 0; i < FONT_LUT_SIZE; i++ )
      stsh->lut[i] = -1;
   stsh->missing       = -1;
   stsh->glyphs        = array_create( FontGlyph );
   stsh->atlases       = array_create( FontTex );
   stsh->mvbo          = 256;
   stsh->vbo_tex_data  = (GLfloat *)calloc( 8 * stsh->mvbo, sizeof( GLfloat ) );
   stsh->vbo_vert_data = (GLshort *)calloc( 8 * stsh->mvbo, sizeof( GLshort ) );
   font_syncGL( stsh );
   return 0;
}

int gl_fontAddFallback( Font *font, const char *fname, const char *prefix )
{
   FontStash *stsh = gl_fontGetStash( font );
   if ( ( stsh == NULL ) || ( fname == NULL ) )
      return -1;
   return font_addList( stsh, fname, prefix );
}

void gl_freeFont( Font *font )
{
   if ( font == NULL )
      font = &gl_defFont;
   FontStash *stsh = gl_fontGetStash( font );
   if ( stsh == NULL ) {
      WARN( "Font %d is not loaded.", font->id );
      return;
   }
   stsh->refcount--;
   if ( stsh->refcount > 0 )
      return;

   for ( int i = 0; i < array_size( stsh->ft ); i++ ) {
      FT_Done_Face( (FT_Face)stsh->ft[i].face );
      font_fileRelease( stsh->ft[i].file );
   }
   array_free( stsh->ft );

   /* Glyphs collected from its atlases are drawn while they exist. */
   int gl = font_haveGL();
   if ( gl )
      font_flush();
   for ( int i = 0; i < array_size( stsh->atlases ); i++ ) {
      for ( int u = 0; u < FONT_UNITS; u++ )
         if ( font_unitTex[u] == stsh->atlases[i].id )
            font_unitTex[u] = 0;
      if ( gl && ( stsh->atlases[i].id != 0 ) )
         glDeleteTextures( 1, &stsh->atlases[i].id );
   }

   font_library_refs--;
   if ( font_library_refs == 0 ) {
      FT_Done_FreeType( font_library );
      font_library = NULL;
      array_free( font_batch );
      font_batch = NULL;
      gl_batchVboFree( &font_batchVbo );
      gl_shapeIndicesFree( &font_batchIdx );
   }

   free( stsh->fname );
   array_free( stsh->atlases );
   array_free( stsh->glyphs );
   gl_vboDestroy( stsh->vbo_tex );
   gl_vboDestroy( stsh->vbo_vert );
   free( stsh->vbo_tex_data );
   free( stsh->vbo_vert_data );
   qlua_memRelease( stsh->glyphs_held );
   memset( stsh, 0, sizeof( FontStash ) );
}

void gl_fontSetFilter( const Font *font, GLint min, GLint mag )
{
   FontStash *stsh = gl_fontGetStash( font );
   if ( stsh == NULL )
      return;
   /* What was printed before is drawn as it was printed. */
   gl_printRelease();
   stsh->minfilter = min;
   stsh->magfilter = mag;
   if ( !font_haveGL() )
      return;
   for ( int i = 0; i < array_size( stsh->atlases ); i++ ) {
      glBindTexture( GL_TEXTURE_2D, stsh->atlases[i].id );
      glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag );
      glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min );
   }
   glBindTexture( GL_TEXTURE_2D, 0 );
}

void gl_fontRenderStart( FontStash *stsh, double x, double y,
                         const Colour *c, double outline )
{
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, round( x + 0.5 * gl_screen.view_scale_x ),
                         round( y + 0.5 * gl_screen.view_scale_y ) );
   gl_fontRenderStartH( stsh, &H, c, outline );
}

void gl_fontRenderStartH( FontStash *stsh, const Matrix4 *H,
                          const Colour *c, double outline )
{
   /* The engine's own print comes after what a script printed before it. */
   if ( !font_holding )
      gl_printRelease();
   font_syncGL( stsh );
   outline = ( outline == -1. ) ? 1. : fmax( outline, 0. );

   Colour col = ( c != NULL ) ? *c : Colour{ 1.f, 1.f, 1.f, 1.f };
   if ( font_restoreLast ) {
      if ( font_lastCol != NULL ) {
         col.r = font_lastCol->r;
         col.g = font_lastCol->g;
         col.b = font_lastCol->b;
      }
      font_restoreLast = 0;
   }

   font_runCol   = col;
   GLfloat *line = font_runOutline;
   if ( outline != 0. ) {
      line[0] = cGrey10.r;
      line[1] = cGrey10.g;
      line[2] = cGrey10.b;
      line[3] = col.a;
   } else {
      line[0] = col.r;
      line[1] = col.g;
      line[2] = col.b;
      line[3] = 0.f;
   }

   double scale = stsh->h * ( 1.0 / FONT_EM_POINTS );
   font_runMat  = *H;
   gl_Matrix4_Scale( &font_runMat, scale, scale );
   prev_glyph_index = 0;
   font_penX        = 0.;
}

/* Draws the glyphs collected so far in one call, with the depth test on
 * (see "font.frag"); leaves no program in use and the depth test off. */
static void font_flush( void )
{
   int n = array_size( font_batch );
   if ( n == 0 )
      return;
   /* The program that samples no more atlases than the batch has, each
    * from its unit (the one-atlas program from whichever unit it has);
    * selecting it builds it on its first use, which finds its uniforms. */
   unsigned           used = font_batchUnits;
   const Shader_font *shd  = ( ( used & ( used - 1 ) ) == 0 ) ? &shaders.font
                             : ( ( used & ~3u ) == 0 )       ? &shaders.font2
                                                             : &shaders.font4;
   glUseProgram( shd->program );
   const GlBatchAttrib attribs[] = { { shd->vertex, 4, offsetof( FontVertex, pos ) },
                                     { shd->tex_coord, 2, offsetof( FontVertex, s ) },
                                     { shd->colour, 4, offsetof( FontVertex, col ) },
                                     { shd->outline, 4, offsetof( FontVertex, outline ) },
                                     { shd->param, 2, offsetof( FontVertex, m ) } };
   const GLint samplers[FONT_UNITS] = { shd->atlas0, shd->atlas1, shd->atlas2, shd->atlas3 };
   for ( int u = 0; u < FONT_UNITS; u++ ) {
      if ( !( used & ( 1u << u ) ) )
         continue;
      glUniform1i( ( shd == &shaders.font ) ? samplers[0] : samplers[u], u );
      glActiveTexture( GL_TEXTURE0 + u );
      glBindTexture( GL_TEXTURE_2D, font_unitTex[u] );
   }
   glActiveTexture( GL_TEXTURE0 );
   glEnable( GL_DEPTH_TEST );
   gl_drawShapes( &font_batchVbo, &font_batchIdx, GL_TRIANGLES, font_batch, n / 4,
                  sizeof( FontVertex ), attribs, sizeof( attribs ) / sizeof( attribs[0] ) );
   glDisable( GL_DEPTH_TEST );
   glUseProgram( 0 );
   array_erase( &font_batch, array_begin( font_batch ), array_end( font_batch ) );
   font_batchUnits = 0;
}

/*
 * The texture unit atlas tex is drawn from: the one it was given before,
 * else a unit no atlas has, else one the batch does not sample, else (the
 * batch already samples every unit) one taken after drawing the batch.
 */
static int font_unit( GLuint tex )
{
   for ( int u = 0; u < FONT_UNITS; u++ )
      if ( font_unitTex[u] == tex )
         return u;
   int u = -1;
   for ( int k = 0; k < FONT_UNITS && u < 0; k++ )
      if ( font_unitTex[k] == 0 )
         u = k;
   for ( int k = 0; k < FONT_UNITS && u < 0; k++ ) {
      int next = ( font_unitNext + k ) % FONT_UNITS;
      if ( !( font_batchUnits & ( 1u << next ) ) )
         u = next;
   }
   if ( u < 0 ) {
      font_flush();
      u = font_unitNext;
   }
   font_unitNext   = ( u + 1 ) % FONT_UNITS;
   font_unitTex[u] = tex;
   return u;
}

int gl_fontRenderGlyph( FontStash *stsh, uint32_t ch )
{
   const FontGlyph *glyph = gl_fontGetGlyph( stsh, ch );
   if ( glyph == NULL ) {
      /* Not when the call stopped, nor again for a font without faces. */
      if ( !font_stopped && ( stsh->missing != -2 ) )
         WARN( "Unable to find glyph '%d'!", (int)ch );
      return -1;
   }
   double scale = stsh->h * ( 1.0 / FONT_EM_POINTS );
   int    k     = gl_fontKernGlyph( stsh, ch, glyph );
   font_penX += k / scale;

   /* A batch as long as any honest frame's text is drawn now, so that one
    * print of a huge text holds no more than that. */
   if ( array_size( font_batch ) >= 4 * FONT_BATCH_MAX )
      font_flush();
   const GLfloat *q = glyph->shown;
   if ( q[2] > q[0] ) {
      int unit = font_unit( stsh->atlases[glyph->tex_index].id );
      font_batchUnits |= 1u << unit;
      if ( font_batch == NULL )
         font_batch = array_create( FontVertex );
      /* The shown part's corners, top left, top right, bottom left, bottom
       * right (the quad's triangle strip), each through the run's matrix as
       * the vertex shader would take it. */
      static const int corner[4][4] = { /* indices of x, y, s, t in glyph->shown */
                                        { 0, 3, 4, 5 }, { 2, 3, 6, 5 }, { 0, 1, 4, 7 }, { 2, 1, 6, 7 } };
      for ( int i = 0; i < 4; i++ ) {
         const int *c  = corner[i];
         FontVertex fv = { {},
                           q[c[2]],
                           q[c[3]],
                           { font_runCol.r, font_runCol.g, font_runCol.b, font_runCol.a },
                           { font_runOutline[0], font_runOutline[1], font_runOutline[2],
                             font_runOutline[3] },
                           glyph->m,
                           (GLfloat)unit };
         gl_Matrix4_Vertex( &font_runMat, (GLfloat)( font_penX + q[c[0]] ), q[c[1]], fv.pos );
         array_push_back( &font_batch, fv );
      }
   }
   font_penX += glyph->adv_x / scale;
   return 0;
}

void gl_fontRenderEnd( void )
{
   if ( font_batchOpen > 0 )
      return;
   font_flush();
   glUseProgram( 0 );
   glDisable( GL_DEPTH_TEST );
}

void gl_printBatchBegin( void )
{
   font_batchOpen++;
}

void gl_printBatchEnd( void )
{
   if ( font_batchOpen == 0 || --font_batchOpen > 0 )
      return;
   gl_fontRenderEnd();
}

void gl_printHoldBegin( void )
{
   if ( !font_held ) {
      font_held = 1;
      gl_printBatchBegin();
   }
   font_holding = 1;
}

void gl_printHoldEnd( void )
{
   font_holding = 0;
}

void gl_printRelease( void )
{
   if ( !font_held )
      return;
   font_held = 0;
   gl_printBatchEnd();
}

/*
 * Text printing and layout.
 */

/*
 * The next character that takes room: a "#" is skipped with the character
 * after it (colour codes and "##" have no width), and a "#" at the very end
 * ends the text.  *start receives the offset of the character returned.
 */
static uint32_t font_nextChar( const char *s, size_t *i, size_t *start )
{
   for ( ;; ) {
      *start      = *i;
      uint32_t ch = u8_nextchar( s, i );
      if ( ch != '#' )
         return ch;
      if ( s[*i] == '\0' )
         return 0;
      u8_nextchar( s, i );
   }
}

/* The stash of a print's font (null: gl_defFont); warns and gives null for a bad handle. */
static FontStash *font_printStash( const Font *ft_font )
{
   FontStash *stsh = gl_fontGetStash( ft_font );
   if ( stsh == NULL )
      WARN_AS( "gl_print", "Font %d is not loaded.",
               ( ft_font != NULL ) ? ft_font->id : gl_defFont.id );
   return stsh;
}

const Colour *gl_fontGetColour( uint32_t ch )
{
   switch ( ch ) {
   case '0':
      return NULL;
   case 'B':
   case 'X':
   case 'y':
      return &cFontYellow;
   case 'C':
   case 'n':
      return &cFontGrey;
   case 'D':
   case 'r':
      return &cFontRed;
   case 'F':
      return &cFontFriend;
   case 'G':
   case 'b':
      return &cFontBlue;
   case 'H':
      return &cFontHostile;
   case 'I':
      return &cFontInert;
   case 'N':
      return &cFontNeutral;
   case 'R':
      return &cFontRestricted;
   case 'g':
      return &cFontGreen;
   case 'o':
      return &cFontOrange;
   case 'p':
      return &cFontPurple;
   case 'w':
      return &cFontWhite;
   default:
      logprintf( stderr, 0, _( "Warning: [%s] " ), "gl_fontGetColour" );
      logprintf( stderr, 1, "Unknown font escape code '%c'", (int)ch );
      return NULL;
   }
}

/*
 * The print loop: draws text[0, limit) as one run, handling colour codes.
 * *state is the escape state (0 normal, 1 after "#", -1 after a missing
 * glyph, where "#" is drawn as itself); it carries over between the lines
 * of a wrapped text.
 */
static void font_printRun( FontStash *stsh, const char *text, size_t limit,
                           const Colour *c, int *state )
{
   size_t i = 0;
   int    n = 0;
   for ( ; i < limit; n++ ) {
      if ( n == FONT_CHARGE_CHARS ) {
         n = 0;
         if ( font_charge( FONT_CHARGE_CHARS, FONT_DRAW_NS ) )
            return;
      }
      size_t   j  = i;
      uint32_t ch = u8_nextchar( text, &j );
      if ( ( ch == 0 ) || ( j > limit ) )
         break;
      i = j;
      if ( ( *state == 0 ) && ( ch == '#' ) ) {
         *state = 1;
         continue;
      }
      if ( ( *state == 1 ) && ( ch != '#' ) ) {
         const Colour *col = gl_fontGetColour( ch );
         Colour        u;
         if ( col != NULL )
            u = Colour{ col->r, col->g, col->b, ( c != NULL ) ? c->a : 1.f };
         else
            u = ( c != NULL ) ? *c : Colour{ 1.f, 1.f, 1.f, 1.f };
         font_runCol = u;
         font_lastCol = col;
         *state       = 0;
         continue;
      }
      *state = gl_fontRenderGlyph( stsh, ch );
      if ( ( *state < 0 ) && font_stopped )
         break;
   }
   (void)font_charge( n, FONT_DRAW_NS );
}

/* Prints text[0, limit) with the pen at (x, y). */
static void font_printAt( FontStash *stsh, double x, double y,
                          const Colour *c, double outline, const char *text,
                          size_t limit )
{
   int state = 0;
   gl_fontRenderStart( stsh, x, y, c, outline );
   font_printRun( stsh, text, limit, c, &state );
   gl_fontRenderEnd();
}

void gl_printRaw( const Font *ft_font, double x, double y, const Colour *c,
                  double outline, const char *text )
{
   FontStash *stsh = font_printStash( ft_font );
   if ( ( stsh == NULL ) || ( text == NULL ) )
      return;
   font_printAt( stsh, x, y, c, outline, text, SIZE_MAX );
}

void gl_printRawH( const Font *ft_font, const Matrix4 *H, const Colour *c,
                   double outline, const char *text )
{
   FontStash *stsh = font_printStash( ft_font );
   if ( ( stsh == NULL ) || ( text == NULL ) )
      return;
   int state = 0;
   gl_fontRenderStartH( stsh, H, c, outline );
   font_printRun( stsh, text, SIZE_MAX, c, &state );
   gl_fontRenderEnd();
}

/* Formats into the fixed print buffer (longer output is cut). */
#define FONT_FORMAT( buf, fmt )                                                \
   do {                                                                        \
      va_list ap;                                                              \
      va_start( ap, fmt );                                                     \
      vsnprintf( buf, sizeof( buf ), fmt, ap );                                \
      va_end( ap );                                                            \
   } while ( 0 )

void gl_print( const Font *ft_font, double x, double y, const Colour *c,
               const char *fmt, ... )
{
   char buf[1024];
   if ( fmt == NULL )
      return;
   FONT_FORMAT( buf, fmt );
   gl_printRaw( ft_font, x, y, c, -1., buf );
}

size_t font_limitSize( FontStash *stsh, int *width, const char *text,
                       int max )
{
   double w = 0.; /* Exact for any honest text, and far past INT_MAX. */
   size_t i = 0;
   int    n = 0;
   prev_glyph_index = 0;
   if ( text != NULL ) {
      for ( ;; n++ ) {
         if ( n == FONT_CHARGE_CHARS ) {
            n = 0;
            if ( font_charge( FONT_CHARGE_CHARS, FONT_CHAR_NS ) )
               break;
         }
         size_t   start = i;
         uint32_t ch    = u8_nextchar( text, &i );
         if ( ch == 0 )
            break;
         if ( ch == '#' ) {
            if ( text[i] != '\0' )
               u8_nextchar( text, &i );
            continue;
         }
         const FontGlyph *glyph = gl_fontGetGlyph( stsh, ch );
         if ( glyph == NULL ) {
            if ( !font_stopped )
               continue;
            i = start;
            break;
         }
         int adv = (int)( gl_fontKernGlyph( stsh, ch, glyph ) + glyph->adv_x );
         if ( font_round( w + adv ) > max ) {
            i = start;
            break;
         }
         w += adv;
      }
   }
   (void)font_charge( n, FONT_CHAR_NS );
   if ( width != NULL )
      *width = font_round( w );
   return i;
}

int gl_printMaxRaw( const Font *ft_font, int max, double x, double y,
                    const Colour *c, double outline, const char *text )
{
   FontStash *stsh = font_printStash( ft_font );
   if ( ( stsh == NULL ) || ( text == NULL ) || ( text[0] == '\0' ) )
      return 0;
   size_t limit = font_limitSize( stsh, NULL, text, max );
   font_printAt( stsh, x, y, c, outline, text, limit );
   return (int)limit;
}

int gl_printMax( const Font *ft_font, int max, double x, double y,
                 const Colour *c, const char *fmt, ... )
{
   char buf[1024];
   if ( fmt == NULL )
      return 0;
   FONT_FORMAT( buf, fmt );
   return gl_printMaxRaw( ft_font, max, x, y, c, -1., buf );
}

int gl_printMidRaw( const Font *ft_font, int width, double x, double y,
                    const Colour *c, double outline, const char *text )
{
   FontStash *stsh = font_printStash( ft_font );
   if ( stsh == NULL )
      return 0;
   int    n     = 0;
   size_t limit = 0;
   if ( ( text != NULL ) && ( text[0] != '\0' ) )
      limit = font_limitSize( stsh, &n, text, width );
   if ( text != NULL )
      font_printAt( stsh, x + ( width - n ) * 0.5, y, c, outline, text,
                    limit );
   return (int)limit;
}

int gl_printMid( const Font *ft_font, int width, double x, double y,
                 const Colour *c, const char *fmt, ... )
{
   char buf[1024];
   if ( fmt == NULL )
      return -1;
   FONT_FORMAT( buf, fmt );
   return gl_printMidRaw( ft_font, width, x, y, c, -1., buf );
}

int gl_printTextRaw( const Font *ft_font, int width, int height, double x,
                     double y, int line_height, const Colour *c,
                     double outline, const char *text )
{
   FontStash *stsh = font_printStash( ft_font );
   if ( ( stsh == NULL ) || ( text == NULL ) )
      return 0;
   if ( line_height == 0 )
      line_height = (int)( 1.5 * stsh->h );
   double b     = y + height - stsh->h;
   font_lastCol = NULL;
   if ( b - y <= -0.00001 )
      return 0;

   PrintLineIterator iter;
   int               state = 0;
   gl_printLineIteratorInit( &iter, ft_font, text, width );
   while ( gl_printLineIteratorNext( &iter ) ) {
      if ( font_charge( 1., FONT_LINE_NS ) )
         break;
      if ( font_lastCol != NULL )
         font_restoreLast = 1;
      gl_fontRenderStart( stsh, x, b, c, outline );
      font_printRun( stsh, &text[iter.l_begin], iter.l_end - iter.l_begin, c,
                     &state );
      gl_fontRenderEnd();
      b -= line_height;
      if ( b - y <= -0.00001 )
         break;
   }
   return 0;
}

int gl_printWidthRaw( const Font *ft_font, const char *text )
{
   FontStash *stsh = font_printStash( ft_font );
   if ( ( stsh == NULL ) || ( text == NULL ) )
      return 0;
   double w = 0., widest = 0.; /* Exact for any honest text, and far past INT_MAX. */
   size_t i = 0, start;
   int    n = 0;
   prev_glyph_index = 0;
   for ( uint32_t ch; ( ch = font_nextChar( text, &i, &start ) ) != 0; ) {
      if ( ++n == FONT_CHARGE_CHARS ) {
         n = 0;
         if ( font_charge( FONT_CHARGE_CHARS, FONT_CHAR_NS ) )
            break;
      }
      if ( ch == '\n' ) {
         widest           = fmax( widest, w );
         w                = 0.;
         prev_glyph_index = 0;
         continue;
      }
      const FontGlyph *glyph = gl_fontGetGlyph( stsh, ch );
      if ( glyph != NULL )
         w += glyph->adv_x + gl_fontKernGlyph( stsh, ch, glyph );
      else if ( font_stopped )
         break;
   }
   (void)font_charge( n, FONT_CHAR_NS );
   return font_round( fmax( widest, w ) );
}

int gl_printWidth( const Font *ft_font, const char *fmt, ... )
{
   char buf[1024];
   if ( fmt == NULL )
      return 0;
   FONT_FORMAT( buf, fmt );
   return gl_printWidthRaw( ft_font, buf );
}

int gl_printHeightRaw( const Font *ft_font, int width, const char *text )
{
   FontStash *stsh = font_printStash( ft_font );
   if ( ( stsh == NULL ) || ( text == NULL ) || ( text[0] == '\0' ) )
      return 0;
   /* Counted wide and held below INT_MAX: any number of lines gives a
    * positive height. */
   double            line_height = (double)(int)( 1.5 * stsh->h );
   double            n           = 0.;
   PrintLineIterator iter;
   gl_printLineIteratorInit( &iter, ft_font, text, width );
   while ( gl_printLineIteratorNext( &iter ) )
      n++;
   if ( n < 1. )
      n = 1.;
   return font_round( n * line_height - line_height + stsh->h + 1 );
}

void gl_printLineIteratorInit( PrintLineIterator *iter, const Font *ft_font,
                               const char *text, int width )
{
   memset( iter, 0, sizeof( PrintLineIterator ) );
   iter->text    = text;
   iter->ft_font = ( ft_font != NULL ) ? ft_font : &gl_defFont;
   iter->width   = width;
}

/* Whether ch is a mandatory line break character (BK, CR, LF, NL). */
static int font_isHardBreak( uint32_t ch )
{
   return ( ( ch >= 0x0A ) && ( ch <= 0x0D ) ) || ( ch == 0x85 ) ||
          ( ch == 0x2028 ) || ( ch == 0x2029 );
}

/*
 * Break opportunities for a window of characters.  libunibreak 1.1 works
 * on whole strings, so the characters ahead of the line (colour codes
 * left out) are gathered in a fixed window and analysed together; the
 * window ends one character after a hard break, since the line cannot go
 * past it, and a line longer than the window slides it on.
 */
#define FONT_LB_WINDOW 256
typedef struct FontBreakWindow {
   utf32_t ch[FONT_LB_WINDOW + 1];    /* characters */
   size_t  start[FONT_LB_WINDOW + 1]; /* byte offset of each */
   size_t  end[FONT_LB_WINDOW + 1];   /* byte offset after each */
   char    brk[FONT_LB_WINDOW + 1];   /* break after each */
   int     n;                         /* characters held */
   int     complete;                  /* the last one held ends the text */
} FontBreakWindow;

/* Fills the window from the character ch at [start, end); true when the
 * script call the text is wrapped for must stop (the window is then empty).
 * Each line analyses a window of its own, so a text of many short lines
 * costs up to a window per character: the charge is for what is analysed. */
static int font_fillBreaks( FontBreakWindow *win, const char *text,
                            uint32_t ch, size_t start, size_t end )
{
   static int lb_ready = 0;
   if ( !lb_ready ) {
      init_linebreak();
      lb_ready = 1;
   }
   win->n        = 0;
   win->complete = 0;
   size_t i      = end;
   for ( ;; ) {
      win->ch[win->n]    = ch;
      win->start[win->n] = start;
      win->end[win->n]   = end;
      win->n++;
      if ( ( win->n == FONT_LB_WINDOW + 1 ) ||
           ( ( win->n >= 2 ) && font_isHardBreak( win->ch[win->n - 2] ) ) )
         break;
      ch  = font_nextChar( text, &i, &start );
      end = i;
      if ( ch == 0 ) {
         win->complete = 1;
         break;
      }
   }
   if ( font_charge( win->n, FONT_BREAK_NS ) ) {
      win->n = 0;
      return 1;
   }
   set_linebreaks_utf32( win->ch, win->n, gettext_getLanguage(), win->brk );
   return 0;
}

/* gl_printLineIteratorNext, counting into *measured the characters it
 * measured since its last charge. */
static int font_lineNext( PrintLineIterator *iter, int *measured );

int gl_printLineIteratorNext( PrintLineIterator *iter )
{
   int measured = 0;
   int ret      = font_lineNext( iter, &measured );
   (void)font_charge( measured, FONT_CHAR_NS );
   return ret;
}

static int font_lineNext( PrintLineIterator *iter, int *measured )
{
   if ( iter->dead )
      return 0;
   FontStash *stsh = gl_fontGetStash( iter->ft_font );
   if ( ( stsh == NULL ) || ( iter->text == NULL ) ) {
      iter->dead = 1;
      return 0;
   }
   const char *text = iter->text;
   iter->l_begin = iter->l_end = iter->l_next;
   prev_glyph_index            = 0;
   double w                    = 0.;

   size_t   start, i = iter->l_next;
   uint32_t ch = font_nextChar( text, &i, &start );
   if ( ch == 0 ) {
      iter->l_width = 0;
      iter->l_end = iter->l_next = i;
      iter->dead                 = 1;
      return 1;
   }

   FontBreakWindow win;
   if ( font_fillBreaks( &win, text, ch, start, i ) ) {
      iter->dead = 1;
      return 0;
   }
   int first = 1;
   for ( int k = 0;; ) {
      if ( ++*measured == FONT_CHARGE_CHARS ) {
         *measured = 0;
         if ( font_charge( FONT_CHARGE_CHARS, FONT_CHAR_NS ) ) {
            iter->dead = 1;
            return 0;
         }
      }
      size_t           ch_start = win.start[k], ch_end = win.end[k];
      const FontGlyph *glyph    = gl_fontGetGlyph( stsh, ch );
      if ( ( glyph == NULL ) && font_stopped ) {
         iter->dead = 1;
         return 0;
      }
      double           w_after  = w;
      if ( glyph != NULL )
         w_after = w + glyph->adv_x + gl_fontKernGlyph( stsh, ch, glyph );

      int at_end = win.complete && ( k == win.n - 1 );
      int brk;
      if ( at_end )
         brk = font_isHardBreak( ch ) ? LINEBREAK_MUSTBREAK
                                      : LINEBREAK_ALLOWBREAK;
      else
         brk = win.brk[k];
      int fits = ( iter->width >= font_round( w_after ) );

      if ( ( brk == LINEBREAK_MUSTBREAK ) ||
           ( ( brk == LINEBREAK_ALLOWBREAK ) && !iter->no_soft_breaks ) ) {
         if ( iswspace( (wint_t)ch ) ) {
            iter->l_end   = ch_start;
            iter->l_next  = ch_end;
            iter->l_width = font_round( w );
         } else if ( fits ) {
            iter->l_end = iter->l_next = ch_end;
            iter->l_width              = font_round( w_after );
         }
      }
      if ( !fits ) {
         if ( iter->l_end == iter->l_begin ) {
            /* Nothing fits: cut here, but keep at least one character. */
            if ( first ) {
               iter->l_end = iter->l_next = ch_end;
               iter->l_width              = font_round( w_after );
            } else {
               iter->l_end = iter->l_next = ch_start;
               iter->l_width              = font_round( w );
            }
         }
         /* Nothing left after this line: no phantom empty line follows. */
         if ( text[iter->l_next] == '\0' )
            iter->dead = 1;
         return 1;
      }
      if ( brk == LINEBREAK_MUSTBREAK )
         return 1;

      w     = w_after;
      first = 0;
      if ( at_end ) {
         iter->l_width = font_round( w_after );
         iter->l_end = iter->l_next = strlen( text );
         iter->dead                 = 1;
         return 1;
      }
      k++;
      if ( k == win.n - 1 && !win.complete ) {
         /* The last character held has no lookahead: slide the window on. */
         if ( font_fillBreaks( &win, text, win.ch[k], win.start[k], win.end[k] ) ) {
            iter->dead = 1;
            return 0;
         }
         k = 0;
      }
      ch = win.ch[k];
   }
}

/* Colour store and restore. */

void gl_printRestoreInit( FontRestore *restore )
{
   restore->col = NULL;
}

void gl_printRestoreClear( void )
{
   font_lastCol = NULL;
}

void gl_printRestoreLast( void )
{
   if ( font_lastCol != NULL )
      font_restoreLast = 1;
}

void gl_printRestore( const FontRestore *restore )
{
   if ( restore->col != NULL ) {
      font_lastCol     = restore->col;
      font_restoreLast = 1;
   }
}

/*
 * Only the first max bytes are read: a code whose letter would lie beyond
 * them is not counted, so a caller may pass a piece of a buffer that is
 * not terminated there.
 */
void gl_printStoreMax( FontRestore *restore, const char *text, int max )
{
   const Colour *col = restore->col;
   for ( int i = 0; ( i < max ) && ( text[i] != '\0' ); ) {
      if ( ( text[i] == '#' ) && ( i + 1 < max ) && ( text[i + 1] != '\0' ) ) {
         if ( text[i + 1] != '#' )
            col = gl_fontGetColour( (unsigned char)text[i + 1] );
         i += 2;
      } else
         i++;
   }
   restore->col = col;
}

void gl_printStore( FontRestore *restore, const char *text )
{
   gl_printStoreMax( restore, text, INT_MAX );
}
