/*
 * Colours: the named table, lookups by name and the conversions.
 */
#include <gtest/gtest.h>
#include <math.h>

#include "colour.h"
#include "testutil.h"

namespace {

// Checks the colour module against its definitions as people write them, in sRGB, while the
// colours themselves hold linear values. One table of rows ties each name to its global and its
// sRGB components; the table test and both name-lookup tests draw on it. A local conversion helper
// gives the expected linear numbers, so the table and the HSV results are not judged by the
// module's own conversion. The remaining tests feed fixed numbers to the HSV, gamma and blend
// functions. No test changes the shared rows, so the tests can run in any order.
struct NamedRow {
   const char   *name;
   // Address of the global itself, because the lookup tests compare pointers and not just
   // component values.
   const Colour *col;
   // The first three are gamma-encoded and go through srgbToLinear before they are compared; a is
   // plain opacity and is compared as it stands.
   double        sr, sg, sb, a; /* as people write it: sRGB */
};

/* Every named colour in lookup order with its sRGB definition. */
const NamedRow named[] = {
   { "White", &cWhite, 1, 1, 1, 1 },
   { "Grey90", &cGrey90, 0.9, 0.9, 0.9, 1 },
   { "Grey80", &cGrey80, 0.8, 0.8, 0.8, 1 },
   { "Grey70", &cGrey70, 0.7, 0.7, 0.7, 1 },
   { "Grey60", &cGrey60, 0.6, 0.6, 0.6, 1 },
   { "Grey50", &cGrey50, 0.5, 0.5, 0.5, 1 },
   { "Grey45", &cGrey45, 0.45, 0.45, 0.45, 1 },
   { "Grey40", &cGrey40, 0.4, 0.4, 0.4, 1 },
   { "Grey35", &cGrey35, 0.35, 0.35, 0.35, 1 },
   { "Grey30", &cGrey30, 0.3, 0.3, 0.3, 1 },
   { "Grey25", &cGrey25, 0.25, 0.25, 0.25, 1 },
   { "Grey20", &cGrey20, 0.2, 0.2, 0.2, 1 },
   { "Grey15", &cGrey15, 0.15, 0.15, 0.15, 1 },
   { "Grey10", &cGrey10, 0.1, 0.1, 0.1, 1 },
   { "Grey5", &cGrey5, 0.05, 0.05, 0.05, 1 },
   { "Black", &cBlack, 0, 0, 0, 1 },
   { "DarkGreen", &cDarkGreen, 0.1, 0.5, 0.1, 1 },
   { "Green", &cGreen, 0.2, 0.8, 0.2, 1 },
   { "PrimeGreen", &cPrimeGreen, 0, 1, 0, 1 },
   { "DarkRed", &cDarkRed, 0.6, 0.1, 0.1, 1 },
   { "Red", &cRed, 0.8, 0.2, 0.2, 1 },
   { "PrimeRed", &cPrimeRed, 1, 0, 0, 1 },
   { "BrightRed", &cBrightRed, 1, 0.6, 0.6, 1 },
   { "Orange", &cOrange, 0.9, 0.7, 0.1, 1 },
   { "DarkOrange", &cDarkOrange, 0.83, 0.35, 0.03, 1 },
   { "Gold", &cGold, 1, 0.84, 0, 1 },
   { "Yellow", &cYellow, 0.8, 0.8, 0, 1 },
   { "MidnightBlue", &cMidnightBlue, 0.1, 0.1, 0.4, 1 },
   { "DarkBlue", &cDarkBlue, 0.1, 0.1, 0.6, 1 },
   { "Blue", &cBlue, 0.2, 0.2, 0.8, 1 },
   { "LightBlue", &cLightBlue, 0.4, 0.4, 1, 1 },
   { "PrimeBlue", &cPrimeBlue, 0, 0, 1, 1 },
   { "Cyan", &cCyan, 0, 1, 1, 1 },
   { "DarkCyan", &cDarkCyan, 0.1, 0.4, 0.6, 1 },
   { "Purple", &cPurple, 0.9, 0.1, 0.9, 1 },
   { "DarkPurple", &cDarkPurple, 0.68, 0.18, 0.64, 1 },
   { "Brown", &cBrown, 0.59, 0.28, 0, 1 },
   { "Silver", &cSilver, 0.75, 0.75, 0.75, 1 },
   { "Aqua", &cAqua, 0, 0.75, 1, 1 },
   { "TransBack", &cTransBack, 0, 0, 0, 0.4 },
   { "HyperspaceLine", &cHyperspaceLine, 0.4, 0.4, 1, 1 },
   { "HyperspaceHiddenLine", &cHyperspaceHiddenLine, 0.9, 0.5, 0.1, 1 },
   { "HyperspacePathStart", &cHyperspacePathStart, 0.22, 0.38, 1, 1 },
   { "HyperspacePathReachable", &cHyperspacePathReachable, 0.46, 0.58, 1, 1 },
   { "HyperspacePathUnreachable", &cHyperspacePathUnreachable, 1, 0.48, 0.28, 1 },
   { "Inert", &cInert, 221/255.0, 221/255.0, 221/255.0, 1 },
   { "Friend", &cFriend, 118/255.0, 121/255.0, 255/255.0, 1 },
   { "Neutral", &cNeutral, 221/255.0, 204/255.0, 119/255.0, 1 },
   { "Restricted", &cRestricted, 0.6, 0.6, 0.2, 1 },
   { "Hostile", &cHostile, 178/255.0, 50/255.0, 68/255.0, 1 },
   { "Jump", &cJump, 38/255.0, 189/255.0, 210/255.0, 1 },
   { "HiddenJump", &cHiddenJump, 210/255.0, 42/255.0, 23/255.0, 1 },
   { "MarkerNew", &cMarkerNew, 142/255.0, 203/255.0, 233/255.0, 1 },
   { "MarkerNewHilight", &cMarkerNewHilight, 177/255.0, 113/255.0, 74/255.0, 1 },
   { "MarkerComputer", &cMarkerComputer, 251/255.0, 255/255.0, 164/255.0, 1 },
   { "MarkerLow", &cMarkerLow, 238/255.0, 238/255.0, 18/255.0, 1 },
   { "MarkerHigh", &cMarkerHigh, 255/255.0, 173/255.0, 95/255.0, 1 },
   { "MarkerPlot", &cMarkerPlot, 255/255.0, 100/255.0, 108/255.0, 1 },
   { "Radar_player", &cRadar_player, 102/255.0, 255/255.0, 230/255.0, 1 },
   { "Radar_tPilot", &cRadar_tPilot, 1, 1, 1, 1 },
   { "Radar_tPlanet", &cRadar_tPlanet, 1, 1, 1, 1 },
   { "Radar_weap", &cRadar_weap, 0.8, 0.2, 0.2, 1 },
   { "Radar_hilight", &cRadar_hilight, 0.6, 1, 1, 1 },
   { "Shield", &cShield, 0.2, 0.2, 0.8, 1 },
   { "Armour", &cArmour, 0.5, 0.5, 0.5, 1 },
   { "Energy", &cEnergy, 0.2, 0.8, 0.2, 1 },
   { "Fuel", &cFuel, 0.9, 0.1, 0.4, 1 },
   { "SlotSmall", &cSlotSmall, 218/255.0, 167/255.0, 16/255.0, 1 },
   { "SlotMedium", &cSlotMedium, 185/255.0, 79/255.0, 0/255.0, 1 },
   { "SlotLarge", &cSlotLarge, 152/255.0, 4/255.0, 0/255.0, 1 },
   { "SlotRequired", &cSlotRequired, 0/255.0, 23/255.0, 82/255.0, 1 },
   { "SlotExclusive", &cSlotExclusive, 44/255.0, 61/255.0, 152/255.0, 1 },
   { "SlotExclusiveLight", &cSlotExclusiveLight, 13/255.0, 42/255.0, 48/255.0, 1 },
   { "SlotTyped", &cSlotTyped, 60/255.0, 76/255.0, 181/255.0, 1 },
   { "SlotTypedLight", &cSlotTypedLight, 80/255.0, 222/255.0, 253/255.0, 1 },
   { "SlotIrrelevant", &cSlotIrrelevant, 0, 0, 0, 1 },
   { "SlotRelevant", &cSlotRelevant, 71/255.0, 7/255.0, 0/255.0, 1 },
   { "SlotPrimary", &cSlotPrimary, 0.4, 0.4, 1, 1 },
   { "SlotSecondary", &cSlotSecondary, 37/255.0, 33/255.0, 171/255.0, 1 },
   { "FontWhite", &cFontWhite, 0.95, 0.95, 0.95, 1 },
   { "FontGrey", &cFontGrey, 0.7, 0.7, 0.7, 1 },
   { "FontRed", &cFontRed, 1, 0.4, 0.4, 1 },
   { "FontGreen", &cFontGreen, 124/255.0, 226/255.0, 74/255.0, 1 },
   { "FontBlue", &cFontBlue, 0.4, 0.6, 1, 1 },
   { "FontYellow", &cFontYellow, 218/255.0, 199/255.0, 70/255.0, 1 },
   { "FontPurple", &cFontPurple, 225/255.0, 115/255.0, 222/255.0, 1 },
   { "FontOrange", &cFontOrange, 255/255.0, 178/255.0, 76/255.0, 1 },
   { "FontInert", &cFontInert, 221/255.0, 221/255.0, 221/255.0, 1 },
   { "FontFriend", &cFontFriend, 134/255.0, 133/255.0, 255/255.0, 1 },
   { "FontNeutral", &cFontNeutral, 221/255.0, 204/255.0, 119/255.0, 1 },
   { "FontRestricted", &cFontRestricted, 0.6, 0.6, 0.2, 1 },
   { "FontHostile", &cFontHostile, 255/255.0, 108/255.0, 121/255.0, 1 },
   { "FontJump", &cFontJump, 0/255.0, 169/255.0, 189/255.0, 1 },
   { "FontHiddenJump", &cFontHiddenJump, 255/255.0, 100/255.0, 68/255.0, 1 },
};

double srgbToLinear( double c )
{
   return ( c <= 0.04045 ) ? c / 12.92 : pow( ( c + 0.055 ) / 1.055, 2.4 );
}

} // namespace

TEST( Colour, NamedTableHoldsLinearValuesOfItsSrgbDefinitions )
{
   // A row dropped by accident stops the test here instead of going unchecked. Adding a row means
   // raising this number too.
   ASSERT_EQ( sizeof( named ) / sizeof( named[0] ), 94u );
   for ( const NamedRow &row : named ) {
      SCOPED_TRACE( row.name );
      EXPECT_FLOAT_EQ( row.col->r, (float)srgbToLinear( row.sr ) );
      EXPECT_FLOAT_EQ( row.col->g, (float)srgbToLinear( row.sg ) );
      EXPECT_FLOAT_EQ( row.col->b, (float)srgbToLinear( row.sb ) );
      // Alpha must not pass through the curve: TransBack keeps 0.4, where a conversion would give
      // about 0.133.
      EXPECT_FLOAT_EQ( row.col->a, (float)row.a );
      /* Converting back gives what the author wrote. */
      Colour back = col_linearToGamma( row.col );
      // The way back goes through single-precision values and a power, so the sRGB numbers return
      // only approximately.
      EXPECT_NEAR( back.r, row.sr, 1e-5 );
      EXPECT_NEAR( back.g, row.sg, 1e-5 );
      EXPECT_NEAR( back.b, row.sb, 1e-5 );
      // Exact, since alpha should be carried over without any arithmetic.
      EXPECT_EQ( back.a, row.col->a );
   }
}

TEST( Colour, KnownLinearValues )
{
   // These numbers are written out rather than computed, so an error shared by the table and
   // srgbToLinear would still show. The first is sRGB 0.95 decoded.
   EXPECT_FLOAT_EQ( cFontWhite.r, 0.89000541f );
   EXPECT_FLOAT_EQ( cGrey10.g, 0.0100228256f );
   EXPECT_FLOAT_EQ( cHostile.r, 0.445201188f );
   EXPECT_FLOAT_EQ( cHostile.g, 0.0318960324f );
   EXPECT_FLOAT_EQ( cHostile.b, 0.0578054301f );
   EXPECT_FLOAT_EQ( cTransBack.a, 0.4f );
   // The curve maps 1 to exactly 1, (1.055 / 1.055)^2.4, so full white needs no tolerance.
   EXPECT_EQ( cWhite.r, 1.f );
}

TEST( Colour, FromNameFindsEveryNameIgnoringAsciiCase )
{
   for ( const NamedRow &row : named ) {
      SCOPED_TRACE( row.name );
      // The pointer has to match, not just the colour: White and Radar_tPilot hold equal values
      // but are separate entries.
      EXPECT_EQ( col_fromName( row.name ), row.col );
      std::string upper = row.name, lower = row.name;
      // The cast matters because toupper and tolower are undefined for negative values other than
      // EOF, which a plain char can hold.
      for ( char &ch : upper )
         ch = toupper( (unsigned char)ch );
      for ( char &ch : lower )
         ch = tolower( (unsigned char)ch );
      EXPECT_EQ( col_fromName( upper.c_str() ), row.col );
      EXPECT_EQ( col_fromName( lower.c_str() ), row.col );
   }
   /* Soft and prime colours are different entries. */
   EXPECT_NE( col_fromName( "Red" ), col_fromName( "PrimeRed" ) );
   EXPECT_NE( col_fromName( "green" ), col_fromName( "primegreen" ) );
   EXPECT_NE( col_fromName( "BLUE" ), col_fromName( "PRIMEBLUE" ) );
}

TEST( Colour, FromNameRefusesUnknownNamesWithAWarning )
{
   // The whole name must match: the list has an empty name, one cut short, one with a trailing
   // space, a beginning shared by many entries, and a word that is not in the table.
   const char *bad[] = { "", "Whit", "White ", "Grey", "Mauve" };
   for ( const char *name : bad ) {
      SCOPED_TRACE( name );
      // A fresh capture for each name, so that a warning from an earlier round cannot satisfy the
      // checks below.
      LogCapture log;
      EXPECT_EQ( col_fromName( name ), nullptr );
      EXPECT_TRUE( log.contains( "Warning: [col_fromName] " ) );
      EXPECT_TRUE( log.contains( std::string( "Unknown colour '" ) + name + "'!" ) );
   }
}

TEST( Colour, Hsv2Rgb )
{
   // The HSV result is expected in linear values. Components of 0 and 1 are the same in both
   // spaces, so the half grey row is the one that shows the conversion: value 0.5 must come out as
   // about 0.214.
   const double half = srgbToLinear( 0.5 );
   struct Case {
      float  h, s, v;
      double r, g, b;
   } cases[] = {
      { 0, 1, 1, 1, 0, 0 },
      { 120, 1, 1, 0, 1, 0 },
      { 240, 1, 1, 0, 0, 1 },
      { 60, 1, 1, 1, 1, 0 },
      { 300, 1, 1, 1, 0, 1 },
      { 77, 0, 0.5f, half, half, half },
      /* A full turn is the same hue as none. */
      { 360, 1, 1, 1, 0, 0 },
      { 480, 1, 1, 0, 1, 0 },
      { -120, 1, 1, 0, 0, 1 },
      { 720, 1, 1, 1, 0, 0 },
      /* Just under a full turn is still red, never magenta. */
      { 359.99999f, 1, 1, 1, 0, 0 },
      /* Value is capped at 1. */
      { 120, 1, 2, 0, 1, 0 },
      { 0, 0, 2, 1, 1, 1 },
   };
   for ( const Case &c : cases ) {
      SCOPED_TRACE( testing::Message() << "h=" << c.h << " s=" << c.s << " v=" << c.v );
      // The 9s are out of range, so a channel left unwritten fails. Alpha starts at 0.25 because
      // the function must leave it alone.
      Colour out = { 9, 9, 9, 0.25f };
      // Hue wraps every 360 degrees in both directions: 480 must act as 120 (green) and -120 as
      // 240 (blue).
      col_hsv2rgb( &out, c.h, c.s, c.v );
      EXPECT_NEAR( out.r, c.r, 1e-4 );
      EXPECT_NEAR( out.g, c.g, 1e-4 );
      EXPECT_NEAR( out.b, c.b, 1e-4 );
      EXPECT_EQ( out.a, 0.25f );
   }
}

TEST( Colour, GammaConversionsLeaveAlpha )
{
   // Alpha gets the same 0.5 as the channels, so converting it by mistake would turn it into 0.214
   // and fail below.
   Colour c = { 0.5f, 0.5f, 0.5f, 0.5f };
   col_gammaToLinear( &c );
   EXPECT_FLOAT_EQ( c.r, 0.214041144f );
   EXPECT_FLOAT_EQ( c.g, 0.214041144f );
   EXPECT_FLOAT_EQ( c.b, 0.214041144f );
   EXPECT_EQ( c.a, 0.5f );

   /* Both branches of the curve come back where they started. */
   const float samples[] = { 0.f, 0.01f, 0.04045f, 0.05f, 0.5f, 1.f };
   // The samples lie on both sides of the bend: 0.01 uses the straight part, 0.04045 sits right on
   // the limit, and 0.05 is just above it.
   for ( float s : samples ) {
      Colour x = { s, s, s, 0.3f };
      col_gammaToLinear( &x );
      Colour y = col_linearToGamma( &x );
      EXPECT_NEAR( y.r, s, 1e-6 );
      EXPECT_EQ( y.a, 0.3f );
   }
}

TEST( Colour, Blend )
{
   // Red and blue run in opposite directions, green is equal on both sides and alpha differs, so
   // swapped arguments or a channel left out would show.
   Colour fg = { 1, 0.5f, 0, 1 }, bg = { 0, 0.5f, 1, 0 }, out;
   // The last argument is the weight of the first colour: 1 gives fg and 0 gives bg, alpha
   // included.
   col_blend( &out, &fg, &bg, 1.f );
   EXPECT_EQ( out.r, 1.f );
   EXPECT_EQ( out.a, 1.f );
   col_blend( &out, &fg, &bg, 0.f );
   EXPECT_EQ( out.b, 1.f );
   EXPECT_EQ( out.a, 0.f );
   col_blend( &out, &fg, &bg, 0.5f );
   // Plain mixing of the stored numbers, with no gamma step: 1 * 0.5 + 0 * 0.5 = 0.5.
   EXPECT_FLOAT_EQ( out.r, 0.5f );
   EXPECT_FLOAT_EQ( out.g, 0.5f );
   EXPECT_FLOAT_EQ( out.b, 0.5f );
   EXPECT_FLOAT_EQ( out.a, 0.5f );
   /* No clamping: alpha 2 extrapolates. */
   col_blend( &out, &fg, &bg, 2.f );
   // Red is 1 * 2 + 0 * (1 - 2) = 2 and blue is 0 * 2 + 1 * (1 - 2) = -1, so callers must keep the
   // weight within 0 to 1 if they need a displayable colour.
   EXPECT_FLOAT_EQ( out.r, 2.f );
   EXPECT_FLOAT_EQ( out.b, -1.f );
}
