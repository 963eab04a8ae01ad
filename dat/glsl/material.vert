/* 3D ship models: model places the part, projection the view. */
uniform mat4 projection;
uniform mat4 model;
in vec3 vertex;
in vec3 vertex_normal;
in vec2 vertex_tex;
out vec3 normal;
out vec2 tex_coord;
out vec3 position;

void main( void )
{
   vec4 p      = model * vec4( vertex, 1.0 );
   position    = p.xyz;
   normal      = normalize( mat3( model ) * vertex_normal );
   tex_coord   = vertex_tex;
   gl_Position = projection * p;
}
