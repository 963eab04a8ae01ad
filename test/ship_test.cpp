/*
 * Ship classes: the catalogue and its reader on a small pack (headless),
 * then the graphics (sheets, the images cut from them, collision polygons
 * and models) under Xvfb.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <physfs.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "array.h"
#include "opengl.h"
#include "opengl_render.h"
#include "outfit.h"
#include "pilot.h"
#include "pilot_fixture.h"
#include "pilot_outfit.h"
#include "qxml.h"
#include "ship.h"
#include "shipstats.h"
#include "slots.h"
#include "spfx.h"
#include "testutil.h"

namespace {

class ShipLoad : public ::testing::Test {
protected:
   std::string warnings;

   void SetUp( void ) override
   {
      ASSERT_TRUE( PHYSFS_init( NULL ) );
      ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/ship/pack", NULL, 1 ) );
      sp_load();
      trailSpec_load();
      outfit_load();
      LogCapture log;
      ships_load();
      warnings = log.err();
   }
   void TearDown( void ) override
   {
      ships_free();
      outfit_free();
      spfx_free();
      sp_cleanup();
      PHYSFS_deinit();
   }
   static bool has( const std::string &text, const std::string &needle )
   {
      return text.find( needle ) != std::string::npos;
   }
};

TEST_F( ShipLoad, ReadsEveryFigureInListingOrder )
{
   /* Other roots, other extensions and sub-folders are not classes. */
   ASSERT_EQ( array_size( ship_stack ), 3 );
   EXPECT_STREQ( ship_stack[0].name, "Heron" );
   EXPECT_STREQ( ship_stack[1].name, "Minnow" );
   EXPECT_EQ( ship_stack[2].name, nullptr );
   EXPECT_EQ( ship_getW( "Nested" ), nullptr );

   const Ship *s = ship_get( "Heron" );
   ASSERT_NE( s, nullptr );
   EXPECT_STREQ( s->base_type, "Heron" );
   EXPECT_STREQ( s->class_, "Courier" );
   EXPECT_STREQ( s->gui, "brushed" );
   EXPECT_STREQ( s->license, "Light Combat License" );
   EXPECT_STREQ( s->fabricator, "Dunmore Yards" );
   EXPECT_STREQ( s->description, "A fast courier." ); /* the second replaces the first */
   EXPECT_STREQ( s->gfx_comm, "gfx/ship/heron/heron_comm.png" );
   EXPECT_EQ( s->rarity, 2 );
   EXPECT_EQ( s->price, 1000 );
   EXPECT_EQ( ship_buyPrice( s ), 1350 );

   const struct {
      const char *what;
      double      got, want;
   } figures[] = {
      { "rdr_scale", s->rdr_scale, 1.2 },
      { "time_mod", s->time_mod, 1.5 },
      { "thrust", s->thrust, 300. },
      { "turn", s->turn, M_PI }, /* degrees become radians */
      { "speed", s->speed, 250. },
      { "absorb", s->absorb, 0.2 }, /* percent becomes a fraction */
      { "armour", s->armour, 80. },
      { "armour_regen", s->armour_regen, 0.5 },
      { "shield", s->shield, 120. },
      { "shield_regen", s->shield_regen, 3. },
      { "energy", s->energy, 400. },
      { "energy_regen", s->energy_regen, 12. },
      { "mass", s->mass, 45. },
      { "cpu", s->cpu, 30. },
      { "fuel", s->fuel, 400. },
      { "fuel_consumption", s->fuel_consumption, 100. },
      { "fuel_regen", s->fuel_regen, 0.25 },
      { "cargo", s->cargo, 15. },
      { "rdr_range", s->rdr_range, 4000. },
      { "rdr_jump_range", s->rdr_jump_range, 6000. },
      { "model_size", s->model_size, 1. },
   };
   for ( const auto &f : figures )
      EXPECT_DOUBLE_EQ( f.got, f.want ) << f.what;
   EXPECT_EQ( s->model, nullptr );
   EXPECT_EQ( s->gfx_space, nullptr );

   /* Two stats elements add to one list. */
   EXPECT_EQ( s->stat_values.cargo, 5 );
   EXPECT_DOUBLE_EQ( s->stat_values.jump_delay, 0.9 );
   ASSERT_NE( s->stats_text, nullptr );
   EXPECT_TRUE( has( s->stats_text, "Cargo Space" ) ) << s->stats_text;
   EXPECT_TRUE( has( s->stats_text, "Jump Time" ) ) << s->stats_text;
   EXPECT_EQ( ship_stack[1].stats_text, nullptr );
   EXPECT_EQ( ship_stack[1].stat_values.cargo, 0 );

   /* The unknown trail type adds no mount; an empty text is the default type. */
   ASSERT_EQ( array_size( s->trails ), 2 );
   EXPECT_EQ( s->trails[0].x, -10. );
   EXPECT_EQ( s->trails[0].y, 2.5 );
   EXPECT_EQ( s->trails[0].h, 1. );
   EXPECT_EQ( s->trails[0].always_under, 1 );
   EXPECT_EQ( s->trails[0].always_over, 0 );
   EXPECT_STREQ( s->trails[0].trail_spec->name, "flame" );
   EXPECT_STREQ( s->trails[1].trail_spec->name, "default" );
}

TEST_F( ShipLoad, SlotsWithPropertiesAndDefaultOutfits )
{
   const Ship *s = ship_get( "Heron" );
   ASSERT_NE( s, nullptr );
   ASSERT_EQ( array_size( s->slots_weapon ), 2 );
   ASSERT_EQ( array_size( s->slots_utility ), 1 );
   ASSERT_EQ( array_size( s->slots_structure ), 1 );

   const ShipSlot *w = &s->slots_weapon[0];
   EXPECT_EQ( w->slot.type, OUTFIT_SLOT_WEAPON );
   EXPECT_EQ( w->slot.size, OUTFIT_SLOT_SIZE_MEDIUM );
   EXPECT_EQ( w->mount.x, 3. );
   EXPECT_DOUBLE_EQ( w->mount.y, 14.142135623730951 );
   EXPECT_EQ( w->mount.h, 2. );
   ASSERT_NE( w->outfit, nullptr );
   EXPECT_STREQ( w->outfit->name, "Cannon" );

   const ShipSlot *t = &s->slots_weapon[1];
   EXPECT_EQ( t->slot.size, OUTFIT_SLOT_SIZE_LARGE );
   EXPECT_NE( t->slot.spid, 0u );
   EXPECT_EQ( t->slot.exclusive, 1 );
   EXPECT_EQ( t->outfit, nullptr );

   const ShipSlot *st = &s->slots_structure[0];
   EXPECT_EQ( st->slot.type, OUTFIT_SLOT_STRUCTURE );
   EXPECT_EQ( st->slot.size, OUTFIT_SLOT_SIZE_SMALL ); /* size in any case */
   EXPECT_EQ( st->required, 1 );
   EXPECT_EQ( st->mount.y, 0. ); /* only weapon slots have mounts */
   EXPECT_STREQ( st->outfit->name, "Plating" );

   /* A required, exclusive property does not make its slot either. */
   const Ship *m = ship_get( "Minnow" );
   ASSERT_NE( m, nullptr );
   ASSERT_EQ( array_size( m->slots_structure ), 1 );
   EXPECT_EQ( m->slots_structure[0].slot.spid, st->slot.spid );
   EXPECT_EQ( m->slots_structure[0].slot.exclusive, 0 );
   EXPECT_EQ( m->slots_structure[0].required, 0 );
   EXPECT_EQ( m->slots_structure[0].slot.size, OUTFIT_SLOT_SIZE_SMALL );
   EXPECT_EQ( m->slots_utility[0].outfit, nullptr ); /* unknown default outfit */
   EXPECT_EQ( ship_buyPrice( m ), 100 );             /* hull 0 plus the plating */
}

TEST_F( ShipLoad, WarnsAboutWhatIsMissingOrUnknown )
{
   const char *expected[] = {
      "Warning: [ship_parse] Node 'description' already loaded and being replaced from 'First text.' to 'A fast courier.'",
      "Warning: [ship_parse] Ship 'Heron' has unknown movement node 'drift'.",
      "Warning: [ship_parse] Ship 'Heron' has unknown health node 'hull'.",
      "Warning: [ship_parse] Ship 'Heron' has unknown characteristic node 'crew'.",
      "Warning: [ship_parse] Ship 'Heron' has unknown slot node 'engine'.",
      "Warning: [ship_parse] Ship 'Heron' has unknown stat 'warp'.",
      "Warning: [ship_parse] Ship 'Heron' missing 'GFX' element",
      "Warning: [ship_parseSlot] Ship 'Minnow' has implicit slot size, setting to 'Small'",
      "Warning: [ship_parseSlot] Ship 'Minnow' has default outfit 'Phantom Drive' which does not exist.",
      "Warning: [ship_parseSlot] Ship 'Minnow' has required slot without a default outfit.",
      "Warning: [ship_parse] Ship in ships/ has invalid or no name",
   };
   for ( const char *w : expected )
      EXPECT_TRUE( has( warnings, w ) ) << w << "\n---\n" << warnings;
   EXPECT_FALSE( has( warnings, "Heron' missing 'price'" ) );

   /* Every missing element of a bare class, and only those. */
   const char *elements[] = { "base_type", "GFX",       "GUI",         "class",
                              "rdr_scale", "price",     "time_mod",    "fabricator",
                              "description", "armour",  "mass",        "fuel_consumption",
                              "rdr_jump_range" };
   for ( const char *e : elements ) {
      std::string w = std::string( "Ship 'Minnow' missing '" ) + e + "' element";
      EXPECT_TRUE( has( warnings, w ) ) << w;
   }
   EXPECT_FALSE( has( warnings, "Ship 'Minnow' missing 'rdr_range' element" ) );
   EXPECT_FALSE( has( warnings, "Ship 'Minnow' missing 'name' element" ) );
   EXPECT_TRUE( has( warnings, "Ship '' missing 'name' element" ) );
}

TEST_F( ShipLoad, PricesAndShopOrder )
{
   /* The nameless class has a negative hull price: it counts as 0. */
   LogCapture log;
   EXPECT_EQ( ship_buyPrice( &ship_stack[2] ), 0 );
   EXPECT_TRUE( log.contains( "Warning: [ship_basePrice] Negative ship base price!" ) );
   EXPECT_EQ( ship_get( "Nothing" ), nullptr );
   EXPECT_TRUE( log.contains( "Ship Nothing does not exist" ) );

   /* Rarer first, then dearer, then heavier, then by name. */
   Ship s[5] = {};
   const struct {
      const char *name;
      int         rarity;
      int64_t     price;
      double      mass;
   } rows[] = { { "Cob", 1, 100, 10. }, { "Alp", 1, 100, 10. }, { "Big", 1, 100, 20. },
                { "Dear", 1, 500, 1. }, { "Rare", 3, 1, 1. } };
   std::vector<const Ship *> list;
   for ( int i = 0; i < 5; i++ ) {
      s[i].name   = (char *)rows[i].name;
      s[i].rarity = rows[i].rarity;
      s[i].price  = rows[i].price;
      s[i].mass   = rows[i].mass;
      list.push_back( &s[i] );
   }
   qsort( list.data(), list.size(), sizeof( const Ship * ), ship_compareTech );
   std::string order;
   for ( const Ship *p : list )
      order += std::string( p->name ) + " ";
   EXPECT_EQ( order, "Rare Dear Big Alp Cob " );
}

/*
 * A class whose numbers are not finite and whose sheet claims an absurd
 * grid: each such number is refused (the figure keeps its default) or held
 * in bounds, with a warning naming the file and the element, and a pilot of
 * the class works out finite figures.  The loading and the figures run in a
 * child first, since the cell count of such a grid overflowed and
 * not-a-number reached integer conversions.
 */
TEST( ShipNumbers, NotFiniteAreRefusedAndAbsurdGridsHeldInBounds )
{
   ASSERT_TRUE( PHYSFS_init( NULL ) );
   ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/ship/pack", NULL, 1 ) );
   ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/ship/nonfinite", NULL, 1 ) );
   sp_load();
   trailSpec_load();
   outfit_load();
   int status = testutil_runBounded(
      []() {
         LogCapture quiet;
         ships_load();
         const Ship *s = ship_get( "Odd" );
         if ( s == NULL )
            return 2;
         Pilot *p = fx_pilot( s );
         pilot_calcStats( p );
         return ( isfinite( p->solid->mass ) && isfinite( p->thrust_base ) &&
                  isfinite( p->turn_base ) && isfinite( p->armour_max ) &&
                  isfinite( p->stats.cargo_inertia ) )
                   ? 0
                   : 1;
      },
      60 );
   EXPECT_EQ( status, 0 ) << "1: figures not finite; -1: froze; past 128: a crash";

   if ( status == 0 ) {
      LogCapture log;
      ships_load();
      const Ship *s = ship_get( "Odd" );
      ASSERT_NE( s, nullptr );
      EXPECT_EQ( s->thrust, 0. );
      EXPECT_EQ( s->turn, 0. );
      EXPECT_EQ( s->speed, 120. );
      EXPECT_EQ( s->armour, 0. );
      EXPECT_EQ( s->shield, 40. );
      EXPECT_EQ( s->mass, 1. ); /* read as missing, and a class flies with a mass */
      EXPECT_EQ( s->cpu, 0. );
      EXPECT_EQ( s->model_size, 1. );
      ASSERT_EQ( array_size( s->slots_weapon ), 1 );
      EXPECT_EQ( s->slots_weapon[0].mount.x, 0. );
      EXPECT_TRUE( isfinite( s->stat_values.cargo_inertia ) );
      for ( const char *w : {
               "File 'ships/odd.xml': element 'GFX' gives the column count sx 100000, outside 1 "
               "to 256; 256 is used instead.",
               "File 'ships/odd.xml': element 'GFX' gives the row count sy 100000, outside 1 to "
               "256; 256 is used instead.",
               "File 'ships/odd.xml': element 'GFX' attribute size has the non-finite number 'nan'",
               "File 'ships/odd.xml': element 'thrust' has the non-finite number 'nan'",
               "File 'ships/odd.xml': element 'turn' has the non-finite number '-inf'",
               "File 'ships/odd.xml': element 'armour' has the non-finite number 'inf'",
               "File 'ships/odd.xml': element 'mass' has the non-finite number 'NaN'",
               "File 'ships/odd.xml': element 'cpu' has the non-finite number 'nan'",
               "File 'ships/odd.xml': element 'weapon' attribute x has the non-finite number 'nan'",
               "File 'ships/odd.xml': element 'cargo_inertia' has the non-finite number 'nan'",
            } )
         EXPECT_TRUE( log.contains( w ) ) << w << "\n" << log.err();
      /* The fixture's ordinary classes read as before, without such words. */
      EXPECT_EQ( log.err().find( "ships/a_heron.xml" ), std::string::npos ) << log.err();
      EXPECT_EQ( log.err().find( "ships/b_minnow.xml" ), std::string::npos ) << log.err();
   }
   ships_free();
   outfit_free();
   spfx_free();
   sp_cleanup();
   PHYSFS_deinit();
}

/* Sums of prices (a hull and its outfits, a pilot's worth) and a price of
 * many of one outfit stay at the ends of their range instead of wrapping. */
TEST( ShipNumbers, PriceSumsAndProductsHoldAtTheEnds )
{
   const struct {
      int64_t a, b, sum, times;
   } cases[] = {
      { 3, 4, 7, 12 },
      { XML_PRICE_MAX, 1 << 20, XML_PRICE_MAX + ( 1 << 20 ), INT64_MAX },
      { XML_PRICE_MAX, -( 1 << 20 ), XML_PRICE_MAX - ( 1 << 20 ), INT64_MIN },
      { INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX },
      { INT64_MIN, INT64_MIN, INT64_MIN, INT64_MAX },
      { INT64_MIN, -1, INT64_MIN, INT64_MAX },
   };
   for ( const auto &c : cases ) {
      EXPECT_EQ( ship_priceSum( c.a, c.b ), c.sum ) << c.a << " + " << c.b;
      EXPECT_EQ( ship_priceTimes( c.a, c.b ), c.times ) << c.a << " x " << c.b;
   }
}

/*
 * A class and its outfits with 1e300 or 1e308 in every figure: each figure
 * a pilot sums or counts in whole units is held in range with a warning
 * naming the file and the element, and a pilot of the class (with the
 * outfits in all of its slots, and a script's intrinsic stats on top)
 * works out its whole counts without an overflow.  The figures run in a
 * child first: the sanitizer build stops at the first overflow.
 */
TEST( ShipNumbers, HugeFiguresAreHeldInRange )
{
   ASSERT_TRUE( PHYSFS_init( NULL ) );
   ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/ship/pack", NULL, 1 ) );
   ASSERT_TRUE( PHYSFS_mount( TEST_DATA_DIR "/ship/huge", NULL, 1 ) );
   sp_load();
   trailSpec_load();
   /* A pilot of the class with every slot filled, its figures worked out. */
   auto fly = []() {
      Pilot *p = fx_pilot( ship_get( "Huge" ) );
      for ( int i = 0; i < array_size( p->outfits ); i++ )
         if ( p->outfits[i]->sslot->outfit != NULL )
            pilot_addOutfitRaw( p, p->outfits[i]->sslot->outfit, p->outfits[i] );
      ss_statsSet( &p->intrinsic_stats, "cargo", 1e300, 1 );
      ss_statsSet( &p->intrinsic_stats, "cpu_max", 1e300, 1 );
      pilot_calcStats( p );
      return p;
   };
   int status = testutil_runBounded(
      [&]() {
         LogCapture quiet;
         outfit_load();
         ships_load();
         if ( ship_get( "Huge" ) == NULL )
            return 2;
         Pilot *p = fly();
         char   buf[1024];
         pilot_reportSpaceworthy( p, buf, sizeof( buf ) );
         int64_t worth = pilot_worth( p ) + ship_buyPrice( p->ship );
         int     rack  = pilot_maxAmmoO( p, outfit_get( "Huge Rack" ) );
         int     bay   = pilot_maxAmmoO( p, outfit_get( "Huge Bay" ) );
         return ( worth > 0 && rack > 0 && bay > 0 ) ? 0 : 1;
      },
      60 );
   EXPECT_EQ( status, 0 ) << "1: figures went wrong; -1: froze; past 128: an overflow";

   if ( status == 0 ) {
      LogCapture log;
      outfit_load();
      ships_load();
      const Ship *s = ship_get( "Huge" );
      ASSERT_NE( s, nullptr );
      EXPECT_EQ( s->price, XML_PRICE_MAX );
      EXPECT_EQ( s->rarity, INT_MAX );
      EXPECT_EQ( s->cpu, XML_FIGURE_MAX );
      EXPECT_EQ( s->cargo, XML_FIGURE_MAX );
      EXPECT_EQ( ship_buyPrice( s ), 11 * XML_PRICE_MAX );
      EXPECT_EQ( outfit_get( "Huge Pod" )->cpu, -XML_FIGURE_MAX );
      EXPECT_EQ( outfit_get( "Huge Rack" )->u.lau.amount, INT_MAX );
      Pilot *p = fly();
      EXPECT_EQ( p->cpu_max, INT_MAX );
      EXPECT_EQ( p->cargo_free, INT_MAX );
      EXPECT_EQ( p->stats.cargo, INT_MAX );
      EXPECT_EQ( pilot_maxAmmoO( p, outfit_get( "Huge Bay" ) ), INT_MAX );
      fx_pilotFree( p );

      const struct {
         const char *file, *element, *attr, *said;
      } doors[] = {
         { "ships/huge.xml", "rdr_scale", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "time_mod", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "price", NULL, "has the number '1e308', outside -9007199254740992 to 9007199254740992" },
         { "ships/huge.xml", "rarity", NULL, "has the number '1e300', outside -2147483648 to 2147483647" },
         { "ships/huge.xml", "trail_generator", "always_under", "has the number '1e300'" },
         { "ships/huge.xml", "trail_generator", "always_over", "has the number '-1e308'" },
         { "ships/huge.xml", "thrust", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "turn", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "speed", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "absorb", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "armour", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "armour_regen", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "shield", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "shield_regen", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "energy", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "energy_regen", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "mass", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "cpu", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "fuel", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "fuel_consumption", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "fuel_regen", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "cargo", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "rdr_range", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "rdr_jump_range", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "structure", "exclusive", "has the number '1e300'" },
         { "ships/huge.xml", "structure", "required", "has the number '1e308'" },
         { "ships/huge.xml", "cargo", NULL, "has the number '1e308', outside -1000000000 to 1000000000" },
         { "ships/huge.xml", "cpu_max", NULL, "gives the figure 1e+300" },
         { "ships/huge.xml", "cpu_mod", NULL, "gives the figure 1e+308" },
         { "ships/huge.xml", "cargo_mod", NULL, "gives the figure 1e+308" },
         { "outfits/huge_pod.xml", "mass", NULL, "gives the figure 1e+308" },
         { "outfits/huge_pod.xml", "cpu", NULL, "gives the figure -1e+300" },
         { "outfits/huge_pod.xml", "price", NULL, "has the number '1e308'" },
         { "outfits/huge_pod.xml", "rarity", NULL, "has the number '1e300'" },
         { "outfits/huge_pod.xml", "priority", NULL, "has the number '-1e308'" },
         { "outfits/huge_pod.xml", "cargo", NULL, "has the number '1e308'" },
         { "outfits/huge_pod.xml", "ammo_capacity", NULL, "gives the figure 1e+308" },
         { "outfits/huge_pod.xml", "armour_mod", NULL, "gives the figure 1e+300" },
         { "outfits/huge_rack.xml", "cpu", NULL, "gives the figure 1e+308" },
         { "outfits/huge_rack.xml", "specific", "secondary", "has the number '1e300'" },
         { "outfits/huge_rack.xml", "specific", "group", "has the number '1e308'" },
         { "outfits/huge_rack.xml", "amount", NULL, "has the number '1e308'" },
         { "outfits/huge_bay.xml", "amount", NULL, "has the number '1e300'" },
      };
      for ( const auto &d : doors ) {
         std::string w = std::string( "File '" ) + d.file + "': element '" + d.element + "'" +
                         ( d.attr != NULL ? std::string( " attribute " ) + d.attr : "" ) + " " +
                         d.said;
         EXPECT_TRUE( log.contains( w ) ) << w << "\n" << log.err();
      }
   }
   ships_free();
   outfit_free();
   spfx_free();
   sp_cleanup();
   PHYSFS_deinit();
}

/* Graphics: each class is read from its own fixture file. */
class ShipGfx : public ::testing::Test {
protected:
   static void SetUpTestSuite( void )
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720, { TEST_DATA_DIR "/ship/gfx" } ) );
   }
   static void TearDownTestSuite( void )
   {
      testutil_glStop();
   }
   void TearDown( void ) override
   {
      ships_free();
   }
   /* Reads one class file into the catalogue, capturing its warnings. */
   const Ship *parse( const char *file, std::string *warnings )
   {
      if ( ship_stack == NULL )
         ship_stack = array_create( Ship );
      xmlDocPtr doc = xml_parsePhysFS( file );
      EXPECT_NE( doc, nullptr ) << file;
      if ( doc == NULL )
         return NULL;
      LogCapture log;
      ship_parse( &array_grow( &ship_stack ), xmlDocGetRootElement( doc ) );
      xmlFreeDoc( doc );
      *warnings = log.err() + log.out();
      return &ship_stack[array_size( ship_stack ) - 1];
   }
   static std::string rgba( const std::vector<uint8_t> &px, int w, int x, int y )
   {
      const uint8_t *p = &px[4 * ( y * w + x )];
      return std::to_string( p[0] ) + "," + std::to_string( p[1] ) + "," +
             std::to_string( p[2] ) + "," + std::to_string( p[3] );
   }
   /* The colour on screen at an offset from the centre (logical pixels, y up). */
   static std::string screen( int dx, int dy )
   {
      uint8_t px[4];
      glReadPixels( gl_screen.vp_w / 2 + dx, gl_screen.vp_h / 2 + dy, 1, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, px );
      /* Coarse: which channels are lit. */
      std::string s;
      s += ( px[0] > 100 ) ? "r" : "-";
      s += ( px[1] > 100 ) ? "g" : "-";
      s += ( px[2] > 100 ) ? "b" : "-";
      return s;
   }
   static void clear( void )
   {
      glClearColor( 0., 0., 0., 1. );
      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   }
};

TEST_F( ShipGfx, SheetTargetStoreAndPolygons )
{
   std::string log;
   const Ship *s = parse( "ships/kvtest_arrow.xml", &log );
   ASSERT_NE( s, nullptr );
   ASSERT_NE( s->gfx_space, nullptr );
   EXPECT_STREQ( s->gfx_space->name, "gfx/ship/kvtest/kvtest_arrow.png" );
   EXPECT_EQ( s->gfx_space->sx, 8. );
   EXPECT_EQ( s->gfx_space->sw, 16. );
   EXPECT_NE( gl_texCollision( s->gfx_space ), nullptr );
   ASSERT_NE( s->gfx_engine, nullptr );
   EXPECT_EQ( s->gfx_engine->sy, 8. );
   EXPECT_STREQ( s->gfx_comm, "gfx/ship/kvtest/kvtest_arrow_comm.png" );
   EXPECT_DOUBLE_EQ( s->frame_angle, M_PI / 32. );
   EXPECT_NE( s->model, nullptr );
   EXPECT_EQ( s->model_size, 100. );

   /* Sprite 40 (column 0, row 5) is red with a blue top-left pixel. */
   ASSERT_NE( s->gfx_target, nullptr );
   EXPECT_STREQ( s->gfx_target->name, "Arrow_gfx_target" );
   ASSERT_EQ( s->gfx_target->w, 16. );
   ASSERT_EQ( s->gfx_target->h, 16. );
   std::vector<uint8_t> t = testutil_texPixels( s->gfx_target );
   EXPECT_EQ( rgba( t, 16, 0, 0 ), "0,0,255,255" );
   EXPECT_EQ( rgba( t, 16, 1, 0 ), "255,0,0,255" );
   EXPECT_EQ( rgba( t, 16, 15, 15 ), "255,0,0,255" );

   ASSERT_NE( s->gfx_store, nullptr );
   EXPECT_STREQ( s->gfx_store->name, "Arrow_gfx_store" );
   ASSERT_EQ( s->gfx_store->w, 128. );
   std::vector<uint8_t> st = testutil_texPixels( s->gfx_store );
   EXPECT_EQ( rgba( st, 128, 56, 56 ), "0,0,255,255" );
   EXPECT_EQ( rgba( st, 128, 71, 71 ), "255,0,0,255" );
   EXPECT_EQ( rgba( st, 128, 55, 56 ).back(), '0' ); /* transparent around it */
   EXPECT_EQ( rgba( st, 128, 72, 72 ).back(), '0' );

   /* The polygon with unequal lists is refused, so the count falls short. */
   EXPECT_EQ( array_size( s->polygons ), 63 );
   EXPECT_NE( log.find( "Collision polygon has 3 x and 2 y coordinates" ), std::string::npos ) << log;
   EXPECT_NE( log.find( "the number of collision polygons is wrong.\n"
                        "                     npolygon = 63 and sx*sy = 64" ),
              std::string::npos )
      << log;
}

TEST_F( ShipGfx, WebpSheetOfOneSprite )
{
   std::string log;
   const Ship *s = parse( "ships/kvdart.xml", &log );
   ASSERT_NE( s, nullptr );
   ASSERT_NE( s->gfx_space, nullptr );
   EXPECT_STREQ( s->gfx_space->name, "gfx/ship/kvdart/kvdart.webp" );
   EXPECT_STREQ( s->gfx_comm, "gfx/ship/kvdart/kvdart_comm.webp" );
   EXPECT_EQ( s->gfx_engine, nullptr );
   EXPECT_EQ( log.find( "engine sprite" ), std::string::npos ) << log;
   EXPECT_EQ( s->model, nullptr );
   EXPECT_DOUBLE_EQ( s->frame_angle, 2. * M_PI );

   /* The target is the whole image; the store image centres it. */
   ASSERT_EQ( s->gfx_target->w, 24. );
   ASSERT_EQ( s->gfx_target->h, 20. );
   std::vector<uint8_t> st = testutil_texPixels( s->gfx_store );
   EXPECT_EQ( rgba( st, 128, 52, 54 ), "255,255,0,255" );
   EXPECT_EQ( rgba( st, 128, 75, 73 ), "255,255,0,255" );
   EXPECT_EQ( rgba( st, 128, 51, 54 ).back(), '0' );
   EXPECT_EQ( rgba( st, 128, 52, 74 ).back(), '0' );

   EXPECT_NE( log.find( "gfx/ship_polygon/kvdart.xml xml collision polygon does not exist!" ),
              std::string::npos )
      << log;
   EXPECT_NE( log.find( "npolygon = 0 and sx*sy = 1" ), std::string::npos ) << log;
}

TEST_F( ShipGfx, SeparateGraphicsElements )
{
   std::string log;
   const Ship *s = parse( "ships/kvtest_parts.xml", &log );
   ASSERT_NE( s, nullptr );
   ASSERT_NE( s->gfx_space, nullptr );
   EXPECT_STREQ( s->gfx_space->name, "gfx/ship/kvdart/kvdart.webp" );
   /* The later sheet replaces the images cut from the earlier one. */
   ASSERT_NE( s->gfx_target, nullptr );
   EXPECT_EQ( s->gfx_target->w, 24. );
   ASSERT_NE( s->gfx_engine, nullptr );
   EXPECT_STREQ( s->gfx_engine->name, "gfx/ship/kvtest/kvtest_broken.png" );
   EXPECT_STREQ( s->gfx_comm, "gfx/ship/kvdart/kvdart_comm.png" ); /* kept past the empty one */
   ASSERT_EQ( array_size( s->gfx_overlays ), 2 );
   EXPECT_STREQ( s->gfx_overlays[0]->name, "gfx/overlays/kvtest_ring.png" );
   EXPECT_EQ( s->gfx_overlays[1]->sx, 2. );
   EXPECT_EQ( array_size( s->polygons ), 63 ); /* the GFX sheet's */
   for ( const char *w : { "Ship 'Parts': GFX element is NULL",
                           "Ship 'Parts': gfx_space element is NULL",
                           "Ship 'Parts': gfx_engine element is NULL",
                           "Ship 'Parts': gfx_comm element is NULL" } )
      EXPECT_NE( log.find( w ), std::string::npos ) << w << "\n" << log;
   EXPECT_EQ( log.find( "missing 'GFX'" ), std::string::npos ) << log;
}

TEST_F( ShipGfx, MalformedModelFallsBackToTheSprite )
{
   std::string log;
   const Ship *s = parse( "ships/kvtest_broken.xml", &log );
   ASSERT_NE( s, nullptr );
   EXPECT_EQ( s->model, nullptr );
   EXPECT_NE( s->gfx_space, nullptr );
   EXPECT_NE( log.find( "gfx/ship/3d/kvtest/kvtest_broken/kvtest_broken.obj" ), std::string::npos )
      << log;
   EXPECT_EQ( object_count(), 0 );
   /* Its polygon list sits inside another root element. */
   EXPECT_EQ( array_size( s->polygons ), 1 );
   EXPECT_EQ( log.find( "number of collision polygons" ), std::string::npos ) << log;

   /* The sprite is what gets drawn. */
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );
   clear();
   ship_renderAt( s, 0., 0., 0., 0. );
   EXPECT_EQ( screen( 0, 0 ), "rg-" );
   EXPECT_EQ( screen( 30, 0 ), "---" );
}

TEST_F( ShipGfx, ModelDrawnAtItsHeading )
{
   std::string log;
   const Ship *s = parse( "ships/kvtest_arrow.xml", &log );
   ASSERT_NE( s, nullptr );
   ASSERT_NE( s->model, nullptr );
   ASSERT_EQ( gl_screen.scale, 1. );
   gl_setCamera( 0., 0., 1. );
   gl_setGuiOffset( 0., 0. );

   /* The arrowhead spans 10 model units, 100 pixels at size 100: nose
    * 50 pixels ahead, tail corners 50 behind and 50 to either side. */
   const struct {
      double dir, glow;
      int    dx, dy;
      const char *want;
   } cases[] = {
      { 0., 0., 35, 0, "r--" },           { 0., 0., -45, 40, "r--" },
      { 0., 0., -45, -40, "r--" },        { 0., 0., 35, 40, "---" },
      { 0., 0., -54, 0, "---" },          { 0., 1., -54, 0, "--b" }, /* engine lit */
      { M_PI / 2., 0., 0, 35, "r--" },    { M_PI / 2., 0., 40, -45, "r--" },
      { M_PI / 2., 0., 40, 35, "---" },   { M_PI, 0., -35, 0, "r--" },
      { M_PI, 0., 35, 40, "r--" },        { M_PI, 0., -35, 40, "---" },
   };
   for ( const auto &c : cases ) {
      clear();
      ship_renderAt( s, 0., 0., c.dir, c.glow );
      EXPECT_EQ( screen( c.dx, c.dy ), c.want )
         << "dir " << c.dir << " glow " << c.glow << " at " << c.dx << "," << c.dy;
   }
   /* A model follows the camera like the sprites do. */
   gl_setCamera( 100., 0., 1. );
   clear();
   ship_renderAt( s, 100., 0., 0., 0. );
   EXPECT_EQ( screen( 35, 0 ), "r--" );
   gl_setCamera( 0., 0., 2. );
   clear();
   ship_renderAt( s, 0., 0., 0., 0. );
   EXPECT_EQ( screen( 90, 0 ), "r--" );
   gl_setCamera( 0., 0., 1. );
}

} // namespace

#include "figure_flight_fixture.h"

namespace {

/* Values every figure of the Skiff and of a system takes in turn, a group
 * to a loaded pack. */
struct FigureBound {
   const char              *name; /* for the case's name */
   std::vector<std::string> values;
};

const FigureBound figure_bounds[] = {
   /* Beyond a billion, and beyond a 32-bit int either way. */
   { "Huge", { "1e9", "-1e9", "2147483648", "-2147483649" } },
   /* Beyond a 64-bit int, and beyond a double. */
   { "Beyond", { "9223372036854775808", "-9223372036854775808", "1e309", "-1e309" } },
   /* Zeros, the smallest numbers, and no numbers at all. */
   { "Nothing", { "-0", "4.9e-324", "nan", "0x7fffffff" } },
};

class ShipFigures : public ::testing::TestWithParam<FigureBound> {};

/* What the case's warnings must say: the file and the element (and its
 * attribute) when the value is no number or outside the door's range, or
 * the loader's missing-element warning when it reads as a needed 0. */
std::string figure_expected( const FigureCase &c )
{
   if ( strcmp( c.door.element, "*" ) == 0 )
      return ""; /* the single doors say it */
   std::string at = std::string( "File '" ) + c.file + "': element '" +
                    ( strcmp( c.door.element, "jump_radius" ) == 0 ? "radius" : c.door.element ) +
                    "'" + ( c.door.attr != NULL ? std::string( " attribute " ) + c.door.attr : "" );
   char  *end;
   double v      = strtod( c.value.c_str(), &end );
   bool   number = *end == '\0' && isfinite( v ) && c.value.find( 'x' ) == std::string::npos;
   if ( !number || v < c.door.lo || v > c.door.hi || ( v > 0. && v < c.door.least ) )
      return at;
   if ( v == 0. && c.door.needed )
      return strcmp( c.door.kind, "ship" ) == 0
                ? "Ship '" + c.ship + "' missing '" + c.door.element + "' element"
                : "Star System '" + c.system + "' missing '" + c.door.element + "' element";
   return "";
}

/*
 * Every figure of a ship class and of a star system and its jump point, at
 * each value of a group: the pack with them loads with a warning naming the file and
 * the element of each figure that is no number or outside its range, and
 * each case is flown through a jump and a fight, drawing frames, without an
 * overflow (the sanitizer build stops at the first, which ends the child).
 */
TEST_P( ShipFigures, EveryFigureAtEachBoundFliesAFightAndAJump )
{
   std::string             dir   = testutil_tmpdir();
   std::vector<FigureCase> cases = figure_writePack( dir, GetParam().values );
   ASSERT_EQ( cases.size(), GetParam().values.size() * SDL_arraysize( figure_doors ) );
   int status = testutil_runBounded(
      [&]() {
         if ( !testutil_worldStart() )
            return 2;
         sound_disabled = 1;
         if ( !PHYSFS_mount( dir.c_str(), NULL, 1 ) )
            return 3;
         std::string loaded;
         {
            LogCapture log;
            figure_load();
            loaded = log.err();
         }
         int unflown = figure_flyAll( cases );
         if ( unflown != 0 ) {
            fprintf( stderr, "case %d not flown\n", unflown - 1 );
            return 5;
         }
         int missed = 0;
         for ( const FigureCase &c : cases ) {
            std::string want = figure_expected( c );
            if ( !want.empty() && loaded.find( want ) == std::string::npos ) {
               fprintf( stderr, "no warning: %s\n", want.c_str() );
               missed++;
            }
         }
         if ( missed > 0 ) {
            fprintf( stderr, "%s\n", loaded.c_str() );
            return 4;
         }
         return 0;
      },
      600 );
   EXPECT_EQ( status, 0 ) << "2, 3: no window or pack; 4: a warning missing; 5: a case not "
                             "flown; -1: froze; past 128: an overflow";
}

/* Whether text is wholly a decimal number. */
bool figure_isNumber( const char *text )
{
   char *end;
   strtod( text, &end );
   return end != text && *end == '\0';
}

/*
 * The doors are every real figure of the Skiff's file (whole numbers, read
 * through the integer gate, aside): a figure added to the file later is
 * caught here until the flight above flies it too.
 */
TEST( ShipFiguresDoors, EveryRealFigureOfTheSkiffIsFlown )
{
   std::string skiff = testutil_readFile( KELVARAN_SOURCE_DIR "/dat/ships/skiff.xml" );
   skiff             = figure_replaceAll( skiff, "<GFX ", "<GFX size=\"1\" " );
   xmlDocPtr doc     = xmlReadMemory( skiff.c_str(), skiff.size(), "skiff.xml", NULL, 0 );
   ASSERT_NE( doc, nullptr );
   const char *whole[] = { "price", "rarity", "sx", "sy", "exclusive", "required" };
   auto isWhole = [&]( const char *name ) {
      for ( const char *w : whole )
         if ( strcmp( name, w ) == 0 )
            return true;
      return false;
   };
   auto flown = [&]( const char *element, const char *attr ) {
      for ( const FigureDoor &d : figure_doors )
         if ( strcmp( d.kind, "ship" ) == 0 && strcmp( d.element, element ) == 0 &&
              ( ( attr == NULL && d.attr == NULL ) ||
                ( attr != NULL && d.attr != NULL && strcmp( attr, d.attr ) == 0 ) ) )
            return true;
      return false;
   };
   std::vector<xmlNodePtr> todo = { xmlDocGetRootElement( doc ) };
   int                     seen = 0;
   while ( !todo.empty() ) {
      xmlNodePtr n = todo.back();
      todo.pop_back();
      for ( xmlNodePtr c = n->children; c != NULL; c = c->next )
         if ( c->type == XML_ELEMENT_NODE )
            todo.push_back( c );
      const char *name = (const char *)n->name;
      const char *text = xml_get( n );
      if ( text != NULL && figure_isNumber( text ) && !isWhole( name ) ) {
         seen++;
         EXPECT_TRUE( flown( name, NULL ) ) << name;
      }
      for ( xmlAttrPtr a = n->properties; a != NULL; a = a->next ) {
         char *v = xml_nodeProp( n, (const char *)a->name );
         if ( v != NULL && figure_isNumber( v ) && !isWhole( (const char *)a->name ) ) {
            seen++;
            EXPECT_TRUE( flown( name, (const char *)a->name ) ) << name << " " << a->name;
         }
         free( v );
      }
   }
   EXPECT_GE( seen, 20 );
   xmlFreeDoc( doc );
}

INSTANTIATE_TEST_SUITE_P( Bounds, ShipFigures, ::testing::ValuesIn( figure_bounds ),
                          []( const ::testing::TestParamInfo<FigureBound> &i ) {
                             return std::string( i.param.name );
                          } );

} // namespace
