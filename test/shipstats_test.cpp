/*
 * Ship stats: reading from XML, applying and setting, script values,
 * description lines and the table check.
 */
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <string>
#include <vector>

#include "qlua.h"
#include "shipstats.h"
#include "testutil.h"

/* Parses "<stats>...</stats>" and reads every child into a list (in order). */
static ShipStatList *parseList( const char *xml )
{
   xmlDocPtr     doc  = xmlReadMemory( xml, (int)strlen( xml ), "t.xml", NULL, 0 );
   // tail points at the link to fill next, so the first element needs no special case and the
   // order of the XML is kept.
   ShipStatList *head = NULL, **tail = &head;
   for ( xmlNodePtr n = xmlDocGetRootElement( doc )->children; n != NULL;
         n = n->next ) {
      if ( n->type != XML_ELEMENT_NODE )
         continue;
      // A name that matches no stat gives NULL and is left out, so one bad element does not end
      // the list.
      ShipStatList *ll = ss_listFromXML( n );
      if ( ll == NULL )
         continue;
      *tail = ll;
      tail  = &ll->next;
   }
   // The list is used after this point, so its elements must not point into the document.
   xmlFreeDoc( doc );
   return head;
}

TEST( ShipStats, TableIsSound )
{
   LogCapture log;
   EXPECT_EQ( ss_check(), 0 );
   EXPECT_EQ( log.err(), "" );
   EXPECT_STREQ( ss_lookup[SS_TYPE_CPU_MAX].name, "cpu_max" );
   EXPECT_STREQ( ss_lookup[SS_TYPE_NEBU_ABSORB_ARMOUR].name,
                 "nebu_absorb_armour" );
   // Adding or removing a stat changes this number, so it has to be updated along with the table.
   EXPECT_EQ( SS_TYPE_SENTINEL, 75 );
}

TEST( ShipStats, CheckCatchesAMisplacedRow )
{
   // The copy includes the sentinel row, hence the + 1, and leaves the real table untouched for
   // the other tests.
   std::vector<ShipStatsLookup> bad( ss_lookup, ss_lookup + SS_TYPE_SENTINEL + 1 );
   std::swap( bad[3], bad[4] );
   LogCapture log;
   // Row 3 now holds engine_limit, whose id is 4. Row 4 is wrong too, but the check stops at the
   // first mismatch, so one warning is expected.
   EXPECT_EQ( ss_checkTable( bad.data(), (int)bad.size() ), -1 );
   EXPECT_EQ( log.err(), "Warning: [ss_check] ss_lookup: engine_limit should "
                         "have id 3 but has 4\n" );
}

TEST( ShipStats, ListFromXMLAppliedToANeutralRecord )
{
   LogCapture    log;
   ShipStatList *ll = parseList(
      "<stats><shield_mod>10</shield_mod><shield_mod>10</shield_mod>"
      "<armour>25</armour><absorb>10</absorb><cargo/><cargo>7</cargo>"
      "<misc_reverse_thrust>0</misc_reverse_thrust><bogus>3</bogus>"
      "<energy_mod>-150</energy_mod></stats>" );
   EXPECT_TRUE( log.contains(
      "Warning: [ss_typeFromName] ss_typeFromName: No ship stat matching 'bogus'" ) );
   ShipStats s;
   // The neutral record has multipliers at 1 and additive stats at 0, so applying a list to it
   // shows the effect of that list alone.
   ss_statsInit( &s );
   EXPECT_EQ( s.cargo_inertia, 1. );
   EXPECT_EQ( s.armour, 0. );
   ss_statsModFromList( &s, ll );
   // Percentages become factors: 10 twice gives 1.1 * 1.1 = 1.21, not 1.2.
   EXPECT_NEAR( s.shield_mod, 1.21, 1e-12 ); /* multipliers compound */
   EXPECT_EQ( s.armour, 25. );
   EXPECT_NEAR( s.absorb, 0.1, 1e-12 );
   EXPECT_EQ( s.cargo, 7 ); /* the empty one adds 0 */
   // The element held 0, yet the flag is set: for a boolean stat in XML, being present is enough.
   EXPECT_EQ( s.misc_reverse_thrust, 1 );
   // 1 - 150 / 100 would be -0.5, which is held at 0.
   EXPECT_EQ( s.energy_mod, 0. ); /* clamped, never negative */
   ss_free( ll );
}

TEST( ShipStats, SetByName )
{
   // Without overwrite a percentage multiplies (1.2 * 1.1 = 1.32) and a plain number adds; with it
   // the start value is ignored. Whole-number stats round halves away from zero, so 1 with 2.5
   // gives 4 and 1 with -2.5 gives -2. A boolean can be cleared only by overwriting.
   struct {
      const char *name;
      double      start, value;
      int         overwrite;
      double      expect;
   } cases[] = {
      { "shield_mod", 1.2, 10, 0, 1.32 },   { "shield_mod", 1.2, 10, 1, 1.1 },
      { "armour", 5, 3, 0, 8 },             { "armour", 5, 3, 1, 3 },
      { "cargo", 1, 2.5, 0, 4 },            { "cargo", 1, -2.5, 0, -2 },
      { "misc_instant_jump", 0, 1, 0, 1 }, { "misc_instant_jump", 1, 0, 1, 0 },
      { "misc_instant_jump", 1, 0, 0, 1 },
   };
   for ( const auto &c : cases ) {
      SCOPED_TRACE( c.name );
      ShipStats s;
      ss_statsInit( &s );
      s.shield_mod        = c.start;
      s.armour            = c.start;
      s.cargo             = (int)c.start;
      s.misc_instant_jump = (int)c.start;
      ASSERT_EQ( ss_statsSet( &s, c.name, c.value, c.overwrite ), 0 );
      // Any name not compared here falls through to misc_instant_jump, so a case for another stat
      // needs its own branch.
      double got = ( strcmp( c.name, "shield_mod" ) == 0 ) ? s.shield_mod
                   : ( strcmp( c.name, "armour" ) == 0 )   ? s.armour
                   : ( strcmp( c.name, "cargo" ) == 0 )    ? s.cargo
                                                           : s.misc_instant_jump;
      EXPECT_NEAR( got, c.expect, 1e-12 );
   }
   LogCapture log;
   ShipStats  s;
   ss_statsInit( &s );
   EXPECT_EQ( ss_statsSet( &s, "warp", 1, 0 ), -1 );
   EXPECT_TRUE( log.contains( "Unknown ship stat type 'warp'!" ) );
}

TEST( ShipStats, ScriptValues )
{
   ASSERT_EQ( lua_init(), 0 );
   // qorvL is read only after lua_init has succeeded.
   lua_State *L = qorvL;
   ShipStats  s;
   ss_statsInit( &s );
   s.shield_mod          = 1.25;
   s.absorb              = 0.1;
   s.misc_reverse_thrust = 1;
   s.cargo               = 4;
   // With internal 0 a script sees percentages, so 1.25 reads as 25 and 0.1 as 10; with internal 1
   // it gets the stored number.
   struct {
      const char *name;
      int         internal;
      double      expect;
   } cases[] = { { "shield_mod", 0, 25 }, { "shield_mod", 1, 1.25 },
                 { "absorb", 0, 10 },     { "absorb", 1, 0.1 },
                 { "cargo", 0, 4 } };
   for ( const auto &c : cases ) {
      // Success leaves one value on top of the Lua stack, which each round must pop.
      ASSERT_EQ( ss_statsGetLua( L, &s, c.name, c.internal ), 0 );
      EXPECT_NEAR( lua_tonumber( L, -1 ), c.expect, 1e-12 ) << c.name;
      lua_pop( L, 1 );
   }
   ASSERT_EQ( ss_statsGetLua( L, &s, "misc_reverse_thrust", 0 ), 0 );
   EXPECT_TRUE( lua_isboolean( L, -1 ) && lua_toboolean( L, -1 ) );
   lua_pop( L, 1 );

   // A NULL name pushes a table of the stats keyed by name instead of a single value.
   ASSERT_EQ( ss_statsGetLua( L, &s, NULL, 0 ), 0 );
   lua_getfield( L, -1, "shield_mod" );
   EXPECT_NEAR( lua_tonumber( L, -1 ), 25, 1e-12 );
   // The value fetched before is still on the stack, so the table has moved down to -2. The pop of
   // 3 then removes both values and the table.
   lua_getfield( L, -2, "misc_instant_jump" );
   EXPECT_TRUE( lua_isboolean( L, -1 ) && !lua_toboolean( L, -1 ) );
   lua_pop( L, 3 );

   LogCapture log;
   int        top = lua_gettop( L );
   EXPECT_EQ( ss_statsGetLua( L, &s, "warp", 0 ), -1 );
   // A failed lookup must push nothing, or callers that pop only on success would unbalance the
   // stack.
   EXPECT_EQ( lua_gettop( L ), top );
   EXPECT_EQ( log.err(), "Warning: [ss_typeFromName] ss_typeFromName: No ship "
                         "stat matching 'warp'\nWarning: [ss_statsGetLua] "
                         "Unknown ship stat type 'warp'!\n" );
   lua_exit();
}

TEST( ShipStats, DescriptionLines )
{
   char buf[1024];
   EXPECT_EQ( ss_statsListDesc( NULL, buf, sizeof( buf ), 1 ), 0 );

   // The same stat with both signs shows that colour follows benefit, not sign: less mass is good
   // (#G) and more is bad (#B*). The armour of 0 gets no line.
   ShipStatList *ll = parseList( "<s><mass_mod>-5</mass_mod><mass_mod>5</mass_mod>"
                                 "<armour>0</armour><cargo>3</cargo>"
                                 "<misc_instant_jump/></s>" );
   // The last argument says whether a newline comes before the first line; with 0 newlines appear
   // only between lines.
   int n = ss_statsListDesc( ll, buf, sizeof( buf ), 0 );
   std::string want = "#G-5% Ship Mass#0\n#B* +5% Ship Mass#0\n"
                      "#G+3 kt Cargo Space#0\n#GInstant Jump#0";
   EXPECT_EQ( std::string( buf ), want );
   EXPECT_EQ( n, (int)want.size() );

   /* A short buffer is never overrun and the count is what was stored. */
   char small[12];
   n = ss_statsListDesc( ll, small, sizeof( small ), 1 );
   EXPECT_EQ( n, (int)strlen( small ) );
   // Twelve bytes hold the leading newline, ten characters of text and the terminator, so the
   // count is 11.
   EXPECT_EQ( std::string( small ), "\n#G-5% Ship" );
   ss_free( ll );

   /* Zero counts as bad. */
   n = ss_printA( buf, sizeof( buf ), 1, &ss_lookup[SS_TYPE_ARMOUR], 0. );
   EXPECT_STREQ( buf, "\n#B* +0 GJ Armor Capacity#0" );
   EXPECT_EQ( n, (int)strlen( buf ) );
}
