/*
 * 2D drawing primitives in screen coordinates.
 */
#include "opengl_render.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "log.h"
#include "opengl.h"
#include "opengl_vbo.h"

static void gl_uniformColour( GLint location, const Colour *c )
{
   if ( c == NULL )
      c = &cWhite;
   glUniform4f( location, c->r, c->g, c->b, c->a );
}

/* The texture matrix for a region; flipped images read t as 1 - t. */
static Matrix4 gl_texMatrix( const Texture *t, double tx, double ty, double tw,
                             double th )
{
   Matrix4 m = gl_Matrix4_Identity();
   if ( t->flags & TEX_FLIPPED ) {
      m.m[5]  = -1.f;
      m.m[13] = 1.f;
   }
   gl_Matrix4_Translate( &m, tx, ty );
   gl_Matrix4_Scale( &m, tw, th );
   return m;
}

/* Draws the unit square strip with the attribute bound; leaves program 0. */
static void gl_drawSquare( GLint vertex, Vbo *vbo )
{
   glEnableVertexAttribArray( vertex );
   gl_vboActivateAttribOffset( vbo, vertex, 2, GL_FLOAT, 0 );
   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   glDisableVertexAttribArray( vertex );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   glUseProgram( 0 );
}

void gl_blitTexture( const Texture *texture, double x, double y, double w,
                     double h, double tx, double ty, double tw, double th,
                     const Colour *c, double angle )
{
   /* An image whose decoding gave up (the game is quitting) shows nothing. */
   GLuint tex = gl_texGL( texture );
   if ( tex == 0 && texture->pending != NULL )
      return;
   glUseProgram( shaders.texture.program );
   glActiveTexture( GL_TEXTURE0 );
   glBindTexture( GL_TEXTURE_2D, tex );

   Matrix4 projection = gl_view_matrix;
   if ( angle == 0. ) {
      gl_Matrix4_Translate( &projection, x, y );
   } else {
      gl_Matrix4_Translate( &projection, x + w / 2., y + h / 2. );
      gl_Matrix4_Rotate2d( &projection, angle );
      gl_Matrix4_Translate( &projection, -w / 2., -h / 2. );
   }
   gl_Matrix4_Scale( &projection, w, h );
   Matrix4 tex_mat = gl_texMatrix( texture, tx, ty, tw, th );

   gl_uniformColour( shaders.texture.color, c );
   gl_Matrix4_Uniform( shaders.texture.projection, &projection );
   gl_Matrix4_Uniform( shaders.texture.tex_mat, &tex_mat );
   gl_drawSquare( shaders.texture.vertex, gl_squareVBO );
}

void gl_blitScale( const Texture *texture, double x, double y, double w,
                   double h, const Colour *c )
{
   gl_blitTexture( texture, x, y, w, h, 0., 0., texture->srw, texture->srh, c,
                   0. );
}

/* Whether a drawn rectangle at (x, y) of size (w, h) is more than its own size off the viewport. */
static int gl_culled( double x, double y, double w, double h )
{
   /* Written so that a quad at no real place (a NaN) is culled too. */
   return !( x >= -w && x <= gl_screen.vp_w + w && y >= -h && y <= gl_screen.vp_h + h );
}

/*
 * Most of a sprite's cell (a ship, an explosion) is empty space, and a
 * software renderer pays for every pixel of the quad: each one samples the
 * sheet, a ship's anisotropically.
 * Pixels outside the box of the cell that can show (gl_texShown) blend
 * nothing into the frame, so the draw is cut to that box: by the scissor
 * for a sprite drawn alone, which leaves every drawn pixel as it was, or by
 * cutting the quad itself for a queued one (gl_spriteBatchBegin), which
 * moves its texture coordinates only by rounding.  It only does so where
 * that is certain: at 1:1 or larger (a texel at least a pixel, so the
 * sampler reads no farther than the box's border allows), under the usual
 * alpha blending, without another scissor or a rotating view.
 */

/* Whether the state lets a sprite be cut: the usual alpha blending, no
 * scissor, a view that does not turn.  Gives the viewport. */
static int gl_spriteCutState( GLint vp[4] )
{
   const float *m = gl_view_matrix.m;
   if ( m[1] != 0.f || m[4] != 0.f || m[3] != 0.f || m[7] != 0.f || m[15] != 1.f ||
        glIsEnabled( GL_SCISSOR_TEST ) || !glIsEnabled( GL_BLEND ) )
      return 0;
   /* A source of alpha 0 must leave the destination as it is. */
   GLint src = 0, dst = 0, dsta = 0, eq = 0, eqa = 0;
   glGetIntegerv( GL_BLEND_SRC_RGB, &src );
   glGetIntegerv( GL_BLEND_DST_RGB, &dst );
   glGetIntegerv( GL_BLEND_DST_ALPHA, &dsta );
   glGetIntegerv( GL_BLEND_EQUATION_RGB, &eq );
   glGetIntegerv( GL_BLEND_EQUATION_ALPHA, &eqa );
   if ( src != GL_SRC_ALPHA || dst != GL_ONE_MINUS_SRC_ALPHA || eq != GL_FUNC_ADD ||
        eqa != GL_FUNC_ADD || ( dsta != GL_ONE_MINUS_SRC_ALPHA && dsta != GL_ONE ) )
      return 0;
   glGetIntegerv( GL_VIEWPORT, vp );
   return 1;
}

/* The part of a cell that can show as fractions of the quad (u0, v0, u1,
 * v1; v from the quad's bottom), where the cut is certain for a quad of
 * W x H screen units under viewport vp.  Returns -1 when the cell shows
 * nothing at all, 1 with the part, 0 when the quad has to be drawn whole. */
static int gl_spriteShown( const Texture *sa, const Texture *sb, double inter, int sx, int sy,
                           double W, double H, const GLint vp[4], double part[4] )
{
   int box[4], other[4];
   if ( sb == NULL || inter == 1. ) {
      if ( !gl_texShown( sa, sx, sy, box ) )
         return 0;
   } else if ( inter == 0. ) {
      if ( !gl_texShown( sb, sx, sy, box ) )
         return 0;
   } else {
      if ( !gl_texShown( sa, sx, sy, box ) || !gl_texShown( sb, sx, sy, other ) )
         return 0;
   }
   /* The second sheet is read through the first one's cells. */
   if ( sb != NULL && inter != 1. &&
        ( sb->sw != sa->sw || sb->sh != sa->sh || sb->sx != sa->sx || sb->sy != sa->sy ) )
      return 0;
   if ( sb != NULL && inter != 1. && inter != 0. ) {
      if ( other[0] < other[2] && other[1] < other[3] ) {
         if ( box[0] < box[2] && box[1] < box[3] ) {
            box[0] = std::min( box[0], other[0] );
            box[1] = std::min( box[1], other[1] );
            box[2] = std::max( box[2], other[2] );
            box[3] = std::max( box[3], other[3] );
         } else
            memcpy( box, other, sizeof( box ) );
      }
   }
   const float *m = gl_view_matrix.m;
   /* Window pixels per screen unit along each axis. */
   double kx = 0.5 * vp[2] * m[0], ky = 0.5 * vp[3] * m[5];
   if ( W * kx < sa->sw || H * ky < sa->sh )
      return 0;
   if ( box[0] >= box[2] || box[1] >= box[3] )
      return -1;
   /* Columns from the cell's left; rows from its top, which is the quad's top. */
   part[0] = box[0] / sa->sw;
   part[2] = box[2] / sa->sw;
   part[1] = 1. - box[3] / sa->sh;
   part[3] = 1. - box[1] / sa->sh;
   return 1;
}

/*
 * A ship turned part way leaves the corners of its box empty, and the
 * renderer shades every pixel a quad covers.  A queued sprite is drawn as
 * its box with those corners cut off along the diagonals where the sheet
 * says nothing shows there (gl_texShownSlant), as a fan of triangles.
 * Each cut costs the shading of the blocks of pixels along two more edges
 * (the cut and the triangle edge behind it), so a corner is only cut where
 * that spares more pixels than SPRITE_CUT_MIN.  A triangle's texture
 * coordinates are its own sums, equal to the quad's but for the last bits;
 * the anisotropic filter of a mipmapped sheet steps with those bits when
 * it magnifies, so such sheets are only cut at 1:1, flight's usual zoom,
 * where it reads the same texels with the same weights.
 */
#define SPRITE_CUT_MIN   128.
#define SPRITE_OUTLINE_N 8

/* A convex outline: its corners as fractions of the quad (v from the
 * quad's bottom), in order round it. */
typedef struct SpriteOutline {
   int    n;
   double u[SPRITE_OUTLINE_N], v[SPRITE_OUTLINE_N];
} SpriteOutline;

/* The part (u0, v0, u1, v1) of the quad as an outline. */
static void gl_outlineQuad( const double part[4], SpriteOutline *o )
{
   o->n = 4;
   o->u[0] = o->u[3] = part[0];
   o->u[1] = o->u[2] = part[2];
   o->v[0] = o->v[1] = part[1];
   o->v[2] = o->v[3] = part[3];
}

/* Twice the area of a polygon of n corners (x, y), scaled by (px, py). */
static double gl_outlineArea2( const double *x, const double *y, int n, double px, double py )
{
   double a = 0.;
   for ( int i = 0; i < n; i++ ) {
      int j = ( i + 1 ) % n;
      a += ( x[i] * y[j] - x[j] * y[i] ) * px * py;
   }
   return fabs( a );
}

/* Cuts the convex polygon (x, y) of *n corners to where a X + b Y <= c.
 * Returns 0, leaving it as it was, when the result would not fit. */
static int gl_outlineClip( double *x, double *y, int *n, double a, double b, double c )
{
   double ox[SPRITE_OUTLINE_N], oy[SPRITE_OUTLINE_N];
   int    m = 0;
   for ( int i = 0; i < *n; i++ ) {
      int    j  = ( i + 1 ) % *n;
      double fi = a * x[i] + b * y[i] - c, fj = a * x[j] + b * y[j] - c;
      if ( fi <= 0. ) {
         if ( m == SPRITE_OUTLINE_N )
            return 0;
         ox[m]   = x[i];
         oy[m++] = y[i];
      }
      if ( ( fi < 0. && fj > 0. ) || ( fi > 0. && fj < 0. ) ) {
         if ( m == SPRITE_OUTLINE_N )
            return 0;
         double t = fi / ( fi - fj );
         ox[m]    = x[i] + ( x[j] - x[i] ) * t;
         oy[m++]  = y[i] + ( y[j] - y[i] ) * t;
      }
   }
   memcpy( x, ox, sizeof( double ) * m );
   memcpy( y, oy, sizeof( double ) * m );
   *n = m;
   return 1;
}

/* The outline of what a cell can show (sheets as gl_spriteShown takes
 * them) on a quad of W x H screen units whose part is known to show: the
 * part itself, with the corners cut that are worth cutting. */
static void gl_spriteOutline( const Texture *sa, const Texture *sb, double inter, int sx,
                              int sy, double W, double H, const GLint vp[4],
                              const double part[4], SpriteOutline *o )
{
   /* The part in cell texels: X across, Y down from the cell's top. */
   double x[SPRITE_OUTLINE_N] = { part[0], part[2], part[2], part[0] };
   double y[SPRITE_OUTLINE_N] = { 1. - part[1], 1. - part[1], 1. - part[3], 1. - part[3] };
   int    n                   = 4;
   for ( int i = 0; i < n; i++ ) {
      x[i] *= sa->sw;
      y[i] *= sa->sh;
   }
   int slant[4], other[4];
   int ok = 1, cut = 0;
   if ( sb == NULL || inter == 1. )
      ok = gl_texShownSlant( sa, sx, sy, slant );
   else if ( inter == 0. )
      ok = gl_texShownSlant( sb, sx, sy, slant );
   else {
      ok = gl_texShownSlant( sa, sx, sy, slant ) && gl_texShownSlant( sb, sx, sy, other );
      if ( ok ) {
         slant[0] = std::min( slant[0], other[0] );
         slant[1] = std::max( slant[1], other[1] );
         slant[2] = std::min( slant[2], other[2] );
         slant[3] = std::max( slant[3], other[3] );
      }
   }
   const float *m = gl_view_matrix.m;
   /* Window pixels per texel. */
   double px = 0.5 * vp[2] * m[0] * W / sa->sw, py = 0.5 * vp[3] * m[5] * H / sa->sh;
   int    mipmapped = ( sa->flags & TEX_MIPMAPS ) || ( sb != NULL && ( sb->flags & TEX_MIPMAPS ) );
   if ( mipmapped && ( fabs( px - 1. ) > 1e-6 || fabs( py - 1. ) > 1e-6 ) )
      ok = 0;
   if ( ok ) {
      const double cuts[4][3] = { { -1., -1., -(double)slant[0] },
                                  { 1., 1., (double)slant[1] },
                                  { -1., 1., -(double)slant[2] },
                                  { 1., -1., (double)slant[3] } };
      for ( const auto &k : cuts ) {
         double cx[SPRITE_OUTLINE_N], cy[SPRITE_OUTLINE_N];
         int    cn = n;
         memcpy( cx, x, sizeof( cx ) );
         memcpy( cy, y, sizeof( cy ) );
         if ( !gl_outlineClip( cx, cy, &cn, k[0], k[1], k[2] ) || cn < 3 )
            continue;
         double spared = 0.5 * ( gl_outlineArea2( x, y, n, px, py ) -
                                 gl_outlineArea2( cx, cy, cn, px, py ) );
         if ( spared < SPRITE_CUT_MIN )
            continue;
         memcpy( x, cx, sizeof( cx ) );
         memcpy( y, cy, sizeof( cy ) );
         n   = cn;
         cut = 1;
      }
   }
   if ( !cut ) {
      gl_outlineQuad( part, o );
      return;
   }
   o->n = n;
   for ( int i = 0; i < n; i++ ) {
      o->u[i] = x[i] / sa->sw;
      o->v[i] = 1. - y[i] / sa->sh;
   }
}

/* Sets the scissor to what a sprite's quad (x, y, W, H) can show.  Returns
 * -1 when it shows nothing at all, 1 when the scissor was set
 * (gl_clipSpriteEnd undoes it), 0 when the draw goes ahead whole. */
static int gl_clipSprite( const Texture *sa, const Texture *sb, double inter, int sx, int sy,
                          double x, double y, double W, double H )
{
   GLint  vp[4];
   double part[4];
   if ( !gl_spriteCutState( vp ) )
      return 0;
   int shown = gl_spriteShown( sa, sb, inter, sx, sy, W, H, vp, part );
   if ( shown <= 0 )
      return shown;
   const float *m = gl_view_matrix.m;
   double X0 = x + W * part[0], X1 = x + W * part[2];
   double Y0 = y + H * part[1], Y1 = y + H * part[3];
   double wx0 = vp[0] + 0.5 * vp[2] * ( m[0] * X0 + m[12] + 1. );
   double wx1 = vp[0] + 0.5 * vp[2] * ( m[0] * X1 + m[12] + 1. );
   double wy0 = vp[1] + 0.5 * vp[3] * ( m[5] * Y0 + m[13] + 1. );
   double wy1 = vp[1] + 0.5 * vp[3] * ( m[5] * Y1 + m[13] + 1. );
   /* A box larger than the window is no saving; one with a corner at no
    * real place, or beyond an int, is none either.  Compared before the
    * corners become whole pixels, which would overflow. */
   if ( !( fabs( wx0 ) <= 65536. && fabs( wx1 ) <= 65536. && fabs( wy0 ) <= 65536. &&
           fabs( wy1 ) <= 65536. ) )
      return 0;
   /* A pixel of margin for rounding. */
   int px0 = (int)floor( wx0 ) - 1, px1 = (int)ceil( wx1 ) + 1;
   int py0 = (int)floor( wy0 ) - 1, py1 = (int)ceil( wy1 ) + 1;
   if ( !( px0 < px1 && py0 < py1 ) )
      return 0;
   glScissor( px0, py0, px1 - px0, py1 - py0 );
   glEnable( GL_SCISSOR_TEST );
   return 1;
}

static void gl_clipSpriteEnd( int clipped )
{
   if ( clipped > 0 )
      gl_clipRectEnd();
}

/*
 * Queued sprites.  A crowded system draws hundreds of ships and explosions,
 * and a software renderer pays a fixed price on the calling thread for
 * every draw.  Between gl_spriteBatchBegin and gl_spriteBatchEnd sprites
 * are queued instead, in runs of one sheet (or pair of sheets) drawn by one
 * call each, in the queue of runs the trails share (gl_runQueue).
 */

/* One corner of a queued sprite, as "sprite.vert" reads it. */
typedef struct SpriteVertex {
   GLfloat pos[4]; /* clip space */
   GLfloat s, t;   /* texture */
   GLfloat col[4]; /* the tint */
   GLfloat inter;  /* the first sheet's share */
} SpriteVertex;

/* Shapes drawn by one call: their kind and key (for sprites, their sheets,
 * the second 0 for one sheet alone), the box of them all and each one's box
 * (a pixel wider all round for the edge pixels a quad touches), their
 * corners as the kind's vertices and the corners of their triangles. */
struct GlRun {
   const GlRunKind           *kind;
   GLuint                     key[2];
   GlBox                      all;
   std::vector<GlBox>         boxes;
   std::vector<unsigned char> verts;
   std::vector<GLuint>        indices;
};

/* Per frame: the runs queued, the first gl_nruns of gl_runs (the rest keep
 * their memory for later frames). */
static std::vector<GlRun> gl_runs;
static int                gl_nruns = 0;

/* Per frame: whether sprites are queued and the state they are drawn under
 * (taken at gl_spriteBatchBegin). */
static int   sprite_queueOn = 0;
static int   sprite_cutOk   = 0;
static GLint sprite_vp[4];
/* Whole run: the buffers the sprite runs stream through. */
static GlBatchVbo sprite_vbo = { 0, NULL };
static GlBatchVbo sprite_ibo = { 0, NULL };

static int gl_boxesMeet( const GlBox *a, const GlBox *b )
{
   return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}

int gl_boxMeetsAny( const GlBox *b, const GlBox *all, const GlBox *boxes, int n )
{
   if ( !gl_boxesMeet( all, b ) )
      return 0;
   for ( int i = 0; i < n; i++ )
      if ( gl_boxesMeet( &boxes[i], b ) )
         return 1;
   return 0;
}

/* Whether a box meets any shape of a run. */
static int gl_runMeetsBox( const GlRun *run, const GlBox *b )
{
   return gl_boxMeetsAny( b, &run->all, run->boxes.data(), (int)run->boxes.size() );
}

GlRun *gl_runQueue( const GlRunKind *kind, GLuint k0, GLuint k1, const GlBox *box )
{
   GlRun *run = NULL;
   for ( int i = gl_nruns - 1; i >= 0; i-- ) {
      GlRun *r = &gl_runs[i];
      if ( r->kind == kind && r->key[0] == k0 && r->key[1] == k1 ) {
         run = r;
         break;
      }
      if ( gl_runMeetsBox( r, box ) )
         break;
   }
   if ( run == NULL ) {
      if ( gl_nruns == (int)gl_runs.size() )
         gl_runs.emplace_back();
      run         = &gl_runs[gl_nruns++];
      run->kind   = kind;
      run->key[0] = k0;
      run->key[1] = k1;
      run->all    = *box;
   }
   run->all.x0 = fmin( run->all.x0, box->x0 );
   run->all.y0 = fmin( run->all.y0, box->y0 );
   run->all.x1 = fmax( run->all.x1, box->x1 );
   run->all.y1 = fmax( run->all.y1, box->y1 );
   run->boxes.push_back( *box );
   return run;
}

void *gl_runVerts( GlRun *run, size_t bytes, size_t *before )
{
   *before = run->verts.size();
   run->verts.resize( *before + bytes );
   return run->verts.data() + *before;
}

void gl_runIndices( GlRun *run, const GLuint *indices, int n )
{
   run->indices.insert( run->indices.end(), indices, indices + n );
}

void gl_runFlush( void )
{
   int n = gl_nruns;
   for ( int r = 0; r < n; r++ ) {
      GlRun *run = &gl_runs[r];
      run->kind->draw( run->key, run->verts.data(), run->verts.size(), run->indices.data(),
                       (int)run->indices.size() );
      run->verts.clear();
      run->indices.clear();
      run->boxes.clear();
   }
   if ( n > 0 )
      glUseProgram( 0 );
   gl_nruns = 0;
}

/* The triangles covering an outline on a quad of W x H, as three corners
 * each; gives how many.  Triangles meeting along an edge shade the blocks
 * of pixels along it twice, so the shortest edges are chosen.  A quad gets
 * the unit square's strip: whole quads draw as they always have. */
static int gl_outlineTriangles( const SpriteOutline *o, double W, double H, int *tri )
{
   if ( o->n == 4 ) {
      static const int strip[6] = { 0, 1, 3, 3, 1, 2 };
      memcpy( tri, strip, sizeof( strip ) );
      return 2;
   }
   int idx[SPRITE_OUTLINE_N], n = o->n, k = 0;
   for ( int i = 0; i < n; i++ )
      idx[i] = i;
   while ( n > 3 ) {
      int    best = 0;
      double bestLen = HUGE_VAL;
      for ( int i = 0; i < n; i++ ) {
         int    a = idx[( i + n - 1 ) % n], b = idx[( i + 1 ) % n];
         double len = hypot( ( o->u[a] - o->u[b] ) * W, ( o->v[a] - o->v[b] ) * H );
         if ( len < bestLen ) {
            bestLen = len;
            best    = i;
         }
      }
      tri[k++] = idx[( best + n - 1 ) % n];
      tri[k++] = idx[best];
      tri[k++] = idx[( best + 1 ) % n];
      memmove( &idx[best], &idx[best + 1], sizeof( int ) * ( n - best - 1 ) );
      n--;
   }
   tri[k++] = idx[0];
   tri[k++] = idx[1];
   tri[k++] = idx[2];
   return k / 3;
}

/* Draws a run of sprites, with the program of one sheet or of two. */
static void gl_spriteRunDraw( const GLuint key[2], const void *verts, size_t bytes,
                              const GLuint *indices, int nindices )
{
   GLint vertex, tex, colour, blend;
   if ( key[1] == 0 ) {
      glUseProgram( shaders.sprite.program );
      vertex = shaders.sprite.vertex;
      tex    = shaders.sprite.vertex_tex;
      colour = shaders.sprite.colour;
      blend  = -1;
   } else {
      const Shader_sprite_interpolate *shd = &shaders.sprite_interpolate;
      glUseProgram( shd->program );
      glUniform1i( shd->sampler1, 0 );
      glUniform1i( shd->sampler2, 1 );
      glActiveTexture( GL_TEXTURE1 );
      glBindTexture( GL_TEXTURE_2D, key[1] );
      glActiveTexture( GL_TEXTURE0 );
      vertex = shd->vertex;
      tex    = shd->vertex_tex;
      colour = shd->colour;
      blend  = shd->blend;
   }
   glBindTexture( GL_TEXTURE_2D, key[0] );
   const GlBatchAttrib attribs[] = { { vertex, 4, offsetof( SpriteVertex, pos ) },
                                     { tex, 2, offsetof( SpriteVertex, s ) },
                                     { colour, 4, offsetof( SpriteVertex, col ) },
                                     { blend, 1, offsetof( SpriteVertex, inter ) } };
   gl_drawBatchElements( &sprite_vbo, &sprite_ibo, GL_TRIANGLES, verts,
                         (int)( bytes / sizeof( SpriteVertex ) ), sizeof( SpriteVertex ),
                         attribs, sizeof( attribs ) / sizeof( attribs[0] ), indices, nindices );
}

static const GlRunKind sprite_kind = { gl_spriteRunDraw };

/* Queues the part (u0, v0, u1, v1 of the quad) of a quad (x, y, W, H)
 * showing the region (tx, ty, tw, th) of texture tex (named ta), blended
 * with tb (0: none) by inter.  The corners go through the matrices a quad
 * drawn alone would have, in floats: a whole quad covers the same pixels
 * and reads the same texels. */
static void gl_spriteQueue( const Texture *tex, GLuint ta, GLuint tb, double inter, double x,
                            double y, double W, double H, double tx, double ty, double tw,
                            double th, const double part[4], const SpriteOutline *o,
                            const Colour *c )
{
   if ( c == NULL )
      c = &cWhite;
   GlBox  box = { fmin( x + W * part[0], x + W * part[2] ) - 1.,
                  fmin( y + H * part[1], y + H * part[3] ) - 1.,
                  fmax( x + W * part[0], x + W * part[2] ) + 1.,
                  fmax( y + H * part[1], y + H * part[3] ) + 1. };
   GlRun *run = gl_runQueue( &sprite_kind, ta, tb, &box );

   Matrix4 projection = gl_view_matrix;
   gl_Matrix4_Translate( &projection, x, y );
   gl_Matrix4_Scale( &projection, W, H );
   Matrix4 tex_mat = gl_texMatrix( tex, tx, ty, tw, th );
   /* Each corner once, so triangles sharing an edge share it exactly, and
    * the renderer shades it once. */
   size_t        before;
   SpriteVertex *sv   = (SpriteVertex *)gl_runVerts( run, o->n * sizeof( SpriteVertex ), &before );
   GLuint        base = (GLuint)( before / sizeof( SpriteVertex ) );
   for ( int i = 0; i < o->n; i++, sv++ ) {
      GLfloat u = (GLfloat)o->u[i], v = (GLfloat)o->v[i];
      GLfloat st[4];
      gl_Matrix4_Vertex( &projection, u, v, sv->pos );
      gl_Matrix4_Vertex( &tex_mat, u, v, st );
      sv->s      = st[0];
      sv->t      = st[1];
      sv->col[0] = c->r;
      sv->col[1] = c->g;
      sv->col[2] = c->b;
      sv->col[3] = c->a;
      sv->inter  = (GLfloat)inter;
   }
   int    tri[3 * ( SPRITE_OUTLINE_N - 2 )];
   GLuint ind[3 * ( SPRITE_OUTLINE_N - 2 )];
   int    ntri = gl_outlineTriangles( o, W, H, tri );
   for ( int i = 0; i < 3 * ntri; i++ )
      ind[i] = base + (GLuint)tri[i];
   gl_runIndices( run, ind, 3 * ntri );
}

void gl_spriteBatchBegin( void )
{
   gl_spriteBatchFlush();
   sprite_queueOn = 1;
   sprite_cutOk   = gl_spriteCutState( sprite_vp );
}

void gl_spriteBatchFlush( void )
{
   gl_runFlush();
}

void gl_spriteBatchEnd( void )
{
   gl_spriteBatchFlush();
   sprite_queueOn = 0;
}

void gl_spriteBatchFree( void )
{
   gl_nruns = 0;
   gl_runs.clear();
   gl_runs.shrink_to_fit();
   gl_batchVboFree( &sprite_vbo );
   gl_batchVboFree( &sprite_ibo );
}

/* A sprite's cell sx, sy of sa (blended with sb by inter when sb is given
 * and inter is not 1) onto the quad (x, y, W, H): queued when sprites are,
 * else drawn at once. */
static void gl_spriteDraw( const Texture *sa, const Texture *sb, double inter, double x,
                           double y, double W, double H, int sx, int sy, const Colour *c )
{
   double tx = sa->sw * sx / sa->w;
   double ty = sa->sh * ( sa->sy - sy - 1 ) / sa->h;
   if ( inter == 1. )
      sb = NULL;
   /* Only the sheets that show are uploaded, which makes their boxes known.
    * At inter 0 that is sb alone: sa lends the quad no more than its cell's
    * place and size, known from its file's header, so a ship's body sheet
    * is not decoded while its engine glows in full.  It still counts as
    * drawn, so one uploaded before keeps its pixels while its sprite shows. */
   int    drawA = ( sb == NULL || inter != 0. );
   /* A sheet still decoding on the pool (a ship just arrived) shows from a
    * later frame on: no frame waits for it. */
   if ( ( drawA && !gl_texReady( sa ) ) || ( sb != NULL && !gl_texReady( sb ) ) )
      return;
   GLuint ta = 0, tb = 0;
   if ( drawA )
      ta = gl_texGL( sa );
   else
      gl_texTouch( sa );
   if ( sb != NULL )
      tb = gl_texGL( sb );
   if ( ( drawA && ta == 0 && sa->pending != NULL ) || ( tb == 0 && sb != NULL && sb->pending != NULL ) )
      return;

   if ( sprite_queueOn ) {
      double        part[4] = { 0., 0., 1., 1. };
      SpriteOutline o;
      int shown = sprite_cutOk ? gl_spriteShown( sa, sb, inter, sx, sy, W, H, sprite_vp, part )
                               : 0;
      if ( shown < 0 )
         return;
      if ( shown > 0 )
         gl_spriteOutline( sa, sb, inter, sx, sy, W, H, sprite_vp, part, &o );
      else
         gl_outlineQuad( part, &o );
      if ( sb == NULL )
         gl_spriteQueue( sa, ta, 0, 1., x, y, W, H, tx, ty, sa->srw, sa->srh, part, &o, c );
      else if ( inter == 0. )
         gl_spriteQueue( sb, tb, 0, 1., x, y, W, H, tx, ty, sa->srw, sa->srh, part, &o, c );
      else
         gl_spriteQueue( sa, ta, tb, inter, x, y, W, H, tx, ty, sa->srw, sa->srh, part, &o,
                         c );
      return;
   }

   int clipped = gl_clipSprite( sa, sb, inter, sx, sy, x, y, W, H );
   if ( clipped < 0 )
      return;
   if ( sb == NULL )
      gl_blitTexture( sa, x, y, W, H, tx, ty, sa->srw, sa->srh, c, 0. );
   else if ( inter == 0. )
      gl_blitTexture( sb, x, y, W, H, tx, ty, sa->srw, sa->srh, c, 0. );
   else {
      glUseProgram( shaders.texture_interpolate.program );
      glActiveTexture( GL_TEXTURE1 );
      glBindTexture( GL_TEXTURE_2D, tb );
      glActiveTexture( GL_TEXTURE0 );
      glBindTexture( GL_TEXTURE_2D, ta );

      Matrix4 projection = gl_view_matrix;
      gl_Matrix4_Translate( &projection, x, y );
      gl_Matrix4_Scale( &projection, W, H );
      Matrix4 tex_mat = gl_texMatrix( sa, tx, ty, sa->srw, sa->srh );

      glUniform1i( shaders.texture_interpolate.sampler1, 0 );
      glUniform1i( shaders.texture_interpolate.sampler2, 1 );
      gl_uniformColour( shaders.texture_interpolate.color, c );
      glUniform1f( shaders.texture_interpolate.inter, inter );
      gl_Matrix4_Uniform( shaders.texture_interpolate.projection, &projection );
      gl_Matrix4_Uniform( shaders.texture_interpolate.tex_mat, &tex_mat );
      gl_drawSquare( shaders.texture_interpolate.vertex, gl_squareVBO );
   }
   gl_clipSpriteEnd( clipped );
}

void gl_blitSprite( const Texture *sprite, double bx, double by, int sx, int sy,
                    const Colour *c )
{
   double z = gl_cameraZoom();
   double x, y;
   gl_gameToScreenCoords( &x, &y, bx - sprite->sw / 2., by - sprite->sh / 2. );
   if ( gl_culled( x, y, sprite->sw * z, sprite->sh * z ) )
      return;
   gl_spriteDraw( sprite, NULL, 1., x, y, sprite->sw * z, sprite->sh * z, sx, sy, c );
}

void gl_blitSpriteInterpolateScale( const Texture *sa, const Texture *sb,
                                    double inter, double bx, double by,
                                    double scalew, double scaleh, int sx,
                                    int sy, const Colour *c )
{
   double z = gl_cameraZoom();
   double x, y;
   gl_gameToScreenCoords( &x, &y, bx - 0.5 * scalew * sa->sw,
                          by - 0.5 * scaleh * sa->sh );
   double W = scalew * z * sa->sw, H = scaleh * z * sa->sh;
   if ( gl_culled( x, y, W, H ) )
      return;
   gl_spriteDraw( sa, sb, inter, x, y, W, H, sx, sy, c );
}

void gl_renderRect( double x, double y, double w, double h, const Colour *c )
{
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x, y );
   gl_Matrix4_Scale( &H, w, h );
   gl_renderRectH( &H, c, 1 );
}

void gl_renderRectH( const Matrix4 *H, const Colour *c, int filled )
{
   glUseProgram( shaders.solid.program );
   gl_uniformColour( shaders.solid.color, c );
   gl_Matrix4_Uniform( shaders.solid.projection, H );
   glEnableVertexAttribArray( shaders.solid.vertex );
   if ( filled ) {
      gl_vboActivateAttribOffset( gl_squareVBO, shaders.solid.vertex, 2,
                                  GL_FLOAT, 0 );
      glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   } else {
      gl_vboActivateAttribOffset( gl_squareEmptyVBO, shaders.solid.vertex, 2,
                                  GL_FLOAT, 0 );
      glDrawArrays( GL_LINE_STRIP, 0, 5 );
   }
   glDisableVertexAttribArray( shaders.solid.vertex );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   glUseProgram( 0 );
}

void gl_renderShader( double x, double y, double w, double h, double r,
                      const SimpleShader *shd, const Colour *c, int center )
{
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x, y );
   if ( r != 0. )
      gl_Matrix4_Rotate2d( &H, r );
   gl_Matrix4_Scale( &H, w, h );
   glUniform2f( shd->dimensions, w, h );
   gl_renderShaderH( shd, &H, c, center );
}

void gl_renderShaderH( const SimpleShader *shd, const Matrix4 *H,
                       const Colour *c, int center )
{
   if ( c != NULL )
      gl_uniformColour( shd->color, c );
   gl_Matrix4_Uniform( shd->projection, H );
   gl_drawSquare( shd->vertex, center ? gl_circleVBO : gl_squareVBO );
}

void gl_drawCircle( double x, double y, double r, const Colour *c, int filled )
{
   glUseProgram( shaders.circle.program );
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x, y );
   gl_Matrix4_Scale( &H, r, r );
   glUniform2f( shaders.circle.dimensions, r, r );
   glUniform1i( shaders.circle.parami, filled ? 1 : 0 );
   gl_renderShaderH( &shaders.circle, &H, c, 1 );
}

void gl_drawBatchIndexed( GlBatchVbo *vbo, GLenum mode, const void *data, int n,
                          GLsizei stride, const GlBatchAttrib *attribs, int nattribs,
                          int nindices )
{
   /* A name from a context since closed means nothing in this one. */
   if ( vbo->id == 0 || vbo->context != gl_screen.context ) {
      glGenBuffers( 1, &vbo->id );
      vbo->context = gl_screen.context;
   }
   glBindBuffer( GL_ARRAY_BUFFER, vbo->id );
   glBufferData( GL_ARRAY_BUFFER, (GLsizeiptr)n * stride, data, GL_STREAM_DRAW );
   for ( int i = 0; i < nattribs; i++ ) {
      if ( attribs[i].attrib < 0 )
         continue;
      glEnableVertexAttribArray( attribs[i].attrib );
      glVertexAttribPointer( attribs[i].attrib, attribs[i].size, GL_FLOAT, GL_FALSE, stride,
                             (const void *)attribs[i].offset );
   }
   if ( nindices < 0 )
      glDrawArrays( mode, 0, n );
   else
      glDrawElements( mode, nindices, GL_UNSIGNED_INT, NULL );
   for ( int i = 0; i < nattribs; i++ )
      if ( attribs[i].attrib >= 0 )
         glDisableVertexAttribArray( attribs[i].attrib );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
}

void gl_drawBatch( GlBatchVbo *vbo, GLenum mode, const void *data, int n, GLsizei stride,
                   const GlBatchAttrib *attribs, int nattribs )
{
   gl_drawBatchIndexed( vbo, mode, data, n, stride, attribs, nattribs, -1 );
}

void gl_drawBatchElements( GlBatchVbo *vbo, GlBatchVbo *ibo, GLenum mode, const void *data,
                           int n, GLsizei stride, const GlBatchAttrib *attribs, int nattribs,
                           const GLuint *indices, int nindices )
{
   if ( ibo->id == 0 || ibo->context != gl_screen.context ) {
      glGenBuffers( 1, &ibo->id );
      ibo->context = gl_screen.context;
   }
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, ibo->id );
   glBufferData( GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)nindices * sizeof( GLuint ), indices,
                 GL_STREAM_DRAW );
   gl_drawBatchIndexed( vbo, mode, data, n, stride, attribs, nattribs, nindices );
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, 0 );
}

void gl_batchVboFree( GlBatchVbo *vbo )
{
   if ( vbo->id != 0 && vbo->context != NULL && vbo->context == gl_screen.context )
      glDeleteBuffers( 1, &vbo->id );
   vbo->id      = 0;
   vbo->context = NULL;
}

/*
 * Markers, squares and trail segments are shapes of four corners, drawn as
 * two triangles or four lines: six or eight vertices each, with four of
 * them repeats.  The software renderer shades every vertex it is given on
 * the game's thread, so each shape gives its four corners once and an
 * element buffer, the same for every frame, lists the primitives.
 */
const GLuint gl_quadTriangles[6] = { 0, 1, 2, 2, 1, 3 };
const GLuint gl_quadOutline[8]   = { 0, 1, 1, 2, 2, 3, 3, 0 };

/* Makes sure idx's element buffer, bound, covers nshapes shapes; 0 when out of memory. */
static int gl_shapeIndices( GlShapeIndices *idx, int nshapes )
{
   if ( idx->ibo.id == 0 || idx->ibo.context != gl_screen.context ) {
      glGenBuffers( 1, &idx->ibo.id );
      idx->ibo.context = gl_screen.context;
      idx->shapes      = 0;
   }
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, idx->ibo.id );
   if ( nshapes <= idx->shapes )
      return 1;
   int     want = std::max( { nshapes, 2 * idx->shapes, 64 } );
   GLuint *ind  = (GLuint *)malloc( (size_t)want * idx->n * sizeof( GLuint ) );
   if ( ind == NULL ) {
      WARN( "Out of Memory" );
      return 0;
   }
   for ( int k = 0; k < want; k++ )
      for ( int i = 0; i < idx->n; i++ )
         ind[(size_t)k * idx->n + i] = 4 * (GLuint)k + idx->pattern[i];
   glBufferData( GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)want * idx->n * sizeof( GLuint ), ind,
                 GL_STATIC_DRAW );
   free( ind );
   idx->shapes = want;
   return 1;
}

void gl_shapeIndicesFree( GlShapeIndices *idx )
{
   gl_batchVboFree( &idx->ibo );
   idx->shapes = 0;
}

void gl_drawShapes( GlBatchVbo *vbo, GlShapeIndices *idx, GLenum mode, const void *data,
                    int nshapes, GLsizei stride, const GlBatchAttrib *attribs, int nattribs )
{
   GLint bound = 0;
   glGetIntegerv( GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound );
   if ( gl_shapeIndices( idx, nshapes ) )
      gl_drawBatchIndexed( vbo, mode, data, 4 * nshapes, stride, attribs, nattribs,
                           nshapes * idx->n );
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, bound );
}

void gl_drawLine( double x1, double y1, double x2, double y2, const Colour *c )
{
   double angle  = atan2( y2 - y1, x2 - x1 );
   double length = hypot( x2 - x1, y2 - y1 );
   glUseProgram( shaders.sdfsolid.program );
   glUniform1f( shaders.sdfsolid.paramf, 1.f );
   gl_renderShader( ( x1 + x2 ) / 2., ( y1 + y2 ) / 2., ( length + 1. ) / 2.,
                    1., angle, &shaders.sdfsolid, c, 1 );
}

/* Per frame: the box every drawing of the frame stays within (gl_clipBase),
 * in drawable pixels; clips set meanwhile are cut to it. */
static int gl_clipBaseOn = 0, gl_clipBaseBox[4];

void gl_clipBase( const int *box )
{
   gl_clipBaseOn = ( box != NULL );
   if ( gl_clipBaseOn )
      memcpy( gl_clipBaseBox, box, sizeof( gl_clipBaseBox ) );
   gl_clipRectEnd();
}

int gl_clipBaseReaches( double x, double y, double w, double h )
{
   /* A scaled view's transform is not followed here. */
   if ( !gl_clipBaseOn || gl_screen.scale != 1. )
      return 1;
   double x0 = ( fmin( x, x + w ) + gl_screen.vp_x ) / gl_screen.px_scale_x;
   double y0 = ( fmin( y, y + h ) + gl_screen.vp_y ) / gl_screen.px_scale_y;
   double x1 = ( fmax( x, x + w ) + gl_screen.vp_x ) / gl_screen.px_scale_x;
   double y1 = ( fmax( y, y + h ) + gl_screen.vp_y ) / gl_screen.px_scale_y;
   return x1 >= gl_clipBaseBox[0] && x0 <= gl_clipBaseBox[0] + gl_clipBaseBox[2] &&
          y1 >= gl_clipBaseBox[1] && y0 <= gl_clipBaseBox[1] + gl_clipBaseBox[3];
}

void gl_clipRect( int x, int y, int w, int h )
{
   int x0 = (int)( ( x + gl_screen.vp_x ) / gl_screen.px_scale_x );
   int y0 = (int)( ( y + gl_screen.vp_y ) / gl_screen.px_scale_y );
   int x1 = x0 + (int)( w / gl_screen.px_scale_x );
   int y1 = y0 + (int)( h / gl_screen.px_scale_y );
   if ( gl_clipBaseOn ) {
      x0 = std::max( x0, gl_clipBaseBox[0] );
      y0 = std::max( y0, gl_clipBaseBox[1] );
      x1 = std::min( x1, gl_clipBaseBox[0] + gl_clipBaseBox[2] );
      y1 = std::min( y1, gl_clipBaseBox[1] + gl_clipBaseBox[3] );
   }
   glScissor( x0, y0, std::max( 0, x1 - x0 ), std::max( 0, y1 - y0 ) );
   glEnable( GL_SCISSOR_TEST );
}

void gl_clipRectEnd( void )
{
   if ( gl_clipBaseOn ) {
      glScissor( gl_clipBaseBox[0], gl_clipBaseBox[1], gl_clipBaseBox[2], gl_clipBaseBox[3] );
      glEnable( GL_SCISSOR_TEST );
      return;
   }
   glDisable( GL_SCISSOR_TEST );
   glScissor( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h );
}

void gl_beginSmoothProgram( const Matrix4 *projection )
{
   glUseProgram( shaders.smooth.program );
   glEnableVertexAttribArray( shaders.smooth.vertex );
   glEnableVertexAttribArray( shaders.smooth.vertex_color );
   gl_Matrix4_Uniform( shaders.smooth.projection, projection );
}

void gl_endSmoothProgram( void )
{
   glDisableVertexAttribArray( shaders.smooth.vertex );
   glDisableVertexAttribArray( shaders.smooth.vertex_color );
   glUseProgram( 0 );
}
