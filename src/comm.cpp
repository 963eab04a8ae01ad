/*
 * The communication window.
 *
 * A pilot's words are its AI memory's: scripts set "bribe", "refuel" and
 * the message keys, so prices and refusals are theirs to decide; a planet's
 * come from its landing script's results kept on the planet.
 */
#include "comm.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ai.h"
#include "array.h"
#include "colour.h"
#include "dialogue.h"
#include "faction.h"
#include "font.h"
#include "gettext.h"
#include "hook.h"
#include "log.h"
#include "opengl_tex.h"
#include "pilot.h"
#include "pilot_ew.h"
#include "pilot_hook.h"
#include "player.h"
#include "qlua_pilot.h"
#include "qstring.h"
#include "space.h"
#include "toolkit.h"

#define COMM_WDWNAME "wdwComm"
#define COMM_GFX     256

/* While the window is open: the pilot's id (looked up on every use, as a
 * hook may remove it) or the planet talked to. */
static unsigned int comm_pilot     = 0;
static Planet      *comm_planet    = NULL;
static Texture     *comm_graphic   = NULL; /* Owned. */
static int          comm_autonav   = 0;
static int          comm_commClose = 0;

/* Credits can never leave this range. */
#define COMM_CREDITS_MAX ( (int64_t)1 << 53 )

void comm_queueClose( void )
{
   comm_commClose = 1;
}

/* Pushes the pilot's AI memory table; 0 with nothing pushed when it has none.
 * The memory is a plain table of the profile's script: the window reads and
 * writes it raw, since a metamethod the script put on it would run here
 * outside any budgeted call and could hold the game for good. */
static int comm_pushMem( const Pilot *p )
{
   if ( p == NULL || p->ai == NULL || qorvL == NULL )
      return 0;
   lua_State *L = qorvL;
   ai_pushMemory( p->ai );
   lua_rawgeti( L, -1, p->id );
   lua_remove( L, -2 );
   if ( lua_istable( L, -1 ) )
      return 1;
   lua_pop( L, 1 );
   return 0;
}

/* mem[key] of the pilot as a string (a number is turned into text), or null.
 * The text stays valid until the next call. */
static const char *comm_getString( const Pilot *p, const char *key )
{
   static char buf[4096];
   if ( !comm_pushMem( p ) )
      return NULL;
   lua_State  *L = qorvL;
   const char *ret = NULL;
   qlua_rawgetfield( L, -1, key );
   if ( lua_type( L, -1 ) == LUA_TSTRING || lua_type( L, -1 ) == LUA_TNUMBER ) {
      snprintf( buf, sizeof( buf ), "%s", lua_tostring( L, -1 ) );
      ret = buf;
   }
   lua_pop( L, 2 );
   return ret;
}

/* mem[key] as a number; 0 when it is not one. */
static int comm_getNumber( const Pilot *p, const char *key, double *val )
{
   *val = 0.;
   if ( !comm_pushMem( p ) )
      return 0;
   lua_State *L = qorvL;
   qlua_rawgetfield( L, -1, key );
   int ok = ( lua_type( L, -1 ) == LUA_TNUMBER );
   if ( ok )
      *val = lua_tonumber( L, -1 );
   lua_pop( L, 2 );
   return ok;
}

static void comm_clearNumber( const Pilot *p, const char *key )
{
   if ( !comm_pushMem( p ) )
      return;
   lua_pushnil( qorvL );
   qlua_rawsetfield( qorvL, -2, key );
   lua_pop( qorvL, 1 );
}

/* A bribe or fuel price in whole credits ("%.0f ¢"), marked when the player
 * cannot pay it: a haggled sum is read to the credit, never rounded to k¢. */
static void comm_priceText( char *buf, int64_t price )
{
   char amount[ECON_CRED_STRLEN];
   credits2str( amount, price, -1 );
   if ( price > player.p->credits )
      scnprintf( buf, ECON_CRED_STRLEN, "#X* %s#0", amount );
   else
      scnprintf( buf, ECON_CRED_STRLEN, "%s", amount );
}

static void comm_closeAction( unsigned int wid, const char *name )
{
   comm_close( wid, name );
}

int comm_isOpen( void )
{
   return window_exists( COMM_WDWNAME );
}

void comm_close( unsigned int wid, const char *name )
{
   (void)name;
   /* Autonav hailed the planet to land: bribed it lands, else autonav stops
    * (with any jump it had started). */
   if ( comm_planet != NULL && comm_autonav ) {
      if ( comm_planet->bribed )
         player_land( 0, 0 );
      else
         player_autonavAbort( NULL, 0 );
   }
   comm_autonav = 0;
   gl_freeTexture( comm_graphic );
   comm_graphic = NULL;
   comm_pilot   = 0;
   comm_planet  = NULL;
   window_destroy( wid );
}

/* Closes an open window first; 1 when there was one. */
static int comm_closeOpen( void )
{
   unsigned int wid = window_get( COMM_WDWNAME );
   if ( wid == 0 )
      return 0;
   comm_close( wid, NULL );
   return 1;
}

unsigned int comm_open( Texture *gfx, int64_t faction, int relation, int bribed, const char *name )
{
   const char *standing;
   if ( faction == FACTION_PLAYER )
      standing = _( "Subordinate" );
   else
      standing = faction_getStandingBroad( faction, bribed, relation );
   const Colour *c;
   if ( bribed )
      c = &cNeutral;
   else if ( relation < 0 )
      c = &cHostile;
   else if ( relation > 0 )
      c = &cFriend;
   else
      c = faction_getColour( faction );
   Texture *logo = faction_isKnown( faction ) ? faction_logoSmall( faction ) : NULL;

   int lw = ( logo != NULL ) ? (int)logo->w : 0;
   int lh = ( logo != NULL ) ? (int)logo->h : 0;
   int h  = 2 * gl_defFont.h + 15;
   if ( lh > h )
      h = lh;
   const Font *font = &gl_defFont;
   if ( gl_printWidthRaw( font, name ) > COMM_GFX - lw ||
        gl_printWidthRaw( font, standing ) > COMM_GFX - lw )
      font = &gl_smallFont;

   unsigned int wid = window_createFlags( COMM_WDWNAME, _( "Communication Channel" ), -1, -1,
                                          396, 311 + h, 0 );
   window_setCancel( wid, comm_closeAction );
   /* The picture frame fills the left side below the title. */
   window_addRect( wid, 19, -30, COMM_GFX + 1, h + COMM_GFX + 5, "rctGFX", &cGrey10, 1 );
   if ( gfx != NULL ) {
      double s  = fmin( COMM_GFX / gfx->w, COMM_GFX / gfx->h );
      int    gw = (int)( gfx->w * s ), gh = (int)( gfx->h * s );
      window_addImage( wid, 20 + ( COMM_GFX - gw ) / 2, -31 - ( COMM_GFX - gh ) / 2, gw, gh,
                       "imgGFX", gfx, 0 );
   }
   int y = -31 - COMM_GFX - 4;
   if ( logo != NULL )
      window_addImage( wid, 20, y, lw, lh, "imgFaction", logo, 0 );
   int tx = 20 + lw, tw = COMM_GFX - lw;
   int ty = y - ( h - 2 * font->h - 10 ) / 2;
   window_addText( wid, tx, ty, tw, font->h + 5, 1, "txtName", font, &cWhite, name );
   window_addText( wid, tx, ty - font->h - 10, tw, font->h + 5, 1, "txtStanding", font, c,
                   standing );
   window_addButtonKey( wid, -20, 20, 80, 30, "btnClose", _( "&Close" ), comm_closeAction,
                        SDLK_c );
   return wid;
}

static void comm_escortOrders( Pilot *p )
{
   dialogue_makeChoice( _( "Escort Orders" ), _( "Select the order to give to this escort." ),
                        4 );
   const char *opts[] = { _( "Hold &Formation" ), _( "&Return To Ship" ), _( "Cl&ear Orders" ),
                          _( "&Cancel" ) };
   for ( const char *o : opts )
      dialogue_choiceOption( _( "Escort Orders" ), _( "Select the order to give to this escort." ),
                             o );
   char *choice = dialogue_choiceWait();
   if ( choice == NULL )
      return;
   /* The escort may have gone while the player chose. */
   Pilot *e = pilot_get( p->id );
   if ( e != NULL && player.p != NULL ) {
      if ( strcmp( choice, opts[0] ) == 0 ) {
         pilot_msg( player.p, e, "e_hold", 0 );
         player_message( _( "#F%s#0: Holding formation." ), e->name );
      } else if ( strcmp( choice, opts[1] ) == 0 ) {
         pilot_msg( player.p, e, "e_return", 0 );
         player_message( _( "#F%s:#0 Returning to ship." ), e->name );
      } else if ( strcmp( choice, opts[2] ) == 0 ) {
         pilot_msg( player.p, e, "e_clear", 0 );
         player_message( _( "#F%s:#0 Clearing orders." ), e->name );
      }
   }
   free( choice );
}

static void comm_addPilotButtons( unsigned int wid, const Pilot *p )
{
   if ( pilot_isHostile( p ) )
      window_addButtonKey( wid, -20, 60, 80, 30, "btnBribe", _( "&Bribe" ), comm_bribePilot,
                           SDLK_b );
   else
      window_addButtonKey( wid, -20, 60, 80, 30, "btnRequest", _( "&Refuel" ), comm_requestFuel,
                           SDLK_r );
}

/* Opens the window on a pilot after the checks and hooks. */
static void comm_showPilot( Pilot *p )
{
   comm_pilot   = p->id;
   comm_graphic = ( p->ship->gfx_comm != NULL ) ? gl_newImage( p->ship->gfx_comm, 0 ) : NULL;
   int rel      = pilot_isHostile( p ) ? -1 : pilot_isFriendly( p ) ? 1 : 0;
   unsigned int wid =
      comm_open( comm_graphic, p->faction, rel, pilot_isFlag( p, PILOT_BRIBED ), p->name );
   comm_addPilotButtons( wid, p );
}

int comm_openPilot( unsigned int id )
{
   Pilot *p = pilot_get( id );
   if ( p == NULL || player.p == NULL )
      return 0;
   char c = pilot_getFactionColourChar( p );
   if ( !pilot_isFlag( p, PILOT_HAILING ) && pilot_inRangePilot( player.p, p ) <= 0 ) {
      player_message( "%s", _( "#rTarget is out of communications range." ) );
      return -1;
   }
   if ( comm_closeOpen() )
      return 0;
   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) ) {
      player_message( _( "#%c%s#r is jumping and cannot respond." ), c, p->name );
      return 0;
   }
   if ( pilot_isFlag( p, PILOT_DISABLED ) ) {
      player_message( _( "#%c%s#r is disabled and cannot respond." ), c, p->name );
      return 0;
   }
   if ( p->faction == FACTION_PLAYER ) {
      comm_escortOrders( p );
      return 0;
   }
   const char *no = comm_getString( p, "comm_no" );
   if ( no != NULL ) {
      player_messageRaw( no );
      return 0;
   }

   pilot_rmFlag( p, PILOT_HAILING );
   comm_commClose = 0;
   HookParam hparam[2];
   hparam[0].type = HOOK_PARAM_PILOT;
   hparam[0].u.lp = p->id;
   hparam[1].type = HOOK_PARAM_SENTINEL;
   hooks_runParam( "hail", hparam );
   p = pilot_get( id );
   if ( p != NULL )
      pilot_runHook( p, PILOT_HOOK_HAIL );
   p = pilot_get( id );
   if ( comm_commClose || p == NULL ) {
      comm_commClose = 0;
      return 0;
   }
   comm_showPilot( p );
   return 0;
}

int comm_openPlanet( Planet *planet, int autonav )
{
   if ( comm_closeOpen() )
      return 0;
   if ( !planet_hasService( planet, PLANET_SERVICE_INHABITED ) ) {
      player_message( _( "%s does not respond." ), _( planet->name ) );
      return 0;
   }
   comm_planet  = planet;
   /* The pack path, as the landing window loads it: the bare name is not a file. */
   comm_graphic = ( planet->gfx_exteriorPath != NULL ) ? gl_newImage( planet->gfx_exteriorPath, 0 )
                                                       : NULL;
   unsigned int wid = comm_open( comm_graphic, planet->faction, 0, 0, _( planet->name ) );
   comm_autonav     = autonav;
   if ( !planet->can_land && !planet->bribed && planet->bribe_msg != NULL )
      window_addButtonKey( wid, -20, 60, 80, 30, "btnBribe", _( "&Bribe" ), comm_bribePlanet,
                           SDLK_b );
   return 0;
}

/* Drops a pilot's hostility and orders after a bribe. */
static void comm_pacify( Pilot *p )
{
   pilot_rmHostile( p );
   pilot_setFlag( p, PILOT_BRIBED );
   comm_clearNumber( p, "bribe" );
   ai_freetask( p->task );
   p->task = NULL;
   pilot_setTarget( p, p->id );
}

/*
 * After a yes/no answer: a no, a pilot gone meanwhile (p is null for
 * planets) or too few credits end it with the message; otherwise the
 * player pays.  1 when paid.
 */
static int comm_pay( const char *title, int yes, Pilot **p, int64_t cost )
{
   if ( yes != 1 ) {
      dialogue_msgRaw( title, _( "You decide not to pay." ) );
      return 0;
   }
   /* A pilot may have left while the player thought about it. */
   if ( p != NULL ) {
      *p = pilot_get( ( *p )->id );
      if ( *p == NULL )
         return 0;
   }
   if ( player.p == NULL )
      return 0;
   if ( cost > player.p->credits ) {
      dialogue_msgRaw( title, _( "You don't have enough credits." ) );
      return 0;
   }
   player_modCredits( -cost );
   return 1;
}

/* The pilot talked to, unless it is gone or its memory holds a refusal
 * under the key, which is then shown. */
static Pilot *comm_willing( const char *title, const char *refusal )
{
   Pilot *p = pilot_get( comm_pilot );
   if ( p == NULL || player.p == NULL )
      return NULL;
   const char *no = comm_getString( p, refusal );
   if ( no != NULL ) {
      dialogue_msgRaw( title, no );
      return NULL;
   }
   return p;
}

void comm_bribePilot( unsigned int wid, const char *name )
{
   (void)name;
   const char *title = _( "Bribe Pilot" );
   Pilot      *p     = comm_willing( title, "bribe_no" );
   if ( p == NULL )
      return;
   double price;
   int priced = comm_getNumber( p, "bribe", &price );
   if ( !priced )
      WARN( "Pilot '%s' accepts bribes but doesn't give price!", p->name );
   if ( !priced || price == 0. ) {
      dialogue_msgRaw( title, p_( "bribe_no", "\"Money won't save your hide now!\"" ) );
      return;
   }
   int64_t cost = (int64_t)price;
   char    ptext[ECON_CRED_STRLEN];
   comm_priceText( ptext, cost );
   const char *prompt = comm_getString( p, "bribe_prompt" );
   int         yes;
   if ( prompt != NULL ) {
      char copy[4096];
      snprintf( copy, sizeof( copy ), "%s", prompt );
      yes = dialogue_YesNo( title, _( "%s\n\nPay %s?" ), copy, ptext );
   } else
      yes = dialogue_YesNo( title,
                            _( "\"I'm gonna need at least %s to not leave you as a hunk of "
                               "floating debris.\"\n\nPay %s?" ),
                            ptext, ptext );
   if ( !comm_pay( title, yes, &p, cost ) )
      return;
   const char *paid = comm_getString( p, "bribe_paid" );
   dialogue_msgRaw( title, paid != NULL ? paid : _( "\"Pleasure to do business with you.\"" ) );
   comm_pacify( p );
   unsigned int *followers = pilot_getRecursiveFollowers( p );
   for ( int i = 0; i < array_size( followers ); i++ ) {
      Pilot *f = pilot_get( followers[i] );
      if ( f != NULL )
         comm_pacify( f );
   }
   array_free( followers );
   followers = pilot_getRecursiveFollowers( player.p );
   for ( int i = 0; i < array_size( followers ); i++ ) {
      Pilot *f = pilot_get( followers[i] );
      if ( f == NULL )
         continue;
      ai_freetask( f->task );
      f->task = NULL;
      pilot_setTarget( f, f->id );
   }
   array_free( followers );
   comm_close( wid, NULL );
   comm_showPilot( p );
}

void comm_bribePlanet( unsigned int wid, const char *name )
{
   (void)name;
   Planet *pl = comm_planet;
   if ( pl == NULL || player.p == NULL )
      return;
   const char *title = _( "Bribe Starport" );
   const char *msg   = ( pl->bribe_msg != NULL ) ? pl->bribe_msg : "";
   if ( pl->bribe_price <= 0 ) {
      dialogue_msgRaw( title, msg );
      return;
   }
   if ( !comm_pay( title, dialogue_YesNoRaw( title, msg ), NULL, pl->bribe_price ) )
      return;
   dialogue_msgRaw( title, _( "You have permission to dock." ) );
   pl->bribed   = 1;
   int autonav  = comm_autonav;
   comm_autonav = 0;
   comm_close( wid, NULL );
   comm_openPlanet( pl, autonav );
}

void comm_requestFuel( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   const char *title = _( "Request Fuel" );
   Pilot      *p     = comm_willing( title, "refuel_no" );
   if ( p == NULL )
      return;
   if ( player.p->fuel >= player.p->fuel_max ) {
      dialogue_msgRaw( title, _( "Your fuel deposits are already full." ) );
      return;
   }
   double price;
   char   msg[4096];
   const char *m = comm_getString( p, "refuel_msg" );
   if ( !comm_getNumber( p, "refuel", &price ) || m == NULL ||
        pilot_isFlag( p, PILOT_MANUAL_CONTROL ) ) {
      dialogue_msg( title, _( "%s does not respond." ), p->name );
      return;
   }
   snprintf( msg, sizeof( msg ), "%s", m );
   double spare  = p->fuel - p->fuel_consumption;
   int    amount = (int)fmin( spare, player.p->fuel_consumption );
   if ( amount <= 0 ) {
      const char *cannot = comm_getString( p, "refuel_cannot" );
      dialogue_msgRaw( title, cannot != NULL
                                 ? cannot
                                 : _( "\"Sorry, I don't have enough fuel to spare at the moment.\"" ) );
      return;
   }
   if ( pilot_isFlag( p, PILOT_REFUELING ) ) {
      dialogue_msg( title, _( "%s is already refueling you." ), p->name );
      return;
   }
   int64_t cost = (int64_t)price;
   if ( price < 1. ) {
      if ( cost == 0 && player.p->credits < 0 ) {
         dialogue_msgRaw( title, _( "You don't have enough credits." ) );
         return;
      }
      dialogue_msgRaw( title, msg );
      if ( cost < 0 ) {
         player_modCredits( -cost );
         p->credits = ( p->credits + cost < 0 ) ? 0 : p->credits + cost;
      }
   } else {
      char ptext[ECON_CRED_STRLEN];
      comm_priceText( ptext, cost );
      int yes = dialogue_YesNo( title, _( "%s\n\nPay %s for %d\u00a0kL of fuel?" ), msg, ptext,
                                amount );
      if ( !comm_pay( title, yes, &p, cost ) )
         return;
      p->credits = ( p->credits > COMM_CREDITS_MAX - cost ) ? COMM_CREDITS_MAX : p->credits + cost;
   }

   for ( int f = PILOT_HYP_PREP; f <= PILOT_HYPERSPACE; f++ )
      pilot_rmFlag( p, f );
   pilot_setFlag( p, PILOT_REFUELING );
   if ( p->ai == NULL || p->ai->ref_refuel == QLUA_NOREF )
      WARN( "Pilot '%s' is trying to refuel when no 'refuel' function is defined!", p->name );
   else {
      /* The task the pilot's AI runs next: fly to the player and hand the fuel over. */
      lua_State *L = qorvL;
      Task      *t = (Task *)calloc( 1, sizeof( Task ) );
      t->name      = strdup( "refuel" );
      lua_rawgeti( L, LUA_REGISTRYINDEX, p->ai->ref_refuel );
      t->func_ref = luaL_ref( L, LUA_REGISTRYINDEX );
      lua_pushpilot( L, PLAYER_ID );
      t->data_ref = luaL_ref( L, LUA_REGISTRYINDEX );
      t->next     = p->task;
      p->task     = t;
   }
   if ( cost >= 1 ) {
      const char *paid = comm_getString( p, "refuel_paid" );
      dialogue_msgRaw( title, paid != NULL ? paid : _( "\"On my way.\"" ) );
   }
}
