/*
 * The image array: grid geometry, hits between the gaps, selection by keys
 * and mouse, scrolling and the hover that drives the tooltip.
 */
#include <string>
#include <vector>

#include "qstring.h"

#include "toolkit_fixture.h"

namespace {

int selects = 0, doubles = 0, accepts = 0;

void onSelect( unsigned int, const char * )
{
   selects++;
}
void onDouble( unsigned int, const char * )
{
   doubles++;
}
void onAccept( unsigned int, const char *name )
{
   EXPECT_STREQ( name, "iar" );
   accepts++;
}

/* n malloc'd cells labelled "c0", "c1", ... with a tooltip each. */
GridCell *cells( int n )
{
   // At least one cell is allocated, since calloc() of zero bytes may return NULL. The zeroed
   // memory also leaves the fields not set below empty.
   GridCell *c = (GridCell *)calloc( n > 0 ? n : 1, sizeof( GridCell ) );
   for ( int i = 0; i < n; i++ ) {
      c[i].label      = strdup( ( "c" + std::to_string( i ) ).c_str() );
      c[i].tooltip    = strdup( "tip" );
      c[i].background = cGrey20;
   }
   return c;
}

class ImageArrayTest : public Toolkit {
protected:
   unsigned int wid = 0;
   Widget      *iar = NULL;

   void SetUp( void ) override
   {
      Toolkit::SetUp();
      selects = doubles = accepts = 0;
      wid = window_createFlags( "wdwGrid", "", 0, 0, 600, 400, 0 );
   }
   /* A grid 310 wide of 64 × 64 images at (0, 0) of the window. */
   void grid( int n, int h = 150 )
   {
      // The cell array is handed to the widget and not freed here, so each call builds a fresh
      // one.
      window_addImageArray( wid, 0, 0, 310, h, "iar", 64, 64, cells( n ), n,
                            onSelect, NULL, onDouble );
      // The pointer is looked up again on each call, because a test may destroy the widget and
      // build another under the same name.
      iar = window_getwgt( wid, "iar" );
   }
   /* Screen centre of cell k with no scrolling. */
   void centre( int k, int *x, int *y )
   {
      // Four cells of 74 and five gaps of 0.8 fill 300 of the 310 pixels. Rows count from the top
      // while screen y grows upwards, so y is subtracted from the widget's height. Cell 5 is
      // column 1, row 1, and its x is 74.8 + 0.8 + 37, cut to 112.
      double s  = 0.8;
      int    gw = 74, gh = 64 + gl_smallFont.h + 12;
      int    i = k % 4, j = k / 4;
      *x = (int)( i * ( gw + s ) + s + gw / 2 );
      *y = (int)( iar->h - ( j * ( gh + s ) + s + gh / 2 ) );
   }
};

TEST_F( ImageArrayTest, Geometry )
{
   grid( 10 );
   // Ten cells in four columns need a third, partly filled row.
   EXPECT_EQ( iar->dat.iar.columns, 4 );
   EXPECT_EQ( iar->dat.iar.rows, 3 );
   int x, y;
   centre( 5, &x, &y );
   EXPECT_EQ( toolkit_getImageArrayPos( wid, "iar" ), 0 );
   click( x, y );
   EXPECT_EQ( toolkit_getImageArrayPos( wid, "iar" ), 5 );
   EXPECT_STREQ( toolkit_getImageArray( wid, "iar" ), "c5" );
}

TEST_F( ImageArrayTest, KeysClampAndStillReport )
{
   grid( 10 );
   toolkit_setImageArrayPos( wid, "iar", 9 );
   // Cleared here so that only the key press below is counted, not anything the setter reported.
   selects = 0;
   // Cell 9 is the last, so the selection cannot move, yet the key still reports a selection.
   type( SDLK_RIGHT );
   EXPECT_EQ( iar->dat.iar.selected, 9 );
   EXPECT_EQ( selects, 1 );
   toolkit_setImageArrayPos( wid, "iar", 6 );
   // One row down from 6 would be 10, past the end, and is clamped to 9. The three steps up then
   // go 9, 5, 1 and, instead of -3, 0.
   type( SDLK_DOWN );
   EXPECT_EQ( iar->dat.iar.selected, 9 );
   type( SDLK_UP );
   type( SDLK_UP );
   type( SDLK_UP );
   EXPECT_EQ( iar->dat.iar.selected, 0 );
   EXPECT_EQ( iar->dat.iar.offset, 0. );
   EXPECT_FALSE( send( key( SDLK_RETURN ) ) );
}

TEST_F( ImageArrayTest, AcceptRunsOnEnter )
{
   grid( 4 );
   // Without an accept callback the grid leaves Enter unhandled, and send() returns false. Setting
   // the callback back to NULL at the end restores this.
   EXPECT_FALSE( send( key( SDLK_RETURN ) ) );
   window_setImageArrayAccept( wid, "iar", onAccept );
   EXPECT_TRUE( send( key( SDLK_RETURN ) ) );
   EXPECT_TRUE( send( key( SDLK_KP_ENTER ) ) );
   EXPECT_EQ( accepts, 2 );
   EXPECT_EQ( selects, 0 );
   /* Another kind of widget of that name is refused with a warning. */
   window_addRect( wid, 0, 200, 10, 10, "rect", &cGrey20, 0 );
   LogCapture log;
   window_setImageArrayAccept( wid, "rect", onAccept );
   EXPECT_TRUE( log.contains( "Widget 'rect' is not an image array." ) );
   window_setImageArrayAccept( wid, "iar", NULL );
   EXPECT_FALSE( send( key( SDLK_RETURN ) ) );
}

TEST_F( ImageArrayTest, ScrollingAndHover )
{
   grid( 10 );
   selects = 0;
   SDL_MouseWheelEvent wheel;
   memset( &wheel, 0, sizeof( wheel ) );
   wheel.y = -1;
   // The handler is called directly, so the test does not depend on where the pointer is. A
   // negative y scrolls down, and the scroll itself runs the select callback once.
   iar->mwheel( iar, wheel );
   EXPECT_GT( iar->dat.iar.offset, 0. );
   EXPECT_EQ( selects, 1 );
   // A huge offset is clamped to the largest useful one: three rows with a gap after each, plus
   // the gap above the first, less the visible height of 150.
   toolkit_setImageArrayOffset( wid, "iar", 1e6 );
   double hmax = toolkit_getImageArrayOffset( wid, "iar" );
   EXPECT_NEAR( hmax, 3 * ( 64 + gl_smallFont.h + 12 + 0.8 ) + 0.8 - 150, 1e-9 );

   // centre() assumes an unscrolled grid, so the offset must return to 0 before it is used for the
   // hover.
   toolkit_setImageArrayOffset( wid, "iar", 0. );
   int x, y;
   centre( 1, &x, &y );
   send( motion( x, y ) );
   EXPECT_EQ( iar->dat.iar.hover, 1 );
   send( motion( 500, 300 ) );
   EXPECT_EQ( iar->dat.iar.hover, -1 );
   /* A gap between two cells is no cell. */
   send( motion( 74, y ) );
   EXPECT_EQ( iar->dat.iar.hover, -1 );
}

TEST_F( ImageArrayTest, DoubleClickOnlyOnTheSelectedCell )
{
   grid( 10 );
   int x0, y0, x1, y1;
   centre( 0, &x0, &y0 );
   centre( 1, &x1, &y1 );
   // Two quick clicks on different cells only move the selection. The third click lands on the
   // cell that is already selected and counts as the double click.
   click( x0, y0 );
   click( x1, y1 );
   EXPECT_EQ( iar->dat.iar.selected, 1 );
   EXPECT_EQ( doubles, 0 );
   click( x1, y1 );
   EXPECT_EQ( doubles, 1 );
}

TEST_F( ImageArrayTest, ShortGridCannotScroll )
{
   // One row fits within a height of 300, so the wheel has nothing to scroll and the offset stays
   // at 0.
   grid( 3, 300 );
   SDL_MouseWheelEvent wheel;
   memset( &wheel, 0, sizeof( wheel ) );
   wheel.y = -1;
   iar->mwheel( iar, wheel );
   EXPECT_EQ( iar->dat.iar.offset, 0. );
   window_destroyWidget( wid, "iar" );
   // An empty grid has no selection: the index stays -1 even after a cursor key, and the label
   // lookup returns NULL.
   grid( 0 );
   window_setFocus( wid, "iar" );
   type( SDLK_LEFT );
   EXPECT_EQ( iar->dat.iar.selected, -1 );
   EXPECT_EQ( toolkit_getImageArray( wid, "iar" ), nullptr );
}

} // namespace

/* A caption wider than its cell ends in an ellipsis after whole characters
 * instead of being cut at the cell's edge; one that fits is left alone. */
TEST_F( ImageArrayTest, LongCaptionsEndInAnEllipsisWithinTheCell )
{
   // The checks below measure text that ends in this character, so they would mean little if the
   // font gave it no width.
   ASSERT_GT( gl_printWidthRaw( &gl_smallFont, "\u2026" ), 0 ) << "the small font has no ellipsis";
   const int cw = 128;
   const struct {
      const char *label;
      bool        cut;
   } cases[] = {
      { "Ion Cannon", false },
      { "", false },
      { "Reinforced Plasma Lance Mark II Extended", true },
      { "Régulateur thermique à écoulement laminaire", true }, /* multi-byte letters */
      { "Magnetic     Bulkhead Plating Array", true },
   };
   for ( const auto &c : cases ) {
      // Much larger than any of the labels, so the pixel width decides where a caption is cut, not
      // the buffer size.
      char buf[256];
      iar_caption( buf, sizeof( buf ), c.label, cw );
      std::string shown = buf, label = c.label;
      EXPECT_LE( gl_printWidthRaw( &gl_smallFont, buf ), cw ) << shown;
      if ( !c.cut ) {
         EXPECT_EQ( shown, label );
         continue;
      }
      const std::string ell = "\u2026";
      ASSERT_GT( shown.size(), ell.size() ) << shown;
      ASSERT_EQ( shown.compare( shown.size() - ell.size(), ell.size(), ell ), 0 ) << shown;
      std::string start = shown.substr( 0, shown.size() - ell.size() );
      // rfind() with position 0 can only match at the very start, so this checks that the kept
      // text is an unchanged prefix of the label.
      EXPECT_EQ( label.rfind( start, 0 ), 0u ) << shown;
      EXPECT_NE( start.back(), ' ' ) << shown;
      /* The next whole character would not have fitted (or was a blank). */
      size_t next = start.size();
      // Blanks before the ellipsis are dropped, so a cut after "Magnetic" must be judged with the
      // five blanks and the "B" added. u8_nextchar() then moves past one whole character, which
      // for "é" is two bytes.
      while ( next < label.size() && label[next] == ' ' )
         next++;
      u8_nextchar( label.c_str(), &next );
      std::string longer = label.substr( 0, next ) + ell;
      EXPECT_GT( gl_printWidthRaw( &gl_smallFont, longer.c_str() ), cw ) << shown;
   }
   char buf[8];
   // A missing label must give an empty string rather than leave the buffer untouched.
   iar_caption( buf, sizeof( buf ), NULL, cw );
   EXPECT_STREQ( buf, "" );

   /* The drawn grid, for looking at (with KELVARAN_SHOT_DIR set). */
   GridCell *c = cells( 3 );
   for ( int i = 0; i < 3; i++ ) {
      free( c[i].label );
      // The three captions that get cut start at index 2 of the table. The old label is freed
      // first, as cells() allocated it with strdup().
      c[i].label = strdup( cases[i + 2].label );
   }
   window_addImageArray( wid, 0, 0, 600, 400, "iarLong", cw, cw, c, 3, NULL, NULL, NULL );
   toolkit_render();
   std::vector<unsigned char> px( (size_t)gl_screen.pixel_w * gl_screen.pixel_h * 4 );
   glReadPixels( 0, 0, gl_screen.pixel_w, gl_screen.pixel_h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
   testutil_saveShot( px.data(), gl_screen.pixel_w, gl_screen.pixel_h, "iar_captions.png" );
}
