/*
 * What the dialogue and menu tests share: the toolkit's test window, a
 * frame whose only step is a script that pushes synthetic events (one
 * batch per frame) and looks at the windows, so modal loops can be
 * answered as a player would answer them.
 */
#pragma once

#include <functional>
#include <vector>

#include "menu.h"
#include "music.h"
#include "render.h"
#include "windows_only_ops.h"
#include "sound.h"
#include "toolkit_fixture.h"

/* A key press as SDL delivers it. */
inline SDL_Event dlgtest_key( SDL_Keycode k )
{
   SDL_Event e{};
   e.type                = SDL_KEYDOWN;
   e.key.state           = SDL_PRESSED;
   e.key.keysym.sym      = k;
   e.key.keysym.scancode = SDL_GetScancodeFromKey( k );
   return e;
}

/* Typed text as SDL delivers it. */
inline SDL_Event dlgtest_typed( const char *s )
{
   SDL_Event e{};
   e.type = SDL_TEXTINPUT;
   snprintf( e.text.text, sizeof( e.text.text ), "%s", s );
   return e;
}

/* A quit request (the window manager's close). */
inline SDL_Event dlgtest_quit( void )
{
   SDL_Event e{};
   e.type = SDL_QUIT;
   return e;
}

class DialogueLoop : public Toolkit {
protected:
   /* Events to push, one batch per frame, and a look at the windows each frame. */
   static inline std::vector<std::vector<SDL_Event>> script;
   static inline size_t                              frame = 0;
   static inline std::function<void( void )>         onFrame;

   static void scriptedWindows( void )
   {
      if ( onFrame )
         onFrame();
      if ( frame < script.size() )
         for ( SDL_Event e : script[frame] )
            SDL_PushEvent( &e );
      else if ( frame > script.size() + 60 )
         quit = 1; /* A dialogue the script never answers must not hang. */
      frame++;
   }
   /* Replaces the script and starts it from its first frame. */
   static void play( std::vector<std::vector<SDL_Event>> s )
   {
      script = std::move( s );
      frame  = 0;
   }

   static void SetUpTestSuite( void )
   {
      Toolkit::SetUpTestSuite();
      sound_disabled = music_disabled = 1;
      render_windowsOnly( scriptedWindows );
   }
   static void TearDownTestSuite( void )
   {
      render_setOps( NULL );
      Toolkit::TearDownTestSuite();
   }
   void SetUp( void ) override
   {
      Toolkit::SetUp();
      play( {} );
      onFrame   = nullptr;
      quit      = 0;
      menu_open = 0;
      SDL_FlushEvents( SDL_FIRSTEVENT, SDL_LASTEVENT );
   }
   void TearDown( void ) override
   {
      EXPECT_EQ( dialogue_open, 0 );
      quit      = 0;
      menu_open = 0;
      Toolkit::TearDown();
   }
};
