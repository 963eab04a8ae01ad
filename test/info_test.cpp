/*
 * The ship computer on a fixture player: opening and closing, the
 * overview's licences, standings rounding, weapon-set edits, cargo jettison,
 * the missions list with abort, and the ship log with the player's entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "array.h"
#include "commodity.h"
#include "dialogue_fixture.h"
#include "equipment_slots.h"
#include "info.h"
#include "info_priv.h"
#include "land.h"
#include "load.h"
#include "map.h"
#include "mission.h"
#include "opengl.h"
#include "pilot_cargo.h"
#include "pilot_fixture.h"
#include "player.h"
#include "qlua.h"
#include "shiplog.h"

namespace {

// Fixture with a player ship that has two weapon slots and one utility slot, a commodity, an array
// of empty missions and one mission definition. The outfits and the definition are members, so the
// ship and missions hold pointers into the fixture and have to be torn down before it goes. Tests
// open pages with menu_info and read the widgets' data directly through listItem and listCount.
class Info : public DialogueLoop {
protected:
   Ship      *ship = nullptr;
   Outfit     gun{}, mod{};
   Commodity  food{};
   MissionDef def{};

   void SetUp() override
   {
      DialogueLoop::SetUp();
      lua_init();
      ship     = fx_ship( 1, 1, 2 );
      player.p = fx_pilot( ship );
      player.p->id = PLAYER_ID;
      player.p->cargo_free = 100;
      player.name = strdup( "Ada" );
      gun      = fx_outfit( OUTFIT_TYPE_BOLT );
      mod      = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
      mod.u.mod.active = 1;
      // Both weapon slots share one Outfit, so the tests tell them apart by the address of the
      // slot, not by its outfit.
      for ( int i = 0; i < 2; i++ ) {
         player.p->outfit_weapon[i].outfit = &gun;
         player.p->outfit_weapon[i].active = 1;
      }
      player.p->outfit_utility[0].outfit = &mod;
      player.p->outfit_utility[0].active = 1;
      food.name       = (char *)"Food";
      // The slots are allocated up front and zeroed. An id of 0 marks a slot without a mission,
      // which the cargo abort test relies on.
      player_missions = (Mission **)calloc( MISSION_MAX, sizeof( Mission * ) );
      for ( int i = 0; i < MISSION_MAX; i++ )
         player_missions[i] = (Mission *)calloc( 1, sizeof( Mission ) );
      def.name       = (char *)"Test";
      def.sourcefile = (char *)"missions/test.lua";
   }
   void TearDown() override
   {
      // The window goes first, while the missions, cargo and ship it shows still exist. The
      // missions are then cleaned up before lua_exit, because they were started from scripts.
      info_close();
      for ( int i = 0; i < MISSION_MAX; i++ ) {
         mission_cleanup( player_missions[i] );
         free( player_missions[i] );
      }
      free( player_missions );
      player_missions = NULL;
      shiplog_clear();
      // Has to come before fx_pilotFree, since the pointer to the array is held in the pilot.
      array_free( player.p->commodities );
      fx_pilotFree( player.p );
      player.p = NULL;
      free( player.name );
      player.name = NULL;
      fx_shipFree( ship );
      landed = 0;
      lua_exit();
      DialogueLoop::TearDown();
   }

   /* Starts a mission in a slot from a script, with a title and cargo ids. */
   Mission *addMission( int slot, const char *lua, const char *title )
   {
      // The single definition is shared, so this repoints it for earlier missions too. A mission's
      // script must have been loaded by mission_init before the next addMission call.
      def.lua     = (char *)lua;
      Mission *m  = player_missions[slot];
      EXPECT_EQ( mission_init( m, &def, 1, 0 ), 0 );
      m->title    = strdup( title );
      m->accepted = 1;
      return m;
   }

   static std::string listItem( unsigned int wid, const char *name, int i )
   {
      Widget *w = window_getwgt( wid, name );
      return ( w != NULL && i < w->dat.lst.nitems ) ? w->dat.lst.items[i] : "<none>";
   }
   static int listCount( unsigned int wid, const char *name )
   {
      // Gives -1 for a missing widget, which keeps it distinct from a list that is there but
      // empty.
      Widget *w = window_getwgt( wid, name );
      return ( w != NULL ) ? w->dat.lst.nitems : -1;
   }
};

} // namespace

TEST_F( Info, OpensOnTheClampedTabAndClosesWhenOnTop )
{
   // 9 lies past the last tab and is clamped to INFO_SHIPLOG; further down, -1 is clamped to
   // INFO_MAIN.
   menu_info( 9 );
   ASSERT_NE( info_wid, 0u );
   EXPECT_TRUE( menu_isOpen( MENU_INFO ) );
   EXPECT_EQ( window_tabWinGetActive( info_wid, "tabInfo" ), INFO_SHIPLOG );
   // A call while the window is open closes it, whatever tab is asked for.
   menu_info( 0 );
   EXPECT_EQ( info_wid, 0u );
   EXPECT_FALSE( menu_isOpen( MENU_INFO ) );

   menu_info( -1 );
   EXPECT_EQ( window_tabWinGetActive( info_wid, "tabInfo" ), INFO_MAIN );
   /* A window taking input above it keeps it open. */
   unsigned int above = window_createFlags( "dlgYesNo", "Q", -1, -1, 100, 100, 0 );
   menu_info( 0 );
   EXPECT_NE( info_wid, 0u );
   window_destroy( above );
   menu_info( 0 );
   EXPECT_EQ( info_wid, 0u );
}

TEST_F( Info, LicencesAreSortedOrNone )
{
   menu_info( INFO_MAIN );
   EXPECT_EQ( listItem( info_page( INFO_MAIN ), "lstLicenses", 0 ), "None" );
   Widget *t = window_getwgt( info_page( INFO_MAIN ), "txtPilot" );
   EXPECT_NE( std::string( t->dat.txt.text ).find( "Ada" ), std::string::npos );
   info_close();

   // Added in reverse order, so a list in order of insertion would fail. The window was closed
   // before this because the page is filled when it opens.
   player_addLicense( "Zeta" );
   player_addLicense( "Alpha" );
   menu_info( INFO_MAIN );
   EXPECT_EQ( listItem( info_page( INFO_MAIN ), "lstLicenses", 0 ), "Alpha" );
   EXPECT_EQ( listItem( info_page( INFO_MAIN ), "lstLicenses", 1 ), "Zeta" );
   // The licences are not part of the fixture's pilot, so TearDown would leave them to the next
   // test.
   player_freePossessions();
}

TEST_F( Info, WeaponSetEdits )
{
   Pilot           *p = player.p;
   PilotOutfitSlot *w0 = &p->outfit_weapon[0], *w1 = &p->outfit_weapon[1];
   PilotOutfitSlot *u  = &p->outfit_utility[0];
   PilotWeaponSet  *ws = &p->weapon_sets[0];
   // Starts switched on, so the check below can see that editing a set by hand turns it off.
   p->autoweap         = 1;

   weapons_slotPress( p, 0, w0, SDL_BUTTON_LEFT );
   weapons_slotPress( p, 0, w1, SDL_BUTTON_RIGHT );
   ASSERT_EQ( array_size( ws->slots ), 2 );
   EXPECT_EQ( ws->slots[0].level, 0 );
   EXPECT_EQ( ws->slots[1].level, 1 );
   EXPECT_EQ( p->autoweap, 0 );
   /* Right-clicking a primary makes it secondary; left-clicking a primary removes it. */
   weapons_slotPress( p, 0, w0, SDL_BUTTON_RIGHT );
   EXPECT_EQ( ws->slots[0].level, 1 );
   // w1 is already secondary (level 1), so a right click takes it out. Each button toggles its own
   // level: pressing the button of the level a weapon has removes it, the other button moves it.
   weapons_slotPress( p, 0, w1, SDL_BUTTON_RIGHT );
   ASSERT_EQ( array_size( ws->slots ), 1 );
   EXPECT_EQ( ws->slots[0].slot, w0 );
   // A weapset of -1 means that the slot belongs to no set.
   EXPECT_EQ( w1->weapset, -1 );
   /* A utility slot turns the set into a toggled one holding only it. */
   weapons_slotPress( p, 0, u, SDL_BUTTON_RIGHT );
   ASSERT_EQ( array_size( ws->slots ), 1 );
   EXPECT_EQ( ws->slots[0].slot, u );
   EXPECT_EQ( ws->slots[0].level, 0 );
   EXPECT_EQ( ws->type, WEAPSET_TYPE_ACTIVE );
   /* Any weapon of an instant set is removed by a click. */
   PilotWeaponSet *ws1 = &p->weapon_sets[1];
   // The type is written directly, because weapons_setInstant refuses while no other switched set
   // holds a weapon. In a switched set the left and right clicks below would leave the weapon at
   // level 1; here the second one removes it.
   ws1->type           = WEAPSET_TYPE_WEAPON;
   weapons_slotPress( p, 1, w1, SDL_BUTTON_LEFT );
   weapons_slotPress( p, 1, w1, SDL_BUTTON_RIGHT );
   EXPECT_EQ( array_size( ws1->slots ), 0 );
}

/* The weapons tab's slot widget edits the set chosen in the list, by the mouse. */
TEST_F( Info, SlotWidgetClicksEditTheSelectedSet )
{
   Pilot *p = player.p;
   menu_info( INFO_WEAPONS );
   unsigned int  wid  = info_page( INFO_WEAPONS );
   const Window *page = window_wget( wid );
   const Widget *cst  = window_getwgt( wid, "cstEquipment" );
   ASSERT_NE( cst, nullptr );
   // The list position is the set's index, counted from 0, while the row's text counts from 1:
   // position 2 reads "3 - ...".
   toolkit_setListPos( wid, "lstWeapSets", 2 );
   EquipLayout l     = equipment_layout( p, cst->w, cst->h );
   // Builds a real mouse press at the middle of a slot and sends it through the toolkit, so the
   // hit test and the choice of set are covered as well. The slot positions come from
   // equipment_layout with the widget's own size.
   auto        press = [&]( int col, int row, int button ) {
      SDL_Event e{};
      e.type          = SDL_MOUSEBUTTONDOWN;
      e.button.button = button;
      e.button.state  = SDL_PRESSED;
      e.button.x      = (int)( page->x + cst->x + l.col_x[col] + l.size / 2 );
      // Toolkit coordinates grow upwards and SDL's grow downwards, hence the subtraction from the
      // screen height. Rows go down in steps of the slot size plus 20.
      e.button.y      = gl_screen.pixel_h -
                   (int)( page->y + cst->y + l.top_y - row * ( 20. + l.size ) + l.size / 2 );
      return toolkit_input( &e );
   };
   EXPECT_TRUE( press( 0, 1, SDL_BUTTON_RIGHT ) );
   const PilotWeaponSet *ws = &p->weapon_sets[2];
   ASSERT_EQ( array_size( ws->slots ), 1 );
   EXPECT_EQ( ws->slots[0].slot, &p->outfit_weapon[1] );
   EXPECT_EQ( ws->slots[0].level, 1 );
   // Set 0 staying empty shows that the click went to the selected set and not to the first one.
   EXPECT_EQ( array_size( p->weapon_sets[0].slots ), 0 );
   /* The list follows the edit. */
   EXPECT_EQ( listItem( wid, "lstWeapSets", 2 ), "3 - Weapons – Switched" );
   /* A utility slot makes it a toggled set of its own. */
   EXPECT_TRUE( press( 1, 0, SDL_BUTTON_LEFT ) );
   ASSERT_EQ( array_size( ws->slots ), 1 );
   EXPECT_EQ( ws->slots[0].slot, &p->outfit_utility[0] );
   EXPECT_EQ( ws->type, WEAPSET_TYPE_ACTIVE );
}

TEST_F( Info, InstantFireNeedsAnotherSwitchedSet )
{
   Pilot          *p  = player.p;
   PilotWeaponSet *ws = &p->weapon_sets[0];
   weapons_slotPress( p, 0, &p->outfit_weapon[0], SDL_BUTTON_LEFT );
   weapons_slotPress( p, 0, &p->outfit_weapon[1], SDL_BUTTON_RIGHT );
   // The Return key is queued before the call, because the refusal brings up a message that has to
   // be dismissed before weapons_setInstant comes back.
   play( { {}, { dlgtest_key( SDLK_RETURN ) } } );
   EXPECT_EQ( weapons_setInstant( p, 0, 1 ), -1 );
   EXPECT_EQ( ws->type, WEAPSET_TYPE_CHANGE );
   ASSERT_EQ( array_size( ws->slots ), 2 );
   // One weapon at level 0 and one at level 1 add up to 1, in either order, so the refusal left
   // the levels alone. After the accepted change the sum is 0: an instant set has no secondaries.
   EXPECT_EQ( ws->slots[0].level + ws->slots[1].level, 1 );

   /* With a second switched set holding a weapon it is allowed. */
   weapons_slotPress( p, 1, &p->outfit_weapon[0], SDL_BUTTON_LEFT );
   EXPECT_EQ( weapons_setInstant( p, 0, 1 ), 0 );
   EXPECT_EQ( ws->type, WEAPSET_TYPE_WEAPON );
   EXPECT_EQ( ws->slots[0].level + ws->slots[1].level, 0 );
}

TEST_F( Info, JettisonWhileLandedRemovesCargo )
{
   landed = 1;
   // The last argument is the mission cargo id; 0 marks ordinary cargo, which belongs to no
   // mission.
   pilot_cargoAddRaw( player.p, &food, 10, 0 );
   menu_info( INFO_CARGO );
   unsigned int page = info_page( INFO_CARGO );
   EXPECT_EQ( listItem( page, "lstCargo", 0 ), "Food (10 kt)" );
   Widget *b = window_getwgt( page, "btnJettisonCargo" );
   ASSERT_NE( b, nullptr );
   b->dat.btn.action( page, "btnJettisonCargo" );
   EXPECT_EQ( array_size( player.p->commodities ), 0 );
   EXPECT_EQ( listItem( page, "lstCargo", 0 ), "None" );
}

TEST_F( Info, MissionCargoAbortsItsOwnMission )
{
   Mission *a = addMission( 0, "function abort() end", "First" );
   Mission *b = addMission( 1, "function abort() misn.finish(false) end", "Second" );
   unsigned int aid = a->id;
   // The id 7 in the mission's cargo list and on the pilot's cargo is what ties the two together.
   // Jettisoning that cargo therefore aborts "Second" and not "First".
   b->cargo         = array_create( unsigned int );
   array_push_back( &b->cargo, 7u );
   pilot_cargoAddRaw( player.p, &food, 3, 7 );
   menu_info( INFO_CARGO );
   unsigned int page = info_page( INFO_CARGO );
   EXPECT_EQ( listItem( page, "lstCargo", 0 ), "Food* (3 kt)" );
   play( { {}, { dlgtest_key( SDLK_y ) } } );
   Widget *btn = window_getwgt( page, "btnJettisonCargo" );
   btn->dat.btn.action( page, "btnJettisonCargo" );
   /* The second mission finished itself in its abort function and is gone once. */
   EXPECT_EQ( player_missions[0]->id, aid );
   EXPECT_EQ( player_missions[1]->id, 0u );
   EXPECT_EQ( array_size( player.p->commodities ), 0 );
   EXPECT_EQ( listItem( page, "lstCargo", 0 ), "None" );
}

TEST_F( Info, MissionListSelectsTheSecondOfThree )
{
   addMission( 0, "", "One" );
   menu_info( INFO_MISSIONS );
   EXPECT_EQ( toolkit_getListPos( info_page( INFO_MISSIONS ), "lstMission" ), 0 );
   info_close();
   addMission( 1, "", "Two" );
   addMission( 2, "", "Three" );
   map_selected = -1;
   menu_info( INFO_MISSIONS );
   unsigned int page = info_page( INFO_MISSIONS );
   EXPECT_EQ( toolkit_getListPos( page, "lstMission" ), 1 );
   EXPECT_EQ( listItem( page, "lstMission", 2 ), "#wThree#0" );

   /* Aborting from the tab closes the gap. */
   play( { {}, { dlgtest_key( SDLK_y ) } } );
   mission_menu_abort( page, "btnAbortMission" );
   // With "Two" aborted, "Three" moves from slot 2 to slot 1, so the list and the mission slots
   // keep matching by index.
   EXPECT_STREQ( player_missions[1]->title, "Three" );
   EXPECT_EQ( listCount( page, "lstMission" ), 2 );
}

TEST_F( Info, ShipLogJournalAndExpiry )
{
   menu_info( INFO_SHIPLOG );
   unsigned int page = info_page( INFO_SHIPLOG );
   EXPECT_EQ( listCount( page, "lstLogs" ), 1 );
   /* With no logs at all the entry goes to a new journal. */
   play( { {}, { dlgtest_typed( "Left port at 50%" ) }, { dlgtest_key( SDLK_RETURN ) } } );
   info_shiplogAdd( page, "btnAddLog" );
   ASSERT_EQ( listCount( page, "lstLogs" ), 2 );
   EXPECT_EQ( listItem( page, "lstLogs", 1 ), "Journal" );
   std::string entry = listItem( page, "lstLogEntries", 0 );
   // The per cent sign has to come through as typed; text used as a printf format would lose or
   // garble it.
   EXPECT_NE( entry.find( "Left port at 50%" ), std::string::npos ) << entry;

   /* A log past its removal time goes at the next build of the lists. */
   int32_t old = shiplog_create( "old", "Old news", 0, 0 );
   shiplog_appendByID( old, "stale" );
   // The removal time of 10 is already past at 1000. Of the three rows there would be, the old
   // log's goes and two stay.
   qorv_time = 1000;
   shiplog_setRemove( old, 10 );
   info_close();
   menu_info( INFO_SHIPLOG );
   EXPECT_EQ( listCount( info_page( INFO_SHIPLOG ), "lstLogs" ), 2 );
   EXPECT_EQ( shiplog_getID( "old" ), -1 );
   qorv_time = 0;
}

TEST_F( Info, StandingsRoundHalvesAwayFromZero )
{
   // Adding 0.5 and truncating would turn -12.5 into -12 and -0.5 into 0, and rounding halves to
   // even would turn 12.5 into 12, so these values rule out both.
   const struct {
      double s;
      int    shown;
   } cases[] = { { -12.5, -13 }, { 12.5, 13 }, { 0.49, 0 }, { -0.5, -1 } };
   for ( const auto &c : cases )
      EXPECT_EQ( info_roundStanding( c.s ), c.shown ) << c.s;
}

TEST_F( Info, UntickingOverrideSelectsTheHudThatApplies )
{
   const char *names[] = { "alpha", "beta", "gamma" };
   gui_list            = array_create( char * );
   for ( const char *n : names )
      array_push_back( &gui_list, strdup( n ) );
   // This name is not in gui_list, while the player's own "gamma" is. The selection is first moved
   // to "alpha", so a jump to "gamma" can only come from the click.
   ship->gui          = strdup( "default" );
   player.gui         = strdup( "gamma" );
   player.guiOverride = 1;
   menu_info( INFO_MAIN );
   Widget *b = window_getwgt( info_page( INFO_MAIN ), "btnSetGUI" );
   b->dat.btn.action( info_page( INFO_MAIN ), "btnSetGUI" );
   unsigned int wid = window_get( "wdwSetGUI" );
   ASSERT_NE( wid, 0u );
   toolkit_setListPos( wid, "lstGUI", 0 );
   /* A click on the box unticks it. */
   Widget *chk = window_getwgt( wid, "chkOverride" );
   chk->mclick( chk, SDL_BUTTON_LEFT, 5, 5 );
   EXPECT_EQ( player.guiOverride, 0 );
   EXPECT_STREQ( toolkit_getList( wid, "lstGUI" ), "gamma" );
   // The window is closed before the names its list was made from are freed.
   window_destroy( wid );

   for ( int i = 0; i < array_size( gui_list ); i++ )
      free( gui_list[i] );
   array_free( gui_list );
   gui_list = NULL;
   free( player.gui );
   player.gui = NULL;
   free( ship->gui );
   ship->gui = NULL;
}
