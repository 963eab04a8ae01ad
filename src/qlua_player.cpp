/*
 * Script module player.  Calls that need the player's ship do nothing and
 * return nothing while there is none.
 */
#include "qlua_player.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "array.h"
#include "comm.h"
#include "board.h"
#include "colour.h"
#include "conf.h"
#include "dialogue.h"
#include "equipment.h"
#include "event.h"
#include "gui.h"
#include "hook.h"
#include "land.h"
#include "land_outfits.h"
#include "log.h"
#include "map.h"
#include "map_overlay.h"
#include "mission.h"
#include "omsg.h"
#include "opengl.h"
#include "outfit.h"
#include "pgrid.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qlua_colour.h"
#include "qlua_outfit.h"
#include "qlua_pilot.h"
#include "qlua_planet.h"
#include "qlua_ship.h"
#include "qlua_system.h"
#include "scriptdir.h"
#include "qlua_vec2.h"
#include "qorv.h"
#include "qstring.h"
#include "qxml_lua.h"
#include "space.h"
#include "toolkit.h"

#define OMSG_FONT_DEFAULT 16

/* Credits never leave [0, 2^53], where a double still counts every credit. */
static const double CREDITS_LIMIT = 9007199254740992.;

/* The flown ship, or null: most calls quietly do nothing without it. */
static Pilot *playerL_ship( void )
{
   return player.p;
}

/* Refreshes the outfitter and equipment lists, and the ship list when asked. */
static void playerL_refreshLists( int ships )
{
   outfits_updateEquipmentOutfits();
   if ( ships && landed && equipment_wid != 0 )
      equipment_regenLists( equipment_wid, 1, 1 );
}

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
   lua_Integer size     = luaL_optinteger( L, 3, OMSG_FONT_DEFAULT );
   const Colour *col    = lua_iscolour( L, 4 ) ? lua_tocolour( L, 4 ) : &cWhite;
   if ( size < OMSG_FONT_MIN || size > OMSG_FONT_MAX )
      return qlua_error( L, _( "font size %.0f is out of range (%d to %d)." ), (double)size,
                         OMSG_FONT_MIN, OMSG_FONT_MAX );
   /* The message counts what it keeps itself, once it is known to fit. */
   qlua_memEnsure( L, omsg_textCost( str ) + omsg_fontCost( (int)size ) );
   lua_pushnumber( L, omsg_add( str, duration, (int)size, col ) );
   return 1;
}

static int playerL_omsgChange( lua_State *L )
{
   QLUA_CHECKRW( L );
   unsigned int id       = luaL_checkinteger( L, 1 );
   const char  *str      = luaL_checkstring( L, 2 );
   double       duration = luaL_checknumber( L, 3 );
   qlua_memEnsure( L, omsg_textCost( str ) );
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
   if ( landed )
      land_updateTabs();
   return 0;
}

/*
 * Moves the player into another system as if it had always been there: no
 * jump, no fuel, no hooks; autonav and every target are dropped and the
 * star map follows.
 */
static void playerL_changeSystem( StarSystem *sys )
{
   Pilot *pp = player.p;
   player_accel( 0. );
   for ( int f = PILOT_HYP_PREP; f <= PILOT_HYP_END; f++ )
      pilot_rmFlag( pp, f );
   player_autonavEnd();
   for ( int i = 0; cur_system != NULL && i < array_size( cur_system->planets ); i++ ) {
      Planet *p = cur_system->planets[i];
      gl_freeTexture( p->gfx_space );
      p->gfx_space = NULL;
   }
   pp->target         = pp->id;
   pp->nav_planet     = -1;
   pp->nav_hyperspace = -1;
   pp->nav_asteroid   = -1;
   space_init( sys->name );
   map_clear();
   if ( array_size( map_path ) > 0 )
      map_selected = map_path[array_size( map_path ) - 1]->id;
}

/* The landing itself happens in the next frame. */
int playerL_land( lua_State *L )
{
   QLUA_CHECKRW( L );
   Planet     *p       = luaL_validplanet( L, 1 );
   StarSystem *sys     = qlua_planetSystem( p );
   if ( sys == NULL )
      return luaL_error( L, _( "Planet '%s' is not in a system!" ), p->name );
   if ( player.p != NULL && sys != cur_system ) {
      int id = p->id; /* space_init reloads graphics but keeps the planet stack. */
      playerL_changeSystem( sys );
      p = &planet_stack[id];
      vect_cset( &player.p->solid->pos, p->pos.x, p->pos.y );
      pgrid_invalidate();
   }
   space_landQueuePlanet = p;
   return 0;
}

/* Ends autonav with a message, unless it is off or the ship is in hyperspace. */
static void playerL_abortAutonav( const char *reason )
{
   Pilot *pp = playerL_ship();
   if ( pp == NULL || !player_isFlag( PLAYER_AUTONAV ) || pilot_isFlag( pp, PILOT_HYPERSPACE ) )
      return;
   if ( reason != NULL )
      player_message( _( "#rAutonav aborted: %s" ), reason );
   else
      player_message( "%s", _( "#rAutonav aborted" ) );
   player_autonavEnd();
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
   const char *abort = NULL;
   if ( lua_gettop( L ) >= 2 && !lua_isnil( L, 2 ) ) {
      if ( !lua_istable( L, 2 ) )
         return luaL_error( L, _( "Second parameter to cinematics should be a table "
                                  "of options or omitted!" ) );
      lua_getfield( L, 2, "gui" );
      gui = lua_toboolean( L, -1 );
      lua_getfield( L, 2, "no2x" );
      no2x = lua_toboolean( L, -1 );
      lua_getfield( L, 2, "abort" );
      abort = lua_isstring( L, -1 ) ? lua_tostring( L, -1 ) : NULL; /* Kept on the stack. */
   }
   if ( enable ) {
      player_setFlag( PLAYER_CINEMATICS );
      playerL_abortAutonav( abort );
      ovr_setOpen( 0 );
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

static int playerL_shipName( lua_State *L )
{
   Pilot *pp = playerL_ship();
   if ( pp == NULL )
      return 0;
   lua_pushstring( L, pp->name );
   return 1;
}

/*
 * Pays the player.  Amounts beyond what credits can hold saturate rather
 * than wrap; the "pay" hook hears the amount within the same bounds.
 */
static int playerL_pay( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( playerL_ship() == NULL )
      return 0;
   double money = round( luaL_checknumber( L, 1 ) );
   if ( money < -CREDITS_LIMIT )
      player.p->credits = 0;
   else if ( money > CREDITS_LIMIT )
      player.p->credits = (int64_t)CREDITS_LIMIT;
   else
      player_modCredits( (int64_t)money );
   if ( !lua_toboolean( L, 2 ) ) {
      HookParam p[3];
      p[0].type  = HOOK_PARAM_NUMBER;
      p[0].u.num = fmin( fmax( money, -CREDITS_LIMIT ), CREDITS_LIMIT );
      int n      = 1;
      if ( lua_type( L, 3 ) == LUA_TSTRING || lua_type( L, 3 ) == LUA_TNUMBER ) {
         p[n].type    = HOOK_PARAM_STRING;
         p[n++].u.str = lua_tostring( L, 3 );
      }
      p[n].type = HOOK_PARAM_SENTINEL;
      hooks_runParam( "pay", p );
   }
   if ( landed )
      land_updateTabs();
   return 0;
}

static int playerL_credits( lua_State *L )
{
   Pilot *pp = playerL_ship();
   if ( pp == NULL )
      return 0;
   int text = !lua_isnoneornil( L, 1 );
   int decimals = text ? luaL_checkint( L, 1 ) : 0;
   lua_pushnumber( L, (double)pp->credits );
   if ( !text )
      return 1;
   char buf[ECON_CRED_STRLEN];
   credits2str( buf, pp->credits, decimals );
   lua_pushstring( L, buf );
   return 2;
}

static int playerL_getPosition( lua_State *L )
{
   Pilot *pp = playerL_ship();
   if ( pp == NULL )
      return 0;
   lua_pushvector( L, pp->solid->pos );
   return 1;
}

static int playerL_jumps( lua_State *L )
{
   Pilot *pp = playerL_ship();
   if ( pp == NULL || pp->fuel_consumption <= 0. )
      return 0;
   lua_pushnumber( L, floor( pp->fuel / pp->fuel_consumption ) );
   return 1;
}

static int playerL_fuel( lua_State *L )
{
   Pilot *pp = playerL_ship();
   if ( pp == NULL )
      return 0;
   lua_pushnumber( L, pp->fuel );
   lua_pushnumber( L, pp->fuel_consumption );
   return 2;
}

static int playerL_refuel( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *pp = playerL_ship();
   if ( pp == NULL )
      return 0;
   if ( lua_gettop( L ) > 0 )
      pp->fuel += luaL_checknumber( L, 1 );
   else
      pp->fuel = pp->fuel_max;
   pp->fuel = fmin( fmax( pp->fuel, 0. ), pp->fuel_max );
   return 0;
}

static int playerL_autonavDest( lua_State *L )
{
   int n = array_size( map_path );
   if ( n == 0 )
      return 0;
   lua_pushsystem( L, map_path[n - 1]->id );
   lua_pushnumber( L, n );
   return 2;
}

static int playerL_autonavAbort( lua_State *L )
{
   const char *reason = NULL;
   if ( lua_type( L, 1 ) == LUA_TSTRING || lua_type( L, 1 ) == LUA_TNUMBER )
      reason = lua_tostring( L, 1 );
   playerL_abortAutonav( reason );
   return 0;
}

static int playerL_autonavReset( lua_State *L )
{
   double timer = luaL_optnumber( L, 1, 0. );
   player_autonavResetSpeed();
   player.autonav_timer = timer;
   return 0;
}

static int playerL_damageSPFX( lua_State *L )
{
   (void)L;
   return 0;
}

/* A screenshot a script takes goes to the screenshots folder, which holds
 * it to that folder's own bound, not to the scripts' quota; like every file
 * a script makes the game write, it leaves the disk's last bytes to saved
 * games (judged by the uncompressed image, more than its file can take).
 * A refusal is a warning, as for the player's own screenshots. */
static int playerL_screenshot( lua_State *L )
{
   (void)L;
   const char *why;
   if ( scriptdir_diskAdmits( (int64_t)gl_screen.pixel_w * gl_screen.pixel_h * 3, &why ) != 0 ) {
      WARN( "Aborting screenshot: %s", why );
      return 0;
   }
   player_screenshotBounded();
   return 0;
}

static int playerL_unboard( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( window_exists( "wdwBoarding" ) )
      board_exit( window_get( "wdwBoarding" ), NULL );
   return 0;
}

static int playerL_takeoff( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( !landed )
      return luaL_error( L, _( "Player must be landed to force takeoff." ) );
   land_takeoff = 1;
   return 0;
}

static int playerL_allowLand( lua_State *L )
{
   QLUA_CHECKRW( L );
   free( player_nolandMsg );
   player_nolandMsg = NULL;
   if ( lua_gettop( L ) > 0 && !lua_toboolean( L, 1 ) ) {
      const char *msg = luaL_optstring( L, 2, _( "You are not allowed to land at this moment." ) );
      player_setFlag( PLAYER_NOLAND );
      player_nolandMsg = strdup( msg );
   } else
      player_rmFlag( PLAYER_NOLAND );
   return 0;
}

/* Tab names of the landing window, in the order of its tab kinds. */
static const char *playerL_landTabs[] = { "main",      "bar",       "missions", "outfits",
                                          "shipyard",  "equipment", "commodity" };

/* Switches the landing window to a tab; false when the planet lacks it. */
static int playerL_landWindow( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *name = luaL_checkstring( L, 1 );
   if ( !landed || land_planet == NULL )
      return luaL_error( L, _( "Must be landed to set the active land window." ) );
   int tab = -1;
   for ( size_t i = 0; i < sizeof( playerL_landTabs ) / sizeof( playerL_landTabs[0] ); i++ )
      if ( strcasecmp( name, playerL_landTabs[i] ) == 0 )
         tab = (int)i;
   if ( tab < 0 )
      return qlua_invalidParameter( L, "playerL_landWindow" );
   /* The table's order is the landing window's tab kinds. */
   lua_pushboolean( L, land_setWindow( tab ) );
   return 1;
}

/* Closes the channel a hail hook opened, once the hook is over. */
static int playerL_commClose( lua_State *L )
{
   QLUA_CHECKRW( L );
   comm_queueClose();
   return 0;
}

static int playerL_ships( lua_State *L )
{
   lua_newtable( L );
   for ( int i = 0; i < array_size( player_stack ); i++ ) {
      lua_newtable( L );
      lua_pushstring( L, player_stack[i].p->name );
      lua_setfield( L, -2, "name" );
      lua_pushship( L, player_stack[i].p->ship );
      lua_setfield( L, -2, "ship" );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

/* The flown or a stored ship named by argument 1, or the script error. */
static Pilot *playerL_ownShip( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   if ( player.p != NULL && strcmp( player.p->name, name ) == 0 )
      return player.p;
   for ( int i = 0; i < array_size( player_stack ); i++ )
      if ( strcmp( player_stack[i].p->name, name ) == 0 )
         return player_stack[i].p;
   luaL_error( L, _( "Player does not own a ship named '%s'" ), name );
   return NULL;
}

static int playerL_shipOutfits( lua_State *L )
{
   const Pilot *p = playerL_ownShip( L );
   lua_newtable( L );
   int n = 0;
   for ( int i = 0; i < array_size( p->outfits ); i++ ) {
      if ( p->outfits[i]->outfit == NULL )
         continue;
      lua_pushoutfit( L, p->outfits[i]->outfit );
      lua_rawseti( L, -2, ++n );
   }
   return 1;
}

/* After a ship's outfits changed: its weapon sets and the landed lists follow. */
static void playerL_outfitsChanged( Pilot *p )
{
   if ( p->autoweap )
      pilot_weaponAuto( p );
   playerL_refreshLists( 1 );
}

static int playerL_shipOutfitAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot        *p     = playerL_ownShip( L );
   const Outfit *o     = luaL_validoutfit( L, 2 );
   int           q     = (int)luaL_optinteger( L, 3, 1 );
   int           force = lua_toboolean( L, 4 );
   int           added = 0;
   for ( int i = 0; i < array_size( p->outfits ) && added < q; i++ ) {
      PilotOutfitSlot *s = p->outfits[i];
      if ( s->outfit != NULL || s->sslot == NULL || !outfit_fitsSlot( o, &s->sslot->slot ) )
         continue;
      /* A slot refused for CPU or by the fitting rules refuses the rest too. */
      if ( !force && ( fabs( o->cpu ) > p->cpu || pilot_canEquip( p, s, o ) != NULL ) )
         break;
      pilot_addOutfitLoaded( p, o, s );
      added++;
   }
   if ( added > 0 )
      playerL_outfitsChanged( p );
   lua_pushinteger( L, added );
   return 1;
}

static int playerL_shipOutfitRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   Pilot *p       = playerL_ownShip( L );
   int    removed = 0;
   const char *what = ( lua_type( L, 2 ) == LUA_TSTRING ) ? lua_tostring( L, 2 ) : "";
   if ( strcmp( what, "all" ) == 0 || strcmp( what, "cores" ) == 0 ) {
      int cores = ( what[0] == 'c' );
      for ( int i = 0; i < array_size( p->outfits ); i++ ) {
         PilotOutfitSlot *s = p->outfits[i];
         if ( s->sslot == NULL || ( s->sslot->required != 0 ) != cores )
            continue;
         pilot_rmOutfitRaw( p, s );
         removed++;
      }
   } else {
      const Outfit *o = luaL_validoutfit( L, 2 );
      int           q = (int)luaL_optinteger( L, 3, 1 );
      for ( int i = 0; i < array_size( p->outfits ) && removed < q; i++ ) {
         PilotOutfitSlot *s = p->outfits[i];
         if ( s->outfit != o )
            continue;
         pilot_rmOutfitRaw( p, s );
         removed++;
      }
   }
   pilot_calcStats( p );
   if ( removed > 0 )
      playerL_outfitsChanged( p );
   lua_pushinteger( L, removed );
   return 1;
}

static int playerL_outfits( lua_State *L )
{
   lua_newtable( L );
   for ( int i = 0; i < array_size( player_outfits ); i++ ) {
      lua_pushoutfit( L, player_outfits[i].o );
      lua_rawseti( L, -2, i + 1 );
   }
   return 1;
}

static int playerL_numOutfit( lua_State *L )
{
   const Outfit *o = luaL_validoutfit( L, 1 );
   lua_pushnumber( L, lua_toboolean( L, 2 ) ? player_outfitOwned( o ) : player_outfitOwnedTotal( o ) );
   return 1;
}

static int playerL_outfitAdd( lua_State *L )
{
   QLUA_CHECKRW( L );
   const Outfit *o = luaL_validoutfit( L, 1 );
   /* Storage holds no more than PLAYER_OUTFIT_MAX: a larger count is that. */
   lua_Integer q = luaL_optinteger( L, 2, 1 );
   player_addOutfit( o, ( q > PLAYER_OUTFIT_MAX ) ? PLAYER_OUTFIT_MAX : ( q < 0 ) ? 0 : (int)q );
   playerL_refreshLists( 0 );
   return 0;
}

static int playerL_outfitRm( lua_State *L )
{
   QLUA_CHECKRW( L );
   QLUA_MIN_ARGS( L, 1 );
   if ( lua_type( L, 1 ) == LUA_TSTRING && strcmp( lua_tostring( L, 1 ), "all" ) == 0 )
      array_erase( &player_outfits, array_begin( player_outfits ), array_end( player_outfits ) );
   else
      player_rmOutfit( luaL_validoutfit( L, 1 ), (int)luaL_optinteger( L, 2, 1 ) );
   playerL_refreshLists( 0 );
   return 0;
}

/* Whether the flown or a stored ship bears the name. */
static int playerL_nameTaken( const char *name )
{
   if ( player.p != NULL && strcmp( player.p->name, name ) == 0 )
      return 1;
   for ( int i = 0; i < array_size( player_stack ); i++ )
      if ( strcmp( player_stack[i].p->name, name ) == 0 )
         return 1;
   return 0;
}

/*
 * Gives the player a new ship.  The player names it (unless noname); a name
 * already in use is refused and asked again, and a cancelled dialogue ends
 * the call without a ship: the script gets nothing back.
 */
static int playerL_addShip( lua_State *L )
{
   QLUA_CHECKRW( L );
   const Ship *ship    = luaL_validship( L, 1 );
   const char *defname = lua_isnoneornil( L, 2 ) ? _( ship->name ) : qxml_checkSaveText( L, 2, 1 );
   if ( u8_strlen( defname ) > PLAYER_NAME_MAX )
      return luaL_error( L, _( "The name of the player's ship may have %d characters at most." ),
                         PLAYER_NAME_MAX );
   int         noname  = lua_toboolean( L, 3 );
   char       *name    = NULL;
   while ( !noname ) {
      name = dialogue_inputName( _( "Ship Name" ), PLAYER_NAME_MAX, "%s",
                                 _( "Please name your new ship:" ) );
      if ( name == NULL ) {
         WARN( _( "Naming the new '%s' was cancelled: no ship was given." ), ship->name );
         return 0;
      }
      if ( !playerL_nameTaken( name ) )
         break;
      dialogue_alert( "%s", _( "Please do not give the ship the same name as another of your ships." ) );
      free( name );
      name = NULL;
   }
   if ( name == NULL ) {
      /* Without a chosen name the default one is numbered until it is free. */
      size_t len = strlen( defname ) + 16;
      name       = (char *)malloc( len );
      snprintf( name, len, "%s", defname );
      for ( int i = 2; playerL_nameTaken( name ); i++ )
         snprintf( name, len, "%s %d", defname, i );
   }
   /* The name is free, so the ship is made under it without asking again. */
   Pilot *made = player_newShip( ship, name, 0, 1 );
   if ( made == NULL ) {
      WARN( _( "Unable to give the player a new '%s'." ), ship->name );
      free( name );
      return 0;
   }
   lua_pushstring( L, name );
   free( name );
   return 1;
}

static int playerL_swapShip( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *name   = luaL_checkstring( L, 1 );
   int         move   = !lua_toboolean( L, 2 );
   int         remove = lua_toboolean( L, 3 );
   if ( player.p == NULL )
      return 0;
   char *old = strdup( player.p->name );
   player_swapShip( name, move );
   if ( remove && strcmp( old, player.p->name ) != 0 )
      player_rmShip( old );
   free( old );
   playerL_refreshLists( 1 );
   return 0;
}

static int playerL_misnActive( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   const MissionDef *def = mission_get( name );
   if ( def == NULL )
      return luaL_error( L, _( "Mission '%s' not found in stack" ), name );
   int active = 0;
   for ( int i = 0; player_missions != NULL && i < MISSION_MAX; i++ )
      if ( player_missions[i]->id != 0 && player_missions[i]->data == def )
         active = 1;
   lua_pushboolean( L, active );
   return 1;
}

static int playerL_misnDone( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   int         id   = mission_getID( name );
   if ( id < 0 )
      return luaL_error( L, _( "Mission '%s' not found in stack" ), name );
   lua_pushboolean( L, mission_isDone( id ) );
   return 1;
}

/* The index of the event definition named by argument 1, or the script error. */
static int playerL_eventData( lua_State *L )
{
   const char *name = luaL_checkstring( L, 1 );
   for ( int i = 0; i < array_size( event_data ); i++ )
      if ( strcmp( event_data[i].name, name ) == 0 )
         return i;
   return luaL_error( L, _( "Event '%s' not found in stack" ), name );
}

static int playerL_evtActive( lua_State *L )
{
   int id     = playerL_eventData( L );
   int active = 0;
   for ( int i = 0; i < array_size( event_active ); i++ )
      if ( event_active[i].data == id )
         active = 1;
   lua_pushboolean( L, active );
   return 1;
}

static int playerL_evtDone( lua_State *L )
{
   lua_pushboolean( L, event_isDone( playerL_eventData( L ) ) );
   return 1;
}

/*
 * Puts the player into another system (at a planet when one is named), as
 * far as scripts can tell a jump: "jumpout", then "jumpin" and "enter", and
 * whatever starts on entering a system.
 */
static int playerL_teleport( lua_State *L )
{
   QLUA_CHECKRW( L );
   if ( playerL_ship() == NULL )
      return 0;
   if ( landed )
      return luaL_error( L, _( "Can not teleport the player while landed!" ) );
   if ( comm_isOpen() )
      return luaL_error( L, _( "Can not teleport the player while the comm is open!" ) );
   if ( board_boarded )
      return luaL_error( L, _( "Can not teleport the player while they are boarded!" ) );

   StarSystem *sys = NULL;
   Planet     *pnt = NULL;
   if ( lua_issystem( L, 1 ) )
      sys = luaL_validsystem( L, 1 );
   else if ( lua_isplanet( L, 1 ) ) {
      pnt = luaL_validplanet( L, 1 );
      sys = qlua_planetSystem( pnt );
      if ( sys == NULL )
         return luaL_error( L, _( "Planet '%s' does not belong to a system." ), pnt->name );
   } else if ( lua_type( L, 1 ) == LUA_TSTRING ) {
      const char *name = lua_tostring( L, 1 );
      for ( int i = 0; i < array_size( systems_stack ) && sys == NULL; i++ )
         if ( strcasecmp( systems_stack[i].name, name ) == 0 )
            sys = &systems_stack[i];
      for ( int i = 0; sys == NULL && i < array_size( planet_stack ); i++ )
         if ( strcasecmp( planet_stack[i].name, name ) == 0 )
            pnt = &planet_stack[i];
      if ( sys == NULL && pnt == NULL )
         return luaL_error( L, _( "'%s' is not a valid teleportation target." ), name );
      if ( sys == NULL && ( sys = qlua_planetSystem( pnt ) ) == NULL )
         return luaL_error( L, _( "Planet '%s' does not belong to a system." ), pnt->name );
   } else
      return qlua_invalidParameter( L, "playerL_teleport" );

   int pid = ( pnt != NULL ) ? pnt->id : -1;
   int sid = sys->id;
   hooks_run( "jumpout" );
   playerL_changeSystem( &systems_stack[sid] );
   if ( pid >= 0 )
      vect_cset( &player.p->solid->pos, planet_stack[pid].pos.x, planet_stack[pid].pos.y );
   pgrid_invalidate();
   hooks_run( "jumpin" );
   hooks_run( "enter" );
   events_trigger( EVENT_TRIGGER_ENTER );
   missions_run( MIS_AVAIL_SPACE, -1, NULL, NULL );
   return 0;
}

const luaL_Reg playerL_methods[] = {
   { "name", playerL_getname },
   { "ship", playerL_shipName },
   { "pay", playerL_pay },
   { "credits", playerL_credits },
   { "msg", playerL_msg },
   { "msgClear", playerL_msgClear },
   { "omsgAdd", playerL_omsgAdd },
   { "omsgChange", playerL_omsgChange },
   { "omsgRm", playerL_omsgRm },
   { "allowSave", playerL_allowSave },
   { "pos", playerL_getPosition },
   { "pilot", playerL_getPilot },
   { "jumps", playerL_jumps },
   { "fuel", playerL_fuel },
   { "refuel", playerL_refuel },
   { "autonav", playerL_autonav },
   { "autonavDest", playerL_autonavDest },
   { "autonavAbort", playerL_autonavAbort },
   { "autonavReset", playerL_autonavReset },
   { "cinematics", playerL_cinematics },
   { "damageSPFX", playerL_damageSPFX },
   { "screenshot", playerL_screenshot },
   { "unboard", playerL_unboard },
   { "isLanded", playerL_isLanded },
   { "takeoff", playerL_takeoff },
   { "land", playerL_land },
   { "allowLand", playerL_allowLand },
   { "landWindow", playerL_landWindow },
   { "commClose", playerL_commClose },
   { "ships", playerL_ships },
   { "shipOutfits", playerL_shipOutfits },
   { "shipOutfitAdd", playerL_shipOutfitAdd },
   { "shipOutfitRm", playerL_shipOutfitRm },
   { "outfits", playerL_outfits },
   { "numOutfit", playerL_numOutfit },
   { "outfitAdd", playerL_outfitAdd },
   { "outfitRm", playerL_outfitRm },
   { "addShip", playerL_addShip },
   { "swapShip", playerL_swapShip },
   { "misnActive", playerL_misnActive },
   { "misnDone", playerL_misnDone },
   { "evtActive", playerL_evtActive },
   { "evtDone", playerL_evtDone },
   { "teleport", playerL_teleport },
   { "dt_mod", playerL_dt_mod },
   { 0, 0 },
};
