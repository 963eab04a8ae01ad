/*
 * What the benchmarks of the whole game in flight share: the wall clock,
 * the software renderer's processor time, ships of the pack's fleets
 * spawned around the player, the frame on screen saved as a picture, and
 * the draw calls and the renderer's work counted.
 */
#pragma once

#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "faction.h"
#include "fleet_mix.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "ship.h"
#include "testutil.h"

/* The monotonic clock in seconds. */
inline double flight_wallNow( void )
{
   struct timespec ts;
   clock_gettime( CLOCK_MONOTONIC, &ts );
   return ts.tv_sec + ts.tv_nsec * 1e-9;
}

/* CPU seconds of the software renderer's threads so far (0 under another
 * driver): the run time of each thread named "llvmpipe-<n>", read from
 * its schedstat in nanoseconds; with each, by thread id, where asked, and
 * where asked the times they went to sleep, added up, and their count.  A
 * renderer thread sleeps once for each batch of work it is handed (a
 * scene, in the driver's words), so these counts tell how many a frame
 * takes. */
inline double flight_rasterCpuNow( std::map<std::string, double> *each = nullptr,
                                  double *sleeps = nullptr, int *threads = nullptr )
{
   DIR *d = opendir( "/proc/self/task" );
   if ( d == NULL )
      return 0.;
   double         sum = 0.;
   struct dirent *e;
   while ( ( e = readdir( d ) ) != NULL ) {
      if ( e->d_name[0] == '.' )
         continue;
      char path[300], comm[64] = "";
      snprintf( path, sizeof( path ), "/proc/self/task/%s/comm", e->d_name );
      FILE *f = fopen( path, "r" );
      if ( f == NULL )
         continue;
      int named = ( fgets( comm, sizeof( comm ), f ) != NULL );
      fclose( f );
      if ( !named || strncmp( comm, "llvmpipe-", 9 ) != 0 )
         continue;
      snprintf( path, sizeof( path ), "/proc/self/task/%s/schedstat", e->d_name );
      f = fopen( path, "r" );
      if ( f == NULL )
         continue;
      unsigned long long ns = 0;
      if ( fscanf( f, "%llu", &ns ) == 1 ) {
         sum += ns * 1e-9;
         if ( each != nullptr )
            ( *each )[e->d_name] = ns * 1e-9;
      }
      fclose( f );
      if ( threads != nullptr )
         ( *threads )++;
      if ( sleeps == nullptr )
         continue;
      snprintf( path, sizeof( path ), "/proc/self/task/%s/status", e->d_name );
      f = fopen( path, "r" );
      if ( f == NULL )
         continue;
      char line[256];
      while ( fgets( line, sizeof( line ), f ) != NULL ) {
         unsigned long long n = 0;
         if ( sscanf( line, "voluntary_ctxt_switches: %llu", &n ) == 1 )
            *sleeps += (double)n;
      }
      fclose( f );
   }
   closedir( d );
   return sum;
}

/* N ships of the fleet mix on a ring of r0 to r0 + dr units around the
 * player, their ids added to ids; false when the pack lacks one. */
inline bool flight_spawn( int n, double r0, double dr, std::vector<unsigned int> *ids )
{
   const Vec2 *c = &player.p->solid->pos;
   for ( int i = 0; i < n; i++ ) {
      const FleetKind &k = FLEET_MIX[i % FLEET_MIX_N];
      const Ship      *s = ship_get( k.ship );
      int64_t          f = faction_get( k.faction );
      if ( s == NULL || f < 0 )
         return false;
      double a = 2. * M_PI * i / n, r = r0 + dr * ( ( i * 7919 ) % n ) / n;
      Vec2   pos, vel;
      vect_cset( &pos, c->x + r * cos( a ), c->y + r * sin( a ) );
      vect_cset( &vel, 0., 0. );
      char flags[PILOT_FLAGS_MAX] = {};
      ids->push_back( pilot_create( s, NULL, f, NULL, a, &pos, &vel, flags, 0, -1 ) );
   }
   return true;
}

/* The frame on screen as a binary PPM called name in the shots directory
 * KELVARAN_BENCH_SHOTS names, if it names one. */
inline void flight_saveShot( const char *name )
{
   const char *dir = getenv( "KELVARAN_BENCH_SHOTS" );
   if ( dir == NULL || dir[0] == '\0' )
      return;
   int  w = 0, h = 0;
   auto rgb = testutil_grabScreen( &w, &h );
   char path[4096];
   snprintf( path, sizeof( path ), "%s/%s", dir, name );
   FILE *f = fopen( path, "wb" );
   if ( f == NULL || rgb.empty() ) {
      fprintf( stderr, "cannot save '%s'\n", path );
      if ( f != NULL )
         fclose( f );
      return;
   }
   fprintf( f, "P6\n%d %d\n255\n", w, h );
   fwrite( rgb.data(), 1, rgb.size(), f );
   fclose( f );
}

/* The pipeline statistics counters: fragment shader runs, and what the
 * game thread sends (vertices, vertex shader runs, primitives, primitives
 * the clipper takes). */
#define FLIGHT_NSTATS 4
inline const GLenum FLIGHT_FRAGMENTS                 = 0x82F4;
inline const GLenum FLIGHT_STATS[FLIGHT_NSTATS]      = { 0x82EE, 0x82F0, 0x82EF, 0x82F6 };
inline const char  *FLIGHT_STATS_NAME[FLIGHT_NSTATS] = { "verts", "vs runs", "prims", "clipped" };
inline GLuint       flight_shadedQuery = 0; /* 0: the driver does not count fragments */
inline GLuint       flight_statsQuery[FLIGHT_NSTATS] = {};
/* Draw calls counted since flight_countBegin. */
inline long                  flight_draws            = 0;
inline PFNGLDRAWARRAYSPROC   flight_realDrawArrays   = NULL;
inline PFNGLDRAWELEMENTSPROC flight_realDrawElements = NULL;

/* The game's draw calls go through the loader's pointers: counted while
 * measuring by putting these in their place. */
inline void GLAD_API_PTR flight_countDrawArrays( GLenum mode, GLint first, GLsizei count )
{
   flight_draws++;
   flight_realDrawArrays( mode, first, count );
}

inline void GLAD_API_PTR flight_countDrawElements( GLenum mode, GLsizei count, GLenum type,
                                                  const void *indices )
{
   flight_draws++;
   flight_realDrawElements( mode, count, type, indices );
}

/* A query's result in 64 bits where the driver reads them so (a frame's
 * fragments over seconds of frames outgrow 32 bits at large sizes), else
 * in 32. */
typedef void( GLAD_API_PTR *FlightQueryUi64Fn )( GLuint id, GLenum pname, GLuint64 *params );

inline double flight_queryResult( GLuint query )
{
   static FlightQueryUi64Fn ui64 = NULL;
   static bool        looked = false;
   if ( !looked ) {
      ui64   = (FlightQueryUi64Fn)SDL_GL_GetProcAddress( "glGetQueryObjectui64v" );
      looked = true;
   }
   if ( ui64 != NULL ) {
      GLuint64 n = 0;
      ui64( query, GL_QUERY_RESULT, &n );
      return (double)n;
   }
   GLuint n = 0;
   glGetQueryObjectuiv( query, GL_QUERY_RESULT, &n );
   return n;
}

/* Starts counting draw calls, and the fragments shaded and the pipeline's
 * other statistics where the driver can. */
inline void flight_countBegin( void )
{
   if ( flight_shadedQuery == 0 ) {
      GLint n = 0;
      glGetIntegerv( GL_NUM_EXTENSIONS, &n );
      for ( int i = 0; i < n; i++ ) {
         const char *e = (const char *)glGetStringi( GL_EXTENSIONS, i );
         if ( e != NULL && strcmp( e, "GL_ARB_pipeline_statistics_query" ) == 0 ) {
            glGenQueries( 1, &flight_shadedQuery );
            glGenQueries( FLIGHT_NSTATS, flight_statsQuery );
            break;
         }
      }
   }
   if ( flight_shadedQuery != 0 ) {
      glBeginQuery( FLIGHT_FRAGMENTS, flight_shadedQuery );
      for ( int i = 0; i < FLIGHT_NSTATS; i++ )
         glBeginQuery( FLIGHT_STATS[i], flight_statsQuery[i] );
   }
   flight_draws            = 0;
   flight_realDrawArrays   = glad_glDrawArrays;
   flight_realDrawElements = glad_glDrawElements;
   glad_glDrawArrays       = flight_countDrawArrays;
   glad_glDrawElements     = flight_countDrawElements;
}

/* The fragments shaded since flight_countBegin, or -1 when not counted; the
 * other statistics in stats (-1 each when not counted). */
inline double flight_countEnd( double stats[FLIGHT_NSTATS] )
{
   glad_glDrawArrays   = flight_realDrawArrays;
   glad_glDrawElements = flight_realDrawElements;
   for ( int i = 0; i < FLIGHT_NSTATS; i++ )
      stats[i] = -1.;
   if ( flight_shadedQuery == 0 )
      return -1.;
   glEndQuery( FLIGHT_FRAGMENTS );
   for ( int i = 0; i < FLIGHT_NSTATS; i++ ) {
      glEndQuery( FLIGHT_STATS[i] );
      stats[i] = flight_queryResult( flight_statsQuery[i] );
   }
   return flight_queryResult( flight_shadedQuery );
}
