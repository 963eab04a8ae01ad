/*
 * Vertex buffers, the shared unit geometry and offscreen framebuffers.
 *
 * Every buffer is a GL_ARRAY_BUFFER of floats.  The six base buffers are
 * created by gl_init and destroyed by gl_exit; they live for the whole run.
 */
#pragma once

#include "glad/gl.h"

/* One GL buffer; the creator owns it and frees it with gl_vboDestroy. */
typedef struct Vbo {
   GLuint id;   /* GL buffer name */
   int    kind; /* VBO_STREAM or VBO_STATIC */
   int    size; /* size in bytes given at creation */
} Vbo;

#define VBO_STREAM 1 /* GL_STREAM_DRAW */
#define VBO_STATIC 3 /* GL_STATIC_DRAW */

/* Base buffers (whole run). Scratch data of single draws, 8192 bytes. */
extern Vbo *gl_renderVBO;
/* Unit square (0,0)-(1,1) as a 4-vertex triangle strip. */
extern Vbo *gl_squareVBO;
/* Square (-1,-1)-(1,1) centred on the origin as a 4-vertex triangle strip. */
extern Vbo *gl_circleVBO;
/* Unit square outline as a 5-point line strip. */
extern Vbo *gl_squareEmptyVBO;
/* Unit segment (0,0)-(1,0). */
extern Vbo *gl_lineVBO;
/* Closed equilateral triangle of circumradius 0.5 pointing along +x, 4-point line strip. */
extern Vbo *gl_triangleVBO;

/* Creates a buffer holding size bytes of data (GL_STATIC_DRAW). */
Vbo *gl_vboCreateStatic( GLsizei size, const void *data );
/* Creates a buffer of size bytes without data (GL_STREAM_DRAW). */
Vbo *gl_vboCreateStream( GLsizei size );
/* Replaces the first size bytes; the buffer stays bound. */
void gl_vboSubData( Vbo *vbo, GLsizei size, const void *data );
/* Binds the buffer and points an attribute at it (offset 0, not normalised). */
void gl_vboActivateAttribOffset( Vbo *vbo, GLint attrib, GLint size,
                                 GLenum type, GLsizei stride );
/* Deletes the buffer and frees the record; none does nothing. */
void gl_vboDestroy( Vbo *vbo );

/* Creates the six base buffers (called by gl_init). */
void gl_vboInitBase( void );
/* Destroys the six base buffers (called by gl_exit). */
void gl_vboExitBase( void );

/* Creates a framebuffer with one sRGB colour texture; 1 when complete, else 0 with a warning. */
int gl_fboCreate( GLuint *fbo, GLuint *tex, GLsizei width, GLsizei height );
