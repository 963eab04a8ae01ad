/*
 * The editors' files: the star-system and planet writers against a small
 * fixture pack written in their own canonical form, the file-name form of
 * names and its collisions, the output directories and their refusals,
 * every kind of edit surviving a reload, and a write-read-write round trip
 * over the bundled pack's universe.
 */
#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "array.h"
#include "asteroid.h"
#include "conf.h"
#include "dev_system.h"
#include "editors_fixture.h"
#include "faction.h"
#include "font.h"
#include "load.h"
#include "map.h"
#include "mapedit.h"
#include "qlua.h"
#include "qxml.h"
#include "render.h"
#include "space.h"
#include "sysedit.h"
#include "tech.h"
#include "testutil.h"
#include "toolkit.h"
#include "uniedit.h"

// Drives the editors' edit and save functions on a loaded universe, then compares the files
// written or loads them back to see what reached the disk. The DevFiles tests save into a private
// copy of the fixture pack that is also the mounted one, so reload() reads exactly what the
// editors wrote. The DevPack tests start from the full pack and save into temporary directories,
// while the DevNames tests check name handling and need no universe. The conf directories, the
// PhysicsFS mounts, the loaded stacks and the editors' selections are all global, so a test that
// changes them has to leave them usable for the next one.
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace fs = std::filesystem;

namespace {

// PHYSFS_unmount finds a mount by its path, so this text has to match the one the pack was mounted
// with.
const std::string DAT  = KELVARAN_SOURCE_DIR "/dat";
// Copied from and compared against, but not written to; the editors work on the copy.
const std::string PACK = TEST_DATA_DIR "/dev_system/pack";

// The field must hold heap memory or null: the old string is freed and the field then owns a fresh
// copy.
void setDir( char **field, const std::string &dir )
{
   free( *field );
   *field = strdup( dir.c_str() );
}

/* Points the three editor directories at one pack directory. */
void outputTo( const std::string &root )
{
   // The subdirectories match the pack's own layout. With the mounted pack as root, a save
   // therefore replaces the very file that the next load reads.
   setDir( &conf.dev_save_sys, root + "/ssys/" );
   setDir( &conf.dev_save_asset, root + "/assets/" );
   setDir( &conf.dev_save_map, root + "/outfits/maps/" );
}

/* The universe part of the data loader. */
void loadUniverse( void )
{
   // The order runs from what is referred to towards what refers to it: planets point to factions,
   // and systems hold planets and asteroid types.
   factions_load();
   planets_load();
   // A negative result from either loader skips the steps after it.
   if ( asteroidTypes_load() >= 0 && systems_load() >= 0 )
      space_load();
}

std::vector<std::string> listFiles( const std::string &dir )
{
   std::vector<std::string> out;
   for ( const auto &e : fs::directory_iterator( dir ) )
      out.push_back( e.path().filename().string() );
   // A directory iterator gives its entries in no fixed order, so two listings can be compared
   // only once sorted.
   std::sort( out.begin(), out.end() );
   return out;
}

/* A copy of the fixture pack in a temporary directory, loaded and mounted
 * in place of the bundled one; the editors write back into it. */
class DevFiles : public ::testing::Test {
protected:
   std::string pack;
   // Lives from just before the universe is loaded in SetUp until after it is freed in TearDown.
   LogCapture *log = nullptr;

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 640, 480 ) );
      lua_init();
   }
   static void TearDownTestSuite( void )
   {
      lua_exit();
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      // The hooks are weak symbols, so they are null unless a leak checker is linked in.
      // Allocations made between this call and the matching one in TearDown are not reported as
      // leaks, and the two calls have to stay paired.
      if ( __lsan_disable != NULL )
         __lsan_disable();
      pack = testutil_tmpdir() + "/pack";
      fs::copy( PACK, pack, fs::copy_options::recursive );
      // The bundled pack has to go first, or its systems and planets would be found beside those
      // of the fixture.
      PHYSFS_unmount( DAT.c_str() );
      PHYSFS_mount( pack.c_str(), NULL, 1 );
      // Pictures still come from the bundled pack. Mounting its gfx directory alone keeps the rest
      // of that pack out of sight.
      PHYSFS_mount( ( DAT + "/gfx" ).c_str(), "gfx", 1 );
      outputTo( pack );
      conf.devautosave = 0;
      // Created before the load, so that warned() also covers what the loaders say about the
      // fixture.
      log = new LogCapture;
      loadUniverse();
   }
   void TearDown( void ) override
   {
      space_exit();
      factions_free();
      delete log;
      PHYSFS_unmount( pack.c_str() );
      PHYSFS_unmount( ( DAT + "/gfx" ).c_str() );
      // The next SetUp begins by unmounting this pack, and the DevPack tests read from it, so it
      // has to be back in place.
      PHYSFS_mount( DAT.c_str(), NULL, 1 );
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
   // Throws the universe in memory away and loads it from the pack again. Pointers to systems,
   // planets and jumps taken earlier are dead afterwards and must be looked up by name. The log is
   // cleared before loading, so warned() then speaks of this load alone.
   void reload( void )
   {
      space_exit();
      factions_free();
      log->clear();
      loadUniverse();
   }
   bool warned( void ) { return log->contains( "Warning" ); }
};

TEST_F( DevFiles, WritersReproduceTheCanonicalFixture )
{
   /* The fixture is written in the writers' own form: element order,
    * number formats and every optional element come out unchanged. */
   EXPECT_FALSE( warned() ) << log->err();
   // A separate directory keeps the result apart from the mounted copy, and the comparison is made
   // with the untouched fixture.
   std::string out = testutil_tmpdir() + "/out";
   outputTo( out );
   EXPECT_EQ( dsys_saveAll(), 0 );
   for ( const char *kind : { "ssys", "assets" } ) {
      std::string want = PACK + "/" + kind, got = out + "/" + kind;
      // Comparing the lists first catches missing files as well as extra ones, which the loop over
      // the expected names would pass over.
      ASSERT_EQ( listFiles( got ), listFiles( want ) ) << kind;
      for ( const auto &f : listFiles( want ) )
         EXPECT_EQ( testutil_readFile( got + "/" + f ),
                    testutil_readFile( want + "/" + f ) )
            << kind << "/" << f;
   }
}

// Checks the values in memory, because a reader and a writer with matching mistakes would still
// reproduce the files byte for byte.
TEST_F( DevFiles, ReadingBackKeepsTheFiguresTheFilesEncode )
{
   StarSystem *a = system_get( "Alpha" );
   ASSERT_NE( a, nullptr );
   EXPECT_DOUBLE_EQ( a->rdr_range_mod, 0.5 );
   EXPECT_DOUBLE_EQ( a->nebu_hue, 0.5 );
   EXPECT_EQ( a->asteroids[0].ntype, 1 );
   EXPECT_EQ( a->asteroids[0].type[0], 0 );
   EXPECT_EQ( a->asteroids[1].ntype, 2 );
   Planet *d = planet_get( "depot" );
   EXPECT_FALSE( planet_hasService( d, PLANET_SERVICE_INHABITED ) );
   EXPECT_DOUBLE_EQ( planet_get( "Port" )->rdr_range_mod, 1.25 );
}

TEST( DevNames, FileNameForm )
{
   // Letters become lower case, digits stay, a space becomes an underscore and the rest is
   // dropped, including control bytes and both bytes of an accented letter. A name with nothing
   // left gives an empty string, not null. The "\x01" literal is split off because "Caf" would
   // otherwise be read as more hex digits.
   struct {
      const char *name, *file;
   } cases[] = {
      { "Sol Prime", "sol_prime" },
      { "Alpha-Centauri's", "alphacentauris" },
      { "Sol's Moon", "sols_moon" },
      { "\x01" "Caf\xc3\xa9 9", "caf_9" },
      { "!?.", "" },
   };
   for ( const auto &c : cases ) {
      char *f = uniedit_nameFilter( c.name );
      EXPECT_STREQ( f, c.file ) << c.name;
      // The filtered name is a new string that the caller owns.
      free( f );
   }
}

TEST( DevNames, OnlyBareFileNames )
{
   // Both kinds of slash are refused on any platform, and two dots in a row are refused even
   // inside a name, as in "x..y". Spaces are allowed.
   struct {
      const char *name;
      int         bare;
   } cases[] = {
      { "map_core.xml", 1 }, { "a b", 1 },      { "", 0 },     { "a/b", 0 },
      { "../evil", 0 },      { "/etc/passwd", 0 }, { "..", 0 }, { ".", 0 },
      { "a\\b", 0 },         { "x..y", 0 },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( dsys_isBareName( c.name ), c.bare ) << c.name;
}

TEST_F( DevFiles, RelativeDirectoriesLieBelowTheWriteDirectory )
{
   std::string wd = testutil_tmpdir() + "/home";
   // PHYSFS_setWriteDir fails on a directory that does not exist.
   fs::create_directories( wd );
   ASSERT_NE( PHYSFS_setWriteDir( wd.c_str() ), 0 );
   setDir( &conf.dev_save_map, DEV_SAVE_MAP_DEFAULT );
   char path[QFILE_PATH_MAX];
   ASSERT_EQ( dsys_filePath( DEV_DIR_MAP, "m.xml", path ), 0 );
   EXPECT_EQ( std::string( path ), wd + "/editor/outfits/maps/m.xml" );

   // The log is cleared for each name, so a message left by one refusal cannot pass for the next.
   for ( const char *bad : { "../m.xml", "/tmp/m.xml", "", "sub/m.xml" } ) {
      log->clear();
      EXPECT_EQ( dsys_filePath( DEV_DIR_MAP, bad, path ), -1 ) << bad;
      EXPECT_TRUE( log->contains( "is not a plain file name" ) ) << bad;
   }
   // The write directory belongs to the whole process and would otherwise carry over into later
   // tests.
   PHYSFS_setWriteDir( NULL );
}

TEST_F( DevFiles, AFailedWriteIsReportedAsFailure )
{
   // A plain file where a parent directory is needed makes the write fail for any user, whereas
   // removed permissions would not stop root.
   std::string blocker = testutil_tmpdir() + "/file";
   testutil_writeFile( blocker, "x" );
   setDir( &conf.dev_save_sys, blocker + "/ssys/" );
   EXPECT_EQ( dsys_saveSystem( system_get( "Alpha" ) ), -1 );
   EXPECT_TRUE( log->contains( "Failed writing '" + blocker + "/ssys/alpha.xml'!" ) );
}

TEST_F( DevFiles, NamesSharingAFileAreRefused )
{
   // Clashes are judged by the file-name form: "ALPHA" and "Al-pha" are different strings, yet
   // both reduce to "alpha". "?!" reduces to nothing at all.
   struct {
      const char *name;
      const char *refusal; /* Null: accepted. */
   } sys[] = {
      { "Alpha", "The Star System 'Alpha' already exists!" },
      { "ALPHA", "would share the file 'alpha.xml' of the Star System 'Alpha'" },
      { "Al-pha", "would share the file 'alpha.xml'" },
      { "?!", "gives no file name" },
      { "Delta", nullptr },
   };
   for ( const auto &c : sys ) {
      const char *err = uniedit_checkSysName( c.name, nullptr );
      if ( c.refusal == nullptr )
         EXPECT_EQ( err, nullptr ) << c.name;
      else {
         ASSERT_NE( err, nullptr ) << c.name;
         EXPECT_NE( std::string( err ).find( c.refusal ), std::string::npos ) << err;
      }
   }
   /* Its own name is no clash when a system is renamed. */
   EXPECT_EQ( uniedit_checkSysName( "alpha", system_get( "Alpha" ) ), nullptr );

   // "sols moon" and "Sol's Moon" both reduce to "sols_moon", as the apostrophe is dropped and the
   // space becomes an underscore.
   struct {
      const char *name;
      const char *refusal;
   } pnt[] = {
      { "Port", "Planet by the name of #r'Port'#0 already exists in the #r'Alpha'#0 system" },
      { "sols moon", "would share the file 'sols_moon.xml' of the planet 'Sol's Moon'" },
      { "Lost", nullptr },
   };
   for ( const auto &c : pnt ) {
      const char *err = sysedit_checkPlanetName( c.name, nullptr );
      if ( c.refusal == nullptr )
         EXPECT_EQ( err, nullptr ) << c.name;
      else {
         ASSERT_NE( err, nullptr ) << c.name;
         EXPECT_NE( std::string( err ).find( c.refusal ), std::string::npos ) << err;
      }
   }

   /* A refused rename leaves both files as they were. */
   std::string before = testutil_readFile( pack + "/ssys/beta.xml" );
   // "BETA" reduces to "beta", the file of another system, so going ahead would overwrite Beta's
   // file with Alpha.
   EXPECT_EQ( uniedit_renameSysTo( system_get( "Alpha" ), "BETA" ), -1 );
   EXPECT_EQ( testutil_readFile( pack + "/ssys/beta.xml" ), before );
   EXPECT_NE( system_get( "Alpha" ), nullptr );
   EXPECT_EQ( uniedit_newSys( "beta", 0., 0. ), nullptr );
}

// All the edits are made in memory and saved together. After the reload everything is fetched by
// name again, so the checks see what the files hold and not the edited objects.
TEST_F( DevFiles, EveryEditSurvivesAReload )
{
   StarSystem *a = system_get( "Alpha" );
   /* Universe editor: move, create, link, rename, properties, virtual assets. */
   a->pos.x = 12.5;
   StarSystem *d = uniedit_newSys( "Delta", -40., 60. );
   ASSERT_NE( d, nullptr );
   // Links the selected system with Gamma in both directions; each end is looked up after the
   // reload.
   uniedit_toggleJump( system_get( "Gamma" ) ); /* Delta is selected. */
   ASSERT_EQ( uniedit_renameSysTo( system_get( "Beta" ), "Beta Prime" ), 0 );
   // Looked up again, so that nothing below rests on a pointer taken before a system was added.
   a = system_get( "Alpha" );
   // The texts are radius, stars, radar range modifier, nebula density, volatility and hue. Null
   // means that all were accepted. The hue is given in degrees and kept as a fraction of a turn,
   // so 90 becomes 90 / 360 = 0.25.
   EXPECT_EQ( uniedit_applySysProps( a, "20000", "123", "1.5", "50", "2", "90" ), nullptr );
   // Gamma swaps one virtual asset for another. Finding exactly one planet there after the reload,
   // named Ghost, proves both the addition and the removal.
   ASSERT_EQ( system_addPlanet( system_get( "Gamma" ), "Ghost" ), 0 );
   ASSERT_EQ( system_rmPlanet( system_get( "Gamma" ), "Haunt" ), 0 );

   /* System editor: jumps, planets and their properties. */
   sysedit_sys   = a;
   JumpPoint *jg = jump_get( "Gamma", a );
   // Of the three switches only the middle one is on; it has to come back as exit-only, with
   // hidden and long-range clear.
   sysedit_setJumpFlags( jg, 0, 1, 0 );
   jg->rdr_range_mod = 2.;
   jp_rmFlag( jump_get( "Beta Prime", a ), JP_AUTOPOS );
   jump_get( "Beta Prime", a )->pos = Vec2{ 1., 2. };
   // The view position is kept multiplied by the zoom. Scaling it here puts the new planet at 300,
   // -600 whatever the zoom is.
   sysedit_xpos = 300. * sysedit_zoom;
   sysedit_ypos = -600. * sysedit_zoom;
   Planet *np   = sysedit_newPlanet( "New Haven" );
   ASSERT_NE( np, nullptr );
   ASSERT_EQ( sysedit_renamePlanet( planet_get( "Sol's Moon" ), "Luna" ), 0 );
   Planet *port = planet_get( "Port" );
   // The texts are population, class, landing function, presence amount, presence range and radar
   // range modifier. The empty landing function must read back as null.
   sysedit_applyPntProps( port, "777", "K", "", "7.5", "2", "0.5" );
   sysedit_rmService( port, PLANET_SERVICE_BAR );
   sysedit_addService( port, PLANET_SERVICE_COMMODITY );
   port->faction = faction_get( "Raiders" );
   // The planet owns its description, so the old text is freed before a heap copy takes its place.
   free( port->description );
   port->description = strdup( "Rebuilt." );
   ASSERT_EQ( sysedit_removePlanet( planet_get( "depot" ) ), 0 );
   // Removal deletes the file at once, but the planet stays loaded. Saving everything therefore
   // writes the file again, and it has to be deleted once more before the reload.
   EXPECT_FALSE( fs::exists( pack + "/assets/depot.xml" ) );
   sysedit_sys = NULL;

   EXPECT_EQ( dsys_saveAll(), 0 );
   /* "Save All" also writes a planet no system holds any more. */
   fs::remove( pack + "/assets/depot.xml" );
   // Checked after the full save, so it also shows that nothing is written under the old name once
   // Beta is renamed.
   EXPECT_FALSE( fs::exists( pack + "/ssys/beta.xml" ) );
   reload();
   EXPECT_FALSE( warned() ) << log->err();

   a = system_get( "Alpha" );
   ASSERT_NE( a, nullptr );
   EXPECT_DOUBLE_EQ( a->pos.x, 12.5 );
   EXPECT_DOUBLE_EQ( a->radius, 20000. );
   EXPECT_EQ( a->stars, 123 );
   EXPECT_DOUBLE_EQ( a->rdr_range_mod, 1.5 );
   EXPECT_DOUBLE_EQ( a->nebu_density, 50. );
   EXPECT_DOUBLE_EQ( a->nebu_volatility, 2. );
   EXPECT_DOUBLE_EQ( a->nebu_hue, 0.25 );
   EXPECT_EQ( system_get( "Beta" ), nullptr );
   StarSystem *b = system_get( "Beta Prime" );
   ASSERT_NE( b, nullptr );
   d = system_get( "Delta" );
   ASSERT_NE( d, nullptr );
   EXPECT_DOUBLE_EQ( d->pos.y, 60. );
   EXPECT_NE( jump_get( "Gamma", d ), nullptr );
   EXPECT_NE( jump_get( "Delta", system_get( "Gamma" ) ), nullptr );

   jg = jump_get( "Gamma", a );
   EXPECT_TRUE( jp_isFlag( jg, JP_EXITONLY ) );
   EXPECT_FALSE( jp_isFlag( jg, JP_HIDDEN ) );
   EXPECT_FALSE( jp_isFlag( jg, JP_LONGRANGE ) );
   EXPECT_DOUBLE_EQ( jg->rdr_range_mod, 2. );
   /* Scaled with the radius (10000 to 20000). */
   EXPECT_DOUBLE_EQ( jg->pos.x, 8000. );
   JumpPoint *jb = jump_get( "Beta Prime", a );
   EXPECT_FALSE( jp_isFlag( jb, JP_AUTOPOS ) );
   EXPECT_DOUBLE_EQ( jb->pos.y, 2. );

   np = planet_get( "New Haven" );
   ASSERT_NE( np, nullptr );
   EXPECT_DOUBLE_EQ( np->pos.x, 300. );
   EXPECT_DOUBLE_EQ( np->pos.y, -600. );
   // A new planet takes its picture from one that is already loaded.
   EXPECT_STREQ( np->gfx_spaceName, "tessaly_prime.webp" );
   EXPECT_STREQ( planet_getSystem( "New Haven" ), "Alpha" );
   EXPECT_STREQ( planet_getSystem( "Luna" ), "Alpha" );
   EXPECT_EQ( planet_getSystem( "depot" ), nullptr );
   port = planet_get( "Port" );
   EXPECT_EQ( port->population, 777u );
   EXPECT_STREQ( port->class_, "K" );
   EXPECT_EQ( port->land_func, nullptr );
   EXPECT_DOUBLE_EQ( port->presenceAmount, 7.5 );
   EXPECT_EQ( port->presenceRange, 2 );
   EXPECT_DOUBLE_EQ( port->rdr_range_mod, 0.5 );
   EXPECT_FALSE( planet_hasService( port, PLANET_SERVICE_BAR ) );
   EXPECT_TRUE( planet_hasService( port, PLANET_SERVICE_COMMODITY ) );
   EXPECT_EQ( port->faction, faction_get( "Raiders" ) );
   EXPECT_STREQ( port->description, "Rebuilt." );
   StarSystem *g = system_get( "Gamma" );
   ASSERT_EQ( array_size( g->planets ), 1 );
   EXPECT_STREQ( g->planets[0]->name, "Ghost" );
}

TEST_F( DevFiles, MapOutfitsKeepOnlyMappedJumpsAndLoadBack )
{
   uniedit_wid = 0;
   mapedit_deselect();
   // Toggling from an empty selection adds the system; the order of these calls is the order in
   // the file and in mapedit_sys.
   mapedit_toggleSys( system_get( "Alpha" ) );
   mapedit_toggleSys( system_get( "Gamma" ) );
   ASSERT_EQ( mapedit_saveMap( "core.xml", "Core Map", "", 12345678, 3 ), 0 );
   // Alpha lists no jumps: Beta is not among the selected systems and the jump to Gamma is hidden.
   // Gamma lists Alpha because both are selected. The price must come out with all its digits, not
   // rounded or in exponent form, and an empty description becomes an empty element.
   const char *want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<outfit name=\"Core Map\">\n"
      " <general>\n"
      "  <rarity>3</rarity>\n"
      "  <mass>0</mass>\n"
      "  <price>12345678</price>\n"
      "  <description/>\n"
      "  <gfx_store>map.webp</gfx_store>\n"
      " </general>\n"
      " <specific type=\"map\">\n"
      "  <sys name=\"Alpha\">\n"
      "   <asset>Port</asset>\n"
      "   <asset>Sol's Moon</asset>\n"
      "   <asset>depot</asset>\n"
      "  </sys>\n"
      "  <sys name=\"Gamma\">\n"
      "   <jump>Alpha</jump>\n"
      "  </sys>\n"
      " </specific>\n"
      "</outfit>\n";
   EXPECT_EQ( testutil_readFile( pack + "/outfits/maps/core.xml" ), want );

   /* The hidden jump from Alpha is left out; a plain file beside it does not stop the scan. */
   testutil_writeFile( pack + "/outfits/maps/notamap.xml", "<ship name=\"x\"/>" );
   mapedit_scanMaps();
   ASSERT_EQ( array_size( mapList ), 1 );
   EXPECT_STREQ( mapList[0].mapName, "Core Map" );
   EXPECT_EQ( mapList[0].price, 12345678 );
   EXPECT_EQ( mapList[0].numSystems, 2 );
   EXPECT_EQ( mapList[0].rarity, 3 );
   // Emptied first, so that the two systems counted below can only have come from the file.
   mapedit_deselect();
   ASSERT_EQ( mapedit_loadMap( &mapList[0] ), 0 );
   ASSERT_EQ( mapedit_nsys, 2 );
   EXPECT_EQ( mapedit_sys[1], system_get( "Gamma" ) );
   // Freed only now, because mapedit_loadMap was given a pointer into the list.
   mapsList_free();

   for ( const char *bad : { "../core.xml", "", "/tmp/core.xml" } )
      EXPECT_EQ( mapedit_saveMap( bad, "x", "", 1, 0 ), -1 ) << bad;
   // Where "../core.xml" would have landed, one level above the maps directory.
   EXPECT_FALSE( fs::exists( pack + "/outfits/core.xml" ) );
   // The selection is global and points to systems that TearDown frees.
   mapedit_deselect();
}

/* A document that fails to build, at whatever step, replaces no file: the
 * editor is told, the file on the disk stays as it was, and the game goes
 * on; once the writer works again, the file is written. */
TEST_F( DevFiles, AFailedDocumentLeavesTheFileAsItWas )
{
   uniedit_wid = 0;
   mapedit_deselect();
   mapedit_toggleSys( system_get( "Alpha" ) );
   // The lambdas look their object up at the time of the call. The map writer saves the current
   // selection, which is why Alpha is selected above.
   const struct {
      DevDir                     kind;
      const char                *name;
      std::function<int( void )> save;
   } writers[] = {
      { DEV_DIR_SYS, "Alpha", []() { return dsys_saveSystem( system_get( "Alpha" ) ); } },
      { DEV_DIR_ASSET, "Port", []() { return dpl_savePlanet( planet_get( "Port" ) ); } },
      { DEV_DIR_MAP, "core.xml",
        []() { return mapedit_saveMap( "core.xml", "Core Map", "", 1, 0 ); } },
   };
   for ( const auto &w : writers ) {
      char path[QFILE_PATH_MAX];
      // A map is saved under the file name it is given, while systems and planets have theirs
      // derived from the object's name.
      ASSERT_EQ( ( w.kind == DEV_DIR_MAP ) ? dsys_filePath( w.kind, w.name, path )
                                           : dsys_objectPath( w.kind, w.name, path ),
                 0 );
      // Fails the very first step, then later ones, when part of the document has already been
      // built.
      for ( long step : { 0L, 1L, 4L } ) {
         // Put back in each round, so that damage done at one step cannot hide or cause a failure
         // at the next.
         ASSERT_TRUE( testutil_writeFile( path, "old\n" ) );
         log->clear();
         xmlw_failAfter = step;
         int ret        = w.save();
         // A value of -1 turns the forced failure off. This comes before the checks, so that no
         // later write is hit by it.
         xmlw_failAfter = -1;
         EXPECT_EQ( ret, -1 ) << w.name << " failing at step " << step;
         EXPECT_EQ( testutil_readFile( path ), "old\n" ) << w.name << " failing at step " << step;
         EXPECT_TRUE( log->contains( "Warning: [" ) && log->contains( "xmlw: unable to" ) )
            << w.name;
      }
      EXPECT_EQ( w.save(), 0 ) << w.name;
      EXPECT_NE( testutil_readFile( path ).find( "<?xml" ), std::string::npos ) << w.name;
   }
   mapedit_deselect();
}

TEST_F( DevFiles, ANewPlanetNeedsAPlanetToLookLike )
{
   // The universe loaded by SetUp has to go before another is loaded in its place; TearDown then
   // frees the new one.
   space_exit();
   factions_free();
   /* An empty universe: systems but no planets at all. */
   fs::remove_all( pack + "/assets" );
   fs::create_directories( pack + "/assets" );
   loadUniverse();
   sysedit_sys = system_get( "Beta" );
   log->clear();
   EXPECT_EQ( sysedit_newPlanet( "First" ), nullptr );
   EXPECT_TRUE( log->contains( "No planet to take the looks" ) );
   // The refusal must not leave a half-made planet on the stack.
   EXPECT_EQ( array_size( planet_stack ), 0 );
   sysedit_sys = NULL;
}

TEST_F( DevFiles, UnreadableRadiusIsRefused )
{
   StarSystem *g = system_get( "Gamma" );
   g->radius     = 0.;
   // Besides text that is no number, zero and a negative value, "1e999" is too large for a double
   // and reads as infinity.
   for ( const char *bad : { "", "abc", "0", "-5", "1e999" } ) {
      const char *err = uniedit_applySysProps( g, bad, "1", "1", "0", "0", "0" );
      ASSERT_NE( err, nullptr ) << bad;
      EXPECT_NE( std::string( err ).find( "is not a valid radius" ), std::string::npos );
      EXPECT_EQ( g->radius, 0. );
   }
   /* From no radius at all, a valid one is taken as it is. */
   EXPECT_EQ( uniedit_applySysProps( g, "5000", "1", "1", "0", "0", "260" ), nullptr );
   EXPECT_EQ( g->radius, 5000. );
   // Jump positions are scaled by the new radius over the old one. With an old radius of 0 that
   // ratio would be infinite, so the change from zero has to leave the positions finite.
   for ( int i = 0; i < array_size( g->jumps ); i++ )
      EXPECT_TRUE( std::isfinite( g->jumps[i].pos.x ) );
}

/* The bundled pack's universe with every catalogue loaded. */
class DevPack : public Editors {};

TEST_F( DevPack, EverySystemAndPlanetWritesTheSameTwice )
{
   // With nothing loaded, the comparisons below would pass without checking anything.
   ASSERT_GT( array_size( systems_stack ), 0 );
   std::string first = testutil_tmpdir() + "/first", second = testutil_tmpdir() + "/second";
   // The pack's own files need not be in the writers' form, so the first output is compared with a
   // second one and not with the pack.
   outputTo( first );
   ASSERT_EQ( dsys_saveAll(), 0 );

   /* Read the written files back in place of the pack's universe, with
    * every catalogue still loaded, and write them again. */
   space_exit();
   // Files the loaders read but the editors do not write, so they have to be brought over by hand.
   fs::copy_file( DAT + "/landing.lua", first + "/landing.lua" );
   fs::copy_file( DAT + "/asteroids.xml", first + "/asteroids.xml" );
   PHYSFS_unmount( DAT.c_str() );
   PHYSFS_mount( first.c_str(), NULL, 1 );
   PHYSFS_mount( ( DAT + "/gfx" ).c_str(), "gfx", 1 );
   /* The landing script's libraries. */
   PHYSFS_mount( ( DAT + "/scripts" ).c_str(), "scripts", 1 );
   {
      // Captures this load alone. The loaders are called one by one because loadUniverse() would
      // load the factions again, and those are still in memory.
      LogCapture log;
      planets_load();
      asteroidTypes_load();
      systems_load();
      space_load();
      EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   }
   outputTo( second );
   ASSERT_EQ( dsys_saveAll(), 0 );
   for ( const char *kind : { "ssys", "assets" } ) {
      ASSERT_EQ( listFiles( second + "/" + kind ), listFiles( first + "/" + kind ) );
      for ( const auto &f : listFiles( first + "/" + kind ) )
         EXPECT_EQ( testutil_readFile( second + "/" + kind + "/" + f ),
                    testutil_readFile( first + "/" + kind + "/" + f ) )
            << kind << "/" << f;
   }
   PHYSFS_unmount( first.c_str() );
   PHYSFS_unmount( ( DAT + "/gfx" ).c_str() );
   PHYSFS_unmount( ( DAT + "/scripts" ).c_str() );
   PHYSFS_mount( DAT.c_str(), NULL, 1 );
}

TEST_F( DevPack, TechItemsAreAddedAndRemovedByName )
{
   Planet *p = nullptr;
   // Takes the first real planet and passes over the virtual ones.
   for ( int i = 0; i < array_size( planet_stack ) && p == nullptr; i++ )
      if ( planet_stack[i].real )
         p = &planet_stack[i];
   ASSERT_NE( p, nullptr );
   // The planet's own group is set aside, so that the test starts from a planet with none and
   // adding an item has to create the group.
   TechGroup *own = p->tech;
   p->tech        = nullptr;
   ASSERT_GT( array_size( tech_groups ), 0 );
   // The name of a tech group is itself accepted as an item, so any loaded group will do.
   const char *grp = tech_groups[0].name;
   EXPECT_EQ( sysedit_addTech( p, grp ), 0 );
   ASSERT_NE( p->tech, nullptr );
   EXPECT_TRUE( tech_hasItem( p->tech, grp ) );
   {
      LogCapture log;
      EXPECT_EQ( sysedit_addTech( p, "No Such Thing" ), -1 );
      EXPECT_TRUE( log.contains( "Generic item 'No Such Thing' not found in tech group" ) );
      EXPECT_EQ( sysedit_rmTech( p, "No Such Thing" ), -1 );
      EXPECT_TRUE( log.contains( "Item 'No Such Thing' not found in tech group" ) );
   }
   EXPECT_EQ( sysedit_rmTech( p, grp ), 0 );
   EXPECT_EQ( p->tech, nullptr ); /* The last item takes the group with it. */
   // Given back so that the planet again holds the group it was loaded with.
   p->tech = own;
}

} // namespace
