/*
 * The list widget: row geometry, selection by keys, wheel and mouse, the
 * scroll that keeps the selection in view, and activation.
 */
#include <string>

#include "toolkit_fixture.h"

namespace {

int selects = 0, activations = 0;

void onSelect( unsigned int, const char * )
{
   selects++;
}
void onActivate( unsigned int, const char * )
{
   activations++;
}

/* A malloc'd list of n items "item0", "item1", ... */
char **items( int n )
{
   // Room for at least one pointer, since malloc( 0 ) may return NULL even for a valid empty list.
   char **it = (char **)malloc( ( n > 0 ? n : 1 ) * sizeof( char * ) );
   for ( int i = 0; i < n; i++ )
      it[i] = strdup( ( "item" + std::to_string( i ) ).c_str() );
   return it;
}

class ListTest : public Toolkit {
protected:
   unsigned int wid = 0;
   // Height of one row, the small font plus 8; the expected positions and heights are derived from
   // it, so they hold for any font size.
   int          rh  = 0;

   void SetUp( void ) override
   {
      Toolkit::SetUp();
      selects = activations = 0;
      rh                    = gl_smallFont.h + 8;
      wid = window_createFlags( "wdwList", "", 0, 0, 600, 400, 0 );
   }
   Widget *list( int n, int def, int h = 100 )
   {
      window_addList( wid, 10, 10, 200, h, "lst", items( n ), n, def,
                      onSelect, onActivate );
      return window_getwgt( wid, "lst" );
   }
   /* A screen position on row i (from the top) of the list at (10, 10). */
   int rowY( Widget *l, int i ) { return 10 + l->h - i * rh - rh / 2; }
};

TEST_F( ListTest, HeightIsTrimmedToWholeRowsAndShortListsHaveNoBar )
{
   Widget *l = list( 5, 0 );
   // The height becomes a whole number of rows plus 2. With rows of 20, for example, 98 % 20 = 18
   // is cut off and 82 remains, which is four rows and 2 pixels.
   EXPECT_EQ( l->h, 100 - 98 % rh );
   // A content height of 0 means that all rows fit and no scroll bar is needed.
   EXPECT_EQ( l->dat.lst.content_height, ( l->h > 5 * rh + 1 ) ? 0 : 5 * rh );
   window_destroyWidget( wid, "lst" );
   l = list( 30, 0 );
   EXPECT_EQ( l->dat.lst.content_height, 30 * rh );
}

TEST_F( ListTest, CreationSelectsAndReports )
{
   // A default past the end selects the last item, so 9 of 5 gives 4. An empty list yields no text
   // whichever index it holds, and the number of reports during creation depends on the default.
   struct Case {
      int n, def, selected, selects;
      const char *text;
   } cases[] = {
      { 5, 2, 2, 2, "item2" },
      { 5, 9, 4, 2, "item4" },
      { 0, 0, -1, 2, NULL },
      { 0, -1, 0, 1, NULL },
   };
   for ( const Case &c : cases ) {
      selects = 0;
      Widget *l = list( c.n, c.def );
      EXPECT_EQ( l->dat.lst.selected, c.selected ) << c.n << " " << c.def;
      EXPECT_EQ( l->dat.lst.first_row, 0 );
      EXPECT_EQ( selects, c.selects ) << c.n << " " << c.def;
      const char *t = toolkit_getList( wid, "lst" );
      if ( c.text == NULL )
         EXPECT_EQ( t, nullptr );
      else
         EXPECT_STREQ( t, c.text );
      window_destroyWidget( wid, "lst" );
   }
}

TEST_F( ListTest, KeysAndWheelMoveTheSelectionInView )
{
   Widget *l = list( 30, 0 );
   type( SDLK_DOWN );
   type( SDLK_DOWN );
   type( SDLK_UP );
   EXPECT_EQ( toolkit_getListPos( wid, "lst" ), 1 );
   type( SDLK_END );
   EXPECT_EQ( l->dat.lst.selected, 29 );
   // The view scrolls just far enough to show the last row. With rows of 20 and a height of 82
   // this is ( 600 + 8 - 82 ) / 20 = 26, so rows 26 to 29 are visible.
   EXPECT_EQ( l->dat.lst.first_row, ( 30 * rh + 8 - l->h ) / rh );
   // Page up goes from 29 to 21, above the visible rows, so the view moves until the selected row
   // is its first.
   type( SDLK_PAGEUP );
   EXPECT_EQ( l->dat.lst.selected, 21 );
   EXPECT_EQ( l->dat.lst.first_row, 21 );
   type( SDLK_HOME );
   EXPECT_EQ( l->dat.lst.selected, 0 );
   EXPECT_EQ( l->dat.lst.first_row, 0 );

   selects = 0;
   SDL_MouseWheelEvent wheel;
   memset( &wheel, 0, sizeof( wheel ) );
   wheel.y = -1;
   EXPECT_EQ( l->mwheel( l, wheel ), 1 );
   EXPECT_EQ( l->dat.lst.selected, 1 );
   EXPECT_EQ( selects, 1 );
   // A position past the end is clamped to the last row, and the text of the row actually selected
   // is returned.
   EXPECT_STREQ( toolkit_setListPos( wid, "lst", 99 ), "item29" );
}

TEST_F( ListTest, ClicksSelectAndDoubleClicksActivate )
{
   Widget *l = list( 30, 0 );
   click( 50, rowY( l, 2 ) );
   EXPECT_EQ( l->dat.lst.selected, 2 );
   EXPECT_EQ( activations, 0 );
   // A second click on the same row activates it; the quick click on row 3 after it only selects,
   // because the row differs.
   click( 50, rowY( l, 2 ) );
   EXPECT_EQ( activations, 1 );
   click( 50, rowY( l, 3 ) );
   EXPECT_EQ( l->dat.lst.selected, 3 );
   EXPECT_EQ( activations, 1 );

   /* Below the knob of the scroll bar: five rows down. */
   conf.mouse_doubleclick = 0.001;
   // The wait outlasts the shortened double-click time, so the next click is taken as a single
   // one.
   SDL_Delay( 5 );
   // Near the right edge and 2 pixels above the bottom of the list, on the bar: the selection goes
   // from 3 to 3 + 5 = 8.
   click( 10 + l->w - 3, 12 );
   EXPECT_EQ( l->dat.lst.selected, 8 );
}

TEST_F( ListTest, WrongKindWarns )
{
   LogCapture log;
   window_addRect( wid, 0, 0, 10, 10, "rct", &cWhite, 0 );
   // Both lookups fail without stopping the program: the position falls back to -1 and the text to
   // NULL, with a separate warning for a wrong kind and for an unknown name.
   EXPECT_EQ( toolkit_getListPos( wid, "rct" ), -1 );
   EXPECT_EQ( toolkit_getList( wid, "none" ), nullptr );
   EXPECT_TRUE( log.contains( "Warning: [lst_getWgt] Widget 'rct' is not a list" ) );
   EXPECT_TRUE( log.contains( "Warning: [lst_getWgt] Widget 'none' not found" ) );
}

} // namespace
