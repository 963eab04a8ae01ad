/*
 * Weapon sets and firing: automatic sets, range figures, key presses,
 * staggered fire, firing gates, beam cooldown and flight time.
 */
#include <gtest/gtest.h>

#include "asteroid.h"
#include "pilot_fixture.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "space.h"
#include "weapon.h"

namespace {

/* One AI pilot and the sets its slots are in. */
class PilotWeapon : public PilotFixture {
protected:
   /* The slot's level in a set, or -2 when the set does not hold it. */
   int levelIn( int set, const PilotOutfitSlot *s )
   {
      const PilotWeaponSet *ws = &p->weapon_sets[set];
      for ( int i = 0; i < array_size( ws->slots ); i++ )
         if ( ws->slots[i].slot == s )
            return ws->slots[i].level;
      return -2;
   }
   /* The sets holding a slot, with levels, as "set:level" words. */
   std::string setsOf( const PilotOutfitSlot *s )
   {
      std::string out;
      for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
         if ( levelIn( i, s ) != -2 )
            out += std::to_string( i ) + ":" + std::to_string( levelIn( i, s ) ) + " ";
      return out;
   }
   /* One gun in the first weapon slot, sets built, energy to spare. */
   void armOneGun( const Outfit *gun, int player )
   {
      pilot_addOutfitRaw( p, gun, weap( 0 ) );
      pilot_calcStats( p );
      if ( player )
         pilot_setFlag( p, PILOT_PLAYER );
      pilot_weaponAuto( p );
      p->energy = 100.;
   }
   /* The pilot update's share: running timers run down (cool slots at full speed). */
   void tick( double dt )
   {
      for ( int i = 0; i < array_size( p->outfits ); i++ )
         if ( p->outfits[i]->timer > 0. )
            p->outfits[i]->timer -= dt;
   }
};

/* Guided ammunition and a launcher of 10 of it. */
struct Missiles {
   Outfit ammo     = fx_outfit( OUTFIT_TYPE_AMMO );
   Outfit launcher = fx_outfit( OUTFIT_TYPE_TURRET_LAUNCHER );
   explicit Missiles( int guided, int turret = 1 )
   {
      ammo.u.amm.ai       = guided ? AMMO_AI_SEEK : AMMO_AI_UNGUIDED;
      ammo.u.amm.speed    = 300.;
      ammo.u.amm.duration = 4.;
      launcher.type = turret ? OUTFIT_TYPE_TURRET_LAUNCHER : OUTFIT_TYPE_LAUNCHER;
      launcher.u.lau.ammo   = &ammo;
      launcher.u.lau.amount = 10;
      launcher.u.lau.delay  = 2.;
   }
};

} // namespace

TEST_F( PilotWeapon, AutomaticSetsByKind )
{
   Outfit   bolt = fx_bolt(), turret = fx_bolt( 1 ), secondary = fx_bolt(), grouped = fx_bolt();
   Missiles guided( 1 );
   secondary.flags = OUTFIT_PROP_WEAP_SECONDARY;
   grouped.group   = 5;
   Outfit bay      = fx_outfit( OUTFIT_TYPE_FIGHTER_BAY );
   Outfit ab       = fx_outfit( OUTFIT_TYPE_AFTERBURNER, OUTFIT_SLOT_UTILITY );
   pilot_addOutfitRaw( p, &bolt, weap( 0 ) );
   pilot_addOutfitRaw( p, &turret, weap( 1 ) );
   pilot_addOutfitRaw( p, &guided.launcher, weap( 2 ) );
   pilot_addOutfitRaw( p, &secondary, weap( 3 ) );
   pilot_addOutfitRaw( p, &grouped, &p->outfit_structure[0] );
   pilot_addOutfitRaw( p, &bay, util( 0 ) );
   pilot_addOutfitRaw( p, &ab, util( 1 ) );
   pilot_calcStats( p );
   pilot_weaponAuto( p );

   EXPECT_EQ( setsOf( weap( 0 ) ), "0:0 10:0 12:0 " );
   EXPECT_EQ( setsOf( weap( 1 ) ), "0:0 11:0 12:1 " );
   EXPECT_EQ( setsOf( weap( 2 ) ), "0:0 13:0 14:0 " );
   EXPECT_EQ( setsOf( weap( 3 ) ), "0:1 10:1 12:0 " );
   EXPECT_EQ( setsOf( &p->outfit_structure[0] ), "5:0 " );
   EXPECT_EQ( setsOf( util( 0 ) ), "1:0 " );
   EXPECT_EQ( setsOf( util( 1 ) ), "" );
   EXPECT_EQ( util( 1 )->level, -1 );

   /* Levels mirror the active set (0); the first set with a level is remembered. */
   EXPECT_EQ( weap( 3 )->level, 1 );
   EXPECT_EQ( util( 0 )->level, -1 );
   EXPECT_EQ( util( 0 )->weapset, 1 );
   EXPECT_EQ( weap( 0 )->weapset, 0 );

   const int types[PILOT_WEAPON_SETS] = { 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1 };
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ ) {
      EXPECT_EQ( p->weapon_sets[i].type, types[i] ) << i;
      EXPECT_EQ( p->weapon_sets[i].inrange, 1 ) << i; /* an AI pilot */
   }
   EXPECT_STREQ( pilot_weapSetName( p, 0 ), "Weapons – Switched" );
   EXPECT_STREQ( pilot_weapSetName( p, 1 ), "Weapons – Instant Firing" );
   EXPECT_STREQ( pilot_weapSetName( p, 2 ), "Unused" );
}

TEST_F( PilotWeapon, PlayerSetsKeepTheirRangeFlags )
{
   pilot_setFlag( p, PILOT_PLAYER );
   pilot_weaponAuto( p );
   for ( int i = 0; i < PILOT_WEAPON_SETS; i++ )
      EXPECT_EQ( p->weapon_sets[i].inrange, 0 ) << i;
}

TEST_F( PilotWeapon, RangeMeans )
{
   Outfit bolt = fx_bolt(), beam = fx_outfit( OUTFIT_TYPE_BEAM ), bay = fx_outfit( OUTFIT_TYPE_FIGHTER_BAY );
   beam.u.bem.range = 500.;
   Missiles rockets( 0, 0 );
   pilot_addOutfitRaw( p, &bolt, weap( 0 ) );
   pilot_addOutfitRaw( p, &beam, weap( 1 ) );
   pilot_addOutfitRaw( p, &rockets.launcher, weap( 2 ) );
   pilot_addOutfitRaw( p, &bay, weap( 3 ) );
   pilot_calcStats( p );
   for ( int i = 0; i < 3; i++ )
      pilot_weapSetAdd( p, 4, weap( i ), 0 );
   pilot_weapSetAdd( p, 4, weap( 3 ), 1 );

   /* The empty launcher is left out of the mean. */
   const PilotWeaponSet *ws = &p->weapon_sets[4];
   EXPECT_DOUBLE_EQ( ws->range[0], 650. );
   EXPECT_DOUBLE_EQ( ws->speed[0], 500. );
   EXPECT_EQ( ws->range[1], INFINITY );
   EXPECT_EQ( ws->speed[1], 0. );

   p->intrinsic_stats.launch_range = 0.5;
   pilot_addAmmo( p, weap( 2 ), &rockets.ammo, 3 );
   EXPECT_DOUBLE_EQ( ws->range[0], ( 800. + 500. + 600. ) / 3. );
   EXPECT_DOUBLE_EQ( ws->speed[0], ( 500. + 300. ) / 2. );

   /* Emptied slots drop out of every set. */
   pilot_rmOutfitRaw( p, weap( 0 ) );
   p->weapon_sets[4].type = WEAPSET_TYPE_ACTIVE;
   pilot_weaponSafe( p );
   EXPECT_EQ( array_size( ws->slots ), 3 );
   EXPECT_EQ( p->weapon_sets[4].slots[2].level, 0 ); /* toggled sets are flattened */
}

TEST_F( PilotWeapon, SetNamesForScripts )
{
   const struct {
      const char *name;
      int         set;
   } cases[] = { { "all", 0 },          { "fighter_bay", 1 },  { "forward_nonseek", 10 },
                 { "turret_nonseek", 11 }, { "all_nonseek", 12 }, { "all_seek", 13 },
                 { "turret_seek", 14 },  { "All", -1 },         { "", -1 } };
   for ( const auto &c : cases )
      EXPECT_EQ( pilot_weapSetFromString( c.name ), c.set ) << c.name;
}

TEST_F( PilotWeapon, KeyPresses )
{
   Outfit bolt = fx_bolt();
   Outfit modA = fx_outfit( OUTFIT_TYPE_MODIFICATION, OUTFIT_SLOT_UTILITY ), modB = modA;
   modA.u.mod.active   = 1;
   modA.u.mod.duration = 3.;
   modB.u.mod.active   = 1;
   pilot_addOutfitRaw( p, &bolt, weap( 0 ) );
   pilot_addOutfitRaw( p, &modA, util( 0 ) );
   pilot_addOutfitRaw( p, &modB, util( 1 ) );
   pilot_calcStats( p );
   pilot_weaponAuto( p );

   /* A set that never held anything ignores keys. */
   pilot_weapSetPress( p, 10, 1 );
   EXPECT_EQ( p->active_set, 10 );
   pilot_weapSetPress( p, 5, 1 );
   EXPECT_EQ( p->active_set, 10 );

   /* Releasing an instant set without modifications does not recompute. */
   pilot_weapSetAdd( p, 1, weap( 0 ), 0 );
   pilot_weapSetPress( p, 1, 1 );
   EXPECT_EQ( ( p->weapsets_on >> 1 ) & 1, 1 );
   p->armour_max = 12345.;
   pilot_weapSetPress( p, 1, -1 );
   EXPECT_EQ( ( p->weapsets_on >> 1 ) & 1, 0 );
   EXPECT_EQ( p->armour_max, 12345. );

   /* A toggled set with one slot cooling down and one off turns the off one on. */
   pilot_weapSetAdd( p, 3, util( 0 ), 0 );
   pilot_weapSetAdd( p, 3, util( 1 ), 0 );
   util( 1 )->state = PILOT_OUTFIT_COOLDOWN;
   pilot_weapSetPress( p, 3, 1 );
   EXPECT_EQ( util( 0 )->state, PILOT_OUTFIT_ON );
   EXPECT_EQ( util( 0 )->stimer, 3. );
   EXPECT_EQ( util( 1 )->state, PILOT_OUTFIT_COOLDOWN );
   EXPECT_EQ( p->armour_max, 100. ); /* recomputed */
   /* Everything on or cooling: the next press turns the on ones off. */
   pilot_weapSetPress( p, 3, 1 );
   EXPECT_EQ( util( 0 )->state, PILOT_OUTFIT_COOLDOWN );
}

TEST_F( PilotWeapon, IdenticalGunsFireInTurn )
{
   Outfit gun = fx_bolt( 0, 1. );
   for ( int i = 0; i < 3; i++ )
      pilot_addOutfitRaw( p, &gun, weap( i ) );
   pilot_calcStats( p );
   pilot_setFlag( p, PILOT_PLAYER ); /* no range gate */
   pilot_weaponAuto( p );
   p->energy = 1e9;

   std::vector<double> times;
   const double        dt = 0.01;
   for ( int frame = 0; frame < 300; frame++ ) {
      int n = pilot_weapSetFire( p, &p->weapon_sets[0], 0 );
      ASSERT_LE( n, 1 ) << "volley at frame " << frame;
      if ( n == 1 )
         times.push_back( frame * dt );
      tick( dt );
   }
   ASSERT_GE( times.size(), 8u );
   for ( size_t i = 1; i < times.size(); i++ )
      EXPECT_NEAR( times[i] - times[i - 1], 1. / 3., 0.02 ) << i;
}

TEST_F( PilotWeapon, EnergyGate )
{
   Outfit gun = fx_bolt();
   armOneGun( &gun, 1 );
   p->energy = 4.; /* a shot costs 5 */
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 0 );
   EXPECT_EQ( weap( 0 )->timer, 0. );
   EXPECT_EQ( weap( 0 )->heat_T, 250. );
   p->energy = 5.;
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 1 );
   EXPECT_EQ( p->energy, 0. );
   EXPECT_EQ( weap( 0 )->timer, 1. );
}

TEST_F( PilotWeapon, LevelsFireSeparately )
{
   Outfit primary = fx_bolt(), secondary = fx_bolt();
   secondary.flags = OUTFIT_PROP_WEAP_SECONDARY;
   pilot_addOutfitRaw( p, &primary, weap( 0 ) );
   pilot_addOutfitRaw( p, &secondary, weap( 1 ) );
   pilot_calcStats( p );
   pilot_setFlag( p, PILOT_PLAYER );
   pilot_weaponAuto( p );
   p->energy = 100.;
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], 1 ), 1 );
   EXPECT_EQ( weap( 0 )->timer, 0. );
   EXPECT_EQ( weap( 1 )->timer, 1. );
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 1 ); /* the other one */
   EXPECT_EQ( weap( 0 )->timer, 1. );
}

TEST_F( PilotWeapon, GuidedLaunchersNeedATarget )
{
   Missiles guided( 1 ), rockets( 0 );
   pilot_addOutfitRaw( p, &guided.launcher, weap( 0 ) );
   pilot_addOutfitRaw( p, &rockets.launcher, weap( 1 ) );
   pilot_calcStats( p );
   pilot_addAmmo( p, weap( 0 ), &guided.ammo, 5 );
   pilot_addAmmo( p, weap( 1 ), &rockets.ammo, 5 );
   p->energy = 100.;

   EXPECT_EQ( pilot_shootWeapon( p, weap( 0 ), 0. ), 0 );
   EXPECT_EQ( weap( 0 )->u.ammo.quantity, 5 );
   EXPECT_EQ( pilot_shootWeapon( p, weap( 1 ), 0. ), 1 );
   EXPECT_EQ( weap( 1 )->u.ammo.quantity, 4 );
   EXPECT_EQ( p->shoot_indicator, 0 );

   p->target = 9;
   EXPECT_EQ( pilot_shootWeapon( p, weap( 0 ), 0. ), 1 );
   EXPECT_EQ( weap( 0 )->u.ammo.quantity, 4 );
   EXPECT_EQ( p->shoot_indicator, 1 );

   /* Lock-on time left holds a guided launcher back. */
   pilot_weapSetAdd( p, 4, weap( 0 ), 0 );
   p->weapon_sets[4].inrange = 0;
   weap( 0 )->timer          = 0.;
   weap( 0 )->u.ammo.lockon_timer = 0.5;
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[4], 0 ), 0 );
   weap( 0 )->u.ammo.lockon_timer = 0.;
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[4], 0 ), 1 );
}

TEST_F( PilotWeapon, InRangeGate )
{
   Outfit gun = fx_bolt(); /* reaches 1000 in 2 s */
   armOneGun( &gun, 0 );

   Pilot *t       = fx_pilot( ship );
   t->id          = 7;
   t->solid->pos.x = 1500.;
   pilot_stack    = array_create( Pilot * );
   array_push_back( &pilot_stack, t );
   p->target = 7;

   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 0 );
   p->weapon_sets[0].inrange = 0;
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 1 );
   t->solid->pos.x = 900.;
   weap( 0 )->timer = 0.;
   p->weapon_sets[0].inrange = 1;
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 1 );
   fx_pilotFree( t );
}

/* "Only shoot weapons that are in range" holds fire for a target out of
 * reach; with no target at all there is no range to respect and the set fires. */
TEST_F( PilotWeapon, InRangeSetFiresWithoutATarget )
{
   Outfit gun = fx_bolt(); /* reaches 1000 in 2 s */
   struct Case {
      const char  *what;
      int          player;
      unsigned int target; /* 0: the pilot's own id (no target) */
      double       target_x;
      int          shots;
   } cases[] = {
      { "player, no target", 1, 0, 0., 1 },
      { "AI pilot, no target", 0, 0, 0., 1 },
      { "target out of reach", 1, 7, 1500., 0 },
      { "target within reach", 1, 7, 900., 1 },
      { "target gone from the system", 1, 8, 0., 1 },
   };
   armOneGun( &gun, 0 );
   Pilot *t       = fx_pilot( ship );
   t->id          = 7;
   pilot_stack    = array_create( Pilot * );
   array_push_back( &pilot_stack, t );
   for ( const Case &c : cases ) {
      if ( c.player )
         pilot_setFlag( p, PILOT_PLAYER );
      else
         pilot_rmFlag( p, PILOT_PLAYER );
      p->weapon_sets[0].inrange = 1;
      p->target                 = ( c.target != 0 ) ? c.target : p->id;
      t->solid->pos.x           = c.target_x;
      weap( 0 )->timer          = 0.;
      p->energy                 = 100.;
      EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), c.shots ) << c.what;
   }
   fx_pilotFree( t );
}

TEST_F( PilotWeapon, AsteroidTargetCountsForTheRangeGate )
{
   Outfit gun = fx_bolt(); /* reaches 1000 in 2 s */
   armOneGun( &gun, 0 );

   Asteroid    rocks[2] = {};
   StarSystem  sys      = {};
   sys.asteroids        = array_create( AsteroidField );
   AsteroidField *field = &array_grow( &sys.asteroids );
   *field               = {};
   field->asteroids     = rocks;
   field->nb            = 2;
   vect_cset( &rocks[1].pos, 1500., 0. );
   cur_system      = &sys;
   p->nav_anchor   = 0;
   p->nav_asteroid = 1;
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 0 );
   vect_cset( &rocks[1].pos, 500., 0. );
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 1 );
   p->nav_asteroid = 2; /* past the field's end: no target, nothing to be out of reach of */
   weap( 0 )->timer = 0.;
   EXPECT_EQ( pilot_weapSetFire( p, &p->weapon_sets[0], -1 ), 1 );
   cur_system = NULL;
   array_free( sys.asteroids );
}

TEST_F( PilotWeapon, BeamStopAndCooldown )
{
   Outfit beam = fx_outfit( OUTFIT_TYPE_BEAM );
   beam.u.bem.duration     = 4.;
   beam.u.bem.delay        = 2.;
   beam.u.bem.min_duration = 2.;
   pilot_addOutfitRaw( p, &beam, weap( 0 ) );
   pilot_calcStats( p );
   pilot_weaponAuto( p );

   /* Released after 1 s of a 2 s minimum: it keeps firing for the rest. */
   weap( 0 )->u.beamid = 42;
   weap( 0 )->timer    = 3.;
   EXPECT_EQ( pilot_weaponSetShootStop( p, &p->weapon_sets[0], -1 ), 0 );
   EXPECT_EQ( weap( 0 )->u.beamid, 42u );
   EXPECT_DOUBLE_EQ( weap( 0 )->stimer, 1. );

   /* Past the minimum it ends at once, half fired and cool: half the delay. */
   weap( 0 )->timer = 2.;
   pilot_weaponSetShootStop( p, &p->weapon_sets[0], -1 );
   EXPECT_EQ( weap( 0 )->u.beamid, 0u );
   EXPECT_DOUBLE_EQ( weap( 0 )->timer, 1. );

   const struct {
      double heat, left, want;
   } cases[] = { { 400., 2., 1. }, { 1200., 2., 2. }, { 800., 2., 1.5 }, { 250., 0., 2. } };
   for ( const auto &c : cases ) {
      weap( 0 )->heat_T = c.heat;
      weap( 0 )->timer  = c.left;
      pilot_stopBeam( p, weap( 0 ) );
      EXPECT_DOUBLE_EQ( weap( 0 )->timer, c.want ) << c.heat;
   }
}

TEST_F( PilotWeapon, FlightTime )
{
   Outfit gun = fx_bolt(), beam = fx_outfit( OUTFIT_TYPE_BEAM ), bay = fx_outfit( OUTFIT_TYPE_FIGHTER_BAY );
   beam.u.bem.range = 500.;
   Missiles guided( 1 );
   EXPECT_DOUBLE_EQ( pilot_weapFlyTime( &gun, p, 1000., 0., 0., 0. ), 2. );
   EXPECT_EQ( pilot_weapFlyTime( &gun, p, 1000., 0., 600., 0. ), HUGE_VAL );
   EXPECT_EQ( pilot_weapFlyTime( &beam, p, 400., 0., 0., 0. ), 0. );
   EXPECT_EQ( pilot_weapFlyTime( &beam, p, 600., 0., 0., 0. ), HUGE_VAL );
   EXPECT_EQ( pilot_weapFlyTime( &bay, p, 1e6, 0., 0., 0. ), 0. );
   /* A guided missile ignores the shooter's own speed. */
   p->solid->vel.x = 200.;
   EXPECT_DOUBLE_EQ( pilot_weapFlyTime( &guided.launcher, p, 900., 0., 0., 0. ), 3. );
   EXPECT_DOUBLE_EQ( pilot_weapFlyTime( &gun, p, 1400., 0., 0., 0. ), 2. );
}

TEST_F( PilotWeapon, FreeingEveryPilotEndsThePlayersBeamsFirst )
{
   Outfit beam = fx_outfit( OUTFIT_TYPE_BEAM );
   armOneGun( &beam, 1 );
   p->id = PLAYER_ID; /* The player's beams fly in the front layer. */
   weap( 0 )->state  = PILOT_OUTFIT_ON;
   weap( 0 )->u.beamid = 42;
   Weapon *ray = (Weapon *)calloc( 1, sizeof( Weapon ) );
   ray->id     = 42;
   ray->mount  = weap( 0 );
   Weapon **saved = wfrontLayer;
   wfrontLayer    = array_create( Weapon * );
   array_push_back( &wfrontLayer, ray );
   pilot_stack = array_create( Pilot * );
   array_push_back( &pilot_stack, p );

   /* The clean-up switches off even the kept ships' outfits: a beam must not
    * outlive the slot it is fired from. */
   pilots_free();
   EXPECT_TRUE( ray->flags & WEAPON_FLAG_DESTROYED );

   p = fx_pilot( ship ); /* The fixture's own was freed with the stack. */
   free( ray );
   array_free( wfrontLayer );
   wfrontLayer = saved;
}
