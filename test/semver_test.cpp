/*
 * Checks how version text is split into numbers and tags, how it ranks against the program's own
 * version, and how pre-release tags order two versions. A comparison is positive when the first
 * side is newer, and its size tells the first part that differs: 3 for major, 2 for minor, 1 for
 * patch or pre-release. Comparing with the program's version runs between semver_initBinary and
 * semver_exitBinary; the other tests parse and free their own values.
 */
#include <gtest/gtest.h>

#include "semver.h"
#include "testutil.h"

TEST( Semver, Parse )
{
   struct {
      const char *text;
      int         ret, major, minor, patch;
      const char *pre, *meta;
   } cases[] = {
      { "0.12.0", 0, 0, 12, 0, NULL, NULL },
      { "1.2.3-beta.2+build5", 0, 1, 2, 3, "beta.2", "build5" },
      { "1.2.3+meta-with-dash", 0, 1, 2, 3, NULL, "meta-with-dash" },
      { "4", 0, 4, 0, 0, NULL, NULL },
      { "1..3", 0, 1, 0, 3, NULL, NULL },
      { "1.2.3.4", 0, 1, 2, 3, NULL, NULL },
      { "1.2.3.4.whatever", 0, 1, 2, 3, NULL, NULL }, /* stops after four */
      { "0.12.x", -1, 0, 0, 0, NULL, NULL },
      { "v0.12.0", -1, 0, 0, 0, NULL, NULL },
      { "1.2.3.x", -1, 0, 0, 0, NULL, NULL },
      { "1.2.3 ", -1, 0, 0, 0, NULL, NULL },
      { "1.2_3", -1, 0, 0, 0, NULL, NULL },
      { "99999999999.0.0", -1, 0, 0, 0, NULL, NULL }, /* would wrap */
      { NULL, -1, 0, 0, 0, NULL, NULL },
   };
   for ( const auto &c : cases ) {
      SemVer sv;
      std::string name = c.text ? c.text : "(null)";
      ASSERT_EQ( semver_parse( c.text, &sv ), c.ret ) << name;
      // These checks run for refused texts too, so a failed parse must leave zeros and NULL tags:
      // "0.12.x" gives minor 0, not the 12 already passed.
      EXPECT_EQ( sv.major, c.major ) << name;
      EXPECT_EQ( sv.minor, c.minor ) << name;
      EXPECT_EQ( sv.patch, c.patch ) << name;
      EXPECT_STREQ( sv.prerelease, c.pre ) << name;
      EXPECT_STREQ( sv.metadata, c.meta ) << name;
      // Also reached after a refused text, so freeing must cope with what a failed parse leaves.
      semver_free( &sv );
   }
   std::string longest( 255, '1' ), toolong( 256, '1' );
   SemVer      sv;
   EXPECT_EQ( semver_parse( toolong.c_str(), &sv ), -1 );
   // 6 characters of prefix and 249 of tag make 255, which must still parse.
   EXPECT_EQ( semver_parse( ( "1.2.3-" + std::string( 249, 'a' ) ).c_str(), &sv ), 0 );
   semver_free( &sv );
}

TEST( Semver, CompareWithProgramVersion )
{
   ASSERT_EQ( semver_initBinary(), 0 );
   struct {
      const char *text;
      // Holds only while the program's own version ranks equal to 0.12.0, so a version change
      // means reworking these rows.
      int         want;
   } cases[] = {
      { "0.12.0", 0 },   { "0.12.1", -1 },       { "0.11.9", 2 },
      { "1.0.0", -3 },   { "0.13.0", -2 },       { "0.12.0-beta.2", 1 },
      { "0.12.0+build5", 0 },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( qorv_versionCompare( c.text ), c.want ) << c.text;

   for ( const char *bad : { "0.12.x", "v0.12.0" } ) {
      LogCapture log;
      // 0 also means equal, so only the warning tells a failed parse apart.
      EXPECT_EQ( qorv_versionCompare( bad ), 0 );
      EXPECT_TRUE( log.contains( std::string( "Warning: [qorv_versionCompare] "
                                              "Failed to parse version string '" ) +
                                 bad + "'!\n" ) )
         << log.err();
   }
   semver_exitBinary();
}

TEST( Semver, PrereleaseOrdering )
{
   /* Each program version is compared with each given version. */
   struct {
      const char *own, *other;
      // Tags count only when all three numbers tie: 2.0.0-rc against 1.9.9 is settled by major.
      int         want;
   } cases[] = {
      { "0.12.0-beta.10", "0.12.0-beta.2", 1 }, /* numeric by value */
      { "0.12.0-alpha", "0.12.0-beta", -1 },
      { "0.12.0-alpha", "0.12.0-alpha.1", -1 }, /* more identifiers is higher */
      { "0.12.0-alpha.1", "0.12.0-alpha", 1 },
      { "0.12.0-1", "0.12.0-alpha", -1 },       /* numeric below alphanumeric */
      { "0.12.0-rc", "0.12.0-rc2", -1 },        /* shorter prefix is lower */
      { "0.12.0-rc.007", "0.12.0-rc.7", 0 },
      { "0.12.0-rc.99999999999999999999", "0.12.0-rc.3", 1 },
      { "0.12.0", "0.12.0-rc", 1 },
      { "0.12.0-rc", "0.12.0", -1 },
      { "0.12.0-rc.1+a", "0.12.0-rc.1+b", 0 },
      { "2.0.0-rc", "1.9.9", 3 },
   };
   for ( const auto &c : cases ) {
      SemVer a, b;
      ASSERT_EQ( semver_parse( c.own, &a ), 0 ) << c.own;
      ASSERT_EQ( semver_parse( c.other, &b ), 0 ) << c.other;
      EXPECT_EQ( semver_compare( &a, &b ), c.want ) << c.own << " vs " << c.other;
      semver_free( &a );
      semver_free( &b );
   }
}
