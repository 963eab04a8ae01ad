/*
 * Map outfit editor on the bundled pack: the selection rules (toggle, the
 * 100-system limit, the last clicked system), the file-name refusal, and a
 * drawn frame.  The file format is checked in dev_system_test.
 */
#include "editors_fixture.h"

#include "mapedit.h"

namespace {

class MapEdit : public Editors {
protected:
   void SetUp( void ) override
   {
      Editors::SetUp();
      mapedit_open();
   }
   void TearDown( void ) override
   {
      if ( mapedit_wid != 0 )
         mapedit_close( mapedit_wid, "btnClose" );
      Editors::TearDown();
   }
};

TEST_F( MapEdit, ClicksToggleUpToAHundredSystems )
{
   int w, h;
   window_dimWidget( mapedit_wid, "cstSysEdit", &w, &h );
   StarSystem *first = &systems_stack[0];
   double      x     = w / 2. + first->pos.x, y = h / 2. + first->pos.y;
   EXPECT_EQ( mouse( mapedit_mouse, mapedit_wid, SDL_MOUSEBUTTONDOWN, x, y, w, h ), 1 );
   ASSERT_EQ( mapedit_nsys, 1 );
   EXPECT_EQ( mapedit_iLastClickedSystem, 0 );
   Widget *t = window_getwgt( mapedit_wid, "txtSPresence" );
   EXPECT_NE( strstr( t->dat.txt.text, first->name ), nullptr );
   mouse( mapedit_mouse, mapedit_wid, SDL_MOUSEBUTTONDOWN, x, y, w, h );
   EXPECT_EQ( mapedit_nsys, 0 );
   /* Empty space starts a drag instead and is not consumed. */
   EXPECT_EQ( mouse( mapedit_mouse, mapedit_wid, SDL_MOUSEBUTTONDOWN, 1., 1., w, h ), 0 );
   EXPECT_EQ( mapedit_drag, 1 );
   mouse( mapedit_mouse, mapedit_wid, SDL_MOUSEBUTTONUP, 1., 1., w, h );

   /* The hundred-and-first system is not taken. */
   std::vector<StarSystem> fake( 101 );
   for ( auto &s : fake ) {
      s.name = (char *)"Fake";
      mapedit_toggleSys( &s );
   }
   EXPECT_EQ( mapedit_nsys, MAPEDIT_MAX_SYSTEMS );
   mapedit_deselect();
}

TEST_F( MapEdit, PathLikeFileNamesAreRefused )
{
   LogCapture log;
   mapedit_toggleSys( &systems_stack[0] );
   for ( const char *bad : { "../../etc/x", "/abs.xml", "", "a/b.xml", ".." } )
      EXPECT_EQ( mapedit_saveMap( bad, "M", "", 1, 0 ), -1 ) << bad;
   EXPECT_EQ( mapedit_saveMap( "ok.xml", "M", "", 1, 0 ), 0 );
   EXPECT_EQ( testutil_readFile( std::string( conf.dev_save_map ) + "ok.xml" ).empty(), false );
}

TEST_F( MapEdit, DrawsTheGalaxyWithMarkedSystems )
{
   mapedit_toggleSys( &systems_stack[0] );
   mapedit_toggleSys( &systems_stack[1] );
   auto px = frame( "mapedit.png" );
   EXPECT_GT( lit( px, 40, 100, gl_screen.pixel_w - 350, gl_screen.pixel_h - 60 ), 200 );
}

} // namespace
