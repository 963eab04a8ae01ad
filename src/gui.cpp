/*
 * HUD: loading the HUD script, calling its functions, the game viewport and
 * the engine-kept HUD state.
 */
#include "gui.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "camera.h"
#include "font.h"
#include "log.h"
#include "map_overlay.h"
#include "omsg.h"
#include "opengl.h"
#include "opengl_render.h"
#include "osd.h"
#include "pilot.h"
#include "player.h"
#include "qdata.h"
#include "qlua_tk.h"
#include "qorv.h"

#define GUI_PATH_MAX 4096
#define RADAR_RES_MIN 10.
#define RADAR_RES_MAX 300.

double    gui_xoff             = 0.;         /* Per HUD. */
double    gui_yoff             = 0.;         /* Per HUD. */
Radar     gui_radar;                         /* Whole run. */
int       gui_mesg_x           = 20;         /* Per HUD. */
int       gui_mesg_y           = 30;         /* Per HUD. */
int       gui_mesg_w           = 0;          /* Per HUD. */
int       gui_mesg_lines       = 5;          /* Per HUD. */
Mesg     *mesg_stack           = NULL;       /* Whole run. */
Vbo      *gui_radar_select_vbo = NULL;       /* Whole run. */
Texture  *gui_ico_hail         = NULL;       /* Whole run. */
qlua_env  gui_env              = QLUA_NOREF; /* Per HUD. */
double    gui_viewport_x       = 0.;         /* Per HUD. */
double    gui_viewport_y       = 0.;         /* Per HUD. */
double    gui_tl, gui_tr, gui_bl, gui_br;    /* Per HUD. */
double    animation_dt         = 0.;         /* Per HUD. */
static char *gui_name          = NULL;       /* Per HUD: loaded or last tried. */

/* An angle brought into [0, 2pi). */
static double gui_angle( double a )
{
   return ( a < 0. ) ? a + 2. * M_PI : a;
}

int gui_init( void )
{
   gui_radar.res = fmin( fmax( player.radar_res, RADAR_RES_MIN ), RADAR_RES_MAX );
   gui_mesg_x    = 20;
   gui_mesg_y    = 30;
   gui_mesg_w    = gl_screen.logical_w - 400;
   if ( mesg_stack == NULL ) {
      mesg_stack = (Mesg *)calloc( MESG_SIZE, sizeof( Mesg ) );
      if ( mesg_stack == NULL )
         ERR( "Out of Memory" );
   }
   if ( gui_radar_select_vbo == NULL ) {
      /* One short diagonal stroke into each quadrant, as line pairs. */
      const GLfloat strokes[] = {
         1.5,  1.5,  3.3,  3.3,  1.5,  -1.5, 3.3,  -3.3,
         -1.5, 1.5,  -3.3, 3.3,  -1.5, -1.5, -3.3, -3.3,
      };
      gui_radar_select_vbo = gl_vboCreateStatic( sizeof( strokes ), strokes );
   }
   osd_setup( 30, gl_screen.logical_h - 90, 150, 300 );
   gui_setViewport( 0., 0., gl_screen.logical_w, gl_screen.logical_h );
   if ( gui_ico_hail == NULL )
      gui_ico_hail = gl_newSprite( "gfx/gui/hail.webp", 5, 2, 0 );
   return 0;
}

void gui_exit( void )
{
   mesg_clear();
   free( mesg_stack );
   mesg_stack = NULL;
   omsg_cleanup();
   osd_exit();
   gl_freeTexture( gui_ico_hail );
   gui_ico_hail = NULL;
   gl_vboDestroy( gui_radar_select_vbo );
   gui_radar_select_vbo = NULL;
   gui_cleanup();
}

/*
 * The message log, newest line at the bottom.  Live, a line shows for its
 * time in real seconds (game time divided by the speed factor) and expired
 * lines are skipped; scrolled back, every line shows and nothing ages.
 */
static void gui_renderMessages( double dt )
{
   if ( mesg_stack == NULL )
      return;
   const Colour bg   = { 0., 0., 0., 0.6 };
   int          live = ( mesg_viewpoint == -1 );
   int          s    = live ? mesg_pointer : mesg_viewpoint;
   double       x = gui_mesg_x, y = gui_mesg_y;
   for ( int i = 0; i < gui_mesg_lines; i++ ) {
      Mesg *m = &mesg_stack[( ( s - i ) % MESG_SIZE + MESG_SIZE ) % MESG_SIZE];
      if ( live ) {
         if ( m->t < 0. )
            continue;
         m->t -= ( dt_mod > 0. ) ? dt / dt_mod : 0.;
      }
      if ( m->str == NULL )
         continue;
      int         cont = ( m->str[0] == '\t' );
      const char *text = cont ? m->str + 1 : m->str;
      int         h    = 6;
      if ( text[0] != '\0' ) {
         int size  = gl_defFont.h;
         int lines = 0;
         PrintLineIterator iter;
         gl_printLineIteratorInit( &iter, &gl_defFont, text, gui_mesg_w );
         while ( gl_printLineIteratorNext( &iter ) )
            lines++;
         h = ( ( lines > 1 ) ? lines - 1 : 0 ) * (int)floor( 1.5 * size ) + size + 7;
      }
      gl_renderRect( x - 4., y - 1., gui_mesg_w - 13., h, &bg );
      if ( cont ) {
         FontRestore r = { m->restorecol };
         if ( m->restorecol != NULL )
            gl_printRestore( &r );
         gl_printMaxRaw( &gl_defFont, gui_mesg_w - 45, x + 30., y + 3., &cWhite, -1., text );
      } else
         gl_printMaxRaw( &gl_defFont, gui_mesg_w - 15, x, y + 3., &cWhite, -1., text );
      y += h;
   }
}

void gui_render( double dt )
{
   if ( player.p == NULL || player_isFlag( PLAYER_CINEMATICS_GUI ) )
      return;
   animation_dt += ( dt_mod > 0. ) ? dt / dt_mod : 0.;
   if ( gui_env != QLUA_NOREF ) {
      gl_viewport( 0, 0, gl_screen.logical_w, gl_screen.logical_h );
      qlua_getenv( gui_env, "render" );
      lua_pushnumber( qorvL, dt );
      lua_pushnumber( qorvL, dt_mod );
      gui_runFunc( "render", 2, 0 );
      gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
   }
   gui_renderMessages( dt );
   osd_render();
}

void gui_cleanup( void )
{
   gui_xoff = 0.;
   gui_yoff = 0.;
   gl_setGuiOffset( 0., 0. );
   gui_setViewport( 0., 0., gl_screen.logical_w, gl_screen.logical_h );
   ovr_setBounds( 0, 0, 0, 0 );
   fps_x = 15.;
   fps_y = (double)gl_screen.logical_h - gl_defFont.h - 15.;
   qlua_freeEnv( gui_env );
   gui_env = QLUA_NOREF;
   omsg_position( gl_screen.logical_w / 2., gl_screen.logical_h * 2. / 3.,
                  gl_screen.logical_w * 2. / 3. );
   free( gui_name );
   gui_name     = NULL;
   animation_dt = 0.;
}

const char *gui_pick( void )
{
   Pilot *p = player.p;
   if ( p == NULL || pilot_isFlag( p, PILOT_DEAD ) )
      return NULL;
   /* Ship classes name no HUD of their own yet: the player's choice stands. */
   return player.gui;
}

int gui_load( const char *name )
{
   gui_cleanup();
   if ( name == NULL )
      return 0;
   gui_name = strdup( name );
   char path[GUI_PATH_MAX];
   snprintf( path, sizeof( path ), "gui/%s.lua", name );
   size_t len;
   char  *buf = qdata_read( path, &len );
   if ( buf == NULL ) {
      WARN( "Unable to find GUI '%s'.", path );
      return -1;
   }
   char chunk[GUI_PATH_MAX + 1];
   snprintf( chunk, sizeof( chunk ), "@%s", path );
   gui_env = qlua_newEnv( 1 );
   if ( qlua_dobufenv( gui_env, buf, len, chunk ) != 0 ) {
      WARN( "Failed to load GUI Lua: %s\n%s\nMost likely Lua file has improper "
            "syntax, please check",
            path, lua_tostring( qorvL, -1 ) );
      lua_pop( qorvL, 1 );
      free( buf );
      qlua_freeEnv( gui_env );
      gui_env = QLUA_NOREF;
      return -1;
   }
   free( buf );
   /* The modules come after the top-level code, so only create() on sees them. */
   qlua_loadStandard( gui_env );
   qlua_loadGFX( gui_env );
   qlua_register( gui_env, "tk", tk_methods, 0 );
   qlua_loadGFX( gui_env );
   if ( gui_doFunc( "create" ) != 0 ) {
      qlua_freeEnv( gui_env );
      gui_env = QLUA_NOREF;
   }
   return 0;
}

int gui_isLoaded( void )
{
   return gui_env != QLUA_NOREF;
}

int gui_doFunc( const char *func )
{
   qlua_getenv( gui_env, func );
   return gui_runFunc( func, 0, 0 );
}

/* Each notification is one optional HUD function; nothing without a HUD. */
static void gui_notify( const char *func )
{
   if ( gui_env != QLUA_NOREF )
      gui_doFunc( func );
}
void gui_updateTarget( void ) { gui_notify( "update_target" ); }
void gui_updateNav( void ) { gui_notify( "update_nav" ); }
void gui_updateSystem( void ) { gui_notify( "update_system" ); }
void gui_updateFaction( void ) { gui_notify( "update_faction" ); }
void gui_updateCargo( void ) { gui_notify( "update_cargo" ); }
void gui_updateShip( void ) { gui_notify( "update_ship" ); }
void gui_endCooldown( void ) { gui_notify( "end_cooldown" ); }

void gui_setGeneric( const struct Pilot_ *p )
{
   if ( gui_env == QLUA_NOREF || player_isFlag( PLAYER_DESTROYED ) ||
        player_isFlag( PLAYER_CREATING ) || player.p == NULL )
      return;
   if ( p->id == player.p->target && player.p->target != player.p->id )
      gui_updateTarget();
   else if ( p == player.p ) {
      gui_updateCargo();
      if ( gui_env != QLUA_NOREF )
         gui_updateShip();
   }
}

int gui_runFunc( const char *func, int nargs, int nresults )
{
   lua_State *L    = qorvL;
   qlua_env   prev = __QLUA_CURENV;
   __QLUA_CURENV   = gui_env;
   int ret         = lua_pcall( L, nargs, nresults, 0 );
   __QLUA_CURENV   = prev;
   if ( ret != 0 ) {
      const char *err = lua_tostring( L, -1 );
      WARN( "GUI '%s' Lua -> '%s': %s", gui_name != NULL ? gui_name : "", func,
            err != NULL ? err : "unknown error" );
      lua_pop( L, 1 );
   }
   return ret;
}

void gui_setViewport( double x, double y, double w, double h )
{
   gui_viewport_x = x;
   gui_viewport_y = y;
   gl_view_x      = (int)x;
   gl_view_y      = (int)y;
   gl_view_w      = (int)w;
   gl_view_h      = (int)h;
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
   double hw = w / 2., hh = h / 2.;
   gui_tl    = gui_angle( atan2( hh, -hw ) );
   gui_tr    = gui_angle( atan2( hh, hw ) );
   gui_bl    = gui_angle( atan2( -hh, -hw ) );
   gui_br    = gui_angle( atan2( -hh, hw ) );
}

void gui_renderTargetReticles( const SimpleShader *shd, double x, double y,
                               double radius, double angle, const Colour *c )
{
   double rx, ry;
   gl_gameToScreenCoords( &rx, &ry, x, y );
   double r = cam_getZoom() * 1.2 * radius;
   glUseProgram( shd->program );
   glUniform1f( shd->dt, animation_dt );
   glUniform1f( shd->paramf, radius );
   gl_renderShader( rx, ry, r, r, angle, shd, c, 1 );
   glUseProgram( 0 );
}

/* How far the view is behind the newest line. */
static int mesg_offset( void )
{
   return ( ( mesg_pointer - mesg_viewpoint ) % MESG_SIZE + MESG_SIZE ) % MESG_SIZE;
}

/* The view cannot go further back than the ring holds two screens of lines for. */
void mesg_scrollBack( void )
{
   if ( mesg_viewpoint == -1 ) {
      mesg_viewpoint = mesg_pointer;
      return;
   }
   int step = MESG_SIZE - 2 * gui_mesg_lines - mesg_offset();
   step     = ( step < 5 ) ? step : 5;
   if ( step > 0 )
      mesg_viewpoint = ( ( mesg_viewpoint - step ) % MESG_SIZE + MESG_SIZE ) % MESG_SIZE;
}

void mesg_scrollForward( void )
{
   if ( mesg_viewpoint == -1 )
      return;
   if ( mesg_viewpoint == mesg_pointer ) {
      mesg_viewpoint = -1;
      return;
   }
   int o          = mesg_offset();
   mesg_viewpoint = ( mesg_viewpoint + ( ( o < 5 ) ? o : 5 ) ) % MESG_SIZE;
}

void mesg_clear( void )
{
   if ( mesg_stack == NULL )
      return;
   for ( int i = 0; i < MESG_SIZE; i++ )
      free( mesg_stack[i].str );
   memset( mesg_stack, 0, MESG_SIZE * sizeof( Mesg ) );
}
