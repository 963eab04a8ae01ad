/*
 * 2D drawing primitives in screen coordinates (logical pixels of the
 * current viewport, y up); the sprite calls take world coordinates.
 *
 * Every call leaves program 0 in use, its attribute arrays disabled,
 * blending at source alpha / one minus source alpha and texture unit 0
 * active.  A null colour means white where a colour is optional.
 */
#pragma once

#include "colour.h"
#include "mat4.h"
#include "opengl_shader.h"
#include "opengl_tex.h"

/* Draws the region (tx, ty, tw, th) (0..1, from the bottom left) of a texture onto (x, y, w, h), rotated by angle about its centre. */
void gl_blitTexture( const Texture *texture, double x, double y, double w,
                     double h, double tx, double ty, double tw, double th,
                     const Colour *c, double angle );
/* Draws the bottom-left cell (the whole image for a 1x1 grid) onto (x, y, w, h). */
void gl_blitScale( const Texture *texture, double x, double y, double w,
                   double h, const Colour *c );
/* Draws one sprite cell centred on a world position at the camera zoom (culled off screen). */
void gl_blitSprite( const Texture *sprite, double bx, double by, int sx, int sy,
                    const Colour *c );
/* Draws one cell of sheet a blended with the same cell of b (inter 1 is a alone), scaled. */
void gl_blitSpriteInterpolateScale( const Texture *sa, const Texture *sb,
                                    double inter, double bx, double by,
                                    double scalew, double scaleh, int sx,
                                    int sy, const Colour *c );
/* A screen box from (x0, y0) to (x1, y1). */
typedef struct GlBox {
   double x0, y0, x1, y1;
} GlBox;
/* Whether a box meets any of n boxes that all lie within the box all. */
int gl_boxMeetsAny( const GlBox *b, const GlBox *all, const GlBox *boxes, int n );
/*
 * One queue for everything drawn in batches (queued sprites, trails, beams,
 * ship models): runs of shapes of one kind and key (a sheet, a style), each
 * drawn by one call, in the order of the runs.  A shape joins the last run
 * of its kind and key when nothing queued in a later run, of any kind,
 * meets its box; else it starts a new last run.  Where shapes overlap they
 * are drawn in the order they came, and shapes of different kinds
 * interleave without drawing whatever was queued before.
 */
typedef struct GlRunKind {
   /* Draws a run with its kind's program: the key it was queued under, its
    * vertices (bytes) and its indices into them (may be none). */
   void ( *draw )( const GLuint key[2], const void *verts, size_t bytes,
                   const GLuint *indices, int nindices );
} GlRunKind;
typedef struct GlRun GlRun;
/* The run a shape of a kind and key whose screen box is box joins, the box
 * taken into it; its vertices and indices follow through gl_runVerts and
 * gl_runIndices before anything else is queued. */
GlRun *gl_runQueue( const GlRunKind *kind, GLuint k0, GLuint k1, const GlBox *box );
/* Room for bytes more vertex bytes at the end of a run; *before gives the
 * bytes it held before them. */
void *gl_runVerts( GlRun *run, size_t bytes, size_t *before );
/* Appends n indices to a run. */
void gl_runIndices( GlRun *run, const GLuint *indices, int n );
/* Draws every queued run in order and empties the queue. */
void gl_runFlush( void );
/* From here the sprite calls queue their cells, to be drawn in as few
 * calls as their sheets and overlaps allow (see gl_spriteBatchFlush); the
 * state the sprites are drawn under (view, blending, scissor) is taken
 * now and must hold until they are drawn. */
void gl_spriteBatchBegin( void );
/* Draws everything queued (gl_runFlush).  Anything else drawn while sprites
 * are queued must come after this where it may overlap them. */
void gl_spriteBatchFlush( void );
/* Draws everything queued and stops queuing sprites. */
void gl_spriteBatchEnd( void );
/* Forgets the queue and deletes its buffers while their context is current. */
void gl_spriteBatchFree( void );
/* Fills a rectangle. */
void gl_renderRect( double x, double y, double w, double h, const Colour *c );
/* Draws the unit square under a matrix, filled or as a closed outline. */
void gl_renderRectH( const Matrix4 *H, const Colour *c, int filled );
/* Draws a quad with a marker shader whose program the caller made current and set up. */
void gl_renderShader( double x, double y, double w, double h, double r,
                      const SimpleShader *shd, const Colour *c, int center );
/* The same under a given matrix (centred: the quad spans -1..1). */
void gl_renderShaderH( const SimpleShader *shd, const Matrix4 *H,
                       const Colour *c, int center );
/* Draws a circle, filled or as an outline. */
void gl_drawCircle( double x, double y, double r, const Colour *c, int filled );
/* One vertex attribute of a batch: its location (below 0: unused), number of floats and byte offset in a vertex. */
typedef struct GlBatchAttrib {
   GLint  attrib;
   GLint  size;
   size_t offset;
} GlBatchAttrib;
/* The buffer a kind of batch streams its vertices through, with the context it belongs to. */
typedef struct GlBatchVbo {
   GLuint id;
   void  *context;
} GlBatchVbo;
/* Draws n vertices of stride bytes as primitives of mode with the program in use, through
 * the buffer vbo (made on first use in the current context); leaves the attributes disabled. */
void gl_drawBatch( GlBatchVbo *vbo, GLenum mode, const void *data, int n, GLsizei stride,
                   const GlBatchAttrib *attribs, int nattribs );
/* The same, drawing nindices elements of the bound element buffer (unsigned ints) from
 * the n vertices; below 0, the vertices in order. */
void gl_drawBatchIndexed( GlBatchVbo *vbo, GLenum mode, const void *data, int n,
                          GLsizei stride, const GlBatchAttrib *attribs, int nattribs,
                          int nindices );
/* The same, drawing the nindices elements of indices (into the n vertices), which it
 * streams through the element buffer ibo (made on first use in the current context);
 * leaves no element buffer bound.  A corner shared by primitives is given once, and the
 * renderer shades it once. */
void gl_drawBatchElements( GlBatchVbo *vbo, GlBatchVbo *ibo, GLenum mode, const void *data,
                           int n, GLsizei stride, const GlBatchAttrib *attribs, int nattribs,
                           const GLuint *indices, int nindices );
/* Deletes a batch buffer while its context is current (else only forgets it). */
void gl_batchVboFree( GlBatchVbo *vbo );
/* The element buffer of shapes of four corners drawn by one pattern: the same every
 * frame, made in the current context and grown as needed. */
typedef struct GlShapeIndices {
   const GLuint *pattern; /* One shape's indices into its four corners. */
   int           n;       /* Indices per shape. */
   GlBatchVbo    ibo;
   int           shapes;  /* Shapes it holds indices for. */
} GlShapeIndices;
/* Corners in the order of a quad's triangle strip, as two triangles. */
extern const GLuint gl_quadTriangles[6];
/* Corners around a quad, as four lines. */
extern const GLuint gl_quadOutline[8];
/* Draws nshapes shapes of four corners (stride bytes each, in data) as primitives of mode
 * by idx's pattern, through the buffer vbo, with the program in use; leaves the attributes
 * disabled and the element buffer binding as it found it. */
void gl_drawShapes( GlBatchVbo *vbo, GlShapeIndices *idx, GLenum mode, const void *data,
                    int nshapes, GLsizei stride, const GlBatchAttrib *attribs, int nattribs );
/* Deletes a shape element buffer while its context is current (else only forgets it). */
void gl_shapeIndicesFree( GlShapeIndices *idx );
/* Draws a line one pixel thick. */
void gl_drawLine( double x1, double y1, double x2, double y2, const Colour *c );
/* Keeps every drawing within the box (x, y, w, h) of drawable pixels from
 * the bottom left, clips set by gl_clipRect included, until called with
 * null. */
void gl_clipBase( const int *box );
/* Whether drawing within the rectangle (x, y, w, h) of the current viewport
 * can reach the box of gl_clipBase; always 1 without one. */
int gl_clipBaseReaches( double x, double y, double w, double h );
/* Restricts drawing to a screen rectangle. */
void gl_clipRect( int x, int y, int w, int h );
/* Ends the restriction. */
void gl_clipRectEnd( void );
/* Starts drawing geometry coloured per vertex; the caller binds "vertex" and "vertex_color". */
void gl_beginSmoothProgram( const Matrix4 *projection );
/* Ends it. */
void gl_endSmoothProgram( void );
