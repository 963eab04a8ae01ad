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
   gl_blitTexture( sprite, x, y, sprite->sw * z, sprite->sh * z, tx, ty,
                   sprite->srw, sprite->srh, c, 0. );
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

   if ( sb == NULL || inter == 1. ) {
      gl_blitTexture( sa, x, y, W, H, tx, ty, sa->srw, sa->srh, c, 0. );
      return;
   }
   if ( inter == 0. ) {
      gl_blitTexture( sb, x, y, W, H, tx, ty, sa->srw, sa->srh, c, 0. );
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
