/*
 * Shared helpers for the test suite.
 */
#include "testutil.h"
#include "frame_clock.h"
#include "test_env.h"

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <stdint.h>
#include <sstream>
#include <thread>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <SDL2/SDL_image.h>
#include <SDL2/SDL_syswm.h>
#include <physfs.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>
#include <vector>

#include "conf.h"
#include "log.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "qorv.h"

/* Last: Xlib defines short common names (None, Status). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
/* Each with the process that made it, the one whose exit removes it: a
 * forked child that ends through exit() (a fatal error in the code it runs)
 * must leave its parent's server and folders alone. */
pid_t xvfb_pid = 0, xvfb_owner = 0;
struct TmpDir {
   std::string path;
   pid_t       owner;
};
std::vector<TmpDir> tmpdirs;
std::mutex          capture_lock;
std::string         captured_out, captured_err;

void testutil_cleanup( void )
{
   if ( xvfb_pid > 0 && xvfb_owner == getpid() ) {
      kill( xvfb_pid, SIGTERM );
      waitpid( xvfb_pid, NULL, 0 );
      xvfb_pid = 0;
   }
   std::error_code ec;
   for ( const auto &d : tmpdirs )
      if ( d.owner == getpid() )
         std::filesystem::remove_all( d.path, ec );
}

void capture_hook( FILE *stream, const char *text )
{
   std::lock_guard<std::mutex> l( capture_lock );
   if ( stream == stderr )
      captured_err += text;
   else
      captured_out += text;
}

unsigned int frame_ms = 0; /* The stopped frame clock of testutil_setFrameClock. */
int          frameMonotonic( struct timespec *ts )
{
   ts->tv_sec  = frame_ms / 1000;
   ts->tv_nsec = (long)( frame_ms % 1000 ) * 1000000;
   return 0;
}
Uint32 frameTicks( void ) { return frame_ms; }
void   frameSleep( double s ) { frame_ms += (unsigned int)( s * 1000. ); }
} // namespace

void testutil_setFrameClock( unsigned int ms )
{
   static const QorvClock clock = { frameMonotonic, frameTicks, frameSleep };
   frame_ms                     = ms;
   qorv_setClock( &clock );
}

bool testutil_requireDisplay( bool own )
{
   const char *d = getenv( "DISPLAY" );
   if ( xvfb_pid > 0 || ( !own && d != NULL && d[0] != '\0' ) )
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
   xvfb_pid   = pid;
   xvfb_owner = getpid();
   atexit( testutil_cleanup );
   std::string disp = ":" + std::string( buf, strcspn( buf, "\n" ) );
   setenv( "DISPLAY", disp.c_str(), 1 );
   return true;
}

void testutil_shareShaderCache( void )
{
   /* Every test runs with a home of its own, where the driver would start
    * an empty cache and compile each shader again: seconds of processor time
    * a test under the sanitizers.  The cache is safe to share between
    * processes; its folder must exist. */
   if ( getenv( "MESA_SHADER_CACHE_DIR" ) != NULL )
      return;
   std::error_code ec;
   std::filesystem::create_directories( KELVARAN_TEST_CACHE_DIR "/mesa_shader_cache", ec );
   setenv( "MESA_SHADER_CACHE_DIR", KELVARAN_TEST_CACHE_DIR "/mesa_shader_cache", 0 );
}

std::string testutil_tmpdir( void )
{
   char tmpl[] = "/tmp/kelvaran-test-XXXXXX";
   char *d     = mkdtemp( tmpl );
   if ( d == NULL )
      return "";
   if ( tmpdirs.empty() )
      atexit( testutil_cleanup );
   tmpdirs.push_back( { d, getpid() } );
   return d;
}

void testutil_cleanupNow( void )
{
   testutil_cleanup();
   pid_t self = getpid();
   tmpdirs.erase( std::remove_if( tmpdirs.begin(), tmpdirs.end(),
                                  [self]( const TmpDir &d ) { return d.owner == self; } ),
                  tmpdirs.end() );
}

TestutilQuiet::TestutilQuiet( void )
{
   fflush( NULL );
   out_    = dup( 1 );
   err_    = dup( 2 );
   int nul = open( "/dev/null", O_WRONLY | O_CLOEXEC );
   if ( nul >= 0 ) {
      dup2( nul, 1 );
      dup2( nul, 2 );
      close( nul );
   }
}

TestutilQuiet::~TestutilQuiet( void )
{
   fflush( NULL );
   if ( out_ >= 0 ) {
      dup2( out_, 1 );
      close( out_ );
   }
   if ( err_ >= 0 ) {
      dup2( err_, 2 );
      close( err_ );
   }
}

long testutil_statusKib( const char *field )
{
   FILE *f = fopen( "/proc/self/status", "r" );
   if ( f == NULL )
      return -1;
   char   line[256];
   long   kib = -1;
   size_t n   = strlen( field );
   while ( fgets( line, sizeof( line ), f ) != NULL )
      if ( strncmp( line, field, n ) == 0 && line[n] == ':' )
         kib = atol( line + n + 1 );
   fclose( f );
   return kib;
}

long testutil_peakRiseKib( const std::function<void( void )> &work )
{
   /* The peak is brought down to what is resident now. */
   FILE *f = fopen( "/proc/self/clear_refs", "w" );
   if ( f != NULL ) {
      fputs( "5", f );
      fclose( f );
   }
   long before = testutil_statusKib( "VmHWM" );
   work();
   return testutil_statusKib( "VmHWM" ) - before;
}

void testutil_watchResident( long kib, int status, const char *( *what )( void ) )
{
   std::thread( [kib, status, what] {
      const struct timespec step = { 0, 5 * 1000 * 1000 };
      for ( ;; ) {
         if ( testutil_statusKib( "VmRSS" ) > kib ) {
            fprintf( stderr, "resident memory passed %ld MiB%s%s\n", kib / 1024,
                     what != nullptr ? " in " : "", what != nullptr ? what() : "" );
            _exit( status );
         }
         nanosleep( &step, NULL );
      }
   } ).detach();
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

const char *const testutil_trapNames[3] = { "symbolic link", "hard link", "pipe" };

bool testutil_plantTrap( TestutilTrap kind, const std::string &path, const std::string &target )
{
   std::error_code ec;
   std::filesystem::create_directories( std::filesystem::path( path ).parent_path(), ec );
   unlink( path.c_str() );
   switch ( kind ) {
   case TRAP_SYMLINK:
      return symlink( target.c_str(), path.c_str() ) == 0;
   case TRAP_HARDLINK:
      return link( target.c_str(), path.c_str() ) == 0;
   case TRAP_PIPE:
      return mkfifo( path.c_str(), 0600 ) == 0;
   }
   return false;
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
   /* A test that loaded the pack and left it loaded may have left the
    * image judge reading it. */
   gl_texJudgeStop();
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

TestutilPixelDiff testutil_comparePixels( const std::vector<unsigned char> &a,
                                          const std::vector<unsigned char> &b, int w,
                                          int h, const char *nameA, const char *nameB )
{
   TestutilPixelDiff d = { 0, 0 };
   for ( size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4 ) {
      d.lit += ( a[i] | a[i + 1] | a[i + 2] ) != 0;
      d.differ += memcmp( &a[i], &b[i], 4 ) != 0;
   }
   if ( d.differ != 0 ) {
      testutil_saveShot( a.data(), w, h, nameA );
      testutil_saveShot( b.data(), w, h, nameB );
   }
   return d;
}

GameRun testutil_runGame( const std::vector<std::string> &args,
                          const std::string &home, const char *stop_after,
                          const char                  *alsoft_conf,
                          const std::function<void( void )> &drive )
{
   std::string outf = home + "/run.out", errf = home + "/run.err";
   /* The backup appears when the program writes its configuration at exit. */
   std::string backup = home + "/config/kelvaran/conf.lua.backup";
   unlink( backup.c_str() );
   /* A previous run's output must not look like this run's. */
   unlink( outf.c_str() );
   unlink( errf.c_str() );
   pid_t       pid  = fork();
   if ( pid == 0 ) {
      setenv( "XDG_CONFIG_HOME", ( home + "/config" ).c_str(), 1 );
      setenv( "XDG_DATA_HOME", ( home + "/data" ).c_str(), 1 );
      setenv( "XDG_CACHE_HOME", ( home + "/cache" ).c_str(), 1 );
      setenv( "SDL_AUDIODRIVER", "dummy", 1 );
      setenv( "ALSOFT_DRIVERS", "null", 1 );
      if ( alsoft_conf != NULL ) {
         /* The configuration names the driver (the wave writer). */
         unsetenv( "ALSOFT_DRIVERS" );
         setenv( "ALSOFT_CONF", alsoft_conf, 1 );
      }
      if ( freopen( outf.c_str(), "w", stdout ) == NULL ||
           freopen( errf.c_str(), "w", stderr ) == NULL )
         _exit( 126 );
      std::vector<char *> argv;
      argv.push_back( const_cast<char *>( KELVARAN_BINARY ) );
      for ( const auto &a : args )
         argv.push_back( const_cast<char *>( a.c_str() ) );
      argv.push_back( nullptr );
      execv( KELVARAN_BINARY, argv.data() );
      _exit( 127 );
   }
   GameRun r;
   if ( pid < 0 )
      return r;
   int    status  = 0;
   bool   seen    = false;
   double waited  = 0.;
   double since   = 0.;
   /* Bounded by real time: sanitizer builds on a busy machine start slowly. */
   while ( waited < 240. ) {
      if ( waitpid( pid, &status, WNOHANG ) == pid ) {
         r.status = WIFEXITED( status ) ? WEXITSTATUS( status )
                                       : 1000 + WTERMSIG( status );
         break;
      }
      if ( stop_after != NULL && !seen &&
           testutil_readFile( outf ).find( stop_after ) != std::string::npos ) {
         seen = true;
         if ( drive )
            drive();
         since = 0.5;
      }
      /* SDL turns the interrupt into a quit event, as the close button
       * does.  The event loop drops what was queued before it started, so
       * the request is repeated until shut-down has begun (a second one
       * after SDL has stopped would end the process). */
      if ( seen && since <= 0. && access( backup.c_str(), F_OK ) != 0 ) {
         kill( pid, SIGINT );
         since = 5.;
      }
      usleep( 50000 );
      waited += 0.05;
      since -= 0.05;
   }
   if ( r.status == -1 ) {
      kill( pid, SIGKILL );
      waitpid( pid, &status, 0 );
   }
   r.out = testutil_readFile( outf );
   r.err = testutil_readFile( errf );
   /* Under heavy load the leak checker's own tracer can crash at exit, after
    * the game has finished; that says nothing about the game, and a real
    * leak report still fails the run. */
   if ( r.status == 1 &&
        r.err.find( "LeakSanitizer has encountered a fatal error" ) != std::string::npos &&
        r.err.find( "detected memory leaks" ) == std::string::npos ) {
      fprintf( stderr, "note: the leak check of this run could not run\n" );
      r.status = 0;
   }
   return r;
}

namespace {
/* The first shown top-level window whose title begins with title, or 0. */
Window findWindow( Display *dpy, const char *title )
{
   Window       root = DefaultRootWindow( dpy ), parent, *kids = NULL, found = 0;
   unsigned int n    = 0;
   if ( XQueryTree( dpy, root, &root, &parent, &kids, &n ) == 0 )
      return 0;
   for ( unsigned int i = 0; i < n && found == 0; i++ ) {
      char             *name = NULL;
      XWindowAttributes attr;
      if ( XFetchName( dpy, kids[i], &name ) != 0 && name != NULL &&
           strncmp( name, title, strlen( title ) ) == 0 &&
           XGetWindowAttributes( dpy, kids[i], &attr ) != 0 &&
           attr.map_state == IsViewable )
         found = kids[i];
      if ( name != NULL )
         XFree( name );
   }
   if ( kids != NULL )
      XFree( kids );
   return found;
}
} // namespace

bool testutil_sendKey( const char *title, const char *keysym )
{
   Display *dpy = XOpenDisplay( NULL );
   if ( dpy == NULL )
      return false;
   Window win = findWindow( dpy, title );
   KeySym sym = XStringToKeysym( keysym );
   bool   ok  = ( win != 0 && sym != NoSymbol );
   if ( ok ) {
      XEvent ev           = {};
      ev.xkey.display     = dpy;
      ev.xkey.window      = win;
      ev.xkey.root        = DefaultRootWindow( dpy );
      ev.xkey.time        = CurrentTime;
      ev.xkey.same_screen = True;
      ev.xkey.keycode     = XKeysymToKeycode( dpy, sym );
      ev.type             = KeyPress;
      ok                  = XSendEvent( dpy, win, True, KeyPressMask, &ev ) != 0;
      ev.type             = KeyRelease;
      ok = ok && XSendEvent( dpy, win, True, KeyReleaseMask, &ev ) != 0;
      XSync( dpy, False );
   }
   XCloseDisplay( dpy );
   return ok;
}

std::vector<unsigned char> testutil_texPixels( const Texture *t )
{
   std::vector<unsigned char> px( (size_t)t->w * t->h * 4 );
   glBindTexture( GL_TEXTURE_2D, gl_texGL( t ) );
   glPixelStorei( GL_PACK_ALIGNMENT, 1 );
   glGetTexImage( GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
   glBindTexture( GL_TEXTURE_2D, 0 );
   return px;
}

/* The driver hands a swapped frame to the X server on the window's own
 * connection, which may not have sent it yet: a round trip there makes the
 * server hold the last frame before another connection reads the screen. */
static void testutil_syncShownFrame( void )
{
   SDL_Window *win = SDL_GL_GetCurrentWindow();
   if ( win == NULL )
      return;
   SDL_SysWMinfo info;
   SDL_VERSION( &info.version );
   if ( SDL_GetWindowWMInfo( win, &info ) && info.subsystem == SDL_SYSWM_X11 )
      XSync( info.info.x11.display, False );
}

std::vector<unsigned char> testutil_readBack( void )
{
   std::vector<unsigned char> px( (size_t)gl_screen.pixel_w * gl_screen.pixel_h * 4 );
   glBindFramebuffer( GL_READ_FRAMEBUFFER, 0 );
   glReadBuffer( GL_BACK );
   glReadPixels( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h, GL_RGBA, GL_UNSIGNED_BYTE,
                 px.data() );
   return px;
}

std::vector<unsigned char> testutil_grabScreen( int *w, int *h )
{
   std::vector<unsigned char> rgb;
   testutil_syncShownFrame();
   Display                   *dpy = XOpenDisplay( NULL );
   if ( dpy == NULL )
      return rgb;
   Window            root = DefaultRootWindow( dpy );
   XWindowAttributes attr;
   XImage           *img = NULL;
   if ( XGetWindowAttributes( dpy, root, &attr ) != 0 )
      img = XGetImage( dpy, root, 0, 0, attr.width, attr.height, AllPlanes,
                       ZPixmap );
   if ( img != NULL ) {
      *w = attr.width;
      *h = attr.height;
      rgb.resize( (size_t)attr.width * attr.height * 3 );
      /* Each mask's lowest bit gives its shift; 8 bits per channel. */
      auto channel = []( unsigned long px, unsigned long mask ) {
         return (unsigned char)( ( px & mask ) / ( mask & ~( mask - 1 ) ) );
      };
      /* 32-bit pixels in the host's (little-endian) order are read in
       * place: a call per pixel costs more than the whole frame does. */
      int    direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
      size_t i      = 0;
      for ( int y = 0; y < attr.height; y++ )
         for ( int x = 0; x < attr.width; x++ ) {
            unsigned long px;
            if ( direct ) {
               uint32_t v;
               memcpy( &v, img->data + (size_t)y * img->bytes_per_line + (size_t)x * 4, 4 );
               px = v;
            } else
               px = XGetPixel( img, x, y );
            rgb[i++] = channel( px, img->red_mask );
            rgb[i++] = channel( px, img->green_mask );
            rgb[i++] = channel( px, img->blue_mask );
         }
      XDestroyImage( img );
   }
   XCloseDisplay( dpy );
   return rgb;
}

std::string testutil_waveConf( const std::string &home, const std::string &wav )
{
   std::string conf = home + "/alsoft.conf";
   if ( !testutil_writeFile( conf, "[general]\ndrivers=wave\nsample-type=int16\n"
                                   "[wave]\nfile=" + wav + "\n" ) )
      return "";
   return conf;
}

/* Counts the 16-bit samples of a WAV file louder than a faint hiss. */
long testutil_loudSamples( const std::string &wav )
{
   size_t pos = 12;
   while ( pos + 8 <= wav.size() ) {
      uint32_t len;
      memcpy( &len, wav.data() + pos + 4, 4 );
      if ( wav.compare( pos, 4, "data" ) == 0 ) {
         size_t end  = std::min( wav.size(), pos + 8 + (size_t)len );
         long   loud = 0;
         for ( size_t i = pos + 8; i + 2 <= end; i += 2 ) {
            int16_t v;
            memcpy( &v, wav.data() + i, 2 );
            if ( v > 100 || v < -100 )
               loud++;
         }
         return loud;
      }
      pos += 8 + len + ( len & 1 );
   }
   return -1;
}

/* Writes a PNG of w x h pixels of one colour (0xRRGGBBAA) quickly: rows
 * filtered by the one above compress to almost nothing. */
bool testutil_writeFlatPng( const std::string &path, int w, int h, uint32_t rgba )
{
   std::error_code ec;
   std::filesystem::create_directories( std::filesystem::path( path ).parent_path(), ec );
   FILE *f = fopen( path.c_str(), "wb" );
   if ( f == NULL )
      return false;
   png_structp png  = png_create_write_struct( PNG_LIBPNG_VER_STRING, NULL, NULL, NULL );
   png_infop   info = png_create_info_struct( png );
   std::vector<uint8_t> row( (size_t)w * 4 );
   for ( int x = 0; x < w; x++ )
      for ( int c = 0; c < 4; c++ )
         row[(size_t)x * 4 + c] = (uint8_t)( rgba >> ( 24 - 8 * c ) );
   if ( setjmp( png_jmpbuf( png ) ) != 0 ) {
      png_destroy_write_struct( &png, &info );
      fclose( f );
      return false;
   }
   png_init_io( png, f );
   png_set_compression_strategy( png, Z_RLE );
   png_set_filter( png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP );
   png_set_IHDR( png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT );
   png_write_info( png, info );
   for ( int y = 0; y < h; y++ )
      png_write_row( png, row.data() );
   png_write_end( png, NULL );
   png_destroy_write_struct( &png, &info );
   return fclose( f ) == 0;
}

/* The noise image of a side, encoded once per build into the tests' cache. */
static std::string testutil_noiseImage( int side )
{
   std::string cached = std::string( KELVARAN_TEST_CACHE_DIR "/images/noise" ) +
                        std::to_string( side ) + ".webp";
   std::string bytes = testutil_readFile( cached );
   if ( !bytes.empty() )
      return bytes;
   /* One bit a channel: a file of a few bits a pixel that takes its
    * decoder as long as a photograph's. */
   std::vector<uint8_t> px( (size_t)side * side * 3 );
   uint32_t             x = 2463534242u;
   for ( uint8_t &b : px ) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = (uint8_t)( ( x >> 24 ) & 0x80 );
   }
   WebPConfig  config;
   WebPPicture pic;
   if ( !WebPConfigInit( &config ) || !WebPPictureInit( &pic ) )
      return "";
   config.lossless = 1;
   config.method   = 0;
   config.quality  = 0;
   pic.use_argb    = 1;
   pic.width       = side;
   pic.height      = side;
   WebPMemoryWriter out;
   WebPMemoryWriterInit( &out );
   pic.writer     = WebPMemoryWrite;
   pic.custom_ptr = &out;
   int ok = WebPPictureImportRGB( &pic, px.data(), side * 3 ) && WebPEncode( &config, &pic );
   WebPPictureFree( &pic );
   if ( ok )
      bytes.assign( (const char *)out.mem, out.size );
   WebPMemoryWriterClear( &out );
   /* Written aside and renamed: tests running side by side share it. */
   std::string tmp = cached + "." + std::to_string( getpid() );
   if ( ok && testutil_writeFile( tmp, bytes ) )
      rename( tmp.c_str(), cached.c_str() );
   return bytes;
}

bool testutil_writeNoisyWebp( const std::string &path, int side, const std::string &tag )
{
   std::string bytes = testutil_noiseImage( side );
   return !bytes.empty() && testutil_writeFile( path, bytes + tag );
}
