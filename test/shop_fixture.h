/*
 * What the outfitter, shipyard, equipment and possession tests share: the
 * bundled pack (plus a unique outfit, "Homing Beacon") loaded under Xvfb,
 * the player in a Skiff landed on Tessaly Prime, and a hook recorder.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "array.h"
#include "conf.h"
#include "equipment.h"
#include "faction.h"
#include "font.h"
#include "hook.h"
#include "land.h"
#include "land_outfits.h"
#include "land_shipyard.h"
#include "load.h"
#include "opengl.h"
#include "outfit.h"
#include "pilot_cargo.h"
#include "pilot_outfit.h"
#include "commodity.h"
#include "qstring.h"
#include "player.h"
#include "qlua.h"
#include "render.h"
#include "windows_only_ops.h"
#include "ship.h"
#include "space.h"
#include "tech.h"
#include "testutil.h"
#include "toolkit.h"

class ShopTest : public ::testing::Test {
protected:
   /* Answers for the modal dialogues, oldest first: text to type (empty: none)
    * then Return; "-" answers with Escape, as does a dialogue with no answer left. */
   static inline std::vector<std::string> answers;
   static inline std::vector<std::string> captions; /* Each dialogue seen. */
   static inline unsigned int             answered = 0;

   static void scriptedWindows( void )
   {
      const Window *top = NULL;
      for ( const Window *w = windows; w != NULL; w = w->next )
         if ( !( w->flags & ( WINDOW_KILL | WINDOW_NORENDER ) ) )
            top = w;
      if ( top == NULL || top->id == answered )
         return;
      answered = top->id;
      captions.push_back( top->displayname != NULL ? top->displayname : "" );
      SDL_Event e{};
      e.type           = SDL_KEYDOWN;
      e.key.state      = SDL_PRESSED;
      e.key.keysym.sym = SDLK_ESCAPE;
      if ( !answers.empty() && answers.front() != "-" ) {
         if ( !answers.front().empty() )
            window_setInput( top->id, "inpInput", answers.front().c_str() );
         answers.erase( answers.begin() );
         e.key.keysym.sym = SDLK_RETURN;
      } else if ( !answers.empty() )
         answers.erase( answers.begin() );
      e.key.keysym.scancode = SDL_GetScancodeFromKey( e.key.keysym.sym );
      SDL_PushEvent( &e );
   }

   /* What the hooks of one stack received: each run's parameters as text. */
   static inline std::vector<std::string> heard;

   static int record( void *data, const HookParam *param, int claims )
   {
      (void)data;
      if ( claims ) /* Every stack is run twice: claimed owners first. */
         return 0;
      std::string s;
      for ( int i = 0; param != NULL && param[i].type != HOOK_PARAM_SENTINEL; i++ ) {
         if ( i > 0 )
            s += ",";
         if ( param[i].type == HOOK_PARAM_STRING )
            s += param[i].u.str;
         else if ( param[i].type == HOOK_PARAM_NUMBER )
            s += std::to_string( (int)param[i].u.num );
      }
      heard.push_back( s );
      return 0;
   }
   void listen( const char *stack ) { hook_addCallback( record, NULL, stack ); }

   void SetUp() override
   {
      ASSERT_TRUE( testutil_glStart( 1280, 720, { TEST_DATA_DIR "/shop" } ) );
      lua_init();
      render_init();
      gl_fontInit( &gl_defFont, NULL, conf.font_size_def, "fonts/", 0 );
      gl_fontInit( &gl_smallFont, NULL, conf.font_size_small, "fonts/", 0 );
      toolkit_init();
      render_windowsOnly( scriptedWindows );
      answers.clear();
      captions.clear();
      answered = 0;
      load_all();
      heard.clear();
      cur_system = system_get( "Tessaly" );
      ASSERT_NE( cur_system, nullptr );
      char flags[PILOT_FLAGS_MAX] = {};
      flags[PILOT_PLAYER]         = 1;
      Vec2 pos                    = { 1200., -650. };
      pilot_create( ship_get( "Skiff" ), "Second Wind", FACTION_PLAYER, NULL, 0., &pos, NULL,
                    flags, 0, -1 );
      ASSERT_NE( player.p, nullptr );
      player_rmFlag( PLAYER_CREATING );
      player.p->credits = 100000;
      landed            = 1;
      land_planet       = planet_get( "Tessaly Prime" );
      ASSERT_NE( land_planet, nullptr );
   }
   void TearDown() override
   {
      render_setOps( NULL );
      toolkit_exit();
      equipment_cleanup();
      outfits_cleanup();
      land_cleanup();
      hook_cleanup();
      unload_all();
      cur_system = NULL;
      gl_freeFont( &gl_smallFont );
      gl_freeFont( &gl_defFont );
      render_exit();
      testutil_glStop();
   }

   /* Draws the windows over a dark sky, saves the picture as name and
    * returns its pixels (RGBA, bottom row first). */
   std::vector<unsigned char> shoot( const char *name )
   {
      glClearColor( 0.02, 0.03, 0.06, 1. );
      glClear( GL_COLOR_BUFFER_BIT );
      toolkit_render();
      int w = gl_screen.pixel_w, h = gl_screen.pixel_h;
      std::vector<unsigned char> px( (size_t)w * h * 4 );
      glReadBuffer( GL_BACK );
      glReadPixels( 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data() );
      testutil_saveShot( px.data(), w, h, name );
      return px;
   }
   /* A landing window on the port with one tab page per shop; the page of tab i. */
   unsigned int tabWindow( int i )
   {
      unsigned int wid = window_createFlags( "wdwLand", "Tessaly Prime", -1, -1, -1, -1, 0 );
      const char  *names[] = { "Outfits", "Shipyard", "Equipment" };
      unsigned int *pages  = window_addTabbedWindow( wid, 0, 0, -1, -1, "tabLand", 3, names, 1 );
      window_tabWinSetActive( wid, "tabLand", i );
      return pages[i];
   }

   /* A stored ship made without dialogues. */
   Pilot *store( const char *hull, const char *name )
   {
      return player_newShip( ship_get( hull ), name, 0, 1 ) != NULL ? player_getShip( name ) : NULL;
   }
   /* The first slot of a kind and size of the pilot that is empty (or holds anything when any). */
   static int slotOf( const Pilot *p, const Outfit *o )
   {
      for ( int i = 0; i < array_size( p->outfits ); i++ )
         if ( p->outfits[i]->outfit == o )
            return i;
      return -1;
   }
};
