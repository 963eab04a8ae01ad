/*
 * What a script's image work costs against what it is charged, per pixel:
 * a texture read back and encoded into PNG (writeData) for pictures from
 * one colour to noise, an image read into floats (readData) from a file of
 * the pack (its decoding not charged) and from one of the scripts' own, and
 * floats uploaded into a texture (tex.new).  Opening the pack's big images
 * (tex.open, not charged) is measured for what it takes in a call.  Each
 * case reports its time a pixel (ns_px) beside its charge (charged_ns_px):
 * the charge must not pass the time.  Needs a display: run under xvfb-run.
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "bench_window.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "qlua.h"
#include "qlua_tex.h"

namespace {

qlua_env    env = QLUA_NOREF;
std::string home;

/* A texture of side x side pixels of the given kind: 0 one colour, 1 a
 * gradient, 2 noise. */
Texture *picture( int side, int kind )
{
   std::vector<float> px( (size_t)side * side * 4 );
   uint32_t           x = 12345;
   for ( size_t i = 0; i < (size_t)side * side; i++ ) {
      float *p = &px[i * 4];
      if ( kind == 0 ) {
         p[0] = 0.1f, p[1] = 0.3f, p[2] = 0.7f;
      } else if ( kind == 1 ) {
         p[0] = (float)( i % side ) / side, p[1] = (float)( i / side ) / side, p[2] = 0.5f;
      } else {
         for ( int c = 0; c < 3; c++ ) {
            x    = x * 1664525u + 1013904223u;
            p[c] = (float)( x >> 8 ) / 16777216.f;
         }
      }
      p[3] = 1.f;
   }
   return gl_loadImageData( px.data(), side, side, 1, 1, "bench_picture" );
}

/* A whole file's bytes, empty when it cannot be read. */
std::string readFile( const std::string &path )
{
   std::string bytes;
   FILE       *f = fopen( path.c_str(), "rb" );
   if ( f == NULL )
      return bytes;
   char buf[65536];
   for ( size_t n; ( n = fread( buf, 1, sizeof( buf ), f ) ) > 0; )
      bytes.append( buf, n );
   fclose( f );
   return bytes;
}

bool setup( void )
{
   static int ready = -1;
   if ( ready >= 0 )
      return ready == 1;
   ready = 0;
   if ( !bench_openWindow() )
      return false;
   char tmpl[] = "/tmp/kelvaran_tex_bench_XXXXXX";
   if ( mkdtemp( tmpl ) == NULL )
      return false;
   home = tmpl;
   PHYSFS_setWriteDir( home.c_str() );
   PHYSFS_mount( home.c_str(), NULL, 1 );
   lua_init();
   env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   qlua_loadGFX( env );
   for ( int kind = 0; kind < 3; kind++ ) {
      lua_pushtex( qorvL, picture( 4096, kind ) );
      char name[16];
      snprintf( name, sizeof( name ), "pic%d", kind );
      qlua_setenv( env, name );
   }
   ready = 1;
   return true;
}

/* Runs code as one script call; its charge in ns (0 when it failed). */
double charged( const char *code )
{
   qlua_budgetPeakReset();
   int top = lua_gettop( qorvL );
   if ( qlua_dobufenv( env, code, strlen( code ), "=bench" ) != 0 ) {
      fprintf( stderr, "%s\n", lua_tostring( qorvL, -1 ) );
      lua_settop( qorvL, top );
      return 0.;
   }
   lua_settop( qorvL, top );
   glFinish();
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   return (double)peak.steps * QLUA_STEP_NS;
}

/* Reports the time and the charge (ns in all) a pixel of the work measured. */
void report( benchmark::State &state, double pixels, double charge )
{
   state.counters["ns_px"] = benchmark::Counter( pixels * (double)state.iterations(),
                                                 benchmark::Counter::kIsRate |
                                                    benchmark::Counter::kInvert );
   state.counters["charged_ns_px"] = charge / ( pixels * (double)state.iterations() );
}

/* Runs code once per iteration over pixels, reporting its time and charge a pixel. */
void measure( benchmark::State &state, const char *code, double pixels )
{
   if ( !setup() ) {
      state.SkipWithError( "no display" );
      return;
   }
   double charge = 0.;
   for ( auto _ : state )
      charge += charged( code );
   report( state, pixels, charge );
}

const double K4 = 4096. * 4096.;

/* The three files the benchmarks below read, written once. */
const char *const files[] = { "flat.png", "ramp.png", "noise.png" };

/* setup, with the three files written; false (the case skipped) without a display. */
bool ready( benchmark::State &state )
{
   static bool written = false;
   if ( !setup() ) {
      state.SkipWithError( "no display" );
      return false;
   }
   for ( int kind = 0; !written && kind < 3; kind++ ) {
      char code[64];
      snprintf( code, sizeof( code ), "pic%d:writeData( '%s' )", kind, files[kind] );
      charged( code );
   }
   written = true;
   return true;
}

/* The scripts' directory mounted as a pack directory of its own, ahead of
 * the write directory, while alive: the files in it are then the pack's. */
struct AsPack {
   std::string dir = home + "/scriptfiles";
   AsPack( void ) { PHYSFS_mount( dir.c_str(), NULL, 0 ); }
   ~AsPack( void ) { PHYSFS_unmount( dir.c_str() ); }
};

void BM_WriteData( benchmark::State &state )
{
   char code[64];
   snprintf( code, sizeof( code ), "pic%d:writeData( '%s' )", (int)state.range( 0 ),
             files[state.range( 0 )] );
   measure( state, code, K4 );
}
BENCHMARK( BM_WriteData )->DenseRange( 0, 2 )->Unit( benchmark::kMillisecond )->UseRealTime();

/* readData of a file: 0 to 2 the scripts' own (decoding charged, and the
 * floats), 3 to 5 the same as the pack's (only the floats charged). */
void BM_ReadData( benchmark::State &state )
{
   if ( !ready( state ) )
      return;
   char code[96];
   snprintf( code, sizeof( code ), "tex.readData( '%s' ) collectgarbage()",
             files[state.range( 0 ) % 3] );
   if ( state.range( 0 ) < 3 ) {
      measure( state, code, K4 );
      return;
   }
   AsPack pack;
   measure( state, code, K4 );
}
BENCHMARK( BM_ReadData )->DenseRange( 0, 5 )->Unit( benchmark::kMillisecond )->UseRealTime();

void BM_NewFromData( benchmark::State &state )
{
   /* 4096 x 4096 floats of one grey. */
   static bool made = false;
   if ( !made && setup() ) {
      made = true;
      charged( "big = data.new( 4096 * 4096 * 4, 'number' )" );
   }
   measure( state, "local t = tex.new( big, 4096, 4096 ) t = nil collectgarbage()", K4 );
}
BENCHMARK( BM_NewFromData )->Unit( benchmark::kMillisecond )->UseRealTime();

/* Opening a pack image the cache does not hold: judged in the call, not charged. */
void BM_OpenPack( benchmark::State &state )
{
   if ( !ready( state ) )
      return;
   AsPack     pack;
   static int grid = 0;
   double     spent = 0.;
   for ( auto _ : state ) {
      /* Another grid each time: a texture of its own, judged again. */
      char code[128];
      snprintf( code, sizeof( code ), "tex.open( '%s', 1, %d ) collectgarbage()",
                files[state.range( 0 )], ++grid );
      spent += charged( code );
   }
   report( state, K4, spent );
}
BENCHMARK( BM_OpenPack )->DenseRange( 0, 2 )->Unit( benchmark::kMillisecond )->UseRealTime();

/* The driver's read-back alone, of a texture of half floats (a canvas, a
 * texture from data), as bytes and as the half floats it holds. */
void BM_ReadBack( benchmark::State &state )
{
   if ( !setup() ) {
      state.SkipWithError( "no display" );
      return;
   }
   static Texture      *t = picture( 4096, 1 );
   std::vector<uint8_t> px( (size_t)4096 * 4096 * 8 );
   glBindTexture( GL_TEXTURE_2D, gl_texGL( t ) );
   glPixelStorei( GL_PACK_ALIGNMENT, 1 );
   for ( auto _ : state )
      glGetTexImage( GL_TEXTURE_2D, 0, GL_RGBA, state.range( 0 ) ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE,
                     px.data() );
   glBindTexture( GL_TEXTURE_2D, 0 );
   report( state, K4, 0. );
}
BENCHMARK( BM_ReadBack )->DenseRange( 0, 1 )->Unit( benchmark::kMillisecond )->UseRealTime();

/* Decoding alone (what readData charges for a file of the scripts' own),
 * from the bytes in memory. */
void BM_Decode( benchmark::State &state )
{
   if ( !ready( state ) )
      return;
   std::string bytes = readFile( home + "/scriptfiles/" + files[state.range( 0 )] );
   for ( auto _ : state )
      SDL_FreeSurface(
         gl_imageLoad( SDL_RWFromConstMem( bytes.data(), (int)bytes.size() ), 1 ) );
   report( state, K4, 0. );
}
BENCHMARK( BM_Decode )->DenseRange( 0, 2 )->Unit( benchmark::kMillisecond )->UseRealTime();

} // namespace
