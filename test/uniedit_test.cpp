/*
 * Universe editor on the bundled pack: zoom limits, the press, drag and
 * release rules of the selection, jump toggling, the find dialogue and a
 * drawn frame.
 */
#include "editors_fixture.h"

#include <math.h>

#include "sysedit.h"
#include "uniedit.h"

namespace {

// Feeds synthetic mouse events and button callbacks to the universe editor, then reads its global
// state to see what they did. Each test gets a freshly opened editor; press() aims at a system
// through at(), which turns a plane position into widget coordinates using the current pan and
// zoom. Whether a click counts as quick depends on the shared uniedit_dragTime, so tests set it to
// the present, or push it back with age(), rather than rely on real delays. Systems are used in
// place in systems_stack, so an edit changes the loaded universe itself.
class UniEdit : public Editors {
protected:
   // Size of the cstSysEdit widget, known only once the editor is open. at() needs its half to
   // find the view centre, and mouse() takes it with each event.
   double w = 0., h = 0.;
   void SetUp( void ) override
   {
      Editors::SetUp();
      uniedit_open();
      int iw, ih;
      window_dimWidget( uniedit_wid, "cstSysEdit", &iw, &ih );
      w = iw;
      h = ih;
   }
   void TearDown( void ) override
   {
      if ( uniedit_wid != 0 )
         uniedit_close( uniedit_wid, "btnClose" );
      Editors::TearDown();
   }
   /* Where a system lies in the plane. */
   void at( const StarSystem *s, double *x, double *y )
   {
      *x = w / 2. - uniedit_xpos + s->pos.x * uniedit_zoom;
      *y = h / 2. - uniedit_ypos + s->pos.y * uniedit_zoom;
   }
   void press( const StarSystem *s )
   {
      double x, y;
      at( s, &x, &y );
      EXPECT_EQ( mouse( uniedit_mouse, uniedit_wid, SDL_MOUSEBUTTONDOWN, x, y, w, h ), 1 );
   }
   // The release position is irrelevant to these tests: the outcome rests on the press, the travel
   // and the time before it.
   void release( void )
   {
      mouse( uniedit_mouse, uniedit_wid, SDL_MOUSEBUTTONUP, 0., 0., w, h );
   }
   /* Picks a result as a click on the list would. */
   void choose( unsigned int fw, int pos )
   {
      // The callback receives only the window and widget name, so the row must be set before it
      // runs.
      toolkit_setListPos( fw, "lstResults", pos );
      Widget *l = window_getwgt( fw, "lstResults" );
      l->dat.lst.onSelect( fw, "lstResults" );
   }
   /* As if the last press were long ago. */
   void age( void ) { uniedit_dragTime = SDL_GetTicks() - 5000; }
};

TEST_F( UniEdit, ZoomStopsAtItsLimitsAroundTheViewCentre )
{
   uniedit_xpos = 100.;
   uniedit_ypos = -50.;
   for ( int i = 0; i < 6; i++ )
      uniedit_buttonZoom( uniedit_wid, "btnZoomIn" );
   // This is 1.2 to the fifth power: starting from 1, the sixth click changes nothing, where
   // another step would give 2.985984.
   EXPECT_NEAR( uniedit_zoom, 2.48832, 1e-9 );
   // The pan is kept in zoomed pixels, so it has to grow with the zoom: 100 becomes 248.832, which
   // divided by 2.48832 is the same point again.
   EXPECT_NEAR( uniedit_xpos / uniedit_zoom, 100., 1e-9 );
   EXPECT_NEAR( uniedit_ypos / uniedit_zoom, -50., 1e-9 );
   EXPECT_EQ( map_zoom, uniedit_zoom );
   for ( int i = 0; i < 20; i++ )
      uniedit_buttonZoom( uniedit_wid, "btnZoomOut" );
   EXPECT_NEAR( uniedit_zoom, UNIEDIT_ZOOM_MIN, 1e-12 );
}

TEST_F( UniEdit, ClicksSelectDeselectAndToggleWithCtrl )
{
   StarSystem *a = &systems_stack[0], *b = &systems_stack[1];
   press( a );
   release();
   ASSERT_EQ( uniedit_nsys, 1 );
   EXPECT_EQ( uniedit_sys[0], a );

   /* Ctrl adds; a quick Ctrl-click on a selected system removes it. */
   SDL_SetModState( KMOD_LCTRL );
   age();
   press( b );
   release();
   ASSERT_EQ( uniedit_nsys, 2 );
   age();
   press( a );
   // Restarting the clock makes the release quick however slowly the test runs; a slow one would
   // not remove the system.
   uniedit_dragTime = SDL_GetTicks();
   release();
   ASSERT_EQ( uniedit_nsys, 1 );
   EXPECT_EQ( uniedit_sys[0], b );

   /* Without Ctrl, a quick click on a selected one makes it the only one. */
   press( a );
   release();
   age();
   // Ctrl was still held for the press above, which put a back beside b. Two systems must be
   // selected for the plain click to have something to narrow.
   SDL_SetModState( KMOD_NONE );
   press( b );
   uniedit_dragTime = SDL_GetTicks();
   release();
   ASSERT_EQ( uniedit_nsys, 1 );
   EXPECT_EQ( uniedit_sys[0], b );

   /* A quick click on empty space clears; a view drag does not. */
   mouse( uniedit_mouse, uniedit_wid, SDL_MOUSEBUTTONDOWN, 1., 1., w, h );
   mouse( uniedit_mouse, uniedit_wid, SDL_MOUSEMOTION, 31., 1., w, h, 30., 0. );
   release();
   EXPECT_EQ( uniedit_nsys, 1 );
   // at() subtracts the pan, so dragging 30 pixels right lowers it by 30 and the systems follow
   // the pointer.
   EXPECT_EQ( uniedit_xpos, -30. );
   mouse( uniedit_mouse, uniedit_wid, SDL_MOUSEBUTTONDOWN, 1., 1., w, h );
   release();
   EXPECT_EQ( uniedit_nsys, 0 );
}

TEST_F( UniEdit, DragMovesSelectedSystemsOnlyPastTheThreshold )
{
   StarSystem *a = &systems_stack[0];
   Vec2        start = a->pos;
   press( a );
   /* 5 pixels within 0.3 s: nothing moves. */
   uniedit_dragTime = SDL_GetTicks();
   mouse( uniedit_mouse, uniedit_wid, SDL_MOUSEMOTION, 0., 0., w, h, 5., 0. );
   EXPECT_EQ( a->pos.x, start.x );
   /* Past 10 pixels of travel it follows the mouse. */
   mouse( uniedit_mouse, uniedit_wid, SDL_MOUSEMOTION, 0., 0., w, h, 6., 0. );
   // The travel so far is 5 + 6 = 11 pixels, but the motion that crosses the threshold moves
   // nothing itself. Only this one counts, and its -2 raises y because mouse y runs downwards.
   mouse( uniedit_mouse, uniedit_wid, SDL_MOUSEMOTION, 0., 0., w, h, 4., -2. );
   EXPECT_DOUBLE_EQ( a->pos.x, start.x + 4. / uniedit_zoom );
   EXPECT_DOUBLE_EQ( a->pos.y, start.y + 2. / uniedit_zoom );
   release();
   a->pos = start;
}

TEST_F( UniEdit, SecondQuickPressOpensTheSystemEditorOnlyForOneSystem )
{
   StarSystem *a = &systems_stack[0], *b = &systems_stack[1];
   SDL_SetModState( KMOD_LCTRL );
   press( a );
   release();
   age();
   press( b );
   release();
   SDL_SetModState( KMOD_NONE );
   // A second press is quick only if little time has passed and the mouse has barely moved, so
   // both values are set.
   uniedit_dragTime = SDL_GetTicks();
   uniedit_moved    = 0;
   press( b );
   EXPECT_EQ( sysedit_wid, 0u ); /* Two selected: only a drag. */
   // Ctrl is up by now, so this quick release leaves b as the only selected system, ready for the
   // press that opens it.
   release();
   ASSERT_EQ( uniedit_nsys, 1 );
   uniedit_dragTime = SDL_GetTicks();
   press( b );
   ASSERT_NE( sysedit_wid, 0u );
   EXPECT_EQ( sysedit_sys, b );
   sysedit_close( sysedit_wid, "btnClose" );
   EXPECT_EQ( sysedit_wid, 0u );
}

TEST_F( UniEdit, JumpModeLinksAndUnlinksBothWays )
{
   /* Two systems with no jump between them. */
   StarSystem *a = NULL, *q = NULL;
   for ( int i = 0; i < array_size( systems_stack ) && q == NULL; i++ )
      for ( int k = 0; k < array_size( systems_stack ) && q == NULL; k++ ) {
         StarSystem *s = &systems_stack[i], *t = &systems_stack[k];
         int         linked = 0;
         // Only the jumps leaving s are searched; the counts taken below cover both ends.
         for ( int j = 0; j < array_size( s->jumps ); j++ )
            linked |= ( s->jumps[j].target == t );
         if ( s != t && !linked ) {
            a = s;
            q = t;
         }
      }
   ASSERT_NE( q, nullptr );
   int na = array_size( a->jumps ), nq = array_size( q->jumps );
   uniedit_selectAdd( a );
   uniedit_mode = UNIEDIT_JUMP;
   press( q );
   EXPECT_EQ( uniedit_mode, (unsigned)UNIEDIT_DEFAULT );
   a = &systems_stack[a->id];
   ASSERT_EQ( array_size( a->jumps ), na + 1 );
   ASSERT_EQ( array_size( q->jumps ), nq + 1 );
   EXPECT_NE( jump_getTarget( q, a ), nullptr );
   EXPECT_TRUE( jp_isFlag( jump_getTarget( a, q ), JP_AUTOPOS ) );
   // A single press ended jump mode, so it is set again; the same click now removes both jumps.
   uniedit_mode = UNIEDIT_JUMP;
   press( q );
   EXPECT_EQ( array_size( a->jumps ), na );
   EXPECT_EQ( array_size( q->jumps ), nq );
}

TEST_F( UniEdit, FindListsEverythingAndNarrows )
{
   int nreal = 0;
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      nreal += ( planet_stack[i].real && planet_getSystem( planet_stack[i].name ) != NULL );
   uniedit_btnFind( uniedit_wid, "btnFind" );
   unsigned int fw = window_get( "wdwFindSystemsandAssets" );
   ASSERT_NE( fw, 0u );
   // An empty search lists each system once, plus the real planets that belong to a system.
   EXPECT_EQ( found_ncur, nreal + array_size( systems_stack ) );
   // Neighbours may compare equal, since a planet's result carries the same system as the system's
   // own entry.
   for ( int i = 1; i < found_ncur; i++ )
      EXPECT_LE( strcasecmp( found_cur[i - 1].sys->name, found_cur[i].sys->name ), 0 );

   /* Each keystroke searches again; choosing a result centres its system. */
   const StarSystem *s = &systems_stack[array_size( systems_stack ) - 1];
   window_setInput( fw, "inpFind", s->name );
   ASSERT_GE( found_ncur, 1 );
   // The name may match several results, so look for the entry without a planet, which stands for
   // the system itself.
   int hit = -1;
   for ( int i = 0; i < found_ncur; i++ )
      if ( found_cur[i].pnt == NULL && found_cur[i].sys == s )
         hit = i;
   ASSERT_GE( hit, 0 );
   choose( fw, hit );
   EXPECT_DOUBLE_EQ( uniedit_xpos, s->pos.x * uniedit_zoom );
   EXPECT_EQ( uniedit_nsys, 0 );

   window_setInput( fw, "inpFind", "zzzqqq" );
   EXPECT_EQ( found_ncur, 0 );
   EXPECT_STREQ( toolkit_getList( fw, "lstResults" ), "None" );
   // The "None" row can be chosen although there are no results behind it; doing so must leave the
   // view alone.
   double x = uniedit_xpos;
   choose( fw, 0 );
   EXPECT_EQ( uniedit_xpos, x );
   window_close( fw, "btnClose" );
}

TEST_F( UniEdit, PropertyWindowShowsVariousAndEditsTheFirst )
{
   StarSystem *a = &systems_stack[0], *b = &systems_stack[1];
   uniedit_selectAdd( a );
   uniedit_selectAdd( b );
   uniedit_btnEdit( uniedit_wid, "btnEdit" );
   unsigned int pw = window_get( "wdwStarSystemPropertyEditor" );
   ASSERT_NE( pw, 0u );
   Widget *t = window_getwgt( pw, "txtName" );
   ASSERT_NE( t, nullptr );
   EXPECT_NE( strstr( t->dat.txt.text, "#rvarious" ), nullptr );
   double r = a->radius, rb = b->radius;
   /* Letters and minus signs are refused as they are typed. */
   window_setInput( pw, "inpStars", "" );
   Widget *stars = window_getwgt( pw, "inpStars" );
   for ( const char *typed : { "1", "a", "-", "2" } )
      stars->text( stars, typed );
   EXPECT_STREQ( window_getInput( pw, "inpStars" ), "12" );
   auto px = frame( "uniedit_props.png" );
   EXPECT_GT( lit( px, 440, 135, 840, 585 ), 1000 );
   window_setInput( pw, "inpHue", "180" );
   char buf[32];
   // %G keeps six significant digits, so the exact comparison below needs half the radius to fit
   // in them.
   snprintf( buf, sizeof( buf ), "%G", r / 2. );
   window_setInput( pw, "inpRadius", buf );
   uniedit_editSysClose( pw, "btnClose" );
   EXPECT_DOUBLE_EQ( a->radius, r / 2. );
   // The hue is typed in degrees and stored as a fraction of the circle: 180 / 360 = 0.5.
   EXPECT_DOUBLE_EQ( a->nebu_hue, 0.5 );
   EXPECT_EQ( a->stars, 12 );
   EXPECT_EQ( b->radius, rb );
}

TEST_F( UniEdit, DrawsTheGalaxyWithTheSelection )
{
   uniedit_selectAdd( &systems_stack[0] );
   auto px = frame( "uniedit.png" );
   int  W = gl_screen.pixel_w, H = gl_screen.pixel_h;
   /* The plane is black with the systems and lanes lit on it. */
   EXPECT_GT( lit( px, 40, 100, W - 150, H - 60 ), 200 );
   // The box is W - 190 by H - 160 pixels, and under a quarter may be lit. At 1280 by 720 that is
   // 1090 * 560 / 4 = 152600.
   EXPECT_LT( lit( px, 40, 100, W - 150, H - 60 ), ( W - 190 ) * ( H - 160 ) / 4 );
}

} // namespace
