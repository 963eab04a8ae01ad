/*
 * Boarding.  The player's command marks the target and leaves the rest to
 * a one-shot hook on the "safe" stack, so the board hooks and the looting
 * window run at a point of the frame where scripts may do anything.
 *
 * Loot is scaled by the boarder's loot_mod stat: a boarding bonus above 1
 * brings in more than the target held (the target loses only what it had),
 * within the boarder's free cargo room, fuel room and the credit limits.
 */
#include "board.h"

#include <math.h>

#include <algorithm>
#include <string.h>

#include "array.h"
#include "commodity.h"
#include "font.h"
#include "opengl_tex.h"
#include "gettext.h"
#include "log.h"
#include "pilot_cargo.h"
#include "pilot_outfit.h"
#include "pilot_ew.h"
#include "pilot_hook.h"
#include "player.h"
#include "qstring.h"
#include "tk/widget/button.h"
#include "tk/widget/text.h"
#include "toolkit.h"

/* Boarding needs the ships this close (× the target sprite's width) and this slow relative to each other. */
#define BOARDING_WIDTH 0.8
// Compared as squares, so a velocity difference of (15, 20) gives 225 + 400 = 625 and just passes.
#define BOARDING_SPEED 25.
/* An AI boarding the player takes this share of the ship's worth. */
#define BOARDING_PLUNDER 0.05
/* The most credits anyone holds. */
#define CREDITS_MAX 9007199254740992. /* 2^53 */

// Set once player_board accepts a target for looting, and cleared by board_exit or when board_hook
// finds the boarding stopped after its hooks.
int                 board_boarded   = 0; /* Per game. */
// Nonzero after the hooks have run makes board_hook give up before it opens the window.
// player_board resets it for each new boarding.
int                 board_stopboard = 0;
// Zero means no callback is waiting, which is how player_board knows whether it must register one.
static uint64_t     board_hook_id   = 0;
// Kept as an id and not a pointer, because the ship may be gone by the time the hook runs or after
// any script it calls.
static unsigned int board_pilot_id  = 0;

// Turns a computed amount into whole credits: the fraction is cut off and negatives become 0, so
// 1234.7 gives 1234 and -50 gives 0. Up to 2^53 a double holds every whole number exactly, so the
// cast neither overflows nor loses units.
static int64_t board_clampCredits( double c )
{
   return (int64_t)fmin( fmax( c, 0. ), CREDITS_MAX );
}

/* The nearest pilot the player could board, or null. */
static Pilot *board_nearest( const Pilot *pp )
{
   Pilot *best = NULL;
   double bd   = 0.;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *t = pilot_stack[i];
      if ( t == pp || !pilot_validTarget( pp, t ) || pilot_isFlag( t, PILOT_NOBOARD ) )
         continue;
      // Either flag is enough: a ship that is not disabled still counts if it is marked boardable.
      if ( !pilot_isFlag( t, PILOT_DISABLED ) && !pilot_isFlag( t, PILOT_BOARDABLE ) )
         continue;
      double dx = t->solid->pos.x - pp->solid->pos.x;
      double dy = t->solid->pos.y - pp->solid->pos.y;
      double d2 = dx * dx + dy * dy;
      // Squared distances order the same as real ones, so no root is needed. On a tie the ship
      // found first stays.
      if ( best == NULL || d2 < bd ) {
         best = t;
         bd   = d2;
      }
   }
   return best;
}

// Returns 0 when the boarding is accepted or a fighter is recovered, 1 when the player is only too
// far away or too fast, and 2 when boarding is refused. Success does not mean the window is open
// yet, as board_hook does that later.
int player_board( void )
{
   Pilot *pp = player.p;
   if ( pp == NULL || pilot_isFlag( pp, PILOT_DISABLED ) )
      return 2;

   // A ship that targets itself counts as having no target, so the nearest boardable one is
   // picked.
   if ( pp->target == pp->id ) {
      Pilot *t = board_nearest( pp );
      if ( t == NULL ) {
         player_messageRaw( _( "#rYou need a target to board first." ) );
         return 2;
      }
      player_targetSet( t->id );
      /* The checks below read the ship's own target. */
      pilot_setTarget( pp, t->id );
   }
   // The id is resolved afresh even after the automatic choice, so a target that no longer exists
   // ends here as well.
   Pilot *t = pilot_get( pp->target );
   if ( t == NULL ) {
      player_messageRaw( _( "#rYou need a target to board first." ) );
      return 2;
   }
   if ( pilot_isFlag( t, PILOT_NOBOARD ) ) {
      player_messageRaw( _( "#rTarget ship cannot be boarded." ) );
      return 2;
   }
   if ( !pilot_isFlag( t, PILOT_DISABLED ) && !pilot_isFlag( t, PILOT_BOARDABLE ) ) {
      player_messageRaw( _( "#rTarget ship cannot currently be boarded." ) );
      return 2;
   }

   // A sprite 100 wide gives a reach of 80: an offset of (60, 50) passes with 6100 against 6400,
   // while (60, 60) fails with 7200. Without a sprite the reach is 0 and only identical positions
   // pass.
   double dx = t->solid->pos.x - pp->solid->pos.x, dy = t->solid->pos.y - pp->solid->pos.y;
   double w  = ( t->ship != NULL && t->ship->gfx_space != NULL )
                   ? BOARDING_WIDTH * t->ship->gfx_space->sw
                   : 0.;
   if ( dx * dx + dy * dy > w * w )
      return 1;
   double vx = t->solid->vel.x - pp->solid->vel.x, vy = t->solid->vel.y - pp->solid->vel.y;
   if ( vx * vx + vy * vy > BOARDING_SPEED * BOARDING_SPEED )
      return 1;

   // The player's own deployed fighter is taken back aboard instead of looted, so neither the
   // board hooks nor the window follow.
   if ( pilot_isFlag( t, PILOT_CARRIED ) && t->dockpilot == pp->id ) {
      if ( pilot_dock( t, pp ) ) {
         WARN( "Unable to recover fighter." );
         return 2;
      }
      player_message( _( "#oYou recover your %s fighter." ), t->name );
      return 0;
   }

   // Matching velocities keeps the two ships from drifting apart at the moment of boarding.
   pp->solid->vel = t->solid->vel;
   pilot_setFlag( t, PILOT_BOARDED );
   board_boarded = 1;
   player_message( _( "#oBoarding ship #%c%s#0." ), pilot_getFactionColourChar( t ), t->name );
   board_stopboard = 0;
   board_pilot_id  = t->id;
   // If a callback is still waiting, a repeated command only replaces board_pilot_id, and the one
   // hook then handles the latest target.
   if ( board_hook_id == 0 )
      board_hook_id = hook_addCallback( board_hook, NULL, "safe" );
   return 0;
}

int board_hook( void *data, const HookParam *param, int claims )
{
   (void)data;
   (void)param;
   (void)claims;
   // Deleting the hook makes it one-shot, and zeroing the id lets the next player_board register a
   // new one.
   hook_delete( board_hook_id );
   board_hook_id = 0;

   Pilot *t = pilot_get( board_pilot_id );
   if ( t == NULL || player.p == NULL )
      return 0;

   HookParam hparam[2];
   hparam[0].type = HOOK_PARAM_PILOT;
   hparam[0].u.lp = t->id;
   hparam[1].type = HOOK_PARAM_SENTINEL;
   hooks_runParam( "board", hparam );
   pilot_runHookParam( player.p, PILOT_HOOK_BOARDING, hparam, 1 );
   // The same parameter array is reused: the earlier hooks were given the target, while the
   // target's own hook is given the boarder.
   hparam[0].u.lp = player.p->id;
   // The hooks just run may have removed the ship, so the old pointer must not be used again.
   t = pilot_get( board_pilot_id );
   if ( t != NULL )
      pilot_runHookParam( t, PILOT_HOOK_BOARD, hparam, 1 );

   if ( board_stopboard || pilot_get( board_pilot_id ) == NULL || player.p == NULL ) {
      board_boarded = 0;
      return 0;
   }

   unsigned int wdw = window_createFlags( "wdwBoarding", _( "Boarding" ), -1, -1, 720, 340, 0 );
   static const struct {
      const char *name, *label;
      void ( *action )( unsigned int, const char * );
      SDL_Keycode key;
   } buttons[] = {
      { "btnStealCredits", N_( "Loot &Credits" ), board_stealCreds, SDLK_c },
      { "btnStealFuel", N_( "Loot &Fuel" ), board_stealFuel, SDLK_f },
      { "btnStealCargo", N_( "Loot Car&go" ), board_stealCargo, SDLK_g },
      { "btnStealAll", N_( "Loot &All" ), board_stealAll, SDLK_a },
      { "btnBoardingClose", N_( "Lea&ve" ), board_exit, SDLK_v },
   };
   for ( int i = 0; i < (int)( sizeof( buttons ) / sizeof( buttons[0] ) ); i++ )
      window_addButtonKey( wdw, 20, -40 - 60 * i, 180, 40, buttons[i].name,
                           _( buttons[i].label ), buttons[i].action, buttons[i].key );

   /* Each text sits level with its button. */
   int d = ( 40 - gl_defFont.h ) / 2;
   // With y counted down from the top, each height gives back the offset d, so the first two texts
   // end where the next button row starts (-100 and -160) and the cargo text ends at the window's
   // lower edge, -340.
   window_addText( wdw, 210, -40 - d, 510, 60 - d, 0, "txtDataCredits", NULL, NULL, NULL );
   window_addText( wdw, 210, -100 - d, 510, 60 - d, 0, "txtDataFuel", NULL, NULL, NULL );
   window_addText( wdw, 210, -160 - d, 510, 180 - d, 0, "txtDataCargo", NULL, NULL, NULL );
   window_setFocus( wdw, "btnStealAll" );
   // The texts are created empty and get their first contents here.
   board_update( wdw );
   return 0;
}

/* The boarded ship (the player's target), or null. */
static Pilot *board_target( void )
{
   return ( player.p != NULL ) ? pilot_get( player.p->target ) : NULL;
}

// Shows the target's holdings times loot_mod, without regard to the player's free room: 80 kL at
// 1.25 reads as 100 kL even if the tank takes less. Each take function calls it again after
// changing the target, so the window shows what is left.
void board_update( unsigned int wdw )
{
   const Pilot *t = board_target();
   if ( t == NULL )
      return;
   double k = player.p->stats.loot_mod;
   char   buf[ECON_CRED_STRLEN];

   credits2str( buf, board_clampCredits( (double)t->credits * k ), 2 );
   window_modifyText( wdw, "txtDataCredits", buf );

   int f = (int)round( t->fuel * k );
   if ( f <= 0 )
      window_modifyText( wdw, "txtDataFuel", _( "none" ) );
   else {
      snprintf( buf, sizeof( buf ), n_( "%d kL", "%d kL", f ), f );
      window_modifyText( wdw, "txtDataFuel", buf );
   }

   /* Mission cargo is listed too, though looting leaves it aboard. */
   char names[1024];
   int  total = 0, l = 0;
   names[0]    = '\0';
   for ( int i = 0; i < array_size( t->commodities ); i++ ) {
      const PilotCommodity *pc = &t->commodities[i];
      // Each entry is rounded by itself before it is added, so 3 kt at 1.5 counts as 5.
      int                   q  = (int)round( pc->quantity * k );
      if ( q <= 0 )
         continue;
      total += q;
      l += snprintf( &names[l], sizeof( names ) - l, "%s%s", ( l > 0 ) ? ", " : "",
                     _( pc->commodity->name ) );
      // snprintf returns the length it wanted to write, which can exceed the buffer. Pinning l to
      // the last byte keeps the next offset and remaining size valid, and the list is simply cut
      // short.
      if ( l >= (int)sizeof( names ) )
         l = sizeof( names ) - 1;
   }
   if ( total == 0 )
      window_modifyText( wdw, "txtDataCargo", _( "none" ) );
   else {
      char cargo[1200];
      snprintf( cargo, sizeof( cargo ), n_( "%d kt (%s)", "%d kt (%s)", total ), total, names );
      window_modifyText( wdw, "txtDataCargo", cargo );
   }
}

/* Each steal takes the player's target; loud gives the "nothing there" messages. */
static void board_takeCreds( unsigned int wdw, Pilot *t )
{
   double k = player.p->stats.loot_mod;
   double c = (double)t->credits * k;
   // A target with 1000 credits and a loot_mod of 1.5 brings the player 1500, while the target
   // just drops to 0.
   player.p->credits = board_clampCredits( (double)player.p->credits + c );
   t->credits        = 0;
   board_update( wdw );
   char buf[ECON_CRED_STRLEN];
   credits2str( buf, (int64_t)c, 2 );
   player_message( _( "#oYou loot %s from the ship." ), buf );
}

static void board_takeFuel( unsigned int wdw, Pilot *t )
{
   Pilot *pp   = player.p;
   double room = pp->fuel_max - pp->fuel;
   // With room for 100, 40 in the target and a loot_mod of 1.5, a is 60: the player gains 60 and
   // the target stops at 0 instead of -20.
   double a    = fmin( room, t->fuel ) * pp->stats.loot_mod;
   pp->fuel    = fmin( pp->fuel_max, pp->fuel + a );
   t->fuel     = fmax( 0., t->fuel - a );
   board_update( wdw );
   // The room was measured before the transfer, so this minimum is what really went into the tank.
   player_message( _( "#oYou loot %.0f kL of fuel from the ship." ), fmin( a, room ) );
}

static void board_takeCargo( unsigned int wdw, Pilot *t )
{
   pilot_boardStealCargo( player.p, t );
   board_update( wdw );
   player_messageRaw( _( "#oYou loot the ship's cargo." ) );
}

// The button handlers check and explain, then leave the transfer to the take functions, which make
// no such checks themselves.
void board_stealCreds( unsigned int wdw, const char *str )
{
   (void)str;
   Pilot *t = board_target();
   if ( t == NULL )
      return;
   if ( t->credits <= 0 ) {
      player_messageRaw( _( "#oThe ship has no credits." ) );
      return;
   }
   board_takeCreds( wdw, t );
}

void board_stealFuel( unsigned int wdw, const char *str )
{
   (void)str;
   Pilot *t = board_target();
   if ( t == NULL )
      return;
   if ( t->fuel <= 0. ) {
      player_messageRaw( _( "#oThe ship has no fuel." ) );
      return;
   }
   if ( player.p->fuel >= player.p->fuel_max ) {
      player_messageRaw( _( "#rYour ship is at maximum fuel capacity." ) );
      return;
   }
   board_takeFuel( wdw, t );
}

void board_stealCargo( unsigned int wdw, const char *str )
{
   (void)str;
   Pilot *t = board_target();
   if ( t == NULL )
      return;
   if ( array_size( t->commodities ) == 0 ) {
      player_messageRaw( _( "#oThe ship has no cargo." ) );
      return;
   }
   if ( player.p->cargo_free <= 0 ) {
      player_messageRaw( _( "#rYou have no room for the ship's cargo." ) );
      return;
   }
   board_takeCargo( wdw, t );
}

// Repeats the conditions of the single buttons but passes over whatever fails without a message.
// The window must be closed last, since each take function still updates its texts.
void board_stealAll( unsigned int wdw, const char *str )
{
   (void)str;
   Pilot *t = board_target();
   if ( t != NULL ) {
      if ( t->credits > 0 )
         board_takeCreds( wdw, t );
      if ( t->fuel > 0. && player.p->fuel < player.p->fuel_max )
         board_takeFuel( wdw, t );
      if ( array_size( t->commodities ) > 0 && player.p->cargo_free > 0 )
         board_takeCargo( wdw, t );
   }
   board_exit( wdw, str );
}

void board_exit( unsigned int wdw, const char *str )
{
   (void)str;
   window_destroy( wdw );
   board_boarded = 0;
}

// Moves ordinary cargo from target to p and returns the amount taken off the target, which a loot
// bonus can make smaller than the amount p receives.
int pilot_boardStealCargo( Pilot *p, Pilot *target )
{
   int taken = 0;
   for ( int i = 0; i < array_size( target->commodities ); ) {
      PilotCommodity *pc = &target->commodities[i];
      // A nonzero id marks mission cargo, which stays aboard. Only here does the index advance:
      // otherwise the same slot is read again, counting on pilot_cargoRm to drop emptied entries.
      if ( pc->id != 0 ) {
         i++;
         continue;
      }
      int n = pc->quantity;
      int q = (int)round( n * p->stats.loot_mod );
      if ( q <= 0 ) {
         if ( n > 0 )
            break;
         pilot_cargoRm( target, pc->commodity, 0 );
         continue;
      }
      // The inner maximum guards against a negative cargo_free, which would otherwise turn the
      // loot into a negative amount.
      q = std::min( q, std::max( p->cargo_free, 0 ) );
      // Copied out because pc points into the target's list, which pilot_cargoRm changes.
      const Commodity *com = pc->commodity;
      pilot_cargoAddRaw( p, com, q, 0 );
      int r = pilot_cargoRm( target, com, q );
      taken += r;
      // Nothing was removed, for example because the hold is full and q is 0. The same entry would
      // come up again forever, so the loop must end.
      if ( r == 0 )
         break;
   }
   return taken;
}

// Settles the loot when a pilot finishes boarding its target. The player loses only a limited
// share of credits plus ordinary cargo, and no fuel, whereas another ship loses all its credits as
// well as cargo and fuel.
void pilot_boardComplete( Pilot *p )
{
   Pilot *t = pilot_get( p->target );
   if ( t != NULL ) {
      double k = p->stats.loot_mod;
      if ( t == player.p ) {
         /* Within what the player holds: a player in debt loses nothing and pays nothing. */
         int64_t c = (int64_t)fmax( 0., fmin( BOARDING_PLUNDER * (double)pilot_worth( t ),
                                             (double)t->credits ) );
         // For a ship worth 1,000,000 the share is 50,000; if the player holds 30,000, c is
         // 30,000. At a loot_mod of 1.5 the boarder gains 45,000, but the player pays just the
         // 30,000.
         p->credits = board_clampCredits( (double)p->credits + (double)c * k );
         t->credits -= c;
         char buf[ECON_CRED_STRLEN];
         credits2str( buf, c, 2 );
         player_message( _( "#%c%s#0 has plundered %s from your ship!" ),
                         pilot_getFactionColourChar( p ), p->name, buf );
         int q = pilot_boardStealCargo( p, t );
         if ( q > 0 )
            player_message( n_( "#%c%s#0 has stolen %d kt of cargo from your ship!",
                                "#%c%s#0 has stolen %d kt of cargo from your ship!", q ),
                            pilot_getFactionColourChar( p ), p->name, q );
      }
      else {
         p->credits = board_clampCredits( (double)p->credits + (double)t->credits * k );
         t->credits = 0;
         pilot_boardStealCargo( p, t );
         if ( p->fuel < p->fuel_max ) {
            double a = fmin( p->fuel_max - p->fuel, t->fuel ) * k;
            p->fuel  = fmin( p->fuel_max, p->fuel + a );
            t->fuel  = fmax( 0., t->fuel - a );
         }
      }
   }
   // Cleared even when the target has vanished, so the pilot does not stay in the boarding state.
   pilot_rmFlag( p, PILOT_BOARDING );
}
