/*
 * A new pilot's first fights, played through the real engine.
 *
 * The mission computer at the capital offers a Skiff only fights it can
 * stand, each offer saying how dangerous it is; the first combat job taken
 * in the Skiff is then flown by a plain pilot (target the nearest hostile,
 * face it, close in, fire) several times over, and the Skiff comes out of
 * most of those fights whole.  In a stronger ship the fights a Skiff could
 * not stand are offered too.
 *
 * The raider den's take-off: a game saved on the den's pad is loaded and
 * the ship takes off, again and again, without an ambush; on later
 * take-offs the raiders are heard coming first, appear far off, and a pilot
 * who turns back for the pad at the warning lands before they arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "array.h"
#include "faction.h"
#include "hook.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "land.h"
#include "land_missions.h"
#include "load.h"
#include "menu.h"
#include "mission.h"
#include "pilot.h"
#include "player.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const HOME_PORT   = "Tessaly Prime";
const char *const HOME_SYSTEM = "Tessaly";
const char *const DEN         = "Cinder Hollow";
const char *const DEN_SYSTEM  = "Vashti Drift";

const char *const DANGER[] = { "Danger: low.", "Danger: moderate.", "Danger: high.",
                               "Danger: deadly." };

/* The danger an offer's description opens with (0 low .. 3 deadly), or -1. */
int dangerOf( const char *desc )
{
   for ( int i = 0; i < 4; i++ )
      if ( desc != NULL && strncmp( desc, DANGER[i], strlen( DANGER[i] ) ) == 0 )
         return i;
   return -1;
}

int isCombatJob( const Mission *m )
{
   return m->data != NULL &&
          ( strcmp( m->data->name, "Border Sweep" ) == 0 || strcmp( m->data->name, "Bounty" ) == 0 );
}

/* The raiders an offer sends the pilot against, as its description names
 * them: a sweep's band size, or the hull a bounty's raider flies. */
std::string enemyOf( const Mission *m )
{
   const char *d = m->desc != NULL ? m->desc : "";
   if ( strcmp( m->data->name, "Bounty" ) == 0 ) {
      for ( const char *hull : { "Gnat", "Kestrel", "Hammerhead" } )
         if ( strstr( d, hull ) != NULL )
            return hull;
      return "?";
   }
   if ( strstr( d, "A lone raider" ) != NULL )
      return "band of 1";
   const char *b = strstr( d, "band of " );
   return ( b != NULL ) ? std::string( b, strlen( "band of 1" ) ) : "?";
}

/* What a Skiff can stand: one Gnat, whether a sweep's or a bounty's. */
int skiffCanStand( const std::string &enemy )
{
   return enemy == "Gnat" || enemy == "band of 1";
}

/* Hostile raiders alive in the system. */
std::vector<Pilot *> raiders( void )
{
   std::vector<Pilot *> out;
   int64_t              dr = faction_get( "Drift Raiders" );
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      /* Pilots marked for deletion are gone to the game. */
      if ( p != player.p && p->faction == dr && pilot_isHostile( p ) && !pilot_isFlag( p, PILOT_DEAD ) &&
           pilot_get( p->id ) != NULL )
         out.push_back( p );
   }
   return out;
}

double distanceTo( const Pilot *p )
{
   return hypot( p->solid->pos.x - player.p->solid->pos.x, p->solid->pos.y - player.p->solid->pos.y );
}

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

/* ---- The offers and the first fights. ---- */

/* Fights of the first job flown over: the mission's own band, then the same
 * band again from where the mission put it, each a fresh draw of the dice. */
constexpr int ROUNDS      = 3;
constexpr int SKIFF_LOOKS = 3;  /* Landings whose offers a Skiff is shown. */
constexpr int BIG_LOOKS   = 12; /* Landings at most until a bigger fight is offered. */

struct Offer {
   std::string kind, enemy;
   int         danger;
   int         skiff;
};

struct Fights {
   int                      looks;
   int                      first; /* Row of the first combat job on the computer, or -1. */
   std::vector<Offer>       offers;
   unsigned int             misn_id;
   std::string              job, enemy;
   std::vector<std::string> band; /* Hulls of the job's raiders. */
   int                      rounds, survived;
   int                      near_death;   /* The current round brought the Skiff below a tenth of its armour. */
   int                      big_offer;    /* In the bigger ship, an offer a Skiff is not shown. */
   int                      big_danger;
   int                      paid;
   int                      shot_offer, shot_fight;
} fights;

std::vector<unsigned int> round_ids;

/* Tries the job's raiders once more, from 3000 off as the mission does. */
void respawnBand( void )
{
   double a = 360. * ( fights.rounds * 0.37 - floor( fights.rounds * 0.37 ) );
   for ( size_t i = 0; i < fights.band.size(); i++ ) {
      char line[256];
      snprintf( line, sizeof( line ),
                "local p = pilot.add(\"%s\", \"Drift Raiders\", player.pos() + vec2.newP(3000, %f) + "
                "vec2.newP(200, %d), nil, {ai=\"raider\"}) p:setHostile(true) p:setVisplayer(true)",
                fights.band[i].c_str(), a, (int)( i * 120 ) );
      cli_runLine( line );
   }
   round_ids.clear();
   for ( Pilot *p : raiders() )
      round_ids.push_back( p->id );
}

/* The round's raiders; whoever else comes (a border patrol, an ambush) is
 * sent away, so the fight is the job's own. */

int inRound( const Pilot *p )
{
   for ( unsigned int id : round_ids )
      if ( id == p->id )
         return 1;
   return 0;
}

void clearBystanders( void )
{
   for ( int i = array_size( pilot_stack ) - 1; i >= 0; i-- ) {
      Pilot *p = pilot_stack[i];
      if ( p != player.p && !inRound( p ) && !pilot_isFlag( p, PILOT_DEAD ) )
         pilot_delete( p );
   }
}

/* Whether a pilot carries a hook of the job (the script's own ships do). */
int ownedByJob( const Pilot *p )
{
   for ( int i = 0; i < array_size( p->hooks ); i++ ) {
      const Hook *h = hook_get( p->hooks[i].id );
      if ( h != NULL && !h->deleted && h->type == HOOK_TYPE_MISSION && h->parent == fights.misn_id )
         return 1;
   }
   return 0;
}

/* The round's raiders still flying. */
std::vector<Pilot *> roundBand( void )
{
   std::vector<Pilot *> out;
   for ( unsigned int id : round_ids ) {
      Pilot *p = pilot_get( id );
      if ( p != NULL && !pilot_isFlag( p, PILOT_DEAD ) )
         out.push_back( p );
   }
   return out;
}

/* One frame of a plain pilot's fight: the nearest hostile targeted, faced,
 * closed on, and fired at in gun range. */
void flyFight( const std::vector<Pilot *> &band, int frames )
{
   Pilot *t = pilot_get( player.p->target );
   if ( ( t == NULL || pilot_isFlag( t, PILOT_DEAD ) || t == player.p ) &&
        onBeat( frames, 1. / 3., 0. ) )
      game_tap( SDLK_r );
   if ( t == NULL || t == player.p )
      t = band[0];
   double d = distanceTo( t );
   game_key( SDLK_e, 1 );
   game_key( SDLK_w, d > 450. );
   game_key( SDLK_SPACE, d < 850. );
}

void releaseKeys( void )
{
   game_key( SDLK_e, 0 );
   game_key( SDLK_w, 0 );
   game_key( SDLK_SPACE, 0 );
}

/* Looks over the computer's offers; returns the first combat job's row, or -1. */
int lookAtOffers( int skiff )
{
   int first = -1;
   for ( int i = 0; i < mission_ncomputer; i++ ) {
      const Mission *m = &mission_computer[i];
      if ( !isCombatJob( m ) )
         continue;
      Offer o{ m->data->name, enemyOf( m ), dangerOf( m->desc ), skiff };
      fights.offers.push_back( o );
      if ( !skiff && !skiffCanStand( o.enemy ) && fights.big_offer == 0 ) {
         fights.big_offer  = 1;
         fights.big_danger = o.danger;
      }
      if ( first < 0 )
         first = i;
   }
   return first;
}

/* After a look at the offers: the first combat job taken on the last
 * look, or off to look again. */
void skiffDecides( void )
{
   unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
   if ( fights.first >= 0 && fights.looks >= SKIFF_LOOKS ) {
      game_clickRow( wid, "lstMission", fights.first );
      fights.job   = mission_computer[fights.first].data->name;
      fights.enemy = enemyOf( &mission_computer[fights.first] );
      next( 4 );
   } else if ( fights.looks >= 3 * SKIFF_LOOKS )
      game_fail( "no combat job offered in %d landings", fights.looks );
   else {
      game_tap( SDLK_t );
      next( 30 );
   }
}

void fightsScript( void )
{
   const int frames = game.frames;
   if ( game.stage > 0 && player.p == NULL ) {
      game_fail( "the player has no ship" );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Rookie" ) ) {
         game.limit = game_seconds( 1500 );
         next( 1 );
      }
      break;
   case 1: /* The Skiff at the computer. */
      if ( openComputer( HOME_PORT, frames ) ) {
         fights.looks++;
         next( 2 );
      }
      break;
   case 2: { /* Every combat offer noted, the first one shown once. */
      if ( frames < game_seconds( 0.5 ) || !onBeat( frames, 0.25, 0. ) || game_dismissDialogues() )
         break;
      fights.first = lookAtOffers( 1 );
      if ( fights.first >= 0 && !fights.shot_offer ) {
         /* The offer as the pilot reads it. */
         game_clickRow( land_getWid( LAND_WINDOW_MISSION ), "lstMission", fights.first );
         fights.shot_offer = 1;
         next( 3 );
         break;
      }
      skiffDecides();
      break;
   }
   case 3: /* The selected offer, shown. */
      if ( frames == game_seconds( 0.5 ) ) {
         game_screenshot( "firstfights_offer.png" );
         skiffDecides();
      }
      break;
   case 30: /* Took off to look again. */
      if ( frames > game_seconds( 1 ) && !landed )
         next( 1 );
      break;
   case 4: { /* Accepted with the button. */
      unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
      if ( frames == game_seconds( 0.5 ) )
         game_clickWidget( wid, "btnAcceptMission" );
      if ( frames < game_seconds( 1 ) || game_dismissDialogues() )
         break;
      Mission *m = runningMission( fights.job.c_str() );
      if ( m == NULL ) {
         game_fail( "the %s was not accepted", fights.job.c_str() );
         break;
      }
      fights.misn_id = m->id;
      game_tap( SDLK_t );
      next( 5 );
      break;
   }
   case 5: /* To the border. */
      if ( frames == game_seconds( 1 ) && !landed ) {
         Mission *m = runningMission( fights.job.c_str() );
         if ( m != NULL && array_size( m->markers ) > 0 )
            teleportTo( systems_stack[m->markers[0].sys].name );
      }
      round_ids.clear();
      for ( int i = 0; frames > game_seconds( 3 ) && i < array_size( pilot_stack ); i++ )
         if ( pilot_stack[i] != player.p && ownedByJob( pilot_stack[i] ) ) {
            round_ids.push_back( pilot_stack[i]->id );
            fights.band.push_back( pilot_stack[i]->ship->name );
         }
      if ( !round_ids.empty() ) {
         space_spawn = 0;
         clearBystanders();
         next( 6 );
      } else if ( frames > game_seconds( 15 ) )
         game_fail( "no raiders of the %s at the border", fights.job.c_str() );
      break;
   case 6: { /* A round of the fight. */
      clearBystanders();
      std::vector<Pilot *> band = roundBand();
      if ( player.p->armour < 0.1 * player.p->armour_max && !fights.near_death ) {
         /* As good as dead: the round is lost; the hull is made whole so
          * that the job's raiders still fall and the next round runs. */
         fights.near_death = 1;
         game_screenshot( "firstfights_lost.png" );
      }
      if ( fights.near_death ) {
         player.p->armour = player.p->armour_max;
         player.p->shield = player.p->shield_max;
      }
      if ( !band.empty() && frames < game_seconds( 150 ) ) {
         if ( !fights.shot_fight && distanceTo( band[0] ) < 700. && frames > game_seconds( 8 ) ) {
            fights.shot_fight = 1;
            game_screenshot( "firstfights_fight.png" );
         }
         flyFight( band, frames );
         break;
      }
      releaseKeys();
      fights.rounds++;
      fights.survived += !fights.near_death;
      fights.near_death = 0;
      round_ids.clear();
      clearBystanders();
      player.p->armour = player.p->armour_max;
      player.p->shield = player.p->shield_max;
      player.p->energy = player.p->energy_max;
      if ( fights.rounds < ROUNDS ) {
         respawnBand();
         next( 6 );
      } else {
         teleportTo( HOME_SYSTEM );
         next( 7 );
      }
      break;
   }
   case 7: { /* Home: paid, then a bigger ship. */
      if ( frames < game_seconds( 1 ) )
         break;
      if ( !game_landAt( HOME_PORT, frames ) || !land_loaded || !onBeat( frames, 1. / 3., 0. ) ||
           game_dismissDialogues() )
         break;
      fights.paid = runningMission( fights.job.c_str() ) == NULL;
      cli_runLine( "player.swapShip(player.addShip(\"Lanner\", \"Tern\", true))" );
      game_tap( SDLK_t );
      next( 8 );
      break;
   }
   case 8:
      if ( frames > game_seconds( 1 ) && !landed )
         next( 9 );
      break;
   case 9: /* The Lanner at the computer. */
      if ( openComputer( HOME_PORT, frames ) ) {
         fights.looks++;
         next( 10 );
      }
      break;
   case 10: {
      if ( frames < game_seconds( 0.5 ) || !onBeat( frames, 0.25, 0. ) || game_dismissDialogues() )
         break;
      lookAtOffers( 0 );
      if ( fights.big_offer ) {
         unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
         for ( int i = 0; i < mission_ncomputer; i++ )
            if ( isCombatJob( &mission_computer[i] ) && !skiffCanStand( enemyOf( &mission_computer[i] ) ) )
               game_clickRow( wid, "lstMission", i );
         next( 11 );
         break;
      }
      if ( fights.looks >= 3 * SKIFF_LOOKS + BIG_LOOKS ) {
         quit = 1;
         break;
      }
      game_tap( SDLK_t );
      next( 8 );
      break;
   }
   case 11:
      if ( frames == game_seconds( 0.5 ) ) {
         game_screenshot( "firstfights_bigoffer.png" );
         quit = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstFights, OffersFitTheShipAndTheFirstFightIsSurvivable )
{
   GameFrameStep step( 4 ); /* Minutes of fighting. */
   LogCapture    log;
   fights = Fights{};
   game_run( fightsScript );
   EXPECT_STREQ( game_failure(), "" );

   int skiff_offers = 0;
   for ( const Offer &o : fights.offers ) {
      /* Every combat offer says how dangerous it is, and none is deadly. */
      EXPECT_GE( o.danger, 0 ) << o.kind << " against " << o.enemy;
      EXPECT_LT( o.danger, 3 ) << o.kind << " against " << o.enemy;
      if ( o.skiff ) {
         skiff_offers++;
         EXPECT_TRUE( skiffCanStand( o.enemy ) ) << o.kind << " against " << o.enemy;
      }
   }
   EXPECT_GT( skiff_offers, 1 );
   /* The first job flown over: most fights leave the Skiff flying. */
   EXPECT_EQ( fights.rounds, ROUNDS ) << "stuck at stage " << game.stage;
   EXPECT_GT( 2 * fights.survived, fights.rounds )
      << fights.job << " against " << fights.enemy << ": survived " << fights.survived << " of "
      << fights.rounds;
   EXPECT_TRUE( fights.paid );
   /* A Lanner is offered the fights a Skiff is spared, and told their danger. */
   EXPECT_TRUE( fights.big_offer ) << "in " << fights.looks << " landings";
   EXPECT_GE( fights.big_danger, 0 );
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   fprintf( stderr, "first job %s against %s: survived %d of %d\n", fights.job.c_str(),
            fights.enemy.c_str(), fights.survived, fights.rounds );
}

/* ---- The den's take-off. ---- */

constexpr int LOADS        = 3;  /* Loads of the den's save, each followed by a take-off. */
constexpr int AMBUSHES     = 2;  /* Ambushes to flee, at most... */
constexpr int TAKEOFFS_MAX = 25; /* ...in this many later take-offs. */
/* Game seconds after a take-off by which an ambush has been heard of (its
 * warning comes two seconds after arrival). */
constexpr double HEARD_BY = 3.5;
const char *const WARNING = "Engine flares in the dust";

struct Den {
   int    loads, load_ambushes;
   int    takeoffs, ambushes, warned_first, escaped, hurt, died;
   double nearest_start; /* Closest raider at their arrival, over every ambush. */
   int    warned, shot;
   int    mesg_seen;
} den;

/* Whether the ambush's warning was shown since the last take-off. */
int warningShown( void )
{
   return messagesWith( WARNING ) > den.mesg_seen;
}

/* Ambushers: hostile raiders marked on the pilot's sensors. */
int ambushers( double *nearest )
{
   int n = 0;
   *nearest = 1e9;
   for ( Pilot *p : raiders() )
      if ( pilot_isFlag( p, PILOT_VISPLAYER ) ) {
         n++;
         *nearest = fmin( *nearest, distanceTo( p ) );
      }
   return n;
}

/* Takes off from the den's pad; 1 once asked. */
int takeOff( int frames )
{
   if ( !landed || !land_loaded || !onBeat( frames, 1. / 3., 0. ) || game_dismissDialogues() )
      return 0;
   den.mesg_seen = messagesWith( WARNING );
   game_tap( SDLK_t );
   return 1;
}

void denScript( void )
{
   const int frames = game.frames;
   if ( game.stage == 8 && ( player.p == NULL || pilot_isFlag( player.p, PILOT_DEAD ) ) ) {
      den.died++;
      quit = 1;
      return;
   }
   /* Between the small menu's Load and the loaded game there is no pilot. */
   if ( game.stage > 3 && player.p == NULL ) {
      game_fail( "the player has no ship at stage %d", game.stage );
      return;
   }
   double nearest;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Wary" ) ) {
         game.limit = game_seconds( 900 );
         next( 1 );
      }
      break;
   case 1: /* To the den, landed, and off again: the game is saved on its pad. */
      if ( frames == game_seconds( 0.5 ) ) {
         /* A pilot the den tolerates: let in, and left alone by its own patrols. */
         cli_runLine( "faction.get(\"Drift Raiders\"):setPlayerStanding(10)" );
         teleportTo( DEN_SYSTEM );
      }
      if ( frames > game_seconds( 1 ) && game_landAt( DEN, frames ) && takeOff( frames ) )
         next( 2 );
      else if ( frames > game_seconds( 30 ) )
         game_fail( "no landing at %s", DEN );
      break;
   case 2: /* From the small menu, the den's save loaded. */
      if ( smallMenuKey( SDLK_l, frames ) )
         next( 3 );
      break;
   case 3: {
      unsigned int wid = window_get( "wdwLoadGameMenu" );
      if ( menu_isOpen( MENU_LOAD ) && wid != 0 && frames == game_seconds( 0.5 ) )
         game_clickWidget( wid, "btnLoad" );
      if ( frames > game_seconds( 1 ) && player.p != NULL && landed && land_planet != NULL &&
           strcmp( land_planet->name, DEN ) == 0 && takeOff( frames ) ) {
         den.loads++;
         next( 4 );
      } else if ( frames > game_seconds( 15 ) )
         game_fail( "the den's save did not load" );
      break;
   }
   case 4: /* The first take-off after the load: left in peace. */
      if ( frames < game_seconds( HEARD_BY ) )
         break;
      den.load_ambushes += warningShown() || ambushers( &nearest ) > 0;
      if ( den.loads == 1 )
         game_screenshot( "firstfights_den_takeoff.png" );
      next( den.loads < LOADS ? 2 : 5 );
      break;
   case 5: /* Later take-offs: back to the pad, and off again. */
      if ( den.ambushes >= AMBUSHES || den.takeoffs >= TAKEOFFS_MAX ) {
         quit = 1;
         break;
      }
      if ( game_landAt( DEN, frames ) && takeOff( frames ) ) {
         den.takeoffs++;
         den.warned = 0;
         next( 6 );
      }
      break;
   case 6: { /* Watch for the warning; at it, turn back for the pad. */
      if ( landed ) {
         next( 5 );
         break;
      }
      if ( !den.warned && warningShown() ) {
         den.warned = 1;
         den.ambushes++;
         /* The warning comes before any raider is in sight. */
         den.warned_first += ambushers( &nearest ) == 0;
         next( 7 );
         break;
      }
      if ( frames > game_seconds( HEARD_BY ) )
         next( 5 );
      break;
   }
   case 7: /* A pilot slow to react waits until the raiders are in sight. */
      if ( ambushers( &nearest ) > 0 ) {
         den.nearest_start = fmin( den.nearest_start, nearest );
         if ( !den.shot ) {
            den.shot = 1;
            game_screenshot( "firstfights_den_warned.png" );
         }
         next( 8 );
      } else if ( frames > game_seconds( 10 ) )
         game_fail( "warned, but no raider came" );
      break;
   case 8: /* Fleeing back to the pad. */
      if ( landed ) {
         den.escaped += player.p != NULL;
         den.hurt += player.p != NULL && player.p->armour < player.p->armour_max;
         next( 5 );
         break;
      }
      /* The land key picks the pad and lands when close and slow enough;
       * farther out, autonav flies there and lands. */
      if ( onBeat( frames, 0.5, 0. ) )
         game_tap( SDLK_l );
      else if ( player.p->nav_planet == game_planetIndex( DEN ) && !player_isFlag( PLAYER_AUTONAV ) &&
                !pilot_isFlag( player.p, PILOT_LANDING ) && onBeat( frames, 1., 0.25 ) ) {
         game_key( SDLK_j, 1, KMOD_LCTRL );
         game_key( SDLK_j, 0, KMOD_LCTRL );
      }
      if ( frames > game_seconds( 60 ) )
         game_fail( "the pilot never got back to the pad" );
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstFights, TheDensTakeOffAmbushSparesALoadAndCanBeFled )
{
   GameFrameStep step( 4 ); /* Dozens of take-offs. */
   LogCapture    log;
   den               = Den{};
   den.nearest_start = 1e9;
   game_run( denScript );
   EXPECT_STREQ( game_failure(), "" );
   /* Every load of the den's save takes off in peace. */
   EXPECT_EQ( den.loads, LOADS ) << "stuck at stage " << game.stage;
   EXPECT_EQ( den.load_ambushes, 0 );
   /* Later take-offs: the ambush still comes, warned of first and from afar,
    * and the pilot who turns back at the warning lands unharmed. */
   ASSERT_GT( den.ambushes, 0 ) << "in " << den.takeoffs << " take-offs";
   EXPECT_EQ( den.warned_first, den.ambushes );
   EXPECT_GT( den.nearest_start, 3000. );
   EXPECT_EQ( den.died, 0 );
   EXPECT_GT( 2 * den.escaped, den.ambushes ) << den.escaped << " of " << den.ambushes;
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   fprintf( stderr, "den: %d ambushes in %d take-offs, %d escaped (%d hurt, %d died), nearest start %.0f\n",
            den.ambushes, den.takeoffs, den.escaped, den.hurt, den.died, den.nearest_start );
}

} // namespace
