/*
 * The Concord's combat work played through the real engine: a new pilot
 * takes a bounty (one named raider) or a border sweep (a band of three)
 * from the mission computer at the capital, flies to the border, targets
 * each raider with the target key, faces it and shoots it down with the
 * ship's own gun, then lands home to be paid.  Travel between systems goes
 * through the game's own teleport command; in the fight the pilot is kept
 * within gun range of its quarry and the raiders come battered (no shield,
 * little armour), but every kill is the player's fire.
 */
#include <gtest/gtest.h>

#include <string>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "faction.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "gui.h"
#include "hook.h"
#include "land.h"
#include "land_missions.h"
#include "mission.h"
#include "osd.h"
#include "pilot.h"
#include "player.h"
#include "qorv.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"

namespace {

const char *const HOME_PORT   = "Tessaly Prime";
const char *const HOME_SYSTEM = "Tessaly";
/* Landings looking for the offer.  A new pilot's map reaches one border
 * system, which the bounty and the sweep both claim: the sweep is on the
 * computer only when its own draw passes and the bounty's fails, one landing
 * in four, and a sweep of the band of three wanted is one in three of those
 * a Hammerhead is offered.  Another seed (KELVARAN_TEST_SEED) misses it in
 * 100 landings once in 6000 runs. */
constexpr int     MAX_VISITS  = 100;
constexpr int     MAX_BAND    = 4;

struct Seen {
   const char *kind; /* Mission name looked for. */
   int         band; /* Raiders it should put in the target system. */
   const char *hull; /* A ship given on the first landing (a band of three is no Skiff's fight), or null. */
   int         hull_given;
   int         foreign; /* A patrol, not the player, makes the kill. */
   int         foreign_killer, lapsed_running;
   int64_t     credits_before_foreign, credits_after_foreign;
   int         visits;
   /* The offer. */
   char    title[128];
   int64_t reward;
   char    reward_text[64]; /* The amount as the offer shows it, and the pay says it. */
   int     target_sys;
   char    target_name[64];
   double  standing0;
   /* Right after accepting. */
   unsigned int misn_id;
   int          accepted;
   int          osd_items, osd_active;
   int          markers, high_on_target, computer_markers;
   int64_t      credits_accept;
   int          cargo_accept, destroyed_accept;
   /* At the border. */
   unsigned int raider[MAX_BAND];
   int          nraiders, hostile, visible;
   char         ship[MAX_BAND][32];
   char         pilot_name[64];
   int          kills, player_kills;
   int          osd_active_before_last; /* With one raider still flying. */
   int          shot;
   /* After the last kill. */
   int     osd_active_cleared, marker_home, target_still_marked;
   int64_t credits_cleared;
   int     destroyed_cleared;
   /* Home. */
   int64_t credits_before_land, paid;
   double  standing_before_land, standing_after;
   int     still_active, hooks_left, marked_systems, osd_left, cargo_end;
   unsigned int osd_id;
   /* Every message shown, colour codes and spaces dropped (lines wrap anywhere). */
   std::string heard;
   int         heard_upto;
} seen;

/* Message text with its colour codes and blanks removed. */
std::string squeeze( const char *s )
{
   std::string out;
   for ( ; *s != '\0'; s++ ) {
      if ( *s == '#' && s[1] != '\0' ) {
         s++;
         continue;
      }
      if ( *s != ' ' && *s != '\t' )
         out += *s;
   }
   return out;
}

/* Gathers the message lines shown since the last call. */
void listen( void )
{
   if ( mesg_stack == NULL )
      return;
   while ( seen.heard_upto != mesg_pointer ) {
      seen.heard_upto = ( seen.heard_upto + 1 ) % MESG_SIZE;
      if ( mesg_stack[seen.heard_upto].str != NULL )
         seen.heard += squeeze( mesg_stack[seen.heard_upto].str );
   }
}

int heard( const std::string &text )
{
   return seen.heard.find( squeeze( text.c_str() ) ) != std::string::npos;
}

/* Kills of the mission's raiders and who made them, as the game reports deaths. */
int onDeath( void *data, const HookParam *param, int claims )
{
   (void)data;
   /* A native hook is called in both passes of a raise: count the last one. */
   if ( claims != 0 || param == NULL || param[0].type != HOOK_PARAM_PILOT )
      return 0;
   for ( int i = 0; i < seen.nraiders; i++ )
      if ( seen.raider[i] == param[0].u.lp ) {
         if ( getenv( "CAMPAIGN_TRACE" ) != NULL )
            fprintf( stderr, "death of %u by %u at frame %d\n", param[0].u.lp,
                     param[1].type == HOOK_PARAM_PILOT ? param[1].u.lp : 0u, game.total );
         seen.kills++;
         seen.player_kills += param[1].type == HOOK_PARAM_PILOT && param[1].u.lp == PLAYER_ID;
      }
   return 0;
}

Mission *activeMission( void )
{
   for ( int i = 0; i < MISSION_MAX; i++ ) {
      Mission *m = player_missions[i];
      if ( m != NULL && m->id != 0 && m->data != NULL && strcmp( m->data->name, seen.kind ) == 0 )
         return m;
   }
   return NULL;
}

/* Whether a pilot carries a hook of the mission (the script's own ships do). */
int ownedByMission( const Pilot *p )
{
   for ( int i = 0; i < array_size( p->hooks ); i++ ) {
      const Hook *h = hook_get( p->hooks[i].id );
      if ( h != NULL && !h->deleted && h->type == HOOK_TYPE_MISSION && h->parent == seen.misn_id )
         return 1;
   }
   return 0;
}

/* The offer of the wanted kind on the computer, or -1; a sweep's band is
 * the size wanted. */
int wantedOffer( void )
{
   char band[32];
   snprintf( band, sizeof( band ), "band of %d ships", seen.band );
   for ( int i = 0; i < mission_ncomputer; i++ )
      if ( mission_computer[i].data != NULL &&
           strcmp( mission_computer[i].data->name, seen.kind ) == 0 &&
           ( seen.band < 2 || strstr( mission_computer[i].desc, band ) != NULL ) )
         return i;
   return -1;
}

double concord( void )
{
   return faction_getPlayer( faction_get( "Kelvar Concord" ) );
}

void next( int stage )
{
   game.stage  = stage;
   game.frames = 0;
}

int markedSystems( void )
{
   int n = 0;
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      n += sys_isFlag( &systems_stack[i], SYSTEM_MARKED ) != 0;
   return n;
}

/* The first of the mission's raiders still flying, or null. */
Pilot *quarry( void )
{
   for ( int i = 0; i < seen.nraiders; i++ ) {
      Pilot *p = pilot_get( seen.raider[i] );
      if ( p != NULL && !pilot_isFlag( p, PILOT_DEAD ) )
         return p;
   }
   return NULL;
}

int raidersFlying( void )
{
   int n = 0;
   for ( int i = 0; i < seen.nraiders; i++ ) {
      Pilot *p = pilot_get( seen.raider[i] );
      n += p != NULL && !pilot_isFlag( p, PILOT_DEAD );
   }
   return n;
}

/* One fight frame: target the quarry with the keys, stay in range, face and fire. */
void fight( Pilot *q, int frames )
{
   /* The pilot's ship holds: only the raiders are meant to die here. */
   player.p->armour = player.p->armour_max;
   player.p->shield = player.p->shield_max;
   /* Bystanders (patrols, traders, an ambush) could steal the kill. */
   for ( int i = array_size( pilot_stack ) - 1; i >= 0; i-- ) {
      Pilot *p = pilot_stack[i];
      if ( p != player.p && !ownedByMission( p ) && !pilot_isFlag( p, PILOT_DEAD ) )
         pilot_delete( p );
   }
   double dx = q->solid->pos.x - player.p->solid->pos.x;
   double dy = q->solid->pos.y - player.p->solid->pos.y;
   if ( frames % game_seconds( 0.5 ) == 0 && hypot( dx, dy ) > 500. ) {
      /* Back within gun range on the same side, matching its speed; the
       * trails are closed first as a script's move does, so none spans the jump. */
      double a = atan2( -dy, -dx );
      pilot_sample_trails( player.p, 1 );
      player.p->solid->pos.x = q->solid->pos.x + 250. * cos( a );
      player.p->solid->pos.y = q->solid->pos.y + 250. * sin( a );
      player.p->solid->vel   = q->solid->vel;
   }
   if ( player.p->target != q->id && frames % game_seconds( 1. / 3. ) == game_seconds( 1. / 6. ) )
      game_tap( ( frames / 20 ) % 3 == 2 ? SDLK_t : SDLK_r );
}

void script( void )
{
   const int frames = game.frames;
   listen();
   if ( getenv( "CAMPAIGN_TRACE" ) != NULL && frames % game_seconds( 5 ) == game_seconds( 5 ) - 1 ) {
      Pilot *q = ( player.p != NULL ) ? quarry() : NULL;
      fprintf( stderr, "stage %d visits %d landed %d sys %s kills %d quarry %s armour %f\n",
               game.stage, seen.visits, landed, cur_system ? cur_system->name : "-", seen.kills,
               q ? q->name : "-", q ? q->armour : 0. );
      game_screenshot( "combatmis_trace.png" );
   }
   if ( game.stage > 0 && player.p == NULL ) {
      game_fail( "the player has no ship" );
      return;
   }
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Hunter" ) ) {
         game.limit = game_seconds( 480 );
         hook_addCallback( onDeath, NULL, "death" );
         seen.standing0 = concord();
         next( 1 );
      }
      break;
   case 1: /* Land at the capital and open the mission computer. */
      if ( openComputer( HOME_PORT, frames ) ) {
         seen.visits++;
         next( 2 );
      }
      break;
   case 2: { /* Pick the offer with the mouse and accept it with the button. */
      if ( frames % game_seconds( 0.25 ) != 0 || frames == 0 || game_dismissDialogues() )
         break;
      unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
      if ( seen.hull != NULL && !seen.hull_given ) {
         /* The ship comes with this landing; the next one's offers are made for it. */
         char line[128];
         snprintf( line, sizeof( line ), "player.swapShip(player.addShip(\"%s\", \"Anvil\", true))",
                   seen.hull );
         cli_runLine( line );
         seen.hull_given = 1;
         game_tap( SDLK_t );
         next( 3 );
         break;
      }
      int          i   = wantedOffer();
      if ( i < 0 ) {
         if ( seen.visits >= MAX_VISITS ) {
            quit = 1;
            break;
         }
         game_tap( SDLK_t ); /* Take off, and look again on the next landing. */
         next( 3 );
         break;
      }
      if ( toolkit_getListPos( wid, "lstMission" ) != i ) {
         game_clickRow( wid, "lstMission", i );
         break;
      }
      const Mission *m = &mission_computer[i];
      snprintf( seen.title, sizeof( seen.title ), "%s", m->title );
      seen.reward     = rewardCredits( m->reward );
      /* The amount, without what the offer says beside it ("… and thanks"). */
      const char *cent = strstr( m->reward, "¢" );
      snprintf( seen.reward_text, sizeof( seen.reward_text ), "%.*s",
                ( cent != NULL ) ? (int)( cent - m->reward + strlen( "¢" ) ) : 0, m->reward );
      seen.target_sys = ( array_size( m->markers ) > 0 ) ? m->markers[0].sys : -1;
      if ( seen.target_sys < 0 ) {
         quit = 1;
         break;
      }
      snprintf( seen.target_name, sizeof( seen.target_name ), "%s",
                systems_stack[seen.target_sys].name );
      game_clickWidget( wid, "btnAcceptMission" );
      next( 4 );
      break;
   }
   case 3: /* Took off to look again. */
      if ( frames > game_seconds( 1 ) && !landed )
         next( 1 );
      break;
   case 4: { /* The confirmation answered: the mission is on. */
      if ( frames < game_seconds( 1. / 3. ) || game_dismissDialogues() )
         break;
      Mission *m = activeMission();
      if ( m == NULL ) {
         quit = 1;
         break;
      }
      seen.accepted = 1;
      seen.misn_id  = m->id;
      seen.osd_id   = m->osd;
      OSD *osd      = osd_get( m->osd );
      seen.osd_items  = ( osd != NULL ) ? array_size( osd->items ) : 0;
      seen.osd_active = ( osd != NULL ) ? osd->active : -1;
      seen.markers    = array_size( m->markers );
      for ( int i = 0; i < array_size( m->markers ); i++ ) {
         seen.high_on_target += m->markers[i].sys == seen.target_sys &&
                                m->markers[i].type == SYSMARKER_HIGH;
         seen.computer_markers += m->markers[i].type == SYSMARKER_COMPUTER;
      }
      seen.high_on_target = seen.high_on_target &&
                            systems_stack[seen.target_sys].markers[SYSMARKER_HIGH] > 0;
      seen.credits_accept   = player.p->credits;
      seen.cargo_accept     = missionCargo();
      seen.destroyed_accept = player.ships_destroyed;
      game_tap( SDLK_t );
      next( 5 );
      break;
   }
   case 5: /* Off to the border. */
      if ( frames == game_seconds( 1 ) && !landed )
         teleportTo( seen.target_name );
      if ( frames > game_seconds( 1 ) && cur_system == &systems_stack[seen.target_sys] && frames > game_seconds( 2 ) )
         next( 6 );
      else if ( frames > game_seconds( 10 ) )
         quit = 1;
      break;
   case 6: { /* The raiders the mission put here: hostile, shown, battered. */
      /* They are looked at once the whole band is here, or after 5 s. */
      int here = 0;
      for ( int i = 0; i < array_size( pilot_stack ); i++ )
         here += pilot_stack[i] != player.p && ownedByMission( pilot_stack[i] );
      if ( here < seen.band && frames < game_seconds( 5 ) )
         break;
      for ( int i = 0; i < array_size( pilot_stack ) && seen.nraiders < MAX_BAND; i++ ) {
         Pilot *p = pilot_stack[i];
         if ( p == player.p || !ownedByMission( p ) )
            continue;
         int k = seen.nraiders++;
         seen.raider[k] = p->id;
         snprintf( seen.ship[k], sizeof( seen.ship[k] ), "%s", p->ship->name );
         snprintf( seen.pilot_name, sizeof( seen.pilot_name ), "%s", p->name );
         seen.hostile += pilot_isHostile( p ) != 0;
         seen.visible += pilot_isFlag( p, PILOT_VISPLAYER ) != 0;
         p->shield = 0.;
         p->armour = fmin( p->armour, 0.15 * p->armour_max );
      }
      if ( seen.nraiders == 0 ) {
         game_fail( "no raider of the mission in %s", cur_system->name );
         break;
      }
      space_spawn = 0;
      if ( seen.foreign ) {
         next( 20 );
         break;
      }
      game_key( SDLK_e, 1 );
      game_key( SDLK_SPACE, 1 );
      next( 7 );
      break;
   }
   case 20: /* A Concord patrol gets there first and shoots the raider down. */
      if ( frames == 1 ) {
         seen.credits_before_foreign = player.p->credits;
         cli_runLine( "pilot.add(\"Kestrel\", \"Kelvar Concord\", player.pos())" );
      } else if ( frames == 2 ) {
         Pilot *patrol = pilot_stack[array_size( pilot_stack ) - 1];
         Pilot *q      = pilot_get( seen.raider[0] );
         if ( q == NULL || patrol == player.p ) {
            quit = 1;
            break;
         }
         seen.foreign_killer = patrol->id;
         /* Shot to pieces, as a kill leaves it: a hull left with armour
          * would still be there for another ship to kill. */
         q->armour = 0.;
         pilot_dead( q, patrol->id );
      } else if ( frames == game_seconds( 1 ) ) {
         seen.lapsed_running         = activeMission() != NULL;
         seen.credits_after_foreign  = player.p->credits;
         quit                        = 1;
      }
      break;
   case 7: { /* The fight. */
      Pilot *q = quarry();
      if ( q == NULL ) {
         game_key( SDLK_SPACE, 0 );
         game_key( SDLK_e, 0 );
         next( 8 );
         break;
      }
      if ( raidersFlying() == 1 && seen.osd_active_before_last == 0 ) {
         Mission *m = activeMission();
         OSD     *o = ( m != NULL ) ? osd_get( m->osd ) : NULL;
         seen.osd_active_before_last = ( o != NULL ) ? o->active + 1 : -1;
      }
      fight( q, frames );
      if ( !seen.shot && player.p->target == q->id && q->armour < 0.1 * q->armour_max ) {
         seen.shot = 1;
         game_screenshot( "combatmis_fight.png" );
      }
      if ( frames > game_seconds( 120 ) )
         quit = 1;
      break;
   }
   case 8: /* All down: the objective moves on, the marker goes home. */
      if ( frames < game_seconds( 1 ) )
         break;
      {
         Mission *m = activeMission();
         OSD     *o = ( m != NULL ) ? osd_get( m->osd ) : NULL;
         seen.osd_active_cleared = ( o != NULL ) ? o->active : -1;
         for ( int i = 0; m != NULL && i < array_size( m->markers ); i++ )
            seen.marker_home += m->markers[i].sys == (int)( system_get( HOME_SYSTEM ) - systems_stack ) &&
                                m->markers[i].planet != NULL &&
                                strcmp( m->markers[i].planet, HOME_PORT ) == 0;
         for ( int k = 0; k < 5; k++ )
            seen.target_still_marked += systems_stack[seen.target_sys].markers[k];
         seen.credits_cleared   = player.p->credits;
         seen.destroyed_cleared = player.ships_destroyed;
      }
      teleportTo( HOME_SYSTEM );
      next( 9 );
      break;
   case 9: /* Home: the pay comes with the landing. */
      if ( frames < game_seconds( 0.5 ) )
         break;
      if ( frames == game_seconds( 0.5 ) ) {
         seen.credits_before_land  = player.p->credits;
         seen.standing_before_land = concord();
      }
      if ( game_landAt( HOME_PORT, frames ) && land_loaded && frames % game_seconds( 1. / 3. ) == 0 &&
           !game_dismissDialogues() ) {
         seen.paid           = player.p->credits - seen.credits_before_land;
         seen.standing_after = concord();
         seen.still_active   = activeMission() != NULL;
         seen.hooks_left     = hook_countOwner( HOOK_TYPE_MISSION, seen.misn_id );
         seen.marked_systems = markedSystems();
         seen.osd_left       = osd_groupSize( seen.osd_id ) > 0;
         seen.cargo_end      = missionCargo();
         quit                = 1;
      }
      break;
   default:
      quit = 1;
   }
}

/* Plays one mission kind from the offer to the pay (or, with foreign set,
 * until a patrol makes the kill). */
void play( const char *kind, int band, int foreign = 0, const char *hull = NULL )
{
   GameFrameStep step( 3 ); /* Minutes of flying and fighting. */
   seen         = Seen{};
   seen.kind    = kind;
   seen.band    = band;
   seen.hull    = hull;
   seen.foreign = foreign;
   game_run( script );
}

/* What every combat job shows from the offer to the pay. */
void expectPlayedThrough( void )
{
   EXPECT_STREQ( game_failure(), "" );
   ASSERT_TRUE( seen.accepted ) << "no " << seen.kind << " in " << seen.visits << " visits";
   EXPECT_GT( seen.reward, 0 );
   EXPECT_TRUE( strcmp( seen.target_name, "Vashti Drift" ) == 0 ||
                strcmp( seen.target_name, "Ember Reach" ) == 0 )
      << seen.target_name;
   /* On accepting: two objectives, the first one active, the border marked. */
   EXPECT_EQ( seen.osd_items, 2 );
   EXPECT_EQ( seen.osd_active, 0 );
   EXPECT_TRUE( seen.high_on_target );
   /* The offer's computer marker does not linger beside the mission's own. */
   EXPECT_EQ( seen.computer_markers, 0 );
   EXPECT_EQ( seen.markers, 1 );
   /* The raiders: hostile, on the player's sensors, every one shot down by the player. */
   ASSERT_EQ( seen.nraiders, seen.band );
   EXPECT_EQ( seen.hostile, seen.band );
   EXPECT_EQ( seen.visible, seen.band );
   EXPECT_EQ( seen.kills, seen.band ) << "stuck at stage " << game.stage;
   EXPECT_EQ( seen.player_kills, seen.band );
   EXPECT_EQ( seen.destroyed_cleared - seen.destroyed_accept, seen.band );
   /* Nothing is paid before the report home, and no cargo is ever carried. */
   EXPECT_EQ( seen.credits_cleared, seen.credits_accept );
   EXPECT_EQ( seen.cargo_accept, 0 );
   EXPECT_EQ( seen.cargo_end, 0 );
   EXPECT_TRUE( seen.shot );
   /* Only the last kill moves the objective on, and the marker home. */
   EXPECT_EQ( seen.osd_active_before_last, 1 );
   EXPECT_EQ( seen.osd_active_cleared, 1 );
   EXPECT_EQ( seen.marker_home, 1 );
   EXPECT_EQ( seen.target_still_marked, 0 );
   /* Home: paid what was offered, once; the Concord pleased; nothing left behind. */
   EXPECT_EQ( seen.paid, seen.reward );
   EXPECT_GT( seen.standing_after, seen.standing_before_land );
   EXPECT_GT( seen.standing_after, seen.standing0 );
   EXPECT_FALSE( seen.still_active );
   EXPECT_EQ( seen.hooks_left, 0 );
   EXPECT_EQ( seen.marked_systems, 0 );
   EXPECT_FALSE( seen.osd_left );
}

TEST( GameCampaignCombat, BountyHuntedDownAndPaidAtHome )
{
   LogCapture log;
   play( "Bounty", 1 );
   expectPlayedThrough();
   if ( HasFatalFailure() )
      return;
   /* The named raider flies one of the ships the notice names. */
   std::string name = seen.pilot_name;
   EXPECT_EQ( seen.title, "Bounty: " + name );
   /* A new pilot's Skiff is sent after a Gnat, never after what it cannot stand. */
   EXPECT_STREQ( seen.ship[0], "Gnat" );
   EXPECT_TRUE( heard( "Your sensors pick up " + name + "'s ship." ) );
   EXPECT_TRUE( heard( name + " is dead. Collect the bounty at Tessaly Prime." ) );
   EXPECT_TRUE( heard( "The Concord pays " + std::string( seen.reward_text ) + " for " + name + "." ) );
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
}

/* The bounty is for the player's kill: a patrol's kill pays nothing and
 * ends the job. */
TEST( GameCampaignCombat, BountyLapsesWhenAPatrolMakesTheKill )
{
   play( "Bounty", 1, 1 );
   ASSERT_TRUE( seen.accepted ) << "no Bounty in " << seen.visits << " visits";
   ASSERT_NE( seen.foreign_killer, 0 ) << "stuck at stage " << game.stage;
   EXPECT_EQ( seen.kills, 1 );
   EXPECT_EQ( seen.player_kills, 0 );
   EXPECT_FALSE( seen.lapsed_running );
   EXPECT_EQ( seen.credits_after_foreign, seen.credits_before_foreign );
   EXPECT_TRUE( heard( std::string( seen.pilot_name ) +
                       " was shot down by someone else. The bounty lapses." ) );
}

TEST( GameCampaignCombat, BorderSweptOfItsBandAndReported )
{
   LogCapture log;
   play( "Border Sweep", 3, 0, "Hammerhead" );
   expectPlayedThrough();
   if ( HasFatalFailure() )
      return;
   EXPECT_EQ( std::string( seen.title ), "Sweep " + std::string( seen.target_name ) );
   int gnats = 0;
   for ( int i = 0; i < seen.nraiders; i++ )
      gnats += strcmp( seen.ship[i], "Gnat" ) == 0;
   EXPECT_EQ( gnats, 2 );
   EXPECT_TRUE( heard( "The raider band is here: 3 ships." ) );
   EXPECT_TRUE( heard( "2 raiders left." ) );
   EXPECT_TRUE( heard( "1 raider left." ) );
   EXPECT_TRUE( heard( "The border is clear. Report back to the Concord." ) );
   EXPECT_TRUE( heard( "Sweep reported. The Concord pays " + std::string( seen.reward_text ) + "." ) );
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
}

} // namespace
