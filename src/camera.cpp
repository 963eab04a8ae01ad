/*
 * The camera.
 */
#include "camera.h"

#include <math.h>

#include "background.h"
#include "conf.h"
#include "gui.h"
#include "nebula.h"
#include "opengl.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "sound.h"
#include "space.h"

/* A look-ahead longer than this (squared) is cut to CAMERA_LOOKAHEAD_CUT. */
#define CAMERA_LOOKAHEAD_MAX2 5000.
#define CAMERA_LOOKAHEAD_CUT 50.
/* A flight ends this close (squared) to its goal. */
#define CAMERA_ARRIVE2 10000.
/* Share of the gap a flight closes per second. */
#define CAMERA_FLY_RATE 25.
/* Parallax of the star layer relative to the dust and puffs. */
#define CAMERA_STAR_PARALLAX 0.001

double camera_X      = 0.; /* Whole run. */
double camera_Y      = 0.; /* Whole run. */
double camera_Z      = 1.; /* Whole run. */
int    zoom_override = 0;  /* Whole run. */

static double       old_X             = 0.; /* Followed pilot's last position. */
static double       old_Y             = 0.;
static double       target_X          = 0.; /* Goal of a flight to a point. */
static double       target_Y          = 0.;
static double       target_Z          = 1.; /* Manual zoom target. */
static unsigned int camera_followpilot = 0;
static int          camera_fly        = 0;
static double       camera_flyspeed   = 0.;

/* Hands the camera to the world conversions. */
static void cam_sync( void )
{
   gl_setCamera( camera_X, camera_Y, camera_Z );
}

/* Moves every parallax layer by the camera's displacement d. */
static void cam_moveLayers( double dx, double dy )
{
   dust_x -= (float)dx;
   dust_y -= (float)dy;
   puff_x -= dx;
   puff_y -= dy;
   star_x -= (float)( CAMERA_STAR_PARALLAX * dx );
   star_y -= (float)( CAMERA_STAR_PARALLAX * dy );
}

static double cam_clampZoom( double zoom, double zfar, double znear )
{
   if ( zoom < zfar )
      return zfar;
   return fmin( znear, zoom );
}

void cam_setZoom( double zoom )
{
   camera_Z = cam_clampZoom( zoom, conf.zoom_far, conf.zoom_near );
   cam_sync();
}

void cam_setZoomTarget( double zoom )
{
   target_Z = cam_clampZoom( zoom, conf.zoom_far, conf.zoom_near );
}

double cam_getZoom( void )
{
   return camera_Z;
}

double cam_getZoomTarget( void )
{
   return target_Z;
}

void cam_getPos( double *x, double *y )
{
   *x = camera_X;
   *y = camera_Y;
}

unsigned int cam_getTarget( void )
{
   return camera_followpilot;
}

void cam_setTargetPilot( unsigned int id, int soft )
{
   camera_followpilot = id;
   if ( soft ) {
      camera_fly      = 1;
      old_X           = camera_X;
      old_Y           = camera_Y;
      camera_flyspeed = (double)soft;
   } else {
      Pilot *p = ( id != 0 ) ? pilot_get( id ) : NULL;
      if ( p != NULL ) {
         camera_X = old_X = p->solid->pos.x;
         camera_Y = old_Y = p->solid->pos.y;
      }
      camera_fly = 0;
   }
   sound_updateListener( camera_X, camera_Y, 0., 0. );
   cam_sync();
}

void cam_setTargetPos( double x, double y, int soft )
{
   camera_followpilot = 0;
   if ( soft ) {
      target_X        = x;
      target_Y        = y;
      camera_fly      = 1;
      old_X           = camera_X;
      old_Y           = camera_Y;
      camera_flyspeed = (double)soft;
   } else {
      camera_X = old_X = x;
      camera_Y = old_Y = y;
      camera_fly       = 0;
   }
   sound_updateListener( camera_X, camera_Y, 0., 0. );
   cam_sync();
}

/* Moves the zoom towards a goal at most zoom_speed per second, out twice as fast. */
static void cam_stepZoom( double goal, double zfar, double znear, double dt )
{
   double e = fmax( -conf.zoom_speed, fmin( conf.zoom_speed, goal - camera_Z ) );
   double x = dt / dt_mod * e;
   if ( x < 0. )
      x *= 2.;
   camera_Z = camera_Z + x;
   if ( camera_Z < zfar )
      camera_Z = zfar;
   else if ( camera_Z > znear )
      camera_Z = znear;
}

static void cam_updateManualZoom( double dt )
{
   if ( player.p == NULL )
      return;
   cam_stepZoom( target_Z, conf.zoom_far, conf.zoom_near, dt );
}

/*
 * Automatic zoom: close enough to keep the followed pilot's target (with a
 * margin of its sprite) on screen, never beyond the configured limits, and
 * in a nebula never further out than one can see.
 */
static void cam_updatePilotZoom( const Pilot *follow, const Pilot *target,
                                 double dt )
{
   double zfar  = conf.zoom_far;
   double znear = conf.zoom_near;
   double f     = 0.;
   int    nebu  = ( cur_system != NULL && cur_system->nebu_density > 0. );
   if ( nebu ) {
      double sight = nebu_getSightRadius();
      f = fmin( gl_screen.logical_w, gl_screen.logical_h ) / 2. /
          ( sight > 0. ? sight : 1. );
   }
   if ( nebu && f >= zfar ) {
      if ( znear < f )
         zfar = znear;
      else {
         zfar  = f;
         znear = fmax( znear, f );
      }
   } else
      znear = fmax( znear, zfar );

   double goal = znear;
   if ( target != NULL ) {
      double sw = ( target->ship != NULL && target->ship->gfx_space != NULL )
                      ? target->ship->gfx_space->sw
                      : 0.;
      double sh = sw;
      double gy = gl_screen.logical_h * 0.5 /
                  ( fabs( target->solid->pos.y - follow->solid->pos.y + gui_yoff ) +
                    2. * sh );
      double gx = gl_screen.logical_w * 0.5 /
                  ( fabs( target->solid->pos.x - follow->solid->pos.x + gui_xoff ) +
                    2. * sw );
      goal = fmin( gy, gx );
   }
   cam_stepZoom( goal, zfar, znear, dt );
}

static int cam_manualZoom( void )
{
   return conf.zoom_manual || zoom_override;
}

/* Flies towards (x, y) at most camera_flyspeed units per second. */
static void cam_updateFly( double x, double y, double dt )
{
   double k  = camera_flyspeed * dt;
   double sx = CAMERA_FLY_RATE * dt * ( x - camera_X );
   double sy = CAMERA_FLY_RATE * dt * ( y - camera_Y );
   double m  = hypot( sx, sy );
   if ( m > k && m > 0. ) {
      sx *= k / m;
      sy *= k / m;
   }
   camera_X += sx;
   camera_Y += sy;
   cam_moveLayers( sx, sy );
   double dx = x - camera_X;
   double dy = y - camera_Y;
   if ( dx * dx + dy * dy < CAMERA_ARRIVE2 ) {
      camera_fly = 0;
      old_X      = camera_X;
      old_Y      = camera_Y;
   }
}

/* Follows a pilot with look-ahead and smoothing. */
static void cam_updatePilot( Pilot *p, double dt )
{
   double px = p->solid->pos.x, py = p->solid->pos.y;
   double vx = p->solid->vel.x, vy = p->solid->vel.y;
   double cx = camera_X - old_X + px;
   double cy = camera_Y - old_Y + py;

   double tx = 0., ty = 0.;
   Pilot *target = NULL;
   if ( !pilot_isFlag( p, PILOT_HYPERSPACE ) && p->target != p->id ) {
      target = pilot_get( p->target );
      if ( target != NULL ) {
         tx = target->solid->pos.x - px;
         ty = target->solid->pos.y - py;
      }
   }
   double prevx = old_X, prevy = old_Y;
   old_X = px;
   old_Y = py;

   /* Look ahead along the motion, less the more it points backwards. */
   double ux = 1.5 * vx, uy = 1.5 * vy;
   double k  = 0.;
   if ( ux != 0. || uy != 0. )
      k = ( M_PI - fabs( angle_diff( atan2( uy, ux ), p->solid->dir ) ) ) / M_PI;
   double lx = k * ux + tx;
   double ly = k * uy + ty;
   double l2 = lx * lx + ly * ly;
   if ( l2 > CAMERA_LOOKAHEAD_MAX2 ) {
      double l = sqrt( l2 );
      lx *= CAMERA_LOOKAHEAD_CUT / l;
      ly *= CAMERA_LOOKAHEAD_CUT / l;
   }

   double m  = dt * 0.5 / dt_mod;
   double sx = ( lx + prevx - camera_X ) * m;
   double sy = ( ly + prevy - camera_Y ) * m;
   double nx = cx + sx, ny = cy + sy;
   cam_moveLayers( nx - camera_X, ny - camera_Y );
   camera_X = nx;
   camera_Y = ny;

   if ( cam_manualZoom() )
      cam_updateManualZoom( dt );
   else
      cam_updatePilotZoom( p, target, dt );
   sound_updateListener( px, py, vx, vy );
}

void cam_update( double dt )
{
   int nopilot = 0;
   if ( camera_fly ) {
      Pilot *p = ( camera_followpilot != 0 ) ? pilot_get( camera_followpilot )
                                             : NULL;
      if ( p != NULL ) {
         cam_updateFly( p->solid->pos.x, p->solid->pos.y, dt );
         if ( cam_manualZoom() )
            cam_updateManualZoom( dt );
         else
            cam_updatePilotZoom( p, NULL, dt );
         sound_updateListener( p->solid->pos.x, p->solid->pos.y,
                               p->solid->vel.x, p->solid->vel.y );
      } else {
         if ( camera_followpilot != 0 ) {
            camera_followpilot = 0;
            camera_fly         = 0;
         } else
            cam_updateFly( target_X, target_Y, dt );
         nopilot = 1;
      }
   } else {
      Pilot *p = ( camera_followpilot != 0 ) ? pilot_get( camera_followpilot )
                                             : NULL;
      if ( p != NULL )
         cam_updatePilot( p, dt );
      else {
         camera_followpilot = 0;
         nopilot            = 1;
      }
   }
   if ( nopilot ) {
      if ( cam_manualZoom() )
         cam_updateManualZoom( dt );
      /* Not a true velocity: only the Doppler effect uses it. */
      sound_updateListener( camera_X, camera_Y, ( old_X - camera_X ) * dt,
                            ( old_Y - camera_Y ) * dt );
   }
   cam_sync();
}
