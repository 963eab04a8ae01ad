/*
 * Pilots: the stack lookup, clean-up, targeting rules, the player's view of
 * a pilot's attitude, aiming and projectile flight time.
 */
#include <gtest/gtest.h>

#include <vector>
#include <math.h>
#include <stdlib.h>

#include "array.h"
#include "faction.h"
#include "pilot.h"
#include "pilot_outfit.h"
#include "pilot_weapon.h"
#include "commodity.h"
#include "pilot_cargo.h"
#include "gatherable.h"
#include "hook.h"

/* A pilot of the player's own faction at (x, y) moving at (vx, vy). */
static Pilot pilot_at( double x, double y, double vx, double vy )
{
   /* The bodies outlive the copies the tests make of the pilots. */
   static Solid bodies[16];
   static int   next = 0;
   Pilot        p    = {};
   p.faction         = FACTION_PLAYER;
   p.solid           = &bodies[next++ % 16];
   p.solid->pos.x = x;
   p.solid->pos.y = y;
   p.solid->vel.x = vx;
   p.solid->vel.y = vy;
   return p;
}

TEST( Pilot, StackLookupAndClean )
{
   pilot_stack = array_create( Pilot * );
   const int flags[] = { PILOT_PLAYER, -1, PILOT_PERSIST, PILOT_DELETE };
   for ( unsigned int i = 0; i < 4; i++ ) {
      Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id    = i + 1;
      p->solid = solid_create( 1., 0., NULL, NULL, 0 );
      if ( flags[i] >= 0 )
         pilot_setFlag( p, flags[i] );
      array_push_back( &pilot_stack, p );
   }
   EXPECT_EQ( pilot_get( 2 )->id, 2u );
   EXPECT_EQ( pilot_get( 4 ), nullptr ); /* marked for deletion */
   EXPECT_EQ( pilot_get( 9 ), nullptr );
   pilots_clean( 1 );
   ASSERT_EQ( array_size( pilot_stack ), 2 );
   EXPECT_EQ( pilot_stack[1]->id, 3u );
   pilots_clean( 0 );
   ASSERT_EQ( array_size( pilot_stack ), 1 );
   EXPECT_EQ( pilot_stack[0]->id, 1u );
   pilots_free();
   EXPECT_EQ( pilot_stack, nullptr );
}

TEST( Pilot, TargetsAndAttitude )
{
   Pilot me = pilot_at( 0., 0., 0., 0. ), them = pilot_at( 0., 0., 0., 0. );
   pilot_setTarget( &me, 7 );
   EXPECT_EQ( me.target, 7u );
   pilot_setFlag( &them, PILOT_VISIBLE ); /* detected whatever the sensors */
   EXPECT_TRUE( pilot_validTarget( &me, &them ) );
   for ( int f : { PILOT_DELETE, PILOT_DEAD, PILOT_INVISIBLE, PILOT_HIDE } ) {
      Pilot t = them;
      pilot_setFlag( &t, f );
      EXPECT_FALSE( pilot_validTarget( &me, &t ) ) << f;
   }
   /* A disabled ship stays a target: it is the one to board. */
   Pilot wreck = them;
   pilot_setFlag( &wreck, PILOT_DISABLED );
   EXPECT_TRUE( pilot_validTarget( &me, &wreck ) );
   pilot_rmFlag( &them, PILOT_VISIBLE );
   /* The player's side: hostile only when flagged so and not bribed. */
   EXPECT_FALSE( pilot_isHostile( &them ) );
   EXPECT_TRUE( pilot_isFriendly( &them ) );
   pilot_setFlag( &them, PILOT_HOSTILE );
   EXPECT_TRUE( pilot_isHostile( &them ) );
   EXPECT_FALSE( pilot_isFriendly( &them ) );
   pilot_setFlag( &them, PILOT_BRIBED );
   EXPECT_FALSE( pilot_isHostile( &them ) );
   pilot_setFlag( &them, PILOT_FRIENDLY );
   EXPECT_TRUE( pilot_isFriendly( &them ) );
}

TEST( Pilot, AimAndFlightTime )
{
   Pilot me = pilot_at( 1., 1., 0., 0. ), target = pilot_at( 1., 5., 0., 0. );
   /* At rest, straight at the target. */
   EXPECT_NEAR( pilot_aimAngle( &me, &target ), M_PI / 2., 1e-12 );
   /* Shots at speed 1 towards a target 4 units away at rest take 4 s. */
   EXPECT_NEAR( pilot_weapFlyTime( NULL, &me, 1., 5., 0., 0. ), 4., 1e-12 );
   /* A target running away as fast as the shot is never reached. */
   EXPECT_EQ( pilot_weapFlyTime( NULL, &me, 1., 5., 0., 1. ), HUGE_VAL );
}

/*
 * Creation, lookup, deletion and clean-up on a small in-memory ship class:
 * two structure slots (one with a default outfit), one utility, one weapon.
 */
#include "outfit.h"
#include "player.h"

class PilotStack : public ::testing::Test {
protected:
   Ship   ship     = {};
   Outfit plating  = {};
   char   noflags[PILOT_FLAGS_MAX] = {};

   void SetUp( void ) override
   {
      ship.name     = (char *)"Test Hull";
      ship.mass     = 64.;
      ship.time_mod = 1.5;
      ship.cargo    = 20.7;
      /* Loaded ships start from neutral stats; a zeroed block would scale
       * every mass and capacity to nothing. */
      ss_statsInit( &ship.stat_values );
      ship.slots_structure = array_create( ShipSlot );
      ship.slots_utility   = array_create( ShipSlot );
      ship.slots_weapon    = array_create( ShipSlot );
      ShipSlot s = {};
      array_push_back( &ship.slots_structure, s );
      s.outfit = &plating;
      array_push_back( &ship.slots_structure, s );
      s.outfit = NULL;
      array_push_back( &ship.slots_utility, s );
      array_push_back( &ship.slots_weapon, s );
      pilot_id = 1;
      player.p = NULL;
   }
   void TearDown( void ) override
   {
      pilots_free();
      if ( player.p != NULL )
         pilot_free( player.p );
      array_free( ship.slots_structure );
      array_free( ship.slots_utility );
      array_free( ship.slots_weapon );
   }
   unsigned int create( int flag = -1, const char *name = NULL )
   {
      char f[PILOT_FLAGS_MAX] = {};
      if ( flag >= 0 )
         f[flag] = 1;
      return pilot_create( &ship, name, FACTION_PLAYER, NULL, 0., NULL, NULL, f, 0, -1 );
   }
};

TEST_F( PilotStack, IdsStartAtTwoAndWrapPastTheLargest )
{
   EXPECT_EQ( create(), 2u );
   EXPECT_EQ( create(), 3u );
   pilots_free();
   pilot_id = 4294967295u;
   EXPECT_EQ( create(), 2u );
   EXPECT_EQ( create(), 3u );
}

TEST_F( PilotStack, StackStaysSortedWhenIdsWrapOrThePlayerComesLate )
{
   pilot_id = 4294967293u;
   unsigned int ids[] = { create(), create(), create(), create( PILOT_PLAYER ) };
   EXPECT_EQ( ids[0], 4294967294u );
   EXPECT_EQ( ids[1], 4294967295u );
   EXPECT_EQ( ids[2], 2u );
   EXPECT_EQ( ids[3], 1u );
   for ( unsigned int id : ids ) {
      ASSERT_NE( pilot_get( id ), nullptr ) << id;
      EXPECT_EQ( pilot_get( id )->id, id );
   }
   EXPECT_EQ( pilot_get( 3 ), nullptr );
   EXPECT_EQ( pilot_stack[0]->id, 4294967294u );
   EXPECT_EQ( pilot_stack[3]->id, 2u );
}

TEST_F( PilotStack, InitFillsTheRecord )
{
   Pilot *p = pilot_get( create( -1, "Vega" ) );
   ASSERT_NE( p, nullptr );
   EXPECT_STREQ( p->name, "Vega" );
   EXPECT_EQ( p->target, p->id );
   EXPECT_EQ( p->nav_planet, -1 );
   EXPECT_EQ( p->nav_hyperspace, -1 );
   EXPECT_EQ( p->dockpilot, 0u );
   EXPECT_EQ( p->dockslot, -1 );
   EXPECT_EQ( p->cargo_free, 20 );
   EXPECT_DOUBLE_EQ( p->heat_T, 250. );
   EXPECT_EQ( p->autoweap, 1 );
   EXPECT_EQ( p->aim_lines, 0 );
   EXPECT_EQ( p->update, &pilot_update );
   EXPECT_DOUBLE_EQ( p->intrinsic_stats.time_speedup, 1. );
   EXPECT_DOUBLE_EQ( p->solid->mass, 64. );
   /* Structure, then utility, then weapon; each slot knows its place. */
   ASSERT_EQ( array_size( p->outfits ), 4 );
   EXPECT_EQ( p->outfits[0], &p->outfit_structure[0] );
   EXPECT_EQ( p->outfits[2], &p->outfit_utility[0] );
   EXPECT_EQ( p->outfits[3], &p->outfit_weapon[0] );
   for ( int i = 0; i < 4; i++ ) {
      EXPECT_EQ( p->outfits[i]->id, i );
      EXPECT_DOUBLE_EQ( p->outfits[i]->heat_T, 250. );
      /* The automatic sets leave out empty weapon slots, too. */
      EXPECT_EQ( p->outfits[i]->weapset, -1 );
   }
   EXPECT_EQ( p->outfits[1]->outfit, &plating );
   /* No name given: the ship's. */
   EXPECT_STREQ( pilot_get( create() )->name, "Test Hull" );
}

TEST_F( PilotStack, CreationFlags )
{
   Pilot *naked = pilot_get( create( PILOT_NO_OUTFITS ) );
   EXPECT_EQ( naked->outfits[1]->outfit, nullptr );
   Pilot *t = pilot_get( create( PILOT_TAKEOFF ) );
   EXPECT_DOUBLE_EQ( t->ptimer, 3. );
   EXPECT_DOUBLE_EQ( t->landing_delay, 3. );
   EXPECT_TRUE( pilot_isFlag( t, PILOT_TAKEOFF ) );
}

TEST_F( PilotStack, PlayerAndEmptyPilots )
{
   unsigned int id = create( PILOT_PLAYER );
   EXPECT_EQ( id, 1u );
   ASSERT_NE( player.p, nullptr );
   EXPECT_EQ( pilot_get( 1 ), player.p );
   EXPECT_EQ( player.p->aim_lines, 1 );
   EXPECT_EQ( player.p->weapon_sets[0].inrange, 1 );
   EXPECT_EQ( player.p->render, nullptr );
   /* No automatic sets for the player: weapon slots keep set 0. */
   EXPECT_EQ( player.p->outfits[2]->weapset, -1 );
   EXPECT_EQ( player.p->outfits[3]->weapset, 0 );

   Pilot *stored = pilot_createEmpty( &ship, "Spare", FACTION_PLAYER, noflags );
   ASSERT_NE( stored, nullptr );
   EXPECT_TRUE( pilot_isFlag( stored, PILOT_EMPTY ) );
   EXPECT_EQ( array_size( pilot_stack ), 1 );
   pilot_free( stored );

   /* Id 1 answers the player record even when its pilot is not in the stack. */
   Pilot *pp = player.p;
   array_erase( &pilot_stack, &pilot_stack[0], &pilot_stack[1] );
   EXPECT_EQ( pilot_get( 1 ), pp );
}

TEST_F( PilotStack, DeletedPilotsVanishAtOnceAndAreFreedNextUpdate )
{
   unsigned int a = create(), b = create();
   pilot_delete( pilot_get( a ) );
   EXPECT_EQ( pilot_get( a ), nullptr );
   EXPECT_EQ( array_size( pilot_stack ), 2 );
   pilots_update( 0.01 );
   ASSERT_EQ( array_size( pilot_stack ), 1 );
   EXPECT_EQ( pilot_stack[0]->id, b );
}

TEST_F( PilotStack, LookupsHoldThroughManyCreationsAndDeletions )
{
   /* Enough pilots to grow the id table several times, deleted in runs
    * and scattered, so that entries move back over freed slots. */
   std::vector<unsigned int> ids;
   for ( int i = 0; i < 1500; i++ )
      ids.push_back( create() );
   auto doomed = []( size_t k ) { return k % 3 == 0 || ( k >= 200 && k < 700 ); };
   for ( size_t k = 0; k < ids.size(); k++ )
      if ( doomed( k ) )
         pilot_delete( pilot_get( ids[k] ) );
   pilots_update( 0.01 );
   for ( int i = 0; i < 400; i++ )
      ids.push_back( create() );
   int alive = 0;
   for ( size_t k = 0; k < ids.size(); k++ ) {
      Pilot *p = pilot_get( ids[k] );
      if ( k < 1500 && doomed( k ) ) {
         EXPECT_EQ( p, nullptr ) << ids[k];
         continue;
      }
      alive++;
      ASSERT_NE( p, nullptr ) << ids[k];
      EXPECT_EQ( p->id, ids[k] );
   }
   /* The survivors keep their order on the stack. */
   ASSERT_EQ( array_size( pilot_stack ), alive );
   for ( int i = 1; i < alive; i++ )
      EXPECT_LT( pilot_stack[i - 1]->id, pilot_stack[i]->id );
}

TEST_F( PilotStack, ALookAheadAtAnyIdLeavesEveryLookupAsItWas )
{
   /* Live, marked for deletion, freed, never handed out, the absent
    * player's and none: a look ahead reads nothing it may not and changes
    * nothing a lookup answers. */
   unsigned int live = create(), doomed = create(), freed = create();
   pilot_delete( pilot_get( freed ) );
   pilots_update( 0.01 );
   pilot_delete( pilot_get( doomed ) );
   const unsigned int ids[] = { live, doomed, freed, freed + 1000, PLAYER_ID, 0 };
   for ( unsigned int id : ids ) {
      Pilot *before = pilot_get( id );
      pilot_prefetchId( id );
      EXPECT_EQ( pilot_get( id ), before ) << id;
   }
   EXPECT_NE( pilot_get( live ), nullptr );
   EXPECT_EQ( pilot_get( doomed ), nullptr );
   EXPECT_EQ( pilot_get( freed ), nullptr );
}

/* The pilot a scan of the stack finds for an id (the player's record for
 * the player's id), as every lookup must answer. */
static Pilot *pilot_scanFor( unsigned int id )
{
   Pilot *p = ( id == PLAYER_ID ) ? player.p : NULL;
   for ( int i = 0; p == NULL && i < array_size( pilot_stack ); i++ )
      if ( pilot_stack[i]->id == id )
         p = pilot_stack[i];
   return ( p == NULL || pilot_isFlag( p, PILOT_DELETE ) ) ? NULL : p;
}

TEST_F( PilotStack, LookupsFindWhatAScanOfTheStackFinds )
{
   /* Stacks of created pilots (some dead), with or without the player's
    * pilot, and with pilots put there by hand, which the id table lacks. */
   const struct {
      const char *what;
      int         player;   /* 0 none, 1 on the stack, 2 off the stack */
      int         by_hand;  /* pilots pushed without pilot_create */
   } cases[] = {
      { "created only", 0, 0 },    { "with the player", 1, 0 },
      { "player off the stack", 2, 0 }, { "one by hand", 0, 1 },
      { "player and one by hand", 1, 1 }, { "player off, one by hand", 2, 1 },
      { "three by hand", 0, 3 },   { "player and two by hand", 1, 2 },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.what );
      pilot_id = 1;
      if ( c.player > 0 )
         create( PILOT_PLAYER );
      std::vector<unsigned int> ids;
      for ( int i = 0; i < 40; i++ )
         ids.push_back( create() );
      for ( size_t k = 0; k < ids.size(); k += 3 )
         pilot_delete( pilot_get( ids[k] ) );
      pilots_update( 0.01 );
      pilot_delete( pilot_get( ids[1] ) ); /* marked, still on the stack */
      for ( int h = 0; h < c.by_hand; h++ ) {
         Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
         p->id    = ids.back() + 5 + h;
         p->solid = solid_create( 1., 0., NULL, NULL, 0 );
         array_push_back( &pilot_stack, p );
      }
      Pilot *pp = player.p;
      if ( c.player == 2 )
         array_erase( &pilot_stack, &pilot_stack[0], &pilot_stack[1] );
      for ( unsigned int id = 0; id <= ids.back() + 10; id++ )
         EXPECT_EQ( pilot_get( id ), pilot_scanFor( id ) ) << id;
      if ( c.player == 2 )
         array_push_back( &pilot_stack, pp );
      pilots_free();
      player.p = NULL;
   }
}

TEST_F( PilotStack, DeletingAFighterGivesItsBayBack )
{
   unsigned int carrier = create();
   Pilot       *c       = pilot_get( carrier );
   char         f[PILOT_FLAGS_MAX] = {};
   unsigned int fighter =
      pilot_create( &ship, NULL, FACTION_PLAYER, NULL, 0., NULL, NULL, f, carrier, 3 );
   EXPECT_EQ( c->outfits[3]->u.ammo.deployed, 1 );
   /* A missing dock pilot or slot clears the link. */
   unsigned int stray =
      pilot_create( &ship, NULL, FACTION_PLAYER, NULL, 0., NULL, NULL, f, 999, 3 );
   EXPECT_EQ( pilot_get( stray )->dockpilot, 0u );
   EXPECT_EQ( pilot_get( stray )->dockslot, -1 );
   pilot_delete( pilot_get( fighter ) );
   EXPECT_EQ( c->outfits[3]->u.ammo.deployed, 0 );
   pilots_update( 0.01 );
   EXPECT_EQ( c->outfits[3]->u.ammo.deployed, 0 );
}

TEST_F( PilotStack, CleanKeepsThePlayerAndPersistentPilotsInOrder )
{
   unsigned int a = create(), keep1 = create( PILOT_PERSIST ), b = create(),
                keep2 = create( PILOT_PERSIST );
   create( PILOT_PLAYER );
   (void)a;
   (void)b;
   pilot_globalHooks = array_create( PilotHook );
   PilotHook h = { PILOT_HOOK_DEATH, 5 };
   array_push_back( &pilot_globalHooks, h );
   pilots_clean( 1 );
   ASSERT_EQ( array_size( pilot_stack ), 3 );
   EXPECT_EQ( pilot_stack[0]->id, 1u );
   EXPECT_EQ( pilot_stack[1]->id, keep1 );
   EXPECT_EQ( pilot_stack[2]->id, keep2 );
   EXPECT_EQ( array_size( pilot_globalHooks ), 0 );
   pilots_clean( 0 );
   ASSERT_EQ( array_size( pilot_stack ), 1 );
   EXPECT_EQ( pilot_stack[0], player.p );
}

/*
 * Damage, disablement and death.
 */
#include "ai.h"
#include "damagetype.h"
#include "sound.h"
#include "space.h"
#include "log.h"
#include "support/testutil.h"

class PilotDamage : public PilotStack {
protected:
   DamageType *saved = NULL;
   void        SetUp( void ) override
   {
      PilotStack::SetUp();
      saved             = dtype_types;
      dtype_types       = array_create( DamageType );
      DamageType t      = {};
      t.name            = (char *)"kinetic";
      t.sdam            = 1.;
      t.adam            = 1.;
      t.knockback       = 0.5;
      t.sstat = t.astat = SS_TYPE_NIL;
      array_push_back( &dtype_types, t );
      t.adam = 0.5; /* Half as hard on armour. */
      array_push_back( &dtype_types, t );
      t.name = (char *)"nebula";
      t.adam = 1.;
      array_push_back( &dtype_types, t );
      sound_disabled = 1;
   }
   void TearDown( void ) override
   {
      array_free( dtype_types );
      dtype_types = saved;
      PilotStack::TearDown();
   }
   /* A seeking missile and a launcher of it locking on in two seconds. */
   static void seeker( Outfit *ammo, Outfit *launcher )
   {
      *ammo                  = {};
      ammo->type             = OUTFIT_TYPE_AMMO;
      ammo->u.amm.ai         = AMMO_AI_SEEK;
      *launcher              = {};
      launcher->type         = OUTFIT_TYPE_LAUNCHER;
      launcher->u.lau.ammo   = ammo;
      launcher->u.lau.lockon = 2.;
   }
   Pilot *healthy( double shield, double shield_max, double armour, double armour_max )
   {
      Pilot *p      = pilot_get( create() );
      p->shield     = shield;
      p->shield_max = shield_max;
      p->armour     = armour;
      p->armour_max = armour_max;
      ss_statsInit( &p->stats );
      return p;
   }
};

TEST_F( PilotDamage, HitCases )
{
   struct Case {
      const char *what;
      double      S, Smax, A, Amax;
      int         type;
      double      damage, disable;
      int         flag;
      double      shield, armour, stress, result;
      int         disabled, dead;
   } cases[] = {
      { "shield only", 100, 200, 100, 100, 0, 50, 0, -1, 50, 100, 0, 50, 0, 0 },
      { "shield breaks", 20, 200, 100, 100, 1, 80, 0, -1, 0, 70, 0, 50, 0, 0 },
      { "armour", 0, 200, 100, 100, 0, 30, 0, -1, 0, 70, 0, 30, 0, 0 },
      { "disable", 0, 200, 100, 100, 0, 0, 150, -1, 0, 100, 100, 0, 1, 0 },
      { "nodisable", 0, 200, 100, 100, 0, 0, 10, PILOT_NODISABLE, 0, 90, 0, 10, 0, 0 },
      { "nodeath", 0, 200, 5, 100, 0, 50, 0, PILOT_NODEATH, 0, 1, 1, 50, 1, 0 },
      { "death", 0, 200, 10, 100, 0, 50, 0, -1, 0, 0, 0, 50, 0, 1 },
      { "invincible", 100, 200, 100, 100, 0, 50, 0, PILOT_INVINCIBLE, 100, 100, 0, 0, 0, 0 },
      /* A wreck with no armour left caught by a blast: nothing divides by zero. */
      { "zero armour, shield breaks", 10, 200, 0, 100, 0, 50, 5, -1, 0, 0, 0, 50, 0, 1 },
      { "zero armour and shield", 0, 200, 0, 100, 0, 50, 5, -1, 0, 0, 0, 0, 0, 1 },
   };
   for ( const Case &c : cases ) {
      Pilot *p = healthy( c.S, c.Smax, c.A, c.Amax );
      if ( c.flag >= 0 )
         pilot_setFlag( p, c.flag );
      Damage d = { c.type, 1., c.damage, c.disable };
      double r = pilot_hit( p, NULL, 0, &d, 1 );
      EXPECT_DOUBLE_EQ( r, c.result ) << c.what;
      EXPECT_DOUBLE_EQ( p->shield, c.shield ) << c.what;
      EXPECT_DOUBLE_EQ( p->armour, c.armour ) << c.what;
      EXPECT_DOUBLE_EQ( p->stress, c.stress ) << c.what;
      EXPECT_FALSE( isnan( p->stress ) ) << c.what;
      EXPECT_EQ( !!pilot_isFlag( p, PILOT_DISABLED ), c.disabled ) << c.what;
      EXPECT_EQ( !!pilot_isFlag( p, PILOT_DEAD ), c.dead ) << c.what;
   }
}

TEST_F( PilotDamage, StressAndShieldDelay )
{
   /* A hit that holds on the shield builds stress by how low the shield is. */
   Pilot *p = healthy( 100, 200, 100, 100 );
   Damage d = { 0, 1., 50., 40. };
   pilot_hit( p, NULL, 0, &d, 1 );
   EXPECT_DOUBLE_EQ( p->stress, 40. * ( 1. - ( 50. + 100. ) * 0.25 / 200. ) );
   EXPECT_DOUBLE_EQ( p->stimer, 0. );
   /* A hit reaching the armour with reset restarts the regeneration delay. */
   Pilot *q = healthy( 0, 200, 100, 100 );
   pilot_hit( q, NULL, 0, &d, 1 );
   EXPECT_DOUBLE_EQ( q->stimer, 3. );
   EXPECT_DOUBLE_EQ( q->sbonus, 3. );
   /* Armour damage keeps the old stress in proportion to the armour left. */
   q->stress = 20.;
   Damage a  = { 0, 1., 40., 0. };
   pilot_hit( q, NULL, 0, &a, 0 );
   EXPECT_DOUBLE_EQ( q->stress, 20. * 10. / 50. );
   /* Absorption: 0.3 of absorb and no penetration leaves 0.7 of the damage. */
   Pilot *r      = healthy( 0, 200, 100, 100 );
   r->dmg_absorb = 0.3;
   Damage b      = { 0, 0., 10., 0. };
   EXPECT_DOUBLE_EQ( pilot_hit( r, NULL, 0, &b, 0 ), 7. );
}

TEST_F( PilotDamage, KnockbackPushesAlongTheBody )
{
   Pilot *p    = healthy( 100, 200, 100, 100 );
   Solid *body = solid_create( 6., 0., NULL, NULL, 1 );
   vect_cset( &body->vel, 10., 0. );
   Damage d = { 0, 1., 50., 0. };
   pilot_hit( p, body, 0, &d, 0 );
   double k = 0.25 / 9. + 1. / 64.;
   EXPECT_NEAR( p->solid->vel.x, 10. * 0.5 * k, 1e-12 );
   EXPECT_NEAR( p->solid->vel.mod, 10. * 0.5 * k, 1e-12 );
   solid_free( body );
}

TEST_F( PilotDamage, PlayerStatistics )
{
   create( PILOT_PLAYER );
   Pilot *victim = healthy( 10, 200, 100, 100 );
   player.dmg_done_shield = player.dmg_done_armour = 0.;
   Damage d = { 0, 1., 30., 0. };
   pilot_hit( victim, NULL, PLAYER_ID, &d, 0 );
   EXPECT_DOUBLE_EQ( player.dmg_done_shield, 10. );
   EXPECT_NEAR( player.dmg_done_armour, 20., 1e-12 );
}

TEST_F( PilotDamage, AiTimersRunDownOnlyWhileAboveZero )
{
   Pilot *p    = healthy( 100, 100, 100, 100 );
   p->timer[0] = 1.5;
   p->timer[1] = -2.; /* the hyperspace sound's marks stay as they are */
   pilot_update( p, 1. );
   EXPECT_DOUBLE_EQ( p->timer[0], 0.5 );
   EXPECT_DOUBLE_EQ( p->timer[1], -2. );
   pilot_update( p, 1. );
   EXPECT_DOUBLE_EQ( p->timer[0], -0.5 );
   pilot_update( p, 1. );
   EXPECT_DOUBLE_EQ( p->timer[0], -0.5 );
   EXPECT_DOUBLE_EQ( p->timer[1], -2. );
}

TEST_F( PilotDamage, RecoveryTakesEightCubeRootsOfMass )
{
   Pilot *p = healthy( 0, 200, 100, 100 );
   Damage d = { 0, 1., 0., 150. };
   pilot_hit( p, NULL, 0, &d, 0 );
   ASSERT_TRUE( pilot_isFlag( p, PILOT_DISABLED ) );
   EXPECT_DOUBLE_EQ( p->dtimer, 32. ); /* 8 × ∛64 */
   for ( int i = 0; i < 31; i++ )
      pilot_update( p, 1. );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_DISABLED ) );
   /* A disabling hit takes D^0.8 seconds of progress back. */
   Damage nudge = { 0, 1., 0., 1. };
   pilot_hit( p, NULL, 0, &nudge, 0 );
   EXPECT_DOUBLE_EQ( p->dtimer_accum, 30. );
   p->stress = 0.;
   pilot_update( p, 1. );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_DISABLED ) );
   pilot_update( p, 1. );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_DISABLED ) );
   EXPECT_DOUBLE_EQ( p->stress, 0. );
}

TEST_F( PilotDamage, DeathSequenceRunsItsCourse )
{
   LogCapture log;
   Pilot     *p  = healthy( 0, 0, 10, 100 ); /* armour_max × shield_max = 0 */
   unsigned   id = p->id;
   Damage     d  = { 0, 1., 50., 0. };
   pilot_hit( p, NULL, 0, &d, 0 );
   ASSERT_TRUE( pilot_isFlag( p, PILOT_DEAD ) );
   EXPECT_DOUBLE_EQ( p->ptimer, 1. );
   /* Killing again does nothing. */
   pilot_dead( p, 0 );
   EXPECT_DOUBLE_EQ( p->ptimer, 1. );
   double t = 0.;
   while ( pilot_get( id ) != NULL && t < 2. ) {
      pilots_update( 0.01 );
      t += 0.01;
      if ( pilot_get( id ) != NULL && t < 0.79 )
         EXPECT_FALSE( pilot_isFlag( p, PILOT_EXPLODED_DONE ) ) << t;
   }
   EXPECT_NEAR( t, 1.0, 0.015 );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_EXPLODED ) );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_EXPLODED_DONE ) );
   EXPECT_TRUE( log.contains( "No debris special effects found." ) );
}

/*
 * The hyperspace state machine, on two systems joined by one jump whose
 * destination lies straight along +x on the map.
 */
class PilotJump : public PilotDamage {
protected:
   StarSystem  here = {}, there = {};
   AI_Profile  prof = {};
   StarSystem *saved_sys = NULL;

   void SetUp( void ) override
   {
      PilotDamage::SetUp();
      here.name  = (char *)"Here";
      there.name = (char *)"There";
      there.id   = 1;
      vect_cset( &there.pos, 100., 0. );
      here.jumps   = array_create( JumpPoint );
      JumpPoint jp = {};
      jp.target    = &there;
      jp.targetid  = 1;
      jp.radius    = 200.;
      array_push_back( &here.jumps, jp );
      saved_sys  = cur_system;
      cur_system = &here;
   }
   void TearDown( void ) override
   {
      cur_system = saved_sys;
      PilotDamage::TearDown();
      array_free( here.jumps );
   }
   Pilot *jumper( void )
   {
      Pilot *p                  = healthy( 100, 100, 100, 100 );
      p->ai                     = &prof;
      p->fuel                   = 100.;
      p->fuel_max               = 100.;
      p->fuel_consumption       = 10.;
      p->turn                   = 2.;
      p->stats.jump_distance    = 1.;
      p->stats.jump_delay       = 1.;
      p->nav_hyperspace         = 0;
      pilot_setFlag( p, PILOT_HYP_PREP );
      return p;
   }
   /* Steps until the pilot is gone or the time runs out; the time taken. */
   double runUntilGone( unsigned int id, double limit )
   {
      double t = 0.;
      while ( pilot_get( id ) != NULL && t < limit ) {
         pilots_update( 0.05 );
         t += 0.05;
      }
      return t;
   }
};

TEST_F( PilotJump, ConditionsNeedFuelTargetRangeAndNoBan )
{
   Pilot *p = jumper();
   EXPECT_TRUE( pilot_canJump( p ) );
   EXPECT_TRUE( space_canHyperspace( p ) );
   p->fuel = 10.; /* exactly one jump */
   EXPECT_TRUE( pilot_canJump( p ) );
   p->fuel = 9.9;
   EXPECT_FALSE( pilot_canJump( p ) );
   p->fuel = 100.;
   pilot_setFlag( p, PILOT_NOJUMP );
   EXPECT_FALSE( pilot_canJump( p ) );
   EXPECT_FALSE( space_canHyperspace( p ) );
   pilot_rmFlag( p, PILOT_NOJUMP );
   vect_cset( &p->solid->pos, 150., 150. ); /* √45000 > 200 */
   EXPECT_FALSE( pilot_canJump( p ) );
   p->stats.jump_distance = 1.1;
   EXPECT_TRUE( pilot_canJump( p ) );
}

TEST_F( PilotJump, AnAIPilotBrakesAlignsChargesAndLeaves )
{
   Pilot       *p  = jumper();
   unsigned int id = p->id;
   p->solid->dir   = 1.; /* must turn to face +x */
   pilots_update( 0.05 );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_HYP_BRAKE ) );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_HYP_BEGIN ) );
   /* Turning at 2 rad/s takes about half a second, then 3 s of charge and 5 of flight. */
   double t = runUntilGone( id, 20. );
   EXPECT_GT( t, 8.4 );
   EXPECT_LT( t, 9.2 );
}

TEST_F( PilotJump, StagesFollowTheTimers )
{
   Pilot *p = jumper();
   pilots_update( 0.05 );
   ASSERT_TRUE( pilot_isFlag( p, PILOT_HYP_BEGIN ) ); /* already facing +x */
   EXPECT_NEAR( p->ptimer, 3. - 0.05, 1e-9 );
   /* The charge is seen to run out by the think pass after the step that ends it. */
   for ( int i = 0; i < 61; i++ )
      pilots_update( 0.05 );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_HYPERSPACE ) );
   EXPECT_NEAR( p->ptimer, 5. - 0.05, 1e-6 );
   pilots_update( 0.05 );
   EXPECT_DOUBLE_EQ( p->solid->thrust, 2000. * 64. );
}

TEST_F( PilotJump, ExitOnlyJumpsNeverCharge )
{
   LogCapture log;
   here.jumps[0].flags |= JP_EXITONLY;
   Pilot *p = jumper();
   for ( int i = 0; i < 100; i++ )
      pilots_update( 0.05 );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_HYP_BEGIN ) );
   EXPECT_TRUE( log.contains( "trying to jump through exit-only jump from 'Here' to 'There'" ) );
}

TEST_F( PilotJump, InstantJumpSkipsBrakingAndCharging )
{
   Pilot *p                   = jumper();
   p->stats.misc_instant_jump = 1;
   vect_cset( &p->solid->vel, 300., 0. ); /* far from stopped */
   pilots_update( 0.05 );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_HYP_BEGIN ) );
   pilots_update( 0.05 );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_HYPERSPACE ) );
}

TEST_F( PilotJump, StrayingAbortsAndTheAfterburnerAbortsCharging )
{
   Pilot *p = jumper();
   pilots_update( 0.05 );
   ASSERT_TRUE( pilot_isFlag( p, PILOT_HYP_BEGIN ) );
   pilot_setFlag( p, PILOT_AFTERBURNER );
   pilots_update( 0.05 );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_HYP_PREP ) );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_HYP_BEGIN ) );

   Pilot *q = jumper();
   pilots_update( 0.05 );
   vect_cset( &q->solid->pos, 1000., 0. );
   q->ptimer = -1.; /* the charge has just run out: still no jump */
   pilots_update( 0.05 );
   EXPECT_FALSE( pilot_isFlag( q, PILOT_HYP_PREP ) );
   EXPECT_FALSE( pilot_isFlag( q, PILOT_HYPERSPACE ) );
}

TEST_F( PilotJump, LocalJumpCostsEnergyHalfTheHullAndFuel )
{
   Pilot *p  = jumper();
   p->energy = 50.;
   p->shield = 15.;
   p->armour = 7.;
   for ( int f : { PILOT_HYP_BRAKE, PILOT_HYP_BEGIN, PILOT_HYPERSPACE, PILOT_LOCALJUMP } )
      pilot_setFlag( p, f );
   p->ptimer = -0.1;
   pilots_update( 0.05 );
   ASSERT_NE( pilot_get( p->id ), nullptr );
   EXPECT_DOUBLE_EQ( p->energy, 0. );
   EXPECT_DOUBLE_EQ( p->shield, 8. );
   EXPECT_DOUBLE_EQ( p->armour, 4. );
   EXPECT_DOUBLE_EQ( p->fuel, 90. );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_HYP_END ) );
   for ( int f : { PILOT_HYP_PREP, PILOT_HYP_BEGIN, PILOT_HYPERSPACE, PILOT_LOCALJUMP } )
      EXPECT_FALSE( pilot_isFlag( p, f ) ) << f;
}

TEST_F( PilotJump, DisabledPilotsNeitherThinkNorJumpButStillMove )
{
   Pilot *p = jumper();
   pilot_setFlag( p, PILOT_DISABLED );
   pilot_setFlag( p, PILOT_DISABLED_PERM );
   vect_cset( &p->solid->vel, 10., 0. );
   for ( int i = 0; i < 10; i++ )
      pilots_update( 0.05 );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_HYP_BRAKE ) );
   EXPECT_GT( p->solid->pos.x, 0. );
   EXPECT_LT( p->solid->vel.mod, 10. ); /* slowing down */
}

TEST_F( PilotJump, ThePlayersJumpEndsWithTheArrivalFlag )
{
   create( PILOT_PLAYER );
   Pilot *p = player.p;
   p->ai    = &prof;
   p->fuel = p->fuel_max = 100.;
   /* The fixture hull has no armour of its own: without some it dies. */
   p->armour = p->armour_max = 100.;
   ss_statsInit( &p->stats );
   p->stats.jump_delay = 1.;
   p->nav_hyperspace   = 0;
   player_rmFlag( PLAYER_HYP_END );
   pilot_setFlag( p, PILOT_HYP_PREP );
   for ( int i = 0; i < 200 && !player_isFlag( PLAYER_HYP_END ); i++ )
      pilots_update( 0.05 );
   EXPECT_TRUE( player_isFlag( PLAYER_HYP_END ) );
   EXPECT_EQ( pilot_get( 1 ), p ); /* the player's pilot is not deleted */
   player_rmFlag( PLAYER_HYP_END );
}

TEST_F( PilotJump, AVolatileNebulaHurtsAllButLandingInvincibleAndHiddenShips )
{
   here.nebu_volatility = 10.;
   Pilot *plain = healthy( 100, 100, 100, 100 );
   Pilot *spared[3];
   int    flags[] = { PILOT_LANDING, PILOT_INVINCIBLE, PILOT_HIDE };
   for ( int i = 0; i < 3; i++ ) {
      spared[i] = healthy( 100, 100, 100, 100 );
      pilot_setFlag( spared[i], flags[i] );
   }
   space_update( 0.5 );
   EXPECT_DOUBLE_EQ( plain->shield, 95. );
   for ( Pilot *p : spared )
      EXPECT_DOUBLE_EQ( p->shield, 100. );
   /* A wreck at zero armour and shield takes nothing and stays sane. */
   plain->shield = plain->armour = 0.;
   space_update( 0.5 );
   EXPECT_DOUBLE_EQ( plain->armour, 0. );
   EXPECT_FALSE( isnan( plain->stress ) );
}

/*
 * The per-step update: slot timers, lock-ons, braking and the cooldown.
 */
TEST_F( PilotDamage, FireTimersRecoverSlowerWhenHot )
{
   Pilot *p = healthy( 100, 100, 100, 100 );
   Outfit gun = {};
   gun.type   = OUTFIT_TYPE_BOLT;
   struct {
      double T, left;
   } cases[] = { { 700., 0. }, { 950., 0.5 }, { 1200., 1. } };
   for ( const auto &c : cases ) {
      PilotOutfitSlot *s = p->outfits[3];
      s->outfit          = &gun;
      s->active          = 1;
      s->timer           = 1.;
      s->heat_T          = c.T;
      s->stimer          = -1.;
      pilot_update( p, 1. );
      EXPECT_NEAR( s->timer, c.left, 1e-9 ) << c.T;
   }
}

/* Line-aligned blocks fail while set: what a shortage of memory looks like
 * to the pilot update's list of live slots. */
static int lined_fail = 0;
extern "C" void *aligned_alloc( size_t align, size_t size )
{
   void *p = NULL;
   if ( lined_fail || posix_memalign( &p, align, size ) != 0 )
      return NULL;
   return p;
}

static int countOf( const std::string &text, const std::string &needle )
{
   int n = 0;
   for ( size_t at = text.find( needle ); at != std::string::npos; at = text.find( needle, at + 1 ) )
      n++;
   return n;
}

TEST_F( PilotDamage, ShortOfMemoryTheSlotsStillStepAndEachShortageIsReportedOnce )
{
   Pilot *p = healthy( 100, 100, 100, 100 );
   Outfit gun = {};
   gun.type   = OUTFIT_TYPE_BOLT;
   PilotOutfitSlot *s = p->outfits[3];
   s->outfit          = &gun;
   s->active          = 1;
   s->timer           = 2.;
   s->heat_T          = 700.;
   s->stimer          = -1.;
   free( p->outfits_live );
   p->outfits_live = NULL;
   LogCapture log;
   for ( int shortage = 0; shortage < 2; shortage++ ) {
      lined_fail = 1;
      for ( int i = 0; i < 3; i++ )
         pilot_update( p, 0.25 );
      lined_fail = 0;
      EXPECT_EQ( p->outfits_live, nullptr );
      /* Memory back: the next update lists the slots again. */
      pilot_update( p, 0.25 );
      ASSERT_NE( p->outfits_live, nullptr );
      EXPECT_EQ( p->outfits_live->n, 1 );
      free( p->outfits_live );
      p->outfits_live = NULL;
   }
   EXPECT_NEAR( s->timer, 0., 1e-9 );
   /* Each of the two shortages warned once: one line, one repeat. */
   log_reportRepeats();
   EXPECT_EQ( countOf( log.err(), "Out of Memory" ), 2 ) << log.err();
   EXPECT_TRUE( log.contains( "Repeated 1 more times: Warning: [pilot_liveSlots] Out of Memory" ) )
      << log.err();
}

TEST_F( PilotDamage, SeekersLockOnInTheArcAndLoseHalfTheTimeLeavingIt )
{
   Outfit ammo, launcher;
   seeker( &ammo, &launcher );
   launcher.u.lau.arc = 0.5;
   Pilot *p = healthy( 100, 100, 100, 100 );
   Pilot *t = healthy( 100, 100, 100, 100 );
   vect_cset( &t->solid->pos, 1000., 0. ); /* dead ahead */
   PilotOutfitSlot *s      = p->outfits[3];
   s->outfit               = &launcher;
   s->active               = 1;
   s->stimer               = -1.;
   s->u.ammo.outfit        = &ammo;
   s->u.ammo.lockon_timer  = 2.;
   p->target               = t->id;
   for ( int i = 0; i < 5; i++ )
      pilot_update( p, 0.5 );
   EXPECT_EQ( s->u.ammo.in_arc, 1 );
   EXPECT_NEAR( s->u.ammo.lockon_timer, -0.5, 1e-9 ); /* locked, above the floor of -L/3 */
   pilot_update( p, 0.5 );
   EXPECT_NEAR( s->u.ammo.lockon_timer, -2. / 3., 1e-9 );
   pilot_update( p, 0.5 );
   EXPECT_NEAR( s->u.ammo.lockon_timer, -2. / 3., 1e-9 );
   vect_cset( &t->solid->pos, -1000., 0. ); /* behind */
   t->solid->vel = p->solid->vel;
   for ( int i = 0; i < 2; i++ )
      pilot_update( p, 0.5 );
   EXPECT_EQ( s->u.ammo.in_arc, 0 );
   EXPECT_NEAR( s->u.ammo.lockon_timer, -2. / 3. + 1. + 1., 1e-9 ); /* crossing 0 adds L/2 */
   /* A vanished target resets the lock-on. */
   pilot_delete( t );
   pilot_update( p, 0.1 );
   EXPECT_EQ( p->target, p->id );
   EXPECT_DOUBLE_EQ( s->u.ammo.lockon_timer, 2. );
}

/* A lock-on hook that puts the pilot's target somewhere else. */
static int moveTargetBehind( void *data, const HookParam *param, int claims )
{
   (void)param;
   (void)claims;
   vect_cset( &( (Pilot *)data )->solid->pos, -1000., 0. );
   return 0;
}

TEST_F( PilotDamage, SeekersLaterInTheUpdateAimAsItBeganThoughALockOnHookMovedTheTarget )
{
   Outfit ammo, launcher, arced;
   seeker( &ammo, &launcher );
   arced                 = launcher;
   arced.u.lau.arc       = 0.5;
   create( PILOT_PLAYER ); /* hooks run only while there is a player */
   Pilot *p = healthy( 100, 100, 100, 100 );
   Pilot *t = healthy( 100, 100, 100, 100 );
   vect_cset( &t->solid->pos, 1000., 0. ); /* dead ahead */
   p->target = t->id;
   struct {
      const Outfit *outfit;
      double        lockon;
   } slots[] = { { &launcher, 0.2 }, { &arced, 2. } }; /* the first locks on this step */
   for ( int i = 0; i < 2; i++ ) {
      PilotOutfitSlot *s     = p->outfits[2 + i];
      s->outfit              = slots[i].outfit;
      s->active              = 1;
      s->stimer              = -1.;
      s->u.ammo.outfit       = &ammo;
      s->u.ammo.lockon_timer = slots[i].lockon;
   }
   uint64_t  id = hook_addCallback( moveTargetBehind, t, "pilot" );
   PilotHook h  = { PILOT_HOOK_LOCKON, (unsigned int)id };
   p->hooks     = array_create( PilotHook );
   array_push_back( &p->hooks, h );

   pilot_update( p, 0.5 );
   EXPECT_DOUBLE_EQ( t->solid->pos.x, -1000. ); /* the hook ran */
   EXPECT_EQ( p->outfits[3]->u.ammo.in_arc, 1 );
   EXPECT_NEAR( p->outfits[3]->u.ammo.lockon_timer, 1.5, 1e-9 );
   pilot_update( p, 0.5 ); /* now it is behind */
   EXPECT_EQ( p->outfits[3]->u.ammo.in_arc, 0 );
   hook_cleanup();
}

/* What a lock-on hook does to the pilot's outfits: fits or removes a bolt. */
struct RefitByHook {
   Pilot           *p;
   PilotOutfitSlot *slot;
   const Outfit    *fit; /* null: remove */
};
static int refitByHook( void *data, const HookParam *param, int claims )
{
   (void)param;
   (void)claims;
   RefitByHook *r = (RefitByHook *)data;
   if ( r->fit == NULL )
      pilot_rmOutfitRaw( r->p, r->slot );
   else {
      pilot_addOutfitRaw( r->p, r->fit, r->slot );
      r->slot->timer = 1.;
   }
   return 0;
}

/* The update steps only the slots holding a switched or fired outfit; what
 * is fitted or removed, between updates or by a script in the middle of
 * one, counts as a walk over every slot would meet it. */
TEST_F( PilotDamage, SlotsFittedOrRemovedCountFromWhereTheUpdateIs )
{
   Outfit ammo, launcher, gun = {};
   seeker( &ammo, &launcher );
   gun.type = OUTFIT_TYPE_BOLT;
   create( PILOT_PLAYER ); /* hooks run only while there is a player */
   const struct {
      int    slot;       /* refitted by the hook: before or after the launcher (2) */
      int    fitted;     /* holds a bolt before the update */
      int    fit;        /* the hook fits a bolt, else removes it */
      double left;       /* the slot's fire timer after the update */
   } cases[] = {
      { 3, 1, 0, 1. },   /* removed ahead of the walk: not stepped */
      { 3, 0, 1, 0.5 },  /* fitted ahead of the walk: stepped */
      { 0, 0, 1, 1. },   /* fitted behind it: not stepped */
      { 0, 1, 0, 0.5 },  /* removed behind it: was stepped */
   };
   for ( const auto &c : cases ) {
      Pilot *p = healthy( 100, 100, 100, 100 );
      Pilot *t = healthy( 100, 100, 100, 100 );
      p->target = t->id;
      pilot_update( p, 0.1 ); /* the live slots are listed by now */
      PilotOutfitSlot *s = p->outfits[2], *r = p->outfits[c.slot];
      pilot_addOutfitRaw( p, &launcher, s );
      s->stimer              = -1.;
      s->u.ammo.outfit       = &ammo;
      s->u.ammo.lockon_timer = 0.2; /* locks on in the next step */
      if ( c.fitted ) {
         pilot_addOutfitRaw( p, &gun, r );
         r->stimer = -1.;
         r->timer  = 1.;
      }
      RefitByHook refit = { p, r, c.fit ? &gun : NULL };
      uint64_t    id    = hook_addCallback( refitByHook, &refit, "pilot" );
      p->hooks          = array_create( PilotHook );
      array_push_back( &p->hooks, ( PilotHook{ PILOT_HOOK_LOCKON, (unsigned int)id } ) );

      pilot_update( p, 0.5 );
      /* The hook ran, and the launcher was stepped once. */
      EXPECT_NEAR( s->u.ammo.lockon_timer, -0.3, 1e-9 ) << c.slot << c.fit;
      EXPECT_NEAR( r->timer, c.left, 1e-9 ) << c.slot << c.fit;
      /* What the hook left is stepped from the next update on. */
      pilot_update( p, 0.25 );
      EXPECT_NEAR( r->timer, c.fit ? c.left - 0.25 : c.left, 1e-9 ) << c.slot << c.fit;
      hook_cleanup();
   }
}

/* However many of a pilot's slots are live, and wherever they lie among
 * the empty and idle ones, each is stepped once an update: the list of
 * them has room for every one. */
TEST_F( PilotDamage, EveryLiveSlotIsSteppedOnceHoweverManyThereAre )
{
   Outfit gun  = {};
   gun.type    = OUTFIT_TYPE_BOLT;
   ShipSlot ws = {};
   for ( int n : { 0, 1, 7, 8, 9, 24 } ) {
      while ( array_size( ship.slots_weapon ) < 2 * n + 1 )
         array_push_back( &ship.slots_weapon, ws );
      Pilot *p = healthy( 100, 100, 100, 100 );
      pilot_update( p, 0.1 ); /* lists the live slots: none yet */
      /* Every other weapon slot fitted, from the second one on. */
      for ( int i = 0; i < n; i++ ) {
         PilotOutfitSlot *s = p->outfit_weapon + 2 * i + 1;
         pilot_addOutfitRaw( p, &gun, s );
         s->stimer = -1.;
         s->timer  = 1.;
      }
      pilot_update( p, 0.25 );
      pilot_update( p, 0.25 );
      for ( int i = 0; i < array_size( p->outfit_weapon ); i++ ) {
         const PilotOutfitSlot *s = &p->outfit_weapon[i];
         EXPECT_NEAR( s->timer, ( i % 2 == 1 && i < 2 * n ) ? 0.5 : 0., 1e-9 )
            << n << " live, slot " << i;
      }
   }
}

/* A launcher and a fighter bay reload one round per reload time, up to
 * what they hold, and then keep no time towards the next round. */
TEST_F( PilotDamage, LaunchersAndBaysReloadOneRoundPerReloadTimeUpToWhatTheyHold )
{
   Outfit missile = {}, launcher = {}, fighter = {}, bay = {};
   missile.type               = OUTFIT_TYPE_AMMO;
   launcher.type              = OUTFIT_TYPE_LAUNCHER;
   launcher.u.lau.ammo        = &missile;
   launcher.u.lau.amount      = 3;
   launcher.u.lau.reload_time = 1.;
   fighter.type               = OUTFIT_TYPE_FIGHTER;
   bay.type                   = OUTFIT_TYPE_FIGHTER_BAY;
   bay.u.bay.amount           = 3;
   bay.u.bay.reload_time      = 1.;
   struct Case {
      Outfit *outfit, *ammo;
   } cases[] = { { &launcher, &missile }, { &bay, &fighter } };
   ship.armour = 100.; /* Rounds added recompute the stats from the hull. */
   /* Seconds flown, in steps of a quarter: rounds held and reload time kept. */
   struct Point {
      int    steps, held;
      double kept;
   } points[] = { { 3, 0, 0.75 }, { 1, 1, 0. }, { 6, 2, 0.5 }, { 2, 3, 0. }, { 8, 3, 0. } };
   for ( const Case &c : cases ) {
      Pilot           *p = healthy( 100, 100, 100, 100 );
      PilotOutfitSlot *s = p->outfit_weapon;
      ASSERT_EQ( pilot_addOutfitRaw( p, c.outfit, s ), 0 );
      s->active          = 1;
      s->stimer          = -1.;
      s->u.ammo.outfit   = c.ammo;
      s->u.ammo.quantity = 0;
      for ( const Point &at : points ) {
         for ( int i = 0; i < at.steps; i++ )
            pilot_update( p, 0.25 );
         EXPECT_EQ( s->u.ammo.quantity, at.held ) << c.outfit->type;
         EXPECT_NEAR( s->rtimer, at.kept, 1e-9 ) << c.outfit->type;
      }
      EXPECT_FALSE( pilot_isFlag( p, PILOT_DEAD ) );
   }
}

/* Launchers and fighter bays read the second line of their slot: the list
 * of live slots and the weapon sets say which slots they are, and a set
 * follows a slot that was refitted once it fires. */
TEST_F( PilotDamage, TheSlotsThatUseAmmunitionAreKnownToTheLiveListAndTheWeaponSets )
{
   Outfit gun = {}, beam = {}, missile = {}, launcher = {}, bay = {};
   gun.type            = OUTFIT_TYPE_BOLT;
   beam.type           = OUTFIT_TYPE_BEAM;
   missile.type        = OUTFIT_TYPE_AMMO;
   launcher.type       = OUTFIT_TYPE_TURRET_LAUNCHER;
   launcher.u.lau.ammo = &missile;
   bay.type            = OUTFIT_TYPE_FIGHTER_BAY;
   struct Case {
      Outfit *outfit;
      int     ammo;
   } cases[] = { { &gun, 0 }, { &launcher, 1 }, { &beam, 0 }, { &bay, 1 }, { &gun, 0 } };
   const int n = sizeof( cases ) / sizeof( cases[0] );
   ShipSlot  ws = {};
   while ( array_size( ship.slots_weapon ) < n )
      array_push_back( &ship.slots_weapon, ws );
   Pilot *p = healthy( 100, 100, 100, 100 );
   for ( int i = 0; i < n; i++ ) {
      PilotOutfitSlot *s = &p->outfit_weapon[i];
      ASSERT_EQ( pilot_addOutfitRaw( p, cases[i].outfit, s ), 0 );
      s->active = 1;
      s->stimer = -1.;
      s->timer  = 10.; /* Nothing fires. */
      EXPECT_EQ( pilot_slotUsesAmmo( s ), cases[i].ammo ) << i;
      pilot_weapSetAdd( p, 0, s, 0 );
   }
   pilot_update( p, 0.1 );
   const PilotLiveSlots *live = p->outfits_live;
   ASSERT_NE( live, nullptr );
   ASSERT_EQ( live->n, n );
   PilotWeaponSet *set = &p->weapon_sets[0];
   ASSERT_EQ( array_size( set->slots ), n );
   for ( int k = 0; k < n; k++ ) {
      EXPECT_EQ( (int)( live->ammo >> k & 1 ), pilot_slotUsesAmmo( live->slot[k] ) ) << k;
      EXPECT_EQ( set->slots[k].ammo, pilot_slotUsesAmmo( set->slots[k].slot ) ) << k;
   }
   /* A gun becomes a launcher and a launcher a gun: the set learns it when
    * it fires, and the refit lists the live slots anew. */
   Outfit *refit[2] = { &launcher, &gun };
   for ( int i = 0; i < 2; i++ ) {
      PilotOutfitSlot *s = &p->outfit_weapon[i];
      pilot_rmOutfitRaw( p, s );
      ASSERT_EQ( pilot_addOutfitRaw( p, refit[i], s ), 0 );
      s->active = 1;
      s->stimer = -1.;
      s->timer  = 10.;
   }
   EXPECT_EQ( pilot_weapSetFire( p, set, -1 ), 0 );
   EXPECT_EQ( set->slots[0].ammo, 1 );
   EXPECT_EQ( set->slots[1].ammo, 0 );
   EXPECT_EQ( p->outfits_live, nullptr );
   pilot_update( p, 0.1 );
   live = p->outfits_live;
   ASSERT_NE( live, nullptr );
   for ( int k = 0; k < live->n; k++ )
      EXPECT_EQ( (int)( live->ammo >> k & 1 ), pilot_slotUsesAmmo( live->slot[k] ) ) << k;
}

TEST_F( PilotDamage, BrakingTurnsAboutOrUsesReverseThrust )
{
   Pilot *p  = healthy( 100, 100, 100, 100 );
   p->thrust = 100.;
   p->speed  = 200.;
   p->turn   = 1.;
   vect_cset( &p->solid->vel, 5., 0. );
   EXPECT_EQ( pilot_brake( p ), 1 ); /* speed 5 counts as stopped */
   EXPECT_DOUBLE_EQ( p->solid->thrust, 0. );
   /* Flying +x facing +x: turning about first, so no thrust yet. */
   vect_cset( &p->solid->vel, 100., 0. );
   p->solid->dir = 0.;
   EXPECT_EQ( pilot_brake( p ), 0 );
   EXPECT_DOUBLE_EQ( p->solid->thrust, 0. );
   EXPECT_GT( p->solid->dir_vel, 0. );
   /* With strong reverse thrusters, facing the way of travel: reverse at once. */
   p->stats.misc_reverse_thrust = 1;
   p->thrust                    = 10000.;
   EXPECT_EQ( pilot_brake( p ), 0 );
   EXPECT_DOUBLE_EQ( p->solid->thrust, -0.4 * 10000. );
   /* Weak ones: turning about is faster. */
   p->thrust = 100.;
   pilot_brake( p );
   EXPECT_DOUBLE_EQ( p->solid->thrust, 0. );
}

TEST_F( PilotDamage, CooldownLastsByTheMeanTemperature )
{
   struct {
      double T, factor;
   } cases[] = { { 250., 1. }, { 500., 2. } };
   for ( const auto &c : cases ) {
      Pilot *p                = healthy( 100, 100, 100, 100 );
      p->base_mass            = 64.;
      p->heat_C               = 1.;
      p->heat_T               = c.T;
      p->stats.cooldown_time  = 1.5;
      for ( int i = 0; i < array_size( p->outfits ); i++ )
         p->outfits[i]->heat_T = c.T;
      pilot_cooldown( p );
      ASSERT_TRUE( pilot_isFlag( p, PILOT_COOLDOWN ) );
      EXPECT_NEAR( p->cdelay, c.factor * ( 5. + 8. / 2. ), 1e-9 ) << c.T;
      EXPECT_NEAR( p->ctimer, 1.5 * p->cdelay, 1e-9 ) << c.T;
   }
   /* A moving pilot brakes first. */
   Pilot *m = healthy( 100, 100, 100, 100 );
   vect_cset( &m->solid->vel, 50., 0. );
   pilot_cooldown( m );
   EXPECT_FALSE( pilot_isFlag( m, PILOT_COOLDOWN ) );
   EXPECT_TRUE( pilot_isFlag( m, PILOT_BRAKING ) );
   EXPECT_TRUE( pilot_isFlag( m, PILOT_COOLDOWN_BRAKE ) );
}

TEST_F( PilotDamage, ACompletedCooldownLeavesEverythingAtSpaceTemperature )
{
   Pilot *p               = healthy( 100, 100, 100, 100 );
   p->heat_C              = 1.;
   p->heat_T              = 600.;
   p->stats.cooldown_time = 1.;
   pilot_cooldown( p );
   double total = p->ctimer;
   for ( double t = 0.; t < total + 0.2; t += 0.1 )
      pilot_update( p, 0.1 );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_COOLDOWN ) );
   EXPECT_DOUBLE_EQ( p->heat_T, 250. );
}

TEST_F( PilotDamage, TakingOffEndsWithoutMovingOnThatStep )
{
   Pilot *p = pilot_get( create( PILOT_TAKEOFF ) );
   ss_statsInit( &p->stats );
   vect_cset( &p->solid->vel, 10., 0. );
   for ( int i = 0; i < 29; i++ )
      pilot_update( p, 0.1 ); /* 2 × 1.5 s of take-off */
   EXPECT_TRUE( pilot_isFlag( p, PILOT_TAKEOFF ) );
   double x = p->solid->pos.x;
   pilot_update( p, 0.2 );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_TAKEOFF ) );
   EXPECT_DOUBLE_EQ( p->solid->pos.x, x );
}

/*
 * Kills by the player cost standing with the victim's faction, unless its AI
 * memory says otherwise; the kill is counted either way.
 */
#include <physfs.h>

#include "qlua.h"
#include "qorv.h"

class PilotKill : public PilotDamage {
protected:
   void SetUp( void ) override
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/faction/ok", NULL, 1 ) );
      lua_init();
      LogCapture quiet;
      ASSERT_EQ( factions_load(), 0 );
      PilotDamage::SetUp();
   }
   void TearDown( void ) override
   {
      PilotDamage::TearDown();
      factions_free();
      lua_exit();
      PHYSFS_deinit();
   }
};

TEST_F( PilotKill, ThePlayersKillCostsStandingUnlessTheAIForbidsIt )
{
   create( PILOT_PLAYER );
   int64_t beta          = faction_get( "Beta" );
   player.ships_destroyed = 0;
   AI_Profile prof        = {};
   prof.env               = qlua_newEnv( 1 );
   lua_newtable( qorvL );
   qlua_setenv( prof.env, "__mem" );

   for ( int forbid : { 0, 1 } ) {
      faction_setPlayer( beta, 0. );
      Pilot *v     = healthy( 0, 100, 10, 100 );
      v->faction   = beta;
      v->base_mass = 100.;
      v->ai        = &prof;
      qlua_getenv( prof.env, "__mem" );
      lua_newtable( qorvL );
      lua_pushboolean( qorvL, forbid );
      lua_setfield( qorvL, -2, "nofactionhit" );
      lua_rawseti( qorvL, -2, v->id );
      lua_pop( qorvL, 1 );
      Damage d = { 0, 1., 50., 0. };
      pilot_hit( v, NULL, PLAYER_ID, &d, 0 );
      EXPECT_DOUBLE_EQ( faction_getPlayer( beta ), forbid ? 0. : -10. ) << forbid;
      EXPECT_EQ( player.ships_destroyed, forbid ? 2u : 1u );
      v->ai = NULL;
   }
   qlua_freeEnv( prof.env );
}

/* The AI memory is its script's own table: the kill's look at it never runs
 * a metamethod the script put there (nothing would end a looping one out of
 * any script call), nor takes a memory stack that is no table for one. */
TEST_F( PilotKill, TheKillReadsTheAIMemoryRaw )
{
   create( PILOT_PLAYER );
   int64_t    beta = faction_get( "Beta" );
   AI_Profile prof = {};
   prof.env        = qlua_newEnv( 1 );
   const char *cases[] = {
      "__mem = { [%u] = setmetatable( {}, { __index = function() while true do end end } ) }",
      "__mem = setmetatable( {}, { __index = function() while true do end end } )",
      "__mem = 5",
   };
   for ( const char *fmt : cases ) {
      SCOPED_TRACE( fmt );
      faction_setPlayer( beta, 0. );
      Pilot *v     = healthy( 0, 100, 10, 100 );
      v->faction   = beta;
      v->base_mass = 100.;
      v->ai        = &prof;
      char code[256];
      snprintf( code, sizeof( code ), fmt, v->id );
      ASSERT_EQ( qlua_dobufenv( prof.env, code, strlen( code ), "=mem" ), 0 );
      int status = testutil_runBounded(
         [&]() {
            Damage d = { 0, 1., 50., 0. };
            pilot_hit( v, NULL, PLAYER_ID, &d, 0 );
            /* No memory says otherwise: the kill costs standing. */
            return ( faction_getPlayer( beta ) == -10. ) ? 0 : 1;
         },
         60 );
      EXPECT_EQ( status, 0 ) << "-1: the kill froze; past 128: a crash";
      v->ai = NULL;
   }
   qlua_freeEnv( prof.env );
}

TEST_F( PilotDamage, FlyingShipsScoopUpWhatFloatsInReach )
{
   Texture sheet{};
   sheet.sx = sheet.sy = 1.;
   sheet.sw = sheet.sh = 50.; /* reach 40 */
   ship.gfx_space      = &sheet;
   Commodity ore{};
   ore.name         = (char *)"Ore";
   gatherable_stack = array_create( Gatherable );
   const struct {
      double x;
      int    disabled, left;
   } cases[] = { { 30., 0, 0 }, { 45., 0, 1 }, { 30., 1, 1 } };
   for ( const auto &c : cases ) {
      Pilot     *p = healthy( 100, 100, 100, 100 );
      Gatherable g{};
      g.type     = &ore;
      g.quantity = 3;
      g.lifetime = 100.;
      vect_cset( &g.pos, c.x, 0. );
      array_push_back( &gatherable_stack, g );
      if ( c.disabled ) {
         p->dtimer = 60.; /* stays disabled through the step */
         pilot_setFlag( p, PILOT_DISABLED );
      }
      pilot_update( p, 0.01 );
      EXPECT_EQ( array_size( gatherable_stack ), c.left ) << c.x;
      EXPECT_EQ( pilot_cargoOwned( p, &ore ), c.left ? 0 : 3 ) << c.x;
      array_erase( &gatherable_stack, array_begin( gatherable_stack ),
                   array_end( gatherable_stack ) );
   }
   array_free( gatherable_stack );
   gatherable_stack = NULL;
   ship.gfx_space   = NULL;
}
