/*
 * Shader programs: loading "glsl/" sources with #include, compiling,
 * linking, and the table of every program the engine draws with.
 */
#include "opengl_shader.h"

#include <SDL2/SDL.h>
#include <ctype.h>
#if defined( __GLIBC__ )
#include <malloc.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "log.h"
#include "qdata.h"
#include "opengl.h"

Shaders shaders;

#define GLSL_PATH "glsl/"
#define INCLUDE_NAME_MAX 4089
/* Deeper nesting than this is taken for a loop the name check missed. */
#define INCLUDE_DEPTH_MAX 32

/* How one table entry is filled: the program, then each attribute, uniform,
 * subroutine uniform and subroutine, in this order, as consecutive fields. */
typedef struct ShaderRow {
   size_t      offset;
   const char *vert;
   const char *frag;
   const char *attribs[6];
   const char *uniforms[16];
   const char *subroutine;
   const char *subs[8];
} ShaderRow;

#define MARKER_ROW( entry )                                                    \
   {                                                                           \
      offsetof( Shaders, entry ), "project_pos.vert", #entry ".frag",          \
         { "vertex", NULL },                                                   \
         { "projection", "color", "dimensions", "dt", "parami", "paramf",      \
           "paramv", NULL },                                                   \
         NULL, { NULL }                                                        \
   }

static_assert( sizeof( GLint ) == sizeof( GLuint ), "table slots are 4 bytes" );

static const ShaderRow shader_rows[] = {
   { offsetof( Shaders, circle_partial ), "circle.vert", "circle_partial.frag",
     { "vertex", NULL },
     { "projection", "color", "radius", "angle1", "angle2", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, solid ), "project.vert", "solid.frag",
     { "vertex", NULL },
     { "projection", "color", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, trail ), "trail.vert", "trail.frag",
     { "vertex", "colour", "param", "trail", NULL },
     { "projection", "nebu_col", NULL },
     "trail_func", { "trail_default", "trail_pulse", "trail_wave", "trail_flame", "trail_nebula", "trail_arc", "trail_bubbles", NULL } },
   { offsetof( Shaders, radarmarkers ), "radarmarkers.vert", "radarmarkers.frag",
     { "vertex", "colour", "param", NULL },
     { "projection", "dt", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, smooth ), "smooth.vert", "smooth.frag",
     { "vertex", "vertex_color", NULL },
     { "projection", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, texture ), "texture.vert", "texture.frag",
     { "vertex", NULL },
     { "projection", "color", "tex_mat", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, texture_interpolate ), "texture.vert", "texture_interpolate.frag",
     { "vertex", NULL },
     { "projection", "color", "tex_mat", "sampler1", "sampler2", "inter", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, sprite ), "sprite.vert", "sprite.frag",
     { "vertex", "vertex_tex", "colour", "blend", NULL },
     { NULL },
     NULL, { NULL } },
   { offsetof( Shaders, sprite_interpolate ), "sprite.vert", "sprite_interpolate.frag",
     { "vertex", "vertex_tex", "colour", "blend", NULL },
     { "sampler1", "sampler2", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, nebula_overlay ), "nebula.vert", "nebula_overlay.frag",
     { "vertex", NULL },
     { "projection", "hue", "brightness", "horizon", "eddy_scale", "time", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, nebula_background ), "nebula.vert", "nebula_background.frag",
     { "vertex", NULL },
     { "projection", "hue", "brightness", "eddy_scale", "time", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, nebula_map ), "nebula_map.vert", "nebula_map.frag",
     { "vertex", NULL },
     { "projection", "hue", "eddy_scale", "time", "globalpos", "alpha", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, stars ), "stars.vert", "stars.frag",
     { "vertex", "brightness", "relspeed", "color", NULL },
     { "projection", "star_xy", "wh", "xy", "scale", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, font ), "font.vert", "font.frag",
     { "vertex", "tex_coord", "colour", "outline", "param", NULL },
     { "atlas0", "atlas1", "atlas2", "atlas3", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, font2 ), "font.vert", "font2.frag",
     { "vertex", "tex_coord", "colour", "outline", "param", NULL },
     { "atlas0", "atlas1", "atlas2", "atlas3", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, font4 ), "font.vert", "font4.frag",
     { "vertex", "tex_coord", "colour", "outline", "param", NULL },
     { "atlas0", "atlas1", "atlas2", "atlas3", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, beam ), "project_pos.vert", "beam.frag",
     { "vertex", NULL },
     { "projection", "color", "dt", "r", "dimensions", NULL },
     "beam_func", { "beam_default", "beam_wave", "beam_arc", "beam_helix", "beam_organic", "beam_unstable", "beam_fuzzy", NULL } },
   { offsetof( Shaders, jump ), "project_pos.vert", "jump.frag",
     { "vertex", NULL },
     { "projection", "progress", "direction", "dimensions", NULL },
     "jump_func", { "jump_default", "jump_nebula", "jump_organic", "jump_circular", "jump_wind", NULL } },
   { offsetof( Shaders, material ), "material.vert", "material.frag",
     { "vertex", "vertex_normal", "vertex_tex", NULL },
     { "projection", "model", "map_Kd", "map_Ks", "map_Ke", "map_Bump", "Ns", "Ka", "Kd", "Ks", "Ke", "Ni", "d", "bm", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, colorblind ), "postprocess.vert", "colorblind.frag",
     { "VertexPosition", NULL },
     { "ClipSpaceFromLocal", "MainTex", "mode", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, shake ), "postprocess.vert", "shake.frag",
     { "VertexPosition", NULL },
     { "ClipSpaceFromLocal", "MainTex", "shake_pos", "shake_vel", "shake_force", NULL },
     NULL, { NULL } },
   { offsetof( Shaders, gamma_correction ), "postprocess.vert", "gamma_correction.frag",
     { "VertexPosition", NULL },
     { "ClipSpaceFromLocal", "MainTex", "gamma", NULL },
     NULL, { NULL } },
   MARKER_ROW( status ),
   MARKER_ROW( factiondisk ),
   MARKER_ROW( planetmarker ),
   MARKER_ROW( jumpmarker ),
   MARKER_ROW( jumppath ),
   MARKER_ROW( pilotmarker ),
   MARKER_ROW( playermarker ),
   MARKER_ROW( blinkmarker ),
   MARKER_ROW( sysmarker ),
   MARKER_ROW( asteroidmarker ),
   MARKER_ROW( targetship ),
   MARKER_ROW( targetplanet ),
   MARKER_ROW( sdfsolid ),
   MARKER_ROW( circle ),
   MARKER_ROW( crosshairs ),
   MARKER_ROW( hilight ),
   MARKER_ROW( hilight_pos ),
   MARKER_ROW( hilight_circle ),
   MARKER_ROW( progressbar ),
};

/* Names of the files being expanded right now, outermost first (during one load). */
static const char *include_stack[INCLUDE_DEPTH_MAX];
static int         include_depth = 0;
/* Files gl_shader_loadfile could not read since shaders_checkSources last
 * reset it (whole run). */
static int         shader_unread = 0;

static int include_active( const char *name )
{
   for ( int i = 0; i < include_depth; i++ )
      if ( strcmp( include_stack[i], name ) == 0 )
         return 1;
   return 0;
}

char *gl_shader_loadfile( const char *name, size_t *len, const char *prefix )
{
   char path[4096];
   *len = 0;
   snprintf( path, sizeof( path ), GLSL_PATH "%s", name );

   if ( include_active( name ) ) {
      WARN( "Shader '%s' includes itself!", path );
      return NULL;
   }
   if ( include_depth >= INCLUDE_DEPTH_MAX ) {
      WARN( "Shader '%s' nests #include deeper than %d files!", path,
            INCLUDE_DEPTH_MAX );
      return NULL;
   }

   size_t srclen;
   char  *src = qdata_readQuiet( path, &srclen );
   if ( src == NULL ) {
      WARN( "Shader '%s' not found.", path );
      shader_unread++;
      /* An empty text: for a main source the compile, then the link fails. */
      src    = strdup( "" );
      srclen = 0;
   }
   include_stack[include_depth++] = name;
   char *out = gl_shader_preprocess( len, src, srclen, prefix, name );
   include_depth--;
   free( src );
   return out;
}

char *gl_shader_preprocess( size_t *len, const char *src, size_t srclen,
                            const char *prefix, const char *filename )
{
   size_t plen = 0;
   if ( prefix != NULL ) {
      plen = strlen( prefix );
      if ( plen > 4095 )
         plen = 4095;
   }
   size_t n   = plen + srclen;
   char  *buf = (char *)malloc( n + 1 );
   if ( plen > 0 )
      memcpy( buf, prefix, plen );
   memcpy( buf + plen, src, srclen );
   buf[n] = '\0';

   const char *fname = ( filename != NULL ) ? filename : "";
   size_t      i     = 0;
   while ( i <= n && n - i >= 8 ) {
      if ( buf[i] != '#' || strncmp( &buf[i], "#include", 8 ) != 0 ) {
         i++;
         continue;
      }
      size_t start = i;
      size_t q     = i + 9;
      while ( q < n && buf[q] != '"' )
         q++;
      if ( q >= n ) {
         WARN( "Invalid #include syntax in '%s%s'!", GLSL_PATH, fname );
         i = start + 9; /* may pass the end, which ends the scan */
         continue;
      }
      size_t e = q + 1;
      while ( e < n && buf[e] != '"' && isprint( (unsigned char)buf[e] ) &&
              e - ( q + 1 ) < INCLUDE_NAME_MAX )
         e++;
      if ( e >= n || buf[e] != '"' ) {
         WARN( "Invalid #include syntax in '%s%s'!", GLSL_PATH, fname );
         i = e;
         continue;
      }
      char incname[INCLUDE_NAME_MAX + 1];
      memcpy( incname, &buf[q + 1], e - ( q + 1 ) );
      incname[e - ( q + 1 )] = '\0';

      size_t inclen;
      char  *inc = gl_shader_loadfile( incname, &inclen, NULL );
      if ( inc == NULL ) {
         WARN( "Failed to include '%s' in '%s%s'!", incname, GLSL_PATH, fname );
         free( buf );
         *len = 0;
         return NULL;
      }
      /* Replace from the '#' through the closing quote by the included text. */
      size_t tail   = n - ( e + 1 );
      size_t newn   = start + inclen + tail;
      char  *newbuf = (char *)malloc( newn + 1 );
      memcpy( newbuf, buf, start );
      memcpy( newbuf + start, inc, inclen );
      memcpy( newbuf + start + inclen, buf + e + 1, tail );
      newbuf[newn] = '\0';
      free( inc );
      free( buf );
      buf = newbuf;
      n   = newn;
      i   = start + inclen;
   }
   *len = n;
   return buf;
}

/* Prints the source with numbered lines on standard output: the first
 * SHADER_LISTING_MAX of them, where a compiler's complaint about a real
 * shader points. */
#define SHADER_LISTING_MAX 2000
static void shader_printListing( const char *src, GLint len )
{
   int         line = 1;
   const char *p = src, *end = src + len;
   while ( p <= end ) {
      if ( line > SHADER_LISTING_MAX ) {
         logprintf( stdout, 0, "\n..." );
         break;
      }
      const char *nl = (const char *)memchr( p, '\n', end - p );
      const char *le = ( nl != NULL ) ? nl : end;
      logprintf( stdout, 0, "\n%03d: %.*s", line++, (int)( le - p ), p );
      if ( nl == NULL )
         break;
      p = nl + 1;
   }
   logprintf( stdout, 0, "\n" );
}

GLuint gl_shader_compile( GLenum type, const char *src, GLint len,
                          const char *filename )
{
   GLuint shader = glCreateShader( type );
   glShaderSource( shader, 1, &src, &len );
   glCompileShader( shader );
   GLint status = 0, loglen = 0;
   glGetShaderiv( shader, GL_COMPILE_STATUS, &status );
   glGetShaderiv( shader, GL_INFO_LOG_LENGTH, &loglen );
   /* The driver writes a log only when it really compiles: one that keeps
    * compiled shaders on disk says nothing about a source it has seen
    * before, so remarks show on a fresh machine alone.  Whatever the log
    * says is shown with the numbered listing its line numbers point into;
    * a failure is a warning, and so are remarks on a source that builds. */
   if ( loglen > 1 ) {
      char *log = (char *)malloc( loglen + 1 );
      glGetShaderInfoLog( shader, loglen, &loglen, log );
      log[loglen] = '\0';
      shader_printListing( src, len );
      const char *name = ( filename != NULL ) ? filename : "";
      if ( status == GL_FALSE )
         WARN( "%s\n%s\n", name, log );
      else {
         while ( loglen > 0 && isspace( (unsigned char)log[loglen - 1] ) )
            log[--loglen] = '\0';
         WARN( "Shader '%s' built with remarks:\n%s", name, log );
      }
      free( log );
   }
   if ( status == GL_FALSE ) {
      glDeleteShader( shader );
      return 0;
   }
   return shader;
}

/* The driver's glReleaseShaderCompiler, or null (per context: from
 * shaders_load to shaders_unload). */
static void( GLAD_API_PTR *shader_release )( void ) = NULL;

/*
 * The driver builds its compiler's library of built-in functions (several
 * megabytes) at the first compile and keeps it as long as the context,
 * though programs are built only now and then: at start-up, and when an
 * effect is first drawn.  So it is handed back after each link, with the
 * pages the compiling freed; the next compile makes it again, in a few
 * milliseconds.
 */
static void shader_releaseCompiler( void )
{
   if ( shader_release == NULL )
      return;
   shader_release();
#if defined( __GLIBC__ )
   malloc_trim( 0 );
#endif
}

/* Whole run: builds keep the compiler's library (shaders_holdCompiler). */
static int shader_held = 0;
/* Whole run: programs linked (shaders_builds). */
static int shader_links = 0;

int shaders_builds( void )
{
   return shader_links;
}

void shaders_holdCompiler( int hold )
{
   shader_held = hold;
   /* The one who ends the hold gives the freed pages back. */
   if ( !hold && shader_release != NULL )
      shader_release();
}

/* Links two compiled stages into an existing program and deletes them; 0
 * when either stage is missing or the link fails (the program is then
 * deleted too). */
static GLuint shader_link( GLuint program, GLuint vert, GLuint frag )
{
   if ( vert == 0 || frag == 0 ) {
      if ( vert != 0 )
         glDeleteShader( vert );
      if ( frag != 0 )
         glDeleteShader( frag );
      glDeleteProgram( program );
      return 0;
   }
   glAttachShader( program, vert );
   glAttachShader( program, frag );
   glLinkProgram( program );
   shader_links++;
   GLint status = 0, loglen = 0;
   glGetProgramiv( program, GL_LINK_STATUS, &status );
   glGetProgramiv( program, GL_INFO_LOG_LENGTH, &loglen );
   if ( loglen > 1 && status == GL_FALSE ) {
      char *log = (char *)malloc( loglen + 1 );
      glGetProgramInfoLog( program, loglen, &loglen, log );
      log[loglen] = '\0';
      WARN_AS( "gl_program_link", "%s\n", log );
      free( log );
   }
   glDetachShader( program, vert );
   glDetachShader( program, frag );
   glDeleteShader( vert );
   glDeleteShader( frag );
   if ( !shader_held )
      shader_releaseCompiler();
   if ( status == GL_FALSE ) {
      glDeleteProgram( program );
      return 0;
   }
   return program;
}

GLuint gl_program_make( GLuint vert, GLuint frag )
{
   if ( vert == 0 || frag == 0 )
      return shader_link( 0, vert, frag );
   return shader_link( glCreateProgram(), vert, frag );
}

GLuint gl_shader_compileFile( GLenum type, const char *name, const char *prefix )
{
   size_t len;
   char  *text = gl_shader_loadfile( name, &len, prefix );
   if ( text == NULL )
      return 0;
   GLuint s = gl_shader_compile( type, text, (GLint)len, name );
   free( text );
   return s;
}

/* The stage prefix: the language version and what the context offers. */
static void shader_prefix( char *prefix, size_t size )
{
   snprintf( prefix, size, "#version 140\n\n%s",
             ( gl_screen.caps & OPENGL_SUBROUTINES )
                ? "#define HAS_GL_ARB_shader_subroutine 1\n"
                : "" );
}

void shaders_linkFatal( const char *vert, const char *frag )
{
   ERR_AS( "gl_program_vert_frag", "Failed to link vertex shader '%s' and fragment shader '%s'!",
           vert, frag );
}

GLuint gl_program_vert_frag( const char *vert, const char *frag )
{
   char prefix[4096];
   shader_prefix( prefix, sizeof( prefix ) );
   GLuint vs = gl_shader_compileFile( GL_VERTEX_SHADER, vert, prefix );
   GLuint fs = gl_shader_compileFile( GL_FRAGMENT_SHADER, frag, prefix );
   GLuint program = gl_program_make( vs, fs );
   if ( program == 0 )
      shaders_linkFatal( vert, frag );
   return program;
}

/*
 * The game builds the whole table while it loads, before its first menu
 * frame (shaders_buildAll), so that a pack shader that does not compile or
 * link stops it at start-up, never in flight.  shaders_load itself only
 * names each program (its name never changes) and binds each attribute of
 * the table to its place in the row, which makes the attribute locations
 * known before the program exists; uniform locations and subroutine
 * indices are filled in when the program is built.  What opens a window
 * without loading the game (the tests, the tools) builds a program on its
 * first use instead.
 *
 * Every draw selects its program with glUseProgram, so that call is where a
 * program not built yet is built: shaders_load puts shaders_use in front of
 * the driver's own entry point while any program of the table is unbuilt.
 * Code that needs a program's uniforms or subroutines without drawing with
 * it asks for it with shaders_ready.  A source that does not compile or
 * link is fatal when it is built, with the same messages as ever.
 */
static PFNGLUSEPROGRAMPROC shader_driverUse = NULL; /* Whole run: glUseProgram of the driver. */
static unsigned char shader_built[sizeof( shader_rows ) / sizeof( shader_rows[0] )]; /* Whole run. */
static int shader_unbuilt = 0; /* Whole run: rows of the table not built yet. */

static GLint *shader_slot( const ShaderRow *row )
{
   return (GLint *)( (char *)&shaders + row->offset );
}

static void shader_locate( const ShaderRow &row, GLuint program, GLint *slot );

/* Compiles, links and looks up one row into its named program. */
static void shader_build( int r )
{
   const ShaderRow &row = shader_rows[r];
   GLint           *slot = shader_slot( &row );
   GLuint           program;
   memcpy( &program, slot++, sizeof( program ) );

   char prefix[4096];
   shader_prefix( prefix, sizeof( prefix ) );
   GLuint vs = gl_shader_compileFile( GL_VERTEX_SHADER, row.vert, prefix );
   GLuint fs = gl_shader_compileFile( GL_FRAGMENT_SHADER, row.frag, prefix );
   if ( shader_link( program, vs, fs ) == 0 )
      shaders_linkFatal( row.vert, row.frag );
   shader_built[r] = 1;
   shader_unbuilt--;
   if ( shader_unbuilt == 0 && shader_driverUse != NULL )
      glad_glUseProgram = shader_driverUse;

   shader_locate( row, program, slot );
}

/* Looks up a row's attributes, uniforms and subroutines in program into the
 * slots after the row's program slot. */
static void shader_locate( const ShaderRow &row, GLuint program, GLint *slot )
{
   int subroutines = ( gl_screen.caps & OPENGL_SUBROUTINES ) != 0;
   for ( int i = 0; row.attribs[i] != NULL; i++ )
      *slot++ = glGetAttribLocation( program, row.attribs[i] );
   for ( int i = 0; row.uniforms[i] != NULL; i++ )
      *slot++ = glGetUniformLocation( program, row.uniforms[i] );
   if ( row.subroutine == NULL )
      return;
   *slot++ = subroutines ? glGetSubroutineUniformLocation(
                              program, GL_FRAGMENT_SHADER, row.subroutine )
                         : 0;
   for ( int i = 0; row.subs[i] != NULL; i++, slot++ ) {
      GLuint idx = subroutines ? glGetSubroutineIndex( program, GL_FRAGMENT_SHADER,
                                                       row.subs[i] )
                               : 0;
      memcpy( slot, &idx, sizeof( idx ) );
   }
}

/* The row of the table whose program this is, or -1. */
static int shader_rowOf( GLuint program )
{
   int n = (int)( sizeof( shader_rows ) / sizeof( shader_rows[0] ) );
   for ( int r = 0; program != 0 && r < n; r++ ) {
      GLuint p;
      memcpy( &p, shader_slot( &shader_rows[r] ), sizeof( p ) );
      if ( p == program )
         return r;
   }
   return -1;
}

int shaders_buildVariant( const void *entry, const char *defines, void *out )
{
   int n = (int)( sizeof( shader_rows ) / sizeof( shader_rows[0] ) );
   int r = 0;
   while ( r < n && (const void *)shader_slot( &shader_rows[r] ) != entry )
      r++;
   if ( r == n ) {
      WARN( "No program of the shader table lies at %p.", entry );
      return -1;
   }
   const ShaderRow &row = shader_rows[r];
   char             prefix[4096];
   shader_prefix( prefix, sizeof( prefix ) );
   snprintf( prefix + strlen( prefix ), sizeof( prefix ) - strlen( prefix ), "%s", defines );
   GLuint program = gl_program_make( gl_shader_compileFile( GL_VERTEX_SHADER, row.vert, prefix ),
                                     gl_shader_compileFile( GL_FRAGMENT_SHADER, row.frag, prefix ) );
   if ( program == 0 )
      return -1;
   GLint *slot = (GLint *)out;
   memcpy( slot++, &program, sizeof( program ) );
   shader_locate( row, program, slot );
   return 0;
}

void shaders_buildAll( void )
{
   int n = (int)( sizeof( shader_rows ) / sizeof( shader_rows[0] ) );
   for ( int r = 0; r < n && shader_unbuilt > 0; r++ )
      if ( !shader_built[r] )
         shader_build( r );
}

GLuint shaders_ready( GLuint program )
{
   if ( shader_unbuilt == 0 )
      return program;
   int r = shader_rowOf( program );
   if ( r >= 0 && !shader_built[r] )
      shader_build( r );
   return program;
}

int shaders_isBuilt( GLuint program )
{
   int r = shader_rowOf( program );
   return ( r >= 0 ) ? shader_built[r] : ( program != 0 );
}

int shaders_subroutinePlace( GLuint program, const char *name )
{
   int r = shader_rowOf( program );
   if ( r < 0 || name == NULL )
      return -1;
   for ( int i = 0; shader_rows[r].subs[i] != NULL; i++ )
      if ( strcmp( shader_rows[r].subs[i], name ) == 0 )
         return i;
   return -1;
}

/* glUseProgram while some program of the table is unbuilt. */
static void GLAD_API_PTR shaders_use( GLuint program )
{
   shaders_ready( program );
   shader_driverUse( program );
}

/*
 * The table is named long before it is built (after the game's data, or
 * never outside the game), so the sources of the whole table are read and
 * their #includes expanded when it is loaded, without compiling them: a
 * file missing, unreadable or in an include loop is found when the window
 * opens.
 */
int shaders_checkSources( void )
{
   int n   = (int)( sizeof( shader_rows ) / sizeof( shader_rows[0] ) );
   int bad = 0;
   for ( int r = 0; r < n; r++ ) {
      const char *names[2] = { shader_rows[r].vert, shader_rows[r].frag };
      for ( int k = 0; k < 2; k++ ) {
         /* Each file once: the markers share their vertex stage. */
         int seen = ( k == 1 && strcmp( names[0], names[1] ) == 0 );
         for ( int q = 0; q < r && !seen; q++ )
            seen = strcmp( shader_rows[q].vert, names[k] ) == 0 ||
                   strcmp( shader_rows[q].frag, names[k] ) == 0;
         if ( seen )
            continue;
         shader_unread = 0;
         size_t len;
         char  *text = gl_shader_loadfile( names[k], &len, NULL );
         if ( text == NULL || shader_unread > 0 ) {
            WARN( "Shader '%s%s' cannot be read whole!", GLSL_PATH, names[k] );
            bad = 1;
         }
         free( text );
      }
   }
   return bad ? -1 : 0;
}

/* Makes a row's named, unbuilt program: a new name with the row's
 * attributes bound to their places and its uniforms and subroutines not
 * known yet. */
static void shader_name( int r )
{
   const ShaderRow &row     = shader_rows[r];
   GLint           *slot    = shader_slot( &row );
   GLuint           program = glCreateProgram();
   memcpy( slot++, &program, sizeof( program ) );
   for ( int i = 0; row.attribs[i] != NULL; i++ ) {
      glBindAttribLocation( program, (GLuint)i, row.attribs[i] );
      *slot++ = i;
   }
   for ( int i = 0; row.uniforms[i] != NULL; i++ )
      *slot++ = -1;
   if ( row.subroutine != NULL ) {
      *slot++ = -1;
      for ( int i = 0; row.subs[i] != NULL; i++, slot++ ) {
         GLuint idx = GL_INVALID_INDEX;
         memcpy( slot, &idx, sizeof( idx ) );
      }
   }
   shader_built[r] = 0;
}

void shaders_load( void )
{
   if ( shaders_checkSources() != 0 )
      ERR( "The data pack's shaders are incomplete!" );
   int n = (int)( sizeof( shader_rows ) / sizeof( shader_rows[0] ) );
   for ( int r = 0; r < n; r++ )
      shader_name( r );
   shader_unbuilt = n;
   shader_release = SDL_GL_ExtensionSupported( "GL_ARB_ES2_compatibility" )
                       ? (void( GLAD_API_PTR * )( void ))SDL_GL_GetProcAddress(
                            "glReleaseShaderCompiler" )
                       : NULL;
   /* A second load without an unload keeps the driver's entry point. */
   if ( glad_glUseProgram != shaders_use )
      shader_driverUse = glad_glUseProgram;
   glad_glUseProgram = shaders_use;
}

/*
 * A built program is compiled code the driver keeps for the whole run,
 * most of a megabyte on a software renderer; one that only a passing
 * screen drew with (the loading bar) is better given back than kept.
 */
GLuint shaders_drop( GLuint program )
{
   int r = shader_rowOf( program );
   if ( r < 0 || !shader_built[r] || shader_driverUse == NULL )
      return program;
   glDeleteProgram( program );
   shader_name( r );
   shader_unbuilt++;
   glad_glUseProgram = shaders_use;
   GLuint fresh;
   memcpy( &fresh, shader_slot( &shader_rows[r] ), sizeof( fresh ) );
   return fresh;
}

void shaders_unload( void )
{
   if ( shader_unbuilt > 0 && shader_driverUse != NULL )
      glad_glUseProgram = shader_driverUse;
   shader_driverUse = NULL;
   shader_release   = NULL;
   shader_unbuilt   = 0;
   for ( const ShaderRow &row : shader_rows ) {
      GLuint program;
      memcpy( &program, (char *)&shaders + row.offset, sizeof( program ) );
      if ( program != 0 )
         glDeleteProgram( program );
   }
   memset( &shaders, 0, sizeof( shaders ) );
   memset( shader_built, 0, sizeof( shader_built ) );
}
