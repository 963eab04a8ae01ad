/*
 * 3D object models: the OBJ and MTL readers on good and malformed files,
 * the shared default textures (under Xvfb: meshes live in GL buffers).
 */
#include <gtest/gtest.h>
#include <physfs.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array.h"
#include "object.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "testutil.h"

namespace {

class ObjectTest : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart() );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/object", "objtest", 1 ) );
   }
   static void TearDownTestSuite( void )
   {
      testutil_glStop();
   }
   /* The floats of each corner of a mesh's triangles, in order, read
    * through its element buffer. */
   static std::vector<float> corners( const Mesh *m )
   {
      std::vector<float>  v( (size_t)m->nverts * 8 );
      std::vector<GLuint> idx( (size_t)m->num );
      glBindBuffer( GL_ARRAY_BUFFER, m->vbo->id );
      glGetBufferSubData( GL_ARRAY_BUFFER, 0, (GLsizeiptr)( v.size() * sizeof( float ) ),
                          v.data() );
      glBindBuffer( GL_ARRAY_BUFFER, m->indices );
      glGetBufferSubData( GL_ARRAY_BUFFER, 0, (GLsizeiptr)( idx.size() * sizeof( GLuint ) ),
                          idx.data() );
      glBindBuffer( GL_ARRAY_BUFFER, 0 );
      std::vector<float> f;
      for ( GLuint i : idx ) {
         EXPECT_LT( i, (GLuint)m->nverts );
         if ( i < (GLuint)m->nverts )
            f.insert( f.end(), &v[(size_t)i * 8], &v[(size_t)i * 8 + 8] );
      }
      return f;
   }
};

TEST_F( ObjectTest, ReadsPartsMaterialsAndCorners )
{
   LogCapture log;
   Object    *o = object_loadFromFile( "objtest/good/model.obj" );
   ASSERT_NE( o, nullptr ) << log.err();
   EXPECT_EQ( log.err(), "" );
   /* Unknown keywords and the scaling option are only logged. */
   EXPECT_TRUE( log.contains( "Can't understand token g" ) ) << log.out();
   EXPECT_TRUE( log.contains( "Can't understand token map_Refl" ) ) << log.out();
   EXPECT_TRUE( log.contains( "-s (texture scaling) option ignored for map_Kd" ) ) << log.out();

   ASSERT_EQ( array_size( o->materials ), 2 );
   const Material *hull = &o->materials[0];
   const Material *glow = &o->materials[1];
   EXPECT_STREQ( hull->name, "hull" );
   EXPECT_FLOAT_EQ( hull->Ka[2], 0.3f );
   EXPECT_FLOAT_EQ( hull->Kd[0], 0.5f );
   EXPECT_FLOAT_EQ( hull->Ns, 12.f );
   EXPECT_FLOAT_EQ( hull->d, 1.f );
   EXPECT_FLOAT_EQ( hull->Ni, 0.f );
   EXPECT_FLOAT_EQ( hull->Ke[2], 0.f ); /* colours not given are zero */
   ASSERT_NE( hull->map_Kd, nullptr );
   EXPECT_STREQ( hull->map_Kd->name, "objtest/good/tex/hull.png" );
   EXPECT_EQ( hull->map_Ks, nullptr );
   EXPECT_STREQ( glow->name, "glow" );
   EXPECT_FLOAT_EQ( glow->d, 0.5f );
   EXPECT_FLOAT_EQ( glow->bm, 0.25f );
   EXPECT_FLOAT_EQ( glow->Ke[2], 1.f );
   /* One image, shared through the cache. */
   EXPECT_EQ( glow->map_Bump, hull->map_Kd );
   EXPECT_EQ( glow->map_Ke, hull->map_Kd );

   /* A part holds one mesh per material. */
   ASSERT_EQ( array_size( o->meshes ), 3 );
   const struct {
      const char *name;
      int         material;
   } meshes[] = { { "body", 0 }, { "body", 1 }, { "engine", 1 } };
   for ( int i = 0; i < 3; i++ ) {
      EXPECT_STREQ( o->meshes[i].name, meshes[i].name );
      EXPECT_EQ( o->meshes[i].material, meshes[i].material );
      EXPECT_EQ( o->meshes[i].num, 3 );
   }
   /* vertex//normal corners have no texture coordinates. */
   std::vector<float> a = corners( &o->meshes[0] );
   EXPECT_EQ( std::vector<float>( a.begin() + 16, a.end() ),
              ( std::vector<float>{ 0, 1, 0, 0, 0, 1, 0, 0 } ) );
   /* vertex/texture/normal corners take them from vt; index 0 is none. */
   std::vector<float> b = corners( &o->meshes[1] );
   EXPECT_EQ( std::vector<float>( b.begin(), b.begin() + 8 ),
              ( std::vector<float>{ 0, 0, 0, 0.25f, 0.5f, 0, 0, 1 } ) );
   EXPECT_EQ( std::vector<float>( b.begin() + 8, b.begin() + 16 ),
              ( std::vector<float>{ 1, 0, 0, 0.75f, 1, 1, 0, 0 } ) );
   EXPECT_EQ( std::vector<float>( b.begin() + 16, b.end() ),
              ( std::vector<float>{ 0, 0, 1, 0, 0, 0, 0, 1 } ) );
   object_free( o );
}

TEST_F( ObjectTest, DefaultTexturesLiveWhileAnyModelIsLoaded )
{
   EXPECT_EQ( object_count(), 0 );
   EXPECT_EQ( gl_texExists( "solid_white", 1, 1 ), nullptr );
   Object *a = object_loadFromFile( "objtest/good/model.obj" );
   Object *b = object_loadFromFile( "objtest/good/model.obj" );
   ASSERT_NE( a, nullptr );
   ASSERT_NE( b, nullptr );
   EXPECT_EQ( object_count(), 2 );
   Texture *white = gl_texExists( "solid_white", 1, 1 );
   Texture *zero  = gl_texExists( "solid_zero", 1, 1 );
   ASSERT_NE( white, nullptr );
   ASSERT_NE( zero, nullptr );
   gl_freeTexture( white );
   gl_freeTexture( zero );
   object_free( a );
   EXPECT_NE( gl_texExists( "solid_white", 1, 1 ), nullptr );
   gl_freeTexture( white );
   object_free( b );
   EXPECT_EQ( object_count(), 0 );
   EXPECT_EQ( gl_texExists( "solid_white", 1, 1 ), nullptr );
   EXPECT_EQ( gl_texExists( "solid_zero", 1, 1 ), nullptr );
   object_free( NULL );
}

/* The depth range grows with the drawing scale: a model in tenths of a
 * pixel keeps its top however tall it is in its own units. */
TEST_F( ObjectTest, TallModelAtSmallScaleIsNotClipped )
{
   Object *o = object_loadFromFile( "objtest/good/tall.obj" );
   ASSERT_NE( o, nullptr );
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );
   glClearColor( 0., 0., 0., 1. );
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   object_renderPart( o, 0., 0., 0., "body", 1.f, 1. );
   object_renderPart( o, 0., 0., 0., "engine", 1.f, 1. ); /* it has none: nothing */
   const struct {
      int  dx, dy;
      bool lit;
   } cases[] = { { 0, 0, true }, { 30, 0, true }, { -40, 30, true }, { 30, 30, false } };
   for ( const auto &c : cases ) {
      uint8_t px[4];
      glReadPixels( gl_screen.vp_w / 2 + c.dx, gl_screen.vp_h / 2 + c.dy, 1, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, px );
      EXPECT_EQ( px[0] > 100, c.lit ) << c.dx << "," << c.dy << ": " << (int)px[0];
      EXPECT_LT( px[1], 30 );
   }
   object_free( o );
}

/* The primitives a draw made reach the rasterizer, counted by the GL. */
static GLuint primitivesOf( Object *o, double x, double y )
{
   GLuint q, n = 0;
   glGenQueries( 1, &q );
   glBeginQuery( GL_PRIMITIVES_GENERATED, q );
   object_renderPart( o, x, y, 0., "body", 1.f, 1. );
   glEndQuery( GL_PRIMITIVES_GENERATED );
   glGetQueryObjectuiv( q, GL_QUERY_RESULT, &n );
   glDeleteQueries( 1, &q );
   return n;
}

/* A model is skipped only when it lies wholly off screen: one reaching in
 * over the edge by a few pixels is drawn. */
TEST_F( ObjectTest, ModelsWhollyOffScreenAreNotDrawn )
{
   Object *o = object_loadFromFile( "objtest/good/tall.obj" );
   ASSERT_NE( o, nullptr );
   float far = 0.f;
   for ( int i = 0; i < array_size( o->meshes ); i++ ) {
      std::vector<float> f = corners( &o->meshes[i] );
      for ( size_t k = 0; k < f.size(); k += 8 )
         far = std::max( far, sqrtf( f[k] * f[k] + f[k + 1] * f[k + 1] + f[k + 2] * f[k + 2] ) );
   }
   EXPECT_FLOAT_EQ( o->radius, far );
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );
   glClearColor( 0., 0., 0., 1. );
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   double edge = gl_screen.vp_w / 2.;
   EXPECT_GT( primitivesOf( o, 0., 0. ), 0u );
   /* Its centre 20 pixels left of the screen: its right side (30 pixels
    * wide) still shows. */
   EXPECT_GT( primitivesOf( o, -edge - 20., 0. ), 0u );
   uint8_t px[4];
   glReadPixels( 5, gl_screen.vp_h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px );
   EXPECT_GT( px[0], 100 );
   double r = far / 10.;
   EXPECT_EQ( primitivesOf( o, -edge - r - 2., 0. ), 0u );
   EXPECT_EQ( primitivesOf( o, edge + r + 2., 0. ), 0u );
   EXPECT_EQ( primitivesOf( o, 0., gl_screen.vp_h / 2. + r + 2. ), 0u );
   object_free( o );
}

/* The pixels round the middle of the screen after drawing a model's body
 * there, alone, at a slant. */
static std::vector<uint8_t> middlePixels( const Object *o )
{
   const int n = 120;
   glClearColor( 0., 0., 0., 1. );
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   object_renderPart( o, 0., 0., 0.3, "body", 1.f, 1. );
   std::vector<uint8_t> px( (size_t)n * n * 4 );
   glReadPixels( gl_screen.vp_w / 2 - n / 2, gl_screen.vp_h / 2 - n / 2, n, n, GL_RGBA,
                 GL_UNSIGNED_BYTE, px.data() );
   return px;
}

/* A material lacking maps draws with constants in their place: whichever
 * maps it has, the pixels are those it gives when handed the 1 x 1
 * stand-ins for the missing ones. */
TEST_F( ObjectTest, MissingMapsDrawAsTheirStandIns )
{
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );
   Object *o = object_loadFromFile( "objtest/good/lit.obj" );
   ASSERT_NE( o, nullptr );
   ASSERT_EQ( array_size( o->materials ), 1 );
   Material *m     = &o->materials[0];
   Texture  *paint = m->map_Kd;
   Texture  *white = gl_texExists( "solid_white", 1, 1 );
   Texture  *zero  = gl_texExists( "solid_zero", 1, 1 );
   ASSERT_NE( paint, nullptr );
   ASSERT_NE( white, nullptr );
   ASSERT_NE( zero, nullptr );
   m->bm = 0.5f;
   Texture **maps[4] = { &m->map_Kd, &m->map_Ks, &m->map_Ke, &m->map_Bump };
   std::vector<uint8_t> first;
   for ( int has = 0; has < 16; has++ ) {
      for ( int k = 0; k < 4; k++ )
         *maps[k] = ( has & ( 1 << k ) ) ? paint : nullptr;
      LogCapture log;
      std::vector<uint8_t> lacking = middlePixels( o );
      for ( int k = 0; k < 4; k++ )
         if ( *maps[k] == nullptr )
            *maps[k] = ( k == 3 ) ? zero : white;
      std::vector<uint8_t> standIns = middlePixels( o );
      EXPECT_EQ( log.err(), "" ) << has;
      EXPECT_TRUE( lacking == standIns ) << "maps present: " << has;
      int lit = 0;
      for ( size_t i = 0; i < lacking.size(); i += 4 )
         lit += ( lacking[i] > 0 || lacking[i + 1] > 0 || lacking[i + 2] > 0 );
      EXPECT_GT( lit, 2000 ) << has;
      if ( has == 0 )
         first = lacking;
      else if ( has == 15 )
         EXPECT_FALSE( lacking == first ); /* the maps show */
   }
   for ( int k = 0; k < 4; k++ )
      *maps[k] = nullptr;
   m->map_Kd = paint;
   gl_freeTexture( white );
   gl_freeTexture( zero );
   object_free( o );
}

/* Which faces of a part lie under their mirror images, hidden from above:
 * decided over all the part's meshes by the positions of the corners. */
TEST_F( ObjectTest, FacesUnderTheirMirrorImagesAreFoundHidden )
{
   const struct {
      const char *file;
      int         hidden;
      float       depth, slope;
   } cases[] = {
      /* The steepest faces drop 60 units over 200 along both x and z: by
       * 0.3 sqrt(2) per unit (the thin hull, 0.05 over 200). */
      { "hull.obj", OBJ_HIDDEN_CW, 60.f, 0.4243f },
      { "hull_inverted.obj", OBJ_HIDDEN_CCW, 60.f, 0.4243f },
      { "hull_thin.obj", OBJ_HIDDEN_CW, 0.1f, 0.0003536f },
      { "hull_missing.obj", OBJ_HIDDEN_NONE, 0.f, 0.f },  /* a face without its image */
      { "hull_flipped.obj", OBJ_HIDDEN_NONE, 0.f, 0.f },  /* a face wound the other way */
      { "octahedron.obj", OBJ_HIDDEN_NONE, 0.f, 0.f },    /* the halves meet at y = 0 */
      { "cube_out.obj", OBJ_HIDDEN_NONE, 0.f, 0.f },      /* sides seen edge-on */
      { "lit.obj", OBJ_HIDDEN_NONE, 0.f, 0.f },
   };
   for ( const auto &c : cases ) {
      std::string path = std::string( "objtest/good/" ) + c.file;
      Object     *o    = object_loadFromFile( path.c_str() );
      ASSERT_NE( o, nullptr ) << c.file;
      ASSERT_GT( array_size( o->meshes ), 0 ) << c.file;
      for ( int i = 0; i < array_size( o->meshes ); i++ ) {
         const Mesh *m = &o->meshes[i];
         EXPECT_EQ( m->hidden, c.hidden ) << c.file << " mesh " << i;
         if ( c.hidden == OBJ_HIDDEN_NONE )
            continue;
         EXPECT_FLOAT_EQ( m->hidden_depth, c.depth ) << c.file;
         EXPECT_NEAR( m->hidden_slope, c.slope, 1e-3f * c.slope ) << c.file;
      }
      object_free( o );
   }
}

/* A part's body drawn alone at the middle of the screen: its pixels, and
 * the samples that passed the depth test. */
struct Drawn {
   std::vector<uint8_t> px;
   GLuint               samples;
};
static Drawn drawnAlone( const Object *o, float alpha, double scale )
{
   const int n = 160;
   Drawn     d{ std::vector<uint8_t>( (size_t)n * n * 4 ), 0 };
   GLuint    q;
   glClearColor( 0., 0., 0., 1. );
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   glGenQueries( 1, &q );
   glBeginQuery( GL_SAMPLES_PASSED, q );
   object_renderPart( o, 0., 0., 0.3, "body", alpha, scale );
   glEndQuery( GL_SAMPLES_PASSED );
   glGetQueryObjectuiv( q, GL_QUERY_RESULT, &d.samples );
   glDeleteQueries( 1, &q );
   glReadPixels( gl_screen.vp_w / 2 - n / 2, gl_screen.vp_h / 2 - n / 2, n, n, GL_RGBA,
                 GL_UNSIGNED_BYTE, d.px.data() );
   return d;
}

/* An opaque part whose hidden faces lie under their images by more than
 * the depth buffer tells apart, and that no depth plane clips, skips them,
 * whichever way it is wound: the same pixels, with fewer samples, as
 * drawing every face.  The fixtures list those faces first, so that drawn,
 * they pass the depth test.  Any other part draws every face: a
 * translucent one shows its underside through its top. */
TEST_F( ObjectTest, HiddenFacesOfOpaquePartsAreSkippedWithTheSamePixels )
{
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );
   const struct {
      const char *file;
      const char *material;
      float       alpha;
      double      scale;
      bool        skipped;
   } cases[] = {
      { "hull.obj", "painted", 1.f, 1., true },
      { "hull.obj", "plain", 1.f, 2., true },
      { "hull_inverted.obj", "painted", 1.f, 1., true },
      { "hull_thin.obj", "plain", 1.f, 3., true },
      { "hull_thin.obj", "plain", 1.f, 1., false },  /* too thin to tell apart in depth */
      { "hull.obj", "glass", 1.f, 1., false },       /* d below 1 */
      { "hull.obj", "plain", 0.5f, 1., false },      /* drawn half faded */
      { "hull.obj", "stained", 1.f, 1., false },     /* a translucent texel */
      { "hull.obj", "plain", 1.f, 24., false },      /* its radius could reach a depth plane */
      { "hull_missing.obj", "plain", 1.f, 1., false },
      { "octahedron.obj", "painted", 1.f, 1., false }, /* closed, its halves meeting */
   };
   for ( const auto &c : cases ) {
      std::string path = std::string( "objtest/good/" ) + c.file;
      Object     *o    = object_loadFromFile( path.c_str() );
      ASSERT_NE( o, nullptr ) << c.file;
      int mat = -1;
      for ( int i = 0; i < array_size( o->materials ); i++ )
         if ( strcmp( o->materials[i].name, c.material ) == 0 )
            mat = i;
      ASSERT_GE( mat, 0 ) << c.material;
      for ( int i = 0; i < array_size( o->meshes ); i++ )
         o->meshes[i].material = mat;
      std::string what = std::string( c.file ) + " " + c.material + " scale " +
                         std::to_string( c.scale );

      Drawn skipping = drawnAlone( o, c.alpha, c.scale );
      EXPECT_FALSE( glIsEnabled( GL_CULL_FACE ) ) << what;
      GLint mode = 0;
      glGetIntegerv( GL_CULL_FACE_MODE, &mode );
      EXPECT_EQ( mode, GL_BACK ) << what;
      for ( int i = 0; i < array_size( o->meshes ); i++ )
         o->meshes[i].hidden = OBJ_HIDDEN_NONE;
      Drawn every = drawnAlone( o, c.alpha, c.scale );

      EXPECT_TRUE( skipping.px == every.px ) << what;
      int lit = 0;
      for ( size_t i = 0; i < every.px.size(); i += 4 )
         lit += ( every.px[i] > 0 || every.px[i + 1] > 0 || every.px[i + 2] > 0 );
      EXPECT_GT( lit, 1000 ) << what;
      if ( c.skipped )
         EXPECT_LT( skipping.samples, every.samples * 3 / 4 ) << what;
      else
         EXPECT_EQ( skipping.samples, every.samples ) << what;
      object_free( o );
   }
}

/* A malformed model is refused with a warning naming the file; the program goes on. */
TEST_F( ObjectTest, MalformedFilesAreRefused )
{
   const struct {
      const char *file;
      const char *named; /* the file the warning names */
      const char *reason;
   } cases[] = {
      { "vertex_range.obj", "vertex_range.obj", "Vertex index out of range." },
      { "texture_range.obj", "texture_range.obj", "Texture index out of range." },
      { "normal_range.obj", "normal_range.obj", "Normal index out of range." },
      { "quad.obj", "quad.obj", "Too few or too many vertices for a face." },
      { "edge.obj", "edge.obj", "Too few or too many vertices for a face." },
      { "short_vertex.obj", "short_vertex.obj", "Wrong count of numbers for v" },
      { "long_normal.obj", "long_normal.obj", "Wrong count of numbers for vn" },
      { "not_a_number.obj", "not_a_number.obj", "Wrong count of numbers for v" },
      { "corner_form.obj", "corner_form.obj", "Bad face corner '1'." },
      { "no_name.obj", "no_name.obj", "No name for current part" },
      { "no_material.obj", "no_material.obj", "No material for current part" },
      { "unknown_material.obj", "unknown_material.obj", "No such material chrome" },
      { "missing_mtl.obj", "nothere.mtl", "Cannot open object file" },
      { "option.obj", "option.mtl", "Options not supported for map_Kd" },
      { "bm.obj", "bm.mtl", "Bad -bm argument" },
      { "kd.obj", "kd.mtl", "Wrong count of numbers for Kd" },
      { "nothing.obj", "nothing.obj", "Cannot open object file" },
   };
   for ( const auto &c : cases ) {
      LogCapture  log;
      std::string path = std::string( "objtest/bad/" ) + c.file;
      EXPECT_EQ( object_loadFromFile( path.c_str() ), nullptr ) << c.file;
      std::string named = std::string( "objtest/bad/" ) + c.named;
      EXPECT_TRUE( log.contains( "[object_loadFromFile] Model file '" + named + "' refused" ) )
         << c.file << ": " << log.err();
      EXPECT_TRUE( log.contains( c.reason ) ) << c.file << ": " << log.err();
      EXPECT_EQ( object_count(), 0 ) << c.file;
   }
}

/* In a context of its own, so that no program of the suite above is built
 * in it yet. */
class ObjectPrograms : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart() );
      PHYSFS_mount( TEST_DATA_DIR "/object", "objtest", 1 );
   }
   static void TearDownTestSuite( void )
   {
      testutil_glStop();
   }
};

/* The game builds its material programs once, for the sets of missing maps
 * that the loaded models' materials have, not for all seven; afterwards a
 * material missing any other set draws with the table's program, and no
 * draw builds one. */
TEST_F( ObjectPrograms, OnlyTheLoadedModelsSetsAreBuiltAndNoDrawBuildsMore )
{
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );
   Object *o = object_loadFromFile( "objtest/good/lit.obj" );
   ASSERT_NE( o, nullptr );
   ASSERT_EQ( array_size( o->materials ), 1 );
   shaders_buildAll(); /* the table, as loading builds it */
   int built = shaders_builds();
   object_programsReady();
   int readied = shaders_builds() - built;
   EXPECT_GE( readied, 1 );
   EXPECT_LT( readied, 7 ) << "a program for every set";

   Material *m     = &o->materials[0];
   Texture  *paint = m->map_Kd;
   Texture **maps[3] = { &m->map_Ks, &m->map_Ke, &m->map_Bump };
   built             = shaders_builds();
   for ( int has = 0; has < 8; has++ ) {
      for ( int k = 0; k < 3; k++ )
         *maps[k] = ( has & ( 1 << k ) ) ? paint : nullptr;
      LogCapture log;
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      object_renderPart( o, 0., 0., 0.3, "body", 1.f, 1. );
      EXPECT_EQ( log.err(), "" ) << has;
      EXPECT_EQ( shaders_builds(), built ) << "maps present: " << has;
   }
   for ( int k = 0; k < 3; k++ )
      *maps[k] = nullptr;
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
   object_free( o );
}

} // namespace
