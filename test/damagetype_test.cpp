/*
 * Damage types: loading "damagetype.xml" and turning raw damage into shield
 * and armour damage.
 */
#include <gtest/gtest.h>
#include <physfs.h>

#include <string>

#include "array.h"
#include "damagetype.h"
#include "testutil.h"

// Checks how damage types are read from a small data pack and how raw damage is then split into
// shield damage, armour damage and knockback. Each test mounts one pack, loads the global type
// table from it and compares table, results and logged warnings. The table and the PhysicsFS state
// are shared by the whole process, so teardown releases both before the next test mounts its own
// pack.
class DamageTypeTest : public ::testing::Test {
protected:
   void mount( const char *pack )
   {
      // PHYSFS_init fails when the library is already running, so a second mount needs a
      // PHYSFS_deinit first.
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      std::string dir = std::string( TEST_DATA_DIR "/damagetype/" ) + pack;
      ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 1 ) );
   }
   void TearDown( void ) override
   {
      dtype_free();
      if ( PHYSFS_isInit() )
         PHYSFS_deinit();
   }
};

using DamageTypeDeathTest = DamageTypeTest;

TEST_F( DamageTypeTest, LoadsInFileOrderWithWarnings )
{
   mount( "ok" );
   LogCapture log;
   ASSERT_EQ( dtype_load(), 0 );
   // Duplicates and nameless entries keep their slots: "energy", "bare", the second "energy", then
   // the one without a name.
   ASSERT_EQ( array_size( dtype_types ), 4 );
   EXPECT_STREQ( dtype_types[0].name, "energy" );
   EXPECT_EQ( dtype_types[0].sdam, 1. );
   EXPECT_EQ( dtype_types[0].adam, 0.5 );
   EXPECT_EQ( dtype_types[0].knockback, 0.1 );
   EXPECT_EQ( dtype_types[0].sstat, SS_TYPE_ABSORB );
   EXPECT_EQ( dtype_types[0].astat, SS_TYPE_NIL );
   /* An empty type is all zero, silently. */
   EXPECT_EQ( dtype_types[1].sdam, 0. );
   EXPECT_EQ( dtype_types[1].knockback, 0. );
   EXPECT_EQ( dtype_types[3].name, nullptr );

   EXPECT_EQ( dtype_get( "energy" ), 0 ); /* the first of two */
   EXPECT_EQ( dtype_get( "bare" ), 1 );
   EXPECT_EQ( dtype_get( "" ), -1 );       /* the nameless never matches */
   // The whole log is compared, so this must follow the lookups: the last warning comes from
   // dtype_get( "" ).
   EXPECT_EQ( log.err(),
              "Warning: [ss_typeFromName] ss_typeFromName: No ship stat matching 'warp'\n"
              "Warning: [dtype_load] 'damagetype.xml' has unknown node 'weird'.\n"
              "Warning: [dtype_parseXML] Unknown node of type 'colour' in damage node ''.\n"
              "Warning: [dtype_parseXML] DTYPE '' invalid 'shield' element\n"
              "Warning: [dtype_parseXML] DTYPE '' invalid 'armour' element\n"
              "Warning: [dtype_parseXML] DTYPE '' invalid 'knockback' element\n"
              "Warning: [dtype_get] Damage type '' not found in stack.\n" );
}

TEST_F( DamageTypeTest, ResistanceStats )
{
   mount( "ok" );
   LogCapture log;
   ASSERT_EQ( dtype_load(), 0 );
   Damage dmg{ 0, 0., 100., 0. };
   struct {
      double absorb_stat, absorb, shield, armour;
   } cases[] = {
      { 0.25, 1., 75., 50. }, { 1.5, 1., 0., 50. }, { -0.5, 1., 150., 50. },
      { 0., 0.5, 50., 25. },
   };
   // Shield damage is 100 × 1.0 × absorb × (1 - stat), not below zero: 0.25 gives 75, 1.5 gives 0
   // and -0.5 gives 150. Armour uses factor 0.5 and has no resistance stat, so only absorb changes
   // it.
   for ( const auto &c : cases ) {
      ShipStats s;
      ss_statsInit( &s );
      s.absorb = c.absorb_stat;
      // Starting at -1, which no case expects, exposes an output that was never written.
      double sh = -1., ar = -1., kb = -1.;
      dtype_calcDamage( &sh, &ar, c.absorb, &kb, &dmg, &s );
      EXPECT_DOUBLE_EQ( sh, c.shield ) << c.absorb_stat;
      EXPECT_DOUBLE_EQ( ar, c.armour ) << c.absorb_stat;
      EXPECT_DOUBLE_EQ( kb, 0.1 );
   }
   /* Without target stats the resistance is ignored. */
   double sh, ar;
   dtype_calcDamage( &sh, &ar, 1., NULL, &dmg, NULL );
   EXPECT_DOUBLE_EQ( sh, 100. );

   /* A bad id leaves the outputs untouched. */
   dmg.type = 9;
   ar       = 7.;
   // Drops the warnings from loading so that the exact comparison below sees only the bad id.
   log.clear();
   dtype_calcDamage( NULL, &ar, 1., NULL, &dmg, NULL );
   EXPECT_EQ( ar, 7. );
   EXPECT_EQ( log.err(), "Warning: [dtype_calcDamage] Damage type '9' is invalid.\n" );
}

TEST_F( DamageTypeDeathTest, MalformedFileIsFatal )
{
   struct {
      const char *pack, *message;
   } cases[] = {
      { "badroot", "Malformed 'damagetype.xml' file: missing root element 'dtypes'" },
      { "empty", "Malformed 'damagetype.xml' file: does not contain elements" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.pack );
      mount( c.pack );
      // The load dies in a child process, so the parent carries on with the next pack.
      EXPECT_DEATH( dtype_load(), c.message );
      PHYSFS_deinit();
   }
}

TEST_F( DamageTypeTest, MissingFileFails )
{
   mount( "" ); /* the fixture root holds no damagetype.xml */
   LogCapture log;
   EXPECT_EQ( dtype_load(), -1 );
   EXPECT_EQ( dtype_types, nullptr );
}
