/* A textured quad: tex_mat maps the unit square onto the texture region. */
uniform mat4 projection;
uniform mat4 tex_mat;
in vec4 vertex;
out vec2 tex_coord;

void main( void )
{
   tex_coord   = ( tex_mat * vertex ).st;
   gl_Position = projection * vertex;
}
