/*
 * Decoding a big noisy image, as a mod's ship sheet of the engine's largest
 * size may be: judging its file (the judge's decoding into a small copy)
 * and decoding it whole, each fed to the decoder a piece at a time so that
 * it can stop between two, against the decoder library's own loader, which
 * reads the file whole and decodes it in one call.  Headless.
 */
#include <benchmark/benchmark.h>
#include <SDL2/SDL_image.h>

#include <string>

#include "opengl_tex.h"
#include "testutil.h"

namespace {

/* The noisy lossless WebP of a side, made once. */
const std::string &noise( int side )
{
   static std::string bytes[2];
   std::string       &b = bytes[side > 4096];
   if ( b.empty() ) {
      std::string file = testutil_tmpdir() + "/noise.webp";
      if ( testutil_writeNoisyWebp( file, side, "" ) )
         b = testutil_readFile( file );
   }
   return b;
}

SDL_RWops *stream( const std::string &b )
{
   return SDL_RWFromConstMem( b.data(), (int)b.size() );
}

void BM_JudgeNoisyWebp( benchmark::State &state )
{
   const std::string &b = noise( (int)state.range( 0 ) );
   for ( auto _ : state )
      if ( !gl_imageDecodes( (const uint8_t *)b.data(), b.size() ) )
         state.SkipWithError( "does not decode" );
   state.counters["MB"] = (double)b.size() / 1e6;
}

void BM_DecodeNoisyWebp( benchmark::State &state )
{
   const std::string &b = noise( (int)state.range( 0 ) );
   for ( auto _ : state ) {
      SDL_Surface *s = gl_imageLoad( stream( b ), 1 );
      if ( s == NULL )
         state.SkipWithError( "does not decode" );
      SDL_FreeSurface( s );
   }
}

void BM_LibraryLoadsNoisyWebp( benchmark::State &state )
{
   const std::string &b = noise( (int)state.range( 0 ) );
   for ( auto _ : state ) {
      /* The format's own loader leaves its stream open. */
      SDL_RWops   *rw = stream( b );
      SDL_Surface *s  = IMG_LoadWEBP_RW( rw );
      SDL_RWclose( rw );
      if ( s == NULL )
         state.SkipWithError( "does not decode" );
      SDL_FreeSurface( s );
   }
}

BENCHMARK( BM_JudgeNoisyWebp )->Arg( 4096 )->Arg( 8192 )->Unit( benchmark::kMillisecond )->Iterations( 3 );
BENCHMARK( BM_DecodeNoisyWebp )->Arg( 4096 )->Arg( 8192 )->Unit( benchmark::kMillisecond )->Iterations( 3 );
BENCHMARK( BM_LibraryLoadsNoisyWebp )->Arg( 4096 )->Arg( 8192 )->Unit( benchmark::kMillisecond )->Iterations( 3 );

} // namespace
