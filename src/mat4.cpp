/*
 * 4x4 float matrices for the 2D projections of the drawing code.
 */
#include "mat4.h"

#include <math.h>

#include "glad/gl.h"

// Builds column-major matrices, combines them and maps points through them. Translate, Scale and
// Rotate2d multiply in place on the right, so the transform added last acts on a point first.
// Apply and Vertex map points on the processor, while Uniform passes the same 16 floats to OpenGL.
Matrix4 gl_Matrix4_Identity( void )
{
   Matrix4 r = {};
   r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.f;
   return r;
}

// Opposite bounds must differ, since each difference is a divisor. With left 0 and right 800, m[0]
// is 0.0025 and m[12] is -1, so x = 0 lands on -1 and x = 800 on 1.
Matrix4 gl_Matrix4_Ortho( double left, double right, double bottom, double top,
                          double nearv, double farv )
{
   Matrix4 r = {};
   r.m[0]    = 2. / ( right - left );
   r.m[5]    = 2. / ( top - bottom );
   r.m[10]   = -2. / ( farv - nearv );
   r.m[12]   = -( right + left ) / ( right - left );
   r.m[13]   = -( top + bottom ) / ( top - bottom );
   r.m[14]   = -( farv + nearv ) / ( farv - nearv );
   r.m[15]   = 1.f;
   return r;
}

Matrix4 gl_Matrix4_Mult( const Matrix4 *a, const Matrix4 *b )
{
   Matrix4 r;
   for ( int c = 0; c < 4; c++ )
      for ( int row = 0; row < 4; row++ ) {
         double s = 0.;
         for ( int k = 0; k < 4; k++ )
            s += (double)a->m[4 * k + row] * (double)b->m[4 * c + k];
         r.m[4 * c + row] = s;
      }
   return r;
}

// The offset is measured along the matrix's current axes: after a scale by 2, x = 5 moves the
// origin by 10.
void gl_Matrix4_Translate( Matrix4 *m, double x, double y )
{
   for ( int row = 0; row < 4; row++ )
      m->m[12 + row] = (double)m->m[12 + row] + x * (double)m->m[row] +
                       y * (double)m->m[4 + row];
}

void gl_Matrix4_Scale3( Matrix4 *m, double x, double y, double z )
{
   for ( int row = 0; row < 4; row++ ) {
      m->m[row]     = (double)m->m[row] * x;
      m->m[4 + row] = (double)m->m[4 + row] * y;
      m->m[8 + row] = (double)m->m[8 + row] * z;
   }
}

void gl_Matrix4_Scale( Matrix4 *m, double x, double y )
{
   gl_Matrix4_Scale3( m, x, y, 1. );
}

void gl_Matrix4_Rotate2d( Matrix4 *m, double angle )
{
   double c = cos( angle ), s = sin( angle );
   // All four old values are copied first, because m[0] and m[1] are overwritten before columns 4
   // and 5 are computed from them.
   double m0 = m->m[0], m1 = m->m[1], m4 = m->m[4], m5 = m->m[5];
   m->m[0] = c * m0 + s * m4;
   m->m[4] = -s * m0 + c * m4;
   m->m[1] = c * m1 + s * m5;
   m->m[5] = -s * m1 + c * m5;
}

void gl_Matrix4_Apply( const Matrix4 *m, double x, double y, double *ox,
                       double *oy )
{
   *ox = m->m[0] * x + m->m[4] * y + m->m[12];
   *oy = m->m[1] * x + m->m[5] * y + m->m[13];
}

void gl_Matrix4_Vertex( const Matrix4 *m, float u, float v, float out[4] )
{
   for ( int row = 0; row < 4; row++ )
      out[row] = m->m[row] * u + m->m[4 + row] * v + m->m[8 + row] * 0.f + m->m[12 + row];
}

void gl_Matrix4_Uniform( int location, const Matrix4 *m )
{
   // GL_FALSE means no transposing, as the array is already in column order.
   glUniformMatrix4fv( location, 1, GL_FALSE, m->m );
}
