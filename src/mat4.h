/*
 * 4x4 float matrices for the 2D projections of the drawing code.
 *
 * Column-major like OpenGL: element 4c + r is row r of column c, and
 * m[12], m[13], m[14] hold the translation.  Products are computed in
 * double precision and stored back as floats.
 */
#pragma once

/* A 4x4 matrix of 16 floats, column-major. */
typedef struct Matrix4 {
   float m[16];
} Matrix4;

/* The identity matrix. */
Matrix4 gl_Matrix4_Identity( void );
/* The orthographic projection of the box (left..right, bottom..top, near..far). */
Matrix4 gl_Matrix4_Ortho( double left, double right, double bottom, double top,
                          double nearv, double farv );
/* The product a · b (b is applied first to a point). */
Matrix4 gl_Matrix4_Mult( const Matrix4 *a, const Matrix4 *b );
/* m = m · T(x, y, 0). */
void gl_Matrix4_Translate( Matrix4 *m, double x, double y );
/* m = m · S(x, y, 1): column 0 times x, column 1 times y. */
void gl_Matrix4_Scale( Matrix4 *m, double x, double y );
/* m = m · S(x, y, z): column 2 is scaled as well. */
void gl_Matrix4_Scale3( Matrix4 *m, double x, double y, double z );
/* m = m · R(angle) about z; only rows 0 and 1 of columns 0 and 1 change. */
void gl_Matrix4_Rotate2d( Matrix4 *m, double angle );
/* Maps the point (x, y) through m (z = 0, w = 1). */
void gl_Matrix4_Apply( const Matrix4 *m, double x, double y, double *ox,
                       double *oy );
/* m times the point (u, v, 0, 1) in floats, summed as a vertex shader
 * sums it: a corner placed on the processor this way lands on the pixels
 * the shader would have put it on. */
void gl_Matrix4_Vertex( const Matrix4 *m, float u, float v, float out[4] );
/* Uploads m to a mat4 uniform of the program in use. */
void gl_Matrix4_Uniform( int location, const Matrix4 *m );
