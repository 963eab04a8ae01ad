/*
 * Vertex buffers, the shared unit geometry and offscreen framebuffers.
 */
#include "opengl_vbo.h"

#include <stdlib.h>

#include "log.h"
#include "opengl.h"
#include "opengl_render.h"

// Wraps GL array buffers in heap records and builds framebuffers that draw into a texture. Both
// public creators go through gl_vboCreate, which picks the usage hint from the kind. The base
// buffers stay null until gl_vboInitBase runs, which needs a current GL context, and
// gl_vboExitBase sets them back to null. Binding is shared GL state: creation leaves no array
// buffer bound, while updating or activating a buffer leaves it bound.
Vbo *gl_renderVBO      = NULL;
Vbo *gl_squareVBO      = NULL;
Vbo *gl_circleVBO      = NULL;
Vbo *gl_squareEmptyVBO = NULL;
Vbo *gl_lineVBO        = NULL;
Vbo *gl_triangleVBO    = NULL;

static Vbo *gl_vboCreate( GLsizei size, const void *data, int kind )
{
   Vbo *vbo  = (Vbo *)calloc( 1, sizeof( Vbo ) );
   vbo->kind = kind;
   vbo->size = size;
   glGenBuffers( 1, &vbo->id );
   glBindBuffer( GL_ARRAY_BUFFER, vbo->id );
   // With null data, as gl_vboCreateStream passes, GL reserves the bytes but leaves their contents
   // undefined until gl_vboSubData fills them.
   glBufferData( GL_ARRAY_BUFFER, size, data,
                 ( kind == VBO_STREAM ) ? GL_STREAM_DRAW : GL_STATIC_DRAW );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   return vbo;
}

Vbo *gl_vboCreateStatic( GLsizei size, const void *data )
{
   return gl_vboCreate( size, data, VBO_STATIC );
}

Vbo *gl_vboCreateStream( GLsizei size )
{
   return gl_vboCreate( size, NULL, VBO_STREAM );
}

void gl_vboSubData( Vbo *vbo, GLsizei size, const void *data )
{
   glBindBuffer( GL_ARRAY_BUFFER, vbo->id );
   // size must not exceed the size given at creation: GL rejects a larger write with an error and
   // copies nothing.
   glBufferSubData( GL_ARRAY_BUFFER, 0, size, data );
}

void gl_vboActivateAttribOffset( Vbo *vbo, GLint attrib, GLint size,
                                 GLenum type, GLsizei stride )
{
   glBindBuffer( GL_ARRAY_BUFFER, vbo->id );
   // GL stores the currently bound array buffer with the attribute, so the bind must come first;
   // NULL here means byte offset 0 in that buffer.
   glVertexAttribPointer( attrib, size, type, GL_FALSE, stride, NULL );
}

void gl_vboDestroy( Vbo *vbo )
{
   if ( vbo == NULL )
      return;
   glDeleteBuffers( 1, &vbo->id );
   free( vbo );
}

void gl_vboInitBase( void )
{
   static const GLfloat square[]      = { 0., 0., 1., 0., 0., 1., 1., 1. };
   static const GLfloat circle[]      = { -1., -1., 1., -1., -1., 1., 1., 1. };
   static const GLfloat squareEmpty[] = { 0., 0., 1., 0., 1., 1., 0., 1., 0., 0. };
   static const GLfloat line[]        = { 0., 0., 1., 0. };
   // Corners lie at 0 and ±120 degrees on a circle of radius 0.5: 0.5·cos 120° = -0.25 and 0.5·sin
   // 120° = 0.4330127. The first corner is repeated to close the strip.
   static const GLfloat triangle[]    = { -0.25, -0.4330127, 0.5, 0.,
                                          -0.25, 0.4330127,  -0.25, -0.4330127 };
   gl_renderVBO      = gl_vboCreateStream( 8192 );
   gl_squareVBO      = gl_vboCreateStatic( sizeof( square ), square );
   gl_circleVBO      = gl_vboCreateStatic( sizeof( circle ), circle );
   gl_squareEmptyVBO = gl_vboCreateStatic( sizeof( squareEmpty ), squareEmpty );
   gl_lineVBO        = gl_vboCreateStatic( sizeof( line ), line );
   gl_triangleVBO    = gl_vboCreateStatic( sizeof( triangle ), triangle );
}

void gl_vboExitBase( void )
{
   // Addresses of the globals, so that the loop can null them as well as free the buffers.
   Vbo **base[] = { &gl_renderVBO, &gl_squareVBO, &gl_circleVBO,
                    &gl_squareEmptyVBO, &gl_lineVBO, &gl_triangleVBO };
   for ( Vbo **v : base ) {
      gl_vboDestroy( *v );
      *v = NULL;
   }
   gl_spriteBatchFree();
}

int gl_fboCreate( GLuint *fbo, GLuint *tex, GLsizei width, GLsizei height )
{
   glGenTextures( 1, tex );
   glBindTexture( GL_TEXTURE_2D, *tex );
   glTexImage2D( GL_TEXTURE_2D, 0, GL_SRGB_ALPHA, width, height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, NULL );
   // The texture has a single level, so the minifying filter must be one without mipmaps, or the
   // texture would be incomplete.
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE );
   glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE );
   glBindTexture( GL_TEXTURE_2D, 0 );

   glGenFramebuffers( 1, fbo );
   glBindFramebuffer( GL_FRAMEBUFFER, *fbo );
   glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           *tex, 0 );
   GLenum status = glCheckFramebufferStatus( GL_FRAMEBUFFER );
   if ( status != GL_FRAMEBUFFER_COMPLETE )
      WARN( "Error setting up framebuffer!" );

   // Goes back to the framebuffer the screen code has current, which need not be 0. On failure
   // too, both GL names stay with the caller.
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   return status == GL_FRAMEBUFFER_COMPLETE;
}
