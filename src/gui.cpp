/*
 * HUD: loading the HUD script, calling its functions, the game viewport and
 * the engine-kept HUD state.
 */
#include "gui.h"

#include <algorithm>
#include <math.h>
#include <stddef.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "asteroid.h"
#include "outfit.h"
#include "camera.h"
#include "faction.h"
#include "gettext.h"
#include "info.h"
#include "land.h"
#include "map.h"
#include "mat4.h"
#include "menu.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"
#include "pilot_ew.h"
#include "pilot_hook.h"
#include "sound.h"
#include "space.h"
#include "spfx.h"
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
#include "qlua_colour.h"
#include "qlua_gui.h"
#include "qlua_tk.h"
#include "qorv.h"
#include "qstring.h"
#include "toolkit.h"
#include "weapon.h"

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
int       mesg_pointer         = 0;          /* Whole run. */
int       mesg_viewpoint       = -1;         /* Whole run. */
int       gui_getMessage       = 1;          /* Whole run. */
int       gui_L_mmove          = 0;          /* Per HUD. */
int       gui_L_mclick         = 0;          /* Per HUD. */
double    blink_pilot          = 0.;         /* Whole run. */
double    blink_planet         = 0.;         /* Whole run. */
int       can_jump             = 0;          /* Whole run. */

/* One vertex of the marker batch, as "radarmarkers.vert" reads it. */
typedef struct MarkerVertex_ {
   GLfloat x, y;    /* position under the view */
   GLfloat cx, cy;  /* corner of the marker's square, -1 or 1 */
   GLfloat col[4];
   GLfloat w, h;    /* half-size in pixels */
   GLfloat kind;    /* the shape, in the order of "radarmarkers.frag" */
   GLfloat parami;  /* the shape's integer parameter */
} MarkerVertex;

static MarkerVertex *gui_markerBatch   = NULL; /* Whole run: emptied by each draw. */
static GlBatchVbo    gui_markerVbo     = {};   /* Whole run. */
static int           gui_markerOpen    = 0;    /* Per frame: nesting of begin/end. */
static Matrix4       gui_markerView;           /* Per batch: the view its vertices are under. */

/* One vertex of the border's squares, as "smooth.vert" reads it. */
typedef struct BorderVertex_ {
   GLfloat x, y;
   GLfloat col[4];
} BorderVertex;

static BorderVertex *gui_borderBatch = NULL; /* Whole run: emptied by each draw. */
static GlBatchVbo    gui_borderVbo   = {};   /* Whole run. */

/* The markers are two triangles each, the border's squares four lines. */
static GlShapeIndices gui_squareIdx  = { gl_quadTriangles, 6, {}, 0 }; /* Whole run. */
static GlShapeIndices gui_outlineIdx = { gl_quadOutline, 8, {}, 0 };   /* Whole run. */

/*
 * The player's standing scripts, asked once per faction and standing while
 * the HUD draws: the border and the radar colour every ship in range, and
 * a crowded system holds hundreds of ships of a handful of factions.  An
 * answer is kept with the standing it was given for, so a standing changed
 * in the middle of the HUD is asked about anew.
 */
typedef struct StandingAnswer_ {
   int64_t faction;
   double  standing;
   int     isFriend; /* -1 until asked */
   int     isEnemy;  /* -1 until asked */
} StandingAnswer;

static StandingAnswer *gui_standings = NULL; /* Per frame: emptied as the HUD starts and ends. */

/* A line of the log as drawn this frame. */
typedef struct MesgShown_ {
   const Mesg *m;
   double      y; /* its bottom, as the text's pen sees it */
} MesgShown;

static MesgShown *mesg_shown = NULL; /* Whole run: emptied by each mesg_render. */

/* Seconds a message line shows in the live log. */
#define MESG_TIMEOUT 45.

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
   pilot_renderOverlayFree();
   gl_vboDestroy( gui_radar_select_vbo );
   gui_radar_select_vbo = NULL;
   array_free( gui_markerBatch );
   gui_markerBatch = NULL;
   array_free( gui_borderBatch );
   gui_borderBatch = NULL;
   array_free( gui_standings );
   gui_standings = NULL;
   array_free( mesg_shown );
   mesg_shown = NULL;
   gl_batchVboFree( &gui_borderVbo );
   gl_batchVboFree( &gui_markerVbo );
   gl_shapeIndicesFree( &gui_squareIdx );
   gl_shapeIndicesFree( &gui_outlineIdx );
   gui_cleanup();
}

static void gui_renderHyperspace( void );

/* Whether a thing at world (x, y) with a sprite of the given size shows in the viewport. */
static int gui_onScreen( double x, double y, double sw, double sh )
{
   double z  = cam_getZoom();
   double rx = ( x - player.p->solid->pos.x ) * z;
   double ry = ( y - player.p->solid->pos.y ) * z;
   int    bw = (int)( gl_view_w / 2. + sw / 2. );
   int    bh = (int)( gl_view_h / 2. + sh / 2. );
   return ( fabs( rx ) <= bw ) && ( fabs( ry ) <= bh );
}

int gui_onScreenPilot( const Pilot *p )
{
   const Texture *g = p->ship->gfx_space;
   return gui_onScreen( p->solid->pos.x, p->solid->pos.y, g != NULL ? g->sw : 0.,
                        g != NULL ? g->sh : 0. );
}

void gui_borderPoint( double *bx, double *by, double x, double y )
{
   double a = gui_angle( atan2( y, x ) );
   double W = gl_view_w / 2., H = gl_view_h / 2.;
   if ( a > gui_tr && a < gui_tl ) {
      *bx = ( x / y ) * ( H - 7. );
      *by = H - 7.;
   } else if ( a > gui_tl && a < gui_bl ) {
      *bx = 7. - W;
      *by = ( 7. - W ) * ( y / x );
   } else if ( a > gui_bl && a < gui_br ) {
      *bx = ( x / y ) * ( 7. - H );
      *by = 7. - H;
   } else {
      *bx = W - 7.;
      *by = ( y / x ) * ( W - 7. );
   }
   *bx += W;
   *by += H;
}

/* The border point of a world position, in viewport coordinates. */
static void gui_borderPointWorld( double *bx, double *by, double x, double y )
{
   double z = cam_getZoom();
   gui_borderPoint( bx, by, ( x - player.p->solid->pos.x ) * z,
                    ( y - player.p->solid->pos.y ) * z );
}

const Colour *gui_planetColour( const Planet *pnt )
{
   switch ( planet_getColourChar( pnt ) ) {
   case 'F':
      return &cFontFriend;
   case 'H':
      return &cFontHostile;
   case 'R':
      return &cFontRestricted;
   case 'N':
      return &cFontNeutral;
   default:
      return &cFontInert;
   }
}

static void gui_standingsForget( void )
{
   array_erase( &gui_standings, array_begin( gui_standings ), array_end( gui_standings ) );
}

/* The answers kept for a faction at its current standing (the id names a faction). */
static StandingAnswer *gui_standing( int64_t faction )
{
   double standing = faction_getPlayer( faction );
   for ( int i = 0; i < array_size( gui_standings ); i++ )
      if ( gui_standings[i].faction == faction && gui_standings[i].standing == standing )
         return &gui_standings[i];
   if ( gui_standings == NULL )
      gui_standings = array_create( StandingAnswer );
   StandingAnswer a = { faction, standing, -1, -1 };
   array_push_back( &gui_standings, a );
   return &array_back( gui_standings );
}

/* One of the player's standing questions (ask, its answer kept in field),
 * asked at most once a standing. */
static int gui_factionAsk( int64_t faction, int StandingAnswer::*field,
                           int ( *ask )( int64_t ) )
{
   if ( !faction_isFaction( faction ) )
      return ask( faction );
   const StandingAnswer *a = gui_standing( faction );
   if ( a->*field >= 0 )
      return a->*field;
   /* The script may draw and so move the answers: keep by place, not pointer. */
   int i      = (int)( a - gui_standings );
   int answer = ask( faction );
   if ( i < array_size( gui_standings ) && gui_standings[i].faction == faction )
      gui_standings[i].*field = answer;
   return answer;
}

static int gui_factionFriend( int64_t faction )
{
   return gui_factionAsk( faction, &StandingAnswer::isFriend, faction_isPlayerFriend );
}

static int gui_factionEnemy( int64_t faction )
{
   return gui_factionAsk( faction, &StandingAnswer::isEnemy, faction_isPlayerEnemy );
}

/* The player's standings as the HUD asks them. */
static const PilotStandingAsk gui_standingAsk = { gui_factionFriend, gui_factionEnemy };

/* gui_pilotColour for a pilot whose pilot_inRangePilot from the player is
 * range: a crowded system asks it of every ship for the border and again
 * for the radar, so the caller that knows it already passes it on. */
static const Colour *gui_pilotColourIn( const Pilot *p, int range )
{
   if ( range == -1 || pilot_isFlag( p, PILOT_DISABLED ) || pilot_isFlag( p, PILOT_DEAD ) )
      return &cInert;
   switch ( pilot_stance( p, &gui_standingAsk ) ) {
   case PILOT_STANCE_FRIEND:
      return &cFriend;
   case PILOT_STANCE_HOSTILE:
      return &cHostile;
   default:
      return &cNeutral;
   }
}

const Colour *gui_pilotColour( const Pilot *p )
{
   return gui_pilotColourIn( p, pilot_inRangePilot( player.p, p ) );
}

/* Adds the outline of a square to the border's batch: its corners, drawn
 * as the four lines of the closed strip gui_renderSquare draws. */
static void gui_borderSquare( double x, double y, double size, const Colour *c )
{
   static const double corners[4][2] = { { 0., 0. }, { 1., 0. }, { 1., 1. }, { 0., 1. } };
   for ( const auto &k : corners ) {
      BorderVertex v = { (GLfloat)( x - size / 2. + size * k[0] ),
                         (GLfloat)( y - size / 2. + size * k[1] ), { c->r, c->g, c->b, c->a } };
      array_push_back( &gui_borderBatch, v );
   }
}

/* Draws the border's squares in one call. */
static void gui_borderFlush( void )
{
   int n = array_size( gui_borderBatch );
   if ( n == 0 )
      return;
   gl_beginSmoothProgram( &gl_view_matrix );
   const GlBatchAttrib attribs[] = { { shaders.smooth.vertex, 2, offsetof( BorderVertex, x ) },
                                     { shaders.smooth.vertex_color, 4,
                                       offsetof( BorderVertex, col ) } };
   gl_drawShapes( &gui_borderVbo, &gui_outlineIdx, GL_LINES, gui_borderBatch, n / 4,
                   sizeof( BorderVertex ), attribs, sizeof( attribs ) / sizeof( attribs[0] ) );
   gl_endSmoothProgram();
   array_erase( &gui_borderBatch, array_begin( gui_borderBatch ), array_end( gui_borderBatch ) );
}

/* The translucent frame along the viewport and markers for what lies beyond it;
 * the ships' squares, one per ship off screen, go in one draw. */
static void gui_renderBorder( void )
{
   double w = gl_view_w, h = gl_view_h;
   gl_renderRect( 0., 0., 15., h, &cTransBack );
   gl_renderRect( w - 15., 0., 15., h, &cTransBack );
   gl_renderRect( 15., 0., w - 30., 15., &cTransBack );
   gl_renderRect( 15., h - 15., w - 30., 15., &cTransBack );
   if ( cur_system == NULL )
      return;
   double bx, by;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      const Planet *pnt = cur_system->planets[i];
      if ( !pnt->real || !planet_isKnown( pnt ) )
         continue;
      double sw = ( pnt->gfx_space != NULL ) ? pnt->gfx_space->sw : 0.;
      double sh = ( pnt->gfx_space != NULL ) ? pnt->gfx_space->sh : 0.;
      if ( gui_onScreen( pnt->pos.x, pnt->pos.y, sw, sh ) )
         continue;
      gui_borderPointWorld( &bx, &by, pnt->pos.x, pnt->pos.y );
      gl_drawCircle( bx, by, 5., ( i == player.p->nav_planet ) ? &cRadar_tPlanet
                                                               : gui_planetColour( pnt ),
                     0 );
   }
   double jw = ( jumppoint_gfx != NULL ) ? jumppoint_gfx->sw : 0.;
   double jh = ( jumppoint_gfx != NULL ) ? jumppoint_gfx->sh : 0.;
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ ) {
      const JumpPoint *jp = &cur_system->jumps[i];
      if ( !jp_isKnown( jp ) || jp_isFlag( jp, JP_EXITONLY ) ||
           gui_onScreen( jp->pos.x, jp->pos.y, jw, jh ) )
         continue;
      gui_borderPointWorld( &bx, &by, jp->pos.x, jp->pos.y );
      const Colour *c = ( i == player.p->nav_hyperspace ) ? &cRadar_tPlanet
                        : jp_isFlag( jp, JP_HIDDEN )      ? &cFontHiddenJump
                                                          : &cFontJump;
      gui_renderTriangle( bx, by, ( jp->angle != 0. ) ? -jp->angle : 0., 10., c );
   }
   for ( int i = 1; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      int range = ( p == player.p ) ? 0 : pilot_inRangePilot( player.p, p );
      if ( range == 0 )
         continue;
      double sw = ( p->ship->gfx_space != NULL ) ? p->ship->gfx_space->sw : 0.;
      double sh = ( p->ship->gfx_space != NULL ) ? p->ship->gfx_space->sh : 0.;
      if ( gui_onScreen( p->solid->pos.x, p->solid->pos.y, sw, sh ) )
         continue;
      gui_borderPointWorld( &bx, &by, p->solid->pos.x, p->solid->pos.y );
      const Colour *c = ( p->id == player.p->target ) ? &cRadar_tPilot
                                                      : gui_pilotColourIn( p, range );
      if ( gui_borderBatch == NULL )
         gui_borderBatch = array_create( BorderVertex );
      gui_borderSquare( bx, by, 10., c );
   }
   gui_borderFlush();
}

int gui_jumpReady( const Pilot *p )
{
   if ( cur_system == NULL || p->nav_hyperspace < 0 ||
        p->nav_hyperspace >= array_size( cur_system->jumps ) )
      return 0;
   const JumpPoint *jp = &cur_system->jumps[p->nav_hyperspace];
   double           r  = jp->radius * p->stats.jump_distance;
   double           dx = jp->pos.x - p->solid->pos.x;
   double           dy = jp->pos.y - p->solid->pos.y;
   return !pilot_isFlag( p, PILOT_NOJUMP ) && p->fuel >= p->fuel_consumption &&
          dx * dx + dy * dy <= r * r;
}

/* Plays the ready-to-jump sound once each time the player comes within reach. */
static void gui_checkJump( void )
{
   if ( player.p->nav_hyperspace < 0 )
      return;
   int ready = gui_jumpReady( player.p );
   if ( ready && can_jump != 1 && !pilot_isFlag( player.p, PILOT_HYPERSPACE ) )
      sound_playGroup( player_gui_group, snd_jump, 1 );
   can_jump = ready;
}

void gui_render( double dt )
{
   if ( menu_isOpen( MENU_MAIN ) ) {
      if ( player.p == NULL || player_isFlag( PLAYER_CINEMATICS_GUI ) )
         return;
   } else if ( player_isFlag( PLAYER_DESTROYED ) || player_isFlag( PLAYER_CREATING ) ||
               ( player.p != NULL && pilot_isFlag( player.p, PILOT_DEAD ) ) ) {
      gl_renderRect( 0., 0., gl_screen.logical_w, 0.2 * gl_screen.logical_h, &cBlack );
      gl_renderRect( 0., 0.8 * gl_screen.logical_h, gl_screen.logical_w,
                     gl_screen.logical_h, &cBlack );
      return;
   }
   if ( player.p == NULL || player_isFlag( PLAYER_CINEMATICS_GUI ) )
      return;
   gui_standingsForget();
   double t = ( dt_mod > 0. ) ? dt / dt_mod : 0.;
   animation_dt += t;
   blink_pilot -= t;
   if ( blink_pilot < 0. )
      blink_pilot += 0.5;
   blink_planet -= t;
   if ( blink_planet < 0. )
      blink_planet += 1.;

   gui_renderBorder();
   gl_viewport( 0, 0, gl_screen.logical_w, gl_screen.logical_h );
   if ( gui_env != QLUA_NOREF ) {
      qlua_getenv( gui_env, "render" );
      lua_pushnumber( qorvL, dt );
      lua_pushnumber( qorvL, dt_mod );
      gui_runFunc( "render", 2, 0 );
      if ( gui_env != QLUA_NOREF && pilot_isFlag( player.p, PILOT_COOLDOWN ) ) {
         double total = player.p->cdelay * player.p->stats.cooldown_time;
         qlua_getenv( gui_env, "render_cooldown" );
         lua_pushnumber( qorvL, ( total > 0. ) ? player.p->ctimer / total : 0. );
         lua_pushnumber( qorvL, player.p->ctimer );
         gui_runFunc( "render_cooldown", 2, 0 );
      }
   }
   mesg_render( dt );
   osd_render();
   gui_checkJump();
   gui_renderHyperspace();
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
   omsg_render( dt );
   gui_standingsForget();
}

void gui_cleanup( void )
{
   gui_L_mmove  = 0;
   gui_L_mclick = 0;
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
   const char *ship = p->ship->gui;
   if ( player.gui == NULL )
      return ship;
   if ( player.guiOverride == 1 || ship == NULL || strcmp( ship, "default" ) == 0 )
      return player.gui;
   return ship;
}

/* The landing windows and an open star map are laid out for the game view;
 * a HUD may have changed it, so they are built again.  Landing windows still
 * being built (a landing hook swapped the ship) are left to finish. */
static void gui_relayoutWindows( void )
{
   if ( landed && land_wid > 0 && land_loaded ) {
      land_genWindows( 0, 1 );
      if ( land_wid > 0 )
         window_lower( land_wid );
   }
   map_reopen();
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
   qlua_forgetAtExit( &gui_env );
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
   qlua_register( gui_env, "gui", guiL_methods, 0 );
   qlua_register( gui_env, "tk", tk_methods, 0 );
   qlua_register( gui_env, "colour", colL_methods, 1 );
   qlua_loadGFX( gui_env );
   /* A HUD that cannot set itself up is not loaded: saying so lets the
    * caller fall back on another HUD. */
   int ret = 0;
   if ( gui_doFunc( "create" ) != 0 ) {
      qlua_freeEnv( gui_env );
      gui_env = QLUA_NOREF;
      ret     = -1;
   }
   gui_relayoutWindows();
   return ret;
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
   int        ret  = qlua_callEnv( gui_env, nargs, nresults, func );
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

void mesg_clear( void )
{
   if ( mesg_stack == NULL )
      return;
   for ( int i = 0; i < MESG_SIZE; i++ )
      free( mesg_stack[i].str );
   memset( mesg_stack, 0, MESG_SIZE * sizeof( Mesg ) );
}

/* Moves on from byte *from of text to byte end, keeping in *col the colour
 * of the last colour code that starts before end (null when there is none,
 * or it is "#0").  A message's lines are walked once in all, however many
 * it wraps into. */
static void mesg_colourUpTo( const char *text, size_t *from, size_t end,
                             const Colour **col )
{
   size_t i = *from;
   for ( ; i + 1 < end && text[i] != '\0'; i++ )
      if ( text[i] == '#' && text[i + 1] != '\0' ) {
         *col = gl_fontGetColour( (unsigned char)text[i + 1] );
         i++;
      }
   /* A code that straddles end is read from its "#" at the next call. */
   *from = i;
}

/* Takes the next slot of the ring, keeping a scrolled view on its lines. */
static Mesg *mesg_next( void )
{
   mesg_pointer = ( mesg_pointer + 1 ) % MESG_SIZE;
   if ( mesg_viewpoint != -1 )
      mesg_viewpoint = ( mesg_viewpoint + 1 ) % MESG_SIZE;
   Mesg *m = &mesg_stack[mesg_pointer];
   free( m->str );
   m->str        = NULL;
   m->restorecol = NULL;
   return m;
}

void player_messageRaw( const char *str )
{
   if ( !gui_getMessage || mesg_stack == NULL || str == NULL )
      return;
   /* The ring keeps the newest MESG_SIZE lines, so a message that wraps
    * into more keeps its last ones: the text is wrapped whole, remembering
    * where its last MESG_SIZE lines lie, and only those are copied in. */
   size_t            begin[MESG_SIZE], end[MESG_SIZE];
   size_t            n = 0;
   PrintLineIterator iter;
   gl_printLineIteratorInit( &iter, &gl_defFont, str,
                             gui_mesg_w - ( ( str[0] == '\t' ) ? 45 : 15 ) );
   while ( gl_printLineIteratorNext( &iter ) ) {
      begin[n % MESG_SIZE] = iter.l_begin;
      end[n % MESG_SIZE]   = iter.l_end;
      n++;
      iter.width = gui_mesg_w - 45;
   }
   size_t        scanned = 0;
   const Colour *col     = NULL;
   for ( size_t i = ( n > MESG_SIZE ) ? n - MESG_SIZE : 0; i < n; i++ ) {
      Mesg  *m   = mesg_next();
      size_t b   = begin[i % MESG_SIZE];
      int    len = (int)( end[i % MESG_SIZE] - b );
      if ( i == 0 )
         asprintf( &m->str, "%.*s", len, &str[b] );
      else {
         asprintf( &m->str, "\t%.*s", len, &str[b] );
         mesg_colourUpTo( str, &scanned, b, &col );
         m->restorecol = col;
      }
      m->t = MESG_TIMEOUT;
   }
}

void player_message( const char *fmt, ... )
{
   if ( !gui_getMessage || fmt == NULL )
      return;
   va_list ap;
   char   *buf = NULL;
   va_start( ap, fmt );
   int n = vasprintf( &buf, fmt, ap );
   va_end( ap );
   if ( n < 0 )
      return;
   player_messageRaw( buf );
   free( buf );
}

void mesg_scrollBack( void )
{
   if ( mesg_viewpoint == -1 ) {
      mesg_viewpoint = mesg_pointer;
      return;
   }
   int o    = ( mesg_pointer - mesg_viewpoint + MESG_SIZE ) % MESG_SIZE;
   int step = std::min( 5, MESG_SIZE - 2 * gui_mesg_lines - o );
   if ( step <= 0 )
      return;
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
   int o          = ( mesg_pointer - mesg_viewpoint + MESG_SIZE ) % MESG_SIZE;
   mesg_viewpoint = ( mesg_viewpoint + std::min( o, 5 ) ) % MESG_SIZE;
}

/*
 * The lines' backings lie one on top of the next, so they are drawn as one
 * rectangle (its edges are whole pixels, as theirs are) before the texts,
 * which then go in one print batch.  Each line's glyphs stay inside its
 * own backing, so drawing a backing after an earlier line's text or before
 * it gives the same pixels.
 */
void mesg_render( double dt )
{
   if ( mesg_stack == NULL )
      return;
   const Colour back  = { 0., 0., 0., 0.6 };
   int          live  = ( mesg_viewpoint == -1 );
   int          s     = live ? mesg_pointer : mesg_viewpoint;
   double       x     = gui_mesg_x;
   double       y     = gui_mesg_y;
   double       total = 0.;
   double       age   = ( dt_mod > 0. ) ? dt / dt_mod : 0.;
   if ( mesg_shown == NULL )
      mesg_shown = array_create( MesgShown );
   array_erase( &mesg_shown, array_begin( mesg_shown ), array_end( mesg_shown ) );
   for ( int i = 0; i < gui_mesg_lines; i++ ) {
      Mesg *m = &mesg_stack[( ( s - i ) % MESG_SIZE + MESG_SIZE ) % MESG_SIZE];
      if ( live ) {
         if ( m->t < 0. )
            continue;
         m->t -= age;
      }
      if ( m->str == NULL )
         continue;
      int         cont = ( m->str[0] == '\t' );
      const char *text = cont ? &m->str[1] : m->str;
      double      h    = 6.;
      if ( text[0] != '\0' ) {
         int n = 0;
         PrintLineIterator iter;
         gl_printLineIteratorInit( &iter, &gl_defFont, text, gui_mesg_w );
         while ( gl_printLineIteratorNext( &iter ) )
            n++;
         n = std::max( n, 1 );
         h = ( n - 1 ) * floor( 1.5 * gl_defFont.h ) + gl_defFont.h + 7;
      }
      array_push_back( &mesg_shown, ( MesgShown{ m, y } ) );
      y += h;
      total += h;
   }
   if ( total > 0. )
      gl_renderRect( x - 4., gui_mesg_y - 1., gui_mesg_w - 13., total, &back );
   gl_printBatchBegin();
   for ( int i = 0; i < array_size( mesg_shown ); i++ ) {
      const Mesg *m    = mesg_shown[i].m;
      int         cont = ( m->str[0] == '\t' );
      const char *text = cont ? &m->str[1] : m->str;
      if ( cont ) {
         if ( m->restorecol != NULL ) {
            FontRestore r = { m->restorecol };
            gl_printRestore( &r );
         }
         gl_printMaxRaw( &gl_defFont, gui_mesg_w - 45, x + 30., mesg_shown[i].y + 3., &cWhite,
                         -1., text );
      } else
         gl_printMaxRaw( &gl_defFont, gui_mesg_w - 15, x, mesg_shown[i].y + 3., &cWhite, -1.,
                         text );
   }
   gl_printBatchEnd();
   if ( live )
      return;
   const Colour track = { 1., 1., 1., 0.2 };
   const Colour thumb = { 1., 1., 1., 0.5 };
   double       hs    = fmax( total / 10., 4. );
   int          o     = ( mesg_pointer - mesg_viewpoint + MESG_SIZE ) % MESG_SIZE;
   double       ty    = gui_mesg_y + hs / 2. +
              ( (double)o / ( MESG_SIZE - gui_mesg_lines ) ) * ( total - hs );
   gl_renderRect( x + gui_mesg_w - 10., gui_mesg_y, 10., total, &track );
   gl_renderRect( x + gui_mesg_w - 10., ty - hs / 2., 10., hs, &thumb );
}

/* Draws n vertices of a 2D vertex buffer with the program in use, then leaves no program in use. */
static void gui_drawVbo( GLint attrib, Vbo *vbo, GLenum mode, int n )
{
   glEnableVertexAttribArray( attrib );
   gl_vboActivateAttribOffset( vbo, attrib, 2, GL_FLOAT, 0 );
   glDrawArrays( mode, 0, n );
   glDisableVertexAttribArray( attrib );
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
   glUseProgram( 0 );
}

void gui_renderTriangle( double x, double y, double angle, double scale,
                         const Colour *c )
{
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x, y );
   if ( angle != 0. )
      gl_Matrix4_Rotate2d( &H, angle );
   gl_Matrix4_Scale( &H, scale, scale );
   glUseProgram( shaders.solid.program );
   glUniform4f( shaders.solid.color, c->r, c->g, c->b, c->a );
   gl_Matrix4_Uniform( shaders.solid.projection, &H );
   gui_drawVbo( shaders.solid.vertex, gl_triangleVBO, GL_LINE_STRIP, 4 );
}

void gui_renderSquare( double x, double y, double size, const Colour *c )
{
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x - size / 2., y - size / 2. );
   gl_Matrix4_Scale( &H, size, size );
   gl_renderRectH( &H, c, 0 );
}

/* The jump effect's program for one style, with its locations. */
typedef struct JumpProgram_ {
   SpfxStyleProgram sp;
   GLint            vertex, projection, progress, direction, dimensions;
} JumpProgram;

/* The styles of "jump.frag", in the order of the subroutine indices of
 * Shader_jump. */
#define JUMP_STYLES 5

static JumpProgram jump_programs[JUMP_STYLES]; /* Per data load, made by loading. */

/* The jump effect's programs. */
static const SpfxStyleKind jump_kind = {
   "project_pos.vert", "jump.frag", "JUMP_KIND", "jump_func", "jump_default",
   { "vertex", NULL }, { "projection", "progress", "direction", "dimensions", NULL },
   sizeof( JumpProgram ), offsetof( JumpProgram, vertex ), &shaders.jump, 1,
};

/* The program of the jump effect in this system: its style's own, or the
 * one of every style with the style's subroutine. */
static JumpProgram gui_jumpProgram( void )
{
   int subs = ( gl_screen.caps & OPENGL_SUBROUTINES ) != 0;
   /* Streaks through a nebula, wind elsewhere (the plain streaks without
    * subroutines). */
   int style = !subs ? 0 : ( cur_system != NULL && cur_system->nebu_density > 0. ) ? 1 : 4;
   JumpProgram jp;
   spfx_styleChoose( &jump_kind, jump_programs, style, &jp );
   return jp;
}

/* The screen-filling jump effect while the player enters or leaves hyperspace. */
static void gui_renderHyperspace( void )
{
   const Pilot *p   = player.p;
   double       t   = p->ptimer;
   double       dir = p->solid->dir;
   double       progress;
   if ( pilot_isFlag( p, PILOT_LOCALJUMP ) )
      return;
   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) ) {
      if ( t < 1. )
         progress = 1. - t;
      else if ( pilot_isFlag( p, PILOT_HYP_END ) )
         progress = t, dir += M_PI;
      else
         return;
   } else if ( pilot_isFlag( p, PILOT_HYP_END ) )
      progress = t, dir += M_PI;
   else
      return;
   if ( t <= 0. )
      return;
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Scale( &H, gl_screen.logical_w, gl_screen.logical_h );
   JumpProgram jp = gui_jumpProgram();
   spfx_styleProgramUse( &jp.sp );
   gl_Matrix4_Uniform( jp.projection, &H );
   glUniform1f( jp.progress, progress );
   glUniform1f( jp.direction, dir );
   glUniform2f( jp.dimensions, gl_screen.logical_w, gl_screen.logical_h );
   gui_drawVbo( jp.vertex, gl_squareVBO, GL_TRIANGLE_STRIP, 4 );
}

/* ---- Radar ---- */

void gui_radarInit( int circle, int w, int h )
{
   gui_radar.shape  = circle ? RADAR_CIRCLE : RADAR_RECT;
   gui_radar.w      = w;
   gui_radar.h      = circle ? w : h;
   gui_radar.closed = 0;
   gui_radar.res    = fmin( fmax( player.radar_res, RADAR_RES_MIN ), RADAR_RES_MAX );
}

void gui_setRadarRel( int n )
{
   gui_radar.res = fmin( fmax( gui_radar.res + 10. * n, RADAR_RES_MIN ), RADAR_RES_MAX );
   player_message( _( "#oRadar set to %d×." ), (int)gui_radar.res );
}

int gui_radarOutside( int shape, double w, double h, double x, double y, double r )
{
   if ( shape == RADAR_RECT )
      return ( fabs( x ) - r > w / 2. ) || ( fabs( y ) - r > h / 2. );
   if ( shape == RADAR_CIRCLE ) {
      double ax = fabs( x ) - r, ay = fabs( y ) - r, rw = w - 2. * r;
      return ax * ax + ay * ay > rw * rw;
   }
   return 0;
}

void gui_radarEdgePoint( int shape, double w, double h, int x, int y, double *ex, double *ey )
{
   double a = atan2( y, x );
   if ( shape == RADAR_CIRCLE ) {
      *ex = w * cos( a );
      *ey = w * sin( a );
   } else if ( y >= abs( x ) ) {
      *ex = w / 2. * x / y;
      *ey = h / 2.;
   } else if ( x >= abs( y ) ) {
      *ex = w / 2.;
      *ey = h / 2. * y / x;
   } else if ( abs( y ) < abs( x ) ) {
      *ex = -w / 2.;
      *ey = -h / 2. * y / x;
   } else {
      *ex = -w / 2. * x / y;
      *ey = -h / 2.;
   }
}

void gui_renderRadarOutOfRange( int shape, double w, double h, int x, int y,
                                const Colour *c )
{
   double ex, ey, a = atan2( y, x );
   gui_markersFlush();
   gui_radarEdgePoint( shape, w, h, x, y, &ex, &ey );
   gl_drawLine( ex, ey, ex - 0.15 * w * cos( a ), ey - 0.15 * w * sin( a ), c );
}

void gui_radarAsteroidAt( double *x, double *y, double w, double h )
{
   *x = fmax( *x - 1., -w );
   *y = fmax( *y - 1., -h );
}

/*
 * Marker batches.  A radar frame has a marker per ship; drawn one by one
 * that is a program switch, a few uniforms and a draw call each, which is
 * what a software renderer spends its time on.  Between gui_markersBegin
 * and gui_markersEnd the markers of the radar's shaders are collected
 * instead, as quads of one vertex buffer, and drawn a call per run of one
 * shape (see gui_markersFlush): at the end, before anything else is drawn
 * in between and when the view moves.  They are drawn in the order they
 * came, so the picture is the one the single draws gave.
 */

/* The kinds of marker the batch draws: the shapes of "radarmarkers.frag". */
#define MARKER_KINDS 7

/* The shaders the batch stands in for, in the order of their kinds. */
static const SimpleShader *gui_markerShader( int kind )
{
   const SimpleShader *kinds[MARKER_KINDS] = { &shaders.pilotmarker, &shaders.playermarker,
                                               &shaders.blinkmarker, &shaders.hilight,
                                               &shaders.planetmarker, &shaders.jumpmarker,
                                               &shaders.asteroidmarker };
   return ( kind < MARKER_KINDS ) ? kinds[kind] : NULL;
}

/* The kind a marker shader's markers have in the batch; -1 when it has none. */
static int gui_markerKindOf( const SimpleShader *shd )
{
   for ( int kind = 0; kind < MARKER_KINDS; kind++ )
      if ( gui_markerShader( kind ) == shd )
         return kind;
   return -1;
}

/*
 * Every kind's shape in one program costs a software renderer all seven
 * shapes for each fragment, as it runs every branch a fragment might take.
 * So the batch is drawn as runs of consecutive markers of one kind, each
 * by a program made for that kind alone; a kind whose program cannot be
 * made is drawn by the program of every kind, which reads the kind from
 * the vertices.
 */

/* A marker program made for one kind, with its locations. */
typedef struct MarkerProgram_ {
   SpfxStyleProgram sp;
   GLint            vertex, colour, param, projection, dt;
} MarkerProgram;

static MarkerProgram gui_markerPrograms[MARKER_KINDS]; /* Per data load, made by loading. */

/* The marker programs: the kind comes with the vertices, the shader has no
 * subroutines. */
static const SpfxStyleKind gui_markerKind = {
   "radarmarkers.vert", "radarmarkers.frag", "RADAR_MARKER_KIND", NULL, NULL,
   { "vertex", "colour", "param", NULL }, { "projection", "dt", NULL },
   sizeof( MarkerProgram ), offsetof( MarkerProgram, vertex ), &shaders.radarmarkers, 0,
};

/* The program that draws a kind: its own, or the one of every kind. */
static MarkerProgram gui_markerProgram( int kind )
{
   MarkerProgram mp;
   spfx_styleChoose( &gui_markerKind, gui_markerPrograms, kind, &mp );
   return mp;
}

void gui_markersReady( void )
{
   /* What nearly every radar frame in flight shows. */
   const SimpleShader *shown[] = { &shaders.pilotmarker, &shaders.playermarker,
                                   &shaders.planetmarker, &shaders.jumpmarker };
   if ( shaders.radarmarkers.program == 0 )
      return;
   for ( const SimpleShader *shd : shown )
      gui_markerProgram( gui_markerKindOf( shd ) );
}

void gui_programsReady( void )
{
   if ( shaders.radarmarkers.program != 0 )
      spfx_styleBuildAll( &gui_markerKind, gui_markerPrograms, MARKER_KINDS, ~0u );
   /* Without subroutines the jump is drawn in the first style only. */
   if ( shaders.jump.program != 0 )
      spfx_styleBuildAll( &jump_kind, jump_programs,
                          ( gl_screen.caps & OPENGL_SUBROUTINES ) ? JUMP_STYLES : 1, ~0u );
}

/* Draws n markers of one kind from v on. */
static void gui_markersDraw( int kind, const MarkerVertex *v, int n )
{
   MarkerProgram mp = gui_markerProgram( kind );
   spfx_styleProgramUse( &mp.sp );
   gl_Matrix4_Uniform( mp.projection, &gui_markerView );
   glUniform1f( mp.dt, animation_dt );
   const GlBatchAttrib attribs[] = { { mp.vertex, 4, offsetof( MarkerVertex, x ) },
                                     { mp.colour, 4, offsetof( MarkerVertex, col ) },
                                     { mp.param, 4, offsetof( MarkerVertex, w ) } };
   gl_drawShapes( &gui_markerVbo, &gui_squareIdx, GL_TRIANGLES, v, n, sizeof( MarkerVertex ),
                  attribs, sizeof( attribs ) / sizeof( attribs[0] ) );
}

void gui_markersFlush( void )
{
   int n = array_size( gui_markerBatch );
   if ( n == 0 )
      return;
   /* Four corners a marker; a run ends where the kind changes, so the
    * markers are drawn in the order they came. */
   for ( int start = 0; start < n; ) {
      GLfloat kind = gui_markerBatch[start].kind;
      int     end  = start + 4;
      while ( end < n && gui_markerBatch[end].kind == kind )
         end += 4;
      gui_markersDraw( (int)kind, &gui_markerBatch[start], ( end - start ) / 4 );
      start = end;
   }
   glUseProgram( 0 );
   array_erase( &gui_markerBatch, array_begin( gui_markerBatch ), array_end( gui_markerBatch ) );
}

void gui_markersBegin( void )
{
   if ( gui_markerBatch == NULL )
      gui_markerBatch = array_create( MarkerVertex );
   gui_markerOpen++;
}

void gui_markersEnd( void )
{
   gui_markersFlush();
   if ( gui_markerOpen > 0 )
      gui_markerOpen--;
}

/* Adds a marker to the batch: the corners of its square, drawn as two triangles. */
static void gui_markerQueue( int kind, double x, double y, double size, double angle,
                             const Colour *c, int parami )
{
   if ( array_size( gui_markerBatch ) > 0 &&
        memcmp( &gui_markerView, &gl_view_matrix, sizeof( Matrix4 ) ) != 0 )
      gui_markersFlush();
   gui_markerView = gl_view_matrix;
   double       ca = cos( angle ), sa = sin( angle );
   const Colour col = ( c != NULL ) ? *c : cWhite;
   /* The corners in the order of the square's triangle strip. */
   static const int order[4][2] = { { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } };
   for ( const auto &o : order ) {
      double       dx = size * o[0], dy = size * o[1];
      MarkerVertex v  = {};
      v.x             = (GLfloat)( x + ca * dx - sa * dy );
      v.y             = (GLfloat)( y + sa * dx + ca * dy );
      v.cx            = (GLfloat)o[0];
      v.cy            = (GLfloat)o[1];
      v.col[0]        = col.r;
      v.col[1]        = col.g;
      v.col[2]        = col.b;
      v.col[3]        = col.a;
      v.w = v.h = (GLfloat)size;
      v.kind          = (GLfloat)kind;
      v.parami        = (GLfloat)parami;
      array_push_back( &gui_markerBatch, v );
   }
}

/* Draws a marker now, or adds it to the open batch when the batch has its shape. */
static void gui_markerParam( const SimpleShader *shd, double x, double y, double size,
                             double angle, const Colour *c, int parami )
{
   int kind = gui_markerKindOf( shd );
   if ( gui_markerOpen > 0 && shaders.radarmarkers.program != 0 && kind >= 0 ) {
      gui_markerQueue( kind, x, y, size, angle, c, parami );
      return;
   }
   gui_markersFlush();
   glUseProgram( shd->program );
   glUniform1f( shd->dt, animation_dt );
   glUniform1i( shd->parami, parami );
   gl_renderShader( x, y, size, size, angle, shd, c, 1 );
   glUseProgram( 0 );
}

void gui_marker( const SimpleShader *shd, double x, double y, double size,
                        double angle, const Colour *c )
{
   gui_markerParam( shd, x, y, size, angle, c, 0 );
}

static const Colour gui_hilightCol = { 0.3185, 1.0, 1.0, 0.3 };

/* Where a world position lands: relative to the player on the radar, or to
 * the system's centre on the overlay map (whose caller moved the view there). */
static void gui_markerPos( const Vec2 *pos, double res, int overlay, double *x, double *y )
{
   double ox = overlay ? 0. : player.p->solid->pos.x;
   double oy = overlay ? 0. : player.p->solid->pos.y;
   *x        = ( pos->x - ox ) / res;
   *y        = ( pos->y - oy ) / res;
}

/* Places a world position; 0 when it lies outside, after drawing the
 * radar's out-of-range line for a target (never on the overlay map). */
static int gui_radarPlace( const Vec2 *pos, double r, int targ, const Colour *c,
                           RadarShape shape, double w, double h, double res, int overlay,
                           double *x, double *y )
{
   gui_markerPos( pos, res, overlay, x, y );
   if ( !gui_radarOutside( shape, w, h, *x, *y, r ) )
      return 1;
   if ( targ && !overlay )
      gui_renderRadarOutOfRange( shape, w, h, (int)*x, (int)*y, c );
   return 0;
}

/* A marker's label on the overlay map, at its laid-out offset. */
static void gui_overlayLabel( double x, double y, float offx, float offy, const Colour *c,
                              const char *text )
{
   gui_markersFlush();
   gl_printRaw( &gl_smallFont, x + offx, y + offy, c, -1., text );
}

/* A planet's marker size and position; 0 when it is outside (see gui_radarPlace). */
static int gui_planetPlace( const Planet *pnt, int targ, RadarShape shape, double w, double h,
                            double res, int overlay, double *x, double *y, double *size )
{
   double r = pnt->radius / res;
   *size    = overlay ? pnt->mo.radius : fmax( r, 7.5 );
   return gui_radarPlace( &pnt->pos, r, targ, &cRadar_tPlanet, shape, w, h, res, overlay, x,
                          y );
}

void gui_renderPlanet( int ind, RadarShape shape, double w, double h, double res, int overlay )
{
   const Planet *pnt = cur_system->planets[ind];
   if ( !planet_isKnown( pnt ) )
      return;
   int    targ = ( ind == player.p->nav_planet );
   double x, y, size;
   if ( !gui_planetPlace( pnt, targ, shape, w, h, res, overlay, &x, &y, &size ) )
      return;
   const Colour *c = targ ? &cRadar_tPlanet : gui_planetColour( pnt );
   if ( targ && blink_planet <= 0.5 )
      gui_marker( &shaders.blinkmarker, x, y, 2. * size, 0., c );
   gui_markerParam( &shaders.planetmarker, x, y, size, 0., c,
                    planet_hasService( pnt, PLANET_SERVICE_LAND ) ? 2 : 0 );
   if ( overlay ) {
      char label[STRMAX_SHORT];
      snprintf( label, sizeof( label ), "%s%s", planet_getSymbol( pnt ), _( pnt->name ) );
      gui_overlayLabel( x, y, pnt->mo.text_offx, pnt->mo.text_offy, c, label );
   }
}

void gui_renderPlanetHilight( int ind, RadarShape shape, double w, double h, double res,
                              int overlay )
{
   const Planet *pnt = cur_system->planets[ind];
   if ( !planet_isKnown( pnt ) || !( planet_isFlag( pnt, PLANET_MISNDEST ) || pnt->hilights > 0 ) )
      return;
   double x, y, size;
   if ( !gui_planetPlace( pnt, ind == player.p->nav_planet, shape, w, h, res, overlay, &x, &y,
                          &size ) )
      return;
   gui_marker( &shaders.hilight, x, y, 3. * size, 0., &gui_hilightCol );
}

void gui_renderJumpPoint( int ind, RadarShape shape, double w, double h, double res,
                          int overlay )
{
   const JumpPoint *jp = &cur_system->jumps[ind];
   if ( !jp_isKnown( jp ) )
      return;
   double r    = ( ( jumppoint_gfx != NULL ) ? jumppoint_gfx->sw / 2. : 0. ) / res;
   double size = overlay ? jp->mo.radius : fmax( r, 5. );
   int    targ = ( ind == player.p->nav_hyperspace );
   double x, y;
   if ( !gui_radarPlace( &jp->pos, r, targ, &cRadar_tPlanet, shape, w, h, res, overlay, &x,
                         &y ) )
      return;
   if ( jp_isFlag( jp, JP_HILIGHT ) || jp->hilights > 0 )
      gui_marker( &shaders.hilight, x, y, 3. * size, 0., &gui_hilightCol );
   const Colour *c = targ                         ? &cRadar_tPlanet
                     : jp_isFlag( jp, JP_HIDDEN ) ? &cFontHiddenJump
                                                  : &cFontJump;
   gui_marker( &shaders.jumpmarker, x, y, 1.5 * size, M_PI - jp->angle, c );
   if ( targ && blink_planet <= 0.5 )
      gui_marker( &shaders.blinkmarker, x, y, 3. * size, 0., c );
   if ( overlay ) {
      const StarSystem *t    = jp->target;
      int               seen = ( t != NULL ) && sys_isFlag( t, SYSTEM_KNOWN | SYSTEM_MARKED );
      char              label[STRMAX_SHORT];
      snprintf( label, sizeof( label ), "%s%s", jp_isFlag( jp, JP_HIDDEN ) ? "* " : "",
                seen ? _( t->name ) : _( "Unknown" ) );
      gui_overlayLabel( x, y, jp->mo.text_offx, jp->mo.text_offy, c, label );
   }
}

/* A pilot's unscaled marker size and position; 0 when it is outside. */
static int gui_pilotPlace( const Pilot *p, RadarShape shape, double w, double h, double res,
                           int overlay, double *x, double *y, double *size0 )
{
   gui_markerPos( &p->solid->pos, res, overlay, x, y );
   *size0 = ( 100. / res + 1. ) * p->ship->rdr_scale;
   if ( shape == RADAR_RECT )
      return !( fabs( *x ) > ( w - *size0 ) / 2. || fabs( *y ) > ( h - *size0 ) / 2. );
   if ( shape == RADAR_CIRCLE )
      return !( *x * *x + *y * *y > w * w );
   return 1;
}

/* gui_renderPilot for a pilot at range (see gui_pilotColourIn). */
static void gui_renderPilotIn( const Pilot *p, int range, RadarShape shape, double w, double h,
                               double res, int overlay )
{
   int    targ = ( p->id == player.p->target );
   double x, y, size0;
   if ( !gui_pilotPlace( p, shape, w, h, res, overlay, &x, &y, &size0 ) ) {
      if ( targ && !overlay )
         gui_renderRadarOutOfRange( shape, w, h, (int)x, (int)y, &cRadar_tPilot );
      return;
   }
   double size = ( size0 > 2. ) ? size0 + 2. : 4.;
   gui_marker( &shaders.pilotmarker, x, y, size, p->solid->dir,
               targ ? &cRadar_tPilot : gui_pilotColourIn( p, range ) );
   if ( targ && blink_pilot <= 0.25 )
      gui_marker( &shaders.blinkmarker, x, y, fmax( 2. * size, 7. ), 0., &cRadar_tPilot );
}

void gui_renderPilot( const Pilot *p, RadarShape shape, double w, double h, double res,
                      int overlay )
{
   gui_renderPilotIn( p, pilot_inRangePilot( player.p, p ), shape, w, h, res, overlay );
}

/* How far the radar sees a pilot: pilot_inRangePilot from the player, or 0
 * when the radar does not show it at all. */
static int gui_radarSees( const Pilot *p )
{
   if ( p == player.p || pilot_isFlag( p, PILOT_DELETE ) || pilot_isFlag( p, PILOT_DEAD ) ||
        pilot_isFlag( p, PILOT_INVISIBLE ) || pilot_isFlag( p, PILOT_HIDE ) )
      return 0;
   return pilot_inRangePilot( player.p, p );
}

/* Whether the radar shows a pilot at all. */
static int gui_radarShows( const Pilot *p )
{
   return gui_radarSees( p ) != 0;
}

void gui_renderPilotHilight( const Pilot *p, RadarShape shape, double w, double h, double res,
                             int overlay )
{
   if ( !pilot_isFlag( p, PILOT_HILIGHT ) || !gui_radarShows( p ) )
      return;
   double x, y, size0;
   if ( !gui_pilotPlace( p, shape, w, h, res, overlay, &x, &y, &size0 ) )
      return;
   double size = ( size0 > 2. ) ? fmax( 2. * ( size0 + 2. ), 7. ) : 8.;
   gui_marker( &shaders.hilight, x, y, size, 0., &gui_hilightCol );
}

/* Whether a projectile shows as hostile: seekers after someone else never
 * do; the player's own shots (the front layer) only when they come back at
 * the player from a faction the player is at war with. */
static int gui_shotHostile( const Weapon *wp, int front )
{
   int seeker = outfit_isSeeker( wp->outfit ) ||
                ( wp->launcher != NULL && outfit_isSeeker( wp->launcher ) );
   if ( seeker && wp->target != PLAYER_ID )
      return 0;
   if ( front ) {
      if ( wp->target == PLAYER_ID && wp->parent != PLAYER_ID )
         return 1;
      return wp->faction != FACTION_PLAYER && gui_factionEnemy( wp->faction );
   }
   if ( wp->faction == FACTION_PLAYER )
      return 0;
   if ( wp->target == PLAYER_ID )
      return 1;
   const Pilot *shooter = pilot_get( wp->parent );
   return shooter != NULL && pilot_stance( shooter, &gui_standingAsk ) == PILOT_STANCE_HOSTILE;
}

int gui_radarShots( RadarShape shape, double w, double h, double res, float *pos, float *col,
                    int max )
{
   double range = player.p->rdr_range * cur_system->rdr_range_mod;
   int    n     = 0;
   for ( int front = 0; front < 2; front++ ) {
      Weapon **layer = front ? wfrontLayer : wbackLayer;
      for ( int i = 0; i < array_size( layer ) && n < max; i++ ) {
         const Weapon *wp = layer[i];
         double        dx = wp->solid->pos.x - player.p->solid->pos.x;
         double        dy = wp->solid->pos.y - player.p->solid->pos.y;
         if ( dx * dx + dy * dy >= range * range )
            continue;
         double x = dx / res, y = dy / res;
         if ( shape == RADAR_RECT && ( fabs( x ) > w / 2. || fabs( y ) > h / 2. ) )
            continue;
         if ( shape == RADAR_CIRCLE && x * x + y * y > (int)( w * w ) )
            continue;
         const Colour *c = gui_shotHostile( wp, front ) ? &cHostile : &cNeutral;
         pos[2 * n]      = (float)x;
         pos[2 * n + 1]  = (float)y;
         col[4 * n]      = c->r;
         col[4 * n + 1]  = c->g;
         col[4 * n + 2]  = c->b;
         col[4 * n + 3]  = 1.f;
         n++;
      }
   }
   return n;
}

/* Every projectile within sensor range, as one batch of points in the
 * projectile buffer: the positions first, then their colours. */
static void gui_radarRenderShots( RadarShape shape, double w, double h, double res )
{
   if ( weapon_vbo == NULL || weapon_vboData == NULL || weapon_vboSize == 0 )
      return;
   int    max = (int)weapon_vboSize;
   float *pos = weapon_vboData;
   int    n   = gui_radarShots( shape, w, h, res, pos, weapon_vboData + 2 * max, max );
   if ( n == 0 )
      return;
   gui_markersFlush();
   /* The colours follow the n positions directly. */
   memmove( weapon_vboData + 2 * n, weapon_vboData + 2 * max, sizeof( float ) * 4 * n );
   gl_vboSubData( weapon_vbo, (GLsizei)( sizeof( float ) * 6 * n ), weapon_vboData );
   gl_beginSmoothProgram( &gl_view_matrix );
   gl_vboActivateAttribOffset( weapon_vbo, shaders.smooth.vertex, 2, GL_FLOAT, 0 );
   glVertexAttribPointer( shaders.smooth.vertex_color, 4, GL_FLOAT, GL_FALSE, 0,
                          (const void *)( sizeof( float ) * 2 * n ) );
   /* A shot is one dot, large enough to tell from the background. */
   glPointSize( (GLfloat)( 2. * gl_screen.scale ) );
   glDrawArrays( GL_POINTS, 0, n );
   glPointSize( 1.f );
   gl_endSmoothProgram();
   glBindBuffer( GL_ARRAY_BUFFER, 0 );
}

/* Asteroids within sensor range; only the targeted one gets an out-of-range
 * line on the radar.  The overlay map shows only those inside its area. */
void gui_renderAsteroids( RadarShape shape, double w, double h, double res, int overlay )
{
   double range = player.p->rdr_range * cur_system->rdr_range_mod;
   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ ) {
      const AsteroidField *f = &cur_system->asteroids[i];
      for ( int k = 0; k < f->nb && f->asteroids != NULL; k++ ) {
         const Asteroid *a = &f->asteroids[k];
         if ( a->state == ASTEROID_LOST )
            continue;
         double dx = a->pos.x - player.p->solid->pos.x;
         double dy = a->pos.y - player.p->solid->pos.y;
         if ( dx * dx + dy * dy > range * range )
            continue;
         int    targ = ( player.p->nav_anchor == i && player.p->nav_asteroid == k );
         double x, y;
         if ( !gui_radarPlace( &a->pos, 0., targ, &cWhite, shape, w, h, res, overlay, &x, &y ) )
            continue;
         if ( !overlay )
            gui_radarAsteroidAt( &x, &y, w, h );
         gui_marker( &shaders.asteroidmarker, x, y, 2.5, 0., targ ? &cWhite : &cGrey70 );
         if ( targ && blink_pilot <= 0.25 )
            gui_marker( &shaders.blinkmarker, x, y, 7., 0., &cWhite );
      }
   }
}

void gui_radarRender( double x, double y )
{
   gui_radar.x = x;
   gui_radar.y = y;
   if ( gui_radar.closed || player.p == NULL || cur_system == NULL )
      return;
   RadarShape shape = (RadarShape)gui_radar.shape;
   double     w = gui_radar.w, h = gui_radar.h, res = gui_radar.res;
   Matrix4    saved = gl_view_matrix;
   gui_markersBegin();
   if ( shape == RADAR_RECT ) {
      gl_clipRect( (int)x, (int)y, (int)w, (int)h );
      gl_Matrix4_Translate( &gl_view_matrix, x + w / 2., y + h / 2. );
   } else
      gl_Matrix4_Translate( &gl_view_matrix, x, y );

   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->real )
         gui_renderPlanetHilight( i, shape, w, h, res, 0 );
   for ( int i = 1; i < array_size( pilot_stack ); i++ )
      gui_renderPilotHilight( pilot_stack[i], shape, w, h, res, 0 );

   int hyp = player.p->nav_hyperspace;
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      if ( i != hyp && !jp_isFlag( &cur_system->jumps[i], JP_EXITONLY ) )
         gui_renderJumpPoint( i, shape, w, h, res, 0 );
   if ( hyp >= 0 && hyp < array_size( cur_system->jumps ) )
      gui_renderJumpPoint( hyp, shape, w, h, res, 0 );
   int pl = player.p->nav_planet;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( i != pl && cur_system->planets[i]->real )
         gui_renderPlanet( i, shape, w, h, res, 0 );
   if ( pl >= 0 && pl < array_size( cur_system->planets ) )
      gui_renderPlanet( pl, shape, w, h, res, 0 );

   gui_radarRenderShots( shape, w, h, res );
   gui_renderAsteroids( shape, w, h, res, 0 );
   gui_renderPilots( shape, w, h, res, 0 );

   double size = fmax( 12., ( 100. / res + 1. ) * player.p->ship->rdr_scale * 1.25 );
   gui_marker( &shaders.playermarker, 0., 0., size, player.p->solid->dir, &cRadar_player );
   gui_markersEnd();

   gl_view_matrix = saved;
   if ( shape == RADAR_RECT )
      gl_clipRectEnd();
}

void gui_renderPilots( RadarShape shape, double w, double h, double res, int overlay )
{
   /* The overlay map draws outside the HUD: its answers last its own pass. */
   if ( overlay )
      gui_standingsForget();
   Pilot *target = NULL;
   for ( int i = 1; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( p->id == player.p->target ) {
         target = p;
         continue;
      }
      int range = gui_radarSees( p );
      if ( range != 0 )
         gui_renderPilotIn( p, range, shape, w, h, res, overlay );
   }
   if ( target != NULL && target != player.p && pilot_validTarget( player.p, target ) )
      gui_renderPilot( target, shape, w, h, res, overlay );
}

/* ---- Mouse and menus ---- */

/* The HUD gets whole pixels relative to its viewport. */
int gui_mouseMove( double x, double y )
{
   if ( gui_env == QLUA_NOREF || !gui_L_mmove )
      return 0;
   qlua_getenv( gui_env, "mouse_move" );
   lua_pushnumber( qorvL, (int)( x - gui_viewport_x ) );
   lua_pushnumber( qorvL, (int)( y - gui_viewport_y ) );
   gui_runFunc( "mouse_move", 2, 0 );
   return 0;
}

int gui_mouseClick( int button, double x, double y, int pressed )
{
   if ( gui_env == QLUA_NOREF || !gui_L_mclick )
      return 0;
   qlua_getenv( gui_env, "mouse_click" );
   lua_pushinteger( qorvL, button );
   lua_pushnumber( qorvL, (int)( x - gui_viewport_x ) );
   lua_pushnumber( qorvL, (int)( y - gui_viewport_y ) );
   lua_pushboolean( qorvL, pressed );
   if ( gui_runFunc( "mouse_click", 4, 1 ) != 0 )
      return 0;
   int consumed = lua_isboolean( qorvL, -1 ) && lua_toboolean( qorvL, -1 );
   lua_pop( qorvL, 1 );
   return consumed;
}

void gui_menuInfo( int tab )
{
   menu_info( tab );
}
