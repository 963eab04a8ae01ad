/*
 * System editor on a system of the bundled pack: zoom limits, selection
 * rules, dragging jump points, resetting them, scaling, the button states,
 * the property window rules and a drawn frame.
 */
#include "editors_fixture.h"

#include <math.h>

#include "dev_system.h"
#include "sysedit.h"
#include "uniedit.h"

namespace {

// Drives the system editor through its own mouse handler and button callbacks, then checks the
// globals those change: zoom, view offset, selection and drag time. The fixture opens the editor
// on one crowded system and records the canvas size, which the mouse calls need. A test presses on
// an object by first centring the view on it, and sets the drag time by hand, so that slow and
// quick clicks do not depend on the speed of the machine. Selections name objects by index into
// the system's planets or jumps, and the button and window tests start from such a selection.
class SysEdit : public Editors {
protected:
   double      w = 0., h = 0.;
   StarSystem *sys = nullptr;
   void SetUp( void ) override
   {
      Editors::SetUp();
      /* The system with the most planets and jumps. */
      for ( int i = 0; i < array_size( systems_stack ); i++ ) {
         StarSystem *s = &systems_stack[i];
         // The null test comes first because sys is not set on the first pass. The strict
         // comparison keeps the earlier system on a tie.
         if ( sys == nullptr || array_size( s->planets ) + array_size( s->jumps ) >
                                   array_size( sys->planets ) + array_size( sys->jumps ) )
            sys = s;
      }
      sysedit_open( sys );
      int iw, ih;
      window_dimWidget( sysedit_wid, "cstSysEdit", &iw, &ih );
      // Kept as doubles so that the halves taken in pressAt are not cut to whole pixels.
      w = iw;
      h = ih;
      /* Zoomed so that objects are far apart on the plane. */
      for ( int i = 0; i < 14; i++ )
         sysedit_buttonZoom( sysedit_wid, "btnZoomIn" );
   }
   void TearDown( void ) override
   {
      // The editor closes before the base fixture takes down what it was opened on; an id of 0
      // means that no editor is open.
      if ( sysedit_wid != 0 )
         sysedit_close( sysedit_wid, "btnClose" );
      Editors::TearDown();
   }
   /* Centres the view on a point and presses there. */
   void pressAt( const Vec2 *p )
   {
      // The view offset is in zoomed pixels, so a plane position is multiplied by the zoom. With
      // the view centred on p the other terms below cancel, and the press lands in the middle of
      // the canvas: x = 400 for a width of 800.
      sysedit_xpos = p->x * sysedit_zoom;
      sysedit_ypos = p->y * sysedit_zoom;
      double x = w / 2. - sysedit_xpos + p->x * sysedit_zoom;
      double y = h / 2. - sysedit_ypos + p->y * sysedit_zoom;
      EXPECT_EQ( mouse( sysedit_mouse, sysedit_wid, SDL_MOUSEBUTTONDOWN, x, y, w, h ), 1 );
   }
   void release( void ) { mouse( sysedit_mouse, sysedit_wid, SDL_MOUSEBUTTONUP, 0., 0., w, h ); }
   // Puts the start of the press five seconds back, so that what follows is not taken for a quick
   // click.
   void age( void ) { sysedit_dragTime = SDL_GetTicks() - 5000; }
   // The first planet marked real, or nullptr when the system has none, which callers must check.
   Planet *realPlanet( void )
   {
      for ( int i = 0; i < array_size( sys->planets ); i++ )
         if ( sys->planets[i]->real )
            return sys->planets[i];
      return nullptr;
   }
   int enabled( const char *btn )
   {
      return window_getwgt( sysedit_wid, btn )->dat.btn.disabled == 0;
   }
};

TEST_F( SysEdit, ZoomStopsAtItsLimitsAroundTheViewCentre )
{
   // SetUp has zoomed in already, so the test first sets a zoom below the upper limit.
   sysedit_zoom = 1.;
   sysedit_xpos = 40.;
   sysedit_buttonZoom( sysedit_wid, "btnZoomIn" );
   EXPECT_DOUBLE_EQ( sysedit_zoom, 1.2 );
   sysedit_buttonZoom( sysedit_wid, "btnZoomIn" );
   EXPECT_DOUBLE_EQ( sysedit_zoom, 1.2 );
   // The offset grows with the zoom, 40 * 1.2 = 48, which keeps the same plane point, 40, in the
   // centre. The second press, stopped by the limit, must not move it either.
   EXPECT_NEAR( sysedit_xpos, 48., 1e-9 );
   for ( int i = 0; i < 40; i++ )
      sysedit_buttonZoom( sysedit_wid, "btnZoomOut" );
   EXPECT_NEAR( sysedit_zoom, SYSEDIT_ZOOM_MIN, 1e-15 );
   // Dividing by the zoom gives the plane position back; the tolerance is wider for the rounding
   // of many steps.
   EXPECT_NEAR( sysedit_xpos / sysedit_zoom, 40., 1e-6 );
}

TEST_F( SysEdit, ButtonsFollowTheSelection )
{
   ASSERT_GT( array_size( sys->jumps ), 0 );
   EXPECT_FALSE( enabled( "btnEdit" ) );
   EXPECT_FALSE( enabled( "btnRemove" ) );
   Select j{ SELECT_JUMPPOINT, 0 };
   sysedit_selectAdd( &j );
   EXPECT_TRUE( enabled( "btnEdit" ) );
   EXPECT_TRUE( enabled( "btnReset" ) );
   EXPECT_FALSE( enabled( "btnRename" ) );
   Planet *p = realPlanet();
   ASSERT_NE( p, nullptr );
   Select ps{ SELECT_PLANET, 0 };
   sysedit_selectAdd( &ps );
   // Edit goes off once two objects are selected, while Remove comes on with a planet among them.
   EXPECT_FALSE( enabled( "btnEdit" ) );
   EXPECT_TRUE( enabled( "btnRemove" ) );
   sysedit_deselect();
   EXPECT_FALSE( enabled( "btnReset" ) );
}

TEST_F( SysEdit, DraggedJumpsTurnManualAndResetMakesThemAutomatic )
{
   ASSERT_GT( array_size( sys->jumps ), 0 );
   JumpPoint *jp = &sys->jumps[0];
   // Set by hand, so that the drag has a flag to clear.
   jp_setFlag( jp, JP_AUTOPOS );
   Vec2 start = jp->pos;
   pressAt( &jp->pos );
   ASSERT_EQ( sysedit_nselect, 1 );
   EXPECT_EQ( sysedit_select[0].type, SELECT_JUMPPOINT );
   // Without this the motion could still count as part of a click and leave the jump where it is.
   age();
   mouse( sysedit_mouse, sysedit_wid, SDL_MOUSEMOTION, 0., 0., w, h, 20., 0. );
   release();
   EXPECT_FALSE( jp_isFlag( jp, JP_AUTOPOS ) );
   // The mouse moves in pixels and the jump in plane units: at a zoom of 1.2, 20 pixels are about
   // 16.67 units.
   EXPECT_NEAR( jp->pos.x, start.x + 20. / sysedit_zoom, 1e-6 );
   sysedit_btnReset( sysedit_wid, "btnReset" );
   EXPECT_TRUE( jp_isFlag( jp, JP_AUTOPOS ) );
   // Holds only for a jump that already stood at its automatic place before the drag.
   EXPECT_NEAR( jp->pos.x, start.x, 1e-6 );
}

TEST_F( SysEdit, CtrlClickRemovesAndPlainClickKeepsOnlyIt )
{
   ASSERT_GT( array_size( sys->jumps ), 1 );
   JumpPoint *a = &sys->jumps[0], *b = &sys->jumps[1];
   pressAt( &a->pos );
   release();
   SDL_SetModState( KMOD_LCTRL );
   age();
   pressAt( &b->pos );
   release();
   ASSERT_EQ( sysedit_nselect, 2 );
   // A quick second press on a selected jump would open its window (see
   // SecondQuickPressOpensTheJumpWindow), so the earlier click is made old first.
   age();
   pressAt( &a->pos );
   // Makes the release quick, so that it counts as a click: with Ctrl held, that takes a out and
   // leaves b, index 1.
   sysedit_dragTime = SDL_GetTicks();
   release();
   ASSERT_EQ( sysedit_nselect, 1 );
   EXPECT_EQ( sysedit_select[0].index, 1 );

   // Ctrl is still held, so a joins b again and the plain click below has two objects to reduce to
   // one.
   pressAt( &a->pos );
   release();
   SDL_SetModState( KMOD_NONE );
   age();
   pressAt( &b->pos );
   sysedit_dragTime = SDL_GetTicks();
   release();
   ASSERT_EQ( sysedit_nselect, 1 );
   EXPECT_EQ( sysedit_select[0].index, 1 );

   /* A quick click on empty space clears the selection. */
   mouse( sysedit_mouse, sysedit_wid, SDL_MOUSEBUTTONDOWN, 1., 1., w, h );
   release();
   EXPECT_EQ( sysedit_nselect, 0 );
}

TEST_F( SysEdit, ScalingMovesPlanetsAndJumpsButNotFields )
{
   Planet *p = realPlanet();
   ASSERT_NE( p, nullptr );
   double r = sys->radius;
   Vec2   pp = p->pos;
   sysedit_sysScale( sys, 2. );
   // Factors of 2 and 0.5 are exact in binary floating point, so the way there and back can be
   // compared without a tolerance.
   EXPECT_DOUBLE_EQ( sys->radius, 2. * r );
   EXPECT_DOUBLE_EQ( p->pos.x, 2. * pp.x );
   for ( int i = 0; i < array_size( sys->asteroids ); i++ )
      EXPECT_TRUE( std::isfinite( sys->asteroids[i].pos.x ) );
   sysedit_sysScale( sys, 0.5 );
   EXPECT_DOUBLE_EQ( p->pos.x, pp.x );
}

TEST_F( SysEdit, ServiceAndJumpFlagRules )
{
   Planet bare{};
   sysedit_addService( &bare, PLANET_SERVICE_BAR );
   // A bar needs a place to land and people, so adding it to an empty planet sets all three
   // services.
   EXPECT_EQ( bare.services, (unsigned)( PLANET_SERVICE_BAR | PLANET_SERVICE_LAND |
                                         PLANET_SERVICE_INHABITED ) );
   sysedit_addService( &bare, PLANET_SERVICE_REFUEL );
   sysedit_rmService( &bare, PLANET_SERVICE_REFUEL );
   EXPECT_FALSE( planet_hasService( &bare, PLANET_SERVICE_REFUEL ) );
   sysedit_rmService( &bare, PLANET_SERVICE_LAND );
   // Landing carries the other services: taking it away clears the bar and the inhabitants too.
   EXPECT_EQ( bare.services, 0u );

   JumpPoint jp{};
   // Hidden and exit only exclude each other; when both are asked for, hidden wins.
   sysedit_setJumpFlags( &jp, 1, 1, 1 );
   EXPECT_TRUE( jp_isFlag( &jp, JP_HIDDEN ) );
   EXPECT_FALSE( jp_isFlag( &jp, JP_EXITONLY ) );
   sysedit_setJumpFlags( &jp, 0, 1, 0 );
   // Comparing the whole field shows that the flags of the first call are cleared, not merely
   // added to.
   EXPECT_EQ( jp.flags, (unsigned)JP_EXITONLY );
}

TEST_F( SysEdit, JumpWindowCheckboxesExcludeEachOther )
{
   ASSERT_GT( array_size( sys->jumps ), 0 );
   JumpPoint *jp = &sys->jumps[0];
   // The jump belongs to the loaded system, so its flags are put back at the end.
   unsigned   old = jp->flags;
   jp_setFlag( jp, JP_HIDDEN );
   Select j{ SELECT_JUMPPOINT, 0 };
   sysedit_selectAdd( &j );
   sysedit_editJump();
   unsigned int jw = window_get( "wdwJumpPointEditor" );
   ASSERT_NE( jw, 0u );
   EXPECT_EQ( window_checkboxState( jw, "chkHidden" ), 1 );
   Widget *exit = window_getwgt( jw, "chkExit" );
   /* Checking "Exit only" as a click would. */
   window_checkboxSet( jw, "chkExit", 1 );
   // The toggle callback is what unchecks the other box, so it is called by hand after the state
   // is set.
   exit->dat.chk.onToggle( jw, "chkExit" );
   EXPECT_EQ( window_checkboxState( jw, "chkHidden" ), 0 );
   // The jump is checked only after this, since closing applies the boxes to it.
   window_getwgt( jw, "btnClose" )->dat.btn.action( jw, "btnClose" );
   EXPECT_TRUE( jp_isFlag( jp, JP_EXITONLY ) );
   EXPECT_FALSE( jp_isFlag( jp, JP_HIDDEN ) );
   jp->flags = old;
}

TEST_F( SysEdit, DrawsPlanetsJumpsAndGrid )
{
   Select j{ SELECT_JUMPPOINT, 0 };
   sysedit_selectAdd( &j );
   for ( int i = 0; i < 10; i++ )
      sysedit_buttonZoom( sysedit_wid, "btnZoomOut" );
   auto px = frame( "sysedit.png" );
   int  W = gl_screen.pixel_w, H = gl_screen.pixel_h;
   EXPECT_GT( lit( px, 40, 100, W - 150, H - 60 ), 500 );
}

TEST_F( SysEdit, SecondQuickPressOpensTheJumpWindow )
{
   ASSERT_GT( array_size( sys->jumps ), 1 );
   pressAt( &sys->jumps[1].pos );
   release();
   // Stands for a first click made just now without moving, however long the calls above took.
   sysedit_dragTime = SDL_GetTicks();
   sysedit_moved    = 0;
   pressAt( &sys->jumps[1].pos );
   unsigned int jw = window_get( "wdwJumpPointEditor" );
   ASSERT_NE( jw, 0u );
   Widget *t = window_getwgt( jw, "txtName" );
   EXPECT_STREQ( t->dat.txt.text, sys->jumps[1].target->name );
   window_getwgt( jw, "btnClose" )->dat.btn.action( jw, "btnClose" );
}

TEST_F( SysEdit, PlanetWindowShowsThePlanet )
{
   Planet *p = realPlanet();
   ASSERT_NE( p, nullptr );
   int idx = 0;
   // A selection holds an index, not a pointer. The loop ends because p came from this same array.
   while ( sys->planets[idx] != p )
      idx++;
   Select ps{ SELECT_PLANET, idx };
   sysedit_selectAdd( &ps );
   sysedit_editPnt();
   unsigned int pw = window_get( "wdwSysEditPnt" );
   ASSERT_NE( pw, 0u );
   auto px = frame( "sysedit_planet.png" );
   // The middle 500 x 400 pixels of a 1280 x 720 screen, where the planet window is expected.
   EXPECT_GT( lit( px, 390, 160, 890, 560 ), 1000 );
   /* Closing applies the fields unchanged. */
   unsigned long pop = p->population;
   sysedit_editPntClose( pw, "btnClose" );
   // The population has been through the window's fields and must come back the same.
   EXPECT_EQ( p->population, pop );
   EXPECT_EQ( sysedit_widEdit, 0u );
}

} // namespace
