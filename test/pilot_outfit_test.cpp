/*
 * Outfits on a pilot: slots, fitting, stat recomputation, spaceworthiness,
 * ammunition, docking fighters and switching outfits off.
 */
#include <gtest/gtest.h>

#include "conf.h"
#include "pilot_fixture.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qorv.h"
#include "sound.h"
#include "support/testutil.h"

namespace {

using PilotOutfit = PilotFixture;

/* A one-node stat list. */
ShipStatList stat( ShipStatsType type, double v )
{
   // Zeroing the node leaves next null, so it ends its own list until a caller links another one,
   // as the derived figures test does with armour and cargo.
   ShipStatList l = {};
   l.type         = type;
   // The stat's entry in ss_lookup decides which field carries the value: integer and boolean
   // stats go into d.i with any fraction cut off, the others into d.d. The caller passes a double
   // either way.
   if ( ss_lookup[type].data == SS_DATA_TYPE_INTEGER ||
        ss_lookup[type].data == SS_DATA_TYPE_BOOLEAN )
      l.d.i = (int)v;
   else
      l.d.d = v;
   return l;
}

} // namespace

TEST_F( PilotOutfit, AddAndRemoveKeepCounters )
{
   Outfit bolt = fx_bolt(), turret = fx_bolt( 1 ), beam = fx_outfit( OUTFIT_TYPE_BEAM );
   Outfit mod  = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
   EXPECT_EQ( pilot_addOutfitRaw( p, &bolt, weap( 0 ) ), 0 );
   pilot_addOutfitRaw( p, &turret, weap( 1 ) );
   pilot_addOutfitRaw( p, &beam, weap( 2 ) );
   pilot_addOutfitRaw( p, &mod, util( 0 ) );
   EXPECT_EQ( p->ncannons, 1 ); /* forward bolts only */
   EXPECT_EQ( p->nturrets, 1 );
   EXPECT_EQ( p->nbeams, 1 );
   EXPECT_TRUE( weap( 0 )->active );
   EXPECT_FALSE( util( 0 )->active ); /* passive modification */
   // The first removal reports 0 and the second, on the now empty slot, reports 1. The turret
   // counter must drop just once, from 1 to 0, and not go on to -1.
   EXPECT_EQ( pilot_rmOutfitRaw( p, weap( 1 ) ), 0 );
   EXPECT_EQ( pilot_rmOutfitRaw( p, weap( 1 ) ), 1 );
   EXPECT_EQ( p->nturrets, 0 );
   EXPECT_EQ( weap( 1 )->outfit, nullptr );

   // The capture has to exist before the call whose warning it checks. A missing slot and a
   // missing pilot both give -1, which differs from the 1 of an empty slot.
   LogCapture log;
   EXPECT_EQ( pilot_rmOutfit( p, NULL ), -1 );
   EXPECT_TRUE( log.contains( "Pilot 'Tester': Trying to remove outfit but Nothing selected." ) );
   EXPECT_EQ( pilot_rmOutfit( NULL, weap( 0 ) ), -1 );
}

TEST_F( PilotOutfit, SlotHeatCapacityFromMass )
{
   // The expected capacity is 490 per unit of mass, with the mass taken as at least 0.001. So
   // 0.003 gives 0.003 × 490 = 1.47, while 0.0005 is raised to 0.001 and gives 0.49.
   const struct {
      double mass, heat_C;
   } cases[] = { { 0.003, 1.47 }, { 0.0005, 0.49 }, { 0.001, 0.49 }, { 1., 490. } };
   for ( const auto &c : cases ) {
      Outfit o = fx_bolt();
      o.mass   = c.mass;
      pilot_addOutfitRaw( p, &o, weap( 0 ) );
      EXPECT_NEAR( weap( 0 )->heat_C, c.heat_C, 1e-9 ) << c.mass;
      EXPECT_EQ( weap( 0 )->heat_T, 250. );
      // The slot is emptied on each pass because the outfit lives only inside the loop body, and
      // the next pass fits its own outfit into the same slot.
      pilot_rmOutfitRaw( p, weap( 0 ) );
   }
}

TEST_F( PilotOutfit, CanEquipRules )
{
   ShipSlot exclusive = {}, exclusiveProp = {};
   // The two large weapon slots differ only in their first field. The plain bolt is accepted where
   // it is 0 and refused where it is 3.
   exclusive.slot     = { 0, 1, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_LARGE };
   exclusiveProp.slot = { 3, 1, OUTFIT_SLOT_WEAPON, OUTFIT_SLOT_SIZE_LARGE };
   PilotOutfitSlot sExcl = {}, sExclProp = {};
   sExcl.sslot           = &exclusive;
   sExclProp.sslot       = &exclusiveProp;

   // Each variant is the same bolt with one slot field changed, so a refusal in the table can be
   // traced to that field.
   Outfit plain = fx_bolt(), na = fx_bolt(), nosize = fx_bolt(), utility = fx_bolt();
   na.slot.type     = OUTFIT_SLOT_NA;
   nosize.slot.size = OUTFIT_SLOT_SIZE_NA;
   utility.slot.type = OUTFIT_SLOT_UTILITY;
   const struct {
      PilotOutfitSlot *slot;
      const Outfit    *o;
      const char      *want;
   } cases[] = {
      { weap( 0 ), &plain, nullptr },
      { weap( 0 ), nullptr, nullptr }, /* removal */
      { nullptr, &plain, "Nothing selected." },
      { weap( 0 ), &na, "Does not fit slot." },
      { weap( 0 ), &nosize, "Does not fit slot." },
      { weap( 0 ), &utility, "Does not fit slot." },
      { &sExcl, &plain, nullptr },
      { &sExclProp, &plain, "Does not fit slot." },
   };
   // The loop only asks and fits nothing, so no case depends on an earlier one.
   for ( const auto &c : cases ) {
      const char *got = pilot_canEquip( p, c.slot, c.o );
      if ( c.want == nullptr )
         EXPECT_EQ( got, nullptr );
      else
         EXPECT_STREQ( got, c.want );
   }

   /* Limits hold across slot types; unique outfits once. */
   Outfit shieldA = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
   Outfit shieldB = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_WEAPON );
   // Two different outfits share one limit name. The one fitted in a utility slot is enough to
   // refuse the other in a weapon slot. The cast is needed because limit is a plain char pointer,
   // and the literal behind it must not be written to or freed.
   shieldA.limit = (char *)"shield_booster";
   shieldB.limit = (char *)"shield_booster";
   pilot_addOutfitRaw( p, &shieldA, util( 0 ) );
   EXPECT_STREQ( pilot_canEquip( p, weap( 0 ), &shieldB ),
                 "Already have an outfit of this type installed" );
   Outfit unique = fx_bolt();
   unique.flags  = OUTFIT_PROP_UNIQUE;
   pilot_addOutfitRaw( p, &unique, weap( 1 ) );
   EXPECT_STREQ( pilot_canEquip( p, weap( 2 ), &unique ), "Can only install unique outfit once." );
}

TEST_F( PilotOutfit, CalcStatsOrderAndDerivedFigures )
{
   // The list nodes live on the stack and plate.stats points at them, so they must outlast every
   // pilot_calcStats call made while the plate is fitted.
   ShipStatList armour = stat( SS_TYPE_ARMOUR, 50. ), cargo = stat( SS_TYPE_CARGO, 5 );
   armour.next         = &cargo;
   Outfit plate        = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_STRUCTURE );
   plate.stats         = &armour;
   plate.cpu           = 30.5;
   plate.mass          = 5.;
   pilot_addOutfitRaw( p, &plate, &p->outfit_structure[0] );
   /* Intrinsic stats are merged after the outfits: the multiplier scales both. */
   p->intrinsic_stats.armour_mod = 1.5;
   p->intrinsic_stats.cargo      = 2;
   p->intrinsic_stats.misc_instant_jump = 1;
   // The three starting values lie outside their ranges to show how each is bounded: armour 1000
   // drops to the new maximum, energy -5 is raised to 0, and fuel -3 stays because it is only held
   // to its upper limit.
   p->armour                     = 1000.;
   p->energy                     = -5.;
   p->fuel                       = -3.;
   pilot_calcStats( p );

   // The hull's 100 and the plate's 50 are added before scaling: (100 + 50) × 1.5 = 225. Scaling
   // the hull alone would give 200.
   EXPECT_DOUBLE_EQ( p->armour_max, 225. );
   EXPECT_DOUBLE_EQ( p->armour, 225. ); /* cut to the new maximum */
   EXPECT_EQ( p->energy, 0. );
   EXPECT_EQ( p->fuel, -3. ); /* cut, never raised */
   EXPECT_EQ( p->cpu_max, 100 );
   // The fraction is cut from the outfit's 30.5 and not from the difference: 100 - 30 = 70,
   // whereas cutting 69.5 would give 69.
   EXPECT_EQ( p->cpu, 70 ); /* 100 - 30.5 truncated */
   // The plate's 5 and the intrinsic 2 add up on top of the hull's own 20.
   EXPECT_DOUBLE_EQ( p->cap_cargo, 27. );
   EXPECT_EQ( p->cargo_free, 27 );
   EXPECT_EQ( p->stats.misc_instant_jump, 1 );
   // Hull 10 plus plate 5 makes 15, and thrust scales with that total. The heat capacity below
   // does not: 490 × 10 = 4900 counts the hull's mass alone.
   EXPECT_DOUBLE_EQ( p->solid->mass, 15. );
   EXPECT_DOUBLE_EQ( p->thrust, 300. * 15. );
   EXPECT_DOUBLE_EQ( p->speed, 200. );
   EXPECT_DOUBLE_EQ( p->solid->speed_max, 200. );
   EXPECT_DOUBLE_EQ( p->heat_C, 0.49 * 10000. );
}

TEST_F( PilotOutfit, EngineLimitAndSpeedLimit )
{
   pilot_calcStats( p );
   EXPECT_DOUBLE_EQ( p->turn, 2. ); /* engine limit 0: no penalty */

   // Changes go into intrinsic_stats because pilot_calcStats rebuilds the pilot's figures from it.
   // At a mass to limit ratio of 2, turn, speed and thrust are all divided by 8, so thrust becomes
   // 300 × 10 / 8 = 375.
   p->intrinsic_stats.engine_limit = 5.; /* mass 10 is twice the limit */
   pilot_calcStats( p );
   EXPECT_DOUBLE_EQ( p->turn, 2. / 8. );
   EXPECT_DOUBLE_EQ( p->speed, 200. / 8. );
   EXPECT_DOUBLE_EQ( p->thrust, 300. * 10. / 8. );

   /* thrust / (3 mass) = 80 under a limit of 100: the speed floor of 50 wins. */
   p->intrinsic_stats.engine_limit = 0.;
   p->intrinsic_stats.thrust       = -60.;
   p->speed_limit                  = 100.;
   pilot_setFlag( p, PILOT_HASSPEEDLIMIT );
   pilot_calcStats( p );
   // Per unit of mass, thrust is 300 - 60 = 240, which is worth 240 / 3 = 80 of speed. The limit
   // leaves 100 - 80 = 20, below the floor of 50. Thrust is then matched to the floor: 3 × 50 =
   // 150 per unit of mass.
   EXPECT_DOUBLE_EQ( p->speed, 50. );
   EXPECT_DOUBLE_EQ( p->thrust, 150. * 10. );
}

TEST_F( PilotOutfit, ActiveOutfitsCountOnlyWhenOn )
{
   ShipStatList fast = stat( SS_TYPE_SPEED, 100. ), tough = stat( SS_TYPE_ARMOUR, 40. );
   Outfit       ab   = fx_outfit( OUTFIT_TYPE_AFTERBURNER, OUTFIT_SLOT_UTILITY );
   ab.stats          = &fast;
   ab.u.afb.energy   = 3.;
   Outfit mod        = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
   mod.stats         = &tough;
   // This makes the modification one that must be switched on. A passive one, such as the plate in
   // the derived figures test, counts as soon as it is fitted.
   mod.u.mod.active  = 1;
   pilot_addOutfitRaw( p, &ab, util( 0 ) );
   pilot_addOutfitRaw( p, &mod, util( 1 ) );
   pilot_calcStats( p );
   EXPECT_EQ( p->afterburner, util( 0 ) );
   EXPECT_DOUBLE_EQ( p->speed, 200. );
   EXPECT_DOUBLE_EQ( p->armour_max, 100. );
   EXPECT_DOUBLE_EQ( p->energy_regen, 5. );

   // Setting the state alone changes no figure; the next pilot_calcStats adds the stats of outfits
   // that are on and raises the afterburner flag. Speed becomes 200 + 100, armour 100 + 40, and
   // the afterburner's 3 comes off the energy regeneration of 5.
   util( 0 )->state = PILOT_OUTFIT_ON;
   util( 1 )->state = PILOT_OUTFIT_ON;
   pilot_calcStats( p );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_AFTERBURNER ) );
   EXPECT_DOUBLE_EQ( p->speed, 300. );
   EXPECT_DOUBLE_EQ( p->armour_max, 140. );
   EXPECT_DOUBLE_EQ( p->energy_regen, 2. );
}

TEST_F( PilotOutfit, SpaceworthinessReport )
{
   pilot_calcStats( p );
   p->armour = 1.;
   char buf[256];
   EXPECT_EQ( pilot_reportSpaceworthy( p, buf, sizeof( buf ) ), 0 );
   EXPECT_STREQ( buf, "Spaceworthy" );

   /* Armour exactly 0 fails; a shield of exactly 0 does not. */
   p->armour       = 0.;
   p->shield       = 0.;
   p->armour_regen = -1.;
   p->cpu          = -1;
   // The slot description belongs to the ship, so a copy is marked as required and only this pilot
   // sees the change. With nothing fitted in that slot, the core slot complaint appears.
   ShipSlot required  = *ship->slots_structure;
   required.required  = 1;
   p->outfit_structure[0].sslot = &required;
   // The return value is the number of problems, here slot, CPU, armour and regeneration. It is
   // the same without a buffer, so a caller can ask for the count alone.
   EXPECT_EQ( pilot_reportSpaceworthy( p, NULL, 0 ), 4 );
   EXPECT_EQ( pilot_reportSpaceworthy( p, buf, sizeof( buf ) ), 4 );
   EXPECT_STREQ( buf, "!! Not All Core Slots are equipped\n"
                      "!! Insufficient CPU\n"
                      "!! Insufficient Armor\n"
                      "!! Insufficient Armor Regeneration\n\n" );

   /* A short buffer holds what fits and stays terminated. */
   char small[12];
   // Filling the buffer with a non-zero byte proves that the terminator was written by the call.
   // The 12 bytes hold 11 characters of text and the terminator, and the count is still 4.
   memset( small, 'x', sizeof( small ) );
   EXPECT_EQ( pilot_reportSpaceworthy( p, small, sizeof( small ) ), 4 );
   EXPECT_STREQ( small, "!! Not All " );
}

TEST_F( PilotOutfit, WorthRelativeDpsAndMount )
{
   Outfit gun = fx_bolt(), unique = fx_bolt();
   gun.price  = 200;
   unique.price = 5000;
   unique.flags = OUTFIT_PROP_UNIQUE;
   pilot_addOutfitRaw( p, &gun, weap( 0 ) );
   pilot_addOutfitRaw( p, &unique, weap( 1 ) );
   // The gun's 200 and the ship's 1000 count, while the unique outfit's 5000 is left out.
   EXPECT_EQ( pilot_worth( p ), 1200 );

   Pilot *other = fx_pilot( ship );
   // The result is the first pilot's share of both outputs: 20 / (20 + 0) = 1, the other way round
   // 0 / 20 = 0, and 20 / (20 + 20) = 0.5 once the other is armed.
   EXPECT_DOUBLE_EQ( pilot_reldps( p, other ), 1. );
   EXPECT_DOUBLE_EQ( pilot_reldps( other, p ), 0. );
   Outfit big = fx_bolt( 0, 0.5 );
   pilot_addOutfitRaw( other, &big, &other->outfit_weapon[0] );
   EXPECT_DOUBLE_EQ( pilot_reldps( p, other ), 0.5 ); /* 20/s against 20/s */
   fx_pilotFree( other );

   ShipSlot mounted    = *ship->slots_weapon;
   mounted.mount       = { 10., 0., 2. };
   weap( 2 )->sslot    = &mounted;
   p->solid->dir       = M_PI / 2.;
   Vec2 v;
   // Facing up, the forward offset of 10 turns wholly into y and is foreshortened by √2/2. The
   // mount's height of 2 is added afterwards at full size.
   pilot_getMount( p, weap( 2 ), &v );
   EXPECT_NEAR( v.x, 0., 1e-9 );
   EXPECT_NEAR( v.y, 10. * M_SQRT1_2 + 2., 1e-9 );
}

/*
 * Ammunition and fighters.
 */

namespace {

/* A launcher of 5 missiles of mass 0.5 and a fighter bay of 4 fighters. */
struct Arsenal {
   Outfit missile = fx_outfit( OUTFIT_TYPE_AMMO );
   Outfit launcher = fx_outfit( OUTFIT_TYPE_LAUNCHER );
   Outfit fighter  = fx_outfit( OUTFIT_TYPE_FIGHTER );
   Outfit bay      = fx_outfit( OUTFIT_TYPE_FIGHTER_BAY );
   Arsenal( void )
   {
      missile.mass         = 0.5;
      missile.u.amm.speed  = 400.;
      missile.u.amm.duration = 5.;
      // The launcher and the bay point at members of this same object, so a copied Arsenal would
      // still refer to the ammunition of the one it was copied from.
      launcher.u.lau.ammo  = &missile;
      launcher.u.lau.amount = 5;
      launcher.u.lau.delay = 1.;
      fighter.mass         = 2.;
      bay.u.bay.ammo       = &fighter;
      bay.u.bay.amount     = 4;
      bay.u.bay.delay      = 1.;
   }
};

} // namespace

TEST_F( PilotOutfit, AmmunitionBookkeeping )
{
   Arsenal a;
   pilot_addOutfitRaw( p, &a.launcher, weap( 0 ) );
   pilot_calcStats( p );
   p->stats.ammo_capacity = 1.5;
   EXPECT_EQ( pilot_maxAmmoO( p, &a.launcher ), 8 ); /* 7.5 rounded away from zero */
   // The direct write to stats above lasts only until the next recomputation. Setting the
   // intrinsic value as well keeps the capacity at 8 afterwards.
   p->intrinsic_stats.ammo_capacity = 1.5;

   EXPECT_EQ( pilot_addAmmo( p, weap( 0 ), &a.missile, 6 ), 6 );
   double mass = p->mass_outfit;
   // The return value is what was really loaded: with 6 of 8 aboard, a request for 10 adds 2. Each
   // missile also adds its 0.5 to the outfit mass and to the body's mass.
   EXPECT_EQ( pilot_addAmmo( p, weap( 0 ), &a.missile, 10 ), 2 );
   EXPECT_DOUBLE_EQ( p->mass_outfit - mass, 2 * 0.5 );
   EXPECT_DOUBLE_EQ( p->solid->mass, 10. + 8 * 0.5 );
   EXPECT_EQ( pilot_rmAmmo( p, weap( 0 ), 3 ), 3 );
   EXPECT_EQ( weap( 0 )->u.ammo.quantity, 5 );

   /* A bay with 2 of 4 out and 1 aboard is filled by 1. */
   pilot_addOutfitRaw( p, &a.bay, weap( 1 ) );
   weap( 1 )->u.ammo.deployed = 2;
   pilot_addAmmo( p, weap( 1 ), &a.fighter, 1 );
   pilot_fillAmmo( p );
   // Fighters that are out keep their places: 4 - 2 = 2 may be aboard. The ammunition bonus of 1.5
   // does not enlarge the bay, or 4 would be aboard here.
   EXPECT_EQ( weap( 1 )->u.ammo.quantity, 2 );
   EXPECT_EQ( weap( 0 )->u.ammo.quantity, 8 );
}

TEST_F( PilotOutfit, AmmunitionRefusals )
{
   Arsenal a;
   // The copy differs from the loaded missile only in name, so it passes the type checks and is
   // refused for being a second kind of ammunition in one slot.
   Outfit  gun = fx_bolt(), other = a.missile;
   other.name  = (char *)"Other";
   pilot_addOutfitRaw( p, &gun, weap( 0 ) );
   pilot_addOutfitRaw( p, &a.launcher, weap( 1 ) );
   pilot_addOutfitRaw( p, &a.bay, weap( 2 ) );
   pilot_calcStats( p );
   // One missile must be aboard before the loop, or the last case would find an empty launcher. It
   // also lets the checks after the loop show that no refusal altered the load.
   pilot_addAmmo( p, weap( 1 ), &a.missile, 1 );
   const struct {
      PilotOutfitSlot *slot;
      const Outfit    *ammo;
      const char      *warning;
   } cases[] = {
      { util( 0 ), &a.missile, "Trying to add ammo to unequipped slot." },
      { weap( 0 ), &a.missile, "Trying to add ammo to non-launcher/fighterbay type outfit" },
      { weap( 1 ), &gun, "Trying to add non-ammo/fighter type outfit" },
      { weap( 2 ), &a.missile, "as fighter bay" },
      { weap( 1 ), &a.fighter, "as launcher" },
      { weap( 1 ), &other, "Trying to add ammo to outfit that already has ammo." },
   };
   for ( const auto &c : cases ) {
      // A fresh capture for each case keeps an earlier warning from satisfying a later check.
      LogCapture log;
      EXPECT_EQ( pilot_addAmmo( p, c.slot, c.ammo, 1 ), 0 ) << c.warning;
      EXPECT_TRUE( log.contains( c.warning ) ) << c.warning;
   }
   EXPECT_EQ( weap( 1 )->u.ammo.quantity, 1 );
   EXPECT_EQ( weap( 1 )->u.ammo.outfit, &a.missile );
}

namespace {

/* A carrier (id 3, in the stack) with one deployed fighter (id 4) next to it. */
class PilotDock : public PilotOutfit {
protected:
   // The carrier's bay keeps pointers into this object, so it is a fixture member, which outlives
   // TearDown, and not a local of SetUp.
   Arsenal a;
   Pilot  *carrier, *fighter;
   void    SetUp( void ) override
   {
      PilotOutfit::SetUp();
      carrier     = fx_pilot( ship );
      carrier->id = 3;
      fighter     = fx_pilot( ship );
      fighter->id = 4;
      pilot_addOutfitRaw( carrier, &a.bay, &carrier->outfit_weapon[1] );
      pilot_calcStats( carrier );
      pilot_calcStats( fighter );
      carrier->outfit_weapon[1].u.ammo.deployed = 1;
      pilot_addAmmo( carrier, &carrier->outfit_weapon[1], &a.fighter, 2 );
      fighter->dockpilot = carrier->id;
      fighter->dockslot  = carrier->outfit_weapon[1].id;
      // The carrier is put in the stack so that its id, stored in the fighter's dockpilot, can be
      // resolved. The fighter is left out; a test that needs it found by id adds it.
      pilot_stack        = array_create( Pilot * );
      array_push_back( &pilot_stack, carrier );
   }
   void TearDown( void ) override
   {
      fx_pilotFree( carrier );
      fx_pilotFree( fighter );
      PilotOutfit::TearDown();
   }
   // Kept apart from SetUp because one test needs the carrier to have no entry for the fighter.
   void listFighter( void )
   {
      carrier->escorts = array_create( Escort );
      Escort e         = { strdup( "Fixture" ), ESCORT_TYPE_BAY, fighter->id, 1 };
      array_push_back( &carrier->escorts, e );
   }
   PilotOutfitSlot *bay( void ) { return &carrier->outfit_weapon[1]; }
};

} // namespace

TEST_F( PilotDock, FighterWithoutEscortEntryChangesNothing )
{
   // The refusal comes before any bookkeeping: the bay's counters and the fighter's link to its
   // carrier are as they were.
   EXPECT_EQ( pilot_dock( fighter, carrier ), -1 );
   EXPECT_EQ( bay()->u.ammo.deployed, 1 );
   EXPECT_EQ( bay()->u.ammo.quantity, 2 );
   EXPECT_EQ( fighter->dockpilot, carrier->id );
}

TEST_F( PilotDock, SpeedAndDistanceGates )
{
   listFighter();
   EXPECT_EQ( pilot_getDockSlot( fighter ), bay() );
   fighter->solid->vel.x = 26.;
   EXPECT_EQ( pilot_dock( fighter, carrier ), -1 );
   // Stopping the fighter first leaves distance as the only reason for the next refusal: 0.8 × 40
   // + 1 = 33 is too far, while 10 is near enough further down.
   fighter->solid->vel.x = 0.;
   fighter->solid->pos.x = 0.8 * 40. + 1.;
   EXPECT_EQ( pilot_dock( fighter, carrier ), -1 );
   EXPECT_EQ( bay()->u.ammo.quantity, 2 );

   fighter->solid->pos.x = 10.;
   fighter->solid->vel.x = 24.;
   EXPECT_EQ( pilot_dock( fighter, carrier ), 0 );
   // Docking moves one fighter from deployed to aboard, 1 to 0 and 2 to 3. It also removes the
   // escort entry, and as that was the last one the list itself becomes null.
   EXPECT_EQ( bay()->u.ammo.deployed, 0 );
   EXPECT_EQ( bay()->u.ammo.quantity, 3 );
   EXPECT_EQ( carrier->escorts, nullptr );
   EXPECT_EQ( fighter->dockpilot, 0u );
   EXPECT_EQ( fighter->dockslot, -1 );
}

TEST_F( PilotDock, LostCarrierClearsDockingFields )
{
   pilot_setFlag( carrier, PILOT_DELETE );
   // A carrier marked for deletion counts as gone even while it is still in the stack. The lookup
   // has a side effect: it clears the fighter's docking fields.
   EXPECT_EQ( pilot_getDockSlot( fighter ), nullptr );
   EXPECT_EQ( fighter->dockpilot, 0u );
   EXPECT_EQ( fighter->dockslot, -1 );
}

TEST_F( PilotDock, RecallKeepsOnlyFightersWithABay )
{
   listFighter();
   Pilot *stray     = fx_pilot( ship );
   stray->id        = 5;
   stray->dockpilot = carrier->id;
   stray->dockslot  = 99; /* no such slot */
   Escort e         = { strdup( "Fixture" ), ESCORT_TYPE_BAY, stray->id, 1 };
   array_push_back( &carrier->escorts, e );
   array_push_back( &pilot_stack, fighter );
   array_push_back( &pilot_stack, stray );
   // Both pilots are in the stack and the escort list, so only the slot number tells them apart.
   // The stray merely loses its link to the carrier.
   pilot_undeployAll( carrier );
   EXPECT_EQ( stray->dockpilot, 0u );
   EXPECT_EQ( stray->dockslot, -1 );
   EXPECT_FALSE( pilot_isFlag( stray, PILOT_DELETE ) );
   /* The fighter with a bay is recalled: deleted, its place given back. */
   EXPECT_TRUE( pilot_isFlag( fighter, PILOT_DELETE ) );
   EXPECT_EQ( fighter->dockpilot, 0u );
   EXPECT_EQ( bay()->u.ammo.deployed, 0 );
   // Deletion is only a mark here, so both pilots could still be examined above. TearDown frees
   // the fighter, but the stray belongs to this test.
   fx_pilotFree( stray );
}

TEST_F( PilotOutfit, PlayerTimeConstantSetsGameSpeed )
{
   sound_disabled = 1;
   conf.dt_mod    = 1.;
   player.speed   = 2.;
   pilot_setFlag( p, PILOT_PLAYER );
   pilot_calcStats( p );
   dt_mod                       = 1.;
   p->intrinsic_stats.time_mod  = 0.5;
   pilot_calcStats( p );
   // The expected game speed is the pilot's time constant times player.speed, with conf.dt_mod at
   // 1.
   EXPECT_DOUBLE_EQ( dt_mod, 0.5 * 2. );
   dt_mod = 1.;
   pilot_calcStats( p ); /* unchanged time constant: left alone */
   EXPECT_EQ( dt_mod, 1. );
}

TEST_F( PilotOutfit, SwitchingOutfitsOff )
{
   Outfit beam = fx_outfit( OUTFIT_TYPE_BEAM );
   Outfit mod  = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY );
   mod.u.mod.active   = 1;
   mod.u.mod.cooldown = 7.;
   pilot_addOutfitRaw( p, &beam, weap( 0 ) );
   pilot_addOutfitRaw( p, &mod, util( 0 ) );
   pilot_calcStats( p );

   /* A beam slot without a beam: accepted, nothing changes. */
   EXPECT_EQ( pilot_outfitOff( p, weap( 0 ) ), 1 );
   EXPECT_EQ( weap( 0 )->timer, 0. );

   util( 0 )->state = PILOT_OUTFIT_ON;
   pilot_setFlag( p, PILOT_DISABLED );
   // A disabled pilot cannot switch outfits: the call returns 0 and the modification stays on
   // until the flag is cleared.
   EXPECT_EQ( pilot_outfitOff( p, util( 0 ) ), 0 );
   EXPECT_EQ( util( 0 )->state, PILOT_OUTFIT_ON );
   pilot_rmFlag( p, PILOT_DISABLED );
   EXPECT_EQ( pilot_outfitOffAll( p ), 1 );
   // An outfit with a cooldown does not go straight to off; it enters the cooldown state with its
   // timer set to the outfit's 7. A second call then finds nothing left to switch off and returns
   // 0.
   EXPECT_EQ( util( 0 )->state, PILOT_OUTFIT_COOLDOWN );
   EXPECT_EQ( util( 0 )->stimer, 7. );
   EXPECT_EQ( pilot_outfitOffAll( p ), 0 );
}

TEST_F( PilotOutfit, AfterburnerHeatLimit )
{
   Outfit ab          = fx_outfit( OUTFIT_TYPE_AFTERBURNER, OUTFIT_SLOT_UTILITY );
   ab.u.afb.heat_base = 300.;
   ab.u.afb.heat_cap  = 100.;
   ab.u.afb.sound_on  = -1;
   ab.u.afb.sound_off = -1;
   pilot_addOutfitRaw( p, &ab, util( 0 ) );
   pilot_calcStats( p );

   // With a base of 300 and a cap of 100, the afterburner still lights at 370, which is 70 percent
   // of the cap above the base, but not at 370.5.
   util( 0 )->heat_T = 370.5;
   pilot_afterburn( p );
   EXPECT_EQ( util( 0 )->state, PILOT_OUTFIT_OFF );
   util( 0 )->heat_T = 370.;
   pilot_afterburn( p );
   EXPECT_EQ( util( 0 )->state, PILOT_OUTFIT_ON );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_AFTERBURNER ) );
   pilot_afterburnOver( p );
   EXPECT_EQ( util( 0 )->state, PILOT_OUTFIT_OFF );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_AFTERBURNER ) );

   /* Preparing a jump blocks it. */
   pilot_setFlag( p, PILOT_HYP_PREP );
   // The slot's heat was last set to 370, at which it lit above, so the refusal here comes from
   // the flag.
   pilot_afterburn( p );
   EXPECT_EQ( util( 0 )->state, PILOT_OUTFIT_OFF );
}
