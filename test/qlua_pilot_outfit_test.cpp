/*
 * Script module pilot: weapon sets, active outfits, ammunition and outfits
 * by slot, on a hull of 1 structure, 2 utility and 4 weapon slots.
 */
#include "qlua_pilot_fixture.h"

// Adds to the shared fixture one pilot, Armed, whose slots each test fills by hand before asking
// the script methods about them. The outfits are members because slots hold bare pointers to them
// and the launcher points at missile, so they must live as long as the pilot.
class QluaPilotOutfitTest : public QluaPilotFixture {
protected:
   Ship  *armedHull;
   Pilot *armed;
   Outfit bolt, beam, launcher, missile, burner, mod, plate;
   void   SetUp() override
   {
      QluaPilotFixture::SetUp();
      bolt     = fx_bolt();
      bolt.name = (char *)"Bolt";
      beam      = fx_outfit( OUTFIT_TYPE_BEAM );
      beam.name = (char *)"Beam";
      beam.u.bem.delay    = 2.;
      beam.u.bem.duration = 4.;
      missile      = fx_outfit( OUTFIT_TYPE_AMMO );
      missile.name = (char *)"Missile";
      launcher      = fx_outfit( OUTFIT_TYPE_LAUNCHER );
      launcher.name = (char *)"Launcher";
      launcher.u.lau.ammo   = &missile;
      launcher.u.lau.amount = 6;
      launcher.u.lau.delay  = 1.;
      burner      = fx_outfit( OUTFIT_TYPE_AFTERBURNER, OUTFIT_SLOT_UTILITY );
      burner.name = (char *)"Burner";
      burner.u.afb.heat_base = 300.;
      burner.u.afb.heat_cap  = 200.;
      mod      = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
      mod.name = (char *)"Mod";
      plate      = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_STRUCTURE );
      plate.name = (char *)"Plate";

      // Seven slots in all, which sets the range of outfitByID: 1 is structure, 2 and 3 are
      // utility, 4 to 7 weapon.
      armedHull = fx_ship( 1, 2, 4 );
      armedHull->slots_structure[0].outfit = &plate;
      armed           = fx_pilot( armedHull );
      armed->messages = LUA_NOREF;
      armed->faction  = alpha;
      array_push_back( &pilot_stack, armed );
      lua_pushpilot( qorvL, armed->id );
      lua_setglobal( qorvL, "Armed" );
   }
   void TearDown() override
   {
      QluaPilotFixture::TearDown();
      // The hull goes last, since the pilot built on it is still on pilot_stack when the fixture's
      // teardown starts.
      fx_shipFree( armedHull );
   }
   PilotOutfitSlot *weap( int i ) { return &armed->outfit_weapon[i]; }
   PilotOutfitSlot *util( int i ) { return &armed->outfit_utility[i]; }
   void addToSet( int set, PilotOutfitSlot *s, int level )
   {
      // The ammo mark is worked out from the slot's outfit, so fill the slot before adding it. Set
      // and level count from 0 here and from 1 in scripts: set 0 is weapset(1), level 0 reads as
      // 1.
      PilotWeaponSetOutfit e = { .level = level, .ammo = pilot_slotUsesAmmo( s ), .slot = s };
      armed->weapon_sets[set].type = WEAPSET_TYPE_WEAPON;
      if ( armed->weapon_sets[set].slots == NULL )
         armed->weapon_sets[set].slots = array_create( PilotWeaponSetOutfit );
      array_push_back( &armed->weapon_sets[set].slots, e );
   }
};

TEST_F( QluaPilotOutfitTest, WeaponSetsAndHeat )
{
   weap( 0 )->outfit = &bolt;
   weap( 0 )->heat_T = 300.;
   weap( 1 )->outfit = &beam;
   weap( 1 )->heat_T = 900.;
   weap( 2 )->outfit = &launcher;
   weap( 2 )->heat_T = 800.;
   weap( 3 )->outfit = &bolt;
   weap( 3 )->heat_T = 1100.;
   addToSet( 0, weap( 0 ), 0 );
   addToSet( 0, weap( 1 ), 1 );
   // Scripts see index 2 as set 3. Nothing is added to it, so its type is nil and its heat 0 and
   // 0.
   armed->active_set = 2;
   // weapsetHeat returns the mean and the peak. The slots at 300, 900, 800 and 1100 read as 0, 1,
   // 0.5 and 2, so all four give 3.5 / 4 = 0.875 and 2, while set 1, with the first two, gives 0.5
   // and 1. 'all' matches set 1 because no other set is filled.
   const LuaCase cases[] = {
      { "return Armed:activeWeapset(), Armed:weapsetType(), Armed:weapsetType(1)", "3|nil|weapon" },
      { "return ('%.3g %.3g'):format(Armed:weapsetHeat(1))", "0.5 1" },
      { "return ('%.3g %.3g'):format(Armed:weapsetHeat('all'))", "0.5 1" },
      { "return Armed:weapsetHeat()", "0|0" },
      { "return ('%.3g %.3g'):format(Armed:weapsetHeat(true))", "0.875 2" },
      { "local _, w = Armed:weapset(1) return #w, w[1].name, w[1].level, w[1].instant, "
        "w[1].cooldown, w[1].track, w[2].name, ('%.3g'):format(w[2].temp)",
        "2|Bolt|1|1|1|-1|Beam|1" },
      { "local _, w = Armed:weapset(true) return #w, w[4].temp", "4|2" },
      { "return Armed:weapsetHeat('bogus')", "ERR: 'bogus' is not a valid weapon set name." },
      { "return Armed:weapsetHeat({})", "ERR: Invalid parameter for pilotL_weapsetHeat." },
   };
   EXPECT_LUA_CASES( ro, cases );
}

TEST_F( QluaPilotOutfitTest, ActivesAndAmmo )
{
   util( 0 )->outfit  = &mod;
   util( 0 )->active  = 1;
   util( 0 )->state   = PILOT_OUTFIT_COOLDOWN;
   util( 0 )->stimer  = 2.;
   util( 0 )->weapset = 4;
   util( 1 )->outfit  = &burner;
   util( 1 )->active  = 1;
   util( 1 )->state   = PILOT_OUTFIT_OFF;
   // An afterburner's heat is measured by its own base and cap: (400 - 300) / 200 = 0.5.
   util( 1 )->heat_T  = 400.;
   util( 1 )->weapset = 1;
   weap( 0 )->outfit  = &launcher;
   weap( 1 )->outfit  = &bolt;
   // actives() follows the slots, so Mod leads; with true the Burner, on the lower weapset, comes
   // first. ammo() lists the launcher alone, under the name of its missile. ID 6 is the empty
   // third weapon slot, hence nil and no error.
   const LuaCase cases[] = {
      { "local a = Armed:actives() return #a, a[1].name, a[1].state, a[1].cooldown, a[1].weapset",
        "2|Mod|cooldown|-2|5" },
      { "local a = Armed:actives(true) return a[1].name, a[1].state, a[1].temp, a[2].name",
        "Burner|off|0.5|Mod" },
      { "local a = Armed:ammo() return #a, a[1].name, a[1].quantity", "1|Missile|0" },
      { "return Armed:outfitByID(1):nameRaw(), Armed:outfitByID(6)", "Plate|nil" },
      { "return Armed:outfitByID(0)", "ERR: Pilot 'Tester' outfit ID '0' is out of range!" },
      { "return Armed:outfitByID(8)", "ERR: Pilot 'Tester' outfit ID '8' is out of range!" },
   };
   armed->outfit_structure[0].outfit = &plate;
   EXPECT_LUA_CASES( ro, cases );

   // With a capacity factor of 1 a full launcher holds its plain amount, 6.
   armed->stats.ammo_capacity = 1.;
   EXPECT_EQ( run( ro, "Armed:fillAmmo()" ),
              "ERR: t:1: Cannot call pilotL_fillAmmo in read-only environment." );
   EXPECT_EQ( run( env, "Armed:fillAmmo() return Armed:ammo()[1].quantity" ), "6" );
}

TEST_F( QluaPilotOutfitTest, EquipDefaultsPutsBackTheHullsOwnOutfits )
{
   weap( 0 )->outfit = &bolt;
   util( 0 )->outfit = &mod;
   EXPECT_EQ( run( ro, "Armed:outfitEquipDefaults()" ),
              "ERR: t:1: Cannot call pilotL_outfitEquipDefaults in read-only environment." );
   // Bolt and mod both have to go: the hull names a default for its structure slot alone, so one
   // outfit is left.
   EXPECT_EQ( run( env, "Armed:outfitEquipDefaults() local o = Armed:outfits() "
                        "return #o, o[1]:nameRaw()" ),
              "1|Plate" );
}
