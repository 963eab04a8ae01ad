/*
 * Frame rendering and post-processing.
 *
 * While any post-processing layer holds a pass, the frame is drawn into
 * one of the two screen framebuffers; each pass reads one framebuffer's
 * texture and writes the other, and the very last pass of the frame writes
 * the window.  Without passes the frame goes straight to the window.
 */
#include "render.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "array.h"
#include "asteroid.h"
#include "commodity.h"
#include "background.h"
#include "camera.h"
#include "colour.h"
#include "conf.h"
#include "faction.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "log.h"
#include "map_overlay.h"
#include "mat4.h"
#include "menu.h"
#include "nebula.h"
#include "object.h"
#include "outfit.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "spfx.h"
#include "toolkit.h"
#include "weapon.h"

#include "opengl_render.h"

/* One post-processing pass. */
typedef struct PPShader_ {
   unsigned int id;       /* Given to the caller; never reused. */
   int          priority; /* Ascending within the layer. */
   double       time;     /* Accumulated frame time for "u_time". */
   GLuint       program;
   GLint        ClipSpaceFromLocal;
   GLint        u_time;
   GLint        MainTex;
   GLint        love_ScreenSize;
   GLint        VertexPosition;
   GLint        VertexTexCoord;
   LuaTexture  *tex; /* Copy of the extra samplers, or null. */
} PPShader;

static PPShader    *pp_shaders_list[PP_LAYER_MAX] = { NULL, NULL, NULL }; /* Whole run. */
static unsigned int pp_shaders_id                 = 0; /* Whole run. */
static unsigned int pp_gamma_correction           = 0; /* Whole run. */
static unsigned int colorblind_pp                 = 0; /* Whole run. */
static LuaShader    gamma_correction_shader;          /* Whole run. */
static int          render_curFbo                 = 0; /* Per frame: index into gl_screen.fbo. */

static RenderOps render_ops; /* Whole run. */
static int       render_opsSet = 0;

/* The kept sky (see render_skyKeep), whole run. */
static int    render_skyKept    = 0;  /* gl_screen.fbo[0] holds the sky of the frame shown. */
static int    render_skyCopies  = -1; /* Whether a copy of it gives what drawing gives; -1 unknown. */
static GLuint render_skyProgram = 0;  /* The program copying it (render_skyReady). */
static GLint  render_skyVertex, render_skyProjection, render_skyTex;
static int    render_partDepth  = 1;  /* Per part: its depth must start clear (render_skyCopy). */

static int pp_cmp( const void *a, const void *b )
{
   int pa = ( (const PPShader *)a )->priority;
   int pb = ( (const PPShader *)b )->priority;
   return ( pa > pb ) - ( pa < pb );
}

unsigned int render_postprocessAdd( LuaShader *shader, int layer, int priority )
{
   if ( layer < 0 || layer >= PP_LAYER_MAX ) {
      WARN( "Unknown post-processing layer '%d'!", layer );
      return 0;
   }
   if ( pp_shaders_list[layer] == NULL )
      pp_shaders_list[layer] = array_create( PPShader );
   PPShader *pp           = &array_grow( &pp_shaders_list[layer] );
   *pp                    = PPShader{};
   pp->id                 = ++pp_shaders_id;
   pp->priority           = priority;
   pp->program            = shader->program;
   pp->ClipSpaceFromLocal = shader->ClipSpaceFromLocal;
   pp->MainTex            = shader->MainTex;
   pp->VertexPosition     = shader->VertexPosition;
   pp->VertexTexCoord     = shader->VertexTexCoord;
   pp->tex = ( shader->tex != NULL ) ? array_copy( LuaTexture, shader->tex ) : NULL;
   pp->u_time          = glGetUniformLocation( pp->program, "u_time" );
   pp->love_ScreenSize = glGetUniformLocation( pp->program, "love_ScreenSize" );
   unsigned int id     = pp->id;
   qsort( pp_shaders_list[layer], array_size( pp_shaders_list[layer] ),
          sizeof( PPShader ), pp_cmp );
   return id;
}

int render_postprocessRm( unsigned int id )
{
   for ( int j = 0; j < PP_LAYER_MAX; j++ )
      for ( int i = 0; i < array_size( pp_shaders_list[j] ); i++ ) {
         PPShader *pp = &pp_shaders_list[j][i];
         if ( pp->id != id )
            continue;
         array_free( pp->tex );
         array_erase( &pp_shaders_list[j], pp, pp + 1 );
         return 0;
      }
   WARN( "Trying to remove non-existant post-processing shader with id '%d'!",
         id );
   return -1;
}

int render_postprocessCount( int layer )
{
   return array_size( pp_shaders_list[layer] );
}

void render_setGamma( double gamma )
{
   if ( pp_gamma_correction > 0 ) {
      render_postprocessRm( pp_gamma_correction );
      pp_gamma_correction = 0;
   }
   if ( fabs( gamma - 1. ) < 0.001 )
      return;
   /* The pass's locations are known once the program is built. */
   gamma_correction_shader                    = LuaShader{};
   gamma_correction_shader.program            = shaders_ready( shaders.gamma_correction.program );
   gamma_correction_shader.VertexPosition     = shaders.gamma_correction.VertexPosition;
   gamma_correction_shader.ClipSpaceFromLocal = shaders.gamma_correction.ClipSpaceFromLocal;
   gamma_correction_shader.MainTex            = shaders.gamma_correction.MainTex;
   /* Zero is a valid attribute location; only "none" is negative. */
   gamma_correction_shader.VertexTexCoord     = -1;
   glUseProgram( shaders.gamma_correction.program );
   glUniform1f( shaders.gamma_correction.gamma, (GLfloat)gamma );
   glUseProgram( 0 );
   pp_gamma_correction = render_postprocessAdd(
      &gamma_correction_shader, PP_LAYER_FINAL, PP_PRIORITY_GAMMA );
}

void gl_colorblind( int on, int mode )
{
   if ( colorblind_pp != 0 ) {
      render_postprocessRm( colorblind_pp );
      colorblind_pp = 0;
   }
   if ( !on )
      return;
   LuaShader shd{};
   shd.program            = shaders_ready( shaders.colorblind.program );
   shd.VertexPosition     = shaders.colorblind.VertexPosition;
   shd.ClipSpaceFromLocal = shaders.colorblind.ClipSpaceFromLocal;
   shd.MainTex            = shaders.colorblind.MainTex;
   glUseProgram( shd.program );
   glUniform1i( shaders.colorblind.mode, mode );
   glUseProgram( 0 );
   colorblind_pp = render_postprocessAdd( &shd, PP_LAYER_FINAL,
                                          PP_PRIORITY_COLORBLIND );
}

void render_init( void )
{
   render_setGamma( conf.gamma_correction );
}

void render_exit( void )
{
   for ( int j = 0; j < PP_LAYER_MAX; j++ ) {
      for ( int i = 0; i < array_size( pp_shaders_list[j] ); i++ )
         array_free( pp_shaders_list[j][i].tex );
      array_free( pp_shaders_list[j] );
      pp_shaders_list[j] = NULL;
   }
   pp_gamma_correction = 0;
   colorblind_pp       = 0;
   if ( render_skyProgram != 0 )
      glDeleteProgram( render_skyProgram );
   render_skyProgram = 0;
   render_skyKept    = 0;
   render_skyCopies  = -1;
}

/* One pass: blends the shader's output over the target framebuffer. */
static void render_fbo( GLuint target, GLuint srctex, PPShader *pp, double dt )
{
   glBlendFuncSeparate( GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                        GL_ONE_MINUS_SRC_ALPHA );
   glBindFramebuffer( GL_FRAMEBUFFER, target );
   glUseProgram( pp->program );
   if ( pp->love_ScreenSize >= 0 )
      glUniform4f( pp->love_ScreenSize, (GLfloat)gl_screen.vp_w,
                   (GLfloat)gl_screen.vp_h, 1.f, 0.f );
   if ( pp->u_time >= 0 ) {
      pp->time += dt;
      glUniform1f( pp->u_time, (GLfloat)pp->time );
   }
   glEnableVertexAttribArray( pp->VertexPosition );
   gl_vboActivateAttribOffset( gl_squareVBO, pp->VertexPosition, 2, GL_FLOAT,
                               0 );
   if ( pp->VertexTexCoord >= 0 ) {
      glEnableVertexAttribArray( pp->VertexTexCoord );
      gl_vboActivateAttribOffset( gl_squareVBO, pp->VertexTexCoord, 2,
                                  GL_FLOAT, 0 );
   }
   glActiveTexture( GL_TEXTURE0 );
   glBindTexture( GL_TEXTURE_2D, srctex );
   glUniform1i( pp->MainTex, 0 );
   for ( int i = 0; i < array_size( pp->tex ); i++ ) {
      glActiveTexture( pp->tex[i].active );
      glBindTexture( GL_TEXTURE_2D, pp->tex[i].texid );
      glUniform1i( pp->tex[i].uniform, pp->tex[i].value );
   }
   glActiveTexture( GL_TEXTURE0 );

   /* The unit square's (0, 0) goes to clip space's top left, (1, 1) to the bottom right. */
   Matrix4 ortho = gl_Matrix4_Identity();
   ortho.m[0]    = 2.f;
   ortho.m[5]    = -2.f;
   ortho.m[12]   = -1.f;
   ortho.m[13]   = 1.f;
   gl_Matrix4_Uniform( pp->ClipSpaceFromLocal, &ortho );

   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   glDisableVertexAttribArray( pp->VertexPosition );
   if ( pp->VertexTexCoord >= 0 )
      glDisableVertexAttribArray( pp->VertexTexCoord );
   glUseProgram( 0 );
   glBlendFunc( GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA );
}

/* Runs a layer's passes, ping-ponging between the screen framebuffers. */
static void render_fbo_list( PPShader *list, int *cur, int last, double dt )
{
   int n = array_size( list );
   for ( int i = 0; i < n - 1; i++ ) {
      render_fbo( gl_screen.fbo[1 - *cur], gl_screen.fbo_tex[*cur], &list[i],
                  dt );
      *cur = 1 - *cur;
   }
   if ( last ) {
      gl_screen.cur_fbo = 0;
      render_fbo( 0, gl_screen.fbo_tex[*cur], &list[n - 1], dt );
      glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   } else {
      render_fbo( gl_screen.fbo[1 - *cur], gl_screen.fbo_tex[*cur],
                  &list[n - 1], dt );
      *cur              = 1 - *cur;
      gl_screen.cur_fbo = gl_screen.fbo[*cur];
   }
}

void render_fboStart( void )
{
   int any = 0;
   for ( int j = 0; j < PP_LAYER_MAX; j++ )
      any |= ( array_size( pp_shaders_list[j] ) > 0 );
   if ( any ) {
      glBindFramebuffer( GL_FRAMEBUFFER, 0 );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.fbo[1] );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      render_curFbo     = 0;
      gl_screen.cur_fbo = gl_screen.fbo[0];
   } else
      gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
}

void render_fboLayer( int layer, double dt )
{
   if ( array_size( pp_shaders_list[layer] ) == 0 )
      return;
   int last = 1;
   for ( int j = layer + 1; j < PP_LAYER_MAX; j++ )
      if ( array_size( pp_shaders_list[j] ) > 0 )
         last = 0;
   render_fbo_list( pp_shaders_list[layer], &render_curFbo, last, dt );
}

/*
 * The real steps of the frame.
 */

static void render_background( double dt, double rdt )
{
   if ( cur_system == NULL )
      return;
   if ( cur_system->nebu_density <= 0. )
      background_render( rdt );
   else
      nebu_render( dt );
}

static void render_hooksBg( void )
{
   hooks_run( "renderbg" );
}

static void render_hooksFg( void )
{
   hooks_run( "renderfg" );
}

static void render_system( double dt )
{
   if ( cur_system == NULL )
      return;
   space_render( dt );
   for ( int i = 0; i < array_size( gatherable_stack ); i++ ) {
      const Gatherable *g = &gatherable_stack[i];
      if ( g->type != NULL && g->type->gfx_space != NULL )
         gl_blitSprite( g->type->gfx_space, g->pos.x, g->pos.y, 0, 0, NULL );
   }
}

static void render_weapons( int layer, double dt )
{
   weapons_render( layer, dt );
}

static void render_pilots( double dt )
{
   pilots_render( dt );
}

static void render_death( double dt )
{
   if ( !player_isFlag( PLAYER_DESTROYED ) )
      return;
   player.dt -= dt;
   if ( !toolkit_open && !player_isFlag( PLAYER_CREATING ) && player.dt < 0. )
      menu_death();
}

/* Half the width of the fan drawn for swivelling and arcing weapons. */
#define AIM_GUIDE_LENGTH 200.
/* Below this aiming error a fixed gun counts as on target. */
#define AIM_GUIDE_ON_TARGET 0.008726646259971648

/* How far the weapons of p can swing (w, 2 pi without any), and whether any
 * weapon that reaches the target is carried at all (armed) or fixed. */
static void render_aimWeapons( const Pilot *p, const Pilot *t, double *w,
                               int *armed, int *fixed )
{
   *w     = 2. * M_PI;
   *armed = 0;
   *fixed = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      const Outfit *o = p->outfits[i]->outfit;
      if ( o == NULL || o->type == OUTFIT_TYPE_AFTERBURNER )
         continue;
      if ( pilot_weapFlyTime( o, p, t->solid->pos.x, t->solid->pos.y,
                              t->solid->vel.x, t->solid->vel.y ) >
           outfit_duration( o ) )
         continue;
      *armed     = 1;
      double ang = 0.;
      if ( o->type == OUTFIT_TYPE_BOLT )
         ang = o->u.blt.swivel;
      else if ( o->type == OUTFIT_TYPE_BEAM )
         ang = o->u.bem.swivel;
      else if ( o->type == OUTFIT_TYPE_LAUNCHER )
         ang = std::max( o->u.lau.arc, o->u.lau.swivel );
      else
         continue;
      if ( ang > 0. )
         *w = std::min( *w, ang );
      else
         *fixed = 1;
   }
}

/* Lines from the ship showing where its guns point and where to aim. */
static void render_aimGuide( const Pilot *p )
{
   if ( p->target == p->id || !p->aim_lines || player_isFlag( PLAYER_CINEMATICS_GUI ) )
      return;
   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) || pilot_isFlag( p, PILOT_HYP_BEGIN ) ||
        pilot_isFlag( p, PILOT_HYP_PREP ) || pilot_isFlag( p, PILOT_DISABLED ) ||
        pilot_isFlag( p, PILOT_LANDING ) || pilot_isFlag( p, PILOT_TAKEOFF ) )
      return;
   const Pilot *t = pilot_get( p->target );
   if ( t == NULL )
      return;

   double a = pilot_aimAngle( p, t );
   double f = p->solid->dir;
   double d = angle_diff( f, a );
   double x, y;
   gl_gameToScreenCoords( &x, &y, p->solid->pos.x, p->solid->pos.y );
   double L = AIM_GUIDE_LENGTH * camera_Z;

   double w;
   int    armed, fixed;
   render_aimWeapons( p, t, &w, &armed, &fixed );
   double r;
   Colour c = cInert;
   c.a      = 0.3f;
   if ( w > 0. && w < 2. * M_PI ) {
      r = std::min( fabs( d ) / ( 2. * w ), 1. );
      gl_drawLine( x, y, x + L * cos( f + w ), y + L * sin( f + w ), &c );
      gl_drawLine( x, y, x + L * cos( f - w ), y + L * sin( f - w ), &c );
   } else if ( fixed )
      r = ( fabs( d ) < AIM_GUIDE_ON_TARGET ) ? 0. : 1.;
   else {
      r = 0.;
      f = a;
   }

   if ( armed ) {
      Colour g = { (float)( 0.9 * r ), (float)( 0.2 * r + 0.8 * ( 1. - r ) ),
                   (float)( 0.2 * ( 1. - r ) ), 0.9f };
      double ex = x + L * cos( f ), ey = y + L * sin( f );
      gl_drawLine( x, y, ex, ey, &g );
      glUseProgram( shaders.crosshairs.program );
      glUniform1f( shaders.crosshairs.paramf, 2.f );
      gl_renderShader( ex, ey, 7., 7., 0., &shaders.crosshairs, &cWhite, 1 );
      c = g;
   }
   c.a       = 0.4f;
   double ax = x + L * cos( a ), ay = y + L * sin( a );
   gl_drawLine( x, y, ax, ay, &c );
   gl_drawCircle( ax, ay, 8., &cBlack, 0 );
   gl_drawCircle( ax, ay, 10., &cBlack, 0 );
   gl_drawCircle( ax, ay, 9., &cWhite, 0 );
}

static void render_player( double dt )
{
   Pilot *p = player.p;
   if ( p == NULL || player_isFlag( PLAYER_CREATING ) || pilot_isFlag( p, PILOT_HIDE ) )
      return;
   render_aimGuide( p );
   if ( !pilot_isFlag( p, PILOT_NORENDER ) )
      pilot_render( p, dt );
}

static void render_overlays( double dt, double rdt )
{
   if ( cur_system == NULL )
      return;
   if ( player.p != NULL )
      space_renderOverlay( dt );
   background_renderOverlay( rdt );
   if ( cur_system->nebu_density > 0. && !menu_isOpen( MENU_MAIN ) )
      nebu_renderOverlay( dt );
}

/* The reticle over the targeted asteroid; an image index its type does not
 * have draws nothing rather than reading past the type's images. */
static void render_asteroidReticle( const Pilot *p )
{
   if ( p->nav_anchor < 0 || p->nav_anchor >= array_size( cur_system->asteroids ) )
      return;
   const AsteroidField *f = &cur_system->asteroids[p->nav_anchor];
   if ( f->asteroids == NULL || p->nav_asteroid < 0 || p->nav_asteroid >= f->nb )
      return;
   const Asteroid     *a  = &f->asteroids[p->nav_asteroid];
   const AsteroidType *at = ( a->type >= 0 && a->type < array_size( asteroid_types ) )
                               ? &asteroid_types[a->type]
                               : NULL;
   if ( at == NULL || a->gfxID < 0 || a->gfxID >= array_size( at->gfxs ) ) {
      WARN_AS( "gui_renderPlanetTarget", "Gfx index out of range" );
      return;
   }
   gui_renderTargetReticles( &shaders.targetship, a->pos.x, a->pos.y,
                             at->gfxs[a->gfxID]->w * 0.5, 0., &cWhite );
}

/* Reticles over the player's jump, planet, asteroid and pilot targets. */
static void render_reticles( void )
{
   Pilot *p = player.p;
   if ( p == NULL || player_isFlag( PLAYER_DESTROYED ) || player_isFlag( PLAYER_CREATING ) ||
        pilot_isFlag( p, PILOT_DEAD ) )
      return;
   if ( cur_system != NULL ) {
      if ( p->nav_hyperspace >= 0 &&
           p->nav_hyperspace < array_size( cur_system->jumps ) &&
           jumppoint_gfx != NULL ) {
         const JumpPoint *jp = &cur_system->jumps[p->nav_hyperspace];
         gui_renderTargetReticles( &shaders.targetplanet, jp->pos.x, jp->pos.y,
                                   jumppoint_gfx->sw * 0.5, 0., &cFontJump );
      }
      if ( p->nav_planet >= 0 &&
           p->nav_planet < array_size( cur_system->planets ) ) {
         const Planet *pnt = cur_system->planets[p->nav_planet];
         double r = ( pnt->gfx_space != NULL ) ? pnt->gfx_space->w * 0.5 : pnt->radius;
         gui_renderTargetReticles( &shaders.targetplanet, pnt->pos.x, pnt->pos.y,
                                   r, 0., gui_planetColour( pnt ) );
      }
      render_asteroidReticle( p );
   }
   if ( p->target == p->id )
      return;
   Pilot *t = pilot_get( p->target );
   if ( t == NULL || pilot_isFlag( t, PILOT_DEAD ) || !pilot_validTarget( p, t ) ) {
      pilot_setTarget( p, p->id );
      if ( gui_isLoaded() )
         gui_doFunc( "update_target" );
      return;
   }
   const Colour *c;
   if ( pilot_isFlag( t, PILOT_DISABLED ) )
      c = &cInert;
   else if ( pilot_isHostile( t ) )
      c = &cHostile;
   else if ( pilot_isFriendly( t ) )
      c = &cFriend;
   else
      c = &cNeutral;
   double r = ( t->ship != NULL && t->ship->gfx_space != NULL )
                  ? t->ship->gfx_space->sw * 0.5
                  : 0.;
   gui_renderTargetReticles( &shaders.targetship, t->solid->pos.x, t->solid->pos.y,
                             r, t->solid->dir, c );
}

static void render_pilotOverlays( double dt )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( !pilot_isFlag( p, PILOT_HIDE ) && p->render_overlay != NULL )
         p->render_overlay( p, dt );
   }
   pilot_renderOverlayFlush();
}

/* The HUD, or two black bars while the player is dead or making a ship. */
static void render_hud( double dt )
{
   Pilot *p = player.p;
   if ( menu_isOpen( MENU_MAIN ) ) {
      if ( p != NULL && !player_isFlag( PLAYER_CINEMATICS_GUI ) )
         gui_render( dt );
      return;
   }
   if ( player_isFlag( PLAYER_DESTROYED ) || player_isFlag( PLAYER_CREATING ) ||
        ( p != NULL && pilot_isFlag( p, PILOT_DEAD ) ) ) {
      double W = gl_screen.logical_w, H = gl_screen.logical_h;
      gl_renderRect( 0., 0., W, 0.2 * H, &cBlack );
      gl_renderRect( 0., 0.8 * H, W, H, &cBlack );
   } else if ( p != NULL && !player_isFlag( PLAYER_CINEMATICS_GUI ) )
      gui_render( dt );
}

static void render_overlayMap( double dt )
{
   if ( ovr_isOpen() && player.p != NULL && !player_isFlag( PLAYER_DESTROYED ) )
      ovr_render( dt );
}

/* Frame rate, time compression and "PAUSED" (counted in real time). */
static void render_texts( double dt )
{
   (void)dt;
   fps_display( real_dt );
}

static void render_windows( void )
{
   toolkit_render();
}

/* Per frame: show only the first render_presentParts boxes of
 * render_presentBox (drawable pixels), keeping the back buffer; none for a
 * swap. */
#define RENDER_DAMAGE_BOXES 4 /* Parts a frame is drawn in at most. */
static int render_presentParts = 0, render_presentBox[RENDER_DAMAGE_BOXES][4];

/*
 * The parts are shown as the one box around them all: outside the parts the
 * kept back buffer already holds what the window shows, so the box shows
 * the same picture, and each showing costs a flush and a round trip to the
 * display server, which on a software renderer outweighs the pixels.
 */
static void render_present( void )
{
   if ( render_presentParts == 0 ) {
      gl_swap();
      return;
   }
   int x0 = render_presentBox[0][0], y0 = render_presentBox[0][1];
   int x1 = x0 + render_presentBox[0][2], y1 = y0 + render_presentBox[0][3];
   for ( int i = 1; i < render_presentParts; i++ ) {
      x0 = std::min( x0, render_presentBox[i][0] );
      y0 = std::min( y0, render_presentBox[i][1] );
      x1 = std::max( x1, render_presentBox[i][0] + render_presentBox[i][2] );
      y1 = std::max( y1, render_presentBox[i][1] + render_presentBox[i][3] );
   }
   gl_presentPart( x0, y0, x1 - x0, y1 - y0 );
}

static const RenderOps render_realOps = {
   render_background, render_hooksBg,     render_system,
   spfx_render,       render_weapons,     render_pilots,
   render_death,      render_player,      render_overlays,
   render_reticles,   render_pilotOverlays, render_hooksFg,
   render_fboLayer,   render_hud,         render_overlayMap,
   render_texts,      render_windows,     render_present,
};

const RenderOps *render_defaultOps( void )
{
   return &render_realOps;
}

void render_setOps( const RenderOps *ops )
{
   render_ops    = ( ops != NULL ) ? *ops : render_realOps;
   render_opsSet = 1;
}

/*
 * Drawing only what changed.  The idle main menu shows the same sky,
 * planets and windows frame after frame, with at most a few ships of the
 * system behind it flying by; on a software renderer drawing all of it again
 * costs most of a core.  When the one frame shown last was drawn from the
 * same state, a frame only needs to draw over the boxes of what moves, as
 * they were in that frame and as they are now: the frame's drawing runs
 * whole once for each of at most RENDER_DAMAGE_BOXES boxes, cut to it, and
 * only the boxes are shown (gl_presentPart keeps the back buffer, so the
 * rest of it is still the last frame).  Where the
 * window system cannot show part of a frame, a frame is drawn whole, and is
 * left out only when nothing moves at all.
 *
 * The key below holds every input of the drawing that can change without
 * moving anything (camera, screen, sky, windows), and render_damageScene
 * refuses whenever something animates by itself or runs script code as it
 * draws; then every frame is drawn whole and swapped.  Input forgets the
 * key, so the frame after any event is drawn whole.
 */
/* Every box of what moves is the very extent of what it draws, and becomes
 * whole pixels with one more on each side: the margin is only slack. */
#define RENDER_STILL_MARGIN 2.     /* Screen pixels around anything that moves. */
#define RENDER_STILL_REFRESH 30000 /* ms: a still picture is drawn again so its images count as used. */
#define RENDER_DAMAGE_MAX 0.5      /* Share of the screen above which a frame is drawn whole. */
#define RENDER_MOVED_MAX 64        /* Boxes of what moves kept apart; more are joined. */
#define RENDER_TRAIL_PIECES 4      /* Boxes a trail is boxed in, along its points. */

typedef struct RenderStillKey_ {
   double      cam_x, cam_y, cam_z, gl_x, gl_y, gl_z;
   double      gui_x, gui_y;
   double      bg_brightness, zoom_stars, dt_mod;
   int         vp_w, vp_h, logical_w, logical_h;
   int         paused, player_paused, menu;
   const void *system;
   uint64_t    background, windows;
} RenderStillKey;

/* A box of screen coordinates; empty while x0 > x1. */
typedef struct RenderBox_ {
   double x0, y0, x1, y1;
} RenderBox;

/* The boxes of what moves in a frame. */
typedef struct RenderMoved_ {
   int       n;
   RenderBox b[RENDER_MOVED_MAX];
} RenderMoved;

static RenderStillKey render_stillLast;       /* Whole run: the key of the frame shown. */
static int            render_stillValid = 0;  /* Whole run: render_stillLast holds. */
static int            render_kept       = 0;  /* Whole run: the back buffer holds that frame. */
static RenderMoved    render_movedLast;       /* Whole run: what moved in that frame. */
static RenderMoved    render_depthLast;       /* Whole run: where that frame tested depth. */
static Uint32         render_stillDrawn = 0;  /* Whole run: ticks when a frame was last drawn whole. */
static unsigned int   render_swapsShown = 0;  /* Whole run: gl_screen.swaps when that frame was shown. */
static RenderCounts   render_count;           /* Whole run. */

const RenderCounts *render_counts( void )
{
   return &render_count;
}

/* Counts a frame about to be drawn, in the nbox parts of box or whole. */
static void render_countFrame( int part, RenderWhole why, int box[][4], int nbox )
{
   if ( !part ) {
      render_count.whole++;
      render_count.why[why]++;
      return;
   }
   render_count.parts++;
   render_count.boxes += nbox;
   for ( int i = 0; i < nbox; i++ )
      render_count.part_pixels += (double)box[i][2] * box[i][3];
}

uint64_t render_digest( uint64_t h, const void *data, size_t n )
{
   /* FNV-1a. */
   const unsigned char *b = (const unsigned char *)data;
   if ( h == 0 )
      h = 14695981039346656037ull;
   for ( size_t i = 0; i < n; i++ ) {
      h ^= b[i];
      h *= 1099511628211ull;
   }
   return h;
}

void render_frameChanged( void )
{
   render_stillValid = 0;
   render_kept       = 0;
   render_skyKept    = 0;
}

static void render_boxJoin( RenderBox *b, const RenderBox *o )
{
   b->x0 = std::min( b->x0, o->x0 );
   b->y0 = std::min( b->y0, o->y0 );
   b->x1 = std::max( b->x1, o->x1 );
   b->y1 = std::max( b->y1, o->y1 );
}

static double render_boxArea( const RenderBox *b )
{
   return ( b->x1 - b->x0 ) * ( b->y1 - b->y0 );
}

/* How much area joining two boxes adds. */
static double render_boxGrowth( const RenderBox *a, const RenderBox *b )
{
   RenderBox u = *a;
   render_boxJoin( &u, b );
   return render_boxArea( &u ) - render_boxArea( a ) - render_boxArea( b );
}

/*
 * Joins the boxes until at most n are left, each time the
 * two whose joined box adds the least area: boxes that overlap or touch go
 * first, since each part of a frame draws the whole scene again.  The
 * growth of every pair is kept, and only the joined box's row worked out
 * again after a join.
 */
static void render_boxesJoin( RenderMoved *m, int n )
{
   static double grow[RENDER_MOVED_MAX][RENDER_MOVED_MAX]; /* Per call. */
   for ( int i = 0; i < m->n; i++ )
      for ( int j = i + 1; j < m->n; j++ )
         grow[i][j] = grow[j][i] = render_boxGrowth( &m->b[i], &m->b[j] );
   for ( ;; ) {
      int    bi = -1, bj = -1;
      double best = HUGE_VAL;
      for ( int i = 0; i < m->n; i++ )
         for ( int j = i + 1; j < m->n; j++ )
            if ( grow[i][j] < best ) {
               best = grow[i][j];
               bi   = i;
               bj   = j;
            }
      if ( bi < 0 || ( m->n <= n && best > 0. ) )
         return;
      render_boxJoin( &m->b[bi], &m->b[bj] );
      /* The last box takes bj's place, with its row. */
      int last = --m->n;
      m->b[bj] = m->b[last];
      for ( int k = 0; k < m->n; k++ )
         grow[bj][k] = grow[k][bj] = grow[last][k];
      for ( int k = 0; k < m->n; k++ )
         if ( k != bi )
            grow[bi][k] = grow[k][bi] = render_boxGrowth( &m->b[bi], &m->b[k] );
   }
}

/*
 * Leaves out of what moves what opaque windows cover, under which nothing
 * drawn shows: a box within one goes, and one that a window crosses from
 * side to side loses what the window covers.
 */
static void render_boxesCut( RenderMoved *m )
{
   double cover[8][4];
   int    nc = toolkit_opaqueBoxes( cover, 8 );
   for ( int k = 0; k < nc; k++ ) {
      /* Windows are placed on the whole screen, not the game's view. */
      const double c[4] = { cover[k][0] - gl_view_x, cover[k][1] - gl_view_y,
                            cover[k][2] - gl_view_x, cover[k][3] - gl_view_y };
      for ( int i = 0; i < m->n; i++ ) {
         RenderBox *b      = &m->b[i];
         int        acrossX = c[0] <= b->x0 && c[2] >= b->x1;
         int        acrossY = c[1] <= b->y0 && c[3] >= b->y1;
         if ( acrossX ) {
            if ( c[1] <= b->y0 && c[3] > b->y0 )
               b->y0 = c[3];
            if ( c[1] < b->y1 && c[3] >= b->y1 )
               b->y1 = c[1];
         }
         if ( acrossY ) {
            if ( c[0] <= b->x0 && c[2] > b->x0 )
               b->x0 = c[2];
            if ( c[0] < b->x1 && c[2] >= b->x1 )
               b->x1 = c[0];
         }
         if ( b->x0 >= b->x1 || b->y0 >= b->y1 )
            m->b[i--] = m->b[--m->n];
      }
   }
}

/* Adds a box to what moves; a full list is first joined down to half. */
static void render_boxPush( RenderMoved *m, const RenderBox *c )
{
   if ( m->n == RENDER_MOVED_MAX )
      render_boxesJoin( m, RENDER_MOVED_MAX / 2 );
   m->b[m->n++] = *c;
}

/* Adds the world box (x0, y0) to (x1, y1) to what moves, with the margin,
 * where it reaches the screen. */
static void render_boxAddWorld( RenderMoved *m, double x0, double y0, double x1, double y1 )
{
   double sx0, sy0, sx1, sy1;
   gl_gameToScreenCoords( &sx0, &sy0, x0, y0 );
   gl_gameToScreenCoords( &sx1, &sy1, x1, y1 );
   RenderBox c = { std::min( sx0, sx1 ) - RENDER_STILL_MARGIN,
                   std::min( sy0, sy1 ) - RENDER_STILL_MARGIN,
                   std::max( sx0, sx1 ) + RENDER_STILL_MARGIN,
                   std::max( sy0, sy1 ) + RENDER_STILL_MARGIN };
   if ( c.x1 < 0. || c.x0 > gl_screen.vp_w || c.y1 < 0. || c.y0 > gl_screen.vp_h )
      return;
   render_boxPush( m, &c );
}

/* render_boxAddWorld for a RenderMoved passed as data. */
static void render_boxAddTo( void *data, double x0, double y0, double x1, double y1 )
{
   render_boxAddWorld( (RenderMoved *)data, x0, y0, x1, y1 );
}

/* Adds what the pilots may draw on screen to the box, and the boxes of
 * their models, which test depth, to depth; 0 when a pilot draws something
 * no box can hold (an overlay, a drawing of its own). */
static int render_pilotsBox( RenderMoved *b, RenderMoved *depth )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      if ( p->render_overlay != NULL &&
           ( p->comm_msg != NULL || pilot_isFlag( p, PILOT_HAILING ) ) )
         return 0;
      if ( pilot_isFlag( p, PILOT_HIDE ) || p->render == NULL )
         continue;
      if ( p->render != pilot_render || p->ship == NULL )
         return 0;
      /* The sprite's cell, drawn upright about the ship at the size it is
       * drawn at (smaller while it lands or takes off), or the radius a
       * model is culled by at that size. */
      const Ship    *s     = p->ship;
      const Texture *t     = s->gfx_space;
      double         scale = pilot_renderScale( p );
      double         hw    = ( t != NULL ) ? 0.5 * scale * t->sw : 0.;
      double         hh    = ( t != NULL ) ? 0.5 * scale * t->sh : 0.;
      double x = p->solid->pos.x, y = p->solid->pos.y;
      if ( s->model != NULL ) {
         double r = s->model->radius * scale * s->model_size / 10.;
         hw       = std::max( hw, r );
         hh       = std::max( hh, r );
         render_boxAddWorld( depth, x - r, y - r, x + r, y + r );
      }
      render_boxAddWorld( b, x - hw, y - hh, x + hw, y + hh );
   }
   return 1;
}

/* Adds what the trails may draw on screen to the box: a trail is cut into
 * up to RENDER_TRAIL_PIECES runs of points, each run sharing its last point
 * with the next so that every segment lies in one, and each run is boxed by
 * its points grown by the trail's widest style, as the trail's own drawing
 * culls a segment (a long trail across the view then needs far less than
 * the box of all of it).  0 when a trail cannot be bounded. */
static int render_trailsBox( RenderMoved *b )
{
   for ( int i = 0; i < array_size( trail_spfx_stack ); i++ ) {
      const Trail *t = trail_spfx_stack[i];
      size_t       n = trail_size( t );
      if ( n == 0 )
         continue;
      double w = spfx_trail_reach( t );
      if ( !isfinite( w ) )
         return 0;
      /* Whether any point had a number for x, and any for y: without both
       * the points cannot be boxed at all. */
      int    anyx = 0, anyy = 0;
      size_t step = std::max( (size_t)1, ( n + RENDER_TRAIL_PIECES - 1 ) / RENDER_TRAIL_PIECES );
      for ( size_t k = t->iread;; k += step ) {
         size_t end = std::min( k + step, t->iwrite - 1 );
         float  x0 = HUGE_VALF, y0 = HUGE_VALF, x1 = -HUGE_VALF, y1 = -HUGE_VALF;
         for ( size_t j = k; j <= end; j++ ) {
            const TrailPoint *p = &trail_at( t, j );
            x0                  = fminf( x0, p->x );
            x1                  = fmaxf( x1, p->x );
            y0                  = fminf( y0, p->y );
            y1                  = fmaxf( y1, p->y );
         }
         anyx |= ( x0 <= x1 );
         anyy |= ( y0 <= y1 );
         /* Points that are not numbers draw nothing. */
         if ( x0 <= x1 && y0 <= y1 )
            render_boxAddWorld( b, x0 - 2. * w, y0 - 2. * w, x1 + 2. * w, y1 + 2. * w );
         if ( end >= t->iwrite - 1 )
            break;
      }
      if ( !anyx || !anyy )
         return 0;
   }
   return 1;
}

/* Whether some pass works over the whole frame: a pass may spread what
 * changed beyond any box (a blur), or animate with the time. */
static int render_passesAny( void )
{
   for ( int j = 0; j < PP_LAYER_MAX; j++ )
      if ( array_size( pp_shaders_list[j] ) > 0 )
         return 1;
   return 0;
}

/* Whether the scene changes its picture only where ships and trails move,
 * whose boxes on screen are then joined into *moved (and those of what tests
 * depth into *depth); otherwise *why says what else changes it. */
static int render_damageScene( RenderMoved *moved, RenderMoved *depth, RenderWhole *why )
{
   moved->n = 0;
   depth->n = 0;
   *why     = RENDER_WHOLE_PLAYING;
   if ( !menu_isOpen( MENU_MAIN ) || player.p != NULL || conf.showfps )
      return 0;
   *why = RENDER_WHOLE_BACKDROP;
   if ( cur_system != NULL &&
        ( cur_system->nebu_density > 0. || array_size( cur_system->asteroids ) > 0 ) )
      return 0;
   if ( background_isScripted() || hook_countStack( "renderbg" ) > 0 ||
        hook_countStack( "renderfg" ) > 0 || render_passesAny() )
      return 0;
   /* Effects play where they are, drifting at most with their speed. */
   for ( int l : { SPFX_LAYER_BACK, SPFX_LAYER_MIDDLE, SPFX_LAYER_FRONT } )
      spfx_layerBoxes( l, render_boxAddTo, moved );
   *why = RENDER_WHOLE_EFFECTS;
   if ( spfx_shakeActive() || array_size( gatherable_stack ) > 0 )
      return 0;
   /* Shots fly where they are; a beam sweeps with its ship. */
   for ( int l : { WEAPON_LAYER_BG, WEAPON_LAYER_FG } )
      weapons_layerBoxes( l, render_boxAddTo, moved );
   *why = RENDER_WHOLE_PILOTS;
   if ( !render_pilotsBox( moved, depth ) )
      return 0;
   *why = RENDER_WHOLE_TRAILS;
   return render_trailsBox( moved );
}

/* The key of the frame as it would be drawn now, with what moves in it and
 * where it tests depth; 0 when the frame must be drawn whole. */
static int render_stillKey( RenderStillKey *k, RenderMoved *moved, RenderMoved *depth,
                            RenderWhole *why )
{
   memset( k, 0, sizeof( *k ) );
   if ( !render_damageScene( moved, depth, why ) )
      return 0;
   *why = RENDER_WHOLE_WINDOWS;
   if ( toolkit_digest( &k->windows ) != 0 )
      return 0;
   k->cam_x = camera_X;
   k->cam_y = camera_Y;
   k->cam_z = camera_Z;
   /* Where the world's origin and its unit land on screen. */
   double unit_y;
   gl_gameToScreenCoords( &k->gl_x, &k->gl_y, 0., 0. );
   gl_gameToScreenCoords( &k->gl_z, &unit_y, 1., 0. );
   k->gui_x         = gui_xoff;
   k->gui_y         = gui_yoff;
   k->bg_brightness = conf.bg_brightness;
   k->zoom_stars    = conf.zoom_stars;
   k->dt_mod        = dt_mod;
   k->vp_w          = gl_screen.vp_w;
   k->vp_h          = gl_screen.vp_h;
   k->logical_w     = gl_screen.logical_w;
   k->logical_h     = gl_screen.logical_h;
   k->paused        = paused;
   k->player_paused = player_paused;
   k->menu          = menu_open;
   k->system     = cur_system;
   k->background = background_digest();
   return 1;
}

/* The drawable pixels (x, y, w, h from the bottom left) of a box of screen
 * coordinates of the viewport the frame starts with, widened to whole
 * pixels and cut to the drawable; 0 when none are left. */
static int render_boxPixels( const RenderBox *c, int o[4] )
{
   int x0 = std::max( 0, (int)floor( ( c->x0 + gl_view_x ) / gl_screen.px_scale_x ) - 1 );
   int y0 = std::max( 0, (int)floor( ( c->y0 + gl_view_y ) / gl_screen.px_scale_y ) - 1 );
   int x1 = std::min( gl_screen.pixel_w,
                      (int)ceil( ( c->x1 + gl_view_x ) / gl_screen.px_scale_x ) + 1 );
   int y1 = std::min( gl_screen.pixel_h,
                      (int)ceil( ( c->y1 + gl_view_y ) / gl_screen.px_scale_y ) + 1 );
   o[0] = x0;
   o[1] = y0;
   o[2] = x1 - x0;
   o[3] = y1 - y0;
   return x0 < x1 && y0 < y1;
}

/* Whether any of the boxes reaches the part of drawable pixels. */
static int render_boxesMeet( const RenderMoved *m, const int part[4] )
{
   for ( int i = 0; i < m->n; i++ ) {
      int o[4];
      if ( render_boxPixels( &m->b[i], o ) && o[0] < part[0] + part[2] &&
           part[0] < o[0] + o[2] && o[1] < part[1] + part[3] && part[1] < o[1] + o[3] )
         return 1;
   }
   return 0;
}

/*
 * What this frame must draw, from its key and what moves in it: 1 with the
 * boxes of drawable pixels (x, y, w, h from the bottom left; none when
 * nothing changed) when the frame shown last stands but where things moved,
 * 0 when it must be drawn whole, and *why says why.
 */
static int render_damage( const RenderStillKey *k, const RenderMoved *moved,
                          int box[RENDER_DAMAGE_BOXES][4], int *nbox, RenderWhole *why )
{
   *nbox = 0;
   /* Someone else's swap (a loading screen) showed something else. */
   *why = RENDER_WHOLE_FIRST;
   if ( !render_stillValid || render_swapsShown != gl_screen.swaps )
      return 0;
   *why = RENDER_WHOLE_REFRESH;
   if ( qorv_ticks() - render_stillDrawn >= (Uint32)RENDER_STILL_REFRESH )
      return 0;
   *why = RENDER_WHOLE_CHANGED;
   if ( memcmp( k, &render_stillLast, sizeof( *k ) ) != 0 )
      return 0;
   /* What moved is drawn where it was and where it is. */
   RenderMoved d = *moved;
   for ( int i = 0; i < render_movedLast.n; i++ )
      render_boxPush( &d, &render_movedLast.b[i] );
   if ( d.n == 0 )
      return 1;
   /* Without a kept back buffer only a frame with nothing moving stands. */
   *why = RENDER_WHOLE_UNKEPT;
   if ( !render_kept )
      return 0;
   render_boxesCut( &d );
   render_boxesJoin( &d, RENDER_DAMAGE_BOXES );
   double area = 0.;
   for ( int i = 0; i < d.n; i++ ) {
      int *o = box[*nbox];
      if ( !render_boxPixels( &d.b[i], o ) )
         continue;
      ( *nbox )++;
      area += (double)o[2] * o[3];
   }
   *why = RENDER_WHOLE_LARGE;
   return area <= RENDER_DAMAGE_MAX * gl_screen.pixel_w * gl_screen.pixel_h;
}


/*
 * The kept sky.  Every part of a frame drawn in parts draws the stars, the
 * sky's images and the planets behind what moves, the same in every part and
 * every frame, and on a software renderer they are most of the pixels a part
 * shades.  The screen's first framebuffer, which only the passes use and a
 * frame drawn in parts never has, keeps them once drawn whole, and each part
 * starts from a copy of its box instead.  The copy gives back the stored
 * bytes, so it can only stand in for drawing where the framebuffer stores
 * colours as the window does (checked once).
 */

/* Reads how a framebuffer's colour attachment stores a pixel. */
static void render_colourFormat( GLuint fbo, GLenum attachment, GLint f[5] )
{
   static const GLenum what[5] = { GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                   GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                   GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                   GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,
                                   GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE };
   glBindFramebuffer( GL_FRAMEBUFFER, fbo );
   for ( int i = 0; i < 5; i++ ) {
      f[i] = -1;
      glGetFramebufferAttachmentParameteriv( GL_FRAMEBUFFER, attachment, what[i], &f[i] );
   }
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
}

/* Whether the sky can be kept: the window and the screen framebuffer store
 * colour alike. */
static int render_skyCanKeep( void )
{
   if ( gl_screen.fbo[0] == FBO_NONE )
      return 0;
   if ( render_skyCopies < 0 ) {
      GLint win[5], fbo[5];
      render_colourFormat( 0, GL_BACK_LEFT, win );
      render_colourFormat( gl_screen.fbo[0], GL_COLOR_ATTACHMENT0, fbo );
      render_skyCopies = ( memcmp( win, fbo, sizeof( win ) ) == 0 && win[0] >= 0 );
      if ( !render_skyCopies )
         DEBUG( "The window stores colour unlike a framebuffer: the sky is drawn in every part." );
   }
   return render_skyCopies;
}

/* The steps a frame starts with, which move nothing. */
static void render_sceneSky( const RenderOps *o, double dt, double rdt )
{
   o->background( dt, rdt );
   o->hooks_bg();
   o->system( dt );
}

/* Draws the sky whole into the screen framebuffer it is kept in. */
static void render_skyKeep( const RenderOps *o, double dt, double rdt )
{
   gl_screen.cur_fbo = gl_screen.fbo[0];
   glBindFramebuffer( GL_FRAMEBUFFER, gl_screen.cur_fbo );
   glClear( GL_COLOR_BUFFER_BIT );
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );
   render_sceneSky( o, dt, rdt );
   gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   render_skyKept = 1;
   render_count.sky_kept++;
}

void render_skyReady( void )
{
   if ( render_skyProgram != 0 )
      return;
   render_skyProgram    = gl_program_vert_frag( "postprocess.vert", "sky_copy.frag" );
   render_skyVertex     = glGetAttribLocation( render_skyProgram, "VertexPosition" );
   render_skyProjection = glGetUniformLocation( render_skyProgram, "ClipSpaceFromLocal" );
   render_skyTex        = glGetUniformLocation( render_skyProgram, "MainTex" );
}

/*
 * Starts the part of the window's back buffer under the scissor from the
 * kept sky.  The copy is a drawn quad, not a blit: a blit binds the
 * window's framebuffer anew, and a software renderer runs everything
 * queued so far at every change of the framebuffer, twice a part.  The kept
 * texels are decoded and encoded again on the way, which gives back the
 * very bytes.
 *
 * Depth: the windows clear their own under their text, and otherwise only
 * the ships' models test it.  A part that a model reaches, or reached in
 * the frame shown, has its depth cleared as a frame's start clears it: the
 * quad then lies on the far plane and writes its depth, which is the clear
 * value (a clear cut to a box would be one more quad).  Any other part
 * keeps the depth of the frame shown, which is already the clear value
 * wherever no window's text is, and the copy skips the depth buffer, which
 * a software renderer does far faster.
 */
static void render_skyCopy( void )
{
   render_skyReady();
   gl_screen.cur_fbo = 0;
   glBindFramebuffer( GL_FRAMEBUFFER, 0 );
   render_count.sky_copies++;
   glDisable( GL_BLEND );
   if ( render_partDepth ) {
      render_count.sky_depth++;
      glEnable( GL_DEPTH_TEST );
      glDepthFunc( GL_ALWAYS );
   }
   glUseProgram( render_skyProgram );
   glEnableVertexAttribArray( render_skyVertex );
   gl_vboActivateAttribOffset( gl_squareVBO, render_skyVertex, 2, GL_FLOAT, 0 );
   glActiveTexture( GL_TEXTURE0 );
   glBindTexture( GL_TEXTURE_2D, gl_screen.fbo_tex[0] );
   glUniform1i( render_skyTex, 0 );
   /* The unit square over the whole of clip space, on the far plane. */
   Matrix4 whole = gl_Matrix4_Identity();
   whole.m[0]    = 2.f;
   whole.m[5]    = 2.f;
   whole.m[12]   = -1.f;
   whole.m[13]   = -1.f;
   whole.m[14]   = 1.f;
   gl_Matrix4_Uniform( render_skyProjection, &whole );
   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   glDisableVertexAttribArray( render_skyVertex );
   glUseProgram( 0 );
   if ( render_partDepth ) {
      /* What tests depth counts on the first test's default. */
      glDepthFunc( GL_LESS );
      glDisable( GL_DEPTH_TEST );
   }
   glEnable( GL_BLEND );
}

/*
 * A software renderer bins what it is given on the calling thread and only
 * rasterises it, on its own threads, once flushed: left to the swap, a
 * frame's binning and its rasterising run one after the other.  Handed over
 * after the sky, after what lies under the ships (the back trails of a
 * crowded system are much of a frame's shading) and again after what moves,
 * the earlier steps are shaded while this thread goes on with the later
 * ones.  A frame drawn in parts is small enough that the extra flushes would
 * cost more than they overlap.
 */
static void render_handOver( void )
{
   glFlush();
   render_count.handovers++;
}

/* Draws the scene from the first step to the last pass; with box, a part
 * of it over the kept sky.  whole: the frame is drawn whole, not in parts
 * (a part without a kept sky has no box either). */
static void render_scene( const RenderOps *o, double dt, double rdt, const int *box, int whole )
{
   if ( box != NULL )
      render_skyCopy();
   else
      render_fboStart();
   gl_viewport( gl_view_x, gl_view_y, gl_view_w, gl_view_h );

   if ( box == NULL )
      render_sceneSky( o, dt, rdt );
   if ( whole )
      render_handOver();
   o->spfx( SPFX_LAYER_BACK, dt );
   o->weapons( WEAPON_LAYER_BG, dt );
   if ( whole )
      render_handOver();
   o->pilots( dt );
   o->weapons( WEAPON_LAYER_FG, dt );
   o->spfx( SPFX_LAYER_MIDDLE, dt );
   o->death( dt );
   o->player( dt );
   o->spfx( SPFX_LAYER_FRONT, dt );
   if ( whole )
      render_handOver();
   o->overlays( dt, rdt );
   o->reticles();
   o->pilot_overlays( dt );
   o->hooks_fg();
   o->postprocess( PP_LAYER_GAME, dt );
   o->hud( dt );
   o->postprocess( PP_LAYER_GUI, dt );
   o->overlay_map( dt );
   o->texts( dt );
   o->windows();
   o->postprocess( PP_LAYER_FINAL, dt );
}

void render_all( double dt, double rdt )
{
   if ( !render_opsSet )
      render_setOps( NULL );
   const RenderOps *o = &render_ops;

   RenderStillKey k;
   RenderMoved    moved, depth;
   RenderWhole    why;
   int            box[RENDER_DAMAGE_BOXES][4], nbox = 0;
   int            keyed = render_stillKey( &k, &moved, &depth, &why );
   int            part  = keyed && render_damage( &k, &moved, box, &nbox, &why );
   if ( part && nbox == 0 ) {
      render_count.skipped++;
      return; /* Nothing changed: the frame shown stands. */
   }
   render_countFrame( part, why, box, nbox );
   /* A frame drawn whole is shown whole, but kept where the scene allows
    * the next one to draw only what moves. */
   int keep = !part && keyed && ( gl_screen.caps & OPENGL_PRESENT_PART );
   if ( part ) {
      /* Each part draws the scene again; only the first one steps it, and
       * the sky, when it is drawn to be kept, its own steps. */
      int sky = render_skyCanKeep();
      if ( sky && !render_skyKept )
         render_skyKeep( o, dt, rdt );
      for ( int i = 0; i < nbox; i++ ) {
         gl_clipBase( box[i] );
         render_partDepth = render_boxesMeet( &depth, box[i] ) ||
                            render_boxesMeet( &render_depthLast, box[i] );
         render_scene( o, ( i == 0 ) ? dt : 0., ( i == 0 ) ? rdt : 0., sky ? box[i] : NULL, 0 );
      }
      render_partDepth = 1;
      memcpy( render_presentBox, box, sizeof( box ) );
      render_presentParts = nbox;
   } else {
      render_skyKept = 0;
      render_scene( o, dt, rdt, NULL, 1 );
      render_presentBox[0][0] = render_presentBox[0][1] = 0;
      render_presentBox[0][2]                           = gl_screen.pixel_w;
      render_presentBox[0][3]                           = gl_screen.pixel_h;
      render_presentParts                               = keep ? 1 : 0;
   }
   o->present();
   if ( part )
      gl_clipBase( NULL );
   render_presentParts = 0;

   /* Remembers the frame just shown, as the state stands after drawing it. */
   render_stillValid =
      render_stillKey( &render_stillLast, &render_movedLast, &render_depthLast, &why );
   render_swapsShown = gl_screen.swaps;
   if ( !part ) {
      render_stillDrawn = qorv_ticks();
      render_kept       = keep;
   }
}
