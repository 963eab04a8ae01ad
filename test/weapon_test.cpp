/*
 * Projectiles without a window: creation figures, aiming, who a shot may
 * hit, the layer update's fading, expiry and beam heat, hits on the
 * player's side, asteroids and freeing.  Pilots, outfits and sprites are
 * built by hand; sprites carry only collision maps.  One case fires the
 * bundled pack's own guns between its own ships.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <vector>

#include "array.h"
#include "asteroid.h"
#include "camera.h"
#include "collision.h"
#include "collision_fixture.h"
#include "damagetype.h"
#include "faction.h"
#include "load.h"
#include "mat4.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "opengl_tex.h"
#include "opengl_vbo.h"
#include "outfit.h"
#include "pilot.h"
#include "pilot_weapon.h"
#include "player.h"
#include "render.h"
#include "rng.h"
#include "ship.h"
#include "shipstats.h"
#include "space.h"
#include "spfx.h"
#include "testutil.h"
#include "weapon_fixture.h"
#include "weapon.h"

namespace {

std::vector<std::string> solid( int n )
{
   return std::vector<std::string>( n, std::string( n, '#' ) );
}

class Weapons : public ::testing::Test {
protected:
   MaskTex hull{ solid( 16 ) };
   MaskTex shot{ solid( 2 ) };
   MaskTex rock{ solid( 8 ) };
   Ship    ship{};
   StarSystem sys{};
   Asteroid   rockAst{};
   Outfit  bolt{}, turret{}, beam{}, launcher{}, ammo{}, armour{};
   LogCapture log; /* Unloaded factions warn when asked about. */

   void SetUp( void ) override
   {
      rng_seed( 7 );
      pilot_stack   = array_create( Pilot * );
      ship.gfx_space = &hull.tex;

      bolt.name           = (char *)"Gun";
      bolt.type           = OUTFIT_TYPE_BOLT;
      bolt.u.blt.speed    = 500.;
      bolt.u.blt.range    = 1000.;
      bolt.u.blt.falloff  = 600.;
      bolt.u.blt.swivel   = 0.;
      bolt.u.blt.dmg      = Damage{ 0, 0., 10., 0. };
      bolt.u.blt.gfx_space = &shot.tex;
      bolt.u.blt.sound = bolt.u.blt.sound_hit = -1;
      bolt.u.blt.spfx_armour = bolt.u.blt.spfx_shield = -1;
      turret               = bolt;
      turret.type          = OUTFIT_TYPE_TURRET_BOLT;
      turret.u.blt.swivel  = M_PI;

      beam.name            = (char *)"Ray";
      beam.type            = OUTFIT_TYPE_BEAM;
      beam.u.bem.range     = 500.;
      beam.u.bem.duration  = 3.;
      beam.u.bem.turn      = 1.;
      beam.u.bem.dmg       = Damage{ 0, 0., 10., 0. };
      beam.u.bem.sound = beam.u.bem.sound_off = beam.u.bem.sound_warmup = -1;
      beam.u.bem.spfx_armour = beam.u.bem.spfx_shield = -1;

      ammo.name            = (char *)"Dart";
      ammo.type            = OUTFIT_TYPE_AMMO;
      ammo.mass            = 2.;
      ammo.u.amm.duration  = 5.;
      ammo.u.amm.speed     = 300.;
      ammo.u.amm.turn      = 2.;
      ammo.u.amm.ai        = AMMO_AI_SEEK;
      ammo.u.amm.dmg       = Damage{ 0, 0., 30., 0. };
      ammo.u.amm.gfx_space = &shot.tex;
      ammo.u.amm.sound = ammo.u.amm.sound_hit = -1;
      ammo.u.amm.spfx_armour = ammo.u.amm.spfx_shield = -1;
      launcher.name        = (char *)"Rack";
      launcher.type        = OUTFIT_TYPE_LAUNCHER;
      launcher.u.lau.ammo  = &ammo;
      launcher.u.lau.swivel = 0.;

      armour.name = (char *)"Plate";
      armour.type = OUTFIT_TYPE_MODIFICATION;

      dtype_types = array_create( DamageType );
      DamageType kinetic{};
      kinetic.name  = strdup( "kinetic" );
      kinetic.sdam  = 1.;
      kinetic.adam  = 1.;
      kinetic.sstat = SS_TYPE_NIL;
      kinetic.astat = SS_TYPE_NIL;
      array_push_back( &dtype_types, kinetic );

      player         = Player_t{};
      gl_screen.logical_w = 0; /* No view: everything is off screen. */
      gl_screen.logical_h = 0;
   }
   void TearDown( void ) override
   {
      weapon_exit();
      if ( cur_system == &sys ) {
         cur_system = NULL;
         array_free( sys.asteroids );
         array_free( asteroid_types[0].gfxs );
         array_free( asteroid_types );
         asteroid_types = NULL;
      }
      weapon_clear();
      array_free( wbackLayer );
      array_free( wfrontLayer );
      wbackLayer = wfrontLayer = NULL;
      player.p = NULL;
      pilots_free();
      dtype_free();
   }

   Pilot *addPilot( unsigned int id, int64_t faction, double x, double y )
   {
      return fixture_addPilot( id, faction, x, y, &ship );
   }

   /* Makes the current system one field holding one drifting asteroid at
    * (300, 0) with that armour. */
   Asteroid &placeRock( double armour )
   {
      rockAst        = Asteroid{};
      rockAst.state  = ASTEROID_DRIFTING;
      rockAst.armour = armour;
      vect_cset( &rockAst.pos, 300., 0. );
      AsteroidField fld{};
      fld.asteroids = &rockAst;
      fld.nb        = 1;
      sys           = StarSystem{};
      sys.rdr_range_mod = 1.;
      sys.asteroids = array_create( AsteroidField );
      array_push_back( &sys.asteroids, fld );
      AsteroidType at{};
      at.gfxs = array_create( Texture * );
      array_push_back( &at.gfxs, &rock.tex );
      asteroid_types = array_create( AsteroidType );
      array_push_back( &asteroid_types, at );
      cur_system = &sys;
      return rockAst;
   }

   Weapon *fire( const Outfit *o, const Pilot *from, unsigned int target, double dir = 0.,
                 double T = 250. )
   {
      weapon_add( o, &from->solid->pos, &from->solid->vel, from, target, T, dir, 0. );
      Weapon **l = ( from->id == PLAYER_ID ) ? wfrontLayer : wbackLayer;
      return l[array_size( l ) - 1];
   }

   /* Appends a weapon made by weapon_create to the back layer. */
   void pushBack( Weapon *w )
   {
      if ( wbackLayer == NULL )
         wbackLayer = array_create( Weapon * );
      array_push_back( &wbackLayer, w );
   }

   /* A projectile of o placed over pilot p, as if it had flown there. */
   Weapon *shotAt( const Outfit *o, const Pilot *from, unsigned int target, const Pilot *p )
   {
      Weapon *w = fire( o, from, target );
      vect_cset( &w->solid->pos, p->solid->pos.x, p->solid->pos.y );
      return w;
   }
};

} // namespace

TEST_F( Weapons, NonWeaponOutfitIsRefusedWithAWarning )
{
   Pilot *p = addPilot( 2, 5, 0., 0. );
   weapon_add( &armour, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   weapon_add( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   EXPECT_EQ( array_size( wbackLayer ), 0 );
   EXPECT_TRUE( log.contains( "Trying to create a Weapon from a non-Weapon type Outfit" ) );
}

TEST_F( Weapons, BoltFiguresAndLayers )
{
   Pilot  *pl  = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot  *ai  = addPilot( 2, 5, 100., 0. );
   Weapon *w   = fire( &bolt, pl, pl->id, 0.5 );
   EXPECT_DOUBLE_EQ( w->timer, 2. );
   EXPECT_DOUBLE_EQ( w->life, 2. );
   EXPECT_DOUBLE_EQ( w->falloff, 0.8 );
   EXPECT_DOUBLE_EQ( w->strength, 1. );
   EXPECT_DOUBLE_EQ( w->solid->dir, 0.5 );
   EXPECT_NEAR( w->solid->vel.x, 500. * cos( 0.5 ), 1e-9 );
   EXPECT_EQ( array_size( wfrontLayer ), 1 );
   fire( &bolt, ai, ai->id );
   EXPECT_EQ( array_size( wbackLayer ), 1 );
}

TEST_F( Weapons, TheRadarBufferHoldsBothLayersCapacities )
{
   Pilot *pl = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot *ai = addPilot( 2, 5, 100., 0. );
   for ( int i = 0; i < 5; i++ ) {
      fire( &bolt, pl, pl->id );
      fire( &bolt, ai, ai->id );
      EXPECT_EQ( weapon_vboSize, array_capacity( wfrontLayer ) + array_capacity( wbackLayer ) );
      EXPECT_NE( weapon_vboData, nullptr );
   }
   EXPECT_EQ( weapon_vbo, nullptr ); /* No GL here. */
   weapon_exit();
   EXPECT_EQ( weapon_vboData, nullptr );
   EXPECT_EQ( weapon_vboSize, 0u );
}

TEST_F( Weapons, HeatSpreadsShotsWithinTwoSigma )
{
   Pilot *p = addPilot( 2, 5, 0., 0. );
   for ( double T : { 300., 500. } )
      EXPECT_DOUBLE_EQ( fire( &bolt, p, p->id, 1., T )->solid->dir, 1. ) << T;
   double lo = 0., hi = 0.;
   for ( int i = 0; i < 400; i++ ) {
      double d = angle_diff( 1., fire( &bolt, p, p->id, 1., 1400. )->solid->dir );
      lo       = fmin( lo, d );
      hi       = fmax( hi, d );
   }
   double limit = 2. * 0.6632251157578453;
   EXPECT_GE( lo, -limit - 1e-9 );
   EXPECT_LE( hi, limit + 1e-9 );
   EXPECT_LT( lo, -0.5 * limit );
   EXPECT_GT( hi, 0.5 * limit );
}

TEST_F( Weapons, SwivelLimitsTheAimOnTheTargetsSide )
{
   Pilot *p = addPilot( 2, 5, 0., 0. );
   Pilot *t = addPilot( 3, 6, 0., 300. ); /* 90 degrees left of the nose. */
   bolt.u.blt.swivel = 0.2;
   EXPECT_NEAR( fire( &bolt, p, t->id, 0. )->solid->dir, 0.2, 1e-12 );
   t->solid->pos.y = -300.;
   EXPECT_NEAR( fire( &bolt, p, t->id, 0. )->solid->dir, 2. * M_PI - 0.2, 1e-12 );
   /* Turret conversion opens the cone all the way. */
   p->stats.turret_conversion = 1;
   EXPECT_NEAR( fire( &bolt, p, t->id, 0. )->solid->dir, 1.5 * M_PI, 1e-12 );
}

TEST_F( Weapons, MissileLifetimeAndLockOnCounts )
{
   Pilot *p = addPilot( 2, 5, 0., 0. );
   Pilot *t = addPilot( 3, 6, 500., 0. );
   p->stats.launch_range = 1.2;
   Weapon *w             = fire( &launcher, p, t->id );
   EXPECT_DOUBLE_EQ( w->timer, 6. );
   EXPECT_EQ( w->outfit, &ammo );
   EXPECT_EQ( w->launcher, &launcher );
   EXPECT_EQ( w->think, think_seeker );
   EXPECT_EQ( t->lockons, 1 );
   EXPECT_EQ( t->projectiles, 1 );
   w->flags |= WEAPON_FLAG_DESTROYED;
   EXPECT_EQ( weapons_purgeLayer( &wbackLayer ), 1 );
   EXPECT_EQ( t->lockons, 0 );
   EXPECT_EQ( t->projectiles, 0 );
}

TEST_F( Weapons, BoltFadesAfterItsFalloffAndExpires )
{
   Pilot  *p = addPilot( 2, 5, 0., 0. );
   Weapon *w = fire( &bolt, p, p->id );
   struct {
      double dt, strength;
   } steps[] = { { 1.0, 1. }, { 0.2, 1. }, { 0.4, 0.5 }, { 0.3, 0.125 } };
   for ( auto &s : steps ) {
      weapons_updateLayer( WEAPON_LAYER_BG, s.dt );
      EXPECT_NEAR( w->strength, s.strength, 1e-9 );
   }
   EXPECT_FALSE( w->flags & WEAPON_FLAG_DESTROYED );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.2 );
   EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );
   EXPECT_EQ( weapons_purgeLayer( &wbackLayer ), 1 );
   EXPECT_EQ( array_size( wbackLayer ), 0 );
}

TEST_F( Weapons, PurgeFreesTheSpentAndKeepsTheOrderOfTheRest )
{
   Pilot *p = addPilot( 2, 5, 0., 0. );
   const struct {
      const char *spent; /* 'x' for a spent shot, '.' for a live one */
   } cases[] = { { "x" }, { "." }, { "x.x.." }, { "..xx.x" }, { "xxxx" }, { ".x.x.x.x" } };
   for ( const auto &c : cases ) {
      std::vector<Weapon *> live;
      int                   nspent = 0;
      for ( const char *k = c.spent; *k != '\0'; k++ ) {
         Weapon *w = fire( &bolt, p, p->id );
         if ( *k == 'x' ) {
            w->flags |= WEAPON_FLAG_DESTROYED;
            nspent++;
         } else
            live.push_back( w );
      }
      EXPECT_EQ( weapons_purgeLayer( &wbackLayer ), nspent ) << c.spent;
      ASSERT_EQ( array_size( wbackLayer ), (int)live.size() ) << c.spent;
      for ( size_t i = 0; i < live.size(); i++ )
         EXPECT_EQ( wbackLayer[i], live[i] ) << c.spent;
      for ( Weapon *w : live )
         w->flags |= WEAPON_FLAG_DESTROYED;
      EXPECT_EQ( weapons_purgeLayer( &wbackLayer ), (int)live.size() );
   }
}

TEST_F( Weapons, WhoAShotMayHit )
{
   Pilot *pl      = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot *ai      = addPilot( 2, 5, 0., 500. );
   Pilot *friendo = addPilot( 3, 5, 200., 500. );
   Pilot *neutral = addPilot( 4, 6, 200., 0. );

   /* Never a pilot of the shot's own faction, even its target. */
   ai->target = friendo->id;
   EXPECT_EQ( weapon_checkPilCollide( shotAt( &bolt, ai, friendo->id, friendo ), friendo, 0.1 ), 0 );

   /* The player's bolt passes through a neutral, untargeted, non-hostile pilot... */
   Weapon *w = shotAt( &bolt, pl, pl->id, neutral );
   EXPECT_EQ( weapon_checkPilCollide( w, neutral, 0.1 ), 0 );
   EXPECT_FALSE( w->flags & WEAPON_FLAG_DESTROYED );
   /* ...and hits it once the player targets it. */
   pl->target = neutral->id;
   EXPECT_EQ( weapon_checkPilCollide( w, neutral, 0.1 ), 1 );
   EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );

   /* Hostile pilots are fair game for the player without targeting. */
   pl->target = pl->id;
   pilot_setFlag( neutral, PILOT_HOSTILE );
   EXPECT_EQ( weapon_checkPilCollide( shotAt( &bolt, pl, pl->id, neutral ), neutral, 0.1 ), 1 );
   /* Unless the pilot is immune to the player. */
   pilot_setFlag( neutral, PILOT_INVINC_PLAYER );
   EXPECT_EQ( weapon_checkPilCollide( shotAt( &bolt, pl, pl->id, neutral ), neutral, 0.1 ), 0 );
   pilot_rmFlag( neutral, PILOT_INVINC_PLAYER );

   /* The shooter itself, invincible, hidden, landing and dead pilots are never hit. */
   EXPECT_EQ( weapon_checkPilCollide( shotAt( &bolt, pl, pl->id, pl ), pl, 0.1 ), 0 );
   for ( int f : { PILOT_INVINCIBLE, PILOT_HIDE, PILOT_LANDING, PILOT_TAKEOFF, PILOT_DEAD } ) {
      pilot_setFlag( neutral, f );
      EXPECT_EQ( weapon_checkPilCollide( shotAt( &bolt, pl, pl->id, neutral ), neutral, 0.1 ), 0 )
         << f;
      pilot_rmFlag( neutral, f );
   }

   /* An AI's shot hits whatever its shooter targets. */
   ai->target = neutral->id;
   EXPECT_EQ( weapon_checkPilCollide( shotAt( &bolt, ai, neutral->id, neutral ), neutral, 0.1 ), 1 );
}

TEST_F( Weapons, GuidedMissileOnlyHitsItsTarget )
{
   Pilot *pl = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot *a  = addPilot( 2, 6, 200., 0. );
   Pilot *b  = addPilot( 3, 6, 400., 0. );
   pilot_setFlag( a, PILOT_HOSTILE );
   pilot_setFlag( b, PILOT_HOSTILE );
   pl->target = b->id;
   Weapon *w  = shotAt( &launcher, pl, b->id, a );
   EXPECT_EQ( weapon_checkPilCollide( w, a, 0.1 ), 0 );
   vect_cset( &w->solid->pos, 400., 0. );
   EXPECT_EQ( weapon_checkPilCollide( w, b, 0.1 ), 1 );
   /* An unguided rocket hits whoever it meets. */
   ammo.u.amm.ai = AMMO_AI_UNGUIDED;
   EXPECT_EQ( weapon_checkPilCollide( shotAt( &launcher, pl, b->id, a ), a, 0.1 ), 1 );
}

TEST_F( Weapons, LayerUpdateStopsABoltAtTheFirstPilotInStackOrder )
{
   Pilot *pl = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot *a  = addPilot( 2, 6, 300., 0. );
   Pilot *b  = addPilot( 3, 6, 300., 4. ); /* Overlapping a. */
   /* Both may be hit; a hit on a (the player's target) clears its
    * friendly flag, a hit on b would leave it alone. */
   pl->target = a->id;
   pilot_setFlag( a, PILOT_FRIENDLY );
   pilot_setFlag( b, PILOT_HOSTILE );
   Weapon *w = shotAt( &bolt, pl, pl->id, b );
   weapons_updateLayer( WEAPON_LAYER_FG, 0.01 );
   EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );
   EXPECT_FALSE( pilot_isFlag( a, PILOT_FRIENDLY ) );
   EXPECT_EQ( player.enemies, 1 );
   /* A shot far from everyone flies on. */
   Weapon *far = fire( &bolt, pl, pl->id, M_PI );
   weapons_updateLayer( WEAPON_LAYER_FG, 0.01 );
   EXPECT_FALSE( far->flags & WEAPON_FLAG_DESTROYED );
   EXPECT_NEAR( far->solid->pos.x, -5., 1e-9 );
}

TEST_F( Weapons, OffScreenAiFireOnlyTestsItsTargets )
{
   Pilot *pl = addPilot( PLAYER_ID, FACTION_PLAYER, 500., 0. );
   Pilot *ai = addPilot( 2, 5, 0., 0. );
   Pilot *t  = addPilot( 3, 6, 900., 0. );
   ai->target = t->id;
   pilot_setFlag( ai, PILOT_HOSTILE ); /* Its fire may hit the player. */
   Weapon *w = shotAt( &bolt, ai, t->id, pl );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.001 );
   EXPECT_FALSE( w->flags & WEAPON_FLAG_DESTROYED );
   /* In view, the same shot is tested against everyone. */
   gl_screen.logical_w = 1280;
   gl_screen.logical_h = 720;
   vect_cset( &w->solid->pos, 500., 0. );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.001 );
   EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );
}

TEST_F( Weapons, HitsByThePlayerSideMakeAPilotHostileAfterNinePercent )
{
   Pilot *pl = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot *p  = addPilot( 2, 6, 300., 0. );
   weapon_hitAI( p, pl, 9. ); /* 9 % of 100. */
   EXPECT_NEAR( p->player_damage, 0.09, 1e-12 );
   EXPECT_FALSE( pilot_isFlag( p, PILOT_HOSTILE ) );
   EXPECT_EQ( player.enemies, 0 );
   weapon_hitAI( p, pl, 1. );
   EXPECT_TRUE( pilot_isFlag( p, PILOT_HOSTILE ) );
   EXPECT_EQ( player.enemies, 1 );
   /* Already hostile: counted once. */
   weapon_hitAI( p, pl, 5. );
   EXPECT_EQ( player.enemies, 1 );

   /* The player's target reacts to the first hit, and a disabled one counts as such. */
   Pilot *q = addPilot( 3, 6, 300., 0. );
   pilot_setFlag( q, PILOT_DISABLED );
   pilot_setFlag( q, PILOT_FRIENDLY );
   pl->target = q->id;
   weapon_hitAI( q, pl, 1. );
   EXPECT_TRUE( pilot_isFlag( q, PILOT_HOSTILE ) );
   EXPECT_FALSE( pilot_isFlag( q, PILOT_FRIENDLY ) );
   EXPECT_EQ( player.enemies, 2 );
   EXPECT_EQ( player.enemies_disabled, 1 );

   /* A ship with no capacity at all takes no share rather than infinity. */
   Pilot *hulk      = addPilot( 4, 6, 300., 0. );
   hulk->shield_max = hulk->armour_max = 0.;
   weapon_hitAI( hulk, pl, 5. );
   EXPECT_EQ( hulk->player_damage, 0. );
}

TEST_F( Weapons, BeamLifetimeFollowsTheMountsHeat )
{
   Pilot          *p = addPilot( 2, 5, 0., 0. );
   ShipSlot        sslot{}; /* Mount at the centre. */
   PilotOutfitSlot slot{};
   slot.sslot  = &sslot;
   slot.outfit = &beam;
   slot.heat_C = 1.;
   struct {
      double T, left;
   } cases[] = { { 300., 2.9 }, { 800., 2.8 }, { 1100., -1. }, { 1200., -1. } };
   for ( auto &c : cases ) {
      Weapon *w = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
      w->mount  = &slot;
      slot.heat_T = c.T;
      pushBack( w );
      weapons_updateLayer( WEAPON_LAYER_BG, 0.1 );
      if ( c.left < 0. )
         EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED ) << c.T;
      else {
         EXPECT_FALSE( w->flags & WEAPON_FLAG_DESTROYED ) << c.T;
         EXPECT_NEAR( w->timer, c.left, 1e-9 ) << c.T;
      }
      weapon_clear();
   }
}

TEST_F( Weapons, BeamEndsWhenItsShooterIsGone )
{
   Pilot  *p = addPilot( 2, 5, 0., 0. );
   Weapon *w = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   pushBack( w );
   pilot_setFlag( p, PILOT_DELETE );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.1 );
   EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );
}

TEST_F( Weapons, BeamDamageModifiersKeepTheTurretConversionOfCreation )
{
   Pilot *p                   = addPilot( 2, 5, 0., 0. );
   p->stats.turret_conversion = 1;
   p->stats.tur_damage        = 2.;
   p->stats.fwd_damage        = 0.5;
   Weapon *w = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   EXPECT_DOUBLE_EQ( w->dam_mod, 2. );
   pushBack( w );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.1 );
   EXPECT_DOUBLE_EQ( w->dam_mod, 2. );
}

TEST_F( Weapons, BeamEffectTimerCycles )
{
   Pilot  *p = addPilot( 2, 5, 0., 0. );
   Weapon *w = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   pushBack( w );
   struct {
      double start, after;
   } cases[] = { { 0.5, 0.45 }, { 0.02, -1. }, { -1., 0.1 }, { -2., 0.1 } };
   for ( auto &c : cases ) {
      w->effect_timer = c.start;
      weapons_updateLayer( WEAPON_LAYER_BG, 0.05 );
      EXPECT_NEAR( w->effect_timer, c.after, 1e-12 ) << c.start;
   }
}

TEST_F( Weapons, AnEndingBeamHandsItsSoundToTheNearestSilentTwin )
{
   Pilot  *p    = addPilot( 2, 5, 0., 0. );
   Outfit  other = beam;
   other.u.bem.sound = 3; /* A different sound: never an heir. */
   Weapon *a    = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   Weapon *far  = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   Weapon *near = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   Weapon *odd  = weapon_create( &other, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   vect_cset( &far->solid->pos, 900., 0. );
   vect_cset( &near->solid->pos, 100., 0. );
   vect_cset( &odd->solid->pos, 10., 0. );
   for ( Weapon *w : { a, far, near, odd } )
      pushBack( w );
   a->voice = 42;
   a->flags |= WEAPON_FLAG_DESTROYED;
   EXPECT_EQ( weapons_purgeLayer( &wbackLayer ), 1 );
   EXPECT_EQ( near->voice, 42 );
   EXPECT_EQ( far->voice, -1 );
   EXPECT_EQ( odd->voice, -1 );
}

TEST_F( Weapons, SeekerWithoutTrackCannotTurnAndWithoutTargetStopsSteering )
{
   Pilot *p = addPilot( 2, 5, 0., 0. );
   Pilot *t = addPilot( 3, 6, 0., 500. );
   Weapon *w = fire( &launcher, p, t->id );
   /* The shooter is gone: no sensor tracks the target. */
   pilot_setFlag( p, PILOT_DELETE );
   think_seeker( w, 0.1 );
   EXPECT_EQ( w->solid->dir_vel, 0. );
   EXPECT_NEAR( w->solid->dir_target, 0.5 * M_PI, 1e-12 );
   /* The target is gone too: no thrust, no turning, but it flies on. */
   w->solid->thrust = 5.;
   pilot_setFlag( t, PILOT_DELETE );
   double vx = w->solid->vel.x;
   think_seeker( w, 0.1 );
   EXPECT_EQ( w->solid->thrust, 0. );
   EXPECT_EQ( w->solid->dir_vel, 0. );
   EXPECT_EQ( w->solid->vel.x, vx );
}

TEST_F( Weapons, TheLayerUpdateSteersSeekersAndSamplesTheirTrails )
{
   /* Outlives the test: the trail lingers until it has aged out. */
   static TrailSpec spec = {};
   spec.ttl              = 1.;
   for ( TrailStyle &st : spec.style ) {
      st.col.a = 1.f;
      st.scale = 1.f;
   }
   ammo.u.amm.trail_spec = &spec;
   launcher.u.lau.rdr_range     = 1000.;
   launcher.u.lau.rdr_range_max = 2000.;
   Pilot *p  = addPilot( 2, 5, 0., 0. );
   Pilot *t  = addPilot( 3, 6, 0., 500. );
   t->heat_T = 250.; /* Seen as far as the launcher's range says. */
   Weapon *missile = fire( &launcher, p, t->id );
   Weapon *bolt1   = fire( &bolt, p, t->id );
   ammo.u.amm.trail_spec = NULL;
   ASSERT_NE( missile->trail, nullptr );
   EXPECT_EQ( missile->solid->dir_vel, 0. );
   for ( int i = 0; i < 3; i++ )
      weapons_updateLayer( WEAPON_LAYER_BG, 0.05 );
   /* The target lies to the left of its nose: it turns towards it. */
   EXPECT_GT( missile->solid->dir_vel, 0. );
   EXPECT_GT( missile->solid->dir, 0. );
   EXPECT_GE( trail_size( missile->trail ), 2u );
   EXPECT_EQ( trail_at( missile->trail, missile->trail->iwrite - 1 ).x,
              (float)missile->solid->pos.x );
   /* A bolt flies straight. */
   EXPECT_EQ( bolt1->solid->dir_vel, 0. );
   EXPECT_EQ( bolt1->trail, nullptr );
}

TEST_F( Weapons, AsteroidHitsDamageOnlyUntilTheyExplode )
{
   Asteroid &a = placeRock( 15. );

   Pilot  *p = addPilot( 2, 5, 0., 0. );
   Weapon *w = fire( &bolt, p, p->id );
   vect_cset( &w->solid->pos, 300., 0. );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.01 );
   EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );
   EXPECT_DOUBLE_EQ( a.armour, 5. );
   EXPECT_EQ( a.state, ASTEROID_DRIFTING );
   w = fire( &bolt, p, p->id );
   vect_cset( &w->solid->pos, 300., 0. );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.01 );
   EXPECT_EQ( a.state, ASTEROID_EXPLODING );
   EXPECT_DOUBLE_EQ( a.armour, -5. );
   /* An exploding asteroid stops the bolt but takes no more damage. */
   w = fire( &bolt, p, p->id );
   vect_cset( &w->solid->pos, 300., 0. );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.01 );
   EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );
   EXPECT_DOUBLE_EQ( a.armour, -5. );

}

TEST_F( Weapons, NearbySearchHitsExactlyWhatTestingEveryPilotHits )
{
   /* Ships scattered over several index cells, bolts everywhere: a bolt is
    * spent exactly when some ship's sprite overlaps it. */
   MaskTex round( disc( 48 ) );
   ship.gfx_space = &round.tex;
   Pilot *pl      = addPilot( PLAYER_ID, FACTION_PLAYER, -5000., -5000. );
   for ( int i = 0; i < 60; i++ )
      pilot_setFlag( addPilot( 2 + i, 6, randfp() * 1500., randfp() * 1500. ), PILOT_HOSTILE );
   std::vector<int> expect;
   for ( int i = 0; i < 600; i++ ) {
      Weapon *w = fire( &bolt, pl, pl->id, randfp() * 2. * M_PI );
      vect_cset( &w->solid->pos, randfp() * 1500., randfp() * 1500. );
      int hit = 0;
      for ( int k = 1; k < array_size( pilot_stack ) && !hit; k++ ) {
         Vec2 c;
         hit = CollideSprite( &shot.tex, 0, 0, &w->solid->pos, &round.tex, 0, 0,
                              &pilot_stack[k]->solid->pos, &c );
      }
      expect.push_back( hit );
   }
   weapons_updateLayer( WEAPON_LAYER_FG, 0. );
   int hits = 0;
   for ( int i = 0; i < array_size( wfrontLayer ); i++ ) {
      EXPECT_EQ( ( wfrontLayer[i]->flags & WEAPON_FLAG_DESTROYED ) != 0, expect[i] != 0 ) << i;
      hits += expect[i];
   }
   EXPECT_GT( hits, 10 );
}

namespace {

/* Present only in sanitizer builds. */
extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

/* Drawing under Xvfb into an off-screen frame, camera at the origin. */
class WeaponRender : public Weapons {
protected:
   static inline GLuint fbo = 0, fbo_tex = 0;
   Texture             *white = NULL;

   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      ASSERT_EQ( gl_fboCreate( &fbo, &fbo_tex, gl_screen.pixel_w, gl_screen.pixel_h ), 1 );
      render_init();
      spfx_load();
   }
   static void TearDownTestSuite( void )
   {
      spfx_free();
      render_exit();
      glDeleteFramebuffers( 1, &fbo );
      glDeleteTextures( 1, &fbo_tex );
      gl_screen.cur_fbo = 0;
      testutil_glStop();
   }
   void SetUp( void ) override
   {
      if ( __lsan_disable != NULL )
         __lsan_disable();
      int w = gl_screen.logical_w, h = gl_screen.logical_h;
      Weapons::SetUp();
      gl_screen.logical_w = w;
      gl_screen.logical_h = h;
      gl_screen.cur_fbo   = fbo;
      glBindFramebuffer( GL_FRAMEBUFFER, fbo );
      glClearColor( 0., 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT );
      gl_setCamera( 0., 0., 1. );
      std::vector<float> px( 8 * 8 * 4, 1.f );
      white = gl_loadImageData( px.data(), 8, 8, 1, 1, NULL );
      bolt.u.blt.gfx_space = white;
   }
   void TearDown( void ) override
   {
      Weapons::TearDown();
      for ( int i = 0; i < 300; i++ )
         spfx_update( 0.02, 0.02 );
      spfx_clear();
      gl_freeTexture( white );
      glFinish();
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
   /* The brightest red value in a box of the frame. */
   static int brightest( int x, int y, int w, int h )
   {
      std::vector<unsigned char> buf( w * h * 4 );
      glReadPixels( x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buf.data() );
      int m = 0;
      for ( int i = 0; i < w * h; i++ )
         m = std::max( m, (int)buf[4 * i] );
      return m;
   }
};

} // namespace

TEST_F( WeaponRender, BoltsDrawAtTheirPlaceAndFadeWithTheirStrength )
{
   Pilot  *p  = addPilot( 2, 5, 0., 0. );
   Weapon *w  = fire( &bolt, p, p->id );
   int     cx = gl_screen.pixel_w / 2, cy = gl_screen.pixel_h / 2;
   weapon_render( w, 0. );
   EXPECT_GT( brightest( cx - 3, cy - 3, 6, 6 ), 240 );
   EXPECT_EQ( brightest( cx + 20, cy - 3, 20, 6 ), 0 );

   glClear( GL_COLOR_BUFFER_BIT );
   w->strength = 0.5;
   weapon_render( w, 0. );
   int half = brightest( cx - 3, cy - 3, 6, 6 );
   EXPECT_GT( half, 100 );
   EXPECT_LT( half, 230 );

   /* A destroyed bolt is not drawn. */
   glClear( GL_COLOR_BUFFER_BIT );
   w->flags |= WEAPON_FLAG_DESTROYED;
   weapon_render( w, 0. );
   EXPECT_EQ( brightest( cx - 3, cy - 3, 6, 6 ), 0 );
}

TEST_F( WeaponRender, BeamsRunFromTheirOriginAlongTheirDirection )
{
   Pilot *p             = addPilot( 2, 5, 0., 0. );
   beam.u.bem.width     = 9.f;
   beam.u.bem.range     = 300.;
   beam.u.bem.colour    = Colour{ 1.f, 0.5f, 0.2f, 1.f };
   Weapon *w = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   pushBack( w );
   int cx = gl_screen.pixel_w / 2, cy = gl_screen.pixel_h / 2;
   weapon_render( w, 0.1 );
   EXPECT_DOUBLE_EQ( w->anim, 0.1 );
   weapons_updateLayer( WEAPON_LAYER_BG, 0. );
   EXPECT_NE( weapon_vbo, nullptr ); /* Sized for the radar, with a context. */
   EXPECT_GT( brightest( cx + 100, cy - 2, 100, 4 ), 20 );
   EXPECT_EQ( brightest( cx - 200, cy - 2, 150, 4 ), 0 ); /* Nothing behind it. */
   EXPECT_EQ( brightest( cx + 320, cy - 2, 100, 4 ), 0 ); /* Nothing past its range. */
   EXPECT_EQ( brightest( cx + 100, cy + 30, 100, 4 ), 0 ); /* Nothing beside it. */
}

/* A layer's bolts are queued and drawn together, yet a beam goes over the
 * bolts before it and under those after it, as when each is drawn in turn. */
TEST_F( WeaponRender, ALayerDrawnTogetherLooksAsDrawnInTurn )
{
   Pilot *p          = addPilot( 2, 5, 0., 0. );
   beam.u.bem.width  = 9.f;
   beam.u.bem.range  = 300.;
   beam.u.bem.colour = Colour{ 0.2f, 0.5f, 1.f, 1.f };
   const double xs[] = { 0., 40., 80., 120., 160. };
   Weapon      *w[6];
   for ( int i = 0; i < 5; i++ ) {
      if ( i == 2 ) {
         w[5] = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
         pushBack( w[5] );
      }
      w[i]               = fire( &bolt, p, p->id );
      w[i]->solid->pos.x = xs[i];
      w[i]->strength     = 0.4 + 0.1 * i;
   }
   ASSERT_EQ( array_size( wbackLayer ), 6 );
   int  W = gl_screen.pixel_w, H = gl_screen.pixel_h;
   auto picture = [&]( bool together ) {
      glClear( GL_COLOR_BUFFER_BIT );
      if ( together )
         weapons_render( WEAPON_LAYER_BG, 0. );
      else
         for ( int i = 0; i < array_size( wbackLayer ); i++ )
            weapon_render( wbackLayer[i], 0. );
      std::vector<unsigned char> px( (size_t)W * H * 4 );
      glReadPixels( 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      return px;
   };
   auto inTurn   = picture( false );
   auto together = picture( true );
   auto d        = testutil_comparePixels( inTurn, together, W, H, "shots-in-turn.png",
                                           "shots-together.png" );
   EXPECT_GT( d.lit, 2000 );
   EXPECT_EQ( d.differ, 0 );
}

/* Draw calls made while counting (a layer's draws, not the checks'). */
long                  drawCalls       = 0;
PFNGLDRAWARRAYSPROC   realDrawArrays   = NULL;
PFNGLDRAWELEMENTSPROC realDrawElements = NULL;

void GLAD_API_PTR countDrawArrays( GLenum mode, GLint first, GLsizei count )
{
   drawCalls++;
   realDrawArrays( mode, first, count );
}

void GLAD_API_PTR countDrawElements( GLenum mode, GLsizei count, GLenum type, const void *indices )
{
   drawCalls++;
   realDrawElements( mode, count, type, indices );
}

/* Draws a layer together, counting its draw calls. */
long countedLayerDraws( int layer )
{
   drawCalls        = 0;
   realDrawArrays   = glad_glDrawArrays;
   realDrawElements = glad_glDrawElements;
   glad_glDrawArrays   = countDrawArrays;
   glad_glDrawElements = countDrawElements;
   weapons_render( layer, 0. );
   glad_glDrawArrays   = realDrawArrays;
   glad_glDrawElements = realDrawElements;
   return drawCalls;
}

/*
 * The beams of a layer drawn together are queued with its bolts: beams of
 * one style that nothing queued after them meets share one draw, and where
 * a bolt and a beam overlap they are drawn in the layer's order, so the
 * picture is exactly that of drawing each shot in turn.  Beams half
 * transparent, bolts white: any swap where they overlap shows.
 */
TEST_F( WeaponRender, QueuedBeamsShareDrawsAndKeepTheOrderOfWhatOverlaps )
{
   Pilot *p          = addPilot( 2, 5, 0., 0. );
   beam.u.bem.width  = 12.f;
   beam.u.bem.range  = 300.;
   beam.u.bem.colour = Colour{ 0.2f, 0.5f, 1.f, 0.6f };
   Outfit wave       = beam;
   int    subs       = ( gl_screen.caps & OPENGL_SUBROUTINES ) != 0;
   wave.u.bem.shader = 1;
   /* A shot: a beam (of the wave style when wavy) from (x, y) along dir,
    * or a bolt at (x, y). */
   struct Shot {
      bool   isBeam, wavy;
      double x, y, dir;
   };
   const struct {
      const char       *what;
      std::vector<Shot> shots;
      long              draws; /* drawing the layer together */
   } cases[] = {
      { "beams apart share one draw",
        { { true, false, -300., -200., 0. }, { true, false, -300., 0., 0.3 },
          { true, false, -300., 200., -0.2 } },
        1 },
      { "a bolt over a beam and a beam over the bolt",
        { { true, false, -100., 0., 0. }, { false, false, 50., 0., 0. },
          { true, false, -100., 2., 0.02 } },
        3 },
      { "a bolt elsewhere leaves the beams one draw",
        { { true, false, -300., -100., 0. }, { false, false, 0., 250., 0. },
          { true, false, -300., 100., 0. }, { false, false, 10., 250., 0. } },
        2 },
      { "a beam crossing another comes after it",
        { { true, false, -100., 0., 0. }, { true, false, 0., -100., M_PI / 2. } },
        1 },
      { "styles apart are runs of their own",
        { { true, false, -300., -100., 0. }, { true, true, -300., 100., 0. },
          { true, false, -300., 200., 0. } },
        subs ? 2 : 1 },
      { "a beam over a beam of another style keeps its place",
        { { true, false, -100., 0., 0. }, { true, true, -100., 4., 0. },
          { true, false, -100., 8., 0. } },
        subs ? 3 : 1 },
   };
   int W = gl_screen.pixel_w, H = gl_screen.pixel_h;
   for ( const auto &c : cases ) {
      weapon_clear();
      for ( const Shot &sh : c.shots ) {
         Weapon *w;
         if ( sh.isBeam ) {
            w = weapon_create( sh.wavy ? &wave : &beam, &p->solid->pos, &p->solid->vel, p,
                               p->id, 250., sh.dir, 0. );
            pushBack( w );
            w->anim = 0.4;
            w->r    = 0.3f;
         } else
            w = fire( &bolt, p, p->id );
         vect_cset( &w->solid->pos, sh.x, sh.y );
         w->solid->dir = sh.dir;
      }
      auto picture = [&]( bool together ) {
         glClear( GL_COLOR_BUFFER_BIT );
         long draws = 0;
         if ( together )
            draws = countedLayerDraws( WEAPON_LAYER_BG );
         else
            for ( int i = 0; i < array_size( wbackLayer ); i++ )
               weapon_render( wbackLayer[i], 0. );
         std::vector<unsigned char> px( (size_t)W * H * 4 );
         glReadPixels( 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
         return std::make_pair( draws, px );
      };
      auto inTurn   = picture( false );
      auto together = picture( true );
      EXPECT_EQ( together.first, c.draws ) << c.what;
      auto d = testutil_comparePixels( inTurn.second, together.second, W, H,
                                       "beams-in-turn.png", "beams-together.png" );
      EXPECT_GT( d.lit, 1000 ) << c.what;
      EXPECT_EQ( d.differ, 0 ) << c.what;
   }
   weapon_clear(); /* before the wave outfit goes */
}

/*
 * Each beam style drawn through the weapon drawing (by the program made for
 * that style, and queued with its layer by the program drawing that style's
 * beams together) gives exactly the pixels of the program of every style
 * with the style's subroutine set, and no two styles look alike: each style
 * has its own program and keeps its look.
 */
TEST_F( WeaponRender, BeamStylesKeepTheirPixelsInTheirOwnPrograms )
{
   const Shader_beam *shd = &shaders.beam;
   if ( shd->program == 0 )
      GTEST_SKIP() << "no beam shader";
   shaders_ready( shd->program ); /* its subroutine indices */
   int subs    = ( gl_screen.caps & OPENGL_SUBROUTINES ) && shd->beam_func >= 0;
   int nstyles = subs ? 7 : 1; /* without subroutines only the plain style is drawn */
   Pilot *p          = addPilot( 2, 5, 0., 0. );
   beam.u.bem.width  = 60.f;
   beam.u.bem.range  = 560.;
   beam.u.bem.colour = Colour{ 0.9f, 0.4f, 0.2f, 1.f };
   int                                     w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   std::vector<std::vector<unsigned char>> own( nstyles );
   std::vector<unsigned char>              shared( (size_t)w * h * 4 );
   for ( int k = 0; k < nstyles; k++ ) {
      GLuint sub        = ( &shd->beam_default )[k];
      beam.u.bem.shader = subs ? k : 0;
      Weapon *wp = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0.3, 0. );
      pushBack( wp );
      wp->r = 0.37f;

      glClear( GL_COLOR_BUFFER_BIT );
      weapon_render( wp, 0.85 );
      own[k].resize( shared.size() );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, own[k].data() );

      /* The same beam queued with its layer, drawn by the program that
       * draws the beams of its style together. */
      glClear( GL_COLOR_BUFFER_BIT );
      weapons_render( WEAPON_LAYER_BG, 0. );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, shared.data() );
      TestutilPixelDiff q =
         testutil_comparePixels( own[k], shared, w, h, "beam_own.png", "beam_queued.png" );
      EXPECT_EQ( q.differ, 0 ) << "style " << k << " drawn otherwise when queued";
      wp->flags |= WEAPON_FLAG_DESTROYED; /* out of the next style's layer */

      /* The same beam through the program of every style. */
      glClear( GL_COLOR_BUFFER_BIT );
      double x, y, z = gl_cameraZoom();
      gl_gameToScreenCoords( &x, &y, wp->solid->pos.x, wp->solid->pos.y );
      Matrix4 H = gl_view_matrix;
      gl_Matrix4_Translate( &H, x, y );
      gl_Matrix4_Rotate2d( &H, wp->solid->dir );
      gl_Matrix4_Translate( &H, 0., -0.5 * beam.u.bem.width * z );
      gl_Matrix4_Scale( &H, beam.u.bem.range * z, beam.u.bem.width * z );
      glUseProgram( shd->program );
      if ( subs )
         glUniformSubroutinesuiv( GL_FRAGMENT_SHADER, 1, &sub );
      glEnableVertexAttribArray( shd->vertex );
      gl_vboActivateAttribOffset( gl_squareVBO, shd->vertex, 2, GL_FLOAT, 0 );
      gl_Matrix4_Uniform( shd->projection, &H );
      const Colour &c = beam.u.bem.colour;
      glUniform4f( shd->color, c.r, c.g, c.b, c.a );
      glUniform2f( shd->dimensions, (GLfloat)beam.u.bem.range, beam.u.bem.width );
      glUniform1f( shd->dt, (GLfloat)wp->anim );
      glUniform1f( shd->r, wp->r );
      glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
      glDisableVertexAttribArray( shd->vertex );
      glUseProgram( 0 );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, shared.data() );

      TestutilPixelDiff d =
         testutil_comparePixels( own[k], shared, w, h, "beam_own.png", "beam_shared.png" );
      EXPECT_GT( d.lit, 2000 ) << "style " << k;
      EXPECT_EQ( d.differ, 0 ) << "style " << k << " drawn otherwise by its own program";
   }
   for ( int k = 1; k < nstyles; k++ )
      for ( int j = 0; j < k; j++ )
         EXPECT_TRUE( own[k] != own[j] ) << "styles " << j << " and " << k << " look alike";
   EXPECT_FALSE( log.contains( "could not be made" ) ) << log.err();
   EXPECT_EQ( nstyles, 7 ) << "the driver has no subroutines: only the plain style was compared";
}

/*
 * Loading makes both programs of a beam style (one beam, queued beams)
 * only for the styles of the loaded beam outfits; afterwards a beam of any
 * style draws without building a program, one of a style no outfit has
 * queued or not with the program of every style, lit as its own would be.
 */
TEST_F( WeaponRender, LoadingMakesOnlyTheLoadedBeamStylesAndNoDrawMakesMore )
{
   ASSERT_TRUE( gl_screen.caps & OPENGL_SUBROUTINES );
   ASSERT_NE( shaders.beam.program, 0u );
   spfx_free(); /* forgets the style programs the suite made so far */
   spfx_load();
   shaders_buildAll(); /* the table, as loading builds it */

   Outfit *loaded = outfit_stack;
   outfit_stack   = array_create( Outfit );
   for ( int style : { 3, 0, 3 } ) {
      Outfit o         = beam;
      o.u.bem.shader   = style;
      array_push_back( &outfit_stack, o );
   }
   array_push_back( &outfit_stack, bolt );
   int built = shaders_builds();
   weapon_programsReady();
   EXPECT_EQ( shaders_builds() - built, 2 * 2 ) << "both programs of the two styles only";
   array_free( outfit_stack );
   outfit_stack = loaded;

   built                  = shaders_builds();
   Pilot *p               = addPilot( 2, 5, 0., 0. );
   beam.u.bem.width       = 60.f;
   beam.u.bem.range       = 560.;
   beam.u.bem.colour      = Colour{ 0.9f, 0.4f, 0.2f, 1.f };
   int                        w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   std::vector<unsigned char> alone( (size_t)w * h * 4 ), queued( alone.size() );
   for ( int k = 0; k < 7; k++ ) {
      beam.u.bem.shader = k;
      Weapon *wp = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0.3, 0. );
      pushBack( wp );
      wp->r = 0.37f;
      glClear( GL_COLOR_BUFFER_BIT );
      weapon_render( wp, 0.85 );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, alone.data() );
      glClear( GL_COLOR_BUFFER_BIT );
      weapons_render( WEAPON_LAYER_BG, 0. );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, queued.data() );
      wp->flags |= WEAPON_FLAG_DESTROYED; /* out of the next style's layer */
      TestutilPixelDiff d =
         testutil_comparePixels( alone, queued, w, h, "beam_alone.png", "beam_queued.png" );
      EXPECT_GT( d.lit, 2000 ) << "style " << k;
      EXPECT_EQ( d.differ, 0 ) << "style " << k << " drawn otherwise when queued";
   }
   EXPECT_EQ( shaders_builds(), built ) << "a beam's draw built a program";
   EXPECT_FALSE( log.contains( "could not be made" ) ) << log.err();
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
}

/* A shield blow-up shows the armour-hit effect, an armour blow-up the shield-hit one. */
TEST_F( WeaponRender, BlowUpsShowTheCrossedEffect )
{
   Pilot *p = addPilot( 2, 5, 0., 0. );
   struct {
      unsigned int flag;
      int          shield, armour, shown;
   } cases[] = {
      { OUTFIT_PROP_WEAP_BLOWUP_SHIELD, -1, spfx_get( "ExpS" ), 1 },
      { OUTFIT_PROP_WEAP_BLOWUP_SHIELD, spfx_get( "ExpS" ), -1, 0 },
      { OUTFIT_PROP_WEAP_BLOWUP_ARMOUR, spfx_get( "ExpS" ), -1, 1 },
      { OUTFIT_PROP_WEAP_BLOWUP_ARMOUR, -1, spfx_get( "ExpS" ), 0 },
      { 0, spfx_get( "ExpS" ), spfx_get( "ExpS" ), 0 },
   };
   for ( auto &c : cases ) {
      bolt.flags              = c.flag;
      bolt.u.blt.spfx_shield  = c.shield;
      bolt.u.blt.spfx_armour  = c.armour;
      int     before          = spfx_layerCount( SPFX_LAYER_MIDDLE );
      Weapon *w               = fire( &bolt, p, p->id, M_PI );
      w->timer                = 0.01;
      weapons_updateLayer( WEAPON_LAYER_BG, 0.02 );
      EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );
      EXPECT_EQ( spfx_layerCount( SPFX_LAYER_MIDDLE ) - before, c.shown ) << c.flag;
   }
}

/* A shot that hits a rock flashes in the effect layer numbered as its own
 * layer: the back layer's (an AI's shot) in front, the front layer's (the
 * player's) in the middle. */
TEST_F( WeaponRender, AsteroidHitsShowInTheShotsLayerNumber )
{
   placeRock( 1000. );
   bolt.u.blt.spfx_armour = spfx_get( "ExpS" );
   bolt.u.blt.gfx_space   = &shot.tex; /* Collisions need the mask. */

   Pilot *pl = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot *ai = addPilot( 2, 5, 0., 0. );
   for ( Pilot *from : { ai, pl } ) {
      int front = spfx_layerCount( SPFX_LAYER_FRONT ), mid = spfx_layerCount( SPFX_LAYER_MIDDLE );
      Weapon *w = fire( &bolt, from, from->id );
      vect_cset( &w->solid->pos, 300., 0. );
      weapons_updateLayer( ( from == pl ) ? WEAPON_LAYER_FG : WEAPON_LAYER_BG, 0.01 );
      EXPECT_TRUE( w->flags & WEAPON_FLAG_DESTROYED );
      EXPECT_EQ( spfx_layerCount( SPFX_LAYER_FRONT ), front + ( from == ai ? 1 : 0 ) );
      EXPECT_EQ( spfx_layerCount( SPFX_LAYER_MIDDLE ), mid + ( from == pl ? 1 : 0 ) );
   }

}

TEST_F( WeaponRender, ExplosionsShowInFront )
{
   Damage dmg{ 0, 0., 50., 0. };
   int    before = spfx_layerCount( SPFX_LAYER_FRONT );
   EXPECT_GE( spfx_get( "ExpM" ), 0 );
   expl_explode( 0., 0., 0., 0., 20., &dmg );
   EXPECT_EQ( spfx_layerCount( SPFX_LAYER_FRONT ), before + 1 );
}

namespace {

/* A closed polygon from vertex lists. */
CollPoly squarePoly( float h )
{
   CollPoly p{};
   p.x = array_create( float );
   p.y = array_create( float );
   for ( float v : { -h, h, h, -h } )
      array_push_back( &p.x, v );
   for ( float v : { -h, -h, h, h } )
      array_push_back( &p.y, v );
   p.xmin = p.ymin = -h;
   p.xmax = p.ymax = h;
   p.npt           = 4;
   return p;
}

} // namespace

TEST_F( Weapons, PolygonsDecideWhenBothShapesHaveThem )
{
   /* The ship's sprite is see-through: only its polygon can be hit. */
   MaskTex clear( std::vector<std::string>( 16, std::string( 16, '.' ) ) );
   ship.gfx_space  = &clear.tex;
   ship.polygons   = array_create( CollPoly );
   array_push_back( &ship.polygons, squarePoly( 8.f ) );
   bolt.u.blt.polygons = array_create( CollPoly );
   array_push_back( &bolt.u.blt.polygons, squarePoly( 1.f ) );

   Pilot *pl = addPilot( PLAYER_ID, FACTION_PLAYER, -500., 0. );
   Pilot *t  = addPilot( 2, 6, 0., 0. );
   pilot_setFlag( t, PILOT_HOSTILE );
   struct {
      double x, y;
      int    hit;
   } cases[] = { { 0., 0., 1 }, { 8.5, 0., 1 }, { 0., -8.5, 1 }, { 10., 0., 0 }, { 9.5, 9.5, 0 } };
   for ( auto &c : cases ) {
      Weapon *w = fire( &bolt, pl, pl->id );
      vect_cset( &w->solid->pos, c.x, c.y );
      EXPECT_EQ( weapon_checkPilCollide( w, t, 0.1 ), c.hit ) << c.x << "," << c.y;
   }
   /* Without the bolt's polygon the sprites decide, and this one is clear. */
   CollPoly_freeArray( bolt.u.blt.polygons );
   bolt.u.blt.polygons = NULL;
   Weapon *w           = fire( &bolt, pl, pl->id );
   vect_cset( &w->solid->pos, 0., 0. );
   EXPECT_EQ( weapon_checkPilCollide( w, t, 0.1 ), 0 );
   CollPoly_freeArray( ship.polygons );
   ship.polygons = NULL;
}

TEST_F( Weapons, BeamsTouchPolygonsAndSpritesAlongTheirLength )
{
   CollPoly_freeArray( ship.polygons );
   Pilot *pl  = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot *on  = addPilot( 2, 6, 200., 0. );
   Pilot *off = addPilot( 3, 6, 200., 60. );
   Pilot *end = addPilot( 4, 6, 246., 0. ); /* the beam ends inside it */
   pilot_setFlag( on, PILOT_HOSTILE );
   pilot_setFlag( off, PILOT_HOSTILE );
   pilot_setFlag( end, PILOT_HOSTILE );
   for ( int withPolygons : { 0, 1 } ) {
      if ( withPolygons ) {
         ship.polygons = array_create( CollPoly );
         array_push_back( &ship.polygons, squarePoly( 8.f ) );
      }
      struct {
         Pilot *p;
         int    touched;
      } cases[] = { { on, 1 }, { off, 0 }, { end, 1 } };
      for ( auto &c : cases ) {
         Weapon *w = weapon_create( &beam, &pl->solid->pos, &pl->solid->vel, pl, pl->id, 250.,
                                    0., 0. );
         /* One step in which the beam's effect pacing comes due. */
         w->effect_timer = 0.01;
         EXPECT_EQ( weapon_checkPilCollide( w, c.p, 0.02 ), 0 );
         EXPECT_EQ( w->effect_timer, 0.01 ); /* Nothing paced outside the update. */
         w->effect_timer = -1.;
         weapon_checkPilCollide( w, c.p, 0.02 );
         EXPECT_EQ( w->effect_timer, c.touched ? -2. : -1. ) << withPolygons;
         w->flags |= WEAPON_FLAG_DESTROYED;
         pushBack( w );
      }
   }
   CollPoly_freeArray( ship.polygons );
   ship.polygons = NULL;
}

TEST_F( Weapons, BeamsWearAsteroidsDownEveryStep )
{
   Asteroid &a = placeRock( 15. );
   Pilot    *p = addPilot( 2, 5, 0., 0. );
   Weapon   *w = weapon_create( &beam, &p->solid->pos, &p->solid->vel, p, p->id, 250., 0., 0. );
   pushBack( w );
   weapons_updateLayer( WEAPON_LAYER_BG, 0.5 );
   EXPECT_NEAR( a.armour, 10., 1e-9 ); /* 10 per second for half a second. */
   weapons_updateLayer( WEAPON_LAYER_BG, 1. );
   EXPECT_EQ( a.state, ASTEROID_EXPLODING );
   /* Still in the beam, an exploding asteroid keeps its countdown at 0. */
   a.timer = 0.3;
   weapons_updateLayer( WEAPON_LAYER_BG, 0.1 );
   EXPECT_EQ( a.timer, 0. );
}

/* An explosion shakes the screen only when the player's ship is caught in it. */
TEST_F( Weapons, ExplosionShakesTheScreenOnlyForThePlayerCaughtInIt )
{
   Pilot *pl    = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
   Pilot *other = addPilot( 2, 6, 1000., 0. );
   player.p     = pl;
   pl->armour = pl->armour_max = other->armour = other->armour_max = 1000.;
   Damage dmg{ 0, 0., 200., 0. };
   spfx_shake( -spfx_shakeStrength() );
   expl_explode( 1000., 0., 0., 0., 50., &dmg ); /* on the other ship */
   EXPECT_LT( other->armour, 1000. );
   EXPECT_EQ( spfx_shakeStrength(), 0. );
   expl_explode( 10., 0., 0., 0., 50., &dmg ); /* on the player */
   EXPECT_LT( pl->armour, 1000. );
   EXPECT_GT( spfx_shakeStrength(), 0. );
}

/* However far apart the system's pilots are (a trader fleeing for minutes
 * ends up tens of thousands of units out), a shot still finds the ship it
 * touches: the player's bolt, and an AI bolt on the screen. */
TEST_F( Weapons, AShipFarAwayKeepsShotsHittingEverywhere )
{
   const struct {
      double x, y;
   } far[] = { { 0., -70000. }, { 0., 70000. }, { -300000., 0. }, { 1e7, -1e7 } };
   gl_screen.logical_w = 1280;
   gl_screen.logical_h = 720;
   cam_setTargetPos( 0., 0., 0 );
   for ( const auto &f : far ) {
      SCOPED_TRACE( testing::Message() << "far ship at " << f.x << ", " << f.y );
      Pilot *pl     = addPilot( PLAYER_ID, FACTION_PLAYER, 0., 0. );
      Pilot *raider = addPilot( 2, 6, 80., 0. );
      addPilot( 3, 7, f.x, f.y );
      pilot_setFlag( raider, PILOT_HOSTILE );
      pl->target     = raider->id;
      raider->target = pl->id;
      Weapon *mine   = shotAt( &bolt, pl, raider->id, raider );
      Weapon *theirs = shotAt( &bolt, raider, pl->id, pl );
      weapons_updateLayer( WEAPON_LAYER_FG, 0.01 );
      weapons_updateLayer( WEAPON_LAYER_BG, 0.01 );
      EXPECT_TRUE( mine->flags & WEAPON_FLAG_DESTROYED );
      EXPECT_TRUE( theirs->flags & WEAPON_FLAG_DESTROYED );
      EXPECT_LT( raider->shield, raider->shield_max );
      EXPECT_LT( pl->shield, pl->shield_max );
      weapon_clear();
      player.p = NULL;
      pilots_free();
      pilot_stack = array_create( Pilot * );
   }
}

/*
 * The pack's own guns at point-blank range: the starting ship's and the
 * raiders' ships, each firing at a ship 50 to 110 units ahead of it (as
 * raiders sit beside a pilot who holds face-target and fire), with and
 * without a ship fled far out of the system.  Every shot lands: none lives
 * longer than the flight to its target takes.
 */
namespace {

/* A pilot of the pack at (x, y), facing dir: the player's when player is set. */
Pilot *packPilot( const char *ship, const char *faction, double x, double y, double dir,
                  int player_ )
{
   Vec2 pos = { x, y }, vel = { 0., 0. };
   char flags[PILOT_FLAGS_MAX] = { 0 };
   flags[PILOT_PLAYER]         = (char)( player_ != 0 );
   unsigned int id = pilot_create( ship_get( ship ), ship, faction_get( faction ),
                                   player_ ? NULL : "dummy", dir, &pos, &vel, flags, 0, 0 );
   return pilot_get( id );
}

} // namespace

TEST( WeaponsInThePack, PointBlankShotsLandWhereverTheOtherShipsAre )
{
   ASSERT_TRUE( testutil_worldStart() );
   load_all();
   space_init( "Vashti Drift" );
   ASSERT_NE( cur_system, nullptr );
   const struct {
      const char *shooter, *target;
      int         player;
   } pairs[] = { { "Skiff", "Kestrel", 1 }, { "Skiff", "Gnat", 1 },
                 { "Kestrel", "Skiff", 0 }, { "Gnat", "Skiff", 0 } };
   const double distances[] = { 50., 53., 80., 107., 110. };
   const struct {
      int    on;
      double x, y;
   } fled[] = { { 0, 0., 0. }, { 1, 0., -70000. }, { 1, -250000., 30000. } };
   const double dt = 1. / 30.;
   for ( const auto &pr : pairs )
      for ( double d : distances )
         for ( const auto &f : fled ) {
            SCOPED_TRACE( testing::Message() << pr.shooter << " at a " << pr.target << " " << d
                                             << " units ahead, fled ship " << f.on );
            weapon_clear();
            pilots_free(); /* the player's ship too */
            pilot_stack = array_create( Pilot * );
            Pilot *a = packPilot( pr.shooter, pr.player ? "Kelvar Concord" : "Drift Raiders",
                                  1000., 500., 0., pr.player );
            Pilot *b = packPilot( pr.target, pr.player ? "Drift Raiders" : "Kelvar Concord",
                                  1000. + d, 500., M_PI / 2., 0 );
            if ( f.on )
               packPilot( "Kestrel", "Free Traders", f.x, f.y, 0., 0 );
            ASSERT_NE( a, nullptr );
            ASSERT_NE( b, nullptr );
            if ( pr.player ) {
               player.p = a;
               pilot_weaponAuto( a ); /* as a new game sets the player's up */
            }
            pilot_setHostile( b );
            pilot_setTarget( a, b->id );
            cam_setTargetPos( a->solid->pos.x, a->solid->pos.y, 0 );
            double health = b->shield + b->armour;
            int    shots = 0, late = 0;
            /* A second of fire, then the last shot's flight. */
            for ( int step = 0; step < 45; step++ ) {
               if ( step < 30 )
                  shots += pilot_weapSetFire( a, &a->weapon_sets[a->active_set], -1 );
               weapons_updateLayer( WEAPON_LAYER_BG, dt );
               weapons_updateLayer( WEAPON_LAYER_FG, dt );
               weapons_purgeLayer( &wbackLayer );
               weapons_purgeLayer( &wfrontLayer );
               for ( Weapon **l : { wbackLayer, wfrontLayer } )
                  for ( int i = 0; i < array_size( l ); i++ )
                     late += ( l[i]->life - l[i]->timer > 0.3 );
               for ( int i = 0; i < array_size( a->outfits ); i++ )
                  a->outfits[i]->timer -= dt;
            }
            EXPECT_GE( shots, 3 );
            EXPECT_EQ( late, 0 ) << "shots flew past their target";
            EXPECT_LT( b->shield + b->armour, health );
            player.p = NULL;
         }
   weapon_clear();
   pilots_free();
   space_exit();
   testutil_worldStop();
}
