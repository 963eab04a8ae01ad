/*
 * Script module player.  Calls that need the player's ship do nothing and
 * return nothing while there is none.
 */
#include "qlua_player.h"

#include <math.h>

#include "colour.h"
#include "conf.h"
#include "gui.h"
#include "land.h"
#include "map_overlay.h"
#include "omsg.h"
#include "opengl.h"
#include "player.h"
#include "qlua_pilot.h"
#include "qlua_planet.h"
#include "qorv.h"
#include "space.h"

#define OMSG_FONT_DEFAULT 16

static int playerL_getname( lua_State *L )
{
   lua_pushstring( L, player.name != NULL ? player.name : "" );
   return 1;
}

static int playerL_getPilot( lua_State *L )
{
   lua_pushpilot( L, 1 );
   return 1;
}

static int playerL_isLanded( lua_State *L )
{
   lua_pushboolean( L, landed );
   return 1;
}

static int playerL_autonav( lua_State *L )
{
   lua_pushboolean( L, player_isFlag( PLAYER_AUTONAV ) );
   return 1;
}

static int playerL_dt_mod( lua_State *L )
{
   lua_pushnumber( L, dt_mod );
   return 1;
}

static int playerL_msg( lua_State *L )
{
   QLUA_CHECKRW( L );
   player_messageRaw( luaL_checkstring( L, 1 ) );
   return 0;
}

static int playerL_msgClear( lua_State *L )
{
   QLUA_CHECKRW( L );
   mesg_clear();
   return 0;
}

static int playerL_omsgAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *str      = luaL_checkstring( L, 1 );
   double      duration = luaL_checknumber( L, 2 );
   int         size     = luaL_optinteger( L, 3, OMSG_FONT_DEFAULT );
   lua_pushnumber( L, omsg_add( str, duration, size, &cWhite ) );
   return 1;
}

static int playerL_omsgChange( lua_State *L )
{
   QLUA_CHECKRW( L );
   unsigned int id       = luaL_checkinteger( L, 1 );
   const char  *str      = luaL_checkstring( L, 2 );
   double       duration = luaL_checknumber( L, 3 );
   lua_pushboolean( L, omsg_change( id, str, duration ) );
   return 1;
}

static int playerL_omsgRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   omsg_rm( luaL_checkinteger( L, 1 ) );
   return 0;
}

static int playerL_allowSave( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( lua_gettop( L ) > 0 && !lua_toboolean( L, 1 ) )
      player_setFlag( PLAYER_NOSAVE );
   else
      player_rmFlag( PLAYER_NOSAVE );
   return 0;
}

/* The landing itself happens in the next frame. */
int playerL_land( lua_State *L )
{
   QLUA_CHECKRW( L );
   Planet *p            = luaL_validplanet( L, 1 );
   space_landQueuePlanet = p;
   return 0;
}

/*
 * Cinematics: the game runs at the player's own pace, and unless the HUD is
 * kept, it is hidden and the game view takes the whole window.
 */
int playerL_cinematics( lua_State *L )
{
   QLUA_CHECKRW( L );
   int enable = ( lua_gettop( L ) < 1 ) ? 1 : lua_toboolean( L, 1 );
   int gui = 0, no2x = 0;
   if ( lua_gettop( L ) >= 2 && !lua_isnil( L, 2 ) ) {
      if ( !lua_istable( L, 2 ) )
         return luaL_error( L, _( "Second parameter to cinematics should be a table "
                                  "of options or omitted!" ) );
      lua_getfield( L, 2, "gui" );
      gui = lua_toboolean( L, -1 );
      lua_getfield( L, 2, "no2x" );
      no2x = lua_toboolean( L, -1 );
      lua_pop( L, 2 );
   }
   if ( enable ) {
      player_setFlag( PLAYER_CINEMATICS );
      ovr_open     = 0;
      player.speed = 1.;
      dt_mod       = 1.;
      if ( !gui ) {
         player_setFlag( PLAYER_CINEMATICS_GUI );
         gl_view_x = 0;
         gl_view_y = 0;
         gl_view_w = gl_screen.vp_w;
         gl_view_h = gl_screen.vp_h;
      }
      if ( no2x )
         player_setFlag( PLAYER_CINEMATICS_2X );
   } else {
      player_rmFlag( PLAYER_CINEMATICS );
      player_rmFlag( PLAYER_CINEMATICS_GUI );
      player_rmFlag( PLAYER_CINEMATICS_2X );
      dt_mod = conf.dt_mod * player.speed;
      gui_load( gui_pick() );
   }
   return 0;
}

const luaL_Reg playerL_methods[] = {
   { "name", playerL_getname },
   { "pilot", playerL_getPilot },
   { "isLanded", playerL_isLanded },
   { "autonav", playerL_autonav },
   { "dt_mod", playerL_dt_mod },
   { "msg", playerL_msg },
   { "msgClear", playerL_msgClear },
   { "omsgAdd", playerL_omsgAdd },
   { "omsgChange", playerL_omsgChange },
   { "omsgRm", playerL_omsgRm },
   { "allowSave", playerL_allowSave },
   { "land", playerL_land },
   { "cinematics", playerL_cinematics },
   { 0, 0 },
};
