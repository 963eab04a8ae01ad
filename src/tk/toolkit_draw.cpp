/*
 * The toolkit's flat-colour drawing primitives and tooltips.
 */
#include "tk/toolkit_draw.h"

#include <string.h>

#include "font.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"

/* Positions (short pairs) from byte 0, colours (four floats per vertex) from
 * the colour offset: room for 31 vertices, the largest shape uses 10. */
#define TOOLKIT_VBO_SIZE      620
// The three sizes depend on each other: 31 vertices of two 2-byte shorts take 124 bytes, and their
// colours, four 4-byte floats each, take 496 more, which makes 620.
#define TOOLKIT_VBO_COLOUR    124
#define TOOLKIT_VBO_VERTICES  31

static Vbo *toolkit_vbo = NULL; /* Whole run, from toolkit_init. */

/* Tooltip colours. */
static const Colour toolkit_colAltBox    = { 0.0331f, 0.0331f, 0.0331f, 0.9f };
static const Colour toolkit_colAltShadow = { 0.0100f, 0.0100f, 0.0100f, 0.7f };

void toolkit_drawInit( void )
{
   // A repeated call keeps the existing buffer.
   if ( toolkit_vbo == NULL )
      toolkit_vbo = gl_vboCreateStream( TOOLKIT_VBO_SIZE );
}

void toolkit_drawExit( void )
{
   gl_vboDestroy( toolkit_vbo );
   // With the pointer null, later drawing calls do nothing and toolkit_drawInit can create the
   // buffer again.
   toolkit_vbo = NULL;
}

/* Streams n vertices with their colours and draws them in one call. */
static void toolkit_drawVertices( GLenum mode, const GLshort *pos,
                                  const Colour *const *col, int n )
{
   if ( toolkit_vbo == NULL )
      return;
   // The array has a fixed size and n is not checked, so n must not exceed TOOLKIT_VBO_VERTICES.
   GLfloat colours[TOOLKIT_VBO_VERTICES * 4];
   for ( int i = 0; i < n; i++ ) {
      colours[4 * i + 0] = col[i]->r;
      colours[4 * i + 1] = col[i]->g;
      colours[4 * i + 2] = col[i]->b;
      colours[4 * i + 3] = col[i]->a;
   }
   glBindBuffer( GL_ARRAY_BUFFER, toolkit_vbo->id );
   glBufferSubData( GL_ARRAY_BUFFER, 0, n * 2 * sizeof( GLshort ), pos );
   glBufferSubData( GL_ARRAY_BUFFER, TOOLKIT_VBO_COLOUR,
                    n * 4 * sizeof( GLfloat ), colours );

   gl_beginSmoothProgram( &gl_view_matrix );
   // While a buffer is bound, the last argument is a byte offset into it rather than an address,
   // so the binding must last until both pointers are set.
   glVertexAttribPointer( shaders.smooth.vertex, 2, GL_SHORT, GL_FALSE, 0,
                          (void *)0 );
   glVertexAttribPointer( shaders.smooth.vertex_color, 4, GL_FLOAT, GL_FALSE,
                          0, (void *)TOOLKIT_VBO_COLOUR );
   glDrawArrays( mode, 0, n );
   gl_endSmoothProgram();
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
}

void toolkit_drawRect( int x, int y, int w, int h, const Colour *c,
                       const Colour *lc )
{
   if ( lc == NULL )
      lc = c;
   // Strip order goes left pair, then right pair. Colour c lies along y and lc along y + h, giving
   // a gradient between them. Coordinates must fit a short after the additions.
   const GLshort pos[] = { (GLshort)x,         (GLshort)y,
                           (GLshort)x,         (GLshort)( y + h ),
                           (GLshort)( x + w ), (GLshort)y,
                           (GLshort)( x + w ), (GLshort)( y + h ) };
   const Colour *col[] = { c, lc, c, lc };
   toolkit_drawVertices( GL_TRIANGLE_STRIP, pos, col, 4 );
}

void toolkit_drawOutline( int x, int y, int w, int h, int b, const Colour *c,
                          const Colour *lc )
{
   if ( lc == NULL )
      lc = c;
   // A line loop needs the corners in order around the box, unlike the strip above. With x 10, w
   // 30 and b 1 the outline runs from 9 to 41.
   const GLshort pos[] = {
      (GLshort)( x - b ),     (GLshort)( y - b ),
      (GLshort)( x - b ),     (GLshort)( y + h + b ),
      (GLshort)( x + w + b ), (GLshort)( y + h + b ),
      (GLshort)( x + w + b ), (GLshort)( y - b ) };
   const Colour *col[] = { c, lc, lc, c };
   toolkit_drawVertices( GL_LINE_LOOP, pos, col, 4 );
}

void toolkit_drawOutlineThick( int x, int y, int w, int h, int b, int thick,
                               const Colour *c, const Colour *lc )
{
   if ( lc == NULL )
      lc = c;
   // The band lies between g and b pixels outside the box: b 3 and thick 2 give g 1. The strip
   // alternates inner and outer corners and repeats the first pair to close the ring, hence ten
   // vertices.
   int           g     = b - thick;
   const GLshort pos[] = {
      (GLshort)( x - g ),     (GLshort)( y - g ),
      (GLshort)( x - b ),     (GLshort)( y - b ),
      (GLshort)( x - g ),     (GLshort)( y + h + g ),
      (GLshort)( x - b ),     (GLshort)( y + h + b ),
      (GLshort)( x + w + g ), (GLshort)( y + h + g ),
      (GLshort)( x + w + b ), (GLshort)( y + h + b ),
      (GLshort)( x + w + g ), (GLshort)( y - g ),
      (GLshort)( x + w + b ), (GLshort)( y - b ),
      (GLshort)( x - g ),     (GLshort)( y - g ),
      (GLshort)( x - b ),     (GLshort)( y - b ) };
   // Here lc lies along the y side and c along the y + h side, the reverse of toolkit_drawOutline.
   const Colour *col[] = { lc, lc, c, c, c, c, lc, lc, lc, lc };
   toolkit_drawVertices( GL_TRIANGLE_STRIP, pos, col, 10 );
}

void toolkit_drawTriangle( int x1, int y1, int x2, int y2, int x3, int y3,
                           const Colour *c )
{
   const GLshort pos[] = { (GLshort)x1, (GLshort)y1, (GLshort)x2,
                           (GLshort)y2, (GLshort)x3, (GLshort)y3 };
   const Colour *col[] = { c, c, c };
   toolkit_drawVertices( GL_TRIANGLE_STRIP, pos, col, 3 );
}

void toolkit_drawAltText( int bx, int by, const char *alt )
{
   /* An empty tooltip would be a bare box: show nothing instead. */
   if ( alt == NULL || alt[0] == '\0' )
      return;
   // Depth values left by earlier drawing can then no longer hide the tooltip.
   glClear( GL_DEPTH_BUFFER_BIT );

   int w = gl_printWidthRaw( &gl_defFont, alt );
   if ( w > 400 )
      w = 400;
   // The 18 pixels are a margin of 9 on either side; wrapping and printing both use w - 18, so the
   // counted lines match the printed ones.
   w += 18;

   int               pitch = (int)( 1.5 * gl_defFont.h );
   int               lines = 0;
   PrintLineIterator iter;
   gl_printLineIteratorInit( &iter, &gl_defFont, alt, w - 18 );
   while ( gl_printLineIteratorNext( &iter ) )
      lines++;
   if ( lines < 1 )
      lines = 1;
   // The first line takes the font height and each further one a pitch. A font height of 12 and
   // three lines give 12 + 2 * 18 + 1 = 49, and a box height of 67.
   int th = gl_defFont.h + ( lines - 1 ) * pitch + 1;
   int h  = th + 18;

   int o = by - ( gl_defFont.h + th );
   int y, ys, yt;
   // These are the values that o = 20 gives below, so the box stops moving at y = 10 without a
   // jump.
   if ( o < 20 ) {
      y  = 10;
      ys = 11;
      yt = 19;
   } else {
      y  = o - 10;
      ys = o - 9;
      yt = o - 1;
   }
   int x = bx + 10;
   // Too close to the right edge, the box moves left by its own width. With a screen width of 800,
   // bx 700 and w 118, x goes from 710 to 592.
   if ( bx + 20 + w > gl_screen.logical_w )
      x -= w;

   // The shadow goes first so that the box, offset by one pixel, is drawn over it.
   toolkit_drawRect( x + 1, ys, w, h, &toolkit_colAltShadow, NULL );
   toolkit_drawRect( x, y, w, h, &toolkit_colAltBox, NULL );
   gl_printTextRaw( &gl_defFont, w - 18, th, x + 9, yt, 0, &cFontWhite, -1.,
                    alt );
}
