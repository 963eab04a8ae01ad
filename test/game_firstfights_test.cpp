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
 *
 * A Skiff's first hour in Vashti Drift, from one seed after another in one
 * game: a bounty taken at the capital is the Skiff's to win, not the
 * border patrols', whether its pilot acts every frame or, as a newcomer
 * does, looks up and changes the keys held twice a second; so is a sweep
 * of a lone raider, flown by the newcomer; the ambush on arrival is one a
 * Skiff lives through; a pilot the den's crews would shoot at, loading a
 * game saved on its pad, gets away on autonav; and the danger an offer
 * reads counts a hired wingman the same whether she is flying or the game
 * was just loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "console.h"
#include "faction.h"
#include "hook.h"
#include "game_campaign_fixture.h"
#include "game_fight_fixture.h"
#include "game_harness.h"
#include "land.h"
#include "land_missions.h"
#include "load.h"
#include "menu.h"
#include "mission.h"
#include "pilot.h"
#include "player.h"
#include "rng.h"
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
   flyAt( t );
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
   /* Offers come by chance: the Skiff looks on until it has seen a few, so
    * that what it was offered says something. */
   int seen = 0;
   for ( const Offer &o : fights.offers )
      seen += o.skiff;
   if ( fights.first >= 0 && fights.looks >= SKIFF_LOOKS && seen > 1 ) {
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
         if ( pilot_stack[i] != player.p && ownedBy( pilot_stack[i], fights.misn_id ) ) {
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
   fprintf( stderr, "first job %s against %s: survived %d of %d; %d offers in a Skiff over %d landings\n",
            fights.job.c_str(), fights.enemy.c_str(), fights.survived, fights.rounds, skiff_offers,
            fights.looks );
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

/* ---- A Skiff's first hour in Vashti Drift, seed after seed. ---- */

/* Seeds per test, and the least of them a Skiff must come through. */
constexpr int      SEEDS     = 5;
constexpr int      MOST      = 4;
constexpr uint32_t SEED_BASE = 7100;

std::string seedReport( const std::vector<std::string> &rounds )
{
   std::string out;
   for ( size_t i = 0; i < rounds.size(); i++ )
      out += "seed " + std::to_string( SEED_BASE + i ) + ": " + rounds[i] + "\n";
   return out;
}

/* Plays a script of seeded rounds: every seed's round ends (how it ended in
 * rounds), most of them well (wins), and nothing is warned of; what names
 * the tally in the report. */
void playSeeds( void ( *script )( void ), const std::vector<std::string> &rounds, const int &wins,
                const char *what )
{
   GameFrameStep step( 4 );
   LogCapture    log;
   game_run( script );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   ASSERT_EQ( (int)rounds.size(), SEEDS );
   EXPECT_GE( wins, MOST ) << seedReport( rounds );
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   fprintf( stderr, "%s %d of %d\n%s", what, wins, SEEDS, seedReport( rounds ).c_str() );
}

/* The player and the ships near it every two game seconds, for FIRSTFIGHTS_TRACE. */
void traceScene( int frames )
{
   if ( getenv( "FIRSTFIGHTS_TRACE" ) == NULL || !onBeat( frames, 2., 0. ) )
      return;
   fprintf( stderr, "t %.0f pos %.0f,%.0f v %.0f ar %.0f sh %.0f nav %d autonav %d\n",
            frames * game_frameSeconds(), player.p->solid->pos.x, player.p->solid->pos.y,
            hypot( player.p->solid->vel.x, player.p->solid->vel.y ), player.p->armour, player.p->shield,
            player.p->nav_hyperspace, player_isFlag( PLAYER_AUTONAV ) ? 1 : 0 );
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *q = pilot_stack[i];
      if ( q != player.p && distanceTo( q ) < 3000. )
         fprintf( stderr, "   %-10s %-14s d %5.0f hostile %d bribed %d ar %4.0f tgt %s\n", q->ship->name,
                  faction_name( q->faction ), distanceTo( q ), pilot_isHostile( q ),
                  pilot_isFlag( q, PILOT_BRIBED ) ? 1 : 0, q->armour,
                  q->target == PLAYER_ID ? "player" : "-" );
   }
}

/* The Concord's jobs against one raider, taken at the capital in a Skiff
 * and flown in the Drift: a bounty on a Gnat, hunted among the Drift's
 * patrols, traders and den crews, and a sweep of a lone raider. */
constexpr double HUNT_MAX = 150.; /* Game seconds a hunt may last. */

struct Hunt {
   const char              *job;   /* The mission's name... */
   const char              *offer; /* ...and words of the offer taken. */
   int                      alone; /* The Drift's traffic sent away once the raider is out. */
   std::vector<std::string> rounds; /* How each seed's hunt ended. */
   int                      won;
   unsigned int             misn_id, target;
   unsigned int             kills_before; /* The player's kills as the hunt began. */
   void ( *fly )( const Pilot *t, int frames ); /* The pilot at the keys. */
} hunt;

/* A pilot who acts every frame: the raider on the sensors clicked on, then flown at. */
void everyFrame( const Pilot *t, int frames )
{
   (void)frames;
   player.p->target = t->id;
   flyAt( t );
}


/* The hunt's job in Vashti Drift, as the capital's computer offers it a
 * Skiff on some landing, accepted; 0 when none came up. */
int takeHunt( void )
{
   for ( int look = 0; look < 40; look++ ) {
      misn_genComputer();
      for ( int i = 0; i < mission_ncomputer; i++ ) {
         const Mission *m = &mission_computer[i];
         if ( m->data != NULL && strcmp( m->data->name, hunt.job ) == 0 && m->desc != NULL &&
              strstr( m->desc, DEN_SYSTEM ) != NULL && strstr( m->desc, hunt.offer ) != NULL ) {
            misn_acceptIndex( i );
            Mission *r = runningMission( hunt.job );
            return r != NULL ? (int)r->id : 0;
         }
      }
   }
   return 0;
}

void huntEnds( const char *how )
{
   releaseKeys();
   hunt.rounds.push_back( how );
   resetShip();
   space_spawn = 1;
   next( 1 );
}

void huntScript( void )
{
   const int frames = game.frames;
   if ( game.stage > 0 && player.p == NULL ) {
      game_fail( "the player has no ship" );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Hunter" ) ) {
         game.limit = game_seconds( SEEDS * ( HUNT_MAX + 60. ) );
         pilot_setFlag( player.p, PILOT_NODEATH );
         next( 1 );
      }
      break;
   case 1: /* Home (paid for a kill), and the job taken there. */
      if ( (int)hunt.rounds.size() >= SEEDS ) {
         quit = 1;
         break;
      }
      if ( frames == game_seconds( 0.5 ) && strcmp( cur_system->name, HOME_SYSTEM ) != 0 )
         teleportTo( HOME_SYSTEM );
      if ( frames < game_seconds( 1 ) || !game_landAt( HOME_PORT, frames ) || !land_loaded ||
           !onBeat( frames, 1. / 3., 0. ) || game_dismissDialogues() )
         break;
      if ( Mission *old = runningMission( hunt.job ) )
         mission_cleanup( old );
      rng_seed( SEED_BASE + (uint32_t)hunt.rounds.size() );
      hunt.misn_id = (unsigned int)takeHunt();
      if ( hunt.misn_id == 0 ) {
         game_fail( "no %s (\"%s\") in %s offered", hunt.job, hunt.offer, DEN_SYSTEM );
         break;
      }
      game_tap( SDLK_t );
      next( 2 );
      break;
   case 2: /* Off to the Drift. */
      if ( frames == game_seconds( 1 ) && !landed ) {
         hunt.target       = 0;
         hunt.kills_before = player.ships_destroyed;
         teleportTo( DEN_SYSTEM );
         next( 3 );
      }
      break;
   case 3: { /* The hunt: the raider picked out on the sensors, chased and shot. */
      /* Killed: the job points home for the pay, for the player's kill
       * only.  Ended: someone else's kill lapsed a bounty. */
      if ( missionOsdActive( hunt.job ) == 1 ) {
         int mine = player.ships_destroyed > hunt.kills_before;
         hunt.won += mine;
         huntEnds( mine ? "won" : "shot down by someone else" );
         break;
      }
      if ( runningMission( hunt.job ) == NULL ) {
         huntEnds( "shot down by someone else" );
         break;
      }
      if ( nearDeath() ) {
         huntEnds( "the Skiff was lost" );
         break;
      }
      if ( frames > game_seconds( HUNT_MAX ) ) {
         huntEnds( "not found in time" );
         break;
      }
      Pilot *t = hunt.target != 0 ? pilot_get( hunt.target ) : NULL;
      if ( t == NULL ) {
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            if ( pilot_stack[i] != player.p && ownedBy( pilot_stack[i], hunt.misn_id ) )
               hunt.target = pilot_stack[i]->id;
         releaseKeys();
         break;
      }
      if ( hunt.alone ) {
         space_spawn = 0;
         for ( int i = array_size( pilot_stack ) - 1; i >= 0; i-- )
            if ( pilot_stack[i] != player.p && pilot_stack[i] != t && !pilot_isFlag( pilot_stack[i], PILOT_DEAD ) )
               pilot_delete( pilot_stack[i] );
      }
      traceScene( frames );
      hunt.fly( t, frames );
      break;
   }
   default:
      quit = 1;
   }
}

/* The hunts flown: each job by each pilot, seed after seed. */
struct HuntCase {
   const char *job, *offer;
   int         alone;
   void ( *fly )( const Pilot *t, int frames );
   const char *what;
};

void playHunt( const HuntCase &c )
{
   hunt       = Hunt{};
   hunt.job   = c.job;
   hunt.offer = c.offer;
   hunt.alone = c.alone;
   hunt.fly   = c.fly;
   playSeeds( huntScript, hunt.rounds, hunt.won, c.what );
}

/* A wanted raider runs dark, and the border's patrols leave him to the
 * pilot; a sweep's raider they would fight, so its fight is made the
 * pilot's alone. */
const HuntCase BOUNTY_EVERY_FRAME = { "Bounty", "Gnat", 0, everyFrame, "bounty: won" };
const HuntCase BOUNTY_NEWCOMER    = { "Bounty", "Gnat", 0, newcomer, "bounty, a newcomer at the keys: won" };
const HuntCase SWEEP_NEWCOMER     = { "Border Sweep", "A lone raider", 1, newcomer,
                                      "lone raider's sweep, a newcomer at the keys: won" };

TEST( GameFirstFights, ASkiffWinsMostOfItsBountiesInTheDrift )
{
   playHunt( BOUNTY_EVERY_FRAME );
}

TEST( GameFirstFights, ANewcomerAtTwoLooksASecondWinsMostOfASkiffsBounties )
{
   playHunt( BOUNTY_NEWCOMER );
}

TEST( GameFirstFights, ANewcomerAtTwoLooksASecondWinsMostOfASkiffsSweeps )
{
   playHunt( SWEEP_NEWCOMER );
}

/* The ambush on arriving in the Drift, fought where it is met. */
constexpr double AMBUSH_MAX = 120.;
constexpr double GONE_AWAY  = 5000.; /* An ambusher this far off is out of the fight. */
constexpr int    ARRIVALS   = 40;    /* Arrivals at most until the ambush comes, per seed. */

struct AmbushRounds {
   std::vector<std::string> rounds;
   int                      survived, arrivals, mesg_seen;
   std::vector<unsigned int> band;
   std::string              hulls;
} amb;

/* The ambushers still in the fight. */
int ambushLeft( void )
{
   int n = 0;
   for ( unsigned int id : amb.band ) {
      Pilot *p = pilot_get( id );
      n += p != NULL && !pilot_isFlag( p, PILOT_DEAD ) && !pilot_isFlag( p, PILOT_HYPERSPACE ) &&
           distanceTo( p ) < GONE_AWAY;
   }
   return n;
}

void ambushEnds( const char *how )
{
   releaseKeys();
   amb.rounds.push_back( std::string( how ) + " (" + amb.hulls + ")" );
   resetShip();
   space_spawn = 1;
   next( 1 );
}

void ambushScript( void )
{
   const int frames = game.frames;
   if ( game.stage > 0 && player.p == NULL ) {
      game_fail( "the player has no ship" );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Wary" ) ) {
         game.limit = game_seconds( SEEDS * ( AMBUSH_MAX + ARRIVALS * 8. ) );
         pilot_setFlag( player.p, PILOT_NODEATH );
         next( 1 );
      }
      break;
   case 1: /* Next seed: out of the Drift. */
      if ( (int)amb.rounds.size() >= SEEDS ) {
         quit = 1;
         break;
      }
      if ( frames == game_seconds( 0.5 ) ) {
         rng_seed( SEED_BASE + (uint32_t)amb.rounds.size() );
         amb.arrivals = 0;
         next( 2 );
      }
      break;
   case 2: /* Into the Drift until raiders are heard. */
      if ( frames == 1 ) {
         teleportTo( HOME_SYSTEM );
         teleportTo( DEN_SYSTEM );
         amb.arrivals++;
         amb.mesg_seen = messagesWith( WARNING );
      }
      if ( frames < game_seconds( HEARD_BY ) )
         break;
      if ( messagesWith( WARNING ) > amb.mesg_seen ) {
         /* The fight is the ambush's own: the Drift's traffic is sent away. */
         space_spawn = 0;
         for ( int i = array_size( pilot_stack ) - 1; i >= 0; i-- )
            if ( pilot_stack[i] != player.p )
               pilot_delete( pilot_stack[i] );
         next( 3 );
      } else if ( amb.arrivals >= ARRIVALS )
         game_fail( "no ambush in %d arrivals", amb.arrivals );
      else
         next( 2 );
      break;
   case 3: /* The raiders drop out of the dust. */
      amb.band.clear();
      amb.hulls.clear();
      for ( Pilot *p : raiders() )
         if ( pilot_isFlag( p, PILOT_VISPLAYER ) ) {
            amb.band.push_back( p->id );
            amb.hulls += std::string( amb.hulls.empty() ? "" : ", " ) + p->ship->name;
         }
      if ( !amb.band.empty() )
         next( 4 );
      else if ( frames > game_seconds( 10 ) )
         game_fail( "warned, but no raider came" );
      break;
   case 4: { /* Fought as a new pilot fights: the nearest hostile targeted, faced and shot. */
      if ( nearDeath() ) {
         ambushEnds( "lost" );
         break;
      }
      if ( ambushLeft() == 0 || frames > game_seconds( AMBUSH_MAX ) ) {
         amb.survived++;
         ambushEnds( "survived" );
         break;
      }
      std::vector<Pilot *> band;
      for ( unsigned int id : amb.band )
         if ( Pilot *p = pilot_get( id ) )
            if ( !pilot_isFlag( p, PILOT_DEAD ) )
               band.push_back( p );
      flyFight( band, frames );
      break;
   }
   default:
      quit = 1;
   }
}

TEST( GameFirstFights, ASkiffLivesThroughMostAmbushesInTheDrift )
{
   amb = AmbushRounds{};
   playSeeds( ambushScript, amb.rounds, amb.survived, "ambush: survived" );
}

/* The den's take-off after a load, by a pilot its crews would shoot at:
 * a few seconds to take in the scene, then the jump to the capital
 * targeted and flown on autonav. */
constexpr double ESCAPE_MAX = 120.;
constexpr double REACTION   = 15.; /* Game seconds from the take-off to the first key. */
const char *const FLEE_TO   = HOME_SYSTEM;

struct Escape {
   std::vector<std::string> rounds;
   int                      escaped, loads;
   int                      shot;
} esc;

void escapeEnds( const char *how )
{
   releaseKeys();
   esc.rounds.push_back( how );
   esc.escaped += strcmp( how, "jumped out" ) == 0;
   resetShip();
   next( 3 );
}

void escapeScript( void )
{
   const int frames = game.frames;
   if ( game.stage > 3 && player.p == NULL ) {
      game_fail( "the player has no ship at stage %d", game.stage );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Bold" ) ) {
         game.limit = game_seconds( SEEDS * ( ESCAPE_MAX + 30. ) + 120. );
         next( 1 );
      }
      break;
   case 1: /* To the den, let in for once; then its crews' mark again, and the game saved on the pad. */
      if ( frames == game_seconds( 0.5 ) ) {
         cli_runLine( "faction.get(\"Drift Raiders\"):setPlayerStanding(10)" );
         teleportTo( DEN_SYSTEM );
         /* Known as to a pilot who came in by it. */
         char line[160];
         snprintf( line, sizeof( line ), "local a, b = jump.get(\"%s\", \"%s\") a:setKnown(true) b:setKnown(true)",
                   DEN_SYSTEM, FLEE_TO );
         cli_runLine( line );
      }
      if ( frames > game_seconds( 1 ) && game_landAt( DEN, frames ) && land_loaded &&
           onBeat( frames, 1. / 3., 0. ) && !game_dismissDialogues() ) {
         cli_runLine( "faction.get(\"Drift Raiders\"):setPlayerStanding(-30)" );
         game_tap( SDLK_t );
         next( 2 );
      } else if ( frames > game_seconds( 30 ) )
         game_fail( "no landing at %s", DEN );
      break;
   case 2:
      if ( frames > game_seconds( 1 ) && !landed )
         next( 3 );
      break;
   case 3: /* The den's save loaded from the small menu. */
      if ( (int)esc.rounds.size() >= SEEDS ) {
         quit = 1;
         break;
      }
      if ( smallMenuKey( SDLK_l, frames ) )
         next( 4 );
      break;
   case 4:
      if ( loadedAt( DEN, frames ) ) {
         esc.loads++;
         rng_seed( SEED_BASE + (uint32_t)esc.rounds.size() );
         game_tap( SDLK_t );
         next( 5 );
      }
      break;
   case 5: /* Off the pad: the jump targeted, then autonav to it and through. */
      if ( landed )
         break;
      pilot_setFlag( player.p, PILOT_NODEATH );
      if ( strcmp( cur_system->name, DEN_SYSTEM ) != 0 ) {
         escapeEnds( "jumped out" );
         break;
      }
      if ( nearDeath() ) {
         if ( !esc.shot ) {
            esc.shot = 1;
            game_screenshot( "firstfights_den_escape_lost.png" );
         }
         escapeEnds( "shot down" );
         break;
      }
      if ( frames > game_seconds( ESCAPE_MAX ) ) {
         escapeEnds( "still in the Drift" );
         break;
      }
      traceScene( frames );
      if ( frames < game_seconds( REACTION ) )
         break;
      if ( player.p->nav_hyperspace < 0 ||
           strcmp( cur_system->jumps[player.p->nav_hyperspace].target->name, FLEE_TO ) != 0 ) {
         if ( onBeat( frames, 0.5, 0. ) )
            game_tap( SDLK_h );
      } else if ( !player_isFlag( PLAYER_AUTONAV ) && !pilot_isFlag( player.p, PILOT_HYP_PREP ) &&
                  !pilot_isFlag( player.p, PILOT_HYPERSPACE ) && !pilot_isFlag( player.p, PILOT_HYP_BEGIN ) &&
                  onBeat( frames, 1., 0.25 ) )
         game_tap( SDLK_j );
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstFights, ALoadOnTheDensPadGetsAwayFromItsCrews )
{
   esc = Escape{};
   playSeeds( escapeScript, esc.rounds, esc.escaped, "den escape:" );
}

/* The danger a Gnat's bounty reads with a hired wingman: once she has
 * flown at the pilot's wing, and again right after a load (she has not
 * taken off yet). */
struct Reading {
   int flying, loaded; /* 0 low .. 3 deadly, -1 unread. */
   int hired;
   int too_big; /* Combat offers the Skiff could not stand alone, seen with her flying. */
} reading;

/* Combat offers on the capital's computer, over many generations, whose
 * enemy the Skiff could not stand by itself. */
int offersTooBig( void )
{
   int n = 0;
   for ( int look = 0; look < 40; look++ ) {
      misn_genComputer();
      for ( int i = 0; i < mission_ncomputer; i++ )
         n += isCombatJob( &mission_computer[i] ) && !skiffCanStand( enemyOf( &mission_computer[i] ) );
   }
   return n;
}

/* The danger of a Gnat's bounty on the capital's computer, or -1. */
int gnatBountyDanger( void )
{
   for ( int look = 0; look < 40; look++ ) {
      misn_genComputer();
      for ( int i = 0; i < mission_ncomputer; i++ ) {
         const Mission *m = &mission_computer[i];
         if ( m->data != NULL && strcmp( m->data->name, "Bounty" ) == 0 && m->desc != NULL &&
              strstr( m->desc, "Gnat" ) != NULL )
            return dangerOf( m->desc );
      }
   }
   return -1;
}

/* Whether the hired wingman is in space at the pilot's wing. */
int wingFlying( void )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      if ( pilot_stack[i]->name != NULL &&
           strcmp( pilot_stack[i]->name, "Tamsin Orrel" ) == 0 )
         return 1;
   return 0;
}

int landedHome( int frames )
{
   return game_landAt( HOME_PORT, frames ) && land_loaded && onBeat( frames, 1. / 3., 0. ) &&
          !game_dismissDialogues();
}

void readingScript( void )
{
   const int frames = game.frames;
   if ( game.stage > 0 && game.stage != 7 && player.p == NULL ) {
      game_fail( "the player has no ship at stage %d", game.stage );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Paired" ) ) {
         game.limit = game_seconds( 200 );
         if ( player.p->credits < 40000 )
            player.p->credits = 40000;
         next( 1 );
      }
      break;
   case 1: /* The pilot for hire, in the capital's bar. */
      if ( landedHome( frames ) ) {
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         next( 2 );
      } else if ( frames > game_seconds( 60 ) )
         game_fail( "never landed at %s", HOME_PORT );
      break;
   case 2: {
      if ( frames < game_seconds( 0.5 ) )
         break;
      int r = barApproach( "Pilot for Hire", frames );
      if ( r == 1 )
         next( 3 );
      else if ( r < 0 && frames > game_seconds( 3 ) )
         game_fail( "no pilot for hire in the bar" );
      break;
   }
   case 3: /* "Deal?" yes, the receipt read, off the pad together. */
      if ( frames == game_seconds( 0.5 ) )
         game_tap( SDLK_y );
      else if ( frames == game_seconds( 1 ) ) {
         reading.hired = runningMission( "Wingman for Hire" ) != NULL;
         game_tap( SDLK_RETURN );
      } else if ( frames == game_seconds( 1.5 ) ) {
         game_tap( SDLK_t );
         next( 4 );
      }
      break;
   case 4: /* She comes off the pad behind the pilot. */
      if ( !landed && frames > game_seconds( 1 ) && wingFlying() )
         next( 40 );
      else if ( frames > game_seconds( 6 ) )
         game_fail( "no wingman after take-off" );
      break;
   case 40: /* Back down with her, and the offers read. */
      if ( landedHome( frames ) ) {
         reading.flying  = gnatBountyDanger();
         reading.too_big = offersTooBig();
         game_tap( SDLK_t );
         next( 5 );
      }
      break;
   case 5: /* Off again (the game is saved with her contract), and that save loaded. */
      if ( frames > game_seconds( 1 ) && !landed )
         next( 6 );
      break;
   case 6:
      if ( smallMenuKey( SDLK_l, frames ) )
         next( 7 );
      break;
   case 7:
      if ( loadedAt( HOME_PORT, frames ) ) {
         reading.loaded = gnatBountyDanger();
         quit           = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstFights, AHiredWingmanCountsTheSameFlyingAndAfterALoad )
{
   LogCapture log;
   reading        = Reading{};
   reading.flying = reading.loaded = -1;
   game_run( readingScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   ASSERT_TRUE( reading.hired );
   /* A Skiff and her Kestrel stand a Gnat easily, loaded or not. */
   EXPECT_EQ( reading.flying, 0 );
   EXPECT_EQ( reading.loaded, reading.flying );
   /* But she comes out of a jump apart from the Skiff and joins late: the
    * fights offered are still those the Skiff could stand by itself. */
   EXPECT_EQ( reading.too_big, 0 );
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   fprintf( stderr, "a Gnat's bounty with the wingman: %s flying, %s after a load\n",
            reading.flying >= 0 ? DANGER[reading.flying] : "unread",
            reading.loaded >= 0 ? DANGER[reading.loaded] : "unread" );
}

/* ---- The den's own bands and a Skiff's arrival. ----
 *
 * A Skiff comes into the Drift again and again and sits where it came in:
 * no den band (a band of the Drift's own, not an ambush nor a job's quarry)
 * is out within a raider's hunting reach of it as it arrives, and none
 * comes in that near while it stays; the bands still come, further off. */
constexpr int    DEN_ARRIVALS = 8;
constexpr double DEN_WATCH    = 40.;   /* Game seconds each arrival is watched: two of the den's spawns. */
constexpr double HUNT_REACH   = 4000.; /* A raider goes for prey this near. */

struct DenBands {
   int                       arrivals;
   int                       came_in;   /* Den raiders that came in while the Skiff stayed. */
   int                       near;      /* ... of them, or out at its arrival, within hunting reach. */
   double                    nearest;   /* Nearest of them as it came in. */
   std::vector<unsigned int> seen;
} bands;

/* Whether p is one of the den's own raiders: hostile Drift Raiders that
 * are not an ambush (those are shown on the sensors). */
int denRaider( const Pilot *p )
{
   return p != player.p && p->faction == faction_get( "Drift Raiders" ) && pilot_isHostile( p ) &&
          !pilot_isFlag( p, PILOT_VISPLAYER ) && !pilot_isFlag( p, PILOT_DEAD );
}

/* Den raiders not yet seen this arrival, weighed as they come in. */
void watchDenBands( void )
{
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      const Pilot *p = pilot_stack[i];
      if ( !denRaider( p ) )
         continue;
      int known = 0;
      for ( unsigned int id : bands.seen )
         known |= id == p->id;
      if ( known )
         continue;
      bands.seen.push_back( p->id );
      bands.came_in++;
      bands.near += distanceTo( p ) <= HUNT_REACH;
      bands.nearest = fmin( bands.nearest, distanceTo( p ) );
   }
}

void denBandsScript( void )
{
   const int frames = game.frames;
   if ( game.stage > 0 && player.p == NULL ) {
      game_fail( "the player has no ship" );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Newcomer" ) ) {
         game.limit = game_seconds( DEN_ARRIVALS * ( DEN_WATCH + 5. ) );
         pilot_setFlag( player.p, PILOT_NODEATH );
         rng_seed( SEED_BASE );
         next( 1 );
      }
      break;
   case 1: /* Into the Drift, and sat there. */
      if ( bands.arrivals >= DEN_ARRIVALS ) {
         quit = 1;
         break;
      }
      if ( frames == 1 ) {
         teleportTo( HOME_SYSTEM );
         teleportTo( DEN_SYSTEM );
         bands.arrivals++;
         bands.seen.clear();
      }
      resetShip();
      player.p->solid->vel.x = player.p->solid->vel.y = 0.;
      watchDenBands();
      if ( frames >= game_seconds( DEN_WATCH ) )
         next( 1 );
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstFights, TheDensBandsComeInBeyondAnArrivingSkiffsReach )
{
   GameFrameStep step( 4 );
   LogCapture    log;
   bands         = DenBands{};
   bands.nearest = 1e9;
   game_run( denBandsScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   EXPECT_EQ( bands.arrivals, DEN_ARRIVALS );
   EXPECT_EQ( bands.near, 0 ) << "nearest came in " << bands.nearest << " off";
   /* The Drift keeps its bands: they come in, only further off. */
   EXPECT_GT( bands.came_in, 0 );
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   fprintf( stderr, "den bands: %d came in over %d arrivals, %d within reach, nearest %.0f\n", bands.came_in,
            bands.arrivals, bands.near, bands.nearest );
}

/* The Drift's spawning goes on in the death view: its weighing of the
 * pilot's ship finds none, and says so without an error. */
void downScript( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Fallen" ) )
         next( 1 );
      break;
   case 1:
      if ( frames == game_seconds( 0.5 ) ) {
         teleportTo( DEN_SYSTEM );
         next( 2 );
      }
      break;
   case 2:
      if ( frames == game_seconds( 1 ) ) {
         player.p->armour = 0.;
         pilot_dead( player.p, 0 );
         next( 3 );
      }
      break;
   case 3:
      if ( frames == game_seconds( 1 ) ) {
         cli_runLine( "local d = require \"missions.lib.danger\"\n"
                      "print( \"down: \" .. d.pilotWorth() .. \" \" .. tostring( d.fits( { \"Gnat\" } ) ) )" );
         quit = 1;
      }
      break;
   default:
      quit = 1;
   }
}

TEST( GameFirstFights, TheDangerOfABandIsWeighedQuietlyWhileThePilotIsDown )
{
   LogCapture log;
   game_run( downScript );
   EXPECT_STREQ( game_failure(), "" ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( log.contains( "down: 0 false" ) ) << log.out();
   EXPECT_FALSE( log.contains( "invalid" ) ) << log.err();
}

} // namespace
