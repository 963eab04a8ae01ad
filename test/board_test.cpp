/*
 * Boarding: the player's boarding command, stealing cargo by the boarder's
 * loot bonus, and an AI pilot's plunder.
 */
#include "board.h"
#include "hook.h"
#include "pilot_cargo.h"
#include "pilot_stack_fixture.h"
#include "qstring.h"
#include "testutil.h"
#include "tk/widget/text.h"
#include "toolkit_fixture.h"

// Fixture that adds three goods to the pilot stack. They are members, so the addresses handed to
// the cargo calls stay valid until the base class has torn the pilots down.
class Boarding : public PilotStackTest {
protected:
   Commodity food = {}, ore = {}, gold = {};

   void SetUp() override
   {
      PilotStackTest::SetUp();
      food.name = (char *)"Food";
      ore.name  = (char *)"Ore";
      gold.name = (char *)"Gold";
   }
   void TearDown() override
   {
      // A boarding leaves a queued hook and a global flag behind; either would leak into the next
      // test.
      hook_cleanup();
      board_boarded = 0;
      PilotStackTest::TearDown();
   }
};

TEST_F( Boarding, StealCargoWhatFits )
{
   Pilot *thief      = addPilot( 2, 3, 0., 0. );
   Pilot *t          = addPilot( 3, 3, 0., 0. );
   thief->cargo_free = 25;
   pilot_cargoAddRaw( t, &food, 10, 0 );
   pilot_cargoAddRaw( t, &gold, 4, 9 ); /* mission cargo stays */
   pilot_cargoAddRaw( t, &ore, 30, 0 );
   // Cargo is taken in list order until the hold is full: all 10 food, then 15 of the 30 ore. Gold
   // is passed over because its non-zero id marks mission cargo, which leaves the target two
   // entries.
   EXPECT_EQ( pilot_boardStealCargo( thief, t ), 25 );
   EXPECT_EQ( pilot_cargoOwned( thief, &food ), 10 );
   EXPECT_EQ( pilot_cargoOwned( thief, &ore ), 15 );
   EXPECT_EQ( thief->cargo_free, 0 );
   EXPECT_EQ( pilot_cargoOwned( t, &food ), 0 );
   EXPECT_EQ( pilot_cargoOwned( t, &ore ), 15 );
   ASSERT_EQ( array_size( t->commodities ), 2 );
   EXPECT_EQ( t->commodities[0].id, 9u );
}

TEST_F( Boarding, SmallBonusStopsTheWalk )
{
   Pilot *thief           = addPilot( 2, 3, 0., 0. );
   Pilot *t               = addPilot( 3, 3, 0., 0. );
   thief->cargo_free      = 100;
   thief->stats.loot_mod  = 0.3;
   pilot_cargoAddRaw( t, &food, 1, 0 );
   pilot_cargoAddRaw( t, &ore, 20, 0 );
   // A share of 0.3 of one food comes to no whole unit, and the walk ends there, although the same
   // share of the 20 ore would have been 6.
   EXPECT_EQ( pilot_boardStealCargo( thief, t ), 0 );
   EXPECT_EQ( thief->commodities, nullptr );
   EXPECT_EQ( pilot_cargoOwned( t, &ore ), 20 );
}

/* A boarding bonus above 1 brings in more than the target held: the target
 * loses what it had, the boarder gains k times it, within its cargo room,
 * its fuel room and the credit limit. */
TEST_F( Boarding, BonusAboveOneBringsMoreThanThere )
{
   Pilot *thief          = addPilot( 2, 3, 0., 0. );
   Pilot *t              = addPilot( 3, 3, 0., 0. );
   thief->cargo_free     = 100;
   thief->stats.loot_mod = 1.5;
   pilot_cargoAddRaw( t, &food, 10, 0 );
   // The result counts what the target lost, 10, and not the 15 that arrived.
   EXPECT_EQ( pilot_boardStealCargo( thief, t ), 10 );
   EXPECT_EQ( pilot_cargoOwned( thief, &food ), 15 );
   EXPECT_EQ( t->commodities, nullptr );

   /* Only what fits comes aboard. */
   thief->cargo_free = 12;
   pilot_cargoAddRaw( t, &ore, 10, 0 );
   // The bonus makes 15 of the 10 ore, but the hold takes 12; the target still loses all 10.
   EXPECT_EQ( pilot_boardStealCargo( thief, t ), 10 );
   EXPECT_EQ( pilot_cargoOwned( thief, &ore ), 12 );

   /* Credits and fuel of an AI boarding. */
   t->credits       = 1000;
   t->fuel          = 300.;
   thief->credits   = 5;
   thief->fuel      = 100.;
   thief->fuel_max  = 1000.;
   thief->target    = t->id;
   pilot_setFlag( thief, PILOT_BOARDING );
   pilot_boardComplete( thief );
   // 5 + 1.5 * 1000 credits, and 100 + 1.5 * 300 fuel. The tank has room for 900, so it does not
   // limit the fuel here.
   EXPECT_EQ( thief->credits, 1505 );
   EXPECT_EQ( t->credits, 0 );
   EXPECT_EQ( thief->fuel, 550. );
   EXPECT_EQ( t->fuel, 0. );
   EXPECT_FALSE( pilot_isFlag( thief, PILOT_BOARDING ) );

   /* Fuel stops at the tank's size, credits at the limit. */
   t->credits     = 1000;
   t->fuel        = 300.;
   thief->credits = ( INT64_C( 1 ) << 53 ) - 100;
   thief->fuel    = 900.;
   pilot_setFlag( thief, PILOT_BOARDING );
   pilot_boardComplete( thief );
   EXPECT_EQ( thief->credits, INT64_C( 1 ) << 53 ); /* 2^53 */
   EXPECT_EQ( thief->fuel, 1000. );
   // Fuel is first limited by the room, then scaled: 100 * 1.5 = 150 leaves the target, while the
   // tank fills up with 100.
   EXPECT_EQ( t->fuel, 150. );
}

TEST_F( Boarding, AiBoardingScalesByBonus )
{
   Pilot *thief          = addPilot( 2, 3, 0., 0. );
   Pilot *t              = addPilot( 3, 3, 0., 0. );
   thief->stats.loot_mod = 0.5;
   thief->fuel_max       = 100.;
   thief->fuel           = 90.;
   thief->target         = t->id;
   t->credits            = 1000;
   t->fuel               = 50.;
   pilot_boardComplete( thief );
   // Credits and fuel behave differently below a bonus of 1: the thief gets half of the 1000
   // credits and the target loses them all, but of the fuel the target loses only the 5 that
   // changed ship.
   EXPECT_EQ( thief->credits, 500 );
   EXPECT_EQ( t->credits, 0 );
   EXPECT_EQ( thief->fuel, 95. ); /* half of the 10 it had room for */
   EXPECT_EQ( t->fuel, 45. );
}

TEST_F( Boarding, AiBoardingThePlayerNeverPaysThePlayer )
{
   Pilot *pl          = addPilot( 1, FACTION_PLAYER, 0., 0. );
   Pilot *thief       = addPilot( 2, 3, 0., 0. );
   thief->target      = pl->id;
   thief->credits     = 100;
   // Moving a negative balance would charge the thief 50 and clear the player's debt.
   pl->credits        = -50; /* in debt */
   pilot_boardComplete( thief );
   EXPECT_EQ( thief->credits, 100 );
   EXPECT_EQ( pl->credits, -50 );
}

TEST_F( Boarding, PlayerBoardingCommand )
{
   Pilot *pl = addPilot( 1, FACTION_PLAYER, 0., 0. );
   /* No target and nothing boardable around. */
   Pilot *t = addPilot( 3, 3, 0., 0. );
   EXPECT_EQ( player_board(), 2 );
   // A pilot whose target is its own id has no target.
   EXPECT_EQ( pl->target, pl->id );

   /* A disabled ship nearby becomes the target. */
   pilot_setFlag( t, PILOT_DISABLED );
   // A speed of 5 is slow enough to board, and the unequal parts show that the player takes over
   // the target's velocity on both axes.
   t->solid->vel = { 3., 4. };
   EXPECT_EQ( player_board(), 0 );
   EXPECT_EQ( pl->target, t->id );
   EXPECT_TRUE( pilot_isFlag( t, PILOT_BOARDED ) );
   EXPECT_EQ( board_boarded, 1 );
   EXPECT_EQ( pl->solid->vel.x, 3. );
   EXPECT_EQ( pl->solid->vel.y, 4. );
   EXPECT_EQ( board_stopboard, 0 );
   EXPECT_EQ( player_board(), 0 ); /* the pending hook is reused */

   // The result 2 means that this ship cannot be boarded as it is, 1 that only speed or distance
   // stands in the way, and 0 that boarding began. A flag of -1 leaves the pilot unflagged.
   const struct {
      int    flag;
      double x, vx;
      int    expect;
   } cases[] = {
      { PILOT_NOBOARD, 0., 0., 2 },  /* may never be boarded */
      { -1, 0., 0., 2 },             /* neither disabled nor boardable */
      { PILOT_BOARDABLE, 0., 0., 0 },
      { PILOT_BOARDABLE, 0., 30., 1 }, /* too fast */
      { PILOT_BOARDABLE, 10., 0., 1 }, /* too far */
   };
   for ( const auto &c : cases ) {
      // The stack grows by one each round, so the id is new each time. Ships from earlier cases
      // stay around, which is why the target is set explicitly below.
      Pilot *u = addPilot( 10 + array_size( pilot_stack ), 3, c.x, 0. );
      if ( c.flag >= 0 )
         pilot_setFlag( u, c.flag );
      u->solid->vel.x = c.vx;
      // A successful boarding gives the player the target's velocity, so it is reset to make vx
      // the relative speed.
      pl->solid->vel  = { 0., 0. };
      pilot_setTarget( pl, u->id );
      EXPECT_EQ( player_board(), c.expect ) << c.flag << " " << c.vx;
   }

   /* A disabled player boards nothing. */
   pilot_setFlag( pl, PILOT_DISABLED );
   EXPECT_EQ( player_board(), 2 );
}

/* The looting window, built in a real toolkit window. */
class BoardingWindow : public Toolkit {
protected:
   Pilot    *pl = NULL, *t = NULL;
   Commodity food = {}, gold = {};

   void SetUp() override
   {
      Toolkit::SetUp();
      food.name   = (char *)"Food";
      gold.name   = (char *)"Gold";
      pilot_stack = array_create( Pilot * );
      pl          = make( 1 );
      t           = make( 3 );
      player.p    = pl;
      pilot_setFlag( pl, PILOT_PLAYER );
      // Room for 20 fuel and 5 cargo is less than the hulk's 50 and 14, so both limits take effect
      // when everything is looted.
      pl->fuel_max   = 100.;
      pl->fuel       = 80.;
      pl->cargo_free = 5;
      pilot_setFlag( t, PILOT_DISABLED );
      t->credits = 1000;
      t->fuel    = 50.;
      pilot_cargoAddRaw( t, &food, 10, 0 );
      pilot_cargoAddRaw( t, &gold, 4, 2 );
   }
   void TearDown() override
   {
      // Windows go before the pilots they show. The cargo lists are then freed by hand and nulled,
      // so that pilots_free meets no freed pointer.
      Toolkit::TearDown();
      hook_cleanup();
      player.p      = NULL;
      board_boarded = 0;
      for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
         array_free( pilot_stack[i]->commodities );
         pilot_stack[i]->commodities = NULL;
      }
      pilots_free();
   }
   // Builds a bare pilot and appends it to the stack. Fields not set here stay zero from calloc,
   // the name is a heap copy, and targeting its own id means no target.
   Pilot *make( unsigned int id )
   {
      Pilot *p  = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id     = id;
      p->name   = strdup( id == 1 ? "Hero" : "Hulk" );
      p->solid  = solid_create( 1., 0., NULL, NULL, 0 );
      p->target = id;
      ss_statsInit( &p->stats );
      p->rdr_range = 1000.;
      p->heat_T    = 250.;
      p->heat_C    = 1000.;
      array_push_back( &pilot_stack, p );
      return p;
   }
   // Returns an empty string for a missing widget or text, so that a comparison fails instead of
   // crashing.
   static std::string text( const char *name )
   {
      Widget *w = window_getwgt( window_get( "wdwBoarding" ), name );
      return ( w != NULL && w->dat.txt.text != NULL ) ? w->dat.txt.text : "";
   }
};

TEST_F( BoardingWindow, ShowsLootAndTakesAll )
{
   ASSERT_EQ( player_board(), 0 );
   // Called directly in place of running the hook that player_board queued; this is the step that
   // opens the window.
   board_hook( NULL, NULL, 0 );
   ASSERT_TRUE( window_exists( "wdwBoarding" ) );
   char creds[ECON_CRED_STRLEN];
   credits2str( creds, 1000, 2 );
   EXPECT_EQ( text( "txtDataCredits" ), creds );
   EXPECT_EQ( text( "txtDataFuel" ), "50 kL" );
   EXPECT_EQ( text( "txtDataCargo" ), "14 kt (Food, Gold)" ); /* mission cargo is listed */
   toolkit_render();

   type( SDLK_a ); /* Loot All */
   toolkit_update();
   EXPECT_FALSE( window_exists( "wdwBoarding" ) );
   EXPECT_EQ( board_boarded, 0 );
   EXPECT_EQ( pl->credits, 1000 );
   EXPECT_EQ( t->credits, 0 );
   // The 20 of room fill the tank and leave the hulk 30. Of the food only 5 units fit.
   EXPECT_EQ( pl->fuel, 100. );
   EXPECT_EQ( t->fuel, 30. );
   EXPECT_EQ( pilot_cargoOwned( pl, &food ), 5 );
   EXPECT_EQ( pilot_cargoOwned( t, &food ), 5 );
}

/* A +50 % boarding bonus shows and brings in half as much again. */
TEST_F( BoardingWindow, BonusRaisesTheLoot )
{
   pl->stats.loot_mod = 1.5;
   pl->cargo_free     = 100;
   ASSERT_EQ( player_board(), 0 );
   board_hook( NULL, NULL, 0 );
   ASSERT_TRUE( window_exists( "wdwBoarding" ) );
   char creds[ECON_CRED_STRLEN];
   credits2str( creds, 1500, 2 );
   EXPECT_EQ( text( "txtDataCredits" ), creds );
   // The window shows the loot with the bonus but before any limit: 50 * 1.5 = 75 fuel, though the
   // tank has room for 20, and 14 * 1.5 = 21 cargo.
   EXPECT_EQ( text( "txtDataFuel" ), "75 kL" );
   EXPECT_EQ( text( "txtDataCargo" ), "21 kt (Food, Gold)" );

   type( SDLK_a ); /* Loot All */
   toolkit_update();
   EXPECT_EQ( pl->credits, 1500 );
   EXPECT_EQ( pl->fuel, 100. ); /* 30 of room in the tank */
   // The room of 20 is scaled by 1.5, so 30 leave the hulk's 50.
   EXPECT_EQ( t->fuel, 20. );
   EXPECT_EQ( pilot_cargoOwned( pl, &food ), 15 );
   EXPECT_EQ( pilot_cargoOwned( t, &food ), 0 );
}

TEST_F( BoardingWindow, ScriptCancelsBeforeTheWindow )
{
   ASSERT_EQ( player_board(), 0 );
   // Set between the two calls because player_board leaves the flag at 0; setting it earlier would
   // have no effect.
   board_stopboard = 1;
   board_hook( NULL, NULL, 0 );
   EXPECT_FALSE( window_exists( "wdwBoarding" ) );
   EXPECT_EQ( board_boarded, 0 );
}
