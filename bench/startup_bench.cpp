/*
 * Start-up of the real game on dat/: the time from starting the program to
 * the first frame of the main menu, then the frame rate and CPU use at the
 * menu with the default frame cap, and the peak memory of the run.
 *
 * Needs a display; run it as
 *    xvfb-run -a -s "-screen 0 1280x720x24" build/bench/startup_bench
 * The game binary is taken from the build directory above this program.
 * A cold run gets a fresh home directory (no configuration, no caches), a
 * warm one the home of an earlier run, and the game's KELVARAN_MENU_FRAMES
 * hook makes it log its first main-menu frame and two later ones
 * MENU_FRAMES apart, and quit.  The memory benchmark reads the running
 * game's peak ten seconds after its first menu frame.  Sound runs on
 * OpenAL's null device unless ALSOFT_DRIVERS says otherwise.
 */
#include <benchmark/benchmark.h>
#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Menu frames of warming up after the first one, then as many measured:
 * one and a half seconds each at the default cap. */
#define MENU_FRAMES 90

namespace {

double monotonicNow( void )
{
   struct timespec ts;
   clock_gettime( CLOCK_MONOTONIC, &ts );
   return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

std::string gameBinary( void )
{
   char    self[PATH_MAX];
   ssize_t n = readlink( "/proc/self/exe", self, sizeof( self ) - 1 );
   if ( n <= 0 )
      return "";
   self[n]          = '\0';
   std::string path = self;
   path             = path.substr( 0, path.rfind( '/' ) ); /* bench/ */
   path             = path.substr( 0, path.rfind( '/' ) ); /* the build */
   return path + "/kelvaran";
}

/* What one run of the game reported. */
struct StartRun {
   double first;    /* seconds from start to the first menu frame */
   double fps;      /* menu frames per second */
   double cpu;      /* CPU seconds per second at the menu, all threads */
   double peak_mib; /* the process's peak resident memory */
};

/* Reads the "menu frame F: clock C cpu U" lines of frames 0, N and 2N out
 * of the game's output. */
bool parseMarks( const std::string &out, double clock[3], double cpu[3] )
{
   int    found = 0;
   size_t pos   = 0;
   while ( ( pos = out.find( "menu frame ", pos ) ) != std::string::npos ) {
      int    frame;
      double c, u;
      if ( sscanf( out.c_str() + pos, "menu frame %d: clock %lf cpu %lf", &frame,
                   &c, &u ) == 3 &&
           frame % MENU_FRAMES == 0 && frame <= 2 * MENU_FRAMES ) {
         int i    = frame / MENU_FRAMES;
         clock[i] = c;
         cpu[i]   = u;
         found |= 1 << i;
      }
      pos++;
   }
   return found == 7;
}

/* A new empty home directory for the game, or "" when none can be made. */
std::string makeHome( void )
{
   char  tmpl[] = "/tmp/kelvaran-startup-XXXXXX";
   char *home   = mkdtemp( tmpl );
   return ( home != NULL ) ? home : "";
}

void removeHome( const std::string &home )
{
   std::string rm = "rm -rf '" + home + "'";
   if ( system( rm.c_str() ) != 0 )
      fprintf( stderr, "could not remove %s\n", home.c_str() );
}

/* Starts the game in a home directory with its output on a pipe; the
 * child's pid, or -1. */
pid_t startGame( const std::string &binary, const std::string &home, int frames,
                 int *out )
{
   int fd[2];
   if ( pipe( fd ) != 0 )
      return -1;
   pid_t pid = fork();
   if ( pid == 0 ) {
      dup2( fd[1], STDOUT_FILENO );
      int null = open( "/dev/null", O_WRONLY );
      if ( null >= 0 )
         dup2( null, STDERR_FILENO );
      close( fd[0] );
      close( fd[1] );
      if ( chdir( home.c_str() ) != 0 )
         _exit( 126 );
      setenv( "HOME", home.c_str(), 1 );
      unsetenv( "XDG_CONFIG_HOME" );
      unsetenv( "XDG_DATA_HOME" );
      unsetenv( "XDG_CACHE_HOME" );
      setenv( "ALSOFT_DRIVERS", "null", 0 );
      setenv( "SDL_AUDIODRIVER", "dummy", 0 );
      setenv( "KELVARAN_MENU_FRAMES", std::to_string( frames ).c_str(), 1 );
      execl( binary.c_str(), binary.c_str(), (char *)NULL );
      _exit( 127 );
   }
   close( fd[1] );
   if ( pid < 0 ) {
      close( fd[0] );
      return -1;
   }
   *out = fd[0];
   return pid;
}

/* Starts the game once in a home directory and waits for it; an empty
 * error text on success. */
std::string runGame( const std::string &binary, const std::string &home,
                     StartRun *run )
{
   int    fd;
   double start = monotonicNow();
   pid_t  pid   = startGame( binary, home, MENU_FRAMES, &fd );
   if ( pid < 0 )
      return "cannot start the game";
   std::string out;
   char        buf[4096];
   ssize_t     n;
   while ( ( n = read( fd, buf, sizeof( buf ) ) ) > 0 )
      out.append( buf, (size_t)n );
   close( fd );
   int           status = 0;
   struct rusage ru;
   wait4( pid, &status, 0, &ru );

   double clock[3], cpu[3];
   if ( !WIFEXITED( status ) || WEXITSTATUS( status ) != 0 )
      return "the game did not exit cleanly (status " +
             std::to_string( status ) + ")";
   if ( !parseMarks( out, clock, cpu ) )
      return "the game reported no main-menu frames";
   run->first    = clock[0] - start;
   run->fps      = MENU_FRAMES / ( clock[2] - clock[1] );
   run->cpu      = ( cpu[2] - cpu[1] ) / ( clock[2] - clock[1] );
   run->peak_mib = (double)ru.ru_maxrss / 1024.;
   return "";
}

/* The game binary, or an empty text after skipping the benchmark. */
std::string benchBinary( benchmark::State &state )
{
   if ( getenv( "DISPLAY" ) == NULL ) {
      state.SkipWithError( "no display: run under xvfb-run" );
      return "";
   }
   std::string binary = gameBinary();
   if ( access( binary.c_str(), X_OK ) != 0 ) {
      state.SkipWithError( ( "no game binary at " + binary ).c_str() );
      return "";
   }
   return binary;
}

/*
 * Time to the first main-menu frame, drawn and presented: the game marks
 * frame 0 once its first pass of the event loop has swapped the window.
 * Cold runs start from an empty home each; warm ones share a home that one
 * unmeasured run has filled (configuration, collision maps, glyph fields),
 * as every start after the first finds it.
 */
void startToMainMenu( benchmark::State &state, int warm )
{
   std::string binary = benchBinary( state );
   if ( binary.empty() )
      return;
   std::string shared = warm ? makeHome() : "";
   StartRun    sum    = { 0., 0., 0., 0. };
   int         runs   = 0;
   if ( warm ) {
      StartRun    prime;
      std::string err = runGame( binary, shared, &prime );
      if ( !err.empty() ) {
         removeHome( shared );
         state.SkipWithError( err.c_str() );
         return;
      }
   }
   for ( auto _ : state ) {
      StartRun    run;
      std::string home = warm ? shared : makeHome();
      std::string err  = runGame( binary, home, &run );
      if ( !warm )
         removeHome( home );
      if ( !err.empty() ) {
         state.SkipWithError( err.c_str() );
         break;
      }
      state.SetIterationTime( run.first );
      sum.fps += run.fps;
      sum.cpu += run.cpu;
      sum.peak_mib = std::max( sum.peak_mib, run.peak_mib );
      runs++;
   }
   if ( warm )
      removeHome( shared );
   if ( runs == 0 )
      return;
   state.counters["menu_fps"]      = sum.fps / runs;
   state.counters["menu_cpu_core"] = sum.cpu / runs;
   state.counters["peak_MiB"]      = sum.peak_mib;
}

void BM_StartToMainMenu( benchmark::State &state )
{
   startToMainMenu( state, 0 );
}

void BM_StartToMainMenuWarm( benchmark::State &state )
{
   startToMainMenu( state, 1 );
}

/* The "VmHWM" line of a process's status, in MiB; negative when unread. */
double peakOf( pid_t pid )
{
   std::string path = "/proc/" + std::to_string( pid ) + "/status";
   FILE       *f    = fopen( path.c_str(), "r" );
   if ( f == NULL )
      return -1.;
   char   line[256];
   double kib = -1.;
   while ( fgets( line, sizeof( line ), f ) != NULL )
      if ( sscanf( line, "VmHWM: %lf kB", &kib ) == 1 )
         break;
   fclose( f );
   return ( kib < 0. ) ? -1. : kib / 1024.;
}

/*
 * Peak memory of the running game as the user sees it: VmHWM ten seconds
 * after the first menu frame, read while the menu keeps running (the exit
 * path is not part of the figure).  Cold start, as a first run.
 */
void BM_MenuPeakMemory( benchmark::State &state )
{
   std::string binary = benchBinary( state );
   if ( binary.empty() )
      return;
   double worst = 0.;
   for ( auto _ : state ) {
      std::string home = makeHome();
      int         fd;
      pid_t       pid = startGame( binary, home, 1000000, &fd );
      if ( pid < 0 ) {
         removeHome( home );
         state.SkipWithError( "cannot start the game" );
         break;
      }
      std::string out;
      char        buf[4096];
      ssize_t     n;
      while ( out.find( "menu frame 0:" ) == std::string::npos &&
              ( n = read( fd, buf, sizeof( buf ) ) ) > 0 )
         out.append( buf, (size_t)n );
      int shown = out.find( "menu frame 0:" ) != std::string::npos;
      if ( shown )
         sleep( 10 );
      double peak = shown ? peakOf( pid ) : -1.;
      kill( pid, SIGKILL );
      close( fd );
      waitpid( pid, NULL, 0 );
      removeHome( home );
      if ( peak < 0. ) {
         state.SkipWithError( "the game showed no main menu" );
         break;
      }
      state.SetIterationTime( peak / 1000. );
      worst = std::max( worst, peak );
   }
   state.counters["VmHWM_MiB"] = worst;
}

} // namespace

/* Each repetition is one start; the median is the figure to quote. */
BENCHMARK( BM_StartToMainMenu )
   ->Iterations( 1 )
   ->Repetitions( 7 )
   ->UseManualTime()
   ->Unit( benchmark::kMillisecond )
   ->ReportAggregatesOnly( true );
BENCHMARK( BM_StartToMainMenuWarm )
   ->Iterations( 1 )
   ->Repetitions( 7 )
   ->UseManualTime()
   ->Unit( benchmark::kMillisecond )
   ->ReportAggregatesOnly( true );
/* The manual time of each repetition is the peak in GiB, shown in "ms" as
 * MiB; the counter holds the largest. */
BENCHMARK( BM_MenuPeakMemory )
   ->Iterations( 1 )
   ->Repetitions( 3 )
   ->UseManualTime()
   ->Unit( benchmark::kMillisecond )
   ->ReportAggregatesOnly( true );
