/*
 * 3D object models: the OBJ and MTL readers and the drawing of parts.
 *
 * A model the reader cannot make sense of (a missing file, an index out of
 * range, a face that is not a triangle, a wrong count of numbers, an
 * unknown material or option) is refused as a whole with one warning that
 * names the file and line; the ship that wanted it keeps its sprites.
 * Unknown keywords are only logged, so newer exporters keep working.
 */
#include "object.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "array.h"
#include "log.h"
#include "mat4.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "pilot.h"
#include "qdata.h"

/* Floats per corner in a mesh buffer: position, texture coordinates, normal. */
#define OBJ_CORNER_FLOATS 8
/* Height above and below its centre plane, in pixels at zoom 1, that a
 * drawn model may reach before the depth range clips it. */
#define OBJ_DEPTH_PIXELS 1024.

/* Shared 1 x 1 stand-ins for missing maps (while any model is loaded). */
static Texture *zeroTexture      = NULL;
static Texture *oneTexture       = NULL;
static int      emptyTextureRefs = 0;

namespace {

/* Words of one line, split at blanks. */
struct Words {
   std::string_view rest;

   static bool blank( char c )
   {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r';
   }
   void skipBlanks( void )
   {
      while ( !rest.empty() && blank( rest.front() ) )
         rest.remove_prefix( 1 );
   }
   /* The next word, empty at the end of the line. */
   std::string_view peek( void )
   {
      skipBlanks();
      size_t n = 0;
      while ( n < rest.size() && !blank( rest[n] ) )
         n++;
      return rest.substr( 0, n );
   }
   std::string_view next( void )
   {
      std::string_view w = peek();
      rest.remove_prefix( w.size() );
      return w;
   }
   /* The rest of the line without its surrounding blanks. */
   std::string_view remainder( void )
   {
      skipBlanks();
      std::string_view r = rest;
      while ( !r.empty() && blank( r.back() ) )
         r.remove_suffix( 1 );
      rest = {};
      return r;
   }
};

/* Where reading is, for the one warning of a refused model. */
struct Source {
   std::string path;
   int         line;
};

/* Reading state of one OBJ file. */
struct ObjState {
   Object            *obj;
   std::string        name; /* current part, empty for none */
   bool               named;
   int                material; /* current material, -1 for none */
   std::vector<float> v, vt, vn;
   std::vector<float> corners;
   /* Corner positions of every triangle read so far, by part name. */
   std::unordered_map<std::string, std::vector<float>> shapes;
};

} // namespace

/* Refuses a model: one warning naming the file and line. Always -1. */
static int object_refuse( const Source &src, const std::string &why )
{
   WARN_AS( "object_loadFromFile", "Model file '%s' refused (line %d): %s",
            src.path.c_str(), src.line, why.c_str() );
   return -1;
}

static std::string object_fmt( const char *fmt, std::string_view arg )
{
   char buf[512];
   snprintf( buf, sizeof( buf ), fmt, std::string( arg ).c_str() );
   return buf;
}

/* A whole word as a decimal number; false when it is not one. */
static bool object_number( std::string_view w, float *out )
{
   if ( w.empty() )
      return false;
   std::string s( w );
   char       *end;
   double      d = strtod( s.c_str(), &end );
   if ( *end != '\0' || !isfinite( d ) )
      return false;
   *out = (float)d;
   return true;
}

/* Reads the remaining numbers of the line into dest: exactly n are needed. */
static int readGLfloat( float *dest, int n, Words &words )
{
   int count = 0;
   for ( std::string_view w = words.next(); !w.empty(); w = words.next() ) {
      float f;
      if ( count >= n || !object_number( w, &f ) )
         return -1;
      dest[count++] = f;
   }
   return ( count == n ) ? 0 : -1;
}

/* The pack path of a file named relative to another file's folder. */
static std::string object_relative( const std::string &file, std::string_view name )
{
   size_t slash = file.rfind( '/' );
   std::string dir = ( slash == std::string::npos ) ? "." : file.substr( 0, slash );
   return dir + "/" + std::string( name );
}

/* Turns the corners collected so far into a mesh of the current part. */
static int mesh_create( ObjState &st, const Source &src )
{
   if ( st.corners.empty() )
      return 0;
   if ( !st.named )
      return object_refuse( src, _( "No name for current part" ) );
   if ( st.material < 0 )
      return object_refuse( src, _( "No material for current part" ) );
   Mesh *m     = &array_grow( &st.obj->meshes );
   m->name     = strdup( st.name.c_str() );
   m->num      = (int)( st.corners.size() / OBJ_CORNER_FLOATS );
   m->material = st.material;
   m->hidden   = OBJ_HIDDEN_NONE; /* decided once the whole part is read */
   /* A corner is shared by several triangles: kept once and drawn by index,
    * the renderer shades it once instead of once per triangle. */
   std::vector<float>                      verts;
   std::vector<GLuint>                     index( m->num );
   std::unordered_map<std::string, GLuint> seen;
   const size_t                            bytes = OBJ_CORNER_FLOATS * sizeof( float );
   for ( int i = 0; i < m->num; i++ ) {
      const float *c   = &st.corners[(size_t)i * OBJ_CORNER_FLOATS];
      auto         got = seen.emplace( std::string( (const char *)c, bytes ),
                                       (GLuint)( verts.size() / OBJ_CORNER_FLOATS ) );
      if ( got.second )
         verts.insert( verts.end(), c, c + OBJ_CORNER_FLOATS );
      index[i] = got.first->second;
   }
   m->nverts = (int)( verts.size() / OBJ_CORNER_FLOATS );
   m->vbo    = gl_vboCreateStatic( (GLsizei)( verts.size() * sizeof( float ) ), verts.data() );
   glGenBuffers( 1, &m->indices );
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, m->indices );
   glBufferData( GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)( index.size() * sizeof( GLuint ) ),
                 index.data(), GL_STATIC_DRAW );
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, 0 );
   std::vector<float> &shape = st.shapes[st.name];
   for ( size_t i = 0; i + 2 < st.corners.size(); i += OBJ_CORNER_FLOATS ) {
      const float *p  = &st.corners[i];
      st.obj->radius = std::max( st.obj->radius, sqrtf( p[0] * p[0] + p[1] * p[1] + p[2] * p[2] ) );
      shape.insert( shape.end(), p, p + 3 );
   }
   st.corners.clear();
   return 0;
}

/* What object_hiddenOf finds of a part. */
struct Hidden {
   int   faces; /* OBJ_HIDDEN_* */
   float depth, slope;
};

/*
 * The faces of a part (nine floats a triangle: its corners' positions) that
 * a viewer above never sees: all those wound one way seen from above, when
 * each lies wholly below y = 0 and its mirror image across that plane,
 * wound the other way, is a triangle of the part.  The image covers exactly
 * the same points of the screen, nearer at each; so it hides the face
 * wherever the face is drawn, in whichever order the two are.  Corners are
 * matched by position, not by vertex (a point where faces differ in normal
 * or texture is several vertices).  A face seen edge-on from above leaves
 * nothing hidden: which way it turns on screen is left to rounding.  Nor
 * is a closed solid enough: along its outline the faces turned away meet
 * those turned towards the viewer at the same depth, and rounding there
 * may draw either.
 */
static Hidden object_hiddenOf( const std::vector<float> &tri )
{
   Hidden none = { OBJ_HIDDEN_NONE, 0.f, 0.f };
   size_t ntri = tri.size() / 9;
   /* Each triangle as the bytes of its corners, from its least corner on
    * (0 and -0 alike), so that its three rotations compare equal. */
   auto key = []( const float c[9] ) {
      float p[9];
      for ( int i = 0; i < 9; i++ )
         p[i] = c[i] + 0.f;
      int first = 0;
      for ( int k = 1; k < 3; k++ )
         if ( memcmp( &p[3 * k], &p[3 * first], 3 * sizeof( float ) ) < 0 )
            first = k;
      std::string s;
      for ( int k = 0; k < 3; k++ )
         s.append( (const char *)&p[3 * ( ( first + k ) % 3 )], 3 * sizeof( float ) );
      return s;
   };
   std::unordered_set<std::string> faces;
   for ( size_t t = 0; t < ntri; t++ )
      faces.insert( key( &tri[9 * t] ) );
   /* Each face's winding seen from above: the sign of its normal's y. */
   std::vector<int> up( ntri );
   for ( size_t t = 0; t < ntri; t++ ) {
      const float *c  = &tri[9 * t];
      double       ny = ( (double)c[5] - c[2] ) * ( (double)c[6] - c[0] ) -
                  ( (double)c[3] - c[0] ) * ( (double)c[8] - c[2] );
      if ( ny == 0. )
         return none;
      up[t] = ( ny > 0. ) ? 1 : -1;
   }
   for ( int side = 1; side >= -1; side -= 2 ) {
      Hidden found = { ( side > 0 ) ? OBJ_HIDDEN_CCW : OBJ_HIDDEN_CW, HUGE_VALF, 0.f };
      size_t count = 0;
      for ( size_t t = 0; t < ntri; t++ ) {
         if ( up[t] != side )
            continue;
         const float *c = &tri[9 * t];
         float        image[9];
         for ( int k = 0; k < 3; k++ ) {
            const float *src = &c[3 * ( 2 - k )]; /* the other way round */
            image[3 * k]     = src[0];
            image[3 * k + 1] = -src[1];
            image[3 * k + 2] = src[2];
         }
         if ( c[1] >= 0.f || c[4] >= 0.f || c[7] >= 0.f || faces.count( key( image ) ) == 0 ) {
            found.faces = OBJ_HIDDEN_NONE;
            break;
         }
         /* The depth below the plane as a function of x and z over the
          * face, and how steep it is. */
         double ex1 = (double)c[3] - c[0], ez1 = (double)c[5] - c[2];
         double ex2 = (double)c[6] - c[0], ez2 = (double)c[8] - c[2];
         double dv1 = (double)c[1] - c[4], dv2 = (double)c[1] - c[7];
         double det = ex1 * ez2 - ez1 * ex2;
         double gx = ( dv1 * ez2 - dv2 * ez1 ) / det, gz = ( dv2 * ex1 - dv1 * ex2 ) / det;
         found.slope = std::max( found.slope, (float)hypot( gx, gz ) );
         found.depth = std::min( { found.depth, -c[1], -c[4], -c[7] } );
         count++;
      }
      if ( found.faces != OBJ_HIDDEN_NONE && count > 0 )
         return found;
   }
   return none;
}

/* Reads one texture line of a material: options, then the image name. */
static int materials_readMap( Material *mat, std::string_view keyword, Words &words,
                              const Source &src )
{
   for ( std::string_view w = words.peek(); !w.empty() && w[0] == '-';
         w = words.peek() ) {
      float f;
      words.next();
      if ( w == "-bm" ) {
         if ( !object_number( words.next(), &f ) )
            return object_refuse( src, _( "Bad -bm argument" ) );
         mat->bm = f;
      } else if ( w == "-s" ) {
         LOG( "-s (texture scaling) option ignored for %s",
              std::string( keyword ).c_str() );
         while ( object_number( words.peek(), &f ) )
            words.next();
      } else
         return object_refuse( src, object_fmt( _( "Options not supported for %s" ), keyword ) );
   }
   std::string_view file = words.remainder();
   if ( file.empty() )
      return object_refuse( src, object_fmt( _( "No image named for %s" ), keyword ) );

   std::string path = object_relative( src.path, file );
   Texture    *tex  = gl_texExists( path.c_str(), 1, 1 );
   if ( tex == NULL )
      tex = gl_loadNewImage( path.c_str(), 0 );
   Texture **slot = ( keyword == "map_Kd" )   ? &mat->map_Kd
                    : ( keyword == "map_Ks" ) ? &mat->map_Ks
                    : ( keyword == "map_Ke" ) ? &mat->map_Ke
                                              : &mat->map_Bump;
   gl_freeTexture( *slot ); /* a second line for the same map replaces it */
   *slot = tex;
   return 0;
}

/* Reads one MTL file and appends its materials to the object. */
static int materials_readFromFile( const char *path, Object *object )
{
   Source src{ path, 0 };
   size_t size;
   char  *buf = qdata_read( path, &size );
   if ( buf == NULL )
      return object_refuse( src, object_fmt( _( "Cannot open object file %s" ), path ) );
   std::string_view text( buf, size );
   int              ret = 0;
   /* Values before this file's first newmtl fill the last material so far. */
   int cur = array_size( object->materials ) - 1;
   while ( ret == 0 && !text.empty() ) {
      size_t nl = text.find( '\n' );
      Words  words{ text.substr( 0, nl ) };
      text.remove_prefix( ( nl == std::string_view::npos ) ? text.size() : nl + 1 );
      src.line++;
      std::string_view kw = words.next();
      if ( kw.empty() || kw[0] == '#' || kw == "illum" )
         continue;
      if ( kw == "newmtl" ) {
         Material *m = &array_grow( &object->materials );
         *m          = Material{};
         m->name     = strdup( std::string( words.next() ).c_str() );
         m->d        = 1.f;
         cur         = array_size( object->materials ) - 1;
         continue;
      }
      int nums = ( kw == "Ns" || kw == "Ni" || kw == "d" )                     ? 1
                 : ( kw == "Ka" || kw == "Kd" || kw == "Ks" || kw == "Ke" )    ? 3
                 : ( kw == "map_Kd" || kw == "map_Ks" || kw == "map_Ke" ||
                     kw == "map_Bump" )                                       ? 0
                                                                              : -1;
      if ( nums < 0 ) {
         LOG( "Can't understand token %s", std::string( kw ).c_str() );
         continue;
      }
      if ( cur < 0 ) {
         WARN_AS( "materials_readFromFile", "'%s' line %d: '%s' before any newmtl, ignored.",
                  path, src.line, std::string( kw ).c_str() );
         continue;
      }
      Material *m = &object->materials[cur];
      if ( nums == 0 ) {
         ret = materials_readMap( m, kw, words, src );
         continue;
      }
      float *dest = ( kw == "Ns" ) ? &m->Ns
                    : ( kw == "Ni" ) ? &m->Ni
                    : ( kw == "d" )  ? &m->d
                    : ( kw == "Ka" ) ? m->Ka
                    : ( kw == "Kd" ) ? m->Kd
                    : ( kw == "Ks" ) ? m->Ks
                                     : m->Ke;
      if ( readGLfloat( dest, nums, words ) != 0 )
         ret = object_refuse( src, object_fmt( _( "Wrong count of numbers for %s" ), kw ) );
   }
   free( buf );
   return ret;
}

/* One face corner: position, texture and normal indices, all checked. */
static int object_corner( ObjState &st, std::string_view w, const Source &src )
{
   std::string s( w );
   int         v = 0, t = 0, n = 0;
   if ( sscanf( s.c_str(), "%d//%d", &v, &n ) < 2 &&
        sscanf( s.c_str(), "%d/%d/%d", &v, &t, &n ) < 3 )
      return object_refuse( src, object_fmt( _( "Bad face corner '%s'." ), w ) );
   if ( v < 1 || (size_t)v > st.v.size() / 3 )
      return object_refuse( src, _( "Vertex index out of range." ) );
   if ( t < 0 || (size_t)t > st.vt.size() / 2 )
      return object_refuse( src, _( "Texture index out of range." ) );
   if ( n < 1 || (size_t)n > st.vn.size() / 3 )
      return object_refuse( src, _( "Normal index out of range." ) );
   const float *p = &st.v[3 * ( v - 1 )];
   st.corners.insert( st.corners.end(), p, p + 3 );
   if ( t > 0 )
      st.corners.insert( st.corners.end(), st.vt.data() + 2 * ( t - 1 ),
                        st.vt.data() + 2 * t );
   else
      st.corners.insert( st.corners.end(), { 0.f, 0.f } );
   const float *nn = &st.vn[3 * ( n - 1 )];
   st.corners.insert( st.corners.end(), nn, nn + 3 );
   return 0;
}

/* Reads one OBJ line; 0 to go on. */
static int object_readLine( ObjState &st, Words &words, const Source &src )
{
   std::string_view kw = words.next();
   if ( kw.empty() || kw[0] == '#' || kw == "l" || kw == "s" )
      return 0;
   if ( kw == "mtllib" ) {
      for ( std::string_view w = words.next(); !w.empty(); w = words.next() )
         if ( materials_readFromFile( object_relative( src.path, w ).c_str(), st.obj ) != 0 )
            return object_refuse( src, object_fmt( _( "Unusable material file '%s'." ), w ) );
      return 0;
   }
   if ( kw == "o" ) {
      if ( mesh_create( st, src ) != 0 )
         return -1;
      st.name  = std::string( words.next() );
      st.named = true;
      return 0;
   }
   if ( kw == "usemtl" ) {
      if ( mesh_create( st, src ) != 0 )
         return -1;
      std::string_view name = words.next();
      st.material           = -1;
      for ( int i = 0; i < array_size( st.obj->materials ); i++ )
         if ( name == st.obj->materials[i].name ) {
            st.material = i;
            break;
         }
      if ( st.material < 0 )
         return object_refuse( src, object_fmt( _( "No such material %s" ), name ) );
      return 0;
   }
   if ( kw == "v" || kw == "vn" || kw == "vt" ) {
      std::vector<float> &list = ( kw == "v" ) ? st.v : ( kw == "vn" ) ? st.vn : st.vt;
      int                 n    = ( kw == "vt" ) ? 2 : 3;
      float               f[3];
      if ( readGLfloat( f, n, words ) != 0 )
         return object_refuse( src, object_fmt( _( "Wrong count of numbers for %s" ), kw ) );
      list.insert( list.end(), f, f + n );
      return 0;
   }
   if ( kw == "f" ) {
      int count = 0;
      for ( std::string_view w = words.next(); !w.empty(); w = words.next() ) {
         if ( ++count > 3 )
            break;
         if ( object_corner( st, w, src ) != 0 )
            return -1;
      }
      if ( count != 3 )
         return object_refuse( src, _( "Too few or too many vertices for a face." ) );
      return 0;
   }
   LOG( "Can't understand token %s", std::string( kw ).c_str() );
   return 0;
}

/* Whole run: one bit (1 << the OBJ_NO_ set) for each set of missing maps
 * that a material of a model loaded so far lacks. */
static unsigned objMissingLoaded = 0;
static int      object_missingMaps( const Material *m );

Object *object_loadFromFile( const char *path )
{
   Source src{ path != NULL ? path : "", 0 };
   size_t size;
   char  *buf = ( path != NULL ) ? qdata_read( path, &size ) : NULL;
   if ( buf == NULL ) {
      object_refuse( src, object_fmt( _( "Cannot open object file %s" ), src.path ) );
      return NULL;
   }

   if ( emptyTextureRefs++ == 0 ) {
      const float zero[4] = { 0.f, 0.f, 0.f, 0.f };
      const float one[4]  = { 1.f, 1.f, 1.f, 1.f };
      zeroTexture         = gl_loadImageData( zero, 1, 1, 1, 1, "solid_zero" );
      oneTexture          = gl_loadImageData( one, 1, 1, 1, 1, "solid_white" );
   }
   Object *obj    = (Object *)calloc( 1, sizeof( Object ) );
   obj->meshes    = array_create( Mesh );
   obj->materials = array_create( Material );

   ObjState         st{ obj, "", false, -1, {}, {}, {}, {}, {} };
   std::string_view text( buf, size );
   int              ret = 0;
   while ( ret == 0 && !text.empty() ) {
      size_t nl = text.find( '\n' );
      Words  words{ text.substr( 0, nl ) };
      text.remove_prefix( ( nl == std::string_view::npos ) ? text.size() : nl + 1 );
      src.line++;
      ret = object_readLine( st, words, src );
   }
   if ( ret == 0 )
      ret = mesh_create( st, src );
   free( buf );
   if ( ret != 0 ) {
      object_free( obj );
      return NULL;
   }
   for ( const auto &part : st.shapes ) {
      Hidden h = object_hiddenOf( part.second );
      for ( int i = 0; i < array_size( obj->meshes ); i++ )
         if ( part.first == obj->meshes[i].name ) {
            obj->meshes[i].hidden       = h.faces;
            obj->meshes[i].hidden_depth = h.depth;
            obj->meshes[i].hidden_slope = h.slope;
         }
   }
   array_shrink( &obj->meshes );
   array_shrink( &obj->materials );
   for ( int i = 0; i < array_size( obj->materials ); i++ )
      objMissingLoaded |= 1u << object_missingMaps( &obj->materials[i] );
   return obj;
}

/*
 * A material lacking a map is drawn with a 1 x 1 stand-in of white (of 0 for
 * the bump map) that every fragment reads.  The material program built with
 * the missing maps' NO_MAP_ names defined puts the constant in place of the
 * reads: the same sums with fewer reads, each of which a software renderer
 * pays for per pixel.  One program per set of missing maps, built when first
 * drawn; a material with every map, or a build that fails, takes the
 * table's program.  The diffuse map is always read: a material without one
 * is drawn by the program of the same material with it (a ship's engines by
 * its hull's), which spares building another for a few triangles.
 */
#define OBJ_NO_KS 1
#define OBJ_NO_KE 2
#define OBJ_NO_BUMP 4
#define OBJ_PROGRAMS 8

static Shader_material objPrograms[OBJ_PROGRAMS]; /* 0: not built yet */
static int             objProgramFailed[OBJ_PROGRAMS];
static void           *objProgramContext = NULL;  /* the context they were built in */
static void           *objReadyContext   = NULL;  /* the context object_programsReady built in */

/* The maps a material lacks, as OBJ_NO_ bits. */
static int object_missingMaps( const Material *m )
{
   int missing = 0;
   if ( m->map_Ks == NULL )
      missing |= OBJ_NO_KS;
   if ( m->map_Ke == NULL )
      missing |= OBJ_NO_KE;
   /* The stand-in's slope is 0, and so is bm times it while bm is finite. */
   if ( m->map_Bump == NULL && isfinite( m->bm ) )
      missing |= OBJ_NO_BUMP;
   return missing;
}

/* Forgets the programs of a context since closed; deletes them in the
 * current one when free is set. */
static void object_programsReset( int free )
{
   if ( free && objProgramContext == gl_screen.context )
      for ( auto &p : objPrograms )
         if ( p.program != 0 )
            glDeleteProgram( p.program );
   memset( objPrograms, 0, sizeof( objPrograms ) );
   memset( objProgramFailed, 0, sizeof( objProgramFailed ) );
   objProgramContext = gl_screen.context;
   objReadyContext   = NULL;
}

/* The program that draws a material lacking the maps missing. */
static const Shader_material *object_program( int missing )
{
   if ( objProgramContext != gl_screen.context )
      object_programsReset( 0 );
   Shader_material *s = &objPrograms[missing];
   if ( missing == 0 || objProgramFailed[missing] )
      return &shaders.material;
   if ( s->program != 0 )
      return s;
   /* Once the game has built its programs, no frame builds one: a set no
    * model had then (a model a script loads later) draws with the table's. */
   if ( objReadyContext != NULL && objReadyContext == gl_screen.context )
      return &shaders.material;
   char defines[128];
   snprintf( defines, sizeof( defines ), "%s%s%s",
             ( missing & OBJ_NO_KS ) ? "#define NO_MAP_KS 1\n" : "",
             ( missing & OBJ_NO_KE ) ? "#define NO_MAP_KE 1\n" : "",
             ( missing & OBJ_NO_BUMP ) ? "#define NO_MAP_BUMP 1\n" : "" );
   if ( shaders_buildVariant( &shaders.material, defines, s ) != 0 ) {
      WARN( _( "The material program for missing maps %d could not be built; the full one "
               "draws them." ),
            missing );
      objProgramFailed[missing] = 1;
      return &shaders.material;
   }
   return s;
}

/* Each program holds the driver's compiled code (about a megabyte on a
 * software renderer) for the whole run: only the sets of missing maps that
 * the loaded models' materials have get theirs. */
void object_programsReady( void )
{
   for ( int missing = 1; missing < OBJ_PROGRAMS; missing++ )
      if ( ( objMissingLoaded & ( 1u << missing ) ) &&
           object_program( missing ) == &shaders.material )
         shaders_linkFatal( "material.vert", "material.frag" );
   objReadyContext = gl_screen.context;
}

/* Turns the vertex arrays of a program's attributes on or off (a program
 * may have dropped one it does not read). */
static void object_attribs( const Shader_material *shd, int on )
{
   const GLint locs[3] = { shd->vertex, shd->vertex_tex, shd->vertex_normal };
   for ( GLint l : locs ) {
      if ( l < 0 )
         continue;
      if ( on )
         glEnableVertexAttribArray( (GLuint)l );
      else
         glDisableVertexAttribArray( (GLuint)l );
   }
}

/* Points a program's attributes into the bound mesh buffer. */
static void object_attribPointers( const Shader_material *shd )
{
   const GLsizei stride = OBJ_CORNER_FLOATS * sizeof( float );
   if ( shd->vertex >= 0 )
      glVertexAttribPointer( (GLuint)shd->vertex, 3, GL_FLOAT, GL_FALSE, stride, (void *)0 );
   if ( shd->vertex_tex >= 0 )
      glVertexAttribPointer( (GLuint)shd->vertex_tex, 2, GL_FLOAT, GL_FALSE, stride,
                             (void *)( 3 * sizeof( float ) ) );
   if ( shd->vertex_normal >= 0 )
      glVertexAttribPointer( (GLuint)shd->vertex_normal, 3, GL_FLOAT, GL_FALSE, stride,
                             (void *)( 5 * sizeof( float ) ) );
}

void object_free( Object *object )
{
   if ( object == NULL )
      return;
   for ( int i = 0; i < array_size( object->materials ); i++ ) {
      Material *m = &object->materials[i];
      free( m->name );
      gl_freeTexture( m->map_Kd );
      gl_freeTexture( m->map_Ks );
      gl_freeTexture( m->map_Ke );
      gl_freeTexture( m->map_Bump );
   }
   array_free( object->materials );
   for ( int i = 0; i < array_size( object->meshes ); i++ ) {
      free( object->meshes[i].name );
      gl_vboDestroy( object->meshes[i].vbo );
      glDeleteBuffers( 1, &object->meshes[i].indices );
   }
   array_free( object->meshes );
   free( object );
   if ( --emptyTextureRefs == 0 ) {
      object_programsReset( 1 );
      gl_freeTexture( zeroTexture );
      gl_freeTexture( oneTexture );
      zeroTexture = NULL;
      oneTexture  = NULL;
   }
}

int object_count( void )
{
   return emptyTextureRefs;
}

void object_renderSolidPart( const Object *object, const Solid *solid,
                             const char *part_name, float alpha, double scale )
{
   object_renderPart( object, solid->pos.x, solid->pos.y, solid->dir, part_name,
                      alpha, scale );
}

/*
 * The faces of a part a draw may skip (GL_FRONT or GL_BACK: the part's
 * hidden faces, object_hiddenOf), or 0 to draw every face.  Skipping them
 * changes no pixel when their mirror images hide them wholly:
 * - every mesh of the part is opaque (the fragment's alpha, d times the
 *   diffuse map's, is 1), so what is drawn over is replaced, not blended;
 * - no plane of depth clips the part: a face nearer the viewer cut away
 *   would bare the face under it;
 * - the screen position does not depend on y (a face and its image cover
 *   the same samples) and the viewer is above (+y is nearer);
 * - the depth between a face and its image, at least hidden_depth times
 *   the matrix's depth per unit of y, stays clear of the depth buffer's
 *   steps and of the rounding in the planes the renderer interpolates,
 *   also at a sample up to a subpixel step outside the face (where the
 *   gap may have shrunk by the slope times that step).
 * The depth left behind is the images', as it was.  A face wound
 * counter-clockwise seen from above turns on screen as the matrix turns x
 * and z into the screen's x and y; counter-clockwise on screen is GL's front.
 */
static GLenum object_cullFace( const Object *object, const char *part_name, float alpha,
                               const Matrix4 *mvp )
{
   const float *m = mvp->m;
   /* A corner's depth is m[14] plus the third row of the matrix times the
    * corner: within the radius times that row's length of m[14].  The margin
    * covers the rounding of the same sums in the shader. */
   double reach = object->radius * sqrt( (double)m[2] * m[2] + (double)m[6] * m[6] +
                                         (double)m[10] * m[10] );
   if ( m[3] != 0.f || m[7] != 0.f || m[11] != 0.f || m[15] != 1.f ||
        fabs( m[14] ) + reach >= 0.999 || m[4] != 0.f || m[5] != 0.f || m[6] >= 0.f )
      return 0;
   const Mesh *first = NULL;
   for ( int i = 0; i < array_size( object->meshes ); i++ ) {
      const Mesh *mesh = &object->meshes[i];
      if ( strcmp( mesh->name, part_name ) != 0 )
         continue;
      const Material *mat = &object->materials[mesh->material];
      if ( mesh->hidden == OBJ_HIDDEN_NONE || alpha * mat->d != 1.f )
         return 0;
      /* A map's alpha is known once it is decoded, as the draw will have
       * it anyway; a missing map reads as white. */
      if ( mat->map_Kd != NULL ) {
         gl_texGL( mat->map_Kd );
         if ( !mat->map_Kd->opaque )
            return 0;
      }
      first = mesh;
   }
   if ( first == NULL )
      return 0;

   /* x and z to window pixels; its least stretch bounds how many model
    * units a subpixel step spans. */
   GLint vp[4], bits = 0;
   glGetIntegerv( GL_VIEWPORT, vp );
   glGetIntegerv( GL_SUBPIXEL_BITS, &bits );
   double b[4] = { m[0] * vp[2] / 2., m[8] * vp[2] / 2., m[1] * vp[3] / 2., m[9] * vp[3] / 2. };
   double det  = b[0] * b[3] - b[1] * b[2];
   if ( det == 0. || bits < 1 )
      return 0;
   double stretch = fabs( det ) / sqrt( b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3] );
   double step    = ldexp( 1., -std::min( bits, 16 ) ) / stretch;
   /* A face at depth v below the plane and its image lie 2 v m[6] apart in
    * clip space, half that in the window; 2^-16 is a step of a 16-bit
    * depth buffer, far above the rounding of the planes. */
   double gap = -m[6] * ( first->hidden_depth - first->hidden_slope * step );
   if ( gap <= ldexp( 1., -16 ) )
      return 0;
   int ccw = ( first->hidden == OBJ_HIDDEN_CCW ) == ( det < 0. );
   return ccw ? GL_FRONT : GL_BACK;
}

/*
 * The camera looks down the model's y axis: y is the ship's top and its
 * nose points along +z.  The model matrix turns the model about y by the
 * heading (a quarter turn ahead, so that a heading of 0 points the nose to
 * screen right) and then tips it over so that y faces the viewer and +z
 * points down the screen; normals thus reach the shader in view space.
 * The projection fits an orthographic box of half-size 10 / scale model
 * units to the screen at the body's position; depth shrinks by the same
 * factor, so that a model's height is clipped only beyond OBJ_DEPTH_PIXELS
 * whatever unit its author chose.
 */
void object_renderPart( const Object *object, double x, double y, double dir,
                        const char *part_name, float alpha, double scale )
{
   if ( object == NULL || part_name == NULL )
      return;
   double sx, sy;
   gl_gameToScreenCoords( &sx, &sy, x, y );
   double z = gl_cameraZoom();
   /* A model unit is a tenth of a pixel at scale 1; whatever way the model
    * turns, it stays within its radius of its position. */
   double r = object->radius * scale * z / 10.;
   if ( sx + r < 0. || sx - r > gl_screen.vp_w || sy + r < 0. || sy - r > gl_screen.vp_h )
      return;
   float   f    = (float)( 10. / scale );
   double  k    = 2. / ( f - ( -f ) );
   Matrix4 proj = gl_view_matrix;
   gl_Matrix4_Translate( &proj, sx, sy );
   gl_Matrix4_Scale3( &proj, z * k, z * k, k / OBJ_DEPTH_PIXELS );

   double  th   = dir + M_PI / 2.;
   Matrix4 turn = gl_Matrix4_Identity();
   turn.m[0]    = (float)cos( th );
   turn.m[2]    = (float)-sin( th );
   turn.m[8]    = (float)sin( th );
   turn.m[10]   = (float)cos( th );
   Matrix4 tip  = gl_Matrix4_Identity();
   tip.m[5]     = 0.f; /* y goes to depth (towards the viewer) */
   tip.m[6]     = 1.f;
   tip.m[9]     = -1.f; /* z goes to screen down */
   tip.m[10]    = 0.f;
   Matrix4 model = gl_Matrix4_Mult( &tip, &turn );
   Matrix4 mvp   = gl_Matrix4_Mult( &proj, &model );
   GLenum  cull  = object_cullFace( object, part_name, alpha, &mvp );

   glEnable( GL_DEPTH_TEST );
   glDepthFunc( GL_LESS );
   if ( cull != 0 ) {
      glEnable( GL_CULL_FACE );
      glCullFace( cull );
   }
   const Shader_material *shd = NULL; /* the program in use */
   for ( int i = 0; i < array_size( object->meshes ); i++ ) {
      const Mesh *mesh = &object->meshes[i];
      if ( strcmp( mesh->name, part_name ) != 0 )
         continue;
      const Material        *mat  = &object->materials[mesh->material];
      const Shader_material *want = object_program( object_missingMaps( mat ) );
      if ( want != shd ) {
         if ( shd != NULL )
            object_attribs( shd, 0 );
         shd = want;
         glUseProgram( shd->program );
         gl_Matrix4_Uniform( shd->projection, &proj );
         gl_Matrix4_Uniform( shd->model, &model );
         glUniform1i( shd->map_Kd, 0 );
         glUniform1i( shd->map_Ks, 1 );
         glUniform1i( shd->map_Ke, 2 );
         glUniform1i( shd->map_Bump, 3 );
         object_attribs( shd, 1 );
      }
      glBindBuffer( GL_ARRAY_BUFFER, mesh->vbo->id );
      object_attribPointers( shd );
      glUniform1f( shd->Ns, mat->Ns );
      glUniform3fv( shd->Ka, 1, mat->Ka );
      glUniform3fv( shd->Kd, 1, mat->Kd );
      glUniform3fv( shd->Ks, 1, mat->Ks );
      glUniform3fv( shd->Ke, 1, mat->Ke );
      glUniform1f( shd->Ni, mat->Ni );
      glUniform1f( shd->d, alpha * mat->d );
      glUniform1f( shd->bm, mat->bm );
      const Texture *units[4] = { mat->map_Kd ? mat->map_Kd : oneTexture,
                                  mat->map_Ks ? mat->map_Ks : oneTexture,
                                  mat->map_Ke ? mat->map_Ke : oneTexture,
                                  mat->map_Bump ? mat->map_Bump : zeroTexture };
      for ( int u = 3; u >= 0; u-- ) {
         glActiveTexture( GL_TEXTURE0 + u );
         glBindTexture( GL_TEXTURE_2D, gl_texGL( units[u] ) );
      }
      glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, mesh->indices );
      glDrawElements( GL_TRIANGLES, mesh->num, GL_UNSIGNED_INT, NULL );
   }
   glBindBuffer( GL_ELEMENT_ARRAY_BUFFER, 0 );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   if ( shd != NULL )
      object_attribs( shd, 0 );
   if ( cull != 0 ) { /* back to GL's defaults, which the engine keeps */
      glDisable( GL_CULL_FACE );
      glCullFace( GL_BACK );
   }
   glDisable( GL_DEPTH_TEST );
   glUseProgram( 0 );
}
