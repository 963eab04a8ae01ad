/*
 * The loaders of game data on small fixture packs.
 */
#include <gtest/gtest.h>
#include <physfs.h>
#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include <math.h>
#include <string.h>

#include "array.h"
#include "commodity.h"
#include "conf.h"
#include "font.h"
#include "gui.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "event.h"
#include "load.h"
#include "mission.h"
#include "nebula.h"
#include "outfit.h"
#include "qlua.h"
#include "qorv.h"
#include "render.h"
#include "ship.h"
#include "slots.h"
#include "space.h"
#include "sound.h"
#include "spfx.h"
#include "start.h"
#include "tech.h"
#include "testutil.h"
#include "toolkit.h"
#include "unidiff.h"

/* Mounts one fixture pack of test/data/load for the test. */
class Load : public ::testing::Test {
protected:
   void mount( const char *pack )
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      std::string dir = std::string( TEST_DATA_DIR "/load/" ) + pack;
      ASSERT_TRUE( PHYSFS_mount( dir.c_str(), NULL, 1 ) );
   }
   void TearDown( void ) override
   {
      if ( PHYSFS_isInit() )
         PHYSFS_deinit();
      quit = 0;
   }
};

using LoadDeathTest = Load;

TEST_F( Load, SlotProperties )
{
   mount( "slots_ok" );
   LogCapture log;
   ASSERT_EQ( sp_load(), 0 );
   ASSERT_EQ( array_size( sp_array ), 2 );
   EXPECT_STREQ( sp_array[0].name, "systems" );
   EXPECT_STREQ( sp_array[0].display, "Core Systems" );
   EXPECT_STREQ( sp_array[0].description, "Needed." );
   EXPECT_EQ( sp_array[0].required, 1 );
   EXPECT_EQ( sp_array[0].exclusive, 0 );
   EXPECT_STREQ( sp_array[1].name, "turret" );
   EXPECT_EQ( sp_array[1].display, nullptr );
   EXPECT_EQ( sp_array[1].exclusive, 1 );
   EXPECT_TRUE( log.contains( "Warning: [sp_load] Node 'display' already "
                              "loaded and being replaced from 'Core' to "
                              "'Core Systems'\n" ) );
   EXPECT_TRUE( log.contains(
      "Warning: [sp_load] Slot Property 'systems' has unknown node 'colour'.\n" ) );
   EXPECT_TRUE( log.contains(
      "Warning: [sp_load] 'slots.xml' has unknown node 'socket'.\n" ) );
   sp_cleanup();
   EXPECT_EQ( sp_array, nullptr );
}

TEST_F( LoadDeathTest, FatalRoots )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   struct {
      const char *pack;
      int ( *load )( void );
      const char *message;
   } cases[] = {
      { "slots_badroot", sp_load,
        "Malformed 'slots.xml' file: missing root element 'Slots'" },
      { "slots_empty", sp_load,
        "Malformed 'slots.xml' file: does not contain elements" },
      { "commodity_badroot", commodity_load,
        "\\[commodity_load\\]: Malformed commodities/ file: missing root "
        "element 'commodity'" },
      { "unidiff_badroot", diff_loadAvailable,
        "\\[diff_loadAvailable\\]: Malformed XML header for "
        "'unidiff/x.xml' UniDiff: missing root element 'unidiff'" },
      { "mission_badroot", missions_load,
        "Malformed XML header for 'missions/x.lua' mission: missing root "
        "element 'mission'" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.pack );
      mount( c.pack );
      EXPECT_DEATH( c.load(), c.message );
      PHYSFS_deinit();
   }
}

TEST_F( Load, BrokenCommodityIsSkippedNotTheRest )
{
   mount( "pack" );
   LogCapture log;
   commodity_load();
   ASSERT_EQ( array_size( commodity_stack ), 2 );
   EXPECT_STREQ( commodity_stack[0].name, "Food" );
   EXPECT_EQ( commodity_stack[0].standard, 1 );
   EXPECT_STREQ( commodity_stack[1].name, "Ore" );
   EXPECT_STREQ( commodity_stack[1].description, "Rock." );
   ASSERT_EQ( array_size( econ_comm ), 1 );
   EXPECT_EQ( econ_comm[0], 0 );
   EXPECT_TRUE( log.contains( "commodities/b_broken.xml" ) );
   commodity_free();
}

TEST_F( Load, BrokenUniDiffIsSkippedNotTheRest )
{
   mount( "pack" );
   LogCapture log;
   diff_loadAvailable();
   ASSERT_EQ( array_size( diff_available ), 2 );
   EXPECT_STREQ( diff_available[0].name, "first" );
   EXPECT_STREQ( diff_available[0].filename, "unidiff/a.xml" );
   EXPECT_EQ( diff_available[1].name, nullptr );
   EXPECT_STREQ( diff_available[1].filename, "unidiff/c.xml" );
   EXPECT_TRUE( log.contains( "unidiff/b.xml" ) );
   diff_free();
}

TEST_F( Load, EventHeaders )
{
   mount( "pack" );
   LogCapture log;
   events_load();
   std::vector<std::string> names;
   for ( int i = 0; i < array_size( event_data ); i++ )
      names.push_back( event_data[i].name );
   /* By priority, then by name; the nameless event is refused. */
   EXPECT_EQ( names, ( std::vector<std::string>{ "Alpha", "Beta", "Delta",
                                                 "Gamma", "Zeta" } ) );

   const EventDef *beta = &event_data[1];
   EXPECT_EQ( beta->trigger, EVENT_TRIGGER_LAND );
   EXPECT_EQ( beta->flags, EVENT_FLAG_UNIQUE );
   EXPECT_STREQ( beta->cond, "false" );
   EXPECT_DOUBLE_EQ( beta->chance, 0.25 );
   EXPECT_EQ( beta->priority, 10 );
   EXPECT_STREQ( beta->file, "events/b_first.lua" );
   EXPECT_NE( strstr( beta->lua, "function create()" ), nullptr );
   EXPECT_EQ( event_data[3].priority, 50 );

   const char *expected[] = {
      "Warning: [event_parseXML] Event 'Beta' has invalid 'trigger' "
      "parameter: bogus\n",
      "Warning: [event_parseXML] Event 'Beta' has unknown flag node 'odd'.\n",
      "Warning: [event_parseXML] Node 'cond' already loaded and being "
      "replaced from 'true' to 'false'\n",
      "Warning: [event_parseXML] Event 'Gamma' missing/invalid 'chance' "
      "element\n",
      "Warning: [event_parseXML] Event 'Delta': Null trigger type.\n",
      "Warning: [event_parseXML] Event 'Delta' missing/invalid 'trigger' "
      "element\n",
      "Warning: [event_parseXML] Event in events/ has invalid or no name\n",
      "Warning: [event_parseFile] Malformed 'events/g_badroot.lua' file: "
      "missing root element 'event'\n",
      "Warning: [event_parseFile] Unable to parse document XML header for "
      "Event 'events/h_unparsable.lua'\n",
      "Warning: [event_parseFile] Event file 'events/i_noheader.lua' has "
      "missing XML header!\n",
   };
   for ( const char *e : expected )
      EXPECT_TRUE( log.contains( e ) ) << e;
   /* A trigger "none" needs no chance; a shared library says nothing. */
   EXPECT_FALSE( log.contains( "'Alpha' missing" ) );
   EXPECT_FALSE( log.contains( "j_library" ) );
   events_cleanup();
   EXPECT_EQ( event_data, nullptr );
}

TEST_F( Load, MissionHeaders )
{
   mount( "pack" );
   LogCapture log;
   missions_load();
   ASSERT_NE( player_missions, nullptr );
   for ( int i = 0; i < MISSION_MAX; i++ )
      EXPECT_EQ( player_missions[i]->data, nullptr );
   std::vector<std::string> names;
   for ( int i = 0; i < array_size( mission_stack ); i++ )
      names.push_back( mission_stack[i].name );
   EXPECT_EQ( names,
              ( std::vector<std::string>{ "Patrol", "Bounty", "Courier" } ) );
   EXPECT_STREQ( mission_stack[0].sourcefile, "missions/c.lua" );
   EXPECT_TRUE( log.contains( "Warning: [mission_parseFile] Unable to parse "
                              "document XML header for Mission "
                              "'missions/d_unparsable.lua'\n" ) );
   EXPECT_TRUE( log.contains( "Warning: [mission_parseFile] Mission file "
                              "'missions/e_noheader.lua' has missing XML "
                              "header!\n" ) );
   EXPECT_FALSE( log.contains( "f_library" ) );
   missions_free();
}

TEST_F( Load, TechGroups )
{
   mount( "pack" );
   LogCapture log;
   commodity_load();
   ASSERT_EQ( tech_load(), 0 );
   ASSERT_EQ( array_size( tech_groups ), 3 );
   /* Groups of one name share the items of every element of that name. */
   for ( int i : { 0, 1 } ) {
      EXPECT_STREQ( tech_groups[i].name, "Basic" );
      ASSERT_EQ( array_size( tech_groups[i].items ), 2 );
      EXPECT_EQ( tech_groups[i].items[0].type, TECH_TYPE_COMMODITY );
      EXPECT_STREQ( tech_groups[i].items[0].u.comm->name, "Food" );
      EXPECT_STREQ( tech_groups[i].items[1].u.comm->name, "Ore" );
   }
   EXPECT_EQ( tech_groups[2].items[0].type, TECH_TYPE_GROUP );
   EXPECT_EQ( tech_groups[2].items[0].u.grp, 0 );
   EXPECT_TRUE( log.contains( "Warning: [tech_parseNode] tech node does not "
                              "have 'name' attribute\n" ) );
   EXPECT_TRUE( log.contains(
      "Warning: [tech_load] 'Techs' has unknown node 'group'.\n" ) );
   tech_free();
   commodity_free();
}

TEST_F( Load, ShipsAndMapOutfits )
{
   mount( "pack" );
   LogCapture log;
   ships_load();
   ASSERT_EQ( array_size( ship_stack ), 1 );
   EXPECT_STREQ( ship_stack[0].name, "Gull" );
   ships_free();

   outfit_load();
   ASSERT_EQ( array_size( outfit_stack ), 2 );
   outfit_mapParse();
   const Outfit *map = outfit_get( "Local Map" );
   ASSERT_NE( map, nullptr );
   ASSERT_EQ( map->type, OUTFIT_TYPE_MAP );
   EXPECT_EQ( map->u.map->all, 1 );
   EXPECT_EQ( array_size( map->u.map->systems ), 0 );
   EXPECT_STREQ( map->summary, "Star Map" );
   EXPECT_TRUE( log.contains( "Warning: [outfit_parseSMap] Map 'Local Map' "
                              "has invalid system 'Nowhere'\n" ) );
   EXPECT_TRUE( log.contains( "Warning: [outfit_parseSMap] Outfit 'Local "
                              "Map' has unknown node 'bogus'\n" ) );
   EXPECT_TRUE( log.contains( "Warning: [outfit_parseSMap] Outfit 'Local "
                              "Map' should not have 'mass' element\n" ) );
   EXPECT_TRUE( log.contains( "Warning: [outfit_mapParse] "
                              "outfits/maps/junk.xml file is invalid xml!\n" ) );
   outfit_free();
}

TEST_F( Load, HudScriptList )
{
   mount( "pack" );
   load_guiList();
   std::vector<std::string> names;
   for ( int i = 0; i < array_size( gui_list ); i++ )
      names.push_back( gui_list[i] );
   std::sort( names.begin(), names.end() );
   /* "a.lua.lua" continues after its first ".lua": not a HUD script. */
   EXPECT_EQ( names, ( std::vector<std::string>{ "plain" } ) );
   for ( int i = 0; i < array_size( gui_list ); i++ )
      free( gui_list[i] );
   array_free( gui_list );
   gui_list = NULL;
}

TEST_F( Load, QuitEndsTheLoops )
{
   mount( "pack" );
   ASSERT_EQ( SDL_Init( SDL_INIT_EVENTS ), 0 );
   SDL_Event ev{};
   ev.type = SDL_KEYDOWN;
   SDL_PushEvent( &ev );
   EXPECT_EQ( load_pollQuit(), 0 );
   ev.type = SDL_QUIT;
   SDL_PushEvent( &ev );
   events_load();
   missions_load();
   commodity_load();
   EXPECT_EQ( quit, 1 );
   EXPECT_EQ( array_size( event_data ), 0 );
   EXPECT_EQ( array_size( mission_stack ), 0 );
   EXPECT_EQ( array_size( commodity_stack ), 0 );
   events_cleanup();
   missions_free();
   commodity_free();
   SDL_Quit();
}

TEST( LoadHeader, ScriptHeaderBounds )
{
   struct {
      const char *text;
      const char *header; /* null: none */
   } cases[] = {
      { "--[[\n<?xml version='1.0'?><e/>\n--]]\n", "<?xml version='1.0'?><e/>\n" },
      { "<?xml x--]]--]]", "<?xml x" },
      { "--[[ <?xml-stylesheet?> --]]", nullptr },
      { "<?xml version='1.0'?> no end", nullptr },
      { "--]] <?xml a", nullptr },
   };
   for ( const auto &c : cases ) {
      size_t      len = 0;
      const char *h   = load_scriptHeader( c.text, &len );
      if ( c.header == nullptr )
         EXPECT_EQ( h, nullptr ) << c.text;
      else {
         ASSERT_NE( h, nullptr ) << c.text;
         EXPECT_EQ( std::string( h, len ), c.header );
      }
   }
   EXPECT_TRUE( load_hasExtension( "a.b.xml", "xml" ) );
   EXPECT_FALSE( load_hasExtension( "a.xml.bak", "xml" ) );
   EXPECT_FALSE( load_hasExtension( "xml", "xml" ) );
}

/* A 1280x720 window on the bundled pack with the default font, for the
 * loading screen's tests; loadscreen_close() undoes it and the screen. */
static void loadscreen_open( void )
{
   ASSERT_TRUE( testutil_requireDisplay() );
   ASSERT_TRUE( PHYSFS_init( NULL ) );
   ASSERT_TRUE( PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) );
   conf_setDefaults();
   conf.width  = 1280;
   conf.height = 720;
   ASSERT_EQ( gl_init(), 0 );
   render_init();
   gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
}

static void loadscreen_close( void )
{
   loadscreen_unload();
   gl_freeFont( &gl_defFont );
   render_exit();
   gl_exit();
   conf_cleanup();
   PHYSFS_deinit();
}

/*
 * The loading screen under Xvfb: the frame is read back from the window
 * (and saved as a PNG when KELVARAN_SHOT_DIR names a directory).
 */
TEST( LoadScreen, DrawsImageCaptionAndBar )
{
   ASSERT_NO_FATAL_FAILURE( loadscreen_open() );

   LogCapture log;
   loadscreen_load();
   loadscreen_render( 5. / 16., "Loading Ships…" );
   EXPECT_EQ( log.err(), "" );

   int                        w = gl_screen.pixel_w, h = gl_screen.pixel_h;
   std::vector<unsigned char> px( (size_t)w * h * 4 );
   glReadBuffer( GL_BACK );
   glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
   auto at = [&]( double fx, double fy ) {
      const unsigned char *p =
         &px[( (size_t)( fy * h ) * w + (size_t)( fx * w ) ) * 4];
      return p[0] + p[1] + p[2];
   };
   /* The bar's filled start is lit, its empty end dimmer. */
   double bar_y = ( ( h - 512. * h / 720. ) / 2. - 0.0125 * h -
                    gl_defFont.h * h / 720. - 9. ) / h;
   EXPECT_GT( at( 0.31, bar_y ), at( 0.65, bar_y ) );
   EXPECT_GT( at( 0.65, bar_y ), 0 );
#if __has_include( "opengl_tex.h" )
   /* The image covers the centre. */
   EXPECT_GT( at( 0.5, 0.5 ), 0 );
#endif

   testutil_saveShot( px.data(), w, h, "loadscreen.png" );


   /* A quit request during loading ends every loop: nothing is read. */
   SDL_Event ev{};
   ev.type = SDL_QUIT;
   SDL_PushEvent( &ev );
   load_all();
   EXPECT_EQ( quit, 1 );
   EXPECT_EQ( array_size( commodity_stack ), 0 );
   EXPECT_EQ( array_size( event_data ), 0 );
   EXPECT_EQ( array_size( mission_stack ), 0 );
   unload_all();
   quit = 0;

   loadscreen_close();
}

/*
 * Loading builds every program of the table, drawn or not, while the
 * loading screen still holds the compiler's library, and the loading bar's
 * stays built once the screen is gone.  A quit request skips the loops,
 * not this step.
 */
TEST( LoadScreen, LoadingBuildsEveryProgramOfTheTable )
{
   ASSERT_NO_FATAL_FAILURE( loadscreen_open() );
   loadscreen_load();
   loadscreen_render( 0., "Initializing subsystems..." );

   struct {
      const char *name;
      GLuint      program;
   } warmed[] = { { "sprite", shaders.sprite.program },
                  { "sprite_interpolate", shaders.sprite_interpolate.program },
                  { "smooth", shaders.smooth.program } };
   for ( const auto &w : warmed )
      EXPECT_FALSE( shaders_isBuilt( w.program ) ) << w.name << " built before loading";

   SDL_Event ev{};
   ev.type = SDL_QUIT;
   SDL_PushEvent( &ev );
   load_all();
   EXPECT_EQ( quit, 1 );
   for ( const auto &w : warmed )
      EXPECT_TRUE( shaders_isBuilt( w.program ) ) << w.name;
   const GLuint others[] = { shaders.circle_partial.program, shaders.trail.program,
                             shaders.radarmarkers.program,   shaders.nebula_map.program,
                             shaders.font.program,           shaders.beam.program,
                             shaders.jump.program,           shaders.material.program,
                             shaders.colorblind.program,     shaders.shake.program,
                             shaders.gamma_correction.program };
   for ( GLuint p : others )
      EXPECT_TRUE( shaders_isBuilt( p ) ) << "program " << p;
   for ( const SimpleShader *s = &shaders.status; s <= &shaders.progressbar; s++ )
      EXPECT_TRUE( shaders_isBuilt( s->program ) ) << "marker program " << s - &shaders.status;
   loadscreen_unload();
   EXPECT_TRUE( shaders_isBuilt( shaders.progressbar.program ) );
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );
   unload_all();
   quit = 0;

   loadscreen_close();
}

/*
 * On the bundled pack, loading also builds the copy of the kept sky and
 * the trail programs of its types' styles, so no frame builds one: asking for
 * them again after loading builds nothing, for a ship's engine or a
 * missile.
 */
TEST( LoadScreen, LoadingBuildsTheSkyCopyAndTheEnginesTrails )
{
   ASSERT_TRUE( testutil_worldStart() );
   loadscreen_load();
   load_all();
   loadscreen_unload();
   ASSERT_GT( array_size( ship_stack ), 0 );

   int built   = shaders_builds();
   int engines = 0;
   render_skyReady();
   for ( int i = 0; i < array_size( ship_stack ); i++ )
      for ( int j = 0; j < array_size( ship_stack[i].trails ); j++ ) {
         const TrailSpec *spec = ship_stack[i].trails[j].trail_spec;
         if ( spec == NULL || spec->nebula )
            continue;
         spfx_trail_ready( spec );
         engines++;
      }
   EXPECT_GT( engines, 0 );
   EXPECT_EQ( shaders_builds(), built );

   const TrailSpec *missile = trailSpec_getRaw( "missile" );
   ASSERT_NE( missile, nullptr );
   spfx_trail_ready( missile );
   EXPECT_EQ( shaders_builds(), built );
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );

   testutil_worldStop();
}

/*
 * The bundled pack holds no number a loader refuses or holds in bounds, and
 * its largest counts stay far inside those bounds (a tenth of the asteroids
 * of a field, a fifth of the star count, the nebula and a planet's
 * presence): loading it and entering the menu's system gives no warning
 * at all.
 */
TEST( LoadPack, TheBundledPacksNumbersAreTakenAsTheyAre )
{
   ASSERT_TRUE( testutil_worldStart() );
   sound_disabled = 1;
   LogCapture log;
   load_all();
   ASSERT_GT( array_size( systems_stack ), 0 );
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      EXPECT_LE( sys->stars * 5, 10000 ) << sys->name;
      EXPECT_LE( sys->nebu_density * 5., 5000. ) << sys->name;
      for ( int k = 0; k < array_size( sys->asteroids ); k++ ) {
         EXPECT_LE( sys->asteroids[k].nb * 10, 5000 ) << sys->name;
         EXPECT_LE( sys->asteroids[k].ndebris * 10, 2000 ) << sys->name;
      }
   }
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      EXPECT_LE( fabs( planet_stack[i].presenceAmount ) * 5., 5000. ) << planet_stack[i].name;
   ASSERT_EQ( start_load(), 0 );
   space_init( start_system() );
   start_cleanup();
   EXPECT_FALSE( log.contains( "non-finite" ) ) << log.err();
   EXPECT_FALSE( log.contains( "is used instead" ) ) << log.err();
   EXPECT_FALSE( log.contains( "Out of memory" ) ) << log.err();
   EXPECT_FALSE( log.contains( "Warning" ) ) << log.err();
   space_exit();
   testutil_worldStop();
}

/*
 * Loading also makes the programs of the radar's markers that every frame
 * in flight draws: asked for before loading they are made, once forgotten
 * (as unloading the data does) loading makes them again, and asking after
 * loading makes nothing.
 */
TEST( LoadScreen, LoadingMakesTheRadarsCommonMarkerPrograms )
{
   ASSERT_TRUE( testutil_worldStart() );
   int built = shaders_builds();
   gui_markersReady();
   EXPECT_GT( shaders_builds(), built );
   built = shaders_builds();
   gui_markersReady();
   EXPECT_EQ( shaders_builds(), built ) << "made twice";
   spfx_free();

   loadscreen_load();
   load_all();
   loadscreen_unload();
   built = shaders_builds();
   gui_markersReady();
   EXPECT_EQ( shaders_builds(), built ) << "not made while loading";
   EXPECT_EQ( glGetError(), (GLenum)GL_NO_ERROR );

   testutil_worldStop();
}

/*
 * A pack shader that does not build stops the game while it loads, before
 * any menu frame, naming the pair that failed: a program of the table that
 * nothing draws before a game, or a program made for one style of a
 * shader whose program of every style builds.
 */
TEST( LoadScreenDeathTest, ABrokenPackShaderStopsLoading )
{
   GTEST_FLAG_SET( death_test_style, "threadsafe" );
   const struct {
      const char *pack;
      const char *message;
   } cases[] = {
      { TEST_DATA_DIR "/load/broken_row",
        "Failed to link vertex shader 'nebula_map.vert' and fragment shader 'nebula_map.frag'!" },
      { TEST_DATA_DIR "/load/broken_style",
        "Failed to link vertex shader 'project_pos.vert' and fragment shader 'jump.frag'!" },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.pack );
      EXPECT_DEATH(
         {
            if ( !testutil_worldStart() )
               abort();
            PHYSFS_mount( c.pack, NULL, 0 );
            SDL_Event ev{};
            ev.type = SDL_QUIT; /* loading skips its loops, not the programs */
            SDL_PushEvent( &ev );
            load_all();
         },
         c.message );
   }
}
