/*
 * The fader and the checkbox: clamping, keys, dragging and toggling.
 */
#include "toolkit_fixture.h"

namespace {

// The callbacks receive only a window id and a widget name, so they count their calls in these
// globals. SetUp() zeroes them, or one test's calls would be counted in the next.
int changes = 0, scrolls = 0, toggles = 0;

void onChange( unsigned int, const char * )
{
   changes++;
}
void onScrollDone( unsigned int, const char * )
{
   scrolls++;
}
void onToggle( unsigned int, const char * )
{
   toggles++;
}

class ValueWidgets : public Toolkit {
protected:
   unsigned int wid = 0;

   void SetUp( void ) override
   {
      Toolkit::SetUp();
      changes = scrolls = toggles = 0;
      wid = window_createFlags( "wdwValues", "", 0, 0, 600, 400, 0 );
   }
   double value( void ) { return window_getFaderValue( wid, "fad" ); }
};

TEST_F( ValueWidgets, FaderStartsInsideItsRange )
{
   // A default outside the range is moved to the nearer end, -3 to 0 and 3 to 1. Creating the
   // fader must not run the change callback, hence the zero count at the end.
   struct Case {
      double min, max, def, value;
   } cases[] = { { 0., 1., -3., 0. }, { 0., 1., 3., 1. }, { 2., 4., 3., 3. } };
   for ( const Case &c : cases ) {
      window_addFader( wid, 10, 10, 215, 20, "fad", c.min, c.max, c.def,
                       onChange );
      EXPECT_DOUBLE_EQ( value(), c.value );
      window_destroyWidget( wid, "fad" );
   }
   EXPECT_EQ( changes, 0 );
}

TEST_F( ValueWidgets, FaderKeysAndSetters )
{
   window_addFader( wid, 10, 10, 215, 20, "fad", 10., 20., 19.8, onChange );
   // A key step is 0.5 on this fader: 19.8 + 0.5 stops at the maximum of 20, and one step down
   // from there gives 19.5.
   type( SDLK_RIGHT );
   EXPECT_DOUBLE_EQ( value(), 20. );
   type( SDLK_DOWN );
   EXPECT_NEAR( value(), 19.5, 1e-9 );
   // This setter takes a fraction of the range, 10 + 0.25 * 10 = 12.5, while the bounded one below
   // takes the value itself and clamps it. The two keys and three setter calls report one change
   // each, five in all.
   window_faderValue( wid, "fad", 0.25 );
   EXPECT_DOUBLE_EQ( value(), 12.5 );
   window_faderSetBoundedValue( wid, "fad", 15. );
   EXPECT_DOUBLE_EQ( value(), 15. );
   window_faderSetBoundedValue( wid, "fad", 99. );
   EXPECT_DOUBLE_EQ( value(), 20. );
   EXPECT_EQ( changes, 5 );
}

TEST_F( ValueWidgets, FaderDragEndsOnceWhereverReleased )
{
   window_addFader( wid, 10, 10, 215, 20, "fad", 0., 1., 0.5, onChange );
   window_faderScrollDone( wid, "fad", onScrollDone );
   // The expected value is ( x - 10 - 7.5 ) / 200, held within 0 and 1. Offset 7 falls just below
   // 0 and is clamped; offset 100 gives 0.4625 although y = 300 is far off the widget, because a
   // drag follows the pointer outside it.
   send( button( 10 + 7, 20, true ) );
   EXPECT_DOUBLE_EQ( value(), 0. );
   send( motion( 10 + 100, 300 ) );
   EXPECT_NEAR( value(), ( 100 - 7.5 ) / 200., 1e-9 );
   send( motion( 500, 20 ) );
   EXPECT_DOUBLE_EQ( value(), 1. );
   send( button( 500, 300, false ) );
   // The release has ended the drag, so this motion must neither change the value nor report a
   // second end of scrolling.
   send( motion( 20, 20 ) );
   EXPECT_DOUBLE_EQ( value(), 1. );
   EXPECT_EQ( scrolls, 1 );
}

TEST_F( ValueWidgets, FaderWrongKindWarns )
{
   LogCapture log;
   window_addRect( wid, 0, 0, 10, 10, "rct", &cWhite, 0 );
   EXPECT_DOUBLE_EQ( window_getFaderValue( wid, "rct" ), 0. );
   window_faderValue( wid, "rct", 0.5 );
   EXPECT_TRUE( log.contains( "Trying to get fader value from non-fader widget 'rct'." ) );
   EXPECT_TRUE( log.contains( "Not setting fader value on non-fader widget 'rct'." ) );
}

TEST_F( ValueWidgets, CheckboxTogglesInsideItsBox )
{
   window_addCheckbox( wid, 10, 10, 100, 20, "chk", "Show", onToggle, 0 );
   click( 15, 15 );
   EXPECT_EQ( window_checkboxState( wid, "chk" ), 1 );
   EXPECT_EQ( toggles, 1 );
   /* Its left edge belongs to the widget but does not toggle it. */
   EXPECT_TRUE( send( button( 10, 15, true ) ) );
   EXPECT_EQ( window_checkboxState( wid, "chk" ), 1 );
   // Setting the state from code returns the new state but does not run the toggle callback, so
   // the count stays at 1.
   EXPECT_EQ( window_checkboxSet( wid, "chk", 0 ), 0 );
   EXPECT_EQ( toggles, 1 );
   window_addRect( wid, 0, 0, 10, 10, "rct", &cWhite, 0 );
   EXPECT_EQ( window_checkboxState( wid, "rct" ), -1 );
}

TEST_F( ValueWidgets, CheckboxDrawsItsMark )
{
   window_addCheckbox( wid, 10, 10, 100, 20, "chk", "Show", onToggle, 1 );
   toolkit_render();
   EXPECT_TRUE( grey( pixel( 16, 20 ), 255, 6 ) ); /* the mark */
   EXPECT_TRUE( grey( pixel( 11, 15 ), 26 ) );     /* the box, grey 10 % */
   window_checkboxSet( wid, "chk", 0 );
   toolkit_render();
   EXPECT_TRUE( grey( pixel( 16, 20 ), 26 ) );
}

} // namespace
