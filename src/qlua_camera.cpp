/*
 * Script module camera.
 *
 * Script zooms are the reciprocal of the engine's camera_Z, so a script
 * zoom of 2 shows twice as much of the system.
 */
#include "qlua_camera.h"

#include "camera.h"
#include "conf.h"
#include "pilot.h"
#include "player.h"
#include "qlua_pilot.h"
#include "qlua_vec2.h"
#include "spfx.h"

#define CAMERA_DEFAULT_SPEED 2500

static int camL_set( lua_State *L )
{
   QLUA_CHECKRW( L );
   // The third argument counts only when the second is true: set(v, true) passes 2500, while
   // set(v, false, 900) passes 0.
   int speed = lua_toboolean( L, 2 )
                  ? (int)luaL_optinteger( L, 3, CAMERA_DEFAULT_SPEED )
                  : 0;
   if ( lua_isvector( L, 1 ) ) {
      const Vec2 *v = lua_tovector( L, 1 );
      cam_setTargetPos( v->x, v->y, speed );
      return 0;
   }
   // Id 0 stands for nobody to follow. An argument that is neither a vector nor a pilot, or none
   // at all, falls back to the player's pilot, and without a player the camera target stays as it
   // was.
   unsigned int id = 0;
   if ( lua_ispilot( L, 1 ) )
      id = *lua_topilot( L, 1 );
   else if ( player.p != NULL )
      id = player.p->id;
   /* A pilot that is gone leaves the camera where it is. */
   if ( id != 0 && pilot_get( id ) != NULL )
      cam_setTargetPilot( id, speed );
   return 0;
}

static int camL_get( lua_State *L )
{
   Vec2 v;
   vect_cset( &v, camera_X, camera_Y );
   lua_pushvector( L, v );
   return 1;
}

static int camL_setZoom( lua_State *L )
{
   QLUA_CHECKRW( L );
   double zoom = luaL_optnumber( L, 1, -1. );
   // A missing zoom reads as -1 and so drops the override, as does zero, which keeps the division
   // from ever seeing it. setZoom(2) hands the camera 0.5.
   if ( zoom > 0. ) {
      zoom_override = 1;
      if ( lua_toboolean( L, 2 ) )
         cam_setZoom( 1. / zoom );
      else
         cam_setZoomTarget( 1. / zoom );
   } else {
      zoom_override = 0;
      cam_setZoomTarget( 1. );
   }
   return 0;
}

static int camL_getZoom( lua_State *L )
{
   // Current, far and near zoom, in that order, inverted like the input of setZoom, so a script
   // can pass a result straight back.
   lua_pushnumber( L, 1. / camera_Z );
   lua_pushnumber( L, 1. / conf.zoom_far );
   lua_pushnumber( L, 1. / conf.zoom_near );
   return 3;
}

static int camL_shake( lua_State *L )
{
   QLUA_CHECKRW( L );
   double amplitude = 1.;
   // A missing amplitude means 1. A numeric string passes lua_isnumber and is converted; other
   // types raise before anything shakes.
   if ( !lua_isnoneornil( L, 1 ) ) {
      if ( !lua_isnumber( L, 1 ) )
         return QLUA_INVALID_PARAMETER( L );
      amplitude = lua_tonumber( L, 1 );
   }
   spfx_shake( amplitude );
   return 0;
}

const luaL_Reg cameraL_methods[] = {
   { "set", camL_set },
   { "get", camL_get },
   { "setZoom", camL_setZoom },
   { "getZoom", camL_getZoom },
   { "shake", camL_shake },
   { 0, 0 } };
