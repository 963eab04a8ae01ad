/*
 * Text speed, and what each piece of text work costs against what a
 * script's call is charged for it.
 *
 * The charged cases run their work inside a budgeted script call and print
 * two counters per unit of work (a glyph, or a thousand bytes of text):
 * "cost_us", the processor time the process took for it, the software
 * renderer's threads included, and "charge_us", what the call was charged
 * for it (steps × QLUA_STEP_NS); a charge must not be below the cost.  The units: a new glyph (rendered and
 * its distance field computed and filed) and a glyph whose field comes from
 * the disk cache, each at a small, the default and a large size; and a
 * character measured, wrapped, printed, or measured when no face has it.
 * Glyph fields go to a fresh cache directory of their own.  Printing needs
 * a display (run under xvfb-run); it is skipped without one.
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "colour.h"
#include "conf.h"
#include "font.h"
#include "opengl.h"
#include "qfile.h"
#include "qlua.h"

namespace {

/* About a screenful: 40 lines of 1200 pixels at size 14. */
std::string screenful( void )
{
   static const char *words[] = { "#rhostile#0", "trader",  "jump",
                                  "#gfriendly#0", "cargo", "Kelvaran",
                                  "#oalert#0",  "station", "credits",
                                  "#bshield#0", "armour",  "beacon" };
   std::string text;
   unsigned    seed = 12345;
   for ( int i = 0; text.size() < 9000; i++ ) {
      seed = seed * 1103515245u + 12345u;
      text += words[( seed >> 16 ) % 12];
      text += ( i % 23 == 22 ) ? "\n" : " ";
   }
   return text;
}

bool setup( bool gl )
{
   static int fonts = -1, window = -1;
   if ( fonts < 0 ) {
      /* The glyph fields of this run only: new glyphs are new. */
      char dir[] = "/tmp/font_bench_XXXXXX";
      if ( mkdtemp( dir ) != NULL )
         setenv( "XDG_CACHE_HOME", dir, 1 );
      fonts = PHYSFS_init( NULL ) &&
              PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) ? 1 : 0;
      lua_init();
   }
   if ( gl && ( window < 0 ) ) {
      window = 0;
      if ( getenv( "DISPLAY" ) != NULL ) {
         conf_setDefaults();
         window = ( gl_init() == 0 );
      }
   }
   if ( ( fonts == 1 ) && ( gl_fontGetStash( &gl_defFont ) == NULL ) )
      gl_fontInit( &gl_defFont, NULL, 14, FONT_PATH_PREFIX, 0 );
   return fonts == 1 && ( !gl || window == 1 );
}

/* The work of one budgeted call. */
typedef void ( *Work )( void *data );
struct Call {
   Work  work;
   void *data;
};

int callWork( lua_State *L )
{
   const Call *c = (const Call *)lua_touserdata( L, 1 );
   c->work( c->data );
   return 0;
}

/* Processor time of the whole process: the software renderer draws on
 * threads of its own. */
double cpuNs( void )
{
   struct timespec ts;
   clock_gettime( CLOCK_PROCESS_CPUTIME_ID, &ts );
   return ts.tv_sec * 1e9 + ts.tv_nsec;
}

/* Runs work in a script call as a script would; adds its processor time
 * and its charge (ns) to the sums. */
void charged( Work work, void *data, double *cost, double *charge )
{
   Call c = { work, data };
   qlua_budgetPeakReset();
   lua_pushcfunction( qorvL, callWork );
   lua_pushlightuserdata( qorvL, &c );
   double t0 = cpuNs();
   if ( qlua_pcall( qorvL, 1, 0, "font_bench" ) != 0 )
      lua_pop( qorvL, 1 );
   *cost += cpuNs() - t0;
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   *charge += (double)peak.steps * QLUA_STEP_NS;
}

void report( benchmark::State &state, double cost, double charge, double units )
{
   state.counters["cost_us"]   = cost / units / 1e3;
   state.counters["charge_us"] = charge / units / 1e3;
   state.counters["charge/cost"] = charge / cost;
}

/* Glyphs of a stash, one Hangul syllable each, never asked for before in
 * this run (so never in the cache) unless from_cache. */
struct GlyphRun {
   FontStash *stsh;
   uint32_t   ch;
};
uint32_t next_syllable = 0xAC00;

void makeGlyph( void *data )
{
   GlyphRun *g = (GlyphRun *)data;
   benchmark::DoNotOptimize( gl_fontGetGlyph( g->stsh, g->ch ) );
}

/* A new glyph at size range(0), or (range(1) set) one whose field the disk
 * cache holds. */
void BM_GlyphCharge( benchmark::State &state )
{
   /* Uploaded as the game does, when there is a display. */
   if ( !setup( getenv( "DISPLAY" ) != NULL ) ) {
      state.SkipWithError( "no font pack" );
      return;
   }
   int  h          = (int)state.range( 0 );
   bool from_cache = state.range( 1 ) == 1;
   Font f;
   gl_fontInit( &f, "NanumBarunGothicBold.ttf", h, FONT_PATH_PREFIX, FONT_FLAG_DONTREUSE );
   uint32_t first = next_syllable;
   if ( from_cache ) {
      /* Filed by a stash of the same size first. */
      Font warm;
      gl_fontInit( &warm, "NanumBarunGothicBold.ttf", h, FONT_PATH_PREFIX, FONT_FLAG_DONTREUSE );
      for ( int64_t i = 0; i < state.max_iterations; i++ )
         gl_fontGetGlyph( gl_fontGetStash( &warm ), first + (uint32_t)i );
      gl_freeFont( &warm );
   }
   GlyphRun g      = { gl_fontGetStash( &f ), first };
   double   cost   = 0., charge = 0.;
   for ( auto _ : state ) {
      charged( makeGlyph, &g, &cost, &charge );
      g.ch++;
   }
   next_syllable = g.ch;
   report( state, cost, charge, (double)state.iterations() );
   gl_freeFont( &f );
}
BENCHMARK( BM_GlyphCharge )
   ->ArgNames( { "size", "cached" } )
   ->Args( { 1, 0 } )
   ->Args( { 6, 0 } )
   ->Args( { 14, 0 } )
   ->Args( { 1024, 0 } )
   ->Args( { 1, 1 } )
   ->Args( { 14, 1 } )
   ->Args( { 1024, 1 } )
   ->Iterations( 40 )
   ->Unit( benchmark::kMillisecond );

/* A text measured, wrapped or printed by the default font, warm. */
struct TextRun {
   const char *text;
   int         how; /* 0 measure, 1 wrap, 2 print */
};

void textWork( void *data )
{
   const TextRun *t = (const TextRun *)data;
   switch ( t->how ) {
   case 0:
      benchmark::DoNotOptimize( gl_printWidthRaw( NULL, t->text ) );
      break;
   case 1:
      benchmark::DoNotOptimize( gl_printHeightRaw( NULL, 1200, t->text ) );
      break;
   default:
      gl_printTextRaw( NULL, 1200, 700, 40, 10, 0, &cFontWhite, -1, t->text );
      glFinish();
   }
}

/* Per character of a screenful: range(0) 0 measures, 1 wraps, 2 prints;
 * 3 measures characters no face has. */
void BM_TextCharge( benchmark::State &state )
{
   int how = (int)state.range( 0 );
   if ( !setup( how == 2 ) ) {
      state.SkipWithError( "no font pack or no display" );
      return;
   }
   std::string text;
   if ( how == 3 ) {
      /* Four thousand characters of a private-use plane. */
      for ( uint32_t c = 0x100000; c < 0x100000 + 4000; c++ ) {
         char buf[5] = { (char)( 0xF0 | ( c >> 18 ) ), (char)( 0x80 | ( ( c >> 12 ) & 0x3F ) ),
                         (char)( 0x80 | ( ( c >> 6 ) & 0x3F ) ), (char)( 0x80 | ( c & 0x3F ) ), 0 };
         text += buf;
      }
      how = 0;
   } else
      text = screenful();
   TextRun t = { text.c_str(), how };
   double  cost = 0., charge = 0.;
   charged( textWork, &t, &cost, &charge ); /* warm the cache */
   cost = charge = 0.;
   for ( auto _ : state )
      charged( textWork, &t, &cost, &charge );
   report( state, cost, charge, (double)state.iterations() * text.size() * 1e-3 );
   state.SetBytesProcessed( state.iterations() * text.size() );
}
BENCHMARK( BM_TextCharge )->ArgName( "measure_wrap_print_missing" )->DenseRange( 0, 3 );

void BM_WrapScreenful( benchmark::State &state )
{
   if ( !setup( false ) ) {
      state.SkipWithError( "no font pack" );
      return;
   }
   std::string text = screenful();
   gl_printHeightRaw( NULL, 1200, text.c_str() ); /* warm the cache */
   for ( auto _ : state )
      benchmark::DoNotOptimize( gl_printHeightRaw( NULL, 1200, text.c_str() ) );
   state.SetBytesProcessed( state.iterations() * text.size() );
}
BENCHMARK( BM_WrapScreenful );

void BM_PrintScreenful( benchmark::State &state )
{
   if ( !setup( true ) ) {
      state.SkipWithError( "no display" );
      return;
   }
   std::string text = screenful();
   gl_printTextRaw( NULL, 1200, 700, 40, 10, 0, &cFontWhite, -1, text.c_str() );
   glFinish();
   for ( auto _ : state ) {
      glClear( GL_COLOR_BUFFER_BIT );
      gl_printTextRaw( NULL, 1200, 700, 40, 10, 0, &cFontWhite, -1,
                       text.c_str() );
      glFinish();
   }
   state.SetBytesProcessed( state.iterations() * text.size() );
}
BENCHMARK( BM_PrintScreenful )->Unit( benchmark::kMillisecond );

} // namespace
