/*
 * The universe graph and the live system, on small fixture packs: loading
 * and its warnings, jump geometry and flags, landing permission through a
 * fixture "landing.lua", asteroid fields, entering systems and drawing.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <physfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ai.h"
#include "pilot.h"
#include "array.h"
#include "asteroid.h"
#include "faction.h"
#include "fuzz.h"
#include "mission.h"
#include "nebula.h"
#include "opengl.h"
#include "player.h"
#include "qlua.h"
#include "space.h"
#include "commodity.h"
#include "damagetype.h"
#include "outfit.h"
#include "ship.h"
#include "slots.h"
#include "sound.h"
#include "spfx.h"
#include "tech.h"
#include "testutil.h"
#include "mesg_ring_fixture.h"
#include "conf.h"
#include "font.h"
#include "map_overlay.h"

extern "C" void __lsan_disable( void ) __attribute__( ( weak ) );
extern "C" void __lsan_enable( void ) __attribute__( ( weak ) );

namespace {

const std::string DAT = KELVARAN_SOURCE_DIR "/dat";

/* Swaps the bundled pack for a fixture pack, keeping the bundled images
 * and shaders (a program is built from its sources when first drawn). */
void mountFixture( const char *pack )
{
   PHYSFS_unmount( DAT.c_str() );
   PHYSFS_mount( ( std::string( TEST_DATA_DIR "/space/" ) + pack ).c_str(),
                 NULL, 1 );
   PHYSFS_mount( ( DAT + "/gfx" ).c_str(), "gfx", 1 );
   PHYSFS_mount( ( DAT + "/glsl" ).c_str(), "glsl", 1 );
}

void unmountFixture( const char *pack )
{
   PHYSFS_unmount( ( std::string( TEST_DATA_DIR "/space/" ) + pack ).c_str() );
   PHYSFS_unmount( ( DAT + "/gfx" ).c_str() );
   PHYSFS_unmount( ( DAT + "/glsl" ).c_str() );
   PHYSFS_mount( DAT.c_str(), NULL, 1 );
}

/* The universe load of the data loader. */
void loadUniverse( void )
{
   factions_load();
   planets_load();
   if ( asteroidTypes_load() >= 0 && systems_load() >= 0 )
      space_load();
}

/* One window and one script state for a suite. */
class SpaceWindow : public ::testing::Test {
protected:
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
};

/* A universe per test from the fixture pack. */
class Space : public SpaceWindow {
protected:
   static inline Solid body{};
   static inline Pilot pilot{ .solid = &body };
   LogCapture         *log = nullptr;

   void SetUp( void ) override
   {
      /* llvmpipe keeps state allocated by its generated code until exit. */
      if ( __lsan_disable != NULL )
         __lsan_disable();
      mountFixture( "pack" );
      log = new LogCapture;
      loadUniverse();
   }
   void TearDown( void ) override
   {
      player.p = NULL;
      space_exit();
      factions_free();
      delete log;
      unmountFixture( "pack" );
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
   bool warned( const std::string &s ) { return log->contains( s ); }
};

TEST_F( Space, SystemsLoadWithTheirWarnings )
{
   ASSERT_EQ( array_size( systems_stack ), 4 );
   StarSystem *a = system_get( "Alpha" );
   StarSystem *g = system_get( "Gamma" );
   ASSERT_NE( a, nullptr );
   ASSERT_NE( g, nullptr );
   EXPECT_DOUBLE_EQ( a->rdr_range_mod, 0.5 );
   EXPECT_DOUBLE_EQ( g->rdr_range_mod, 1. );
   EXPECT_DOUBLE_EQ( g->nebu_density, 5. );
   EXPECT_DOUBLE_EQ( g->nebu_volatility, 0. );
   EXPECT_DOUBLE_EQ( g->nebu_hue, 260. / 360. );
   ASSERT_EQ( array_size( a->planets ), 2 );
   EXPECT_EQ( a->planets[0], planet_get( "Port" ) );

   for ( const char *w : {
            "Warning: [system_parse] Star System 'Gamma' missing 'stars' element",
            "Warning: [system_parse] Star System 'Delta' missing 'y' element",
            "Warning: [system_parseJumpPoint] JumpPoint node for system "
            "'Alpha' has invalid target 'Nowhere'.",
            "Warning: [system_parseJumpPoint] JumpPoint node for system "
            "'Alpha' has no target attribute.",
            "Warning: [system_parseJumpPoint] JumpPoint in system 'Beta' is "
            "missing pos element but does not have autopos flag.",
            "Warning: [jump_getTarget] Jump point to 'Beta' not found in Delta",
         } )
      EXPECT_TRUE( warned( w ) ) << w;
   EXPECT_EQ( system_get( "Nowhere" ), nullptr );
   EXPECT_TRUE( warned( "Warning: [system_get] System 'Nowhere' not found in stack" ) );
}

TEST_F( Space, JumpsLinkBothWaysWithTheirFlagsAndGeometry )
{
   StarSystem *a = system_get( "Alpha" );
   StarSystem *b = system_get( "Beta" );
   StarSystem *g = system_get( "Gamma" );
   ASSERT_EQ( array_size( a->jumps ), 2 );

   JumpPoint *ab = jump_get( "Beta", a );
   JumpPoint *ba = jump_get( "Alpha", b );
   ASSERT_NE( ab, nullptr );
   ASSERT_NE( ba, nullptr );
   EXPECT_EQ( ab->target, b );
   EXPECT_EQ( ab->returnJump, ba );
   EXPECT_EQ( ba->returnJump, ab );
   /* Autopos: on the radius towards the target's map position. */
   EXPECT_NEAR( ab->pos.x, 1000., 1e-9 );
   EXPECT_NEAR( ab->pos.y, 0., 1e-9 );
   EXPECT_EQ( ab->radius, 200. );
   /* Given pos and autopos: the automatic position wins. */
   JumpPoint *ag = jump_get( "Gamma", a );
   EXPECT_NEAR( ag->pos.x, 0., 1e-9 );
   EXPECT_NEAR( ag->pos.y, 1000., 1e-9 );
   EXPECT_DOUBLE_EQ( ag->rdr_range_mod, 1.5 );
   EXPECT_EQ( ag->sx, 0 );
   EXPECT_EQ( ag->sy, 1 );
   EXPECT_NEAR( ag->angle, 1.5 * M_PI, 1e-12 );

   EXPECT_NEAR( ba->pos.x, 500., 1e-9 );
   EXPECT_EQ( ba->radius, 150. );
   EXPECT_TRUE( jp_isFlag( ba, JP_EXPRESS ) );
   EXPECT_TRUE( jp_isFlag( jump_get( "Gamma", b ), JP_HIDDEN ) );
   EXPECT_TRUE( jp_isFlag( jump_get( "Alpha", g ), JP_EXITONLY ) );
   EXPECT_EQ( jump_get( "Delta", b )->returnJump, nullptr );
   EXPECT_EQ( jump_get( "Delta", a ), nullptr );
   EXPECT_TRUE( warned( "Warning: [jump_get] Jump point 'Delta' not found in Alpha" ) );

   /* Reachable: known, or a known jump leads in. */
   EXPECT_EQ( space_sysReachable( b ), 0 );
   jp_setFlag( ab, JP_KNOWN );
   EXPECT_EQ( space_sysReachable( b ), 1 );
}

TEST_F( Space, SpriteCellFollowsTheDirectionAndWraps )
{
   /* 16 cells of 2 pi / 16; half a step below a full turn wraps to 0. */
   const double step = 2. * M_PI / 16.;
   struct {
      double dir;
      int    sx, sy;
   } cases[] = {
      { 0., 0, 0 },
      { step * 0.49, 0, 0 },
      { step * 0.51, 1, 0 },
      { step * 5., 1, 1 },
      { 2. * M_PI - step * 0.51, 3, 3 },
      { 2. * M_PI - step * 0.49, 0, 0 },
   };
   StarSystem *a = system_get( "Alpha" );
   StarSystem *b = system_get( "Beta" );
   JumpPoint  *j = jump_get( "Beta", a );
   for ( const auto &c : cases ) {
      vect_cset( &b->pos, a->pos.x + 100. * cos( c.dir ),
                 a->pos.y + 100. * sin( c.dir ) );
      system_reconstructJumps( a );
      EXPECT_EQ( j->sx, c.sx ) << c.dir;
      EXPECT_EQ( j->sy, c.sy ) << c.dir;
   }
}

TEST_F( Space, PlanetsParseServicesAndMissingData )
{
   Planet *p = planet_get( "Port" );
   Planet *b = planet_get( "Bare" );
   ASSERT_NE( p, nullptr );
   ASSERT_NE( b, nullptr );
   EXPECT_EQ( planet_get( "Capital" ), nullptr ); /* "notes.XML" is not read. */
   EXPECT_EQ( planet_get( "Ghost" )->real, 0 );
   EXPECT_STREQ( p->class_, "K" );
   /* "blackmarket" before "services" is lost. */
   EXPECT_EQ( p->services, (unsigned)( PLANET_SERVICE_INHABITED | PLANET_SERVICE_LAND |
                                       PLANET_SERVICE_REFUEL | PLANET_SERVICE_BAR ) );
   EXPECT_STREQ( p->gfx_spacePath, "gfx/planet/space/tessaly_prime.webp" );
   EXPECT_STREQ( p->gfx_exteriorPath, "gfx/planet/exterior/tessaly_prime.webp" );
   /* Uninhabited with refuel keeps Refuel, loses Inhabited. */
   EXPECT_EQ( b->services, (unsigned)( PLANET_SERVICE_LAND | PLANET_SERVICE_REFUEL ) );
   EXPECT_STREQ( b->land_func, "land_no" );
   EXPECT_STREQ( planet_getSystem( "Bare" ), "Beta" );
   EXPECT_EQ( system_hasPlanet( system_get( "Delta" ) ), 0 );
   EXPECT_EQ( system_hasPlanet( system_get( "Alpha" ) ), 1 );

   EXPECT_TRUE( warned( "Warning: [planet_parse] Node 'class' already loaded and "
                        "being replaced from 'M' to 'K'" ) );
   EXPECT_TRUE( warned( "Warning: [planet_parse] Planet 'Bare' has unknown "
                        "services tag 'teleport'" ) );
   for ( const char *m : { "GFX space", "GFX exterior", "x", "y", "class",
                           "description" } )
      EXPECT_TRUE( warned( std::string( "Warning: [planet_parse] Planet 'Bare' "
                                        "missing '" ) + m + "' element" ) )
         << m;
   EXPECT_FALSE( warned( "Planet 'Bare' missing 'population'" ) );
   EXPECT_FALSE( warned( "Planet 'Port' missing" ) );
   EXPECT_FALSE( warned( "Planet 'Ghost' missing" ) );

   EXPECT_EQ( planet_getService( "Black Market" ), 256 );
   EXPECT_EQ( planet_getService( "land" ), -1 );
   EXPECT_STREQ( planet_getServiceName( 4 ), "Refuel" );
   EXPECT_EQ( planet_getServiceName( 3 ), nullptr );
   EXPECT_EQ( planet_getIndex( 99 ), nullptr );
}

TEST_F( Space, PresenceSpreadsOverUsableJumps )
{
   int64_t     kc = faction_get( "Kelvar Concord" );
   StarSystem *a  = system_get( "Alpha" );
   StarSystem *b  = system_get( "Beta" );
   /* Port: 10 with range 1; Ghost (virtual): 5 with range 0. */
   EXPECT_DOUBLE_EQ( system_getPresence( a, kc ), 15. );
   EXPECT_DOUBLE_EQ( system_getPresence( b, kc ), 5. );
   EXPECT_DOUBLE_EQ( system_getPresence( system_get( "Gamma" ), kc ), 5. );
   EXPECT_DOUBLE_EQ( system_getPresence( system_get( "Delta" ), kc ), 0. );
   /* Only a faction owning a real planet there dominates. */
   EXPECT_EQ( a->faction, kc );
   EXPECT_DOUBLE_EQ( a->ownerpresence, 15. );
   EXPECT_EQ( b->faction, 0 );

   /* Two jumps out from Beta: Alpha and Gamma at 1, Delta at 1, nothing further;
    * the hidden Beta-Gamma jump carries nothing, so Gamma is reached through Alpha. */
   int64_t dr = faction_get( "Drift Raiders" );
   system_addPresence( b, dr, 2, 60. );
   EXPECT_DOUBLE_EQ( system_getPresence( b, dr ), 60. );
   EXPECT_DOUBLE_EQ( system_getPresence( a, dr ), 30. );
   EXPECT_DOUBLE_EQ( system_getPresence( system_get( "Delta" ), dr ), 30. );
   EXPECT_DOUBLE_EQ( system_getPresence( system_get( "Gamma" ), dr ), 20. );
   system_setFaction( a );
   EXPECT_EQ( a->presence[0].faction, dr ); /* Sorted, but Port keeps the system. */
   EXPECT_EQ( a->faction, kc );

   space_reconstructPresences();
   EXPECT_DOUBLE_EQ( system_getPresence( a, dr ), 0. );
   EXPECT_DOUBLE_EQ( system_getPresence( a, kc ), 15. );

   /* Removing the planet takes its share away again. */
   EXPECT_EQ( system_rmPlanet( a, "Port" ), 0 );
   EXPECT_DOUBLE_EQ( system_getPresence( a, kc ), 5. );
   EXPECT_DOUBLE_EQ( system_getPresence( b, kc ), 0. );
   EXPECT_EQ( a->faction, 0 );
   EXPECT_EQ( planet_getSystem( "Port" ), nullptr );
   EXPECT_EQ( system_rmPlanet( a, "Port" ), -1 );
   EXPECT_TRUE( warned( "Planet 'Port' not found in system 'Alpha' for removal." ) );
}

TEST_F( Space, FuzzySearchIgnoresCase )
{
   int    n     = -1;
   char **names = system_searchFuzzyCase( "LPH", &n );
   ASSERT_EQ( n, 1 );
   EXPECT_STREQ( names[0], "Alpha" );
   free( names );
   EXPECT_EQ( system_searchFuzzyCase( "zz", &n ), nullptr );
   EXPECT_EQ( n, 0 );
   names = planet_searchFuzzyCase( "r", &n );
   EXPECT_EQ( n, 2 ); /* Port and Bare. */
   free( names );
}

TEST_F( Space, LandingScriptDecidesPermission )
{
   Planet *p = planet_get( "Port" );
   /* Without the player's ship the script is not asked. */
   p->can_land = 7;
   planet_updateLand( p );
   EXPECT_EQ( p->can_land, 7 );

   player.p = &pilot;
   struct {
      const char *func;
      int         can_land;
      const char *msg, *bribe, *ack;
      int64_t     price;
      const char *warning;
   } cases[] = {
      { "land", 1, "Welcome.", nullptr, nullptr, 0, nullptr },
      { "land_zero", 1, "42", nullptr, nullptr, 0, nullptr },
      { "land_bribe", 0, "No.", "Pay up.", "Thanks.", 500, nullptr },
      { "land_text", 0, "No.", "Not for sale.", nullptr, 0, nullptr },
      { "land_badmsg", 1, "Invalid land message", nullptr, nullptr, 0,
        "landing.lua: land_badmsg (Port) -> return parameter 2 is not a string!" },
      { "land_badbribe", 0, "No.", "Invalid bribe message",
        "Invalid bribe ack message", 10,
        "landing.lua: land_badbribe (Port) -> return parameter 5 is not a string!" },
      { "land_error", 0, nullptr, nullptr, nullptr, 0,
        "Landing: 'land_error' : " },
      { "land_handle", 1, "ok", nullptr, nullptr, 0, nullptr },
   };
   for ( const auto &c : cases ) {
      free( p->land_func );
      p->land_func = strdup( c.func );
      log->clear();
      planet_updateLand( p );
      EXPECT_EQ( p->can_land, c.can_land ) << c.func;
      EXPECT_STREQ( p->land_msg, c.msg ) << c.func;
      EXPECT_STREQ( p->bribe_msg, c.bribe ) << c.func;
      EXPECT_STREQ( p->bribe_ack_msg, c.ack ) << c.func;
      EXPECT_EQ( p->bribe_price, c.price ) << c.func;
      if ( c.warning != nullptr )
         EXPECT_TRUE( warned( c.warning ) ) << c.func << log->err();
      else
         EXPECT_EQ( log->err(), "" ) << c.func;
   }
   /* A known, neutral owner that lets the player in. */
   free( p->land_func );
   p->land_func = strdup( "land" );
   planet_updateLand( p );
   EXPECT_STREQ( planet_getSymbol( p ), "~ " );
   EXPECT_EQ( planet_getColourChar( p ), 'N' );
   EXPECT_STREQ( planet_getSymbol( planet_get( "Bare" ) ), "= " );
   EXPECT_EQ( planet_getColourChar( planet_get( "Bare" ) ), 'I' );

   /* A bribe stays only while the script offers an acceptance. */
   p->bribed = 1;
   free( p->land_func );
   p->land_func = strdup( "land_text" );
   planet_updateLand( p );
   EXPECT_EQ( p->bribed, 0 );
}

TEST_F( Space, EnteringASystemFillsItsFields )
{
   space_init( "Alpha" );
   ASSERT_EQ( cur_system, system_get( "Alpha" ) );
   EXPECT_TRUE( sys_isKnown( cur_system ) );
   EXPECT_FALSE( jp_isKnown( &cur_system->jumps[0] ) );
   ASSERT_EQ( array_size( cur_system->asteroids ), 2 );

   /* Radius 1000 at the default density: one asteroid and 20 debris. */
   AsteroidField *f = &cur_system->asteroids[0];
   EXPECT_EQ( f->nb, 1 );
   EXPECT_EQ( f->ndebris, 20 );
   EXPECT_NE( f->asteroids[0].state, ASTEROID_LOST );
   EXPECT_EQ( space_isInField( &f->asteroids[0].pos ), 0 );
   /* A field inside an exclusion zone loses every asteroid. */
   AsteroidField *ex = &cur_system->asteroids[1];
   ASSERT_EQ( ex->nb, 3 );
   for ( int i = 0; i < ex->nb; i++ )
      EXPECT_EQ( ex->asteroids[i].state, ASTEROID_LOST );

   struct {
      double x, y;
      int    field;
   } pts[] = { { 3000., 0., 0 }, { 3999., 0., 0 }, { 4001., 0., -1 },
               { -3000., 0., -1 }, { 0., 0., -1 } };
   for ( const auto &c : pts ) {
      Vec2 v;
      vect_cset( &v, c.x, c.y );
      EXPECT_EQ( space_isInField( &v ), c.field ) << c.x;
   }

   /* Planet graphics load on entry; virtual planets get none. */
   EXPECT_NE( planet_get( "Port" )->gfx_space, nullptr );
   EXPECT_GT( planet_get( "Port" )->radius, 0. );
   EXPECT_EQ( planet_get( "Ghost" )->gfx_space, nullptr );

   /* Another system; an express jump is found in the first update. */
   space_init( "Beta" );
   EXPECT_EQ( cur_system, system_get( "Beta" ) );
   player.p = &pilot;
   space_update( 0.01 );
   EXPECT_TRUE( jp_isKnown( jump_get( "Alpha", cur_system ) ) );
   EXPECT_FALSE( jp_isKnown( jump_get( "Gamma", cur_system ) ) );
   player.p = NULL;

   /* null rebuilds the current system. */
   space_init( NULL );
   EXPECT_EQ( cur_system, system_get( "Beta" ) );
}

namespace {

/* The player's mission slots, standing in for the real ones while alive. */
struct MissionSlots {
   std::vector<Mission>   recs{ MISSION_MAX };
   std::vector<Mission *> slots;
   Mission              **saved = player_missions;
   MissionSlots()
   {
      for ( auto &r : recs )
         slots.push_back( &r );
      player_missions = slots.data();
   }
   ~MissionSlots()
   {
      end();
      player_missions = saved;
   }
   /* The first slot runs a mission with one marker on a planet of a system. */
   void mark( const char *sys, const char *planet )
   {
      recs[0].id       = 1;
      recs[0].markers  = array_create( MissionMarker );
      MissionMarker mk = {};
      mk.sys           = mission_sysIndex( sys );
      mk.planet        = strdup( planet );
      array_push_back( &recs[0].markers, mk );
   }
   /* The first slot's mission ends. */
   void end( void )
   {
      for ( int i = 0; i < array_size( recs[0].markers ); i++ )
         free( recs[0].markers[i].planet );
      array_free( recs[0].markers );
      recs[0] = Mission{};
   }
};

} // namespace

TEST_F( Space, EnteringASystemMarksTheRunningMissionsDestinations )
{
   /* One running mission that wants the player at Port, in Alpha. */
   MissionSlots m;
   m.mark( "Alpha", "Port" );

   space_init( "Alpha" );
   EXPECT_TRUE( planet_isFlag( planet_get( "Port" ), PLANET_MISNDEST ) );
   /* Next door the way back is marked. */
   space_init( "Beta" );
   EXPECT_TRUE( jp_isFlag( jump_get( "Alpha", cur_system ), JP_HILIGHT ) );
   /* A mission that ended leaves no stale mark on the next entry. */
   m.end();
   space_init( "Alpha" );
   EXPECT_FALSE( planet_isFlag( planet_get( "Port" ), PLANET_MISNDEST ) );
}

/* A discovery may open the way to what a mission marked: the highlights are
 * worked out again and the open overlay lays the newly known planet out. */
TEST_F( Space, ADiscoveryRecomputesTheHighlightsAndTheOpenOverlay )
{
   ASSERT_NE( PHYSFS_mount( ( DAT + "/fonts" ).c_str(), "fonts", 1 ), 0 );
   ASSERT_EQ( gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, "fonts/", 0 ), 0 );
   MissionSlots m;
   space_init( "Alpha" );
   Planet *port = planet_get( "Port" );
   planet_rmFlag( port, PLANET_KNOWN );
   player.p        = &pilot;
   pilot.rdr_range = 0.;
   ovr_setBounds( 0, 0, 0, 0 );
   ovr_setOpen( 1 );
   port->mo.radius = 0.f;
   m.mark( "Alpha", "Port" ); /* After the system was entered. */

   space_update( 0.01 ); /* Nothing found: nothing recomputed. */
   EXPECT_FALSE( planet_isFlag( port, PLANET_MISNDEST ) );
   EXPECT_EQ( port->mo.radius, 0.f );
   pilot.rdr_range = 1e9;
   space_update( 0.01 );
   ASSERT_TRUE( planet_isKnown( port ) );
   EXPECT_TRUE( planet_isFlag( port, PLANET_MISNDEST ) ) << "highlights not recomputed";
   EXPECT_GT( port->mo.radius, 0.f ) << "the open overlay was not refreshed";

   ovr_setOpen( 0 );
   pilot.rdr_range = 0.;
   gl_freeFont( &gl_smallFont );
   PHYSFS_unmount( ( DAT + "/fonts" ).c_str() );
}

/* The 30 seconds run before the player arrives post nothing the player keeps:
 * a landing permission withdrawn during them goes without a word. */
TEST_F( Space, NothingPostedDuringTheWarmUpIsKept )
{
   mesgRingStart();
   Planet *port = planet_get( "Port" );
   free( port->land_func );
   port->land_func = strdup( "land_text" ); /* Landing refused. */
   space_init( "Alpha" );
   player.p = &pilot;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i] == port )
         pilot.nav_planet = i;
   player_setFlag( PLAYER_LANDPERM );
   space_fchg = 1;
   space_init( "Alpha" );
   EXPECT_FALSE( player_isFlag( PLAYER_LANDPERM ) ) << "the warm-up did not run the check";
   EXPECT_FALSE( mesgRingHas( "Landing permission revoked" ) );
   EXPECT_TRUE( mesgRingHas( "Entering System Alpha" ) );
   EXPECT_EQ( gui_getMessage, 1 );
   /* Once the player is there, the same withdrawal is told. */
   player_setFlag( PLAYER_LANDPERM );
   space_fchg = 1;
   space_update( 0.01 );
   EXPECT_TRUE( mesgRingHas( "Landing permission revoked" ) );
   pilot.nav_planet = 0;
   mesgRingStop();
}

TEST_F( Space, AnUnknownSystemIsRefusedWithAWarning )
{
   space_init( "Alpha" );
   StarSystem *alpha = cur_system;
   space_init( "Nowhere" );
   EXPECT_EQ( cur_system, alpha );
   EXPECT_TRUE( warned( "System Nowhere not found in stack" ) );
}

TEST_F( Space, EnteringClearsAllButThePlayerAndPersistentPilots )
{
   static const Ship hull = {}; /* Every pilot flies some ship. */
   pilot_stack = array_create( Pilot * );
   for ( int flag : { -1, (int)PILOT_PERSIST, -1 } ) {
      Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
      p->id    = array_size( pilot_stack ) + 2;
      p->ship  = &hull;
      p->solid = solid_create( 1., 0., NULL, NULL, 0 );
      if ( flag >= 0 )
         pilot_setFlag( p, flag );
      /* Targets in the system it is about to leave. */
      p->nav_planet = p->nav_hyperspace = p->nav_anchor = p->nav_asteroid = 0;
      array_push_back( &pilot_stack, p );
   }
   space_init( "Alpha" );
   ASSERT_EQ( array_size( pilot_stack ), 1 );
   const Pilot *kept = pilot_stack[0];
   EXPECT_EQ( kept->id, 3u );
   /* Carried over with no target left behind: a jump now would read the
    * new system's jumps at the old index. */
   EXPECT_EQ( kept->nav_hyperspace, -1 );
   EXPECT_EQ( kept->nav_planet, -1 );
   EXPECT_EQ( kept->nav_anchor, -1 );
   EXPECT_EQ( kept->nav_asteroid, -1 );
   pilots_free();
}

TEST_F( Space, AStandingChangeMayWithdrawLandingPermission )
{
   space_init( "Alpha" );
   Planet *port = planet_get( "Port" );
   int     idx  = -1;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i] == port )
         idx = i;
   ASSERT_GE( idx, 0 );
   player.p         = &pilot;
   pilot.nav_planet = idx;
   free( port->land_func );
   port->land_func = strdup( "land_text" ); /* refuses */
   struct {
      int override_, holds;
   } cases[] = { { 1, 1 }, { 0, 0 } };
   for ( const auto &c : cases ) {
      player_setFlag( PLAYER_LANDPERM );
      port->land_override = c.override_;
      space_fchg          = 1;
      space_update( 0.01 );
      EXPECT_EQ( space_fchg, 0 );
      EXPECT_EQ( !!player_isFlag( PLAYER_LANDPERM ), c.holds ) << c.override_;
   }
   /* Permission with no planet targeted is a fault of its own: warned and dropped. */
   player_setFlag( PLAYER_LANDPERM );
   pilot.nav_planet = -1;
   space_fchg       = 1;
   space_update( 0.01 );
   EXPECT_TRUE( warned( "Player has landing permission, but no valid planet targeted." ) );
   EXPECT_FALSE( player_isFlag( PLAYER_LANDPERM ) );
   pilot.nav_planet = 0;
   player.p         = NULL;
}

TEST_F( Space, PlanetsAreDiscoveredWithinRadarRange )
{
   space_init( "Alpha" );
   player.p          = &pilot;
   pilot.rdr_range   = 0.;
   Planet *port      = planet_get( "Port" );
   planet_rmFlag( port, PLANET_KNOWN );
   space_update( 0.01 );
   EXPECT_FALSE( planet_isKnown( port ) );
   pilot.rdr_range = 1e9;
   space_update( 0.01 );
   EXPECT_TRUE( planet_isKnown( port ) );
   EXPECT_FALSE( planet_isKnown( planet_get( "Ghost" ) ) ); /* virtual */
   pilot.rdr_range = 0.;
   player.p        = NULL;
}

TEST_F( Space, ArrivalAndHyperspaceGeometry )
{
   StarSystem *a = system_get( "Alpha" );
   StarSystem *b = system_get( "Beta" );
   Vec2        pos, vel;
   double      dir;
   ASSERT_EQ( space_calcJumpInPos( b, a, &pos, &vel, &dir ), 0 );
   JumpPoint *j = jump_get( "Alpha", b );
   double     d = hypot( pos.x - j->pos.x, pos.y - j->pos.y );
   EXPECT_GE( d, 4000. - j->radius / 2. );
   EXPECT_LE( d, 6000. + j->radius / 2. );
   EXPECT_EQ( space_calcJumpInPos( b, system_get( "Delta" ), &pos, &vel, &dir ),
              0 );
   EXPECT_EQ( space_calcJumpInPos( system_get( "Delta" ), b, &pos, &vel, &dir ),
              -1 );

   space_init( "Alpha" );
   Pilot p{};
   Solid body{};
   p.solid = &body;
   p.fuel = p.fuel_consumption = 100.;
   p.stats.jump_distance       = 1.;
   p.nav_hyperspace            = 0;
   vect_cset( &pos, cur_system->jumps[0].pos.x, cur_system->jumps[0].pos.y );
   p.solid->pos.x = pos.x + 200.;
   p.solid->pos.y = pos.y;
   EXPECT_EQ( space_canHyperspace( &p ), 1 );
   p.solid->pos.x += 1.;
   EXPECT_EQ( space_canHyperspace( &p ), 0 );
   p.solid->pos.x -= 1.;
   p.fuel = 99.;
   EXPECT_EQ( space_canHyperspace( &p ), 0 );
}

TEST_F( Space, KnownFlagsRoundTripThroughTheSaveElement )
{
   StarSystem *a = system_get( "Alpha" );
   sys_setFlag( a, SYSTEM_KNOWN );
   planet_setFlag( planet_get( "Port" ), PLANET_KNOWN );
   jp_setFlag( jump_get( "Beta", a ), JP_KNOWN );

   xmlBufferPtr     buf = xmlBufferCreate();
   xmlTextWriterPtr w   = xmlNewTextWriterMemory( buf, 0 );
   xmlTextWriterStartDocument( w, NULL, "UTF-8", NULL );
   xmlTextWriterStartElement( w, BAD_CAST "qorv_save" );
   space_sysSave( w );
   xmlTextWriterEndElement( w );
   xmlTextWriterEndDocument( w );
   xmlFreeTextWriter( w );
   std::string xml = (const char *)buf->content;
   xmlBufferFree( buf );
   EXPECT_NE( xml.find( "<known sys=\"Alpha\"><planet>Port</planet><jump>Beta</jump></known>" ),
              std::string::npos )
      << xml;

   space_clearKnown();
   EXPECT_FALSE( sys_isKnown( a ) );
   /* A save naming what no longer exists still marks the rest. */
   xml.insert( xml.find( "</known>" ), "<planet>Atlantis</planet>" );
   xmlDocPtr doc = xmlParseMemory( xml.c_str(), (int)xml.size() );
   space_sysLoad( xmlDocGetRootElement( doc ) );
   xmlFreeDoc( doc );
   EXPECT_TRUE( sys_isKnown( a ) );
   EXPECT_TRUE( planet_isKnown( planet_get( "Port" ) ) );
   EXPECT_TRUE( jp_isKnown( jump_get( "Beta", a ) ) );
   EXPECT_TRUE( warned( "Planet 'Atlantis' not found in the universe" ) );
}

/* The frame's system drawing puts the planet and the jump point on screen. */
TEST_F( Space, PlanetAndJumpPointAreDrawn )
{
   space_init( "Alpha" );
   JumpPoint *j = jump_get( "Beta", cur_system );
   auto litAt = [&]( double x, double y ) {
      gl_setCamera( x, y, 1. );
      glClearColor( 0., 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT );
      space_render( 0. );
      unsigned char px[4];
      glReadPixels( gl_screen.pixel_w / 2, gl_screen.pixel_h / 2, 1, 1,
                    GL_RGBA, GL_UNSIGNED_BYTE, px );
      return px[0] + px[1] + px[2] > 30;
   };
   EXPECT_TRUE( litAt( 0., 0. ) );          /* The planet. */
   EXPECT_FALSE( litAt( j->pos.x, j->pos.y ) ); /* Unknown jumps are not shown. */
   jp_setFlag( j, JP_KNOWN );
   EXPECT_TRUE( litAt( j->pos.x, j->pos.y ) );
   EXPECT_FALSE( litAt( 0., -2500. ) ); /* Empty space. */
}

/* The bundled universe loads without a warning and its start system can be entered. */
TEST( SpacePack, BundledUniverseLoadsCleanly )
{
   if ( __lsan_disable != NULL )
      __lsan_disable();
   ASSERT_TRUE( testutil_glStart( 640, 480 ) );
   lua_init();
   LogCapture log;
   /* Tech items resolve against the catalogues, loaded as the game does;
    * the weapons and engines name their sounds. */
   music_disabled = 1;
   ASSERT_EQ( sound_init(), 0 );
   sp_load();
   commodity_load();
   spfx_load();
   dtype_load();
   outfit_load();
   ships_load();
   ai_load(); /* the fleets spawned on entry fly the pack's profiles */
   tech_load();
   loadUniverse();
   EXPECT_GE( array_size( systems_stack ), 8 );
   EXPECT_GE( array_size( planet_stack ), 8 );
   space_init( "Tessaly" );
   EXPECT_EQ( log.err(), "" );
   /* Every system can be reached from the start by ordinary jumps. */
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      for ( int k = 0; k < array_size( systems_stack[i].jumps ); k++ )
         EXPECT_NE( systems_stack[i].jumps[k].returnJump, nullptr );
   pilots_free(); /* the spawned fleets hold trails the effects own */
   space_exit();
   tech_free();
   ai_exit();
   ships_free();
   outfit_free();
   spfx_free();
   dtype_free();
   commodity_free();
   sp_cleanup();
   factions_free();
   sound_exit();
   lua_exit();
   testutil_glStop();
   if ( __lsan_enable != NULL )
      __lsan_enable();
}

/* A universe from another fixture pack, loaded by the test itself. */
class SpaceOtherPack : public SpaceWindow {
protected:
   const char *pack = NULL;

   void use( const char *name )
   {
      if ( __lsan_disable != NULL )
         __lsan_disable();
      pack = name;
      mountFixture( pack );
   }
   static void unloadUniverse( void )
   {
      space_exit();
      factions_free();
   }
   void TearDown( void ) override
   {
      if ( pack == NULL )
         return;
      unloadUniverse();
      unmountFixture( pack );
      if ( __lsan_enable != NULL )
         __lsan_enable();
   }
};

/* A pack whose numbers are not finite: each is refused where it is read,
 * with a warning naming the file and the element, and the field keeps its
 * default. */
TEST_F( SpaceOtherPack, NumbersThatAreNotFiniteAreRefused )
{
   use( "nonfinite" );
   LogCapture log;
   loadUniverse();
   StarSystem *odd = system_get( "Odd" );
   Planet     *p   = planet_get( "Odd Rock" );
   ASSERT_NE( odd, nullptr );
   ASSERT_NE( p, nullptr );
   EXPECT_EQ( odd->radius, 0. );
   EXPECT_EQ( odd->rdr_range_mod, 1. );
   EXPECT_EQ( odd->nebu_density, 2. );
   EXPECT_EQ( odd->nebu_volatility, 0. );
   EXPECT_TRUE( isfinite( odd->nebu_hue ) );
   EXPECT_EQ( odd->pos.x, 5. );
   EXPECT_EQ( odd->pos.y, 0. );
   EXPECT_EQ( p->pos.x, 0. );
   EXPECT_EQ( p->pos.y, 0. );
   EXPECT_EQ( p->presenceAmount, 0. );
   EXPECT_EQ( p->rdr_range_mod, 1. );
   ASSERT_EQ( array_size( odd->jumps ), 1 );
   EXPECT_TRUE( isfinite( odd->jumps[0].radius ) );
   EXPECT_TRUE( isfinite( odd->jumps[0].pos.x ) );
   for ( const char *w : {
            "File 'ssys/odd.xml': element 'radius' has the non-finite number 'nan8000'",
            "File 'ssys/odd.xml': element 'rdr_range_mod' has the non-finite number '-inf'",
            "File 'ssys/odd.xml': element 'nebula' attribute volatility has the non-finite "
            "number 'nan'",
            "File 'ssys/odd.xml': element 'nebula' attribute hue has the non-finite number 'inf'",
            "File 'ssys/odd.xml': element 'y' has the non-finite number 'infinity'",
            "File 'ssys/odd.xml': element 'pos' attribute x has the non-finite number 'nan'",
            "File 'ssys/odd.xml': element 'radius' has the non-finite number 'inf'",
            "Star System 'Odd' missing 'radius' element",
            "Star System 'Odd' missing 'y' element",
            "File 'assets/odd_rock.xml': element 'x' has the non-finite number 'nan'",
            "File 'assets/odd_rock.xml': element 'y' has the non-finite number 'inf'",
            "File 'assets/odd_rock.xml': element 'value' has the non-finite number 'NAN'",
            "File 'assets/odd_rock.xml': element 'rdr_range_mod' has the non-finite number "
            "'inf'",
         } )
      EXPECT_TRUE( log.contains( w ) ) << w << "\n" << log.err();
}

/*
 * The same pack's counts beyond all use: a star count, a nebula whose puffs
 * would not fit in memory, asteroid fields asking for billions of asteroids,
 * a material yielding billions of units and a planet's presence of 1e308
 * are held at their bounds, each with a warning naming the file and the
 * element; a density that is not finite leaves the default.  The fields and
 * the nebula are then made (in a child: such counts used to be allocated).
 */
TEST_F( SpaceOtherPack, CountsBeyondAllUseAreHeldInBounds )
{
   use( "nonfinite" );
   LogCapture log;
   loadUniverse();
   StarSystem *even = system_get( "Even" );
   Planet     *loud = planet_get( "Loud Rock" );
   ASSERT_NE( even, nullptr );
   ASSERT_NE( loud, nullptr );
   EXPECT_EQ( even->stars, 10000 );
   EXPECT_EQ( even->nebu_density, 5000. );
   EXPECT_EQ( loud->presenceAmount, 5000. );
   EXPECT_EQ( system_getPresence( even, faction_get( "Kelvar Concord" ) ), 5000. );
   ASSERT_EQ( array_size( even->asteroids ), 2 );
   const AsteroidField *calm = &even->asteroids[0], *wild = &even->asteroids[1];
   EXPECT_EQ( calm->density, 0.2 );
   EXPECT_EQ( calm->nb, 1 );
   EXPECT_EQ( calm->ndebris, 20 );
   EXPECT_EQ( wild->nb, 5000 );
   EXPECT_EQ( wild->ndebris, 2000 );
   EXPECT_EQ( wild->pos.x, 0. );
   EXPECT_EQ( asteroid_types[1].armour, 0. );
   for ( const char *w : {
            "File 'ssys/even.xml': element 'stars' gives a star count of 2.14748e+09, outside 0 to "
            "10000; 10000 is used instead.",
            "File 'ssys/even.xml': element 'nebula' gives a density of 1e+12, outside 0 to 5000; "
            "5000 is used instead.",
            "File 'ssys/even.xml': element 'density' has the non-finite number 'nan'",
            "File 'ssys/even.xml': element 'pos' attribute x has the non-finite number 'inf'",
            "File 'ssys/even.xml': element 'asteroid' gives an asteroid count of 6.28319e+15, "
            "outside 0 to 5000; 5000 is used instead.",
            "File 'ssys/even.xml': element 'asteroid' gives a debris count of 1e+11, outside 0 to "
            "2000; 2000 is used instead.",
            "File 'assets/loud_rock.xml': element 'value' gives a presence of 1e+308, outside "
            "-5000 to 5000; 5000 is used instead.",
            "File 'asteroids.xml': element 'armour' has the non-finite number 'nan'",
            "File 'asteroids.xml': element 'quantity' gives a quantity of 2.14748e+09, outside 0 "
            "to 100; 100 is used instead.",
         } )
      EXPECT_TRUE( log.contains( w ) ) << w << "\n" << log.err();

   int status = testutil_runBoundedAfresh(
      [even]() {
         cur_system = even;
         for ( int k = 0; k < array_size( even->asteroids ); k++ )
            asteroid_prepField( &even->asteroids[k], k );
         return ( even->asteroids[1].asteroids != NULL ) ? 0 : 1;
      },
      120 );
   EXPECT_EQ( status, 0 ) << "1: not made; -1: froze; past 128: a crash";
   nebu_prep( even->nebu_density, even->nebu_hue );
   int puffs = 0;
   EXPECT_NE( nebu_getPuffs( &puffs ), nullptr );
   EXPECT_EQ( puffs, 2500 );
   nebu_prep( 0., 0. );
}

/*
 * Mutated system and planet files, each loaded over the fixture pack in
 * place of its original (and the kept corpus of files that once broke the
 * loader, as extra files): the universe loads and unloads, whatever the
 * files say.
 */
TEST_F( SpaceOtherPack, FuzzedSystemAndPlanetFilesLoadSafely )
{
   use( "pack" );
   std::string overlay = testutil_tmpdir();
   ASSERT_TRUE( PHYSFS_mount( overlay.c_str(), NULL, 0 ) );
   std::vector<std::pair<std::string, std::string>> seeds;
   const std::string dir = TEST_DATA_DIR "/space/";
   for ( const char *f : { "pack/ssys/alpha.xml", "pack/ssys/beta.xml", "pack/ssys/gamma.xml",
                           "pack/ssys/delta.xml", "pack/assets/port.xml", "pack/assets/bare.xml",
                           "pack/assets/ghost.xml", "nonfinite/ssys/odd.xml",
                           "nonfinite/assets/odd_rock.xml" } ) {
      std::string path = f;
      seeds.push_back( { path.substr( path.find( '/' ) + 1 ), testutil_readFile( dir + f ) } );
   }
   std::vector<std::string> corpus = fuzz_corpus( dir + "fuzz", ".xml" );
   ASSERT_FALSE( corpus.empty() );
   for ( const auto &c : corpus )
      seeds.push_back(
         { c.find( "<ssys" ) != std::string::npos ? "ssys/zz_fuzz.xml" : "assets/zz_fuzz.xml", c } );
   FuzzRng   rng    = fuzz_rng( "space" );
   const int rounds = fuzz_rounds( 300 );
   for ( int i = 0; i < rounds; i++ ) {
      uint64_t    state = rng.s;
      const auto &seed  = seeds[rng.below( seeds.size() )];
      std::string text  = ( i < (int)corpus.size() ) ? corpus[i] : fuzz_mutateXml( seed.second, rng );
      std::string path  = ( i < (int)corpus.size() ) ? seeds[seeds.size() - corpus.size() + i].first
                                                     : seed.first;
      ASSERT_TRUE( testutil_writeFile( overlay + "/" + path, text ) );
      {
         LogCapture quiet;
         loadUniverse();
         for ( int k = 0; k < array_size( systems_stack ); k++ ) {
            const StarSystem *sys = &systems_stack[k];
            EXPECT_TRUE( isfinite( sys->radius ) && isfinite( sys->pos.x ) &&
                         isfinite( sys->pos.y ) )
               << "round " << i << " rng " << state;
            for ( int j = 0; j < array_size( sys->jumps ); j++ )
               EXPECT_TRUE( isfinite( sys->jumps[j].pos.x ) && isfinite( sys->jumps[j].radius ) )
                  << "round " << i << " rng " << state;
         }
         unloadUniverse();
      }
      unlink( ( overlay + "/" + path ).c_str() );
      if ( ::testing::Test::HasFailure() ) {
         /* Kept for the corpus: copy it into test/data/space/fuzz/. */
         testutil_writeFile( overlay + "/failed.xml", text );
         break;
      }
   }
   PHYSFS_unmount( overlay.c_str() );
}

/* Fatal cases and malformed asteroid files, without a window. */
class SpaceData : public ::testing::Test {
protected:
   void mount( const char *pack )
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount(
         ( std::string( TEST_DATA_DIR "/space/" ) + pack ).c_str(), NULL, 1 ) );
   }
   void TearDown( void ) override
   {
      asteroidTypes_free();
      if ( PHYSFS_isInit() )
         PHYSFS_deinit();
   }
};
using SpaceDataDeathTest = SpaceData;

TEST_F( SpaceData, MalformedAsteroidFilesFail )
{
   struct {
      const char *pack, *warning;
   } cases[] = {
      { "badroot", "Warning: [asteroidTypes_load] Malformed 'asteroids.xml' "
                   "file: missing root element 'Asteroid_types'" },
      { "emptyroot", "Warning: [asteroidTypes_load] Malformed 'asteroids.xml' "
                     "file: does not contain elements" },
   };
   for ( const auto &c : cases ) {
      mount( c.pack );
      LogCapture log;
      EXPECT_EQ( asteroidTypes_load(), -1 ) << c.pack;
      EXPECT_TRUE( log.contains( c.warning ) ) << log.err();
      PHYSFS_deinit();
   }
}

TEST_F( SpaceDataDeathTest, FatalCases )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   mount( "badmaterial" );
   EXPECT_DEATH( asteroidTypes_load(),
                 "Asteroid type's commodity lacks name or quantity." );
   EXPECT_DEATH( space_init( NULL ),
                 "Cannot reinit system if there is no system previously loaded" );
}

} // namespace
