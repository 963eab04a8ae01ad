/*
 * Program entry, start-up, the event loop, the frame, the update step,
 * pause and window resize.
 */
#include "qorv.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <SDL2/SDL_image.h>
#include <libxml/parser.h>
#include <physfs.h>

#include "ai.h"
#include "background.h"
#include "camera.h"
#include "cond.h"
#include "conf.h"
#include "console.h"
#include "dialogue.h"
#include "env.h"
#include "font.h"
#include "font_field.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "input.h"
#include "land.h"
#include "load.h"
#include "log.h"
#include "map.h"
#include "map_overlay.h"
#include "menu.h"
#include "music.h"
#include "nebula.h"
#include "news.h"
#include "qdata.h"
#include "qfile.h"
#include "qlua.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "options.h"
#include "pilot.h"
#include "player.h"
#include "render.h"
#include "rng.h"
#include "semver.h"
#include "sound.h"
#include "space.h"
#include "spfx.h"
#include "start.h"
#include "threadpool.h"
#include "toolkit.h"
#include "colour.h"
#include "weapon.h"

int    quit          = 0;   /* Whole run. */
int    paused        = 0;   /* Whole run. */
int    player_paused = 0;   /* Whole run. */
double dt_mod        = 1.;  /* Per game. */
double real_dt       = 0.;  /* Per frame. */
double game_dt       = 0.;  /* Per frame. */
double tc_mod        = 1.;  /* Per game. */
int    tc_rampdown   = 0;   /* Per autonav run. */
double tc_down       = 0.;  /* Per autonav run. */
int    fps_skipped   = 0;   /* Per frame. */
double fps_dt        = 1.;  /* Whole run. */
double fps_cur       = 0.;  /* Whole run. */
double fps           = 0.;  /* Whole run. */
double fps_x         = 15.; /* Per screen size. */
double fps_y         = -15.; /* Per screen size. */
double   qorv_remainder = 0.; /* Per game. */
int      qtime_enable   = 1;  /* Whole run. */

/* A pack image not drawn for this long gives its pixels back (decoded
 * again when next drawn): long enough that what a system shows stays, short
 * enough that a long flight does not keep the sheets of every ship met. */
#define TEX_IDLE_MS 60000

static Uint32          time_ms        = 0; /* Whole run: last SDL tick count. */
static struct timespec global_time;        /* Whole run: last monotonic read. */
static int             use_posix_time = 0; /* Whole run. */
static char            conf_file_path[4096]; /* Whole run: "conf.lua". */
static SDL_Surface    *qorv_icon = NULL;    /* Whole run: the window icon. */

static int qorv_monotonic( struct timespec *ts )
{
   return clock_gettime( CLOCK_MONOTONIC, ts );
}

static void qorv_sleep( double seconds )
{
   struct timespec ts;
   ts.tv_sec  = (time_t)floor( seconds );
   ts.tv_nsec = (long)( fmod( seconds, 1. ) * 1e9 );
   nanosleep( &ts, NULL );
}

/* Everything in the game that times itself reads these clock sources (the
 * frame, modal dialogues, key repeat, double clicks, fades, scrolling
 * texts), so a simulated clock runs the whole game on its time.  The music
 * thread reads the ticks too: a clock is replaced only while it is not
 * running. */
static const QorvClock qorv_realClock = { qorv_monotonic, SDL_GetTicks,
                                          qorv_sleep };
static QorvClock       qorv_clock     = qorv_realClock; /* Whole run. */

void qorv_setClock( const QorvClock *clock )
{
   qorv_clock = ( clock != NULL ) ? *clock : qorv_realClock;
}

Uint32 qorv_ticks( void )
{
   return qorv_clock.ticks();
}

void qorv_sleepFor( double seconds )
{
   qorv_clock.sleep( seconds );
}

/*
 * The frame cap keeps a grid of deadlines on the frame clock, the sum of
 * every measured frame length (so it does not care which clock measured
 * them).  Each frame sleeps until one cap period after the previous
 * deadline; sleeping by the length of the measured frame instead would count
 * the previous sleep into it and let every other frame run unslept.  A late
 * frame keeps the grid, so an oversleep or a frame held up by a busy machine
 * is made up by the frames after it; only one later than FPS_CATCHUP (or a
 * period, when that is longer) starts a new grid, rather than running a long
 * burst of unslept frames after a stall.
 */
#define FPS_CATCHUP 0.1
static double       fps_clock    = 0.; /* Whole run: seconds since fps_init. */
static double       fps_deadline = 0.; /* Whole run: the last frame's deadline. */
static unsigned int fps_swaps    = 0;  /* Whole run: gl_screen.swaps as the last frame began. */

void fps_init( void )
{
   use_posix_time = 1;
   fps_clock      = 0.;
   fps_deadline   = 0.;
   fps_swaps      = gl_screen.swaps;
   if ( qorv_clock.monotonic( &global_time ) != 0 ) {
      WARN( "clock_gettime failed, disabling POSIX time." );
      use_posix_time = 0;
      time_ms        = qorv_clock.ticks();
   }
}

/* The real time since the last call, in seconds. */
static double fps_elapsed( void )
{
   if ( use_posix_time ) {
      struct timespec ts;
      if ( qorv_clock.monotonic( &ts ) == 0 ) {
         double dt = (double)( ts.tv_sec - global_time.tv_sec ) +
                     (double)( ts.tv_nsec - global_time.tv_nsec ) * 1e-9;
         global_time = ts;
         return dt;
      }
      WARN( "clock_gettime failed!" );
   }
   Uint32 t  = qorv_clock.ticks();
   double dt = (double)(Uint32)( t - time_ms ) * 0.001;
   time_ms   = t;
   return dt;
}

void fps_control( void )
{
   real_dt = fps_elapsed();
   game_dt = dt_mod * real_dt;
   fps_clock += real_dt;
   /* Vsync paces a frame only where the frame was shown by a swap and the
    * swaps are seen to wait for the display: one shown in part or left
    * out, or swapped where the swap interval did not take or does not
    * hold, is paced by the cap. */
   int swapped = ( gl_screen.swaps != fps_swaps );
   fps_swaps   = gl_screen.swaps;
   if ( ( conf.vsync && swapped && gl_screen.swap_waits ) || conf.maxfps == 0 ) {
      fps_deadline = fps_clock;
      return;
   }
   /* The sleep is measured by the next frame, not by this one. */
   double period = 1. / (double)conf.maxfps;
   double next   = fps_deadline + period;
   if ( fps_clock < next ) {
      qorv_clock.sleep( next - fps_clock );
      fps_deadline = next;
   } else if ( fps_clock - next < fmax( period, FPS_CATCHUP ) )
      fps_deadline = next;
   else
      fps_deadline = fps_clock;
}

void fps_count( double dt )
{
   fps_dt += dt;
   fps_cur += 1.;
   if ( fps_dt > 1. ) {
      fps     = fps_cur / fps_dt;
      fps_dt  = 0.;
      fps_cur = 0.;
   }
}

/* Moves tc_mod toward a target and hands the result to the game speed. */
static void qorv_setCompression( double tc )
{
   tc_mod = tc;
   dt_mod = tc_mod;
   if ( !sound_disabled )
      sound_setSpeed( tc_mod );
}

void qorv_timeCompression( void )
{
   Pilot *p = player.p;
   if ( p == NULL || pilot_isFlag( p, PILOT_DEAD ) )
      return;
   double base = player_autonavBaseSpeed();
   if ( pilot_isFlag( p, PILOT_DISABLED ) ) {
      if ( p->dtimer_accum < 1. )
         qorv_setCompression( base );
      else if ( p->dtimer - p->dtimer_accum >= 11. + base )
         qorv_setCompression( fmin( tc_mod + 5. * real_dt, 10. ) );
      else
         qorv_setCompression( fmax( tc_mod - 5. * real_dt, base ) );
   } else if ( player_isFlag( PLAYER_AUTONAV ) ) {
      if ( tc_rampdown ) {
         if ( tc_mod != base )
            qorv_setCompression( fmax( tc_mod - tc_down * real_dt, base ) );
      } else if ( tc_mod != player.tc_max )
         qorv_setCompression(
            fmin( tc_mod + ( player.tc_max - base ) * 0.2 * real_dt,
                  player.tc_max ) );
   }
}

int qorv_quitRequested( void )
{
   static Uint32 pumped = 0; /* Whole run: when the window system was last looked at. */
   if ( quit )
      return 1;
   if ( !SDL_WasInit( SDL_INIT_EVENTS ) )
      return 0;
   Uint32 now = SDL_GetTicks();
   if ( now - pumped >= QORV_QUIT_POLL_MS ) {
      pumped = now;
      SDL_PumpEvents();
   }
   return SDL_PeepEvents( NULL, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT ) > 0;
}

/*
 * The update split.  A single overlong frame (after loading, or while the
 * window was dragged) is dropped once; otherwise the frame's scaled time is
 * simulated in equal steps of at most 1/30 s.  The early stop compares with
 * the speed factor as time compression has just set it, so a falling
 * factor does not run steps the frame no longer owes.
 */
int qorv_updateSplit( double rdt, double gdt, void ( *step )( double dt ) )
{
   if ( rdt > QORV_SKIP_FRAME && !fps_skipped ) {
      fps_skipped = 1;
      return 0;
   }
   int n = 0;
   if ( gdt <= QORV_MAX_STEP ) {
      step( gdt );
      n = 1;
   } else {
      int    nsteps = (int)ceil( gdt / QORV_MAX_STEP );
      double sdt    = gdt / (double)nsteps;
      double done   = 0.;
      double owed   = dt_mod * rdt;
      for ( int i = 0; i < nsteps; i++ ) {
         /* A quit request is served before the frame's remaining steps. */
         if ( i > 0 && qorv_quitRequested() )
            break;
         step( sdt );
         n++;
         done += sdt;
         if ( done > owed )
            break;
      }
   }
   fps_skipped = 0;
   return n;
}

void update_routine( double dt )
{
   hook_atomic = 1;

   /* The fraction of a unit is carried so that many small steps add up. */
   if ( qtime_enable ) {
      double x = dt * QORV_TIME_RATE + qorv_remainder;
      double a = floor( x );
      qorv_time += (GameTime)a;
      qorv_remainder = x - a;
      if ( a > 0. )
         hook_time_accum += (int64_t)a;
   }

   space_update( dt );
   weapons_updateLayer( WEAPON_LAYER_BG, dt );
   weapons_updateLayer( WEAPON_LAYER_FG, dt );
   weapons_purgeLayer( &wbackLayer );
   weapons_purgeLayer( &wfrontLayer );
   spfx_update( dt, real_dt );
   pilots_update( dt );
   cam_update( dt );

   hook_exclusionEnd( dt );

   HookParam h[3];
   h[0].type  = HOOK_PARAM_NUMBER;
   h[0].u.num = dt;
   h[1].type  = HOOK_PARAM_NUMBER;
   h[1].u.num = real_dt;
   h[2].type  = HOOK_PARAM_SENTINEL;
   hooks_runParam( "update", h );
}

/* The frame's key repeat: runs the held key's action again when due. */
static void qorv_keyRepeat( void )
{
   if ( conf.repeat_delay == 0 || repeat_key == -1 )
      return;
   Uint32 t = qorv_clock.ticks();
   if ( t >= repeat_keyTimer + (Uint32)conf.repeat_delay +
                (Uint32)conf.repeat_freq * repeat_keyCounter ) {
      repeat_keyCounter++;
      input_key( repeat_key, 1., 1 );
   }
}

void main_loop( int update )
{
   fps_control();

   if ( input_mouseTimer > 0. ) {
      input_mouseTimer -= real_dt;
      if ( input_mouseTimer < 0. && input_mouseCounter <= 0 )
         SDL_ShowCursor( SDL_DISABLE );
   }
   qorv_keyRepeat();
   if ( !music_disabled )
      music_update( real_dt );
   if ( !sound_disabled )
      sound_update();
   toolkit_update();

   if ( update && !paused ) {
      qorv_timeCompression();
      qorv_updateSplit( real_dt, game_dt, update_routine );
   } else if ( !dialogue_open )
      hook_exclusionEnd( 0. );

   if ( player.p != NULL && !player_isFlag( PLAYER_DESTROYED ) ) {
      if ( hook_atomic )
         hookQueue_append( "safe", NULL, 0 );
      else
         hooks_executeParam( "safe", NULL );
   }

   if ( space_landQueuePlanet != NULL ) {
      if ( !landed )
         land( space_landQueuePlanet, 0 );
      space_landQueuePlanet = NULL;
   }

   /* A quit request waiting is served before anything is drawn: in a
    * scene that takes long to draw, the player's request is not kept
    * waiting for a frame nobody will look at. */
   if ( qorv_quitRequested() )
      return;

   gl_texSweep( qorv_clock.ticks(), TEX_IDLE_MS );
   render_all( paused ? 0. : game_dt, real_dt );
}

void pause_game( void )
{
   if ( paused )
      return;
   if ( player.p != NULL && !sound_disabled ) {
      if ( player_engine_group >= 0 )
         sound_pauseGroup( player_engine_group );
      if ( player_hyper_group >= 0 )
         sound_pauseGroup( player_hyper_group );
      sound_pauseAll();
   }
   paused        = 1;
   player_paused = 0;
}

void unpause_game( void )
{
   if ( !paused )
      return;
   if ( player.p != NULL && !sound_disabled ) {
      if ( player_engine_group >= 0 )
         sound_resumeGroup( player_engine_group );
      if ( player_hyper_group >= 0 )
         sound_resumeGroup( player_hyper_group );
      sound_resumeAll();
   }
   paused        = 0;
   player_paused = 0;
}

void fps_display( double dt )
{
   fps_count( dt );
   double x = fps_x, y = fps_y;
   if ( conf.showfps ) {
      gl_print( NULL, x, y, &cFontWhite, _( "%.2f FPS" ), fps );
      y -= gl_defFont.h + 5.;
   }
   /* Compression is shown against the ship's own pace, not the player's. */
   double ref = 1.;
   if ( player.p != NULL && player.p->ship != NULL &&
        !player_isFlag( PLAYER_DESTROYED ) && !player_isFlag( PLAYER_CREATING ) &&
        !player_isFlag( PLAYER_CINEMATICS ) )
      ref = conf.dt_mod * player.p->stats.time_mod * player.p->ship->time_mod;
   if ( ref > 0. && fabs( dt_mod / ref - 1. ) >= 0.01 )
      gl_print( NULL, x, y, &cFontWhite, _( "TC %+.0f%%" ),
                ( dt_mod / ref - 1. ) * 100. );
   if ( paused && player_paused && conf.showpause )
      gl_printMid( &gl_defFontMono, gl_screen.logical_w, 0.,
                   gl_screen.logical_h / 3. - gl_defFontMono.h / 2.,
                   &cFontWhite, "%s", _( "PAUSED" ) );
}

int qorv_resizeTo( int w, int h )
{
   opt_resize();
   /* A minimised window may have no drawable at all; there is nothing to
    * lay out until it comes back. */
   if ( w <= 0 || h <= 0 )
      return 0;
   if ( w == gl_screen.pixel_w && h == gl_screen.pixel_h )
      return 0;

   gl_resize();
   background_initStars( ( cur_system != NULL ) ? cur_system->stars : 1000 );
   background_initDust();

   fps_x = 15.;
   fps_y = (double)gl_screen.logical_h - gl_defFont.h - 15.;

   if ( gui_isLoaded() ) {
      gui_cleanup();
      if ( player.p != NULL && !pilot_isFlag( player.p, PILOT_DEAD ) ) {
         const char *name = gui_pick();
         if ( name != NULL )
            gui_load( name );
      }
   }
   if ( ovr_isOpen() )
      ovr_refresh();
   toolkit_reposition();
   if ( menu_isOpen( MENU_MAIN ) )
      menu_main_resize();
   return nebu_resize();
}

int qorv_resize( void )
{
   int w = 0, h = 0;
   if ( gl_screen.window != NULL )
      SDL_GL_GetDrawableSize( gl_screen.window, &w, &h );
   return qorv_resizeTo( w, h );
}

int qorv_handleEvent( SDL_Event *event )
{
   /* Whatever an event changes is shown by the next frame. */
   render_frameChanged();
   if ( event->type == SDL_QUIT ) {
      if ( quit || menu_askQuit() ) {
         quit = 1;
         return 1;
      }
      input_handle( event );
   } else if ( event->type == SDL_WINDOWEVENT &&
               event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED )
      qorv_resize();
   else
      input_handle( event );
   return quit;
}

/* Runs "datapath.lua" of the working directory for the data path. */
static void qorv_datapath( void )
{
   if ( !qfile_fileExists( "datapath.lua" ) )
      return;
   lua_State *L   = qorvL;
   int        top = lua_gettop( L );
   qlua_env   e   = qlua_newEnv( 0 );
   if ( qlua_dofileenv( e, "datapath.lua" ) == 0 ) {
      qlua_getenv( e, "datapath" );
      if ( lua_isstring( L, -1 ) ) {
         free( conf.datapath );
         conf.datapath = strdup( lua_tostring( L, -1 ) );
      }
   }
   lua_settop( L, top );
   qlua_freeEnv( e );
}

/* Makes the configuration directory and reads "conf.lua", or creates it empty. */
static void qorv_confFile( void )
{
   const char *cdir = qfile_configPath();
   if ( cdir == NULL || cdir[0] == '\0' || qfile_dirMakeExist( cdir ) != 0 )
      WARN( "Unable to create config directory '%s'", cdir != NULL ? cdir : "" );
   snprintf( conf_file_path, sizeof( conf_file_path ), "%sconf.lua",
             cdir != NULL ? cdir : "" );
   if ( qfile_fileExists( conf_file_path ) ) {
      conf_loadConfig( conf_file_path );
      return;
   }
   /* Only the write-back at exit fills the file. */
   qfile_touch( conf_file_path );
}

/* Sets the window icon and title from the pack and the start scenario. */
static void window_caption( void )
{
   SDL_RWops *rw = PHYSFSRWOPS_openRead( "gfx/icon.png" );
   if ( rw == NULL ) {
      WARN( "Icon (icon.png) not found!" );
      return;
   }
   qorv_icon = gl_imageLoad( rw, 1 );
   if ( qorv_icon == NULL ) {
      WARN( "Unable to load icon.png!" );
      return;
   }
   char buf[256];
   snprintf( buf, sizeof( buf ), APPNAME ": %s", start_name() );
   SDL_SetWindowTitle( gl_screen.window, buf );
   SDL_SetWindowIcon( gl_screen.window, qorv_icon );
}

/* Opens the configured joystick, falling back to the keyboard bindings. */
static void qorv_joystick( void )
{
   if ( conf.joystick_index < 0 && conf.joystick_name == NULL )
      return;
   if ( joystick_init() != 0 )
      WARN_AS( "main", "Error initializing joystick input" );
   int ind = ( conf.joystick_name != NULL ) ? joystick_get( conf.joystick_name )
                                            : conf.joystick_index;
   if ( joystick_use( ind ) != 0 ) {
      WARN_AS( "main", "Failure to open any joystick, falling back to default keybinds" );
      input_setDefault( 1 );
   }
}

/* Lines on standard output naming the configuration and the search path. */
static void qorv_logPaths( void )
{
   LOG( "Loaded configuration: %s", conf_file_path );
   LOG( "Read locations, searched in order:" );
   char **paths = PHYSFS_getSearchPath();
   for ( char **p = paths; p != NULL && *p != NULL; p++ )
      LOG( "    %s", *p );
   PHYSFS_freeList( paths );
   const char *wd = PHYSFS_getWriteDir();
   LOG( "Write location: %s\n", wd != NULL ? wd : "" );
}

/* Warns when the linked SDL's major and minor version differ from the
 * headers the program was compiled against. */
static void print_SDLversion( void )
{
   SDL_version linked;
   SDL_GetVersion( &linked );
   int v        = linked.major * 100 + linked.minor;
   int compiled = SDL_MAJOR_VERSION * 100 + SDL_MINOR_VERSION;
   if ( v > compiled )
      WARN( "SDL is newer than compiled version" );
   else if ( v < compiled )
      WARN( "SDL is older than compiled version." );
}

/*
 * Start-up measurement for bench/startup_bench: with KELVARAN_MENU_FRAMES
 * set to N, frames 0, N and 2N of the event loop log the monotonic clock
 * and the process's CPU time (the first frame, then a steady span after N
 * frames of warming up), and the program then quits as if the window had
 * been closed; each mark also counts the frames drawn so far by kind.
 * KELVARAN_SEED fixes the random numbers, so that the system behind the
 * menu starts the same way on each run.  Unset, nothing happens.
 */
static int qorv_benchFrames = -1; /* Whole run: frames left, -1 when off. */

static void qorv_benchMark( int frame )
{
   struct timespec wall, cpu;
   clock_gettime( CLOCK_MONOTONIC, &wall );
   clock_gettime( CLOCK_PROCESS_CPUTIME_ID, &cpu );
   fprintf( stdout, "menu frame %d: clock %.6f cpu %.6f\n", frame,
            (double)wall.tv_sec + (double)wall.tv_nsec * 1e-9,
            (double)cpu.tv_sec + (double)cpu.tv_nsec * 1e-9 );
   const RenderCounts *c = render_counts();
   fprintf( stdout, "drawn by %d: skipped %u parts %u (boxes %u, %.0f px) whole %u (why", frame,
            c->skipped, c->parts, c->boxes, c->part_pixels, c->whole );
   for ( int i = 0; i < RENDER_WHOLE_MAX; i++ )
      fprintf( stdout, " %u", c->why[i] );
   fprintf( stdout, ") sky kept %u copied %u (depth %u)\n", c->sky_kept, c->sky_copies,
            c->sky_depth );
   fflush( stdout );
}

static void qorv_benchFrame( void )
{
   static int frame = 0;
   if ( qorv_benchFrames < 0 )
      return;
   if ( frame % qorv_benchFrames == 0 ) {
      qorv_benchMark( frame );
      if ( frame == 2 * qorv_benchFrames )
         quit = 1;
   }
   frame++;
}

/* Discards the queued events, then serves events and frames until quit. */
static void qorv_eventLoop( void )
{
   const char *bench = getenv( "KELVARAN_MENU_FRAMES" );
   if ( bench != NULL && atoi( bench ) > 0 )
      qorv_benchFrames = atoi( bench );
   SDL_Event event;
   while ( SDL_PollEvent( &event ) )
      ;
   /* The loading screen was shown last, not a frame of the loop. */
   render_frameChanged();
   while ( !quit ) {
      while ( SDL_PollEvent( &event ) )
         if ( qorv_handleEvent( &event ) )
            break;
      main_loop( 1 );
      qorv_benchFrame();
   }
}

int qorv_main( int argc, char **argv )
{
   env_detect( argc, argv );
   log_copy( 1 );

   if ( PHYSFS_init( env.argv0 ) == 0 )
      ERR( "PhysicsFS initialization failed: %s",
           PHYSFS_getErrorByCode( PHYSFS_getLastErrorCode() ) );

   gettext_init();

   if ( semver_initBinary() != 0 )
      ERR( "Failed to parse binary version string '%s'!", KELVARAN_VERSION );

   LOG( " %s v%s (%s)", APPNAME, KELVARAN_VERSION, PLATFORM_TAG );
   if ( env.isAppImage )
      LOG( "AppImage detected. Running from: %s",
           env.appdir != NULL ? env.appdir : "" );

   if ( SDL_Init( 0 ) != 0 )
      ERR( "Unable to initialize SDL: %s", SDL_GetError() );
   threadpool_init();

   setenv( "SDL_VIDEO_X11_WMCLASS", APPNAME, 0 );
   if ( SDL_InitSubSystem( SDL_INIT_VIDEO ) != 0 ) {
      WARN( "Unable to initialize SDL Video: %s", SDL_GetError() );
      return -1;
   }

   LIBXML_TEST_VERSION
   xmlInitParser();

   input_init();
   lua_init();

   conf_setDefaults();
   qorv_datapath();
   qorv_confFile();
   conf_parseCLI( argc, argv );

   qdata_setupWriteDir();
   if ( conf.redirect_file )
      log_redirect();
   else
      log_copy( 0 );
   qdata_setupReadDirs();
   gettext_setLanguage( conf.language );
   qorv_logPaths();

   if ( start_load() != 0 )
      ERR( "Failed to load module start data." );
   LOG( " %s", start_name() );
   /* The pack's images are judged from now on, while the window, the fonts
    * and the sound set themselves up: by the time the catalogues load,
    * their verdicts are mostly in. */
   gl_texJudgeStart();

   print_SDLversion();
   rng_init();
   const char *seed = getenv( "KELVARAN_SEED" );
   if ( seed != NULL )
      rng_seed( (uint32_t)strtoul( seed, NULL, 10 ) );

   if ( gl_init() != 0 )
      ERR( "Initializing video output failed, exiting..." );
   window_caption();
   gl_fontInit( &gl_defFont, _( FONT_DEFAULT_PATH ), conf.font_size_def,
                FONT_PATH_PREFIX, 0 );
   gl_fontInit( &gl_smallFont, _( FONT_DEFAULT_PATH ), conf.font_size_small,
                FONT_PATH_PREFIX, 0 );
   gl_fontInit( &gl_defFontMono, _( FONT_MONOSPACE_PATH ), conf.font_size_def,
                FONT_PATH_PREFIX, 0 );
   qorv_resize();
   loadscreen_load();
   loadscreen_render( 0., _( "Initializing subsystems..." ) );
   time_ms = SDL_GetTicks();

   qorv_joystick();
   sound_init();
   music_choose( "load" );
   fps_x = 15.;
   fps_y = (double)gl_screen.logical_h - 15. - gl_defFont.h;

   render_init();
   if ( nebu_init() != 0 )
      ERR( "Unable to initialize the Nebula subsystem!" );
   gui_init();
   toolkit_init();
   input_mouseHide();
   map_init();
   cond_init();
   cli_init();

   load_all();
   qorv_resize();
   loadscreen_unload();

   /* A quit during loading still opens the menu (which then shows nothing
    * of the half-filled catalogues); the event loop below ends at once. */
   menu_main();
   LOG( "Reached main menu" );
   /* From here on a new image is about to be shown (a system entered, a
    * landing): decode it on the pool.  Start-up's few images would gain
    * little from it and cost each worker's allocator arena at the menu. */
   gl_texDecodeAhead( 1 );

   fps_init();
   qorv_eventLoop();

   if ( !conf.conf_nosave )
      conf_saveConfig( conf_file_path );

   unload_all();
   gl_freeFont( &gl_defFont );
   gl_freeFont( &gl_smallFont );
   gl_freeFont( &gl_defFontMono );
   font_fieldClose();
   start_cleanup();
   cli_exit();
   hook_cleanup();
   map_exit();
   ovr_mrkFree();
   toolkit_exit();
   /* The windows are gone, and the menus they were with them: a later run
    * in the same process (the test harness plays several) opens its main
    * menu afresh. */
   menu_open = 0;
   ai_exit();
   joystick_exit();
   input_exit();
   nebu_exit();
   cond_exit();
   lua_exit();
   render_exit();
   gl_exit();
   sound_exit();
   news_exit();
   conf_cleanup();
   SDL_FreeSurface( qorv_icon );
   qorv_icon = NULL;
   semver_exitBinary();
   IMG_Quit();
   SDL_Quit();
   xmlCleanupParser();
   log_clean();
   PHYSFS_deinit();
   env_free();
   return 0;
}
