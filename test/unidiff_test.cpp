/*
 * Universe diffs on a small fixture universe: every hunk applied and undone,
 * whole diffs applied and removed, the refusals of broken diffs, and the
 * "diffs" save element.
 */
#include <gtest/gtest.h>
#include <libxml/xmlwriter.h>
#include <physfs.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "array.h"
#include "asteroid.h"
#include "commodity.h"
#include "faction.h"
#include "load.h"
#include "player.h"
#include "qlua.h"
#include "space.h"
#include "tech.h"
#include "save_element.h"
#include "event.h"
#include "mission.h"
#include "testutil.h"
#include "unidiff.h"

// Weak symbols have a null address when no leak checker is linked in, so each call is guarded by a
// comparison with NULL.
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace {

const std::string DAT  = KELVARAN_SOURCE_DIR "/dat";
// A small universe that takes the place of the full data during the fixture's tests, so that they
// can name exact planets, jumps and values.
const std::string PACK = TEST_DATA_DIR "/unidiff/pack";

/* Names of a faction list, sorted, for comparisons. */
std::string factionNames( const int64_t *ids )
{
   std::vector<std::string> v;
   for ( int i = 0; i < array_size( ids ); i++ ) {
      const char *n = faction_name( ids[i] );
      // An id without a name becomes "?" rather than a null pointer, which a std::string can't be
      // built from.
      v.push_back( n != NULL ? n : "?" );
   }
   // Undoing a relation may put an entry back at another place in the list. Sorting keeps that
   // from counting as a difference.
   std::sort( v.begin(), v.end() );
   std::string s;
   for ( const auto &n : v )
      s += n + ",";
   return s;
}

/* Everything a diff may change, as text. */
std::string universeState( void )
{
   // Tests compare two of these texts to prove that nothing was left behind. A property that is
   // not written here escapes that proof, so a hunk that changes something new needs it added.
   char        buf[256];
   std::string s;
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      s += std::string( "system " ) + sys->name + " owner " +
           ( sys->faction ? faction_name( sys->faction ) : "none" ) + "\n";
      for ( int j = 0; j < array_size( sys->planets ); j++ )
         s += std::string( " planet " ) + sys->planets[j]->name + "\n";
      /* A jump put back comes last: compare them in a fixed order. */
      std::vector<std::string> jumps;
      for ( int j = 0; j < array_size( sys->jumps ); j++ ) {
         const JumpPoint *jp = &sys->jumps[j];
         // Positions are rounded to one decimal, and the way back is noted only as present or not,
         // since a pointer would differ between otherwise equal states.
         snprintf( buf, sizeof( buf ), " jump %s flags %u pos %.1f,%.1f rdr %.2f r %.0f back %d\n",
                   jp->target->name, jp->flags, jp->pos.x, jp->pos.y, jp->rdr_range_mod,
                   jp->radius, jp->returnJump != NULL );
         jumps.push_back( buf );
      }
      std::sort( jumps.begin(), jumps.end() );
      for ( const auto &j : jumps )
         s += j;
      for ( int j = 0; j < array_size( sys->presence ); j++ ) {
         snprintf( buf, sizeof( buf ), " presence %s %.2f\n",
                   faction_name( sys->presence[j].faction ), sys->presence[j].value );
         s += buf;
      }
   }
   for ( int i = 0; i < array_size( planet_stack ); i++ ) {
      const Planet *p = &planet_stack[i];
      snprintf( buf, sizeof( buf ), "planet %s %s services %u\n", p->name,
                faction_name( p->faction ), p->services );
      s += buf;
   }
   for ( int i = 0; i < array_size( tech_groups ); i++ ) {
      s += std::string( "tech " ) + tech_groups[i].name + ":";
      for ( int j = 0; j < array_size( tech_groups[i].items ); j++ ) {
         const TechItem *it = &tech_groups[i].items[j];
         // The type decides which member of u is valid. A group is held as an index into
         // tech_groups, a commodity as a pointer. Other items appear by type number only, so
         // exchanging two of the same type would not be noticed here.
         switch ( it->type ) {
         case TECH_TYPE_GROUP:
            s += std::string( " group " ) + tech_groups[it->u.grp].name;
            break;
         case TECH_TYPE_COMMODITY:
            s += std::string( " commodity " ) + it->u.comm->name;
            break;
         default:
            s += " item " + std::to_string( it->type );
            break;
         }
      }
      s += "\n";
   }
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      const Faction *f = faction_stack[i];
      s += std::string( "faction " ) + f->name + " flags " + std::to_string( f->flags ) +
           " allies " + factionNames( f->allies ) + " enemies " + factionNames( f->enemies ) +
           "\n";
   }
   return s;
}

class Unidiff : public ::testing::Test {
protected:
   // Made anew for each test, so a warning from one can't satisfy a check in another.
   LogCapture *log = nullptr;

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 320, 240 ) );
      lua_init();
   }
   static void TearDownTestSuite( void )
   {
      lua_exit();
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      /* llvmpipe keeps state allocated by its generated code until exit. */
      if ( __lsan_disable != NULL )
         __lsan_disable();
      // The full data is swapped for the fixture pack, with only the graphics still taken from the
      // real directory. TearDown puts the full data back for tests that run later in the same
      // process.
      PHYSFS_unmount( DAT.c_str() );
      PHYSFS_mount( PACK.c_str(), NULL, 1 );
      PHYSFS_mount( ( DAT + "/gfx" ).c_str(), "gfx", 1 );
      log = new LogCapture;
      factions_load();
      tech_load();
      planets_load();
      // The checks run from left to right: systems are loaded only if the asteroid types were, and
      // space_load runs only if both succeeded.
      if ( asteroidTypes_load() >= 0 && systems_load() >= 0 )
         space_load();
      diff_loadAvailable();
      // Messages from loading are dropped, so warned() sees only what the test itself causes.
      log->clear();
   }
   void TearDown( void ) override
   {
      // The diffs go first, while the universe they were applied to still exists. The log is
      // deleted only after the unloading, which may still write messages.
      diff_free();
      player.p = NULL;
      space_exit();
      tech_free();
      factions_free();
      delete log;
      PHYSFS_unmount( PACK.c_str() );
      PHYSFS_unmount( ( DAT + "/gfx" ).c_str() );
      PHYSFS_mount( DAT.c_str(), NULL, 1 );
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
   bool warned( const std::string &s ) { return log->contains( s ); }
};

// The system has to exist, since its planets are read straight away. Only the planet may be
// absent.
bool inSystem( const char *sys, const char *planet )
{
   const StarSystem *s = system_get( sys );
   for ( int i = 0; i < array_size( s->planets ); i++ )
      if ( strcmp( s->planets[i]->name, planet ) == 0 )
         return true;
   return false;
}

// The result points into the system's own array of jumps. Look it up again after a diff has added
// or removed jumps, as the entries may have moved.
const JumpPoint *jumpTo( const char *from, const char *to )
{
   const StarSystem *s = system_get( from );
   for ( int i = 0; i < array_size( s->jumps ); i++ )
      if ( strcmp( s->jumps[i].target->name, to ) == 0 )
         return &s->jumps[i];
   return nullptr;
}

// An unknown group gives false just like an absent item, so a negative check says nothing about
// whether the group exists.
bool techHas( const char *group, const char *item )
{
   for ( int i = 0; i < array_size( tech_groups ); i++ )
      if ( strcmp( tech_groups[i].name, group ) == 0 )
         return tech_hasItem( &tech_groups[i], item );
   return false;
}

// Returns 0 for an id that is not on the stack, the same as for a faction without flags.
uint32_t flagsOf( int64_t id )
{
   for ( int i = 0; i < array_size( faction_stack ); i++ )
      if ( faction_stack[i]->id == id )
         return faction_stack[i]->flags;
   return 0;
}

// One row of the hunk table: what to patch, and a check that holds only once the patch has been
// applied.
struct HunkCase {
   UniHunkType                 type;
   const char                 *target;
   const char                 *value;
   unsigned int                flags;
   // A std::function rather than a plain pointer, because some of the checks capture faction ids.
   std::function<bool( void )> applied;
};

TEST_F( Unidiff, EveryHunkIsUndoneByItsInverse )
{
   // The ids are looked up in each test, as SetUp loads the factions anew.
   int64_t concord = faction_get( "Concord" ), raiders = faction_get( "Raiders" ),
           guild = faction_get( "Guild" );
   // Each row must change something in the fixture. Port, for example, already has a black market
   // and so suits the legal market hunk, while Dawnmark has none and suits the opposite one.
   const HunkCase cases[] = {
      { HUNK_TYPE_ASSET_ADD, "Gamma", "Dawnmark", 0, [] { return inSystem( "Gamma", "Dawnmark" ); } },
      { HUNK_TYPE_ASSET_REMOVE, "Alpha", "Wreck", 0, [] { return !inSystem( "Alpha", "Wreck" ); } },
      { HUNK_TYPE_ASSET_BLACKMARKET, "Gamma", "Dawnmark", 0,
        [] { return ( planet_get( "Dawnmark" )->services & PLANET_SERVICE_BLACKMARKET ) != 0; } },
      { HUNK_TYPE_ASSET_LEGALMARKET, "Gamma", "Port", 0,
        [] { return ( planet_get( "Port" )->services & PLANET_SERVICE_BLACKMARKET ) == 0; } },
      { HUNK_TYPE_JUMP_ADD, "Gamma", "Beta", JP_AUTOPOS | JP_EXPRESS,
        [] { return jumpTo( "Gamma", "Beta" ) != nullptr; } },
      { HUNK_TYPE_JUMP_REMOVE, "Alpha", "Beta", 0, [] { return jumpTo( "Alpha", "Beta" ) == nullptr; } },
      { HUNK_TYPE_TECH_ADD, "Spares", "Basic", 0, [] { return techHas( "Spares", "Basic" ); } },
      { HUNK_TYPE_TECH_REMOVE, "Arms", "Basic", 0, [] { return !techHas( "Arms", "Basic" ); } },
      { HUNK_TYPE_ASSET_FACTION, "Port", "Guild", 0,
        [=] { return planet_get( "Port" )->faction == guild; } },
      { HUNK_TYPE_FACTION_VISIBLE, "Guild", nullptr, 0,
        [=] { return !( flagsOf( guild ) & FACTION_INVISIBLE ); } },
      { HUNK_TYPE_FACTION_INVISIBLE, "Concord", nullptr, 0,
        [=] { return ( flagsOf( concord ) & FACTION_INVISIBLE ) != 0; } },
      { HUNK_TYPE_FACTION_ALLY, "Concord", "Raiders", 0,
        [=] { return areAllies( concord, raiders ) && areAllies( raiders, concord ) &&
                     !areEnemies( concord, raiders ); } },
      { HUNK_TYPE_FACTION_ENEMY, "Concord", "Guild", 0,
        [=] { return areEnemies( concord, guild ) && areEnemies( guild, concord ); } },
      { HUNK_TYPE_FACTION_NEUTRAL, "Raiders", "Concord", 0,
        [=] { return !areEnemies( concord, raiders ) && !areEnemies( raiders, concord ); } },
   };
   for ( const HunkCase &c : cases ) {
      // Adds the hunk's label to any failure below, which would otherwise not tell which row of
      // the table it came from.
      SCOPED_TRACE( diff_hunkLabel( c.type ) );
      std::string before = universeState();
      // Starts with every field zeroed, so nothing from the previous row can reach this hunk.
      UniHunk     h{};
      h.type       = c.type;
      // Heap copies that belong to this loop, which frees them at the end of the row.
      h.target     = strdup( c.target );
      h.value      = c.value ? strdup( c.value ) : nullptr;
      h.jump_flags = c.flags;
      h.jump_range_mod = 1.;
      ASSERT_GE( diff_patchHunk( &h ), 0 );
      // Patching a single hunk leaves the derived data alone, so the links between jumps and the
      // presences are rebuilt here. Without that the snapshots would compare stale values.
      systems_reconstructJumps();
      space_reconstructPresences();
      EXPECT_TRUE( c.applied() );
      // Guards against a hunk that does nothing, for which the comparison after the undo would
      // succeed without proving anything.
      EXPECT_NE( universeState(), before );
      // Only the type is changed. The inverse works on the same hunk and so finds whatever the
      // first patch saved in it, such as the former owner of a planet.
      h.type = diff_hunkInverse( c.type );
      ASSERT_GE( diff_patchHunk( &h ), 0 );
      systems_reconstructJumps();
      space_reconstructPresences();
      EXPECT_EQ( universeState(), before );
      free( h.target );
      free( h.value );
      // A change of owner leaves the former faction's name in the hunk. No diff owns this hunk, so
      // the test frees that name itself.
      if ( c.type == HUNK_TYPE_ASSET_FACTION )
         free( h.old.name );
   }
}

TEST_F( Unidiff, WholeDiffAppliesAndRemovesCleanly )
{
   std::string before = universeState();
   ASSERT_EQ( diff_apply( "All Hunks" ), 0 );
   // Has to stop the test on failure, because the next line reads the first entry.
   ASSERT_EQ( array_size( diff_stack ), 1 );
   // Needed besides the return value, since diff_apply also returns 0 when some hunks have failed.
   EXPECT_EQ( array_size( diff_stack[0].failed ), 0 ) << log->err();
   EXPECT_TRUE( inSystem( "Gamma", "Dawnmark" ) );
   EXPECT_TRUE( planet_get( "Dawnmark" )->services & PLANET_SERVICE_BLACKMARKET );
   EXPECT_FALSE( inSystem( "Alpha", "Wreck" ) );
   EXPECT_EQ( jumpTo( "Alpha", "Beta" ), nullptr );

   /* Explicit position and flags only count when given exactly. */
   const JumpPoint *gb = jumpTo( "Gamma", "Beta" );
   ASSERT_NE( gb, nullptr );
   EXPECT_DOUBLE_EQ( gb->pos.x, 300. );
   EXPECT_DOUBLE_EQ( gb->pos.y, -200. );
   EXPECT_DOUBLE_EQ( gb->rdr_range_mod, 1.5 );
   EXPECT_DOUBLE_EQ( gb->radius, 200. );
   EXPECT_TRUE( gb->flags & JP_EXPRESS );
   const JumpPoint *bg = jumpTo( "Beta", "Gamma" );
   ASSERT_NE( bg, nullptr );
   EXPECT_TRUE( bg->flags & JP_AUTOPOS );
   EXPECT_FALSE( bg->flags & JP_HIDDEN ); /* hidden="true" is not "yes" */
   EXPECT_EQ( planet_get( "Port" )->faction, faction_get( "Raiders" ) );
   EXPECT_TRUE( areAllies( faction_get( "Concord" ), faction_get( "Raiders" ) ) );

   /* A second application changes nothing. */
   std::string applied = universeState();
   // Applying a diff that is already there succeeds without adding a second entry, so one removal
   // is enough to undo it.
   EXPECT_EQ( diff_apply( "All Hunks" ), 0 );
   EXPECT_EQ( array_size( diff_stack ), 1 );
   EXPECT_EQ( universeState(), applied );

   diff_remove( "All Hunks" );
   EXPECT_EQ( array_size( diff_stack ), 0 );
   EXPECT_FALSE( diff_isApplied( "All Hunks" ) );
   EXPECT_EQ( universeState(), before );
   /* The jump that came back keeps what it had. */
   const JumpPoint *ab = jumpTo( "Alpha", "Beta" );
   ASSERT_NE( ab, nullptr );
   // These are the jump's values from before the diff. Removing a jump therefore has to save its
   // flags, position and range, not just its target.
   EXPECT_TRUE( ab->flags & JP_HIDDEN );
   EXPECT_DOUBLE_EQ( ab->pos.x, 400. );
   EXPECT_DOUBLE_EQ( ab->rdr_range_mod, 1.2 );
}

TEST_F( Unidiff, RemovalUndoesNewestHunkFirst )
{
   std::string before = universeState();
   ASSERT_EQ( diff_apply( "Stacked" ), 0 );
   EXPECT_TRUE( inSystem( "Gamma", "Dawnmark" ) );
   EXPECT_FALSE( areEnemies( faction_get( "Concord" ), faction_get( "Raiders" ) ) );
   // Later hunks may build on earlier ones. Undone oldest first, the last undo could put back a
   // state that existed only halfway through the diff.
   diff_remove( "Stacked" );
   EXPECT_FALSE( inSystem( "Gamma", "Dawnmark" ) );
   EXPECT_TRUE( areEnemies( faction_get( "Concord" ), faction_get( "Raiders" ) ) );
   // Each faction has its own list of enemies, so both directions must have been restored.
   EXPECT_TRUE( areEnemies( faction_get( "Raiders" ), faction_get( "Concord" ) ) );
   EXPECT_FALSE( areAllies( faction_get( "Concord" ), faction_get( "Raiders" ) ) );
   EXPECT_EQ( universeState(), before );
}

TEST_F( Unidiff, SwitchesLeftAsTheyWereStayOnRemoval )
{
   std::string before = universeState();
   ASSERT_EQ( diff_apply( "No Change" ), 0 );
   // The four hunks count as applied although they found everything already as they wanted it.
   EXPECT_EQ( array_size( diff_stack[0].applied ), 4 );
   EXPECT_EQ( universeState(), before );
   // Simply inverting those hunks would go wrong here. Port had its black market before the diff,
   // and an undo that did not know this would take it away.
   diff_remove( "No Change" );
   EXPECT_FALSE( planet_get( "Dawnmark" )->services & PLANET_SERVICE_BLACKMARKET );
   EXPECT_TRUE( planet_get( "Port" )->services & PLANET_SERVICE_BLACKMARKET );
   EXPECT_TRUE( flagsOf( faction_get( "Guild" ) ) & FACTION_INVISIBLE );
   EXPECT_FALSE( flagsOf( faction_get( "Concord" ) ) & FACTION_INVISIBLE );
   EXPECT_EQ( universeState(), before );
}

TEST_F( Unidiff, BrokenHunksFailAloneAndAreReported )
{
   std::string before = universeState();
   // Faulty hunks do not make the call fail: it returns 0, and the diff is listed as applied with
   // nothing in its applied list.
   ASSERT_EQ( diff_apply( "Faults" ), 0 );
   ASSERT_TRUE( diff_isApplied( "Faults" ) );
   const UniDiff *d = &diff_stack[0];
   EXPECT_EQ( array_size( d->applied ), 0 );
   ASSERT_EQ( array_size( d->failed ), 5 );
   /* The unknown faction leaves the planet's owner alone. */
   EXPECT_EQ( planet_get( "Port" )->faction, faction_get( "Concord" ) );
   EXPECT_EQ( universeState(), before );
   for ( const char *w : {
            "Unidiff 'Faults' failed to apply 5 hunks.",
            "   [Port] asset faction: 'Nobody'",
            "   [Alpha] asset add: 'Nowhere'",
            "   [Alpha] jump remove: 'Gamma'",
            "   [Arms] tech remove: 'Lasers'",
         } )
      EXPECT_TRUE( warned( w ) ) << w;
   // These faults are reported by separate messages, apart from the summary of failed hunks
   // checked above.
   EXPECT_TRUE( warned( "Unidiff 'Faults': Unknown hunk type 'explode' for asset 'Port'." ) );
   EXPECT_TRUE( warned( "Jump point 'Gamma' not found in system 'Alpha' for removal." ) );
   EXPECT_TRUE( warned( "Unidiff 'Faults': Null hunk type." ) );
   EXPECT_TRUE( warned( "JumpPoint node for system 'Alpha' has no target attribute." ) );
   EXPECT_TRUE( warned( "Item 'Lasers' not found in tech group 'Arms'" ) );
   EXPECT_TRUE( warned( "Unidiff 'Faults' has unknown node 'planet'." ) );
   // Only hunks that took effect may be undone. Inverting the failed ones would, for example, add
   // a tech item that was never removed.
   diff_remove( "Faults" );
   EXPECT_EQ( universeState(), before );
}

TEST_F( Unidiff, UnknownOrMalformedDiffsAreRefused )
{
   EXPECT_EQ( diff_apply( "No Such Diff" ), -1 );
   EXPECT_TRUE( warned( "UniDiff 'No Such Diff' not found in unidiff/!" ) );

   /* A file whose root is not a diff (changed since listing) fails alone. */
   UniDiffData_t bad = { strdup( "Broken" ), strdup( "broken/notadiff.xml" ) };
   // Entered by hand, so the diff is found by name and the failure comes only when its file is
   // read.
   array_push_back( &diff_available, bad );
   std::string before = universeState();
   EXPECT_EQ( diff_apply( "Broken" ), -1 );
   EXPECT_TRUE( warned( "Malformed unidiff file: missing root element 'unidiff'" ) );
   EXPECT_FALSE( diff_isApplied( "Broken" ) );
   EXPECT_EQ( universeState(), before );
   // The refusal leaves nothing behind that would keep a good diff from being applied.
   EXPECT_EQ( diff_apply( "Later" ), 0 );
}

TEST_F( Unidiff, SaveElementRoundTrips )
{
   ASSERT_EQ( diff_apply( "Later" ), 0 );
   ASSERT_EQ( diff_apply( "All Hunks" ), 0 );

   std::string text = save_element( diff_save );
   // The names are saved in the order of application, which matters when a later diff builds on an
   // earlier one.
   EXPECT_NE( text.find( "<diffs><diff>Later</diff><diff>All Hunks</diff></diffs>" ),
              std::string::npos )
      << text;

   /* Loading replaces what is applied by what the save lists, in order. */
   diff_clear();
   // Applied only to be in the way: it is not in the saved text, so loading has to take it off.
   ASSERT_EQ( diff_apply( "Stacked" ), 0 );
   load_element( diff_load, text );
   ASSERT_EQ( array_size( diff_stack ), 2 );
   EXPECT_STREQ( diff_stack[0].name, "Later" );
   EXPECT_STREQ( diff_stack[1].name, "All Hunks" );
   EXPECT_FALSE( diff_isApplied( "Stacked" ) );

   // An empty name is reported and skipped, and the entry after it is still loaded. The two diffs
   // from the previous load are gone, so a single one remains.
   const char *empty = "<s><diffs><diff></diff><diff>Later</diff></diffs></s>";
   load_element( diff_load, empty );
   EXPECT_TRUE( warned( "Expected node \"diff\" to contain the name of a unidiff. Was empty." ) );
   ASSERT_EQ( array_size( diff_stack ), 1 );
   EXPECT_STREQ( diff_stack[0].name, "Later" );
}

} // namespace

namespace {

/* The bundled pack: every diff applies whole and comes off without a trace. */
TEST( UnidiffPack, EveryPackDiffAppliesAndRemovesCleanly )
{
   // There is no fixture here, so the test does its own setup and cleanup on the full data.
   if ( __lsan_disable != NULL )
      __lsan_disable();
   ASSERT_TRUE( testutil_glStart( 320, 240 ) );
   lua_init();
   load_all();
   LogCapture log;
   // Keeps the loop from passing without having checked anything if the list of diffs could not be
   // read.
   ASSERT_GE( array_size( diff_available ), 9 );
   for ( int i = 0; i < array_size( diff_available ); i++ ) {
      const char *name = diff_available[i].name;
      SCOPED_TRACE( name );
      /* A market can only be raided once it is there. */
      bool raid = strcmp( name, "Farrow Market Raided" ) == 0;
      if ( raid )
         ASSERT_EQ( diff_apply( "Farrow Black Market" ), 0 );
      // Taken after the diff that a raid depends on, so the comparisons cover only the diff under
      // test.
      std::string before = universeState();
      ASSERT_EQ( diff_apply( name ), 0 );
      ASSERT_TRUE( diff_isApplied( name ) );
      // During a raid the black market diff occupies entry 0, which moves the diff under test to
      // entry 1.
      EXPECT_EQ( array_size( diff_stack[raid ? 1 : 0].failed ), 0 ) << log.err();
      EXPECT_NE( universeState(), before );
      if ( strcmp( name, "Dawnmark Station Opens" ) == 0 ) {
         EXPECT_TRUE( inSystem( "Quiet", "Dawnmark Station" ) );
         EXPECT_NE( jumpTo( "Lumen", "Quiet" ), nullptr );
      }
      diff_remove( name );
      EXPECT_EQ( universeState(), before );
      // Taken off last, so that the next diff again starts from an untouched universe.
      if ( raid )
         diff_remove( "Farrow Black Market" );
   }
   unload_all();
   lua_exit();
   testutil_glStop();
   if ( __lsan_enable != NULL )
      __lsan_enable();
}

} // namespace

#include "news.h"
#include "shiplog.h"

namespace {

/* The pack's event opens the station on the third landing, with its news
 * and its log entry. */
TEST( UnidiffPack, DawnmarkEventOpensTheStationAtTheEndOfTheGuildChain )
{
   if ( __lsan_disable != NULL )
      __lsan_disable();
   ASSERT_TRUE( testutil_glStart( 320, 240 ) );
   lua_init();
   load_all();
   news_init();
   /* It waits for the last mission of the Lantern Guild's chain. */
   int ev = event_dataID( "Dawnmark Station Opens" );
   ASSERT_GE( ev, 0 );
   // Checked first because the next line builds a std::string from it, which must not be given a
   // null pointer.
   ASSERT_NE( event_data[ev].cond, nullptr );
   EXPECT_NE( std::string( event_data[ev].cond ).find( "Lost Surveyor" ), std::string::npos );
   // Confirms that the mission named in the condition exists. A misspelt name would keep the event
   // from ever starting.
   EXPECT_GE( mission_getID( "Lost Surveyor" ), 0 );

   // The script is run directly in an environment of its own rather than started as an event, so
   // its condition is not evaluated here.
   std::string code = testutil_readFile( KELVARAN_SOURCE_DIR "/dat/events/dawnmark_opens.lua" );
   ASSERT_FALSE( code.empty() );
   qlua_env env = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   // Stands in for the event library, as no event is running that could be finished. It must be in
   // place before the script runs, and it keeps the argument of finish in last_done for the check
   // below.
   const char *stub = "evt = { finish = function( done ) last_done = done end }";
   ASSERT_EQ( qlua_dobufenv( env, stub, strlen( stub ), "=stub" ), 0 );
   // In Lua a chunk name starting with @ is taken as a file name, so errors are reported with the
   // script's path.
   ASSERT_EQ( qlua_dobufenv( env, code.data(), code.size(), "@events/dawnmark_opens.lua" ), 0 )
      << lua_tostring( qorvL, -1 );
   // The 8 is the length of "create()" and has to follow any change to that text.
   ASSERT_EQ( qlua_dobufenv( env, "create()", 8, "=call" ), 0 ) << lua_tostring( qorvL, -1 );
   EXPECT_TRUE( diff_isApplied( "Dawnmark Station Opens" ) );
   // The value is left on the Lua stack, so the pop after the check is needed to keep the stack
   // balanced.
   qlua_getenv( env, "last_done" );
   EXPECT_TRUE( lua_toboolean( qorvL, -1 ) );
   lua_pop( qorvL, 1 );
   qlua_freeEnv( env );
   EXPECT_TRUE( inSystem( "Quiet", "Dawnmark Station" ) );
   int wires = 0;
   // An entry without a faction ends the list, so the loop stops there and never compares its
   // title.
   for ( news_t *n = news_list; n != NULL && n->faction != NULL; n = n->next )
      wires += strcmp( n->title, "Dawnmark Station Opens in the Quiet" ) == 0;
   EXPECT_EQ( wires, 1 ); /* On the wire every port hears. */
   EXPECT_GE( shiplog_getID( "dawnmark" ), 0 );
   EXPECT_NE( shipLog.newest, nullptr );
   // The loaded data is released while Lua is still running, and the graphics context goes last,
   // the reverse of the setup.
   unload_all();
   news_exit();
   lua_exit();
   testutil_glStop();
   if ( __lsan_enable != NULL )
      __lsan_enable();
}

} // namespace
