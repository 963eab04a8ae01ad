/*
 * The communication window: range, buttons by relation, bribes and fuel
 * requests decided by the pilot's AI memory, and planets that do not answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "ai.h"
#include "array.h"
#include "comm.h"
#include "dialogue_fixture.h"
#include "mesg_ring_fixture.h"
#include "pilot.h"
#include "player.h"
#include "qlua.h"
#include "space.h"
#include "testutil.h"

namespace {

// Puts two pilots in pilot_stack, the player and a trader with id 2, and runs the real window code
// on them. A test shapes the trader through its flags and AI memory, queues its key presses with
// play(), and then calls the handler of a button. The keys have to be queued first, because the
// handler runs its dialogues to the end before it returns.
class Comm : public DialogueLoop {
protected:
   // Both pilots point at this one zeroed hull, so it has to outlive them; TearDown() frees the
   // pilots while the fixture still exists.
   Ship       hull{};
   AI_Profile prof{};
   // Borrowed pointers: pilot_stack holds the pilots, and pilots_free() in TearDown() ends them.
   Pilot     *me = nullptr, *other = nullptr;
   // Keeps its text after the dialogue has closed, which is why tests can compare it once the
   // handler has returned.
   std::string shown; /* Text of the last message dialogue seen. */

   // Adds a pilot at the given x to pilot_stack, which takes it over. PLAYER_ID gives the name
   // "Me"; other ids are named "Trader", the name the fuel messages show.
   Pilot *addPilot( unsigned int id, double x )
   {
      Pilot *p        = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id           = id;
      p->ship         = &hull;
      p->name         = strdup( id == PLAYER_ID ? "Me" : "Trader" );
      p->solid        = solid_create( 1., 0., NULL, NULL, 0 );
      p->solid->pos.x = x;
      // Starting with its own id lets the autohail test see the player's target move to 2.
      p->target       = id;
      // The zeroed memory would leave index 0 here, which can be a real entry; -1 selects nothing.
      p->nav_planet = p->nav_hyperspace = p->nav_asteroid = -1;
      ss_statsInit( &p->stats );
      ss_statsInit( &p->intrinsic_stats );
      p->rdr_range = 1000.;
      array_push_back( &pilot_stack, p );
      return p;
   }
   // The Lua state has to exist before qlua_newEnv() and setMemory(), and pilot_stack before the
   // first addPilot().
   void SetUp() override
   {
      DialogueLoop::SetUp();
      lua_init();
      pilot_stack = array_create( Pilot * );
      me          = addPilot( PLAYER_ID, 0. );
      pilot_setFlag( me, PILOT_PLAYER );
      // The bribe cases are measured against this sum: 100 can just be paid, 101 cannot.
      me->credits          = 100;
      // 300 is a full tank; the fuel test uses it to get the "already full" answer.
      me->fuel_max         = 300.;
      me->fuel_consumption = 100.;
      player.p             = me;
      other                = addPilot( 2, 100. );
      other->faction       = 0;
      pilot_setFlag( other, PILOT_VISIBLE );
      prof.env        = qlua_newEnv( 1 );
      // The trader has no refuel function, which gives the warning that PaidFuelFlagsThePilot
      // expects.
      prof.ref_refuel = QLUA_NOREF;
      other->ai       = &prof;
      setMemory( "{}" );
      // Copies the text while the dialogue is up, since the widget is gone once it closes. Frames
      // without the dialogue or its text leave the last copy alone.
      onFrame = [this]() {
         unsigned int wid = window_get( "dlgMsg" );
         Widget      *t   = ( wid != 0 ) ? window_getwgt( wid, "txtMsg" ) : NULL;
         if ( t != NULL && t->dat.txt.text != NULL )
            shown = t->dat.txt.text;
      };
   }
   // Takes things down in dependency order: the window first, as it works on the pilots, then the
   // pilots, then the Lua state, and the dialogue loop last.
   void TearDown() override
   {
      unsigned int wid = window_get( "wdwComm" );
      if ( wid != 0 )
         comm_close( wid, NULL );
      player.p = NULL;
      // The profile is a member of the fixture and not an allocation of the pilot's, so the link
      // is cut before pilots_free() goes through the stack.
      for ( int i = 0; i < array_size( pilot_stack ); i++ )
         pilot_stack[i]->ai = NULL;
      pilots_free();
      lua_exit();
      DialogueLoop::TearDown();
   }
   /* Sets the other pilot's AI memory table from Lua source. */
   void setMemory( const std::string &table )
   {
      // The memory is indexed by pilot id, and 2 is the trader. "{ bribe = 100 }" runs as "__mem =
      // { [2] = { bribe = 100 } }" and replaces the whole earlier memory.
      std::string code = "__mem = { [2] = " + table + " }";
      ASSERT_EQ( qlua_dobufenv( prof.env, code.data(), code.size(), "=mem" ), 0 );
   }
};

} // namespace

TEST_F( Comm, OutOfRangeOpensOnlyForAHailingPilot )
{
   // Without the flag and at 1e7, far beyond the radar range of 1000, the trader can be reached
   // only because it hails. The same call gives -1 before the hailing flag is set and 0 after.
   pilot_rmFlag( other, PILOT_VISIBLE );
   other->solid->pos.x = 1e7;
   EXPECT_EQ( comm_openPilot( 2 ), -1 );
   EXPECT_FALSE( window_exists( "wdwComm" ) );
   pilot_setFlag( other, PILOT_HAILING );
   EXPECT_EQ( comm_openPilot( 2 ), 0 );
   EXPECT_TRUE( window_exists( "wdwComm" ) );
   // Opening the channel answers the hail, so the flag has to be gone.
   EXPECT_FALSE( pilot_isFlag( other, PILOT_HAILING ) );
}

TEST_F( Comm, ButtonsFollowTheRelation )
{
   comm_openPilot( 2 );
   unsigned int wid = window_get( "wdwComm" );
   EXPECT_TRUE( widget_exists( wid, "btnRequest" ) );
   EXPECT_FALSE( widget_exists( wid, "btnBribe" ) );
   // Closed by hand, because another hail on an open channel would shut it instead of building the
   // buttons for the new relation.
   comm_close( wid, NULL );
   pilot_setFlag( other, PILOT_HOSTILE );
   comm_openPilot( 2 );
   wid = window_get( "wdwComm" );
   EXPECT_TRUE( widget_exists( wid, "btnBribe" ) );
   /* A second hail closes the channel. */
   comm_openPilot( 2 );
   EXPECT_FALSE( window_exists( "wdwComm" ) );
}

/* The pilot's memory is its script's own table: a metamethod put on it
 * never runs from the window (outside any script call, nothing would end a
 * looping one), and a memory stack that is no table is no memory. */
TEST_F( Comm, MemoryIsReadRawNeverThroughItsMetamethods )
{
   // A metamethod that loops for ever, so a single lookup through it shows up as a freeze.
   const char *spin = "function() while true do end end";
   // The first case traps reads and writes on the pilot's own table, the second traps the lookup
   // of id 2 in the outer table, and the third has no table at all. In each the window has to open
   // as it does with an empty memory.
   const std::string cases[] = {
      std::string( "__mem = { [2] = setmetatable( {}, { __index = " ) + spin +
         ", __newindex = " + spin + " } ) }",
      "__mem = setmetatable( {}, { __index = " + std::string( spin ) + " } )",
      "__mem = 5",
   };
   for ( const std::string &code : cases ) {
      SCOPED_TRACE( code );
      ASSERT_EQ( qlua_dobufenv( prof.env, code.data(), code.size(), "=mem" ), 0 );
      // Run under a time limit, so that a metamethod that does get called fails this case instead
      // of hanging the whole test program.
      int status = testutil_runBoundedAfresh(
         [&]() {
            /* Opening asks the memory whether the pilot talks at all. */
            return ( comm_openPilot( 2 ) == 0 && window_exists( "wdwComm" ) ) ? 0 : 1;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "-1: the window froze; past 128: a crash";
   }
}

// A refusal still returns 0, so the return value alone does not tell whether a window was opened.
TEST_F( Comm, RefusalToTalkOpensNothing )
{
   setMemory( "{ comm_no = 'Go away.' }" );
   EXPECT_EQ( comm_openPilot( 2 ), 0 );
   EXPECT_FALSE( window_exists( "wdwComm" ) );
}

// The edge of what can be paid: a price of 100 against 100 credits goes through and leaves 0.
// BribeRefusals has the other side, 101 against 100.
TEST_F( Comm, BribeOfExactlyTheCredits )
{
   pilot_setFlag( other, PILOT_HOSTILE );
   setMemory( "{ bribe = 100 }" );
   comm_openPilot( 2 );
   // Y accepts the price and Return dismisses the answer. The empty entries are steps without
   // input ahead of each key.
   play( { {}, { dlgtest_key( SDLK_y ) }, {}, { dlgtest_key( SDLK_RETURN ) } } );
   comm_bribePilot( window_get( "wdwComm" ), "btnBribe" );
   EXPECT_EQ( me->credits, 0 );
   EXPECT_TRUE( pilot_isFlag( other, PILOT_BRIBED ) );
   // The hostile flag was set at the start of the test, so paying has to end the hostility as well
   // as mark the pilot as bribed.
   EXPECT_FALSE( pilot_isHostile( other ) );
   EXPECT_EQ( shown, "\"Pleasure to do business with you.\"" );
   /* The window is back, now offering fuel. */
   EXPECT_TRUE( widget_exists( window_get( "wdwComm" ), "btnRequest" ) );
}

/* A bribe is haggled to the credit: the prompt names the whole sum, and
 * marks it when the player cannot pay. */
TEST_F( Comm, TheBribePromptNamesWholeCredits )
{
   pilot_setFlag( other, PILOT_HOSTILE );
   std::string asked;
   // Replaces the fixture's callback, so shown is not updated in this test; the text wanted here
   // is in the yes/no dialogue.
   onFrame = [&]() {
      unsigned int wid = window_get( "dlgYesNo" );
      Widget      *t   = ( wid != 0 ) ? window_getwgt( wid, "txtYesNo" ) : NULL;
      if ( t != NULL && t->dat.txt.text != NULL )
         asked = t->dat.txt.text;
   };
   // The same price of 10350 is plain with 20000 credits and marked with 100. The third case has a
   // prompt of its own and still has to be asked for its 60 credits.
   const struct {
      int64_t     credits;
      const char *mem, *price;
   } cases[] = {
      { 20000, "{ bribe = 10350 }", "10350\u00a0¢" },
      { 100, "{ bribe = 10350 }", "#X* 10350\u00a0¢#0" },
      { 100, "{ bribe = 60, bribe_prompt = 'Sixty.' }", "60\u00a0¢" },
   };
   for ( const auto &c : cases ) {
      // Emptied so that a prompt left from the previous case cannot satisfy this one.
      asked.clear();
      setMemory( c.mem );
      me->credits = c.credits;
      comm_openPilot( 2 );
      // N turns the offer down, so the trader stays unbribed for the next case.
      play( { {}, { dlgtest_key( SDLK_n ) }, {}, { dlgtest_key( SDLK_RETURN ) } } );
      comm_bribePilot( window_get( "wdwComm" ), "btnBribe" );
      EXPECT_NE( asked.find( std::string( "Pay " ) + c.price + "?" ), std::string::npos )
         << c.mem << ": " << asked;
      EXPECT_EQ( asked.find( "k¢" ), std::string::npos ) << asked;
      comm_close( window_get( "wdwComm" ), NULL );
   }
   // The callback refers to the local string asked, so it must not stay installed after the test
   // returns.
   onFrame = nullptr;
}

// Four ways for a bribe to fail: a price of 0, a bribe_no text, too few credits, and the player
// saying no. None may take credits or mark the pilot.
TEST_F( Comm, BribeRefusals )
{
   pilot_setFlag( other, PILOT_HOSTILE );
   const struct {
      const char *mem;
      int64_t     credits;
      // A refusal by the pilot comes at once and needs one Return. Where a price is asked, the
      // question needs its own key before the closing message.
      std::vector<std::vector<SDL_Event>> keys;
      const char *text;
   } cases[] = {
      { "{ bribe = 0 }", 100, { {}, { dlgtest_key( SDLK_RETURN ) } },
        "\"Money won't save your hide now!\"" },
      { "{ bribe_no = 'Never.' }", 100, { {}, { dlgtest_key( SDLK_RETURN ) } }, "Never." },
      { "{ bribe = 101 }", 100, { {}, { dlgtest_key( SDLK_y ) }, {}, { dlgtest_key( SDLK_RETURN ) } },
        "You don't have enough credits." },
      { "{ bribe = 50 }", 100, { {}, { dlgtest_key( SDLK_n ) }, {}, { dlgtest_key( SDLK_RETURN ) } },
        "You decide not to pay." },
   };
   for ( const auto &c : cases ) {
      setMemory( c.mem );
      me->credits = c.credits;
      comm_openPilot( 2 );
      play( c.keys );
      comm_bribePilot( window_get( "wdwComm" ), "btnBribe" );
      EXPECT_EQ( shown, c.text ) << c.mem;
      EXPECT_EQ( me->credits, c.credits ) << c.mem;
      EXPECT_FALSE( pilot_isFlag( other, PILOT_BRIBED ) );
      comm_close( window_get( "wdwComm" ), NULL );
   }
}

// Each case stops at a different condition: 100 fuel is too little for the trader to share, a
// player with 300 of 300 needs none, a price without refuel_msg counts as silence, and refuel_no
// is shown as written.
TEST_F( Comm, FuelRequests )
{
   const struct {
      const char *mem;
      double      fuel, player_fuel;
      const char *text;
   } cases[] = {
      { "{ refuel = 10, refuel_msg = 'Sure.' }", 100., 0.,
        "\"Sorry, I don't have enough fuel to spare at the moment.\"" },
      { "{ refuel = 10, refuel_msg = 'Sure.' }", 300., 300., "Your fuel deposits are already full." },
      { "{ refuel = 10 }", 300., 0., "Trader does not respond." },
      { "{ refuel_no = 'No fuel for you.' }", 300., 0., "No fuel for you." },
   };
   for ( const auto &c : cases ) {
      setMemory( c.mem );
      other->fuel             = c.fuel;
      other->fuel_consumption = 100.;
      me->fuel                = c.player_fuel;
      comm_openPilot( 2 );
      play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
      comm_requestFuel( window_get( "wdwComm" ), "btnRequest" );
      EXPECT_EQ( shown, c.text ) << c.mem;
      EXPECT_FALSE( pilot_isFlag( other, PILOT_REFUELING ) );
      comm_close( window_get( "wdwComm" ), NULL );
   }
}

// The price of 40 moves from one pilot to the other: the player goes from 100 to 60, the trader
// from 0 to 40.
TEST_F( Comm, PaidFuelFlagsThePilot )
{
   setMemory( "{ refuel = 40, refuel_msg = 'I can spare some.' }" );
   other->fuel             = 300.;
   other->fuel_consumption = 100.;
   comm_openPilot( 2 );
   play( { {}, { dlgtest_key( SDLK_y ) }, {}, { dlgtest_key( SDLK_RETURN ) } } );
   LogCapture log;
   comm_requestFuel( window_get( "wdwComm" ), "btnRequest" );
   EXPECT_EQ( me->credits, 60 );
   EXPECT_EQ( other->credits, 40 );
   // The flag is set even though the profile has no refuel function; that lack shows only in the
   // log.
   EXPECT_TRUE( pilot_isFlag( other, PILOT_REFUELING ) );
   EXPECT_EQ( shown, "\"On my way.\"" );
   EXPECT_TRUE( log.contains( "is trying to refuel when no 'refuel' function is defined!" ) );
}

// With no services set the call returns 0 and opens nothing. Once the planet is inhabited, refuses
// landing and has a bribe text, the same call offers the bribe button.
TEST_F( Comm, UninhabitedPlanetDoesNotAnswer )
{
   Planet pl{};
   pl.name = (char *)"Rock";
   EXPECT_EQ( comm_openPlanet( &pl, 0 ), 0 );
   EXPECT_FALSE( window_exists( "wdwComm" ) );
   pl.services = PLANET_SERVICE_INHABITED;
   pl.can_land = 0;
   pl.bribe_msg = (char *)"Pay up.";
   comm_openPlanet( &pl, 0 );
   EXPECT_TRUE( widget_exists( window_get( "wdwComm" ), "btnBribe" ) );
}

TEST_F( Comm, AutohailAnswersTheHailingPilot )
{
   // Nobody hails yet, so a counter still at 5 has to drop to 0 without a window.
   player_hailCounter = 5;
   player_hailTimer   = 2.;
   player_autohail();
   EXPECT_EQ( player_hailCounter, 0 );
   EXPECT_FALSE( window_exists( "wdwComm" ) );

   pilot_setFlag( other, PILOT_HAILING );
   player_hailCounter = 5;
   player_autohail();
   EXPECT_EQ( me->target, 2u );
   EXPECT_TRUE( window_exists( "wdwComm" ) );
   /* Nobody hails any more: the reminder stops. */
   EXPECT_EQ( player_hailCounter, 0 );
   EXPECT_EQ( player_hailTimer, 0. );
}

/* Closing the channel that autonav opened to ask a planet for landing: a
 * bribed planet lands the player; any other aborts autonav, with the jump
 * it had started. */
TEST_F( Comm, ClosingAutonavsHailOfAnUnbribedPlanetAbortsAutonav )
{
   // The abort is reported in the message ring, which the fixture does not set up, so the test
   // makes an empty one and releases it at the end.
   mesg_stack     = (Mesg *)calloc( MESG_SIZE, sizeof( Mesg ) );
   gui_mesg_w     = 880;
   mesg_pointer   = 0;
   mesg_viewpoint = -1;
   gui_getMessage = 1;
   Planet pl{};
   pl.name     = (char *)"Fort";
   pl.services = PLANET_SERVICE_INHABITED;
   pl.can_land = 0;
   player_setFlag( PLAYER_AUTONAV );
   pilot_setFlag( me, PILOT_HYP_PREP );
   // The second argument marks the hail as autonav's own; the other planet test passes 0.
   comm_openPlanet( &pl, 1 );
   ASSERT_TRUE( window_exists( "wdwComm" ) );
   // No bribe was paid, so closing has to clear both the autonav flag and the jump preparation set
   // above.
   comm_close( window_get( "wdwComm" ), NULL );
   EXPECT_FALSE( window_exists( "wdwComm" ) );
   EXPECT_FALSE( player_isFlag( PLAYER_AUTONAV ) );
   EXPECT_FALSE( pilot_isFlag( me, PILOT_HYP_PREP ) ) << "the jump goes on";
   EXPECT_TRUE( mesgRingHas( "#rAutonav aborted" ) );
   // The messages are cleared while the ring still exists, and the pointer is reset so that
   // nothing later finds freed memory.
   mesg_clear();
   free( mesg_stack );
   mesg_stack = NULL;
}
