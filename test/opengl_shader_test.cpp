/*
 * Shader sources: #include expansion and its faults (headless), and every
 * pack shader checked as GLSL 1.40 by glslangValidator.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>
#include <filesystem>
#include <string>
#include <vector>

#include <algorithm>

#include "opengl_shader.h"
#include "testutil.h"

namespace {

/* Mounts one directory as the whole pack for the duration of a test. */
class Pack {
public:
   explicit Pack( const std::string &dir )
   {
      PHYSFS_init( NULL );
      PHYSFS_mount( dir.c_str(), NULL, 1 );
   }
   ~Pack( void ) { PHYSFS_deinit(); }
};

std::string load( const char *name, const char *prefix = NULL )
{
   size_t len;
   char  *s = gl_shader_loadfile( name, &len, prefix );
   if ( s == NULL )
      return "<null>";
   std::string r( s, len );
   free( s );
   return r;
}

struct IncludeCase {
   const char *file;
   const char *expect;
   const char *warning; /* expected in the log, or null for a clean load */
};

TEST( ShaderInclude, ExpandsDirectives )
{
   Pack             pack( TEST_DATA_DIR "/opengl_shader" );
   const IncludeCase cases[] = {
      /* Included files are themselves expanded; the rest of the line stays. */
      { "a.glsl", "A\nB1\nC\n tail\nZ\n", NULL },
      /* Two directives on consecutive lines are both expanded. */
      { "two.glsl", "B1\nC\n\nC\n", NULL },
      /* Including one file twice (not a loop) is fine. */
      { "twice.glsl", "C\nC\n", NULL },
      /* No quote after the directive: warning, text unchanged. */
      { "noquote.glsl", "x #include no quote here\n",
        "Invalid #include syntax in 'glsl/noquote.glsl'!" },
      /* A missing file warns and is replaced by nothing. */
      { "includes_missing.glsl", "pre\n\npost\n",
        "Shader 'glsl/missing.glsl' not found." },
   };
   for ( const IncludeCase &c : cases ) {
      LogCapture log;
      EXPECT_EQ( load( c.file ), c.expect ) << c.file;
      if ( c.warning != NULL )
         EXPECT_TRUE( log.contains( c.warning ) ) << c.file << log.err();
      else
         EXPECT_EQ( log.err(), "" ) << c.file;
   }
}

TEST( ShaderInclude, PrefixComesFirst )
{
   Pack pack( TEST_DATA_DIR "/opengl_shader" );
   EXPECT_EQ( load( "c.glsl", "#version 140\n\n" ), "#version 140\n\nC" );
}

TEST( ShaderInclude, LoopsFailInsteadOfRecursing )
{
   Pack pack( TEST_DATA_DIR "/opengl_shader" );
   const struct {
      const char *file;
      const char *warning;
   } cases[] = {
      { "self.glsl", "Shader 'glsl/self.glsl' includes itself!" },
      { "loop1.glsl", "Shader 'glsl/loop1.glsl' includes itself!" },
   };
   for ( const auto &c : cases ) {
      LogCapture log;
      EXPECT_EQ( load( c.file ), "<null>" ) << c.file;
      EXPECT_TRUE( log.contains( c.warning ) ) << log.err();
      /* The next load starts with a clean include chain. */
      EXPECT_EQ( load( "c.glsl" ), "C" );
   }
}

TEST( ShaderInclude, ScriptSourcesHaveNoFileName )
{
   Pack        pack( TEST_DATA_DIR "/opengl_shader" );
   const char  src[] = "#include \"c.glsl\" ;\n#include";
   size_t      len;
   LogCapture  log;
   char       *out = gl_shader_preprocess( &len, src, sizeof( src ) - 1,
                                           "P\n", NULL );
   ASSERT_NE( out, nullptr );
   /* A directive right at the end has no quote after it: warned, kept. */
   EXPECT_EQ( std::string( out, len ), "P\nC ;\n#include" );
   EXPECT_TRUE( log.contains( "Invalid #include syntax in 'glsl/'!" ) );
   free( out );
}

/* A copy of the bundled shaders under dir, less one file (or none) and with
 * one file's text replaced (or none). */
void copyShaders( const std::string &dir, const char *drop, const char *file = NULL,
                  const char *text = NULL )
{
   namespace fs = std::filesystem;
   fs::copy( KELVARAN_SOURCE_DIR "/dat/glsl", dir + "/glsl", fs::copy_options::recursive );
   if ( drop != NULL )
      fs::remove( dir + "/glsl/" + drop );
   if ( file != NULL )
      ASSERT_TRUE( testutil_writeFile( dir + "/glsl/" + file, text ) );
}

/*
 * The sources of the whole table are checked when it is loaded: a pack
 * whose file is missing, or whose include is, or loops, is caught at
 * start-up although no program is built then, and the warnings name the
 * files.
 */
TEST( ShaderSources, APackMissingAShaderIsFoundWithoutBuildingIt )
{
   const struct {
      const char *drop;
      const char *file, *text; /* replaced */
      int         result;
      const char *warnings[2];
   } cases[] = {
      { NULL, NULL, NULL, 0, { NULL, NULL } },
      { "stars.frag", NULL, NULL, -1,
        { "Shader 'glsl/stars.frag' not found.", "Shader 'glsl/stars.frag' cannot be read whole!" } },
      { "project_pos.vert", NULL, NULL, -1,
        { "Shader 'glsl/project_pos.vert' cannot be read whole!", NULL } },
      { "lib/noise.glsl", NULL, NULL, -1,
        { "Shader 'glsl/lib/noise.glsl' not found.", "cannot be read whole!" } },
      { NULL, "smooth.frag", "#include \"smooth.frag\"\n", -1,
        { "Shader 'glsl/smooth.frag' includes itself!",
          "Shader 'glsl/smooth.frag' cannot be read whole!" } },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.drop != NULL ? c.drop : c.file != NULL ? c.file : "(complete)" );
      std::string dir = testutil_tmpdir();
      copyShaders( dir, c.drop, c.file, c.text );
      Pack       pack( dir );
      LogCapture log;
      EXPECT_EQ( shaders_checkSources(), c.result );
      if ( c.result == 0 )
         EXPECT_EQ( log.err(), "" );
      for ( const char *w : c.warnings )
         if ( w != NULL )
            EXPECT_TRUE( log.contains( w ) ) << log.err();
      /* The shared vertex stage is read once, so it is named once. */
      if ( c.drop != NULL && strcmp( c.drop, "project_pos.vert" ) == 0 ) {
         std::string err = log.err();
         EXPECT_EQ( err.find( "cannot be read whole" ), err.rfind( "cannot be read whole" ) ) << err;
      }
   }
}

/* Loading the table from such a pack ends the program at once, before any
 * program is made (so no window is needed). */
TEST( ShaderSources, LoadingATableWithAMissingShaderIsFatal )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   std::string dir = testutil_tmpdir();
   copyShaders( dir, "nebula_map.frag" );
   EXPECT_DEATH(
      {
         Pack pack( dir );
         shaders_load();
      },
      "Shader 'glsl/nebula_map.frag' cannot be read whole!(.|\n)*"
      "The data pack's shaders are incomplete!" );
}

/* Every source the shader table names, and what they include, must be valid
 * GLSL 1.40 as the loader hands it to the driver.  The validator takes them
 * all in one run (starting it costs more than checking a file) and reports
 * each under its own path, its errors after it. */
TEST( ShaderLint, PackShadersAreGlsl140 )
{
   if ( system( "command -v glslangValidator >/dev/null 2>&1" ) != 0 )
      GTEST_SKIP() << "glslangValidator is not installed";
   Pack                     pack( KELVARAN_SOURCE_DIR "/dat" );
   std::string              tmp   = testutil_tmpdir();
   char                   **files = PHYSFS_enumerateFiles( "glsl" );
   std::vector<std::string> names, paths;
   for ( char **f = files; *f != NULL; f++ ) {
      std::string name = *f;
      std::string ext  = name.substr( name.find_last_of( '.' ) + 1 );
      if ( ext != "vert" && ext != "frag" )
         continue;
      std::string text = load( name.c_str(), "#version 140\n\n" );
      ASSERT_NE( text, "<null>" ) << name;
      /* The stage is told by the extension: each file keeps its own. */
      std::string path = tmp + "/" + name;
      ASSERT_TRUE( testutil_writeFile( path, text ) );
      names.push_back( name );
      paths.push_back( path );
   }
   PHYSFS_freeList( files );
   EXPECT_EQ( names.size(), 57u ); /* every shader of the pack */
   /* A source read by another program under a define of its own. */
   const struct {
      const char *name, *define, *as;
   } variants[] = { { "beam.frag", "#define BEAM_BATCH_KIND 0\n", "beam-batched.frag" },
                    { "radarmarkers.frag", "#define RADAR_MARKER_KIND 4\n",
                      "radarmarkers-kind.frag" } };
   for ( const auto &v : variants ) {
      std::string text = load( v.name, ( std::string( "#version 140\n\n" ) + v.define ).c_str() );
      ASSERT_NE( text, "<null>" ) << v.as;
      std::string path = tmp + "/" + v.as;
      ASSERT_TRUE( testutil_writeFile( path, text ) );
      names.push_back( v.as );
      paths.push_back( path );
   }

   std::string cmd = "glslangValidator";
   for ( const auto &p : paths )
      cmd += " '" + p + "'";
   cmd += " > " + tmp + "/lint.log 2>&1";
   int         status = system( cmd.c_str() );
   std::string log    = testutil_readFile( tmp + "/lint.log" );
   /* Each file's report runs from the line naming it to the next such line. */
   int flagged = 0;
   for ( size_t i = 0; i < paths.size(); i++ ) {
      size_t at = log.find( paths[i] + "\n" );
      ASSERT_NE( at, std::string::npos ) << names[i] << " was not checked:\n" << log;
      size_t end = log.size();
      for ( const auto &p : paths ) {
         size_t other = log.find( p + "\n", at + 1 );
         if ( other != std::string::npos )
            end = std::min( end, other );
      }
      std::string report = log.substr( at, end - at );
      bool        bad    = report.find( "ERROR" ) != std::string::npos;
      flagged += bad;
      EXPECT_FALSE( bad ) << names[i] << ":\n" << report;
   }
   EXPECT_TRUE( status == 0 || flagged > 0 ) << log;
   EXPECT_TRUE( status != 0 || flagged == 0 ) << log;
}

} // namespace
