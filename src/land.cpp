/*
 * Landing: the landed state and the landing window.  Nothing lands yet.
 */
#include "land.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "array.h"
#include "dialogue.h"
#include "gettext.h"
#include "land_outfits.h"
#include "land_shipyard.h"
#include "player.h"

int landed      = 0; /* Per game. */
int land_loaded = 0; /* Per landing. */
Planet *land_planet = NULL; /* Per landing. */
int land_takeoff    = 0; /* Per landing. */

void land( Planet *p, int load )
{
   (void)load;
   if ( p == NULL )
      return;
   landed      = 1;
   land_planet = p;
}

/* Placeholder until the landing window exists: leaving only drops the state. */
void takeoff( int delay )
{
   (void)delay;
   if ( !landed )
      return;
   land_cleanup();
}

void land_cleanup( void )
{
   landed      = 0;
   land_loaded = 0;
   land_planet = NULL;
   land_takeoff = 0;
   land_generated = 0;
   shipyard_cleanup();
}

void bar_genList( unsigned int wid )
{
   (void)wid;
}

/* The landing tabs are not built yet: there is nothing to refresh. */
void land_updateTabs( void ) {}

unsigned int land_generated = 0; /* Per landing. */

/* Free refuelling while landed. */
void land_refuel( void )
{
   if ( player.p != NULL )
      player.p->fuel = player.p->fuel_max;
}

void land_buttonTakeoff( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   takeoff( 1 );
}

/*
 * The refusal list: the reasons one trading action is refused, one per line,
 * shown together in one alert.
 */
static char errorlist[1024];       /* Per action. */
static char *errorlist_ptr = NULL; /* Null while the list is empty. */
static size_t errorappend  = 0;

void land_errDialogueBuild( const char *fmt, ... )
{
   char    reason[512];
   va_list ap;
   va_start( ap, fmt );
   vsnprintf( reason, sizeof( reason ), fmt, ap );
   va_end( ap );
   if ( errorlist_ptr == NULL ) {
      snprintf( errorlist, sizeof( errorlist ), "%s", reason );
      errorlist_ptr = errorlist;
      errorappend   = strlen( errorlist );
      return;
   }
   if ( errorappend >= sizeof( errorlist ) - 1 )
      return;
   int n = snprintf( &errorlist[errorappend], sizeof( errorlist ) - errorappend, "\n%s", reason );
   errorappend += ( n > 0 ) ? (size_t)n : 0;
   if ( errorappend > sizeof( errorlist ) - 1 )
      errorappend = sizeof( errorlist ) - 1;
}

static int land_cargoTotal( const Pilot *p )
{
   int q = 0;
   for ( int i = 0; i < array_size( p->commodities ); i++ )
      q += p->commodities[i].quantity;
   return q;
}

int land_errDialogue( const char *name, const char *type )
{
   errorlist_ptr = NULL;
   if ( strcmp( type, "tradeShip" ) == 0 )
      shipyard_canTrade( name );
   else if ( strcmp( type, "buyShip" ) == 0 )
      shipyard_canBuy( name, land_planet );
   else if ( strcmp( type, "buyOutfit" ) == 0 )
      outfit_canBuy( name, land_planet );
   else if ( strcmp( type, "sellOutfit" ) == 0 )
      outfit_canSell( name );
   else if ( strcmp( type, "sellShip" ) == 0 ) {
      if ( player.p != NULL && strcmp( name, player.p->name ) == 0 )
         land_errDialogueBuild( "%s", _( "You can't sell the ship you're piloting!" ) );
   } else if ( strcmp( type, "swapEquipment" ) == 0 && player.p != NULL ) {
      if ( strcmp( name, player.p->name ) == 0 )
         land_errDialogueBuild( _( "You're already onboard the %s." ), name );
      else {
         const Pilot *p     = player_getShip( name );
         int          total = land_cargoTotal( player.p );
         if ( p != NULL && total > p->cargo_free + land_cargoTotal( p ) ) {
            int more = total - p->cargo_free;
            land_errDialogueBuild( n_( "You have %d tonne more cargo than the new ship can hold.",
                                       "You have %d tonnes more cargo than the new ship can hold.",
                                       more ),
                                   more );
         }
      }
   }
   if ( errorlist_ptr == NULL )
      return 0;
   dialogue_alert( "%s", errorlist );
   return 1;
}
