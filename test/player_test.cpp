/*
 * The player: the time-compression ceiling and the clean-up of the record.
 */
#include <gtest/gtest.h>

#include <physfs.h>

#include "data/hook/campaign.h"

#include "array.h"
#include "camera.h"
#include "font.h"
#include "opengl.h"
#include "gui.h"
#include "conf.h"
#include "player.h"
#include "map.h"
#include "mesg_ring_fixture.h"
#include "pilot_stack_fixture.h"
#include "data/sound/sound_fixture.h"
#include "qorv.h"
#include "toolkit.h"

TEST( Player, TimeCompressionCeiling )
{
   PlayerConf saved          = conf;
   conf.dt_mod               = 0.8;
   conf.compression_velocity = 2500.;
   player.p                  = NULL;
   EXPECT_EQ( player_dt_max(), 0.8 );

   Ship  ship = {};
   Pilot p    = {};
   Solid body = {};
   p.ship     = &ship;
   p.solid    = &body;
   player.p   = &p;
   const struct {
      double speed, thrust, mass, mult, time_mod, dt_default, expect;
   } cases[] = {
      /* 2500 / (100 + 600 / 6) = 12.5, capped by the multiplier. */
      { 100., 600., 2., 5., 1., 1., 5. },
      /* A multiplier below 1 caps nothing. */
      { 100., 600., 2., 0.5, 1., 1., 12.5 },
      /* No mass: the thrust term is left out. */
      { 250., 600., 0., 50., 1., 1., 10. },
      /* The ship's own slow time wins when it is larger. */
      { 100., 600., 2., 5., 2., 8., 2. * 0.8 * 8. },
   };
   for ( const auto &c : cases ) {
      p.speed                = c.speed;
      p.thrust               = c.thrust;
      p.solid->mass           = c.mass;
      conf.compression_mult  = c.mult;
      p.stats.time_mod       = c.time_mod;
      ship.time_mod          = c.dt_default;
      EXPECT_DOUBLE_EQ( player_dt_max(), c.expect ) << c.speed << " " << c.mult;
   }
   player.p = NULL;
   conf     = saved;
}

TEST( Player, CleanupFreesThePlayersShipAndMarksCreation )
{
   pilot_stack = array_create( Pilot * );
   Pilot *mine = (Pilot *)calloc( 1, sizeof( Pilot ) );
   Pilot *other = (Pilot *)calloc( 1, sizeof( Pilot ) );
   mine->id    = 1;
   other->id   = 2;
   mine->solid  = solid_create( 1., 0., NULL, NULL, 0 );
   other->solid = solid_create( 1., 0., NULL, NULL, 0 );
   pilot_setFlag( mine, PILOT_PLAYER );
   array_push_back( &pilot_stack, mine );
   array_push_back( &pilot_stack, other );
   player.p     = mine;
   player.name  = strdup( "Ada" );
   player.speed = 4.;
   player_setFlag( PLAYER_AUTONAV );
   player_cleanup();
   EXPECT_EQ( player.p, nullptr );
   EXPECT_EQ( player.name, nullptr );
   EXPECT_EQ( player.speed, 1. );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_TRUE( player_isFlag( PLAYER_CREATING ) );
   EXPECT_EQ( array_size( pilot_stack ), 0 );
   pilots_free();
}

/* The campaign pack of the hook tests, with the player's ship standing in. */
using PlayerCleanup = CampaignTest;

TEST_F( PlayerCleanup, TheNextGameStartsWithoutTheOldCampaign )
{
   /* The old game finished a unique mission and a unique event ... */
   const int acceptor = mission_getID( "Acceptor" );
   ASSERT_EQ( mission_meetReq( acceptor, -1, NULL, NULL ), 1 );
   ASSERT_EQ( event_create( event_dataID( "Greeter" ), NULL ), 0 );
   ASSERT_EQ( mission_start( "Acceptor" ), 3 );
   raise( "stop" );
   ASSERT_EQ( array_size( missions_done ), 1 );
   ASSERT_EQ( array_size( events_done ), 1 );
   /* ... and left a mission and a claiming event running, with their hooks,
    * map knowledge, a marker and a route. */
   ASSERT_EQ( mission_start( "Acceptor" ), 3 );
   ASSERT_EQ( event_create( event_dataID( "Claimer" ), NULL ), 0 );
   claim_activateAll();
   ASSERT_TRUE( claim_isClaimed( 1 ) );
   sys_setFlag( &systems_stack[0], SYSTEM_KNOWN );
   sys_setFlag( &systems_stack[2], SYSTEM_MARKED );
   systems_stack[2].markers[SYSMARKER_PLOT] = 1;
   map_path = array_create( StarSystem * );
   array_push_back( &map_path, &systems_stack[2] );
   map_selected = 2;
   trace();

   player.p = NULL; /* The stand-in ship is not the cleanup's to free. */
   player_cleanup();
   player.p = &fakeShip;

   EXPECT_EQ( slotsUsed(), 0 );
   EXPECT_EQ( array_size( event_active ), 0 );
   EXPECT_EQ( array_size( missions_done ), 0 );
   EXPECT_EQ( array_size( events_done ), 0 );
   /* No old hook runs, not even at the end of the next step. */
   raise( "ping", "x" );
   raise( "land" );
   hook_exclusionEnd( 1. );
   EXPECT_EQ( trace(), "" );
   claim_activateAll();
   EXPECT_FALSE( claim_isClaimed( 1 ) );
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      EXPECT_FALSE( sys_isFlag( &systems_stack[i], SYSTEM_KNOWN ) ) << i;
      EXPECT_FALSE( sys_isFlag( &systems_stack[i], SYSTEM_MARKED ) ) << i;
      EXPECT_EQ( systems_stack[i].markers[SYSMARKER_PLOT], 0 ) << i;
   }
   EXPECT_EQ( array_size( map_path ), 0 );
   EXPECT_EQ( map_selected, cur_system->id );
   /* The unique mission and event are offered again. */
   EXPECT_EQ( mission_meetReq( acceptor, -1, NULL, NULL ), 1 );
   events_trigger( EVENT_TRIGGER_LOAD );
   EXPECT_NE( trace().find( "greet" ), std::string::npos );
}

namespace {

/* The player's ship among hand-made pilots, with the flight inputs cleared. */
class PlayerFlight : public PilotStackTest {
protected:
   void SetUp() override
   {
      PilotStackTest::SetUp();
      memset( player.flags, 0, sizeof( player.flags ) );
      player_left = player_right = player_acc = 0.;
      me         = addPilot( PLAYER_ID, 0, 0., 0. );
      me->turn   = 2.;
      me->thrust = 100.;
   }
   void TearDown() override
   {
      memset( player.flags, 0, sizeof( player.flags ) );
      player_left = player_right = player_acc = 0.;
      PilotStackTest::TearDown();
   }
   Pilot *me = nullptr;
};

} // namespace

TEST_F( PlayerFlight, TurnKeysAddUpAndThrustFollowsTheInput )
{
   const struct {
      int    left, right;
      double lamount, ramount, acc;
      double dir_vel, thrust;
   } cases[] = {
      { 1, 0, 1., 0., 0., 2., 0. },     /* Left turns anticlockwise. */
      { 0, 1, 0., 1., 1., -2., 100. },  /* Right turns clockwise. */
      { 1, 1, 1., 1., 0.5, 0., 50. },   /* Both full keys cancel. */
      { 1, 1, 0.25, 1., 0., -1.5, 0. }, /* An analogue left against a full right. */
      { 0, 0, 1., 1., 0., 0., 0. },     /* Amounts count only while the key is held. */
   };
   for ( const auto &c : cases ) {
      player.flags[PLAYER_TURN_LEFT]  = c.left;
      player.flags[PLAYER_TURN_RIGHT] = c.right;
      player_left                     = c.lamount;
      player_right                    = c.ramount;
      player_acc                      = c.acc;
      player_think( me, 0.1 );
      EXPECT_DOUBLE_EQ( me->solid->dir_vel, c.dir_vel ) << c.left << c.right << c.lamount;
      EXPECT_DOUBLE_EQ( me->solid->thrust, c.thrust ) << c.acc;
   }
}

TEST_F( PlayerFlight, ReverseWithoutThrustersTurnsRoundWithThemBrakes )
{
   vect_cset( &me->solid->vel, 0., 10. ); /* Moving along +y, facing +x. */
   player_setFlag( PLAYER_REVERSE );
   player_setFlag( PLAYER_TURN_LEFT );
   player_left = 1.;
   player_think( me, 0.1 );
   /* The turn keys are overridden: the ship turns clockwise to face -y. */
   EXPECT_LT( me->solid->dir_vel, 0. );

   me->stats.misc_reverse_thrust = 1;
   player_think( me, 0.1 );
   EXPECT_DOUBLE_EQ( me->solid->thrust, -0.4 * 100. );
   EXPECT_DOUBLE_EQ( me->solid->dir_vel, 2. ); /* With thrusters the keys steer. */
}

TEST_F( PlayerFlight, DeadShipNeitherThrustsNorTurns )
{
   player_acc = 1.;
   player_setFlag( PLAYER_TURN_LEFT );
   player_left = 1.;
   pilot_setFlag( me, PILOT_DEAD );
   me->solid->thrust  = 5.;
   me->solid->dir_vel = 5.;
   player_think( me, 0.1 );
   EXPECT_EQ( me->solid->thrust, 0. );
   EXPECT_EQ( me->solid->dir_vel, 0. );
}

TEST_F( PlayerFlight, AccelIsIgnoredOnceAJumpBegan )
{
   player_accel( 0.5 );
   EXPECT_EQ( player_acc, 0.5 );
   pilot_setFlag( me, PILOT_HYP_PREP );
   player_accel( 1. );
   EXPECT_EQ( player_acc, 0.5 );
}

TEST_F( PlayerFlight, NextTargetWithOneOtherPilotAlternates )
{
   addPilot( 2, 3, 100., 0. );
   const unsigned int expect[] = { 2, PLAYER_ID, 2, PLAYER_ID };
   for ( unsigned int id : expect ) {
      player_targetNext( 0 );
      EXPECT_EQ( me->target, id );
   }
}

TEST_F( PlayerFlight, TargetingPicksByDistanceAndStepsThroughTheStack )
{
   addPilot( 2, 3, 300., 0. );
   addPilot( 3, 3, 100., 0. );
   addPilot( 4, 3, -200., 0. );
   Pilot *hidden = addPilot( 5, 3, 10., 0. );
   pilot_setFlag( hidden, PILOT_INVISIBLE ); /* Never a valid target. */

   player_targetNearest();
   EXPECT_EQ( me->target, 3u );
   const struct {
      int          forward;
      unsigned int expect;
   } steps[] = { { 1, 4 }, { 1, 2 }, { 1, 3 }, { 0, 2 }, { 0, 4 } };
   for ( const auto &s : steps ) {
      if ( s.forward )
         player_targetNext( 0 );
      else
         player_targetPrev( 0 );
      EXPECT_EQ( me->target, s.expect ) << s.forward;
   }
   player_targetClear();
   EXPECT_EQ( me->target, (unsigned int)PLAYER_ID );
}

TEST_F( PlayerFlight, HostileTargetingSkipsPeacefulPilots )
{
   addPilot( 2, 3, 50., 0. );
   Pilot *foe = addPilot( 3, 3, 400., 0. );
   pilot_setFlag( foe, PILOT_HOSTILE );
   player_targetHostile();
   EXPECT_EQ( me->target, 3u );
   pilot_rmFlag( foe, PILOT_HOSTILE );
   player_targetHostile();
   EXPECT_EQ( me->target, (unsigned int)PLAYER_ID ); /* None clears the target. */
}

namespace {

/* The message ring with the game's default font, without a window. */
class PlayerMessages : public ::testing::Test {
protected:
   void SetUp() override { mesgRingStart(); }
   void TearDown() override { mesgRingStop(); }
   static int used( void )
   {
      int n = 0;
      for ( int i = 0; i < MESG_SIZE; i++ )
         n += ( mesg_stack[i].str != NULL );
      return n;
   }
};

} // namespace

TEST_F( PlayerMessages, LongTextWrapsIntoIndentedLinesKeepingTheColour )
{
   std::string text = "Short #rred";
   for ( int i = 0; i < 40; i++ )
      text += " warning";
   player_messageRaw( text.c_str() );
   ASSERT_GE( mesg_pointer, 2 );
   EXPECT_EQ( mesg_stack[1].str[0], 'S' );
   EXPECT_EQ( mesg_stack[1].restorecol, nullptr );
   EXPECT_DOUBLE_EQ( mesg_stack[1].t, 45. );
   for ( int i = 2; i <= mesg_pointer; i++ ) {
      EXPECT_EQ( mesg_stack[i].str[0], '\t' ) << i;
      EXPECT_EQ( mesg_stack[i].restorecol, gl_fontGetColour( 'r' ) ) << i;
   }
}

TEST_F( PlayerMessages, RingKeepsTheNewestAndFollowsAScrolledView )
{
   for ( int i = 0; i < 130; i++ )
      player_message( "line %d", i );
   EXPECT_EQ( used(), MESG_SIZE );
   EXPECT_EQ( mesg_pointer, 130 % MESG_SIZE );
   EXPECT_STREQ( mesg_stack[mesg_pointer].str, "line 129" );

   mesg_viewpoint = 0;
   player_message( "one more" );
   EXPECT_EQ( mesg_viewpoint, 1 ); /* The view stays on the same lines. */

   gui_getMessage = 0; /* A system being pre-simulated posts nothing. */
   int before     = mesg_pointer;
   player_message( "hidden" );
   EXPECT_EQ( mesg_pointer, before );
}

TEST_F( PlayerFlight, MouseFlightTurnsOnlyBeyondFiftyUnits )
{
   PlayerConf saved    = conf;
   conf.zoom_far       = 0.5;
   conf.zoom_near      = 2.;
   gl_screen.logical_w = 1280;
   gl_screen.logical_h = 720;
   cam_setZoom( 1. );
   cam_setTargetPos( 0., 0., 0 );
   player_setFlag( PLAYER_MFLY );
   player_setFlag( PLAYER_TURN_LEFT );
   player_left = 1.;
   me->solid->dir = 0.;
   const struct {
      double dy;      /* Mouse offset straight down from the ship. */
      double dir_vel; /* 2: the left key steers; < 0: turning towards the mouse. */
   } cases[] = { { 49., 2. }, { 200., -1. } };
   for ( const auto &c : cases ) {
      player.mousex = 640.;
      player.mousey = 360. - c.dy;
      player_think( me, 0.1 );
      if ( c.dir_vel > 0. )
         EXPECT_DOUBLE_EQ( me->solid->dir_vel, c.dir_vel ) << c.dy;
      else
         EXPECT_LT( me->solid->dir_vel, 0. ) << c.dy;
   }
   conf = saved;
}

TEST_F( PlayerMessages, ScrollingStopsShortOfTheOldestAndReturnsToLive )
{
   for ( int i = 0; i < 130; i++ )
      player_message( "line %d", i );
   gui_mesg_lines = 5;
   mesg_scrollBack();
   EXPECT_EQ( mesg_viewpoint, mesg_pointer ); /* First press only holds the view. */
   for ( int i = 0; i < 40; i++ )
      mesg_scrollBack();
   int back = ( ( mesg_pointer - mesg_viewpoint ) % MESG_SIZE + MESG_SIZE ) % MESG_SIZE;
   EXPECT_EQ( back, MESG_SIZE - 2 * 5 );
   int presses = 0;
   while ( mesg_viewpoint != -1 && presses < 100 ) {
      mesg_scrollForward();
      presses++;
   }
   EXPECT_EQ( mesg_viewpoint, -1 );
   EXPECT_EQ( presses, ( MESG_SIZE - 10 ) / 5 + 1 + 1 ); /* Steps of five, one shorter step, then live. */
   mesg_scrollForward(); /* Live: nothing to do. */
   EXPECT_EQ( mesg_viewpoint, -1 );
}

TEST_F( PlayerFlight, EscortTargetingStepsThroughTheEscortList )
{
   for ( unsigned int id : { 5u, 6u } ) {
      addPilot( id, 0, 50., 0. );
      Escort e = {};
      e.id     = id;
      if ( me->escorts == NULL )
         me->escorts = array_create( Escort );
      array_push_back( &me->escorts, e );
   }
   const struct {
      int          prev;
      unsigned int expect;
   } steps[] = {
      { 0, 5 }, { 0, 6 }, { 0, PLAYER_ID }, /* Past the last: no target. */
      { 1, 6 }, { 1, 5 }, { 1, PLAYER_ID }, /* Before the first: no target. */
   };
   for ( const auto &s : steps ) {
      player_targetEscort( s.prev );
      EXPECT_EQ( me->target, s.expect ) << s.prev;
   }
}

namespace {

/* Sources OpenAL knows in the given state (ids are small integers there). */
int sources_inState( ALint state )
{
   int n = 0;
   for ( ALuint id = 1; id < 1024; id++ ) {
      if ( !alIsSource( id ) )
         continue;
      ALint s = 0;
      alGetSourcei( id, AL_SOURCE_STATE, &s );
      n += ( s == state );
   }
   return n;
}

/* Stops every source, grouped or not. */
void sources_stopAll( void )
{
   for ( ALuint id = 1; id < 1024; id++ )
      if ( alIsSource( id ) )
         alSourceStop( id );
}

} // namespace

TEST_F( PlayerFlight, ThrustBehindAPauseOrAWindowKeepsTheEngineAndJumpSoundsPaused )
{
   ASSERT_TRUE( sndtest_soundOn() );
   player_initSound();
   ASSERT_GE( player_engine_group, 1 );
   ASSERT_GE( player_hyper_group, 1 );
   const struct {
      int paused, window, expect_paused;
   } cases[] = {
      { 0, 0, 0 }, /* Flying: both keep playing. */
      { 1, 0, 2 }, /* The game is paused. */
      { 0, 1, 2 }, /* A window is open over the game. */
      { 1, 1, 2 },
   };
   for ( const auto &c : cases ) {
      ASSERT_EQ( sound_playGroup( player_engine_group, snd_hypEng, 0 ), 0 );
      ASSERT_EQ( sound_playGroup( player_hyper_group, snd_hypEng, 0 ), 0 );
      ASSERT_EQ( sources_inState( AL_PAUSED ), 0 );
      const int playing = sources_inState( AL_PLAYING );
      ASSERT_GE( playing, 2 );
      paused       = c.paused;
      toolkit_open = c.window;
      player_accel( 1. );
      EXPECT_EQ( player_acc, 1. );
      EXPECT_EQ( sources_inState( AL_PAUSED ), c.expect_paused ) << c.paused << c.window;
      EXPECT_EQ( sources_inState( AL_PLAYING ), playing - c.expect_paused ) << c.paused << c.window;
      paused       = 0;
      toolkit_open = 0;
      sources_stopAll();
      player_acc = 0.;
   }
   sound_exit();
}
