/*
 * The outfit catalogue on a small fixture pack: every kind reader, defaults,
 * summaries, warnings, the queries, slot fitting, the shop tabs and order.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <physfs.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array.h"
#include "collision.h"
#include "damagetype.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "opengl_tex.h"
#include "outfit.h"
#include "qxml.h"
#include "qlua.h"
#include "slots.h"
#include "sound.h"
#include "testutil.h"

// Gives each test a freshly loaded catalogue: SetUp mounts the fixture pack, starts Lua, then
// loads slot properties, damage types and outfits while a log capture runs, and TearDown undoes it
// all. Tests read the loaded records through get() and the messages of the load through warned()
// or the log itself.
class OutfitTest : public ::testing::Test {
protected:
   // Held by pointer because the capture has to start partway through SetUp and last until
   // TearDown; a test that loads a second time clears it first.
   LogCapture *log = nullptr;

   void SetUp( void ) override
   {
      // A failed ASSERT leaves SetUp at once and gtest skips the test body, yet TearDown still
      // runs. log is then still null, which delete accepts.
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/outfit/pack", NULL, 1 ) );
      sound_disabled = 1;
      // Needed before outfit_load, since some modifications in the pack carry Lua scripts that are
      // run as the outfits are read.
      lua_init();
      log = new LogCapture;
      // Slot properties and damage types come before the outfits, which refer to them: the
      // turret's slot holds the id that sp_get gives for "turret", and the beam's damage the type
      // that dtype_get gives for "ion".
      sp_load();
      dtype_load();
      outfit_load();
   }
   void TearDown( void ) override
   {
      // The outfits go first, while the Lua state that scripted modifications hold references into
      // still exists. The file system is closed last, as everything before it was read through it.
      outfit_free();
      dtype_free();
      sp_cleanup();
      lua_exit();
      delete log;
      PHYSFS_deinit();
   }
   // Looks an outfit up and names it if it is missing. The check is EXPECT because gtest's ASSERT
   // macros only work in functions returning void; a miss therefore still returns null, and a
   // caller that wants to stop there must ASSERT on the result.
   const Outfit *get( const char *name )
   {
      const Outfit *o = outfit_getW( name );
      EXPECT_NE( o, nullptr ) << name;
      return o;
   }
   // Matches a whole message: the prefix fixes its level and the newline its end, so a warning
   // that goes on with further text does not count. Text that must be absent is searched with
   // log->contains instead, where a fragment is enough.
   bool warned( const std::string &s ) { return log->contains( "Warning: " + s + "\n" ); }
};

/* Every kind lands in its record with its slot and flags. */
TEST_F( OutfitTest, KindsSlotsAndFlags )
{
   // Expected type, slot and size as loaded. "Bad Type" belongs here too: an outfit whose type is
   // not recognised stays in the catalogue with a null type and keeps the slot it could read.
   const struct {
      const char    *name;
      OutfitType     type;
      OutfitSlotType slot;
      OutfitSlotSize size;
   } cases[] = {
      { "Laser", OUTFIT_TYPE_BOLT, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_SMALL },
      { "Turret Laser", OUTFIT_TYPE_TURRET_BOLT, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_MEDIUM },
      { "Bad Type", OUTFIT_TYPE_NULL, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_NA },
      { "Ion Beam", OUTFIT_TYPE_BEAM, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_MEDIUM },
      { "Slug Launcher", OUTFIT_TYPE_LAUNCHER, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_MEDIUM },
      { "Slug", OUTFIT_TYPE_AMMO, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA },
      { "Seeker Launcher", OUTFIT_TYPE_TURRET_LAUNCHER, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_MEDIUM },
      { "Drone Bay", OUTFIT_TYPE_FIGHTER_BAY, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_LARGE },
      { "Drone", OUTFIT_TYPE_FIGHTER, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA },
      { "Burner", OUTFIT_TYPE_AFTERBURNER, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_SMALL },
      /* Its general follows specific: the implicit size, then the stated one. */
      { "Shield Booster", OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_STRUCTURE, OUTFIT_SLOT_SIZE_MEDIUM },
      { "Old Chart", OUTFIT_TYPE_MAP, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA },
      { "Local Chart", OUTFIT_TYPE_LOCALMAP, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA },
      { "Heavy License", OUTFIT_TYPE_LICENSE, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA },
      { "Nested", OUTFIT_TYPE_LICENSE, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA },
   };
   for ( const auto &c : cases ) {
      const Outfit *o = get( c.name );
      ASSERT_NE( o, nullptr );
      EXPECT_EQ( o->type, c.type ) << c.name;
      EXPECT_EQ( o->slot.type, c.slot ) << c.name;
      EXPECT_EQ( o->slot.size, c.size ) << c.name;
   }
   /* Only ".xml" exactly, in subfolders too; the first of two names wins. */
   EXPECT_EQ( outfit_getW( "Upper" ), nullptr );
   EXPECT_EQ( outfit_getW( "Other" ), nullptr );
   // Compares addresses, so it also fixes that "Laser" is the first entry of the catalogue; a
   // later outfit of the same name would give another address.
   EXPECT_EQ( get( "Laser" ), &outfit_stack[0] );

   const Outfit *laser = get( "Laser" ), *turret = get( "Turret Laser" );
   // The file states group 12, beyond the 0–9 range (the Warnings test expects the message), and
   // the record ends up with 9, the top of the range.
   EXPECT_EQ( laser->group, 9 );
   EXPECT_EQ( turret->group, 0 );
   // Equality rather than a bit test, so an extra flag that creeps in fails as well as a missing
   // one.
   EXPECT_EQ( laser->flags, (unsigned)( OUTFIT_PROP_WEAP_SECONDARY | OUTFIT_PROP_WEAP_SPIN ) );
   EXPECT_EQ( laser->u.blt.falloff, 1000. );
   // Angles are stored in radians: 20° × π / 180 = 0.349…, which the summary shows as "20°
   // Swivel". The turret's π is a full 180° to either side, and its summary has no swivel line.
   EXPECT_DOUBLE_EQ( laser->u.blt.swivel, 0.3490658503988659 );
   EXPECT_DOUBLE_EQ( turret->u.blt.swivel, M_PI );
   EXPECT_DOUBLE_EQ( laser->u.blt.dmg.penetration, 0.25 );
   /* Two tonnes heat as 2000 kg; half-second shots over a ten-second heat-up. */
   EXPECT_NEAR( laser->u.blt.heat, 28389.405, 0.001 );
   EXPECT_EQ( turret->slot.spid, sp_get( "turret" ) );
   EXPECT_EQ( get( "Slug" )->flags, (unsigned)OUTFIT_PROP_WEAP_BLOWUP_ARMOUR );
   EXPECT_EQ( get( "Ion Beam" )->u.bem.dmg.type, dtype_get( "ion" ) );
   EXPECT_DOUBLE_EQ( get( "Ion Beam" )->u.bem.min_duration, 0.5 );
   /* Links of the second pass. */
   EXPECT_EQ( outfit_ammo( get( "Slug Launcher" ) ), get( "Slug" ) );
   // Pointers are compared, not names: the bay leads to the catalogue's own entry for the drone,
   // not to a copy.
   EXPECT_EQ( outfit_ammo( get( "Drone Bay" ) ), get( "Drone" ) );
   EXPECT_STREQ( get( "Drone" )->u.ftr.ship, "Gnat" );
}

TEST_F( OutfitTest, SummaryTexts )
{
   const struct {
      const char *name;
      const char *text;
   } cases[] = {
      { "Laser", "Bolt Cannon\n3 TFLOPS CPU Usage\n25% Penetration\n"
                 "40.00 GW Shield Damage [20.0 GJ/shot]\n20.00 GW Armor Damage [10.0 GJ/shot]\n"
                 "20% Knockback\n8.0 GW Energy Usage [4 GJ/shot]\n2.0 RPS Fire Rate\n"
                 "1000 mAU Range [1000\u00a0mAU Optimal Range]\n800 mAU/s Speed\n10 s Heat Up\n"
                 "20° Swivel" },
      { "Turret Laser", "Bolt Turret\n5 TFLOPS CPU Usage\n10.00 GW Shield Damage [10.0 GJ/shot]\n"
                        "5.00 GW Armor Damage [5.0 GJ/shot]\n20% Knockback\n"
                        "1.0 GW Energy Usage [1 GJ/shot]\n1.0 RPS Fire Rate\n"
                        "1000 mAU Range [600\u00a0mAU Optimal Range]\n500 mAU/s Speed\n"
                        "5 s Heat Up\n100 mAU Radar Optimal Range\n200 mAU Radar Maximum Range" },
      { "Ion Beam", "Beam\n8 TFLOPS CPU Usage\n50 GW Disable [12\u00a0GW avg.]\n"
                    "10 GW Energy Usage [2\u00a0GW avg.]\n1 s Duration\n3 s Cooldown\n"
                    "500 mAU Range\n4 s Heat Up" },
      /* Ammunition that states no guidance counts as guided. */
      { "Slug Launcher", "Launcher (Seeker)\n6 TFLOPS CPU Usage\nHolds 1 Slug:\n"
                         "15.00 GW Shield Damage [30.0 GJ/shot]\n7.50 GW Armor Damage [15.0 GJ/shot]\n"
                         "20% Knockback\n5.0 GW Disable [10 GJ/shot]\n0.5 RPS Fire Rate\n"
                         "4.0 s/round Reload Time\n1500 mAU Range [5 duration]\n"
                         "300 mAU/s Maximum Speed" },
      { "Seeker Launcher", "Turret Launcher (Seeker)\n6 TFLOPS CPU Usage\n1.5 s Lock-on\n"
                           "Holds 3 Seeker:\n5.00 GW Shield Damage [5.0 GJ/shot]\n"
                           "2.50 GW Armor Damage [2.5 GJ/shot]\n20% Knockback\n1.0 RPS Fire Rate\n"
                           "2.0 s/round Reload Time\n800 mAU Range [4 duration]\n"
                           "200 mAU/s Maximum Speed\n100 mAU Radar Optimal Range\n"
                           "200 mAU Radar Maximum Range" },
      { "Slug", "" },
      /* Half a second between launches is two launches a second; the
       * modifiers of "stats" and of "specific" all count, then the extra text. */
      { "Drone Bay", "Fighter Bay\n10 TFLOPS CPU Usage\n2.00 LPS Launch Rate\n"
                     "12.0 s/fighter Rebuild Time\nHolds 2 Drone\n#G+10% Shield Capacity#0\n"
                     "#B* -5% Armor Capacity#0\n#G+7 TFLOPS CPU Capacity#0\nBring friends." },
      { "Drone", "Fighter" },
      /* No thrust stated: one percent, shown as good; slower and hungrier: bad. */
      { "Burner", "Afterburner\nActivated Outfit\n2 TFLOPS CPU Usage\nengine (limit 1 per ship)\n"
                  "300 kt Mass Limit\n#G+1 mAU/s² Acceleration#0\n#B* -20% Maximum Speed#0\n"
                  "#B* +5 GW Energy Usage#0\n7 s Heat Up" },
      { "Shield Booster", "Ship Modification\nActivated Outfit\n#G+20% Shield Capacity#0" },
      { "Scripted Mod", "Ship Modification\nActivated Outfit\n2 TFLOPS CPU Usage" },
      { "Heavy License", "License" },
      { "Local Chart", "Local Map" },
   };
   for ( const auto &c : cases ) {
      const Outfit *o = get( c.name );
      ASSERT_NE( o, nullptr );
      // An empty summary differs from a missing one: "Slug" has an empty string and passes here,
      // while the two outfits checked after the loop have a null pointer.
      ASSERT_NE( o->summary, nullptr ) << c.name;
      EXPECT_STREQ( o->summary, c.text ) << c.name;
   }
   /* Unknown kinds and maps before the map step have none. */
   EXPECT_EQ( get( "Bad Type" )->summary, nullptr );
   EXPECT_EQ( get( "Old Chart" )->summary, nullptr );
}

TEST_F( OutfitTest, Warnings )
{
   // Texts without the "Warning: " prefix and final newline, which warned() adds. Line breaks and
   // indentation inside a message are part of the match. Each text is searched for on its own, so
   // the order of the list says nothing about the order of the log.
   const char *expected[] = {
      "[outfit_parse] Outfit 'Laser' has group '12', should be in the 0–9 range",
      "[outfit_setDefaultSize] Outfit 'Turret Laser' has implicit slot size, setting to 'Medium'.",
      "[outfit_parseSBolt] Outfit 'Laser' missing/invalid 'rdr_range_max' element",
      "[outfit_parseSBolt] Outfit 'Turret Laser': the number of collision polygons is wrong.\n"
      "                     npolygon = 8 and sx*sy = 36",
      "[outfit_toSlotSize] 'Huge' does not match any outfit slot sizes.",
      "[outfit_strToOutfitType] Invalid outfit type: 'turretbolt'",
      "[outfit_parse] Outfit 'Bad Type' is of type NONE",
      "[outfit_parse] Outfit 'Bad Type' has unknown node 'bogus'",
      "[outfit_parse] Outfit 'Bad Type' missing/invalid 'size' element",
      "[outfit_parse] Outfit 'Bad Type' missing/invalid 'type' element",
      "[outfit_parse] Outfit 'Ion Beam' missing/invalid 'description' element",
      "[outfit_parseSBeam] Outfit 'Ion Beam' missing/invalid 'damage' element",
      "[outfit_parseSAmmo] Outfit 'Slug': the number of collision polygons is wrong.\n"
      "                     npolygon = 4 and sx*sy = 36",
      "[outfit_loadPLG] gfx/outfit/space_polygon/seek.webp.xml xml collision polygon does not "
      "exist!\n                Please use the script 'polygon_from_sprite.py' that can be "
      "found in Qorv's artwork repo.",
      "[outfit_parseSLauncher] Outfit 'Seeker Launcher' has unknown node 'arc'",
      "[outfit_parseSFighter] Outfit 'Drone' should not have 'cpu' element",
      "[outfit_parseSMod] Outfit 'Broken Mod' Lua error:\n"
      "outfits_lua/broken.lua:2: ')' expected near '<eof>'",
      "[outfit_parseSLicense] Outfit 'Heavy License' has unknown node 'odd'",
      "[outfit_parseSLicense] Outfit 'Heavy License' should not have 'mass' element",
      /* Ammunition without "ai" is guided: its launcher needs a lock-on and an arc. */
      "[outfit_launcherDesc] Outfit 'Slug Launcher' missing/invalid 'lockon' element",
      "[outfit_launcherDesc] Outfit 'Slug Launcher' missing/invalid 'arc' element",
      "[outfit_parseSAmmo] Outfit 'Slug' missing/invalid 'thrust' element",
      "[outfit_parseSAmmo] Outfit 'Slug' missing/invalid 'turn' element",
   };
   for ( const char *w : expected )
      EXPECT_TRUE( warned( w ) ) << w;
   // Fragments rather than whole messages, so that a warning on the same subject is caught
   // whatever stands around it.
   const char *absent[] = {
      /* The laser's 4 × 2 sheet has its 8 polygons. */
      "Outfit 'Laser': the number of collision polygons",
      /* Half a second is a delay. */
      "'Drone Bay' missing/invalid 'delay'",
      "'Burner' missing/invalid 'thrust'",
      "Outfit 'Scripted Mod' Lua error",
   };
   for ( const char *w : absent )
      EXPECT_FALSE( log->contains( w ) ) << w;
}

TEST_F( OutfitTest, KindFigures )
{
   const Outfit *laser = get( "Laser" );
   EXPECT_EQ( array_size( laser->u.blt.polygons ), 8 );
   // Index 7 is the last of the eight polygons, so its point count shows that the list was read
   // through to the end.
   EXPECT_EQ( laser->u.blt.polygons[7].npt, 3 );
   // The record of "Slug" says AMMO_AI_NONE, yet the Queries test expects outfit_isSeeker to give
   // 1 for it. Code that needs to know whether ammunition is guided cannot go by this field alone.
   EXPECT_EQ( get( "Slug" )->u.amm.ai, AMMO_AI_NONE );
   EXPECT_EQ( get( "Seeker" )->u.amm.ai, AMMO_AI_SEEK );
   // Stored in radians: π / 2 is 90°.
   EXPECT_DOUBLE_EQ( get( "Seeker" )->u.amm.turn, M_PI / 2. );
   EXPECT_DOUBLE_EQ( get( "Drone Bay" )->u.bay.delay, 0.5 );
   const AfterburnerSpec *afb = &get( "Burner" )->u.afb;
   EXPECT_DOUBLE_EQ( afb->thrust, 0.01 );
   // Percentages are kept as fractions: the -20% of the summary is -0.2 here, and the one percent
   // of thrust used when none is stated is 0.01.
   EXPECT_DOUBLE_EQ( afb->speed, -0.2 );
   EXPECT_EQ( afb->heat_cap, 500. );
   EXPECT_EQ( afb->heat_base, 300. );

   const ModificationSpec *booster = &get( "Shield Booster" )->u.mod;
   EXPECT_EQ( booster->active, 1 );
   // An infinite duration stands for an outfit that stays on until it is switched off;
   // outfit_duration passes the same value on in the Queries test.
   EXPECT_TRUE( isinf( booster->duration ) );
   EXPECT_EQ( booster->cooldown, 3. );
   // An outfit can be activated without any script, so active being 1 does not mean that there is
   // a Lua environment to call into.
   EXPECT_EQ( booster->env, QLUA_NOREF );
   const ModificationSpec *scripted = &get( "Scripted Mod" )->u.mod;
   EXPECT_NE( scripted->env, QLUA_NOREF );
   // Each callback is referenced on its own, and one the script does not define as a function
   // stays QLUA_NOREF. Callers have to check the single reference, not just env.
   EXPECT_NE( scripted->ref_ontoggle, QLUA_NOREF );
   EXPECT_EQ( scripted->ref_init, QLUA_NOREF );
   EXPECT_EQ( scripted->ref_cooldown, QLUA_NOREF ); /* A number, not a function. */
   // The script of this outfit does not parse, so no environment is kept, but the rest of the
   // record is still read: its duration of 8 is there, and the outfit remains in the catalogue.
   const ModificationSpec *broken = &get( "Broken Mod" )->u.mod;
   EXPECT_EQ( broken->env, QLUA_NOREF );
   EXPECT_EQ( broken->duration, 8. );

   /* The stat lists of "stats" and of "specific" both apply, in file order. */
   const ShipStatList *ll = get( "Drone Bay" )->stats;
   std::vector<ShipStatsType> types;
   for ( ; ll != NULL; ll = ll->next )
      types.push_back( ll->type );
   // Comparing the whole vector checks number and order together: a second list that replaced the
   // first, or was put in front of it, would fail.
   EXPECT_EQ( types, ( std::vector<ShipStatsType>{ SS_TYPE_SHIELD_MOD, SS_TYPE_ARMOUR_MOD,
                                                   SS_TYPE_CPU_MAX } ) );
}

TEST_F( OutfitTest, Queries )
{
   // A question that does not apply to a kind is answered with -1, as for the range of a licence,
   // while 0 is a real answer, as for the energy of ammunition. Duration of a bolt is maximum
   // range over speed: 1000 / 800 = 1.25 for the laser and 1000 / 500 = 2 for the turret. The
   // turret's range of 800 lies midway between its 1000 maximum and 600 optimal range; the laser's
   // two ranges are equal, so it gives 1000.
   const struct {
      const char *name;
      double      range, duration, delay, energy;
      int         seeker;
   } cases[] = {
      { "Laser", 1000., 1.25, 0.5, 4., 0 },
      { "Turret Laser", 800., 2., 1., 1., 0 },
      { "Ion Beam", 500., 1., 3., 10., 0 },
      { "Slug Launcher", 1500., 5., 2., -1., 1 }, /* no "ai": guided */
      { "Slug", 1500., 5., -1., 0., 1 },
      { "Seeker Launcher", 800., 4., 1., -1., 1 },
      { "Seeker", 800., 4., -1., 0., 1 },
      { "Drone Bay", INFINITY, INFINITY, 0.5, -1., 0 },
      { "Burner", -1., INFINITY, -1., -1., 0 },
      { "Shield Booster", -1., INFINITY, -1., -1., 0 },
      { "Scripted Mod", -1., -1., -1., -1., 0 },
      { "Broken Mod", -1., 8., -1., -1., 0 },
      { "Heavy License", -1., -1., -1., -1., 0 },
   };
   for ( const auto &c : cases ) {
      const Outfit *o = get( c.name );
      ASSERT_NE( o, nullptr );
      // Exact equality also works for the infinite rows, since infinity equals itself; a tolerance
      // taken as a difference would yield NaN there.
      EXPECT_EQ( outfit_range( o ), c.range ) << c.name;
      EXPECT_EQ( outfit_duration( o ), c.duration ) << c.name;
      EXPECT_EQ( outfit_delay( o ), c.delay ) << c.name;
      EXPECT_EQ( outfit_energy( o ), c.energy ) << c.name;
      EXPECT_EQ( outfit_isSeeker( o ), c.seeker ) << c.name;
   }
   // The result points into the outfit's own record, so it is valid only as long as the catalogue
   // is. A launcher has no damage of its own and gives null, which callers must expect even for a
   // weapon.
   EXPECT_EQ( outfit_damage( get( "Laser" ) ), &get( "Laser" )->u.blt.dmg );
   EXPECT_EQ( outfit_damage( get( "Slug Launcher" ) ), nullptr );
   EXPECT_EQ( outfit_ammo( get( "Ion Beam" ) ), nullptr );
   // -1 is the answer for a kind without such an effect; it must not be used as an index.
   EXPECT_EQ( outfit_spfxArmour( get( "Burner" ) ), -1 );
}

/* Slot fitting, shop tabs and order on records made here. */
class OutfitSlots : public ::testing::Test {
protected:
   void SetUp( void ) override
   {
      // The two properties are made by hand instead of being loaded. Ids count from 1 and 0 means
      // no property, so "systems" is 1 and "turret" is 2, the numbers the tests below pass as
      // spid. Adding an entry in front would shift them.
      sp_array              = array_create( SlotProperty );
      array_grow( &sp_array ) = SlotProperty{ (char *)"systems", NULL, NULL, 1, 0 };
      array_grow( &sp_array ) = SlotProperty{ (char *)"turret", NULL, NULL, 0, 1 };
   }
   void TearDown( void ) override
   {
      // Only the array is released, because the names in it are string literals. The pointer is
      // reset so that later code in the same process does not find a freed array.
      array_free( sp_array );
      sp_array = NULL;
   }
   // Builds a zeroed record with just the fields that fitting, filtering and sorting are tested
   // on. The name is borrowed, not copied, and is a literal in these tests, so such a record must
   // never go to code that frees its strings.
   static Outfit make( const char *name, OutfitType type, OutfitSlotType st, OutfitSlotSize sz,
                       unsigned int spid = 0, int64_t price = 0 )
   {
      Outfit o    = {};
      o.name      = (char *)name;
      o.type      = type;
      o.slot      = { spid, 0, st, sz };
      o.price     = price;
      return o;
   }
};

TEST_F( OutfitSlots, FitsSlot )
{
   const Outfit plain = make( "plain", OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY,
                              OUTFIT_SLOT_SIZE_MEDIUM );
   const Outfit propd = make( "propd", OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY,
                              OUTFIT_SLOT_SIZE_SMALL, 2 );
   const Outfit nosize = make( "nosize", OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY,
                               OUTFIT_SLOT_SIZE_NA );
   const Outfit ammo = make( "ammo", OUTFIT_TYPE_AMMO, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA );
   // The rules the rows pin down: slot types must match, and an outfit fits a slot of its own size
   // or larger. An outfit with a property needs a slot with the same one, so propd is refused by a
   // large slot without it. A slot with a property refuses plain outfits only when its second
   // field is 1: { 2, 1 } turns plain away, { 2, 0 } takes it. An outfit with no size or no slot
   // type fits nothing.
   const struct {
      const Outfit *o;
      OutfitSlot    slot;
      int           fits;
   } cases[] = {
      { &plain, { 0, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_LARGE }, 1 },
      { &plain, { 0, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_MEDIUM }, 1 },
      { &plain, { 2, 1, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_LARGE }, 0 },
      { &plain, { 2, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_LARGE }, 1 },
      { &plain, { 0, 0, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_LARGE }, 0 },
      { &plain, { 0, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_SMALL }, 0 },
      { &propd, { 2, 1, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_SMALL }, 1 },
      { &propd, { 2, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_SMALL }, 1 },
      { &propd, { 1, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_SMALL }, 0 },
      { &propd, { 0, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_LARGE }, 0 },
      { &nosize, { 0, 0, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_LARGE }, 0 },
      { &ammo, { 0, 0, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_LARGE }, 0 },
   };
   // The rows have no names, so the index in the message is what leads back to the failing one.
   for ( size_t i = 0; i < sizeof( cases ) / sizeof( cases[0] ); i++ )
      EXPECT_EQ( outfit_fitsSlot( cases[i].o, &cases[i].slot ), cases[i].fits ) << "case " << i;
}

TEST_F( OutfitSlots, FiltersAndShopOrder )
{
   // The first six entries are paired by position with the rows of tabs, so new outfits belong
   // after them. The list is deliberately not in shop order, which gives the sort below something
   // to do.
   Outfit list[] = {
      make( "licence", OUTFIT_TYPE_LICENSE, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA, 0, 9000 ),
      make( "core", OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_STRUCTURE, OUTFIT_SLOT_SIZE_SMALL, 1 ),
      make( "plate", OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_STRUCTURE, OUTFIT_SLOT_SIZE_SMALL ),
      make( "cheap gun", OUTFIT_TYPE_BOLT, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_SMALL, 0, 10 ),
      make( "scanner", OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY, OUTFIT_SLOT_SIZE_SMALL ),
      make( "ammo", OUTFIT_TYPE_AMMO, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA ),
      make( "dear gun", OUTFIT_TYPE_BOLT, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_SMALL, 0, 20 ),
      make( "big gun", OUTFIT_TYPE_BOLT, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_LARGE ),
      make( "beam", OUTFIT_TYPE_BEAM, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_LARGE ),
      make( "star map", OUTFIT_TYPE_MAP, OUTFIT_SLOT_NA, OUTFIT_SLOT_SIZE_NA ),
   };
   // Each row has a single 1: an outfit shows under exactly one of the five tabs. "core" and
   // "plate" differ only in the property id, and that alone moves the first from structure to
   // core.
   const struct {
      const char *name;
      int         weapon, utility, structure, core, other;
   } tabs[] = {
      { "licence", 0, 0, 0, 0, 1 }, { "core", 0, 0, 0, 1, 0 },   { "plate", 0, 0, 1, 0, 0 },
      { "cheap gun", 1, 0, 0, 0, 0 }, { "scanner", 0, 1, 0, 0, 0 }, { "ammo", 0, 0, 0, 0, 1 },
   };
   for ( size_t i = 0; i < sizeof( tabs ) / sizeof( tabs[0] ); i++ ) {
      const Outfit *o = &list[i];
      // Guards the pairing by position: if the two tables drift apart, this fails with both names
      // before the filters are blamed.
      EXPECT_STREQ( o->name, tabs[i].name );
      EXPECT_EQ( outfit_filterWeapon( o ), tabs[i].weapon ) << o->name;
      EXPECT_EQ( outfit_filterUtility( o ), tabs[i].utility ) << o->name;
      EXPECT_EQ( outfit_filterStructure( o ), tabs[i].structure ) << o->name;
      EXPECT_EQ( outfit_filterCore( o ), tabs[i].core ) << o->name;
      EXPECT_EQ( outfit_filterOther( o ), tabs[i].other ) << o->name;
   }

   std::vector<const Outfit *> sorted;
   for ( const Outfit &o : list )
      sorted.push_back( &o );
   // What is sorted is an array of pointers, so the comparison function receives pointers to
   // outfit pointers, not to outfits. The records themselves stay where they are.
   qsort( sorted.data(), sorted.size(), sizeof( sorted[0] ), outfit_compareTech );
   std::vector<std::string> names;
   for ( const Outfit *o : sorted )
      names.push_back( o->name );
   // Kind comes before price: the licence costs 9000 and is still last. Among the bolts the larger
   // size leads, so "big gun" with price 0 precedes both small ones, and at equal size the dearer
   // is first, 20 before 10. "core" is of the same type as "plate" but falls behind the ammunition
   // because of its slot property.
   EXPECT_EQ( names, ( std::vector<std::string>{ "big gun", "dear gun", "cheap gun", "beam",
                                                  "scanner", "plate", "ammo", "core", "star map",
                                                  "licence" } ) );
}

/* Images under a window: the shop image, its overlays and a projectile
 * sheet with its collision map. */
/*
 * An outfit whose numbers are not finite: each is refused (the figure keeps
 * its default) with a warning naming the file and the element, and a sheet
 * grid out of bounds is held in them, so nothing not finite reaches a shot
 * in flight or its drawing.
 */
TEST_F( OutfitTest, NumbersNotFiniteAreRefused )
{
   // SetUp has already loaded the ordinary pack, so its catalogue is released before the second
   // load. The new directory is added to the search path beside the pack, and slot properties,
   // damage types and Lua are still there from SetUp.
   outfit_free();
   ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/outfit/nonfinite", NULL, 1 ) );
   // Drops the messages of the first load, so that what follows concerns the second one only.
   log->clear();
   outfit_load();
   const Outfit *o = get( "Odd Laser" );
   ASSERT_NE( o, nullptr );
   const BoltSpec *b = &o->u.blt;
   EXPECT_EQ( o->mass, 0. );
   EXPECT_EQ( o->cpu, 0. );
   EXPECT_EQ( b->speed, 0. );
   EXPECT_EQ( b->delay, 0.5 );
   EXPECT_TRUE( isfinite( b->range ) );
   EXPECT_TRUE( isfinite( b->falloff ) );
   EXPECT_TRUE( isfinite( b->swivel ) );
   EXPECT_TRUE( isfinite( b->spin ) );
   // The refused spin must not leave its flag behind either, or the weapon would count as spinning
   // without a usable rate.
   EXPECT_FALSE( o->flags & OUTFIT_PROP_WEAP_SPIN );
   EXPECT_EQ( b->dmg.penetration, 0. );
   EXPECT_EQ( b->dmg.damage, 0. );
   EXPECT_TRUE( isfinite( b->heat ) );
   // The two grid counts are ordinary finite numbers, 0 and 9999, but lie outside 1 to 256; the
   // other entries are refused for being NaN or infinite.
   for ( const char *w : {
            "File 'outfits/odd.xml': element 'mass' has the non-finite number 'nan'",
            "File 'outfits/odd.xml': element 'cpu' has the non-finite number 'inf'",
            "File 'outfits/odd.xml': element 'speed' has the non-finite number 'nan'",
            "File 'outfits/odd.xml': element 'range' has the non-finite number 'inf'",
            "File 'outfits/odd.xml': element 'swivel' has the non-finite number '-nan'",
            "File 'outfits/odd.xml': element 'gfx' attribute spin has the non-finite number 'inf'",
            "File 'outfits/odd.xml': element 'gfx' gives the column count sx 0, outside 1 to 256",
            "File 'outfits/odd.xml': element 'gfx' gives the row count sy 9999, outside 1 to 256",
            "File 'outfits/odd.xml': element 'penetrate' has the non-finite number 'nan'",
            "File 'outfits/odd.xml': element 'physical' has the non-finite number 'inf'",
         } )
      EXPECT_TRUE( log->contains( w ) ) << w << "\n" << log->err();
   /* The fixture's ordinary outfits give no such warning. */
   const std::string err = log->err();
   // Visits each "File '" in the log and compares the 25 characters from there, which is exactly
   // the length of the expected text; changing the text means changing the count. Searching on
   // from at + 1 keeps the loop from finding the same place again.
   for ( size_t at = err.find( "File '" ); at != std::string::npos; at = err.find( "File '", at + 1 ) )
      EXPECT_EQ( err.compare( at, 25, "File 'outfits/odd.xml': e" ), 0 ) << err.substr( at, 60 );
   PHYSFS_unmount( TEST_DATA_DIR "/outfit/nonfinite" );
}

/*
 * An outfit's mass is never negative: a negative one has no heat capacity
 * (its power of 2/3 is no number) and takes from the ship's.  It is held
 * at 0 with a warning naming the file and the element; the heaviest mass a
 * figure may have loads quietly with a finite heat.
 */
TEST_F( OutfitTest, MassIsNeverNegative )
{
   // As in the test above, the catalogue from SetUp is replaced by one that also holds the extra
   // directory, and the log is cleared before the load.
   outfit_free();
   ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/outfit/negative", NULL, 1 ) );
   log->clear();
   outfit_load();
   const Outfit *hollow = get( "Hollow Laser" ), *heavy = get( "Heavy Laser" );
   ASSERT_NE( hollow, nullptr );
   ASSERT_NE( heavy, nullptr );
   EXPECT_EQ( hollow->mass, 0. );
   // The limit itself is allowed: a mass of exactly XML_FIGURE_MAX is kept as it is, and the check
   // further down expects no message about that file.
   EXPECT_EQ( heavy->mass, XML_FIGURE_MAX );
   EXPECT_TRUE( isfinite( hollow->u.blt.heat ) );
   EXPECT_TRUE( isfinite( heavy->u.blt.heat ) );
   EXPECT_TRUE( log->contains( "File 'outfits/hollow.xml': element 'mass' gives the figure "
                               "-1e+09, outside 0 to 1e+09; 0 is used instead." ) )
      << log->err();
   // Searches for the file name alone, so a message about any element of this outfit would fail
   // the test.
   EXPECT_FALSE( log->contains( "File 'outfits/heavy.xml'" ) ) << log->err();
   PHYSFS_unmount( TEST_DATA_DIR "/outfit/negative" );
}

TEST( OutfitGfx, StoreOverlaysAndSheet )
{
   ASSERT_TRUE( testutil_glStart( 0, 0, { TEST_DATA_DIR "/outfit/gfx" } ) );
   /* Only the fixture's outfit: the bundled pack's need the script engine. */
   PHYSFS_unmount( KELVARAN_SOURCE_DIR "/dat" );
   {
      // The inner block ends the capture, and frees the outfits with their textures, before the
      // window is stopped.
      LogCapture log;
      outfit_load();
      const Outfit *o = outfit_getW( "Dart" );
      ASSERT_NE( o, nullptr );
      ASSERT_NE( o->gfx_store, nullptr );
      EXPECT_EQ( o->gfx_store->w, 16. );
      /* The missing overlay is left out; the other two share one texture. */
      ASSERT_EQ( array_size( o->gfx_overlays ), 2 );
      // The array has one entry per overlay, not per texture, so the same pointer can appear
      // twice. Code that releases the entries has to allow for that.
      EXPECT_EQ( o->gfx_overlays[0], o->gfx_overlays[1] );
      const Texture *sheet = o->u.blt.gfx_space;
      ASSERT_NE( sheet, nullptr );
      // Four sprites on the sheet call for four collision polygons, which is why the polygon count
      // below is also 4 and no mismatch is logged.
      EXPECT_EQ( sheet->sx * sheet->sy, 4. );
      EXPECT_NE( gl_texCollision( sheet ), nullptr );
      EXPECT_NE( o->u.blt.gfx_end, nullptr );
      EXPECT_EQ( array_size( o->u.blt.polygons ), 4 );
      EXPECT_FALSE( log.contains( "collision polygons is wrong" ) );
      // The quote after gfx is left open on purpose of the match: it covers any element whose name
      // begins with "gfx".
      EXPECT_FALSE( log.contains( "'Dart' missing/invalid 'gfx" ) );
      outfit_free();
   }
   testutil_glStop();
}

/* Under a window a beam's style is its subroutine's place, read at load
 * without building the beam program: the place where the built program
 * keeps the subroutine the beam names. */
TEST( OutfitGfx, BeamStyleIsFoundWithoutBuildingTheBeamProgram )
{
   ASSERT_TRUE( testutil_glStart( 0, 0, { TEST_DATA_DIR "/outfit/pack" } ) );
   // The comparison at the end asks OpenGL for a subroutine index, so without subroutine support
   // the test fails here rather than further on.
   ASSERT_TRUE( gl_screen.caps & OPENGL_SUBROUTINES );
   /* The fixture's outfits only; the bundled pack stays for its shaders. */
   PHYSFS_unmount( KELVARAN_SOURCE_DIR "/dat" );
   sound_disabled = 1;
   lua_init();
   {
      LogCapture log;
      sp_load();
      dtype_load();
      outfit_load();
      // Mounted again only after the load, so that no bundled outfit enters the catalogue, but
      // before shaders_ready, which needs the shader sources.
      PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 );
      // Has to stand between the load and shaders_ready: the latter builds the program, after
      // which this could no longer show that loading left it alone.
      EXPECT_FALSE( shaders_isBuilt( shaders.beam.program ) );
      const Outfit *o = outfit_getW( "Ion Beam" );
      ASSERT_NE( o, nullptr );
      EXPECT_EQ( o->u.bem.shader, 6 );
      GLuint program = shaders_ready( shaders.beam.program );
      // The style is an offset counted from beam_default, so the fields from there on are read
      // like an array. Entry 6 must hold the index of beam_fuzzy; moving or inserting fields in
      // that run changes which subroutine a stored style selects.
      EXPECT_EQ( ( &shaders.beam.beam_default )[o->u.bem.shader],
                 glGetSubroutineIndex( program, GL_FRAGMENT_SHADER, "beam_fuzzy" ) );
      EXPECT_FALSE( log.contains( "unknown shader function" ) );
      outfit_free();
      dtype_free();
      sp_cleanup();
   }
   lua_exit();
   testutil_glStop();
}
