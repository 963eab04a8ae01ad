/*
 * Script module kelv.
 */
#include "qlua_kelv.h"

#include <SDL2/SDL_timer.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "conf.h"
#include "event.h"
#include "hook.h"
#include "input.h"
#include "gettext.h"
#include "land.h"
#include "mission.h"
#include "player.h"
#include "qorv.h"
#include "qlua_faction.h"

#define KELV_VERSION "0.12.0"
/* Bytes of the name of a hook stack a script raises. */
#define KELV_HOOK_NAME_MAX 1024

// Returns two values in every case: the program's own version string, then player.loaded_version.
// A null loaded_version is pushed as an explicit nil, so the returned count of 2 stays true to the
// stack.
static int kelvL_version( lua_State *L )
{
   lua_pushstring( L, KELV_VERSION );
   if ( player.loaded_version != NULL )
      lua_pushstring( L, player.loaded_version );
   else
      lua_pushnil( L );
   return 2;
}

static int kelvL_language( lua_State *L )
{
   const char *lang = gettext_getLanguage();
   // A null or empty language name is reported as "en", so callers get a usable code without
   // testing for nil or "".
   lua_pushstring( L, ( lang != NULL && lang[0] != '\0' ) ? lang : "en" );
   return 1;
}

static int kelvL_lastplayed( lua_State *L )
{
   // difftime yields seconds and 86400 is the seconds in a day, so the result is in days with a
   // fraction: 129600 seconds gives 1.5. A last_played later than the current clock gives a
   // negative number.
   lua_pushnumber( L, difftime( time( NULL ), player.last_played ) / 86400. );
   return 1;
}

static int kelvL_ticks( lua_State *L )
{
   lua_pushnumber( L, qorv_ticks() );
   return 1;
}

static int kelvL_keyGet( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   char        buf[128];
   // Terminated before the call, so that a lookup which writes nothing yields an empty string and
   // not indeterminate bytes.
   buf[0] = '\0';
   input_getKeybindDisplay( name, buf, sizeof( buf ) );
   lua_pushstring( L, buf );
   return 1;
}

/* Sets the disabled flag of the named binding, or of all when name is null. */
static void kelv_keyDisable( const char *name, int disabled )
{
   // The index found in keybind_info is used on input_keybinds, so both arrays must keep the same
   // order. The loop ends at the entry with a null name. A name that matches nothing changes
   // nothing and raises no error.
   for ( int i = 0; keybind_info[i].name != NULL; i++ )
      if ( name == NULL || strcmp( keybind_info[i].name, name ) == 0 )
         input_keybinds[i].disabled = disabled;
}

static int kelvL_keyEnable( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *name = luaL_checkstring( L, 1 );
   // The script passes "enabled" while the helper takes "disabled", hence the negation. A missing
   // second argument reads as false, so keyEnable( name ) alone disables the binding.
   kelv_keyDisable( name, !lua_toboolean( L, 2 ) );
   return 0;
}

static int kelvL_keyEnableAll( lua_State *L )
{
   QLUA_CHECKRW( L );
   kelv_keyDisable( NULL, 0 );
   return 0;
}

static int kelvL_keyDisableAll( lua_State *L )
{
   QLUA_CHECKRW( L );
   kelv_keyDisable( NULL, 1 );
   return 0;
}

/* Hook parameter of one script argument; raises for types hooks cannot carry. */
static HookParam kelv_hookParam( lua_State *L, int ind )
{
   HookParam p;
   memset( &p, 0, sizeof( p ) );
   // Switches on the actual type, not on what Lua could convert: the string "12" travels as a
   // string, not as the number 12.
   switch ( lua_type( L, ind ) ) {
   case LUA_TNIL:
      p.type = HOOK_PARAM_NIL;
      break;
   case LUA_TNUMBER:
      p.type  = HOOK_PARAM_NUMBER;
      p.u.num = lua_tonumber( L, ind );
      break;
   case LUA_TBOOLEAN:
      p.type = HOOK_PARAM_BOOL;
      p.u.b  = lua_toboolean( L, ind );
      break;
   case LUA_TSTRING:
      p.type  = HOOK_PARAM_STRING;
      // Borrowed, not copied: the pointer belongs to the Lua string at ind and holds only while
      // that value is kept alive. kelvL_hookTrigger leaves its arguments on the stack until the
      // hook has been queued.
      p.u.str = lua_tostring( L, ind );
      break;
   case LUA_TUSERDATA:
      /* Handles are told apart by their type's metatable. */
      if ( qlua_isValue( L, ind, "pilot" ) ) {
         p.type = HOOK_PARAM_PILOT;
         p.u.lp = *(const uint32_t *)lua_touserdata( L, ind );
         break;
      }
      if ( lua_isfaction( L, ind ) ) {
         p.type = HOOK_PARAM_FACTION;
         p.u.lf = lua_tofaction( L, ind );
         break;
      }
      if ( qlua_isValue( L, ind, "planet" ) ) {
         p.type = HOOK_PARAM_ASSET;
         p.u.la = *(const int32_t *)lua_touserdata( L, ind );
         break;
      }
      if ( qlua_isValue( L, ind, "jump" ) ) {
         p.type = HOOK_PARAM_JUMP;
         // Reads the handle's payload directly. lua_pushjump handles carry a LuaJump (srcid, then
         // destid), so HookJump has to keep that same layout.
         p.u.lj = *(const HookJump *)lua_touserdata( L, ind );
         break;
      }
      // A userdata that is none of the four handle types ends in the same error as tables,
      // functions and threads.
      [[fallthrough]];
   default:
      luaL_error( L, _( "Unsupported Lua hook paramater type '%s'!" ),
                  luaL_typename( L, ind ) );
   }
   return p;
}

// Queues the hook stack named by the first argument, passing the remaining arguments as its
// parameters. Errors in the name, a parameter's type or the memory needed are raised before the
// queue is touched, so a failed call leaves nothing half queued.
static int kelvL_hookTrigger( lua_State *L )
{
   size_t      len;
   const char *name = luaL_checklstring( L, 1, &len );
   /* The name of a hook stack is a word the pack's scripts chose. */
   if ( len > KELV_HOOK_NAME_MAX )
      return luaL_error( L, _( "A hook's name may have %d bytes at most." ), KELV_HOOK_NAME_MAX );
   HookParam   params[HOOK_MAX_PARAM];
   // One slot is held back for the sentinel, and arguments past that limit are dropped without a
   // type check. With a name and two arguments the top is 3 and n is 2: stack slots 2 and 3 fill
   // params[0] and params[1], and the sentinel goes to params[2].
   int         n = lua_gettop( L ) - 1;
   if ( n > HOOK_MAX_PARAM - 1 )
      n = HOOK_MAX_PARAM - 1;
   /* Every argument is checked before anything is queued. */
   for ( int i = 0; i < n; i++ )
      params[i] = kelv_hookParam( L, i + 2 );
   // Marks the end of the list. Elements after it are uninitialised, so whoever walks params must
   // stop here.
   params[n].type = HOOK_PARAM_SENTINEL;

   // Without a live player ship the request is dropped silently. This comes after the conversion,
   // so a bad argument raises an error whether or not there is a ship.
   if ( player.p == NULL || player_isFlag( PLAYER_DESTROYED ) )
      return 0;

   /* Always queued: it runs when the hook queue is next processed.  What
    * the queue keeps of it counts as the script's until then. */
   qlua_memEnsure( L, hookQueue_bytes( name, params ) );
   // Must follow qlua_memEnsure, which may raise. That call gives back at once what it reserved:
   // it tests for room and leaves no bytes counted.
   hookQueue_append( name, params, 1 );
   return 0;
}

/* The console's newly started bar characters show at once. */
static void kelv_regenBar( lua_State *L )
{
   qlua_getenv( __QLUA_CURENV, "__cli" );
   int cli = lua_toboolean( L, -1 );
   // Leaves the stack as it was found, so callers can push their result straight afterwards.
   lua_pop( L, 1 );
   if ( cli && landed && land_loaded )
      bar_genList( 0 );
}

static int kelvL_missionStart( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *name = luaL_checkstring( L, 1 );
   int         ret  = mission_start( name );
   // Done whatever ret says, before the result is pushed.
   kelv_regenBar( L );
   /* A mission that accepted itself while starting has started too. */
   lua_pushboolean( L, ret == 0 || ret == 3 );
   return 1;
}

static int kelvL_eventStart( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *name = luaL_checkstring( L, 1 );
   int         id   = event_dataID( name );
   // An unknown event name gives a negative id, which becomes a false result, not a script error.
   int         ret  = ( id >= 0 ) ? event_create( id, NULL ) : -1;
   kelv_regenBar( L );
   lua_pushboolean( L, ret == 0 );
   return 1;
}

// Expects the table on top of the stack. Once the value is pushed the table is at -2, and
// lua_setfield pops the value again. Assigning nil leaves the key absent, so a null string reads
// as nil in the script.
static void kelv_setString( lua_State *L, const char *key, const char *val )
{
   if ( val != NULL )
      lua_pushstring( L, val );
   else
      lua_pushnil( L );
   lua_setfield( L, -2, key );
}

static void kelv_setNumber( lua_State *L, const char *key, double val )
{
   lua_pushnumber( L, val );
   lua_setfield( L, -2, key );
}

// Any non-zero val becomes true, so flags held as integers reach scripts as real booleans.
static void kelv_setBool( lua_State *L, const char *key, int val )
{
   lua_pushboolean( L, val );
   lua_setfield( L, -2, key );
}

// Builds a fresh table on each call, a snapshot of the settings. A script that writes to it
// changes neither conf nor the table another call returns.
static int kelvL_conf( lua_State *L )
{
   lua_newtable( L );
   kelv_setString( L, "data", conf.data );
   kelv_setString( L, "language", conf.language );
   kelv_setNumber( L, "fsaa", conf.fsaa );
   kelv_setBool( L, "vsync", conf.vsync );
   kelv_setNumber( L, "width", conf.width );
   kelv_setNumber( L, "height", conf.height );
   kelv_setNumber( L, "scalefactor", conf.scalefactor );
   kelv_setNumber( L, "nebu_scale", conf.nebu_scale );
   kelv_setBool( L, "fullscreen", conf.fullscreen );
   kelv_setBool( L, "modesetting", conf.modesetting );
   kelv_setBool( L, "borderless", conf.borderless );
   kelv_setBool( L, "minimize", conf.minimize );
   kelv_setBool( L, "colorblind", conf.colorblind );
   kelv_setNumber( L, "bg_brightness", conf.bg_brightness );
   kelv_setNumber( L, "gamma_correction", conf.gamma_correction );
   kelv_setBool( L, "showfps", conf.showfps );
   kelv_setNumber( L, "maxfps", conf.maxfps );
   kelv_setBool( L, "showpause", conf.showpause );
   kelv_setBool( L, "al_efx", conf.al_efx );
   kelv_setBool( L, "nosound", conf.nosound );
   kelv_setNumber( L, "sound", conf.sound );
   kelv_setNumber( L, "music", conf.music );
   kelv_setNumber( L, "map_overlay_opacity", conf.map_overlay_opacity );
   kelv_setNumber( L, "repeat_delay", conf.repeat_delay );
   kelv_setNumber( L, "repeat_freq", conf.repeat_freq );
   kelv_setBool( L, "zoom_manual", conf.zoom_manual );
   kelv_setNumber( L, "zoom_far", conf.zoom_far );
   kelv_setNumber( L, "zoom_near", conf.zoom_near );
   kelv_setNumber( L, "zoom_speed", conf.zoom_speed );
   kelv_setNumber( L, "zoom_stars", conf.zoom_stars );
   kelv_setNumber( L, "font_size_console", conf.font_size_console );
   kelv_setNumber( L, "font_size_intro", conf.font_size_intro );
   kelv_setNumber( L, "font_size_def", conf.font_size_def );
   kelv_setNumber( L, "font_size_small", conf.font_size_small );
   kelv_setNumber( L, "compression_velocity", conf.compression_velocity );
   kelv_setNumber( L, "compression_mult", conf.compression_mult );
   kelv_setBool( L, "redirect_file", conf.redirect_file );
   kelv_setBool( L, "save_compress", conf.save_compress );
   kelv_setNumber( L, "doubletap_afterburn", conf.doubletap_afterburn );
   kelv_setNumber( L, "mouse_doubleclick", conf.mouse_doubleclick );
   kelv_setNumber( L, "autonav_abort", conf.autonav_abort );
   kelv_setBool( L, "devmode", conf.devmode );
   kelv_setBool( L, "devautosave", conf.devautosave );
   kelv_setBool( L, "conf_nosave", conf.conf_nosave );
   kelv_setBool( L, "fpu_except", conf.fpu_except );
   kelv_setString( L, "dev_save_sys", conf.dev_save_sys );
   kelv_setString( L, "dev_save_map", conf.dev_save_map );
   kelv_setString( L, "dev_save_asset", conf.dev_save_asset );
   return 1;
}

static int kelvL_cache( lua_State *L )
{
   // Pushes the registry's table itself, not a copy, so what one script stores there is seen by
   // the others that ask for it.
   lua_rawgeti( L, LUA_REGISTRYINDEX, cache_table );
   return 1;
}

// The keys are the names scripts call. The null pair ends the list for the registering code, so
// new entries go before it.
const luaL_Reg kelv_methods[] = {
   { "version", kelvL_version },
   { "language", kelvL_language },
   { "lastplayed", kelvL_lastplayed },
   { "ticks", kelvL_ticks },
   { "keyGet", kelvL_keyGet },
   { "keyEnable", kelvL_keyEnable },
   { "keyEnableAll", kelvL_keyEnableAll },
   { "keyDisableAll", kelvL_keyDisableAll },
   { "eventStart", kelvL_eventStart },
   { "missionStart", kelvL_missionStart },
   { "hookTrigger", kelvL_hookTrigger },
   { "conf", kelvL_conf },
   { "cache", kelvL_cache },
   { 0, 0 } };
