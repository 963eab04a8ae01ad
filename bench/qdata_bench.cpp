/*
 * Whole-file reads from the data pack through the virtual file system.
 */
#include <benchmark/benchmark.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "array.h"
#include "qdata.h"

/* A pack of files of several sizes in a temporary directory, made once. */
static void bench_setup( void )
{
   static bool done = false;
   if ( done )
      return;
   done          = true;
   char  tmpl[]  = "/tmp/kelvaran-bench-XXXXXX";
   char *dir     = mkdtemp( tmpl );
   static std::string root = dir;
   for ( int kb : { 1, 64, 1024 } ) {
      std::string path = root + "/f" + std::to_string( kb ) + ".bin";
      FILE       *f    = fopen( path.c_str(), "wb" );
      std::string data( kb * 1024, 'x' );
      fwrite( data.data(), 1, data.size(), f );
      fclose( f );
   }
   mkdir( ( root + "/tree" ).c_str(), 0777 );
   for ( int d = 0; d < 10; d++ ) {
      std::string sub = root + "/tree/d" + std::to_string( d );
      mkdir( sub.c_str(), 0777 );
      for ( int i = 0; i < 20; i++ ) {
         FILE *f = fopen( ( sub + "/f" + std::to_string( i ) ).c_str(), "wb" );
         fputs( "x", f );
         fclose( f );
      }
   }
   PHYSFS_init( NULL );
   PHYSFS_mount( root.c_str(), NULL, 1 );
   /* Removed at exit; the files stay open only inside each read. */
   atexit( []() {
      PHYSFS_deinit();
      std::string cmd = "rm -rf '" + root + "'";
      if ( system( cmd.c_str() ) != 0 )
         fprintf( stderr, "could not remove %s\n", root.c_str() );
   } );
}

static void BM_QDataRead( benchmark::State &state )
{
   bench_setup();
   std::string path = "f" + std::to_string( state.range( 0 ) ) + ".bin";
   size_t      len  = 0;
   for ( auto _ : state ) {
      char *buf = qdata_read( path.c_str(), &len );
      benchmark::DoNotOptimize( buf );
      free( buf );
   }
   state.SetBytesProcessed( state.iterations() * len );
}
BENCHMARK( BM_QDataRead )->Arg( 1 )->Arg( 64 )->Arg( 1024 );

/* Listing 200 files in 10 folders, as the loaders do for each data type. */
static void BM_QDataListRecursive( benchmark::State &state )
{
   bench_setup();
   for ( auto _ : state ) {
      char **list = qdata_listRecursive( "tree" );
      benchmark::DoNotOptimize( list );
      qdata_listFree( list );
   }
}
BENCHMARK( BM_QDataListRecursive );
