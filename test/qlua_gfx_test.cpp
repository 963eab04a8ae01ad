/*
 * Script modules gfx and font under Xvfb: every drawing call read back from
 * the window, text measuring and wrapping, blending, the scissor box, the
 * read-only rules and the argument errors.
 */
#include "background.h"
#include "qlua_gfx_fixture.h"

namespace {

using QluaGfx = QluaGfxFixture;

/*
 * A 2 × 3 sprite sheet of 4 × 4 pixel cells made from data; the cell in
 * column c of row r (rows from the top) has the colour cols[r][c].
 */
const char *SHEET =
   "local cols = { { {1,0,0}, {0,1,0} }, { {0,0,1}, {1,1,0} },\n"
   "               { {0,1,1}, {1,0,1} } }\n"
   "local w, h = 8, 12\n"
   "local d = data.new( w * h * 4, 'number' )\n"
   "for y = 0, h - 1 do\n"
   "   local row = 3 - math.floor( y / 4 )\n"
   "   for x = 0, w - 1 do\n"
   "      local c = cols[row][math.floor( x / 4 ) + 1]\n"
   "      local i = 4 * ( x + y * w )\n"
   "      d:set( i, c[1] ); d:set( i + 1, c[2] ); d:set( i + 2, c[3] ); d:set( i + 3, 1 )\n"
   "   end\n"
   "end\n"
   "sheet = tex.new( d, w, h, 2, 3 )\n"
   "red, green, blue = colour.new( 1, 0, 0 ), colour.new( 0, 1, 0 ), colour.new( 0, 0, 1 )\n";

struct Probe {
   int x, y, r, g, b;
};

TEST_F( QluaGfx, ShapesAndTextures )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, SHEET ), "" );
   struct {
      const char           *code;
      std::vector<Probe> probes;
   } cases[] = {
      { "gfx.renderRect( 100, 100, 50, 40, red )",
        { { 125, 120, 255, 0, 0 }, { 155, 120, 0, 0, 0 }, { 125, 145, 0, 0, 0 } } },
      /* The outline leaves the inside empty. */
      { "gfx.renderRect( 100, 100, 50, 40, red, true )",
        { { 125, 120, 0, 0, 0 } } },
      { "gfx.renderCircle( 300, 300, 40, green )",
        { { 300, 300, 0, 255, 0 }, { 300, 335, 0, 255, 0 }, { 345, 300, 0, 0, 0 } } },
      { "gfx.renderCircle( 300, 300, 40, green, true )",
        { { 300, 300, 0, 0, 0 } } },
      /* Sprite (1, 1) is the top-left cell, drawn at its cell size. */
      { "gfx.renderTex( sheet, 10, 10 )",
        { { 12, 12, 255, 0, 0 }, { 16, 12, 0, 0, 0 } } },
      { "gfx.renderTex( sheet, 10, 10, 2, 3 )", { { 12, 12, 255, 0, 255 } } },
      { "gfx.renderTex( sheet, 10, 10, 1, 2, red )", { { 12, 12, 0, 0, 0 } } },
      { "gfx.renderTex( sheet, 10, 10, 2, 2, red )", { { 12, 12, 255, 0, 0 } } },
      { "gfx.renderTex( sheet, 10, 10, blue )", { { 12, 12, 0, 0, 0 } } },
      /* A whole sheet scaled up: its top-right cell lands top right. */
      /* Positions count from the bottom-left sprite: the whole sheet from (1, 3). */
      { "gfx.renderTexRaw( sheet, 200, 200, 80, 120, 1, 3, 0, 0, 2, 3 )",
        { { 260, 300, 0, 255, 0 }, { 220, 300, 255, 0, 0 }, { 220, 220, 0, 255, 255 } } },
      /* A negative width mirrors the region. */
      { "gfx.renderTexRaw( sheet, 200, 200, 80, 40, 1, 1, 0, 0, -2, 1 )",
        { { 220, 220, 0, 255, 0 }, { 260, 220, 255, 0, 0 } } },
      /* A quarter turn anticlockwise puts the sprite row's left cell at the bottom. */
      { "gfx.renderTexRaw( sheet, 200, 200, 80, 80, 1, 1, 0, 0, 2, 1, nil, math.pi / 2 )",
        { { 240, 220, 255, 0, 0 }, { 240, 260, 0, 255, 0 } } },
      { "gfx.renderRectH( transform.new():translate( -1, -1 ):scale( 1, 1 ), blue )",
        { { 100, 100, 0, 0, 255 }, { 700, 100, 0, 0, 0 } } },
      { "gfx.setScissor( 0, 0, 100, 100 ); gfx.renderRect( 0, 0, 400, 400, red ); gfx.setScissor()",
        { { 50, 50, 255, 0, 0 }, { 150, 50, 0, 0, 0 } } },
      /* A box at x = 10 with no size lets nothing through. */
      { "gfx.setScissor( 10 ); gfx.renderRect( 0, 0, 400, 400, red ); gfx.setScissor()",
        { { 50, 50, 0, 0, 0 } } },
      { "gfx.renderRect( 0, 0, 100, 100, red ); gfx.setBlendMode( 'add' )\n"
        "gfx.renderRect( 0, 0, 100, 100, green ); gfx.setBlendMode( 'alpha' )",
        { { 50, 50, 255, 255, 0 } } },
      { "gfx.renderRect( 0, 0, 100, 100, colour.new( 1, 1, 0 ) ); gfx.setBlendMode( 'subtract' )\n"
        "gfx.renderRect( 0, 0, 100, 100, green ); gfx.setBlendMode( 'alpha' )",
        { { 50, 50, 255, 0, 0 } } },
      { "gfx.renderRect( 0, 0, 100, 100, red ); gfx.setBlendMode( 'multiply' )\n"
        "gfx.renderRect( 0, 0, 50, 100, colour.new( 1, 0, 1 ) ); gfx.setBlendMode( 'alpha' )",
        { { 25, 50, 255, 0, 0 }, { 75, 50, 255, 0, 0 } } },
      { "gfx.renderRect( 0, 0, 100, 100, red ); gfx.setBlendMode( 'replace' )\n"
        "gfx.renderRect( 0, 0, 50, 100, colour.new( 0, 0, 1, 0.5 ) ); gfx.setBlendMode( 'alpha' )",
        { { 75, 50, 255, 0, 0 } } },
   };
   for ( const auto &c : cases ) {
      clear();
      ASSERT_EQ( run( env, c.code ), "" ) << c.code;
      for ( const Probe &p : c.probes )
         EXPECT_TRUE( gfxPixelIs( pixel( p.x, p.y ), p.r, p.g, p.b ) )
            << c.code << " at (" << p.x << ", " << p.y << ")";
   }
}

TEST_F( QluaGfx, OutlinesAndLinesTouchTheirEdges )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, SHEET ), "" );
   struct {
      const char *code;
      int         x, y, w, h; /* a box that must hold colour */
   } cases[] = {
      { "gfx.renderRect( 100, 100, 50, 40, red, true )", 98, 110, 5, 10 },
      { "gfx.renderCircle( 300, 300, 40, green, true )", 337, 295, 6, 10 },
      { "gfx.renderLine( 100, 400, 300, 400, colour.new( 1, 1, 1 ) )", 195, 398, 10, 5 },
      { "local H = transform.ortho( 0, 1280, 0, 720, -1, 1 ):translate( 600, 300 ):scale( 30, 30 )\n"
        "gfx.renderCircleH( H, red, true )",
        627, 295, 6, 10 },
   };
   for ( const auto &c : cases ) {
      clear();
      ASSERT_EQ( run( env, c.code ), "" ) << c.code;
      EXPECT_GT( brightest( c.x, c.y, c.w, c.h ), 200 ) << c.code;
   }
   /* The line is thin: a little above it nothing is drawn. */
   clear();
   run( env, "gfx.renderLine( 100, 400, 300, 400, blue )" );
   EXPECT_EQ( brightest( 195, 410, 10, 5 ), 0 );
}

TEST_F( QluaGfx, PrintingText )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, SHEET ), "" );
   struct {
      const char *code;
      int         x, y, w, h; /* box that must hold text */
      int         ex, ey, ew, eh; /* box that must stay dark */
   } cases[] = {
      { "gfx.print( false, 'HHHH', 100, 100, red )", 100, 100, 60, 14, 100, 130, 60, 20 },
      { "gfx.print( true, 'HHHH', 100, 100, red )", 100, 100, 40, 10, 100, 120, 60, 20 },
      /* Cut to 20 pixels: nothing past them. */
      { "gfx.print( nil, 'HHHHHHHHHHHH', 100, 100, red, 20 )", 100, 100, 20, 14, 125, 95, 100, 25 },
      /* Centred in 400 pixels: the middle holds the text, the start does not. */
      { "gfx.print( nil, 'HH', 100, 100, red, 400, true )", 280, 100, 40, 14, 100, 95, 100, 25 },
      { "gfx.printf( font.new( 30 ), 'HH', 100, 100, green )", 100, 100, 40, 25, 100, 140, 60, 20 },
      { "gfx.printText( false, 'HHHH HHHH HHHH', 100, 100, 60, 100, blue )", 100, 180, 60, 14, 170, 95, 100, 100 },
      { "local H = transform.ortho( 0, 1280, 0, 720, -1, 1 ):translate( 500, 500 )\n"
        "gfx.printH( H, font.new( 20 ), 'HHH', red )",
        500, 500, 40, 16, 500, 530, 60, 30 },
   };
   for ( const auto &c : cases ) {
      clear();
      ASSERT_EQ( run( env, c.code ), "" ) << c.code;
      EXPECT_GT( brightest( c.x, c.y, c.w, c.h ), 200 ) << c.code;
      EXPECT_LT( brightest( c.ex, c.ey, c.ew, c.eh ), 30 ) << c.code;
   }
   /* A colour escape turns the rest of the line to that colour. */
   clear();
   ASSERT_EQ( run( env, "gfx.print( false, 'HHHH#rHHHH', 100, 100, green )" ), "" );
   int w = atoi( run( env, "return gfx.printDim( false, 'HHHH' )" ).c_str() );
   ASSERT_GT( w, 10 );
   int reds = 0, greens = 0;
   for ( int x = 100; x < 100 + 2 * w; x++ )
      for ( int y = 100; y < 114; y++ ) {
         GfxPixel p = pixel( x, y );
         if ( x < 100 + w )
            greens += ( p.g > 200 && p.r < 60 );
         else
            reds += ( p.r > 150 && p.g < p.r - 60 );
      }
   EXPECT_GT( reds, 10 );
   EXPECT_GT( greens, 10 );
}

/* Draw calls made while counting. */
long                  counted_draws = 0;
PFNGLDRAWARRAYSPROC   real_drawArrays;
PFNGLDRAWELEMENTSPROC real_drawElements;

void GLAD_API_PTR countDrawArrays( GLenum mode, GLint first, GLsizei count )
{
   counted_draws++;
   real_drawArrays( mode, first, count );
}

void GLAD_API_PTR countDrawElements( GLenum mode, GLsizei count, GLenum type, const void *indices )
{
   counted_draws++;
   real_drawElements( mode, count, type, indices );
}

/*
 * A HUD that prints a few hundred short numbers a frame, in the built-in
 * fonts and fonts of its own, costs a handful of draw calls, not one per
 * print: a software renderer copies its whole state into the frame at
 * every draw after a change, and three hundred of those a frame were what
 * made such a HUD's frames stutter.  What is drawn is still every text.
 */
TEST_F( QluaGfx, AHudsManyTextsAreDrawnInAFewDrawCalls )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, "big = font.new( 20 )\n"
                        "function hud( t )\n"
                        "   for i = 0, 299 do\n"
                        "      local f = ( i % 3 == 0 ) and big or ( i % 3 == 1 )\n"
                        "      gfx.print( f, string.format( '%d', t * 1000 + i ), 20 + ( i % 10 ) * 120,\n"
                        "                 20 + math.floor( i / 10 ) * 22, colour.new( 1, 1, 1 ) )\n"
                        "   end\n"
                        "end\n"
                        "hud( 0 )" ),
              "" ); /* glyphs made once, outside the count */
   clear();
   counted_draws     = 0;
   real_drawArrays   = glad_glDrawArrays;
   real_drawElements = glad_glDrawElements;
   glad_glDrawArrays   = countDrawArrays;
   glad_glDrawElements = countDrawElements;
   std::string ret     = run( env, "hud( 1 )" );
   glad_glDrawArrays   = real_drawArrays;
   glad_glDrawElements = real_drawElements;
   ASSERT_EQ( ret, "" );
   EXPECT_LE( counted_draws, 8 );
   /* Every row of texts, the last one included, was drawn. */
   for ( int row : { 0, 14, 29 } )
      EXPECT_GT( brightest( 20, 20 + row * 22, 1200, 14 ), 200 ) << "row " << row;
}

/*
 * A script's texts are drawn where they come among everything else it
 * draws and sets: under a box drawn after them, over one drawn before, into
 * the canvas selected when they were printed (and cleared with it), inside
 * the scissor box set for them and not the one set after, and blended as
 * the mode set when they were printed says.  The probes count red pixels
 * in a box (the texts are red).
 */
TEST_F( QluaGfx, TextsKeepTheirPlaceAmongWhatTheScriptDraws )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, SHEET ), "" );
   struct {
      const char *code;
      int         x, y, w, h; /* the box */
      bool        red;        /* whether it holds red */
   } cases[] = {
      { "gfx.print( false, 'HHHH', 100, 100, red ); gfx.renderRect( 90, 90, 100, 40, green )",
        90, 90, 100, 40, false },
      { "gfx.renderRect( 90, 90, 100, 40, green ); gfx.print( false, 'HHHH', 100, 100, red )",
        90, 90, 100, 40, true },
      { "gfx.printText( false, 'HHHH HHHH', 100, 100, 60, 100, red )\n"
        "gfx.print( true, 'HH', 100, 60, red ); gfx.renderRect( 90, 50, 100, 160, green )",
        90, 50, 100, 160, false },
      { "local H = transform.ortho( 0, 1280, 0, 720, -1, 1 ):translate( 500, 500 )\n"
        "gfx.printH( H, font.new( 20 ), 'HHH', red ); gfx.renderRect( 490, 490, 100, 40, green )",
        490, 490, 100, 40, false },
      /* Into a canvas of the screen's size, shown 300 pixels to the right:
       * there, and not where printed. */
      { "local c = canvas.new( 1280, 720 ); canvas.set( c )\n"
        "gfx.print( false, 'HHHH', 10, 40, red ); canvas.set()\n"
        "gfx.renderTex( c:getTex(), 300, 0 )",
        300, 30, 120, 40, true },
      { "local c = canvas.new( 1280, 720 ); canvas.set( c )\n"
        "gfx.print( false, 'HHHH', 10, 40, red ); canvas.set()\n"
        "gfx.renderTex( c:getTex(), 300, 0 )",
        0, 30, 150, 40, false },
      { "local c = canvas.new( 1280, 720 ); canvas.set( c )\n"
        "gfx.print( false, 'HHHH', 10, 40, red ); c:clear(); canvas.set()\n"
        "gfx.renderTex( c:getTex(), 300, 0 )",
        300, 30, 120, 40, false },
      /* Cut by the scissor box set for them, whole when it is set after. */
      { "gfx.setScissor( 0, 0, 110, 720 ); gfx.print( false, 'HHHH', 100, 100, red ); gfx.setScissor()",
        112, 95, 60, 25, false },
      { "gfx.print( false, 'HHHH', 100, 100, red ); gfx.setScissor( 0, 0, 110, 720 ); gfx.setScissor()",
        112, 95, 60, 25, true },
      /* Multiplied away by a box drawn after them in that mode. */
      { "gfx.print( false, 'HHHH', 100, 100, red ); gfx.setBlendMode( 'multiply' )\n"
        "gfx.renderRect( 90, 90, 100, 40, colour.new( 0, 1, 1 ) ); gfx.setBlendMode( 'alpha' )",
        90, 90, 100, 40, false },
   };
   for ( const auto &c : cases ) {
      clear();
      ASSERT_EQ( run( env, c.code ), "" ) << c.code;
      std::vector<unsigned char> px( (size_t)c.w * c.h * 4 );
      glBindFramebuffer( GL_READ_FRAMEBUFFER, 0 );
      glReadBuffer( GL_BACK );
      glPixelStorei( GL_PACK_ALIGNMENT, 1 );
      glReadPixels( c.x, c.y, c.w, c.h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      int reds = 0;
      for ( size_t i = 0; i < px.size(); i += 4 )
         reds += ( px[i] > 150 && px[i + 1] < 60 && px[i + 2] < 60 );
      if ( c.red )
         EXPECT_GT( reds, 10 ) << c.code;
      else
         EXPECT_EQ( reds, 0 ) << c.code;
   }
}

TEST_F( QluaGfx, MeasuringText )
{
   qlua_env env = gfxEnv( 1 );
   std::string def   = std::to_string( conf.font_size_def );
   std::string small = std::to_string( conf.font_size_small );
   std::string wide  = run( env, "return gfx.printDim( false, 'HHHHHHHH' )" );
   struct {
      const char *code;
      std::string expect;
   } cases[] = {
      { "return gfx.fontSize(), gfx.fontSize( true )", def + "|" + small },
      { "return gfx.printDim( false, '', 100 )", "0" },
      { "return gfx.printDim( false, 'HH\\nHHHHHHHH' )", wide },
      { "return gfx.printDim( false, 'HHHHHHHH\\nHH' ) == gfx.printDim( false, 'HHHHHHHH' )", "true" },
      { "return gfx.printDim( true, 'H' ) < gfx.printDim( false, 'H' )", "true" },
      /* Two lines: one line step of 1.5 × size plus the size plus one. */
      { "return gfx.printDim( false, 'a\\nb', 500 )",
        std::to_string( (int)( conf.font_size_def * 1.5 ) + conf.font_size_def + 1 ) },
      { "local f = font.new( 20 ); return gfx.printfDim( f, 'HHH' ) == f:width( 'HHH' )", "true" },
      { "local f = font.new( 20 ); return gfx.printfDim( f, 'x', 100 )", "21" },
      { "local f = font.new( 20 )\n"
        "local lines, w = gfx.printfWrap( f, 'one two one two', f:width( 'one two' ) )\n"
        "return #lines, lines[1][1], lines[2][1], lines[1][2] == f:width( 'one two' ), w == lines[1][2]",
        "2|one two|one two|true|true" },
      { "local lines, w = gfx.printfWrap( font.new( 20 ), '', 100 ); return #lines, w", "1|0" },
      { "local l = gfx.printfWrap( font.new( 20 ), 'abc', -1 ); return l",
        "ERR: t:1: width has to be a positive value." },
      { "local w, h, s = gfx.dim(); return w, h, s", "1280|720|1" },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( run( env, c.code ), c.expect ) << c.code;
}

TEST_F( QluaGfx, Fonts )
{
   qlua_env env = gfxEnv( 1 );
   struct {
      const char *code, *expect;
   } cases[] = {
      { "local f, l, p = font.new( 16 ); return f:height(), l, p",
        "16|Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,SourceCodePro-Semibold.ttf|fonts/" },
      { "local f, l, p = font.new( nil, 16 ); return l, p",
        "Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,SourceCodePro-Semibold.ttf|fonts/" },
      { "local f, l, p = font.new( 'fonts/D2CodingBold.ttf', 12 ); return f:height(), l, p",
        "12|fonts/D2CodingBold.ttf|" },
      /* The font module keeps each path it opens: a list is bounded. */
      { "font.new( string.rep( '\\n', 100000000 ), 12 )",
        "ERR: t:1: A font's names may have 4096 bytes at most." },
      /* Each font has a stash of its own. */
      { "return font.new( 16 ) == font.new( 16 )", "false" },
      { "local f = font.new( 16 ); return f == f", "true" },
      { "local f = font.new( 16 ); return f:width( 'HH\\nHHHH' ) == f:width( 'HHHH' )", "true" },
      { "local f = font.new( 16 ); f:setFilter( 'nearest' ); f:setFilter( 'linear', 'nearest' ); return true",
        "true" },
      { "font.new( 16 ):setFilter( 'blurry' )", "ERR: t:1: Invalid parameter for fontL_setFilter." },
      { "return font.new( 'fonts/Cabin-SemiBold.otf', 16 ):addFallback( 'D2CodingBold.ttf', 'fonts/' )",
        "true" },
      { "return font.new( 16 ):addFallback( 'none.ttf' )", "false" },
      { "local f = font.new( 16, 3 ); return f", "ERR: t:1: bad argument #1 to 'new' (string expected, got number)" },
      { "local f = font.new( 0 ); return f",
        "ERR: t:1: failed to load font 'Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,SourceCodePro-Semibold.ttf'" },
      { "local h = font.height( 3 ); return h", "ERR: t:1: bad argument #1 to 'height' (font expected, got number)" },
   };
   LogCapture log;
   for ( const auto &c : cases )
      EXPECT_EQ( run( env, c.code ), c.expect ) << c.code;
}

/*
 * Each script font counts against the scripts' memory until collected: a
 * script asking for thousands of sizes is refused with a script error, where
 * the old code held two gigabytes.  Sizes have a range.  The fonts a HUD or
 * a mission asks for, a dozen sizes, fit with a wide margin.
 */
TEST_F( QluaGfx, FontsCountAgainstTheScriptMemory )
{
   int status = testutil_runBoundedAfresh(
      [&]() {
         gfxWatchResident( 1536 );
         qlua_env    env = gfxEnv( 1 );
         std::string got = run( env, "keep = {} for i = 1, 2000 do keep[i] = font.new( 8 + i % 64 )\n"
                                     "   keep[i]:width( 'Ag' ) end return #keep" );
         if ( got.find( "not enough memory" ) == std::string::npos ) {
            fprintf( stderr, "got: %s\n", got.c_str() );
            return 1;
         }
         return 0;
      },
      600 );
   EXPECT_EQ( status, 0 ) << "-1: never returned; 99: took too much memory";

   /* Glyphs earlier tests had the built-in fonts make for scripts stay
    * counted while those fonts live. */
   QluaMem before;
   qlua_memStats( &before );
   qlua_env env = gfxEnv( 1 );
   EXPECT_EQ( run( env, "local ok, e = pcall( font.new, 5000 ) return ok, e" ),
              "false|failed to load font 'Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,"
              "SourceCodePro-Semibold.ttf': size 5000 is out of range (1 to 1024)." );
   EXPECT_EQ( run( env, "return pcall( font.new, -5 )" ),
              "false|failed to load font 'Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,"
              "SourceCodePro-Semibold.ttf'" );
   EXPECT_EQ( run( env, "keep = {} for i = 1, 12 do keep[i] = font.new( 10 + 2 * i ) end\n"
                        "keep[13] = font.new( 1024 )\n"
                        "return #keep, keep[13]:height(), keep[1]:addFallback( 'D2CodingBold.ttf,Cabin-SemiBold.otf', 'fonts/' )" ),
              "13|1024|true" );
   QluaMem mem;
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native - before.native, 13 * FONT_STASH_BYTES + 2 * FONT_FACE_BYTES );
   EXPECT_LT( mem.native + mem.heap, mem.max / 8 );
   run( env, "keep = nil" );
   lua_gc( qorvL, LUA_GCCOLLECT, 0 );
   qlua_memStats( &mem );
   EXPECT_EQ( mem.native, before.native );
}

TEST_F( QluaGfx, ReadOnlyEnvironment )
{
   qlua_env env = gfxEnv( 0 );
   const char *work[] = {
      "gfx.dim()", "gfx.printDim( false, 'a' )", "gfx.fontSize()",
      "gfx.setBlendMode( 'alpha' )", "gfx.setScissor(); gfx.setScissor()",
   };
   for ( const char *code : work )
      EXPECT_EQ( run( env, code ), "" ) << code;
   struct {
      const char *code, *func;
   } refused[] = {
      { "gfx.print( false, 'a', 0, 0 )", "gfxL_print" },
      { "gfx.printf( font.new( 12 ), 'a', 0, 0 )", "gfxL_printf" },
      { "gfx.printText( false, 'a', 0, 0, 10, 10 )", "gfxL_printText" },
      { "gfx.renderRect( 0, 0, 1, 1 )", "gfxL_renderRect" },
      { "gfx.renderCircle( 0, 0, 1 )", "gfxL_renderCircle" },
      { "gfx.renderLine( 0, 0, 1, 1 )", "gfxL_renderLine" },
      { "gfx.renderRectH( transform.new() )", "gfxL_renderRectH" },
      { "gfx.renderCircleH( transform.new() )", "gfxL_renderCircleH" },
      /* The environment is tested before any argument. */
      { "gfx.renderTex()", "gfxL_renderTex" },
      { "gfx.renderTexRaw()", "gfxL_renderTexRaw" },
      { "gfx.renderTexH()", "gfxL_renderTexH" },
      { "gfx.printH()", "gfxL_printH" },
   };
   for ( const auto &c : refused )
      EXPECT_EQ( run( env, c.code ),
                 std::string( "ERR: t:1: Cannot call " ) + c.func +
                    " in read-only environment." )
         << c.code;
}

TEST_F( QluaGfx, ArgumentErrors )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, SHEET ), "" );
   struct {
      const char *code, *expect;
   } cases[] = {
      { "gfx.renderRect( 0, 0, 1, 1 )",
        "ERR: t:1: bad argument #5 to 'renderRect' (colour expected, got no value)" },
      { "gfx.renderLine( 0, 0, 1, 1, 'red' )",
        "ERR: t:1: bad argument #5 to 'renderLine' (colour expected, got string)" },
      { "gfx.renderCircle( 0, 0, 1, 3 )",
        "ERR: t:1: bad argument #4 to 'renderCircle' (colour expected, got number)" },
      { "gfx.renderTex( 3, 0, 0 )",
        "ERR: t:1: bad argument #1 to 'renderTex' (tex expected, got number)" },
      { "gfx.renderTexRaw( sheet, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 'x' )",
        "ERR: t:1: bad argument #12 to 'renderTexRaw' (colour expected, got string)" },
      { "gfx.renderTexH( sheet, 3, transform.new() )",
        "ERR: t:1: bad argument #2 to 'renderTexH' (shader expected, got number)" },
      { "gfx.renderRectH( {} )",
        "ERR: t:1: bad argument #1 to 'renderRectH' (transform expected, got table)" },
      { "gfx.printf( nil, 'a', 0, 0 )",
        "ERR: t:1: bad argument #1 to 'printf' (font expected, got nil)" },
      { "gfx.print( false, 'a', 'x', 0 )",
        "ERR: t:1: bad argument #3 to 'print' (number expected, got string)" },
      { "gfx.screenshot( 3 )",
        "ERR: t:1: bad argument #1 to 'screenshot' (canvas expected, got number)" },
      { "gfx.setBlendMode( 'multiply', 'premultiplied' )",
        "ERR: t:1: Invalid parameter for gfxL_setBlendMode." },
      { "gfx.setBlendMode( 'lighten', 'premultiplied' )",
        "ERR: t:1: Invalid parameter for gfxL_setBlendMode." },
      { "gfx.setBlendMode( 'alpha', 'straight' )",
        "ERR: t:1: Invalid parameter for gfxL_setBlendMode." },
      { "gfx.setBlendMode( 'glow' )", "ERR: t:1: Invalid parameter for gfxL_setBlendMode." },
   };
   for ( const auto &c : cases )
      EXPECT_EQ( run( env, c.code ), c.expect ) << c.code;
}

/* Whole numbers at the far ends of what a script can pass (sprite cells,
 * widths, the scissor box) are clamped before any arithmetic: each call
 * draws or measures without leaving an int. */
TEST_F( QluaGfx, WholeNumbersAtTheirExtremesStayInRange )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, SHEET ), "" );
   const char *values[] = { "-2^31", "2^31 - 1", "-2^63", "2^63", "0/0", "1e300", "-1e300" };
   const char *calls[]  = {
      "gfx.renderTex( sheet, 0, 0, V, 1 )",
      "gfx.renderTex( sheet, 0, 0, 1, V )",
      "gfx.renderTexRaw( sheet, 0, 0, 8, 8, V, 1, 0, 0, 1, 1 )",
      "gfx.renderTexRaw( sheet, 0, 0, 8, 8, 1, V, 0, 0, 1, 1 )",
      "gfx.printText( false, 'a b', 0, 0, V, V, nil, V )",
      "gfx.print( false, 'a b', 0, 0, nil, V )",
      "gfx.printDim( false, 'a b', V )",
      "gfx.setScissor( V, V, V, V ); gfx.setScissor()",
   };
   for ( const char *c : calls )
      for ( const char *v : values ) {
         std::string code = c;
         for ( size_t at; ( at = code.find( 'V' ) ) != std::string::npos; )
            code.replace( at, 1, std::string( "(" ) + v + ")" );
         EXPECT_EQ( run( env, code.c_str() ), "" ) << code;
      }
   /* Sprite (2, 3) is still sprite (2, 3). */
   clear();
   ASSERT_EQ( run( env, "gfx.renderTex( sheet, 10, 10, 2.5, 3 )" ), "" );
   EXPECT_TRUE( gfxPixelIs( pixel( 12, 12 ), 255, 0, 255 ) );
}

/* A script may call the collector's entry itself: the texture it freed is
 * refused everywhere after, and collecting it again does nothing. */
TEST_F( QluaGfx, ATextureFreedByItsScriptIsRefused )
{
   qlua_env env = gfxEnv( 1 );
   ASSERT_EQ( run( env, SHEET ), "" );
   ASSERT_EQ( run( env, "tex.__gc( sheet )" ), "" );
   const char *calls[] = { "gfx.renderTex( sheet, 0, 0 )", "sheet:dim()", "sheet:sprites()",
                           "gfx.renderTexRaw( sheet, 0, 0, 8, 8, 1, 1, 0, 0, 1, 1 )" };
   for ( const char *call : calls )
      EXPECT_EQ( run( env, call ), "ERR: t:1: Texture is invalid." ) << call;
   EXPECT_EQ( run( env, "tex.__gc( sheet )" ), "" );
}

/* The blend factors and scissor box in force when the script calls probe(). */
GLint probed_blend[5], probed_box[4];
GLboolean probed_scissor;

int probeDrawing( lua_State * )
{
   glGetIntegerv( GL_BLEND_EQUATION_RGB, &probed_blend[0] );
   glGetIntegerv( GL_BLEND_SRC_RGB, &probed_blend[1] );
   glGetIntegerv( GL_BLEND_DST_RGB, &probed_blend[2] );
   glGetIntegerv( GL_BLEND_SRC_ALPHA, &probed_blend[3] );
   glGetIntegerv( GL_BLEND_DST_ALPHA, &probed_blend[4] );
   glGetIntegerv( GL_SCISSOR_BOX, probed_box );
   probed_scissor = glIsEnabled( GL_SCISSOR_TEST );
   return 0;
}

TEST_F( QluaGfx, BlendModesSetTheirFactors )
{
   qlua_env env = gfxEnv( 1 );
   lua_pushcfunction( qorvL, probeDrawing );
   qlua_setenv( env, "probe" );
   struct {
      const char *code;
      GLint       eq, srgb, drgb, sa, da;
   } cases[] = {
      { "gfx.setBlendMode( 'alpha' )", GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
        GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA },
      { "gfx.setBlendMode( 'alpha', 'premultiplied' )", GL_FUNC_ADD, GL_ONE,
        GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA },
      { "gfx.setBlendMode( 'multiply' )", GL_FUNC_ADD, GL_DST_COLOR, GL_ZERO, GL_DST_COLOR, GL_ZERO },
      { "gfx.setBlendMode( 'lighten' )", GL_MAX, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ZERO },
      { "gfx.setBlendMode( 'darken' )", GL_MIN, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ZERO },
      { "gfx.setBlendMode( 'screen', 'premultiplied' )", GL_FUNC_ADD, GL_ONE,
        GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_COLOR },
      { "gfx.setBlendMode( 'replace' )", GL_FUNC_ADD, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ZERO },
      { "gfx.setBlendMode( 'add' )", GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE },
      { "gfx.setBlendMode( 'subtract' )", GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_ONE,
        GL_ZERO, GL_ONE },
   };
   for ( const auto &c : cases ) {
      ASSERT_EQ( run( env, ( std::string( c.code ) + " probe() gfx.setBlendMode( 'alpha' )" ).c_str() ),
                 "" )
         << c.code;
      const GLint *v = probed_blend;
      EXPECT_EQ( v[0], c.eq ) << c.code;
      EXPECT_EQ( v[1], c.srgb ) << c.code;
      EXPECT_EQ( v[2], c.drgb ) << c.code;
      EXPECT_EQ( v[3], c.sa ) << c.code;
      EXPECT_EQ( v[4], c.da ) << c.code;
   }
}

/*
 * A scissor box or blend mode a script's call leaves set (an error before
 * it set them back, or a forgotten reset) is put back to what the call
 * found, here the box of a frame drawn in parts, with one warning naming
 * the script; a call that sets them back itself is not warned of.  The old
 * code left them set, and every later frame was clipped or tinted.
 */
TEST_F( QluaGfx, AScissorOrBlendModeLeftSetIsPutBackAfterTheCall )
{
   qlua_env env = gfxEnv( 1 );
   const struct {
      const char *code;
      const char *warned; /* What the warning names, or null. */
   } cases[] = {
      { "gfx.setScissor( 0, 0, 8, 8 ) error( 'slip' )", "a scissor box" },
      { "gfx.setBlendMode( 'multiply' )", "a blend mode" },
      { "gfx.setBlendMode( 'alpha', 'premultiplied' )", "a blend mode" },
      { "gfx.setScissor( 0, 0, 8, 8 ) gfx.setBlendMode( 'add' ) local x = nil + 1",
        "a scissor box and a blend mode" },
      /* Two warnings: the canvas's, then the scissor's. */
      { "canvas.set( canvas.new( 16, 16 ) ) gfx.setScissor( 0, 0, 8, 8 )", "a scissor box" },
      { "gfx.setScissor( 0, 0, 8, 8 ) gfx.setScissor() gfx.setBlendMode( 'add' )"
        " gfx.setBlendMode( 'alpha' )",
        NULL },
      { "pcall( function() gfx.setScissor( 0, 0, 8, 8 ) error( 'slip' ) end ) gfx.setScissor()",
        NULL },
      { "local c = canvas.new( 16, 16 ) canvas.set( c ) canvas.set()", NULL },
   };
   for ( const auto &c : cases ) {
      clear();
      glScissor( 10, 20, 300, 200 );
      glEnable( GL_SCISSOR_TEST );
      LogCapture log;
      run( env, c.code );
      GLint box[4];
      glGetIntegerv( GL_SCISSOR_BOX, box );
      /* The engine's clip is back, also after a script's own reset. */
      EXPECT_TRUE( glIsEnabled( GL_SCISSOR_TEST ) ) << c.code;
      EXPECT_EQ( box[0], 10 ) << c.code;
      EXPECT_EQ( box[1], 20 ) << c.code;
      EXPECT_EQ( box[2], 300 ) << c.code;
      EXPECT_EQ( box[3], 200 ) << c.code;
      if ( c.warned != NULL ) {
         EXPECT_TRUE( log.contains( std::string( "Script 't' left " ) + c.warned +
                                    " set in 'main chunk'" ) )
            << c.code << ": " << log.err();
      }
      else
         EXPECT_EQ( log.err().find( "left a" ), std::string::npos ) << c.code << ": " << log.err();
      probeDrawing( NULL );
      EXPECT_EQ( probed_blend[0], GL_FUNC_ADD ) << c.code;
      EXPECT_EQ( probed_blend[1], GL_SRC_ALPHA ) << c.code;
      EXPECT_EQ( probed_blend[2], GL_ONE_MINUS_SRC_ALPHA ) << c.code;
      EXPECT_EQ( probed_blend[3], GL_SRC_ALPHA ) << c.code;
      EXPECT_EQ( probed_blend[4], GL_ONE_MINUS_SRC_ALPHA ) << c.code;
      const std::string err = log.err();
      int lines = ( c.warned == NULL ) ? 0 : strstr( c.code, "canvas" ) ? 2 : 1;
      EXPECT_EQ( std::count( err.begin(), err.end(), '\n' ), lines ) << err;
   }
   clear();
}

} // namespace

namespace {

/* The drawing set is not a background script's: a callback reaching for it
 * fails with the script's warning and draws nothing. */
TEST_F( QluaGfx, BackgroundScriptsHaveNoDrawingSet )
{
   background_initStars( 0 );
   ASSERT_EQ( background_load( "t_gfx" ), 0 );
   LogCapture log;
   background_render( 0. );
   EXPECT_TRUE( log.contains( "Background script 'renderbg' error:" ) ) << log.err();
   EXPECT_TRUE( log.contains( "Background script 'renderfg' error:" ) ) << log.err();
   EXPECT_FALSE( gfxPixelIs( pixel( 30, 30 ), 255, 0, 0 ) );
   EXPECT_FALSE( gfxPixelIs( pixel( 100, 30 ), 0, 0, 255 ) );
   background_free();
}

} // namespace
