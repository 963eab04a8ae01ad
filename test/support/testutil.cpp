/*
 * Shared helpers for the test suite.
 */
#include "testutil.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL_image.h>
#include <physfs.h>
#include <vector>

#include "conf.h"
#include "log.h"
#include "opengl.h"

namespace {
pid_t                    xvfb_pid = 0;
std::vector<std::string> tmpdirs;
std::mutex               capture_lock;
std::string              captured_out, captured_err;

void testutil_cleanup( void )
{
   if ( xvfb_pid > 0 ) {
      kill( xvfb_pid, SIGTERM );
      waitpid( xvfb_pid, NULL, 0 );
      xvfb_pid = 0;
   }
   std::error_code ec;
   for ( const auto &d : tmpdirs )
      std::filesystem::remove_all( d, ec );
}

void capture_hook( FILE *stream, const char *text )
{
   std::lock_guard<std::mutex> l( capture_lock );
   if ( stream == stderr )
      captured_err += text;
   else
      captured_out += text;
}
} // namespace

bool testutil_requireDisplay( void )
{
   const char *d = getenv( "DISPLAY" );
   if ( d != NULL && d[0] != '\0' )
      return true;
   int fds[2];
   if ( pipe( fds ) != 0 )
      return false;
   pid_t pid = fork();
   if ( pid < 0 )
      return false;
   if ( pid == 0 ) {
      /* The server must neither outlive a test that dies nor hold the
       * test's output open for whoever reads it. */
      prctl( PR_SET_PDEATHSIG, SIGTERM );
      int devnull = open( "/dev/null", O_RDWR );
      if ( devnull >= 0 ) {
         dup2( devnull, STDOUT_FILENO );
         dup2( devnull, STDERR_FILENO );
         close( devnull );
      }
      close( fds[0] );
      char fdstr[16];
      snprintf( fdstr, sizeof( fdstr ), "%d", fds[1] );
      execlp( "Xvfb", "Xvfb", "-displayfd", fdstr, "-screen", "0",
              "1280x720x24", "-nolisten", "tcp", (char *)NULL );
      _exit( 127 );
   }
   close( fds[1] );
   char    buf[32] = { 0 };
   ssize_t n       = 0, r;
   while ( n < (ssize_t)sizeof( buf ) - 1 &&
           ( r = read( fds[0], buf + n, sizeof( buf ) - 1 - n ) ) > 0 ) {
      n += r;
      if ( memchr( buf, '\n', n ) != NULL )
         break;
   }
   close( fds[0] );
   if ( n <= 0 ) {
      kill( pid, SIGTERM );
      waitpid( pid, NULL, 0 );
      return false;
   }
   xvfb_pid = pid;
   atexit( testutil_cleanup );
   std::string disp = ":" + std::string( buf, strcspn( buf, "\n" ) );
   setenv( "DISPLAY", disp.c_str(), 1 );
   return true;
}

std::string testutil_tmpdir( void )
{
   char tmpl[] = "/tmp/kelvaran-test-XXXXXX";
   char *d     = mkdtemp( tmpl );
   if ( d == NULL )
      return "";
   if ( tmpdirs.empty() )
      atexit( testutil_cleanup );
   tmpdirs.push_back( d );
   return d;
}

std::string testutil_readFile( const std::string &path )
{
   std::ifstream     f( path, std::ios::binary );
   std::stringstream ss;
   ss << f.rdbuf();
   return ss.str();
}

bool testutil_writeFile( const std::string &path, const std::string &data )
{
   std::error_code ec;
   std::filesystem::create_directories(
      std::filesystem::path( path ).parent_path(), ec );
   std::ofstream f( path, std::ios::binary );
   f << data;
   return bool( f );
}

LogCapture::LogCapture( void )
{
   clear();
   log_setHook( capture_hook );
}
LogCapture::~LogCapture( void )
{
   log_setHook( NULL );
}
std::string LogCapture::out( void ) const
{
   std::lock_guard<std::mutex> l( capture_lock );
   return captured_out;
}
std::string LogCapture::err( void ) const
{
   std::lock_guard<std::mutex> l( capture_lock );
   return captured_err;
}
bool LogCapture::contains( const std::string &needle ) const
{
   return out().find( needle ) != std::string::npos ||
          err().find( needle ) != std::string::npos;
}
void LogCapture::clear( void )
{
   std::lock_guard<std::mutex> l( capture_lock );
   captured_out.clear();
   captured_err.clear();
}

bool testutil_glStart( int w, int h, std::initializer_list<const char *> mounts )
{
   if ( !testutil_requireDisplay() )
      return false;
   PHYSFS_init( NULL );
   PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 );
   for ( const char *m : mounts )
      PHYSFS_mount( m, NULL, 1 );
   conf_setDefaults();
   if ( w > 0 && h > 0 ) {
      conf.width  = w;
      conf.height = h;
   }
   return gl_init() == 0;
}

void testutil_glStop( void )
{
   gl_exit();
   PHYSFS_deinit();
   conf_cleanup();
}

void testutil_saveShot( const unsigned char *px, int w, int h, const char *name )
{
   const char *dir = getenv( "KELVARAN_SHOT_DIR" );
   if ( dir == NULL )
      return;
   /* Rows come bottom first from GL. */
   std::vector<unsigned char> flipped( (size_t)w * h * 4 );
   for ( int y = 0; y < h; y++ )
      memcpy( &flipped[(size_t)y * w * 4], &px[(size_t)( h - 1 - y ) * w * 4], (size_t)w * 4 );
   SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom( flipped.data(), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ABGR8888 );
   IMG_SavePNG( s, ( std::string( dir ) + "/" + name ).c_str() );
   SDL_FreeSurface( s );
}
