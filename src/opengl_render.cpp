/*
 * 2D drawing primitives in screen coordinates.
 */
#include "opengl_render.h"

#include <math.h>
#include <string.h>

#include <algorithm>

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
   glUseProgram( shaders.texture.program );
   glActiveTexture( GL_TEXTURE0 );
   glBindTexture( GL_TEXTURE_2D, gl_texGL( texture ) );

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
   return x < -w || x > gl_screen.vp_w + w || y < -h || y > gl_screen.vp_h + h;
}

/*
 * Most of a sprite's cell (a ship, an explosion) is empty space, and a
 * software renderer pays for every pixel of the quad: each one samples the
 * sheet, a ship's anisotropically.
 * Pixels outside the box of the cell that can show (gl_texShown) blend
 * nothing into the frame, so the draw is cut to that box with the scissor,
 * which leaves every drawn pixel as it was.  It only does so where that is
 * certain: at 1:1 or larger (a texel at least a pixel, so the sampler reads
 * no farther than the box's border allows), under the usual alpha blending,
 * without another scissor or a rotating view.  Returns -1 when the cell
 * shows nothing at all, 1 when the scissor was set (gl_clipSpriteEnd undoes
 * it), 0 when the draw goes ahead whole.
 */
static int gl_clipSprite( const Texture *sa, const Texture *sb, double inter, int sx, int sy,
                          double x, double y, double W, double H )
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
   if ( m[1] != 0.f || m[4] != 0.f || m[3] != 0.f || m[7] != 0.f || m[15] != 1.f ||
        glIsEnabled( GL_SCISSOR_TEST ) || !glIsEnabled( GL_BLEND ) )
      return 0;
   /* A source of alpha 0 must leave the destination as it is. */
   GLint src = 0, dst = 0, dsta = 0, eq = 0, eqa = 0, vp[4];
   glGetIntegerv( GL_BLEND_SRC_RGB, &src );
   glGetIntegerv( GL_BLEND_DST_RGB, &dst );
   glGetIntegerv( GL_BLEND_DST_ALPHA, &dsta );
   glGetIntegerv( GL_BLEND_EQUATION_RGB, &eq );
   glGetIntegerv( GL_BLEND_EQUATION_ALPHA, &eqa );
   if ( src != GL_SRC_ALPHA || dst != GL_ONE_MINUS_SRC_ALPHA || eq != GL_FUNC_ADD ||
        eqa != GL_FUNC_ADD || ( dsta != GL_ONE_MINUS_SRC_ALPHA && dsta != GL_ONE ) )
      return 0;
   glGetIntegerv( GL_VIEWPORT, vp );
   /* Window pixels per screen unit along each axis. */
   double kx = 0.5 * vp[2] * m[0], ky = 0.5 * vp[3] * m[5];
   if ( W * kx < sa->sw || H * ky < sa->sh )
      return 0;
   if ( box[0] >= box[2] || box[1] >= box[3] )
      return -1;
   /* Columns from the cell's left; rows from its top, which is the quad's top. */
   double X0 = x + W * box[0] / sa->sw, X1 = x + W * box[2] / sa->sw;
   double Y0 = y + H * ( 1. - box[3] / sa->sh ), Y1 = y + H * ( 1. - box[1] / sa->sh );
   double wx0 = vp[0] + 0.5 * vp[2] * ( m[0] * X0 + m[12] + 1. );
   double wx1 = vp[0] + 0.5 * vp[2] * ( m[0] * X1 + m[12] + 1. );
   double wy0 = vp[1] + 0.5 * vp[3] * ( m[5] * Y0 + m[13] + 1. );
   double wy1 = vp[1] + 0.5 * vp[3] * ( m[5] * Y1 + m[13] + 1. );
   /* A pixel of margin for rounding; a box larger than the window is no saving. */
   int px0 = (int)floor( wx0 ) - 1, px1 = (int)ceil( wx1 ) + 1;
   int py0 = (int)floor( wy0 ) - 1, py1 = (int)ceil( wy1 ) + 1;
   if ( !( px0 < px1 && py0 < py1 ) || px0 < -65536 || py0 < -65536 || px1 > 65536 ||
        py1 > 65536 )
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

void gl_blitSprite( const Texture *sprite, double bx, double by, int sx, int sy,
                    const Colour *c )
{
   double z = gl_cameraZoom();
   double x, y;
   gl_gameToScreenCoords( &x, &y, bx - sprite->sw / 2., by - sprite->sh / 2. );
   if ( gl_culled( x, y, sprite->sw * z, sprite->sh * z ) )
      return;
   double tx = sprite->sw * sx / sprite->w;
   double ty = sprite->sh * ( sprite->sy - sy - 1 ) / sprite->h;
   gl_texGL( sprite );
   int clipped = gl_clipSprite( sprite, NULL, 1., sx, sy, x, y, sprite->sw * z, sprite->sh * z );
   if ( clipped < 0 )
      return;
   gl_blitTexture( sprite, x, y, sprite->sw * z, sprite->sh * z, tx, ty,
                   sprite->srw, sprite->srh, c, 0. );
   gl_clipSpriteEnd( clipped );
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
   double tx = sa->sw * sx / sa->w;
   double ty = sa->sh * ( sa->sy - sy - 1 ) / sa->h;
   /* The boxes are known once the sheets are uploaded. */
   gl_texGL( sa );
   if ( sb != NULL && inter != 1. )
      gl_texGL( sb );
   int clipped = gl_clipSprite( sa, sb, inter, sx, sy, x, y, W, H );
   if ( clipped < 0 )
      return;

   if ( sb == NULL || inter == 1. ) {
      gl_blitTexture( sa, x, y, W, H, tx, ty, sa->srw, sa->srh, c, 0. );
      gl_clipSpriteEnd( clipped );
      return;
   }
   if ( inter == 0. ) {
      gl_blitTexture( sb, x, y, W, H, tx, ty, sa->srw, sa->srh, c, 0. );
      gl_clipSpriteEnd( clipped );
      return;
   }

   glUseProgram( shaders.texture_interpolate.program );
   glActiveTexture( GL_TEXTURE1 );
   glBindTexture( GL_TEXTURE_2D, gl_texGL( sb ) );
   glActiveTexture( GL_TEXTURE0 );
   glBindTexture( GL_TEXTURE_2D, gl_texGL( sa ) );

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
   gl_clipSpriteEnd( clipped );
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

void gl_drawBatch( GlBatchVbo *vbo, GLenum mode, const void *data, int n, GLsizei stride,
                   const GlBatchAttrib *attribs, int nattribs )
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
   glDrawArrays( mode, 0, n );
   for ( int i = 0; i < nattribs; i++ )
      if ( attribs[i].attrib >= 0 )
         glDisableVertexAttribArray( attribs[i].attrib );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
}

void gl_batchVboFree( GlBatchVbo *vbo )
{
   if ( vbo->id != 0 && vbo->context != NULL && vbo->context == gl_screen.context )
      glDeleteBuffers( 1, &vbo->id );
   vbo->id      = 0;
   vbo->context = NULL;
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
