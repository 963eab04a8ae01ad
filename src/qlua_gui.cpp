/*
 * Script module gui.
 *
 * Every call except overlayOpen changes what the engine draws, so each
 * refuses a read-only environment.
 */
#include "qlua_gui.h"

#include <strings.h>

#include "gettext.h"
#include "gui.h"
#include "map_overlay.h"
#include "menu.h"
#include "omsg.h"
#include "osd.h"
#include "qorv.h"

// Lets a script place and switch the parts of the HUD that the engine draws. Each function reads
// its arguments from the Lua stack and then either hands them to the gui, osd, omsg, menu or
// overlay code, or writes an engine global such as fps_x, gui_mesg_w or gui_radar.closed. No state
// is kept here, so a later call simply replaces what an earlier one set. The table at the end ties
// the script names to the functions.
static int guiL_viewport( lua_State *L )
{
   QLUA_CHECKRW( L );
   gui_setViewport( luaL_checknumber( L, 1 ), luaL_checknumber( L, 2 ),
                    luaL_checknumber( L, 3 ), luaL_checknumber( L, 4 ) );
   return 0;
}

static int guiL_fpsPos( lua_State *L )
{
   QLUA_CHECKRW( L );
   fps_x = luaL_checknumber( L, 1 );
   fps_y = luaL_checknumber( L, 2 );
   return 0;
}

static int guiL_osdInit( lua_State *L )
{
   QLUA_CHECKRW( L );
   // The casts drop the fraction, so 10.9 arrives as 10.
   osd_setup( (int)luaL_checknumber( L, 1 ), (int)luaL_checknumber( L, 2 ),
              (int)luaL_checknumber( L, 3 ), (int)luaL_checknumber( L, 4 ) );
   return 0;
}

static int guiL_mesgInit( lua_State *L )
{
   QLUA_CHECKRW( L );
   gui_mesg_w     = (int)luaL_checknumber( L, 1 );
   gui_mesg_x     = (int)luaL_checknumber( L, 2 );
   gui_mesg_y     = (int)luaL_checknumber( L, 3 );
   // Only the line count may be left out; it is then 5.
   gui_mesg_lines = (int)luaL_optnumber( L, 4, 5. );
   return 0;
}

static int guiL_omsgInit( lua_State *L )
{
   QLUA_CHECKRW( L );
   // The script's first argument goes last: a call with (400, 10, 20) reaches omsg_position as
   // (10, 20, 400).
   omsg_position( (int)luaL_checknumber( L, 2 ), (int)luaL_checknumber( L, 3 ),
                  (int)luaL_checknumber( L, 1 ) );
   return 0;
}

static int guiL_radarInit( lua_State *L )
{
   QLUA_CHECKRW( L );
   int circle = lua_toboolean( L, 1 );
   int w      = (int)luaL_checknumber( L, 2 );
   // A circle takes its one size for both sides and never reads argument 3, so (true, 80) gives 80
   // by 80, while a rectangle without a height raises an error.
   int h      = circle ? w : (int)luaL_checknumber( L, 3 );
   gui_radarInit( circle, w, h );
   lua_pushinteger( L, 0 );
   return 1;
}

static int guiL_radarOpen( lua_State *L )
{
   QLUA_CHECKRW( L );
   gui_radar.closed = 0;
   return 0;
}

static int guiL_radarClose( lua_State *L )
{
   QLUA_CHECKRW( L );
   gui_radar.closed = 1;
   return 0;
}

static int guiL_radarRender( lua_State *L )
{
   QLUA_CHECKRW( L );
   gui_radarRender( luaL_checknumber( L, 1 ), luaL_checknumber( L, 2 ) );
   return 0;
}

/* An optional boolean that is true when absent. */
static int gui_optEnable( lua_State *L )
{
   // Only a missing argument counts as absent: f() gives true, but f(nil) and f(false) give false.
   return lua_isnone( L, 1 ) || lua_toboolean( L, 1 );
}

static int guiL_mouseClickEnable( lua_State *L )
{
   QLUA_CHECKRW( L );
   gui_L_mclick = gui_optEnable( L );
   return 0;
}

static int guiL_mouseMoveEnable( lua_State *L )
{
   QLUA_CHECKRW( L );
   gui_L_mmove = gui_optEnable( L );
   return 0;
}

static int guiL_menuInfo( lua_State *L )
{
   // The position in this list is the tab number given to gui_menuInfo, so the order matters:
   // "cargo" is 3.
   static const char *windows[] = { "main",     "ship",      "weapons", "cargo",
                                    "missions", "standings", "shiplog" };
   QLUA_CHECKRW( L );
   const char *name = luaL_optstring( L, 1, "main" );
   int         tab  = -1;
   for ( int i = 0; i < (int)( sizeof( windows ) / sizeof( windows[0] ) ); i++ )
      if ( strcasecmp( name, windows[i] ) == 0 )
         tab = i;
   // Tested before menu_open, so a wrong name raises an error even while a menu is open.
   if ( tab < 0 )
      return luaL_error( L, _( "Invalid ship computer window name '%s'." ), name );
   // With a menu already open the request is dropped silently.
   if ( menu_open )
      return 0;
   gui_menuInfo( tab );
   return 0;
}

static int guiL_menuSmall( lua_State *L )
{
   QLUA_CHECKRW( L );
   menu_small();
   return 0;
}

static int guiL_overlayOpen( lua_State *L )
{
   lua_pushboolean( L, ovr_isOpen() );
   return 1;
}

static int guiL_setMapOverlayBounds( lua_State *L )
{
   QLUA_CHECKRW( L );
   ovr_setBounds( (int)luaL_checknumber( L, 1 ), (int)luaL_checknumber( L, 2 ),
                  (int)luaL_checknumber( L, 3 ), (int)luaL_checknumber( L, 4 ) );
   return 0;
}

const luaL_Reg guiL_methods[] = {
   { "viewport", guiL_viewport },
   { "fpsPos", guiL_fpsPos },
   { "osdInit", guiL_osdInit },
   { "mesgInit", guiL_mesgInit },
   { "omsgInit", guiL_omsgInit },
   { "radarInit", guiL_radarInit },
   { "radarOpen", guiL_radarOpen },
   { "radarClose", guiL_radarClose },
   { "radarRender", guiL_radarRender },
   { "mouseClickEnable", guiL_mouseClickEnable },
   { "mouseMoveEnable", guiL_mouseMoveEnable },
   { "menuInfo", guiL_menuInfo },
   { "menuSmall", guiL_menuSmall },
   { "overlayOpen", guiL_overlayOpen },
   { "setMapOverlayBounds", guiL_setMapOverlayBounds },
   { 0, 0 } };
