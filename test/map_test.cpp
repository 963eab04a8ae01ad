/*
 * Star map decorators read from "map.xml": values, defaults, unknown nodes,
 * and the fatal root errors.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <string>

#include "array.h"
#include "map.h"
#include "testutil.h"

static void map_mount( const char *pack )
{
   PHYSFS_init( NULL );
   PHYSFS_mount( ( std::string( TEST_DATA_DIR "/map/" ) + pack ).c_str(), NULL, 1 );
}

TEST( Map, LoadsDecorators )
{
   map_mount( "ok" );
   LogCapture log;
   EXPECT_EQ( map_load(), 0 );
   ASSERT_EQ( array_size( decorator_stack ), 2 );
   const MapDecorator &a = decorator_stack[0];
   EXPECT_EQ( a.x, -150.5 );
   EXPECT_EQ( a.y, 42. );
   EXPECT_EQ( a.detection_radius, 300 );
   EXPECT_EQ( a.auto_fade, 1 );
   EXPECT_EQ( a.image, nullptr );
   /* Defaults; an unknown child is only warned about. */
   const MapDecorator &b = decorator_stack[1];
   EXPECT_EQ( b.detection_radius, 10 );
   EXPECT_EQ( b.x, 0. );
   EXPECT_TRUE( log.contains(
      "Warning: [map_decorator_parse] Map decorator has unknown node 'colour'.\n" ) );
   EXPECT_TRUE( log.contains( "Warning: [map_load] 'map.xml' has unknown node 'label'.\n" ) );
   map_exit();
   EXPECT_EQ( decorator_stack, nullptr );
   PHYSFS_deinit();
}

TEST( Map, MissingFileIsAFailure )
{
   map_mount( "nowhere" );
   LogCapture log;
   EXPECT_EQ( map_load(), -1 );
   EXPECT_EQ( array_size( decorator_stack ), 0 );
   map_exit();
   PHYSFS_deinit();
}

TEST( MapDeathTest, MalformedFileIsFatal )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   const struct {
      const char *pack, *message;
   } cases[] = {
      { "badroot", "Malformed map.xml file: missing root element 'map'" },
      { "empty", "Malformed map.xml file: does not contain elements" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.pack );
      map_mount( c.pack );
      EXPECT_DEATH( map_load(), c.message );
      map_exit();
      PHYSFS_deinit();
   }
}

/*
 * Route finding.
 */
#include "map_route_fixture.h"
#include "mission.h"
#include "player.h"

/* The route as "S1 S2 ...", "nil" for none; frees it. */
static std::string route_str( StarSystem **route )
{
   if ( route == NULL )
      return "nil";
   std::string s;
   for ( int i = 0; i < array_size( route ); i++ )
      s += ( i ? " " : "" ) + std::string( route[i]->name );
   array_free( route );
   return s;
}

TEST( MapRoute, FindsShortestRoutes )
{
   const unsigned K = JP_KNOWN;
   /*
    *  S0 - S1 - S2 - S3          S0 -> S4 exit-only, S4 -> S0 ordinary
    *   \        /                S1 -> S5 hidden (both ways)
    *    S6 --- S7                S2 -> S8 unknown jump, S8 unknown system
    *  S9: no jumps at all
    */
   std::vector<FixtureJump> j;
   fixture_link( j, 0, 1 );
   fixture_link( j, 1, 2 );
   fixture_link( j, 2, 3 );
   fixture_link( j, 0, 6 );
   fixture_link( j, 6, 7 );
   fixture_link( j, 7, 2 );
   j.push_back( { 0, 4, K | JP_EXITONLY } );
   j.push_back( { 4, 0, K } );
   fixture_link( j, 1, 5, K | JP_HIDDEN );
   fixture_link( j, 2, 8, 0 );
   fixture_universe( 10, j );
   sys_rmFlag( &systems_stack[8], SYSTEM_KNOWN );

   const struct {
      const char *from, *to;
      int         ignore_known, show_hidden;
      const char *route;
   } cases[] = {
      { "S0", "S3", 0, 1, "S1 S2 S3" },
      { "S3", "S0", 0, 1, "S2 S1 S0" },
      { "S0", "S0", 1, 1, "nil" },       /* zero jumps is no route */
      { "S9", "S0", 1, 1, "nil" },       /* start without jumps */
      { "S0", "S9", 1, 1, "nil" },       /* unconnected */
      { "S0", "S4", 1, 1, "nil" },       /* exit-only is never used */
      { "S4", "S0", 0, 1, "S0" },        /* ... but the way back is */
      { "S4", "S3", 0, 1, "S0 S1 S2 S3" },
      { "S0", "S5", 0, 1, "S1 S5" },
      { "S0", "S5", 0, 0, "nil" },       /* hidden jumps need show_hidden */
      { "S0", "S8", 0, 1, "nil" },       /* unknown jump into an unknown system */
      { "S0", "S8", 1, 0, "S1 S2 S8" },
      { "S6", "S3", 0, 1, "S7 S2 S3" },
   };
   LogCapture log;
   for ( const auto &c : cases ) {
      SCOPED_TRACE( std::string( c.from ) + " -> " + c.to );
      EXPECT_EQ( route_str( map_getJumpPath( c.from, c.to, c.ignore_known, c.show_hidden,
                                             NULL ) ),
                 c.route );
   }
   fixture_free();
}

TEST( MapRoute, EqualRoutesFollowJumpOrder )
{
   /* Two 2-jump routes S0 -> S3; the one queued first wins. */
   for ( int firstVia : { 1, 2 } ) {
      SCOPED_TRACE( firstVia );
      std::vector<FixtureJump> j;
      int                      other = 3 - firstVia;
      fixture_link( j, 0, firstVia );
      fixture_link( j, 0, other );
      fixture_link( j, 1, 3 );
      fixture_link( j, 2, 3 );
      fixture_universe( 4, j );
      EXPECT_EQ( route_str( map_getJumpPath( "S0", "S3", 0, 1, NULL ) ),
                 "S" + std::to_string( firstVia ) + " S3" );
      fixture_free();
   }
}

TEST( MapRoute, KnowledgeDecidesWhatIsReachable )
{
   const struct {
      unsigned int jumpIn, jumpBack; /* flags of S0 -> S1 and S1 -> S0 */
      unsigned int targetFlags;
      const char  *known, *any;      /* without and with ignore_known */
   } cases[] = {
      { JP_KNOWN, JP_KNOWN, SYSTEM_KNOWN, "S1", "S1" },
      /* Known only through a known jump into it. */
      { JP_KNOWN, 0, 0, "S1", "S1" },
      /* A known system through an unknown jump. */
      { 0, JP_KNOWN, SYSTEM_KNOWN, "nil", "S1" },
      { 0, 0, 0, "nil", "S1" },
   };
   for ( const auto &c : cases ) {
      std::vector<FixtureJump> j = { { 0, 1, c.jumpIn }, { 1, 0, c.jumpBack } };
      fixture_universe( 2, j );
      systems_stack[1].flags = c.targetFlags;
      EXPECT_EQ( route_str( map_getJumpPath( "S0", "S1", 0, 1, NULL ) ), c.known );
      EXPECT_EQ( route_str( map_getJumpPath( "S0", "S1", 1, 1, NULL ) ), c.any );
      fixture_free();
   }
}

TEST( MapRoute, ExtendsAnOldRoute )
{
   std::vector<FixtureJump> j;
   for ( int i = 0; i < 6; i++ )
      fixture_link( j, i, i + 1 );
   fixture_universe( 8, j );

   StarSystem **route = map_getJumpPath( "S0", "S3", 0, 1, NULL );
   ASSERT_EQ( array_size( route ), 3 );
   route = map_getJumpPath( "ignored", "S5", 0, 1, route );
   EXPECT_EQ( route_str( route ), "S1 S2 S3 S4 S5" );

   /* Extending to the route's own end keeps it. */
   route = map_getJumpPath( "S0", "S3", 0, 1, NULL );
   route = map_getJumpPath( "S0", "S3", 0, 1, route );
   EXPECT_EQ( route_str( route ), "S1 S2 S3" );

   /* A failed extension frees the old route (the sanitizer checks the leak). */
   route = map_getJumpPath( "S0", "S3", 0, 1, NULL );
   LogCapture log;
   route = map_getJumpPath( "S0", "S7", 0, 1, route );
   EXPECT_EQ( route, nullptr );
   fixture_free();
}

TEST( MapRoute, GivesUpAfterAThousandExpansions )
{
   std::vector<FixtureJump> j;
   for ( int i = 0; i < 1002; i++ )
      fixture_link( j, i, i + 1 );
   fixture_universe( 1003, j );
   StarSystem **r = map_getJumpPath( "S0", "S1000", 0, 1, NULL );
   EXPECT_EQ( array_size( r ), 1000 );
   array_free( r );
   EXPECT_EQ( map_getJumpPath( "S0", "S1001", 0, 1, NULL ), nullptr );
   fixture_free();
}

TEST( MapRoute, ArrivalShortensTheRoute )
{
   std::vector<FixtureJump> j;
   fixture_link( j, 0, 1 );
   fixture_link( j, 1, 2 );
   fixture_link( j, 1, 3 );
   fixture_universe( 4, j );
   Pilot *p = (Pilot *)calloc( 1, sizeof( Pilot ) );
   player.p = p;

   /* Two jumps planned, one made: the next jump is targeted. */
   map_path   = map_getJumpPath( "S0", "S3", 0, 1, NULL );
   cur_system = &systems_stack[1];
   map_jump();
   ASSERT_EQ( array_size( map_path ), 1 );
   EXPECT_EQ( map_path[0], &systems_stack[3] );
   EXPECT_EQ( p->nav_hyperspace, 2 ); /* S1 jumps to S0, S2, then S3 */
   EXPECT_EQ( map_selected, 3 );
   EXPECT_DOUBLE_EQ( map_xpos, systems_stack[1].pos.x * map_zoom );

   /* The destination reached: no route, no hyperspace target. */
   cur_system = &systems_stack[3];
   map_jump();
   EXPECT_EQ( array_size( map_path ), 0 );
   EXPECT_EQ( p->nav_hyperspace, -1 );
   EXPECT_EQ( map_selected, 3 );

   array_free( map_path );
   map_path   = NULL;
   player.p   = NULL;
   cur_system = NULL;
   free( p );
   fixture_free();
}

TEST( MapRouteDeathTest, ArrivalWithoutASystemIsFatal )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   cur_system = NULL;
   EXPECT_DEATH( map_jump(), "Attempted to call map_jump\\(\\) while there is no system!" );
}

/* A mission destination beyond systems the player has never seen still gets
 * its jump highlighted in the current system. */
TEST( MapRoute, MissionDestinationThroughUnknownSpace )
{
   std::vector<FixtureJump> j;
   fixture_link( j, 0, 1 );
   fixture_link( j, 0, 2, 0 ); /* unknown jumps */
   fixture_link( j, 2, 3, 0 );
   fixture_universe( 4, j );
   sys_rmFlag( &systems_stack[2], SYSTEM_KNOWN );
   sys_rmFlag( &systems_stack[3], SYSTEM_KNOWN );
   cur_system = &systems_stack[0];

   Mission  m       = {};
   Mission  empty   = {};
   Mission *slots[MISSION_MAX];
   for ( auto &s : slots )
      s = &empty;
   slots[0]        = &m;
   m.id            = 1;
   m.markers       = array_create( MissionMarker );
   array_push_back( &m.markers, ( MissionMarker{ 1, 3, NULL, SYSMARKER_HIGH } ) );
   player_missions = slots;

   mission_destHilight();
   EXPECT_FALSE( jp_isFlag( &systems_stack[0].jumps[0], JP_HILIGHT ) );
   EXPECT_TRUE( jp_isFlag( &systems_stack[0].jumps[1], JP_HILIGHT ) );

   /* The mark goes when the mission does. */
   m.id = 0;
   mission_destHilight();
   EXPECT_FALSE( jp_isFlag( &systems_stack[0].jumps[1], JP_HILIGHT ) );

   player_missions = NULL;
   cur_system      = NULL;
   array_free( m.markers );
   fixture_free();
}

/* The route band by fuel reach: colour kind and widths per segment. */
TEST( MapRoute, SegmentsFollowTheFuel )
{
   const double w = 1.;
   const struct {
      int         reach, n;
      const char *expect; /* kind:startwidth-endwidth per segment */
   } cases[] = {
      /* Two jumps of fuel on three: start, tapering reachable, unreachable. */
      { 2, 3, "0:8-8 1:8-4 2:4-4" },
      /* No fuel: the first segment is already unreachable. */
      { 0, 2, "2:4-4 2:4-4" },
      /* Jumps cost nothing: all reachable and wide, the first in the start colour. */
      { -1, 3, "0:8-8 1:8-8 1:8-8" },
      /* One jump of fuel: the start segment is also the last covered. */
      { 1, 2, "0:8-4 2:4-4" },
   };
   for ( const auto &c : cases ) {
      std::vector<MapRouteSegment> segs( c.n );
      map_routeSegments( segs.data(), c.n, c.reach, w );
      std::string got;
      for ( const auto &g : segs ) {
         char buf[32];
         snprintf( buf, sizeof( buf ), "%s%d:%g-%g", got.empty() ? "" : " ", g.kind, g.wa, g.wb );
         got += buf;
      }
      EXPECT_EQ( got, c.expect ) << "reach " << c.reach;
   }
}

TEST( MapView, DiskRadiusFollowsZoom )
{
   const struct {
      double zoom, r;
   } cases[] = { { 0.5, 6. }, { 0.8, 6. }, { 0.8125, 7. }, { 1., 8. },
                 { 2.4, 19. }, { 2.4375, 20. }, { 2.5, 20. } };
   for ( const auto &c : cases )
      EXPECT_EQ( map_systemRadius( c.zoom ), c.r ) << c.zoom;
}

/* A mission marker beside a system never covers the start of its name: at
 * every zoom and for one to six markers, the name starts right of each
 * marker square that reaches into its line.  Unmarked systems and the
 * editors' maps keep the name where it always was. */
TEST( MapView, MissionMarkersLeaveTheNameClear )
{
   static const double base[] = { M_PI / 2., M_PI / 4., M_PI / 4., M_PI / 6., M_PI / 4.,
                                  M_PI / 10. };
   double saved = map_zoom;
   for ( double zoom : { 0.6, 0.8, 1., 1.5, 2., 3. } ) {
      map_zoom          = zoom;
      double     r      = map_systemRadius( zoom );
      double     fh     = ( zoom >= 1.5 ) ? 16. : 12.;
      StarSystem sys    = {};
      EXPECT_DOUBLE_EQ( map_nameOffset( &sys, 0, r, fh ), 12. * zoom );
      for ( int n = 1; n <= 6; n++ ) {
         sys.markers[SYSMARKER_LOW] = n;
         sys.flags                  = SYSTEM_MARKED;
         double off                 = map_nameOffset( &sys, 0, r, fh );
         EXPECT_GE( off, 12. * zoom );
         for ( int k = 0; k < n; k++ ) {
            double a  = ( n <= 5 ? base[n] : M_PI / 2. ) + k * 2. * M_PI / n;
            double cx = 3. * r * cos( a ), cy = 3. * r * sin( a ), half = 2. * r;
            if ( fabs( cy ) - half < fh / 2. )
               EXPECT_GE( off, cx + half ) << "zoom " << zoom << ", marker " << k + 1 << " of " << n;
         }
         EXPECT_DOUBLE_EQ( map_nameOffset( &sys, 1, r, fh ), 12. * zoom );
      }
   }
   map_zoom = saved;
}

/* Wheel zoom stops at its limits; a click selects only closer than 15 pixels. */
TEST( MapView, ZoomAndClickSelection )
{
   std::vector<FixtureJump> j;
   fixture_link( j, 0, 1 );
   fixture_universe( 2, j );
   systems_stack[1].pos = Vec2{ 100., 0. };
   cur_system           = &systems_stack[0];
   map_zoom             = 2.2;
   map_xpos = map_ypos = 0.;
   SDL_Event ev{};
   ev.type    = SDL_MOUSEWHEEL;
   ev.wheel.y = 1;
   map_mouse( 0, &ev, 50., 50., 100., 100., 0., 0., NULL );
   EXPECT_DOUBLE_EQ( map_zoom, 2.5 );
   map_zoom = 0.55;
   ev.wheel.y = -1;
   map_mouse( 0, &ev, 50., 50., 100., 100., 0., 0., NULL );
   EXPECT_DOUBLE_EQ( map_zoom, 0.5 );

   /* At zoom 1 S1 sits 100 pixels right of the centre (200, 200) of the widget. */
   map_zoom          = 1.;
   map_selected      = 0;
   ev                = SDL_Event{};
   ev.type           = SDL_MOUSEBUTTONDOWN;
   ev.button.button  = SDL_BUTTON_LEFT;
   map_mouse( 0, &ev, 200. + 100. - 15., 200., 400., 400., 0., 0., NULL );
   EXPECT_EQ( map_selected, 0 ) << "exactly 15 pixels away selects nothing";
   map_mouse( 0, &ev, 200. + 100. - 14., 200., 400., 400., 0., 0., NULL );
   EXPECT_EQ( map_selected, 1 );
   ASSERT_EQ( array_size( map_path ), 1 );

   /* Shift-extending to the route's own end keeps the route. */
   map_select( &systems_stack[1], 1 );
   EXPECT_EQ( array_size( map_path ), 1 );
   EXPECT_EQ( map_selected, 1 );

   ev.type = SDL_MOUSEBUTTONUP;
   map_mouse( 0, &ev, 0., 0., 100., 100., 0., 0., NULL );
   array_free( map_path );
   map_path     = NULL;
   map_selected = -1;
   cur_system   = NULL;
   fixture_free();
}

/* A system is fully explored when its jumps are known, hidden or exit-only
 * and its real planets known. */
TEST( MapView, ExploredFlag )
{
   std::vector<FixtureJump> j;
   fixture_link( j, 0, 1 );
   j.push_back( { 0, 2, JP_HIDDEN } );
   j.push_back( { 1, 2, 0 } );
   fixture_universe( 3, j );
   map_setup();
   EXPECT_TRUE( sys_isFlag( &systems_stack[0], SYSTEM_EXPLORED ) );
   EXPECT_TRUE( sys_isFlag( &systems_stack[1], SYSTEM_EXPLORED ) == 0 );
   fixture_free();
}

/*
 * The star map window drawn under Xvfb on the bundled universe with a
 * minimal player (saved as PNGs when KELVARAN_SHOT_DIR names a directory).
 */
#include <stdlib.h>
#include <vector>

#include "commodity.h"
#include "conf.h"
#include "map_overlay.h"
#include "outfit.h"
#include "font.h"
#include "load.h"
#include "opengl.h"
#include "qlua.h"
#include "render.h"
#include "tk/widget/checkbox.h"
#include "tk/widget/imagearray.h"
#include "tk/widget/text.h"
#include "toolkit.h"

class MapWindow : public ::testing::Test {
protected:
   void SetUp() override
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720 ) );
      lua_init();
      render_init();
      gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
      gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, "fonts/", 0 );
      toolkit_init();
      map_init();
      load_all();
      pilot = (Pilot *)calloc( 1, sizeof( Pilot ) );
      pilot->fuel             = 200.;
      pilot->fuel_consumption = 100.;
      pilot->credits          = 125000;
      pilot->nav_hyperspace   = -1;
      pilot->nav_planet       = -1;
      player.p                = pilot;
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         StarSystem *s = &systems_stack[i];
         sys_setFlag( s, SYSTEM_KNOWN );
         for ( int k = 0; k < array_size( s->planets ); k++ )
            planet_setFlag( s->planets[k], PLANET_KNOWN );
         for ( int k = 0; k < array_size( s->jumps ); k++ )
            if ( !jp_isFlag( &s->jumps[k], JP_HIDDEN ) )
               jp_setFlag( &s->jumps[k], JP_KNOWN );
      }
   }
   void TearDown() override
   {
      map_destroy();
      toolkit_purgeDead();
      array_free( map_path );
      map_path     = NULL;
      map_selected = -1;
      player.p     = NULL;
      cur_system   = NULL;
      free( pilot );
      unload_all();
      map_exit();
      toolkit_exit();
      gl_freeFont( &gl_smallFont );
      gl_freeFont( &gl_defFont );
      render_exit();
      lua_exit();
      testutil_glStop();
   }
   /* Draws the windows and reads the frame back (bottom row first). */
   std::vector<unsigned char> frame( const char *shot )
   {
      glClear( GL_COLOR_BUFFER_BIT );
      toolkit_render();
      if ( ovr_isOpen() )
         ovr_render( 0. );
      int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadBuffer( GL_BACK );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      testutil_saveShot( px.data(), w, h, shot );
      return px;
   }
   /* The screen position of a system on the open map. */
   void screenPos( const StarSystem *s, int *x, int *y )
   {
      int W = 1380, H = 820;
      /* The window is centred; the map widget sits 20 in and 40 below its top. */
      int wx = ( gl_screen.logical_w - ( W - 100 ) ) / 2;
      int wy = ( gl_screen.logical_h - ( H - 100 ) ) / 2;
      int mw = W - 400, mh = H - 240;
      int bx = wx + 20, by = wy + ( H - 100 ) - 40 - mh;
      *x     = (int)lround( bx + mw / 2. - map_xpos + s->pos.x * map_zoom );
      *y     = (int)lround( by + mh / 2. - map_ypos + s->pos.y * map_zoom );
   }
   Pilot *pilot = NULL;
};

TEST_F( MapWindow, DrawsTheRouteOverTheLanes )
{
   ASSERT_GE( array_size( systems_stack ), 3 );
   cur_system = &systems_stack[0];
   map_open();
   ASSERT_TRUE( window_exists( "wdwStarMap" ) );
   /* The farthest system the player can route to. */
   StarSystem *far = NULL;
   int         best = 0;
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem **r = map_getJumpPath( cur_system->name, systems_stack[i].name, 0, 1, NULL );
      if ( array_size( r ) > best ) {
         best = array_size( r );
         far  = &systems_stack[i];
      }
      array_free( r );
   }
   ASSERT_NE( far, nullptr );
   map_select( far, 0 );
   ASSERT_EQ( array_size( map_path ), best );
   EXPECT_EQ( map_selected, far->id );

   auto px = frame( "starmap_route.png" );
   /* Midway along the first leg the route's blue band lies over the lane. */
   int ax, ay, bx, by;
   screenPos( cur_system, &ax, &ay );
   screenPos( map_path[0], &bx, &by );
   const unsigned char *mid =
      &px[( (size_t)( ( ay + by ) / 2 ) * gl_screen.pixel_w + ( ax + bx ) / 2 ) * 4];
   EXPECT_GT( mid[2], 100 ) << "route band missing";
   EXPECT_GT( mid[2], mid[0] + 40 );
   /* The current system has its disk drawn (not the black background). */
   const unsigned char *home = &px[( (size_t)ay * gl_screen.pixel_w + ax ) * 4];
   EXPECT_GT( home[0] + home[1] + home[2], 60 );
}

TEST_F( MapWindow, PriceModeColoursSystems )
{
   cur_system = &systems_stack[0];
   map_open();
   ASSERT_GT( array_size( commod_known ), 0 );
   map_mode        = MAPMODE_COMMODITY;
   cur_commod      = 0;
   cur_commod_mode = 0;
   map_update( window_get( "wdwStarMap" ) );
   EXPECT_GT( commod_av_gal_price, 0. );
   auto px = frame( "starmap_prices.png" );
   /* A system selling the commodity is a coloured disk: red and green both lit. */
   int lit = 0;
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      int x, y;
      screenPos( &systems_stack[i], &x, &y );
      if ( x < 0 || y < 0 || x >= gl_screen.pixel_w || y >= gl_screen.pixel_h )
         continue;
      const unsigned char *p = &px[( (size_t)y * gl_screen.pixel_w + x ) * 4];
      lit += ( p[0] > 100 && p[1] > 60 );
   }
   EXPECT_GT( lit, 0 );
}

/* What map outfits teach, on the bundled universe. */
TEST_F( MapWindow, MapOutfitsTeach )
{
   /* Forget everything again. */
   space_clearKnown();
   MapSpec all = {};
   all.all     = 1;
   Outfit o    = {};
   o.type      = OUTFIT_TYPE_MAP;
   o.u.map     = &all;
   EXPECT_EQ( map_isUseless( &o ), 0 );
   EXPECT_EQ( map_map( &o ), 1 );
   EXPECT_EQ( map_isUseless( &o ), 1 );
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      for ( int k = 0; k < array_size( systems_stack[i].jumps ); k++ )
         EXPECT_TRUE( jp_isKnown( &systems_stack[i].jumps[k] ) );

   /* A local map never reveals hidden or exit-only jumps. */
   space_clearKnown();
   cur_system = &systems_stack[0];
   jp_setFlag( &cur_system->jumps[0], JP_HIDDEN );
   EXPECT_EQ( localmap_isUseless(), 0 );
   EXPECT_EQ( localmap_map(), 0 );
   EXPECT_FALSE( jp_isKnown( &cur_system->jumps[0] ) );
   EXPECT_EQ( localmap_isUseless(), 1 );

   /* A listed map names a hidden jump: it becomes known. */
   MapSpec some = {};
   some.jumps   = array_create( JumpPoint );
   array_push_back( &some.jumps, cur_system->jumps[0] );
   o.u.map = &some;
   EXPECT_EQ( map_isUseless( &o ), 0 );
   map_map( &o );
   EXPECT_TRUE( jp_isKnown( &cur_system->jumps[0] ) );
   EXPECT_EQ( map_isUseless( &o ), 1 );
   array_free( some.jumps );
}

TEST_F( MapWindow, FindsSystemsAndPlanets )
{
   cur_system = &systems_stack[0];
   /* The exact name of a known system that is the only match jumps there. */
   StarSystem    *exact = NULL;
   MapFindResult *res   = map_findQuery( MAPFIND_SYSTEM, systems_stack[1].name, &exact );
   EXPECT_EQ( exact, &systems_stack[1] );
   EXPECT_EQ( array_size( res ), 0 );
   array_free( res );

   /* A fuzzy match lists every known system, nearest first. */
   sys_rmFlag( &systems_stack[2], SYSTEM_KNOWN );
   res = map_findQuery( MAPFIND_SYSTEM, "", &exact );
   EXPECT_EQ( exact, nullptr );
   EXPECT_EQ( array_size( res ), array_size( systems_stack ) - 1 );
   qsort( res, array_size( res ), sizeof( MapFindResult ), map_sortCompare );
   EXPECT_EQ( res[0].system, cur_system );
   EXPECT_EQ( res[0].jumps, 0 );
   for ( int i = 1; i < array_size( res ); i++ ) {
      EXPECT_LE( res[i - 1].jumps, res[i].jumps );
      EXPECT_NE( res[i].system, &systems_stack[2] );
   }
   array_free( res );

   /* A known system the player cannot route to is listed last, "unknown route". */
   StarSystem *target = &systems_stack[1];
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      for ( int k = 0; k < array_size( systems_stack[i].jumps ); k++ )
         if ( systems_stack[i].jumps[k].target == target )
            jp_rmFlag( &systems_stack[i].jumps[k], JP_KNOWN );
   for ( int k = 0; k < array_size( target->jumps ); k++ )
      jp_rmFlag( &target->jumps[k], JP_KNOWN );
   MapFindResult r;
   map_findAccumulateResult( &r, target, NULL );
   EXPECT_EQ( r.jumps, 10000 );
   EXPECT_NE( strstr( r.display, "unknown route" ), nullptr ) << r.display;

   /* Planets: a known real planet in a known system, with its route text. */
   Planet *pnt = NULL;
   for ( int i = 0; pnt == NULL && i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->real )
         pnt = cur_system->planets[i];
   ASSERT_NE( pnt, nullptr );
   res = map_findQuery( MAPFIND_PLANET, pnt->name, &exact );
   if ( exact == NULL ) {
      ASSERT_GT( array_size( res ), 0 );
      EXPECT_EQ( res[0].jumps, 0 );
   } else
      EXPECT_EQ( exact, cur_system );
   array_free( res );
}

/* The overlay lays labels out at a scale that fits the system. */
TEST_F( MapWindow, OverlayLayout )
{
   cur_system = &systems_stack[0];
   ovr_setBounds( 0, 0, 0, 0 );
   ovr_setOpen( 1 );
   EXPECT_GT( ovr_res, 0. );
   EXPECT_NE( ovr_res, 50. );
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( cur_system->planets[i]->real )
         EXPECT_GE( cur_system->planets[i]->mo.radius, 4.f );
   int id = ovr_mrkAdd( "Drop point", 1000., -500., 0 );
   frame( "overlay.png" );
   ovr_mrkRm( id );

   /* Clicking a planet on the overlay targets it; a jump plans the route. */
   const Planet *p = cur_system->planets[0];
   double        cx = gl_screen.logical_w / 2., cy = gl_screen.logical_h / 2.;
   EXPECT_EQ( ovr_click( cx + p->pos.x / ovr_res, cy + p->pos.y / ovr_res ), 1 );
   EXPECT_EQ( pilot->nav_planet, 0 );
   const JumpPoint *jp = &cur_system->jumps[0];
   EXPECT_EQ( ovr_click( cx + jp->pos.x / ovr_res, cy + jp->pos.y / ovr_res ), 1 );
   EXPECT_EQ( pilot->nav_hyperspace, 0 );
   ASSERT_EQ( array_size( map_path ), 1 );
   EXPECT_EQ( map_path[0], jp->target );
   EXPECT_EQ( ovr_click( cx + 3000., cy ), 0 );

   /* Nothing known: no labels and the fixed scale. */
   space_clearKnown();
   ovr_refresh();
   EXPECT_EQ( ovr_res, 50. );
   ovr_setOpen( 0 );
}

/*
 * Adding or removing a marker while the overlay is open lays the map out
 * again, work that grows with the square of what it holds: a script's call
 * pays for it.  A loop that churns a marker beside sixty-four others is
 * stopped by its budget (the old code charged nothing, and only the
 * processor-time backstop ended it); forty markers added in one call, as a
 * big mission marks its waypoints, take a small part of a call's budget.
 */
TEST_F( MapWindow, MarkersChangedWhileTheOverlayIsOpenPayForTheirLayouts )
{
   cur_system = &systems_stack[0];
   ovr_setBounds( 0, 0, 0, 0 );
   ovr_setOpen( 1 );
   qlua_env    env  = qlua_newEnv( 1 );
   qlua_loadStandard( env );
   auto        call = [&]( const char *code ) {
      if ( qlua_dobufenv( env, code, strlen( code ), "=markers" ) == 0 )
         return std::string( "ok" );
      std::string err = lua_tostring( qorvL, -1 );
      lua_pop( qorvL, 1 );
      return err;
   };
   /* The labels' glyphs made beforehand, as the HUD's text has them made
    * in the game: making a glyph is charged on its own. */
   ovr_mrkAdd( "Waypoint 0123456789 Buoy Churn", 0., 0., 0 );
   ovr_refresh();
   ovr_mrkClear();
   qlua_budgetPeakReset();
   EXPECT_EQ( call( "for i = 1, 40 do system.mrkAdd( 'Waypoint ' .. i, vec2.new( i * 300, -i * 200 ) ) end" ),
              "ok" );
   QluaPeak peak;
   qlua_budgetPeak( &peak );
   EXPECT_LT( peak.steps, QLUA_BUDGET / 10 );
   fprintf( stderr, "forty markers added with the overlay open: %lld steps\n", (long long)peak.steps );
   EXPECT_EQ( call( "system.mrkClear()" ), "ok" );

   std::string err = call( "for i = 1, 64 do system.mrkAdd( 'Buoy ' .. i, vec2.new( i * 300, 0 ) ) end\n"
                           "while true do system.mrkRm( system.mrkAdd( 'Churn', vec2.new() ) ) end" );
   EXPECT_NE( err.find( "ran past its budget" ), std::string::npos ) << err;
   ovr_mrkClear();
   ovr_setOpen( 0 );
   qlua_freeEnv( env );
}

/* The pack's regional charts load as map outfits and teach their systems. */
TEST_F( MapWindow, PackChartsTeachTheirRegions )
{
   space_clearKnown();
   for ( const char *name : { "Heartland Chart", "Frontier Chart" } ) {
      SCOPED_TRACE( name );
      const Outfit *o = outfit_get( name );
      ASSERT_NE( o, nullptr );
      ASSERT_EQ( o->type, OUTFIT_TYPE_MAP );
      ASSERT_NE( o->u.map, nullptr );
      EXPECT_GT( array_size( o->u.map->systems ), 0 );
      EXPECT_EQ( map_isUseless( o ), 0 );
      map_map( o );
      EXPECT_EQ( map_isUseless( o ), 1 );
      for ( int i = 0; i < array_size( o->u.map->systems ); i++ )
         EXPECT_TRUE( sys_isKnown( o->u.map->systems[i] ) );
   }
   /* Hidden lanes stay to be found. */
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      for ( int k = 0; k < array_size( systems_stack[i].jumps ); k++ )
         if ( jp_isFlag( &systems_stack[i].jumps[k], JP_HIDDEN ) )
            EXPECT_FALSE( jp_isKnown( &systems_stack[i].jumps[k] ) );
}

/* The system information window lists the star and the known planets. */
TEST_F( MapWindow, SystemInfoWindow )
{
   cur_system = &systems_stack[0];
   map_open();
   /* The busiest system: the most planets. */
   int best = 0;
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      if ( array_size( systems_stack[i].planets ) > array_size( systems_stack[best].planets ) )
         best = i;
   map_select( &systems_stack[best], 0 );
   map_system_open( map_selected );
   ASSERT_TRUE( window_exists( "wdwSystemMap" ) );
   auto px = frame( "sysinfo.png" );
   EXPECT_FALSE( px.empty() );
   /* Down chooses the first planet: its shop grids appear. */
   unsigned int sw = window_get( "wdwSystemMap" );
   SDL_Event    key{};
   key.type           = SDL_KEYDOWN;
   key.key.keysym.sym = SDLK_DOWN;
   toolkit_input( &key );
   const Planet *first = NULL;
   for ( int i = 0; first == NULL && i < array_size( systems_stack[best].planets ); i++ )
      if ( systems_stack[best].planets[i]->real )
         first = systems_stack[best].planets[i];
   ASSERT_NE( first, nullptr );
   EXPECT_EQ( widget_exists( sw, "mapSysTrade" ) != 0, array_size( first->commodities ) > 0 );
   if ( widget_exists( sw, "mapSysOutfits" ) ) {
      toolkit_setImageArrayPos( sw, "mapSysOutfits", 0 );
   }
   frame( "sysinfo_planet.png" );
   /* The button toggles it closed; an unknown system never opens it. */
   map_system_open( map_selected );
   toolkit_purgeDead();
   EXPECT_FALSE( window_exists( "wdwSystemMap" ) );
   sys_rmFlag( &systems_stack[best], SYSTEM_KNOWN );
   map_system_open( best );
   EXPECT_FALSE( window_exists( "wdwSystemMap" ) );

   /* The find dialogue opens over the map with the remembered category. */
   map_find_planets = 1;
   map_find_systems = 0;
   map_inputFind( window_get( "wdwStarMap" ), NULL );
   ASSERT_TRUE( window_exists( "wdwFind" ) );
   EXPECT_EQ( window_checkboxState( window_get( "wdwFind" ), "chkPlanet" ), 1 );
   EXPECT_EQ( window_checkboxState( window_get( "wdwFind" ), "chkSystem" ), 0 );
   frame( "find.png" );
   map_findClose( window_get( "wdwFind" ), NULL );
   map_find_planets = 0;
   map_find_systems = 1;
}

/* The outfit panel beside the outfit result list. */
TEST_F( MapWindow, OutfitDetailPanel )
{
   unsigned int wid = window_createFlags( "wdwPanel", "Panel", -1, -1, 1280, 720, 0 );
   map_addOutfitDetailFields( wid, 520, 70, 760, 650 );
   map_showOutfitDetail( wid, "Frontier Chart", 520, 70, 760, 650 );
   const Widget *name = window_getwgt( wid, "txtOutfitName" );
   const Widget *desc = window_getwgt( wid, "txtDDesc" );
   ASSERT_NE( name, nullptr );
   ASSERT_NE( desc, nullptr );
   EXPECT_STREQ( name->dat.txt.text, "Frontier Chart" );
   EXPECT_NE( strstr( desc->dat.txt.text, "#nPrice:#0" ), nullptr ) << desc->dat.txt.text;
   EXPECT_NE( strstr( desc->dat.txt.text, "#nLicense:#0 None" ), nullptr );
   /* How many the player owns comes first. */
   std::string owned = "#nOwned:#0 " +
                       std::to_string( player_outfitOwned( outfit_get( "Frontier Chart" ) ) ) + "\n";
   EXPECT_EQ( std::string( desc->dat.txt.text ).rfind( owned, 0 ), 0u ) << desc->dat.txt.text;
   /* The texts follow one another down the panel, 20 pixels apart (y counts up). */
   const Widget *sum  = window_getwgt( wid, "txtDescShort" );
   const Widget *full = window_getwgt( wid, "txtDescription" );
   EXPECT_GT( desc->h, 0 );
   EXPECT_EQ( sum->y + sum->h, desc->y - 20 );
   EXPECT_EQ( full->y + full->h, sum->y - 20 );
   EXPECT_GE( full->y, 70 ) << "the description runs off the panel";
   window_destroy( wid );
}

/* The mode list offers travel, discovery and two rows per known commodity. */
TEST_F( MapWindow, ModeListAndCommodityChoice )
{
   {
      LogCapture log;
      EXPECT_EQ( map_setCommodity( NULL ), -1 );
      EXPECT_TRUE( log.contains( "commod_known has not been populated." ) );
   }
   map_genModeList();
   int n = array_size( commod_known );
   ASSERT_GE( n, 2 );
   EXPECT_EQ( map_setCommodity( commod_known[1] ), 0 );
   EXPECT_EQ( cur_commod, 1 );
   EXPECT_EQ( map_setCommodity( NULL ), 0 );
   EXPECT_EQ( cur_commod, -1 );
   Commodity other = {};
   other.name      = (char *)"Nothing Sold Here";
   EXPECT_EQ( map_setCommodity( &other ), -1 );
   EXPECT_EQ( cur_commod, -1 );

   /* In the open window, row 5 is the second commodity's trade view. */
   cur_system = &systems_stack[0];
   map_open();
   unsigned int wid = window_get( "wdwStarMap" );
   SDL_Event    click{};
   click.type = SDL_KEYDOWN;
   click.key.keysym.sym = SDLK_o;
   toolkit_input( &click );
   ASSERT_TRUE( widget_exists( wid, "lstMapMode" ) );
   toolkit_setListPos( wid, "lstMapMode", 5 );
   EXPECT_EQ( map_mode, MAPMODE_COMMODITY );
   EXPECT_EQ( cur_commod, 1 );
   EXPECT_EQ( cur_commod_mode, 1 );
   frame( "starmap_trade.png" );
   map_destroy();
   EXPECT_EQ( map_mode, MAPMODE_TRAVEL );
   cur_commod      = -1;
   cur_commod_mode = 0;
   set_map_mode    = MAPMODE_TRAVEL;
}
