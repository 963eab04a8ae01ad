/*
 * What a new player meets in the first minutes, on the real data pack and
 * read back from the screen: the fire key shoots with no target, a large
 * hull stays inside the HUD's target panel, what pilots say is drawn under
 * the HUD's panels and jump streaks over them, a hailed planet shows its picture, the bar's portrait
 * leaves the patron's description readable, and a game left with a job
 * running ends without a warning.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array.h"
#include "game_campaign_fixture.h"
#include "game_harness.h"
#include "game_ui.h"
#include "land.h"
#include "mission.h"
#include "opengl.h"
#include "pilot.h"
#include "pilot_hook.h"
#include "player.h"
#include "qorv.h"
#include "space.h"
#include "testutil.h"
#include "toolkit.h"
#include "weapon.h"

namespace {

/* Frames in a span of game time. */
int at( double seconds )
{
   return (int)lround( seconds / GAME_FRAME );
}

/* A rectangle of the screen in window pixels from the top left. */
struct Box {
   int x, y, w, h;
};

/* The screen box of a widget of a (tab) window. */
Box widgetBox( unsigned int wid, const char *name )
{
   const Widget *wgt = window_getwgt( wid, name );
   if ( wgt == NULL || toolkit_getWindow( wid ) == NULL )
      return Box{ 0, 0, 0, 0 };
   int x, y;
   game_widgetPoint( wid, wgt, 0., wgt->h, &x, &y );
   return Box{ x, y, wgt->w, wgt->h };
}

struct Shot {
   std::vector<unsigned char> px;
   int                        w = 0, h = 0;
};

Shot grab( void )
{
   Shot s;
   s.px = testutil_grabScreen( &s.w, &s.h );
   return s;
}

/* Pixels of a box that differ between two frames (any channel by more than
 * 24), counting only those where either frame has a channel above `floor`. */
int changed( const Shot &a, const Shot &b, const Box &r, int floor = -1 )
{
   int n = 0;
   if ( a.px.empty() || b.px.empty() || a.w != b.w || a.h != b.h )
      return -1;
   for ( int y = std::max( r.y, 0 ); y < std::min( r.y + r.h, a.h ); y++ )
      for ( int x = std::max( r.x, 0 ); x < std::min( r.x + r.w, a.w ); x++ ) {
         const unsigned char *p = &a.px[( (size_t)y * a.w + x ) * 3];
         const unsigned char *q = &b.px[( (size_t)y * b.w + x ) * 3];
         if ( std::max( { p[0], p[1], p[2], q[0], q[1], q[2] } ) <= floor )
            continue;
         n += abs( p[0] - q[0] ) > 24 || abs( p[1] - q[1] ) > 24 || abs( p[2] - q[2] ) > 24;
      }
   return n;
}

/* Near-white pixels of a box (text drawn in white). */
int whites( const Shot &s, const Box &r )
{
   int n = 0;
   for ( int y = std::max( r.y, 0 ); y < std::min( r.y + r.h, s.h ); y++ )
      for ( int x = std::max( r.x, 0 ); x < std::min( r.x + r.w, s.w ); x++ ) {
         const unsigned char *p = &s.px[( (size_t)y * s.w + x ) * 3];
         n += p[0] > 225 && p[1] > 225 && p[2] > 225;
      }
   return n;
}

/* Runs a line of the game's console. */
void lua( const std::string &line )
{
   cli_runLine( line.c_str() );
}

/* ---- In space ---- */

struct SpaceSeen {
   int    fired_without_target; /* Player projectiles after holding the fire key. */
   int    target_ok;
   int    labels_changed;       /* Target panel label pixels, small hull against large. */
   int    speech_whites, hud_whites;
   int    speech_changed; /* Pixels of the words' box that changed when they were said. */
   Shot   hud, small_target, large_target;
   int    streaks_inside, streaks_beside; /* Bright streak pixels in and beside a panel. */
} inSpace;

/* The standard HUD's target panel (1280 × 720): the labels and bars beside
 * the target's picture. */
const Box TARGET_LABELS = { 1060, 420, 195, 40 };

Pilot *lastPilot( void )
{
   return ( array_size( pilot_stack ) > 1 ) ? pilot_stack[array_size( pilot_stack ) - 1] : NULL;
}

/* Spawns a hull beside the player, disabled so it keeps still. */
void spawnTarget( const char *hull )
{
   lua( std::string( "local p = pilot.add(\"" ) + hull +
        "\", \"Kelvar Concord\", player.pos() + vec2.new(0, 600)) p:disable()" );
}

void spaceScript( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Rookie" ) )
         game_nextStage();
      break;
   case 1: /* Alone and without a target: the fire key still shoots. */
      if ( player.p == NULL || toolkit_open || frames < at( 0.5 ) )
         break;
      if ( frames == at( 0.5 ) ) {
         space_spawn = 0;
         lua( "pilot.clear()" );
         player.p->target = PLAYER_ID;
         game_key( SDLK_SPACE, 1 );
      } else if ( frames == at( 1.5 ) ) {
         game_key( SDLK_SPACE, 0 );
         inSpace.fired_without_target = array_size( wfrontLayer );
         game_nextStage();
      }
      break;
   case 2: /* A small hull in the target panel, then a carrier. */
      if ( frames == 1 )
         spawnTarget( "Gnat" );
      else if ( frames == 3 || frames == at( 0.5 ) + 3 )
         game_tap( SDLK_t ); /* The only other ship is the next target. */
      else if ( frames == at( 0.5 ) ) {
         inSpace.target_ok    = ( player.p->target != PLAYER_ID );
         inSpace.small_target = grab();
         game_screenshot( "defects_target_small.png" );
         lua( "pilot.clear()" );
         spawnTarget( "Aerie" );
      } else if ( frames == at( 1. ) ) {
         inSpace.target_ok += ( player.p->target != PLAYER_ID );
         inSpace.large_target   = grab();
         /* The panel is see-through: what drifts behind it is dim, its words
          * and bars are bright, so only a change over those counts. */
         inSpace.labels_changed =
            changed( inSpace.small_target, inSpace.large_target, TARGET_LABELS, 128 );
         game_screenshot( "defects_target_large.png" );
         game_nextStage();
      }
      break;
   case 3: { /* A pilot low on the screen speaks: its words show under the status panel. */
      Pilot *p = lastPilot();
      if ( p == NULL ) {
         quit = 1;
         break;
      }
      /* The bubble sits 0.4 of the sprite's height above the pilot: put the
       * pilot where it falls on the middle of the status panel (screen y
       * counts upwards here). */
      const char *words = "HELLO HELLO HELLO";
      double      lift  = ( p->ship->gfx_space != NULL ) ? 0.4 * p->ship->gfx_space->sh : 0.;
      double      wx, wy;
      gl_screenToGameCoords( &wx, &wy, 1110, (int)( 90. - lift ) );
      p->solid->pos.x = wx;
      p->solid->pos.y = wy;
      p->solid->vel.x = p->solid->vel.y = 0.;
      int  bw     = gl_printWidthRaw( NULL, words );
      Box  bubble = { 1110 - bw / 2, 720 - 90 - gl_defFont.h, bw, gl_defFont.h };
      if ( frames == 2 ) {
         inSpace.hud        = grab();
         inSpace.hud_whites = whites( inSpace.hud, bubble );
      }
      if ( frames == 3 )
         pilot_broadcast( p, words, 1 );
      if ( frames == at( 0.25 ) ) {
         Shot speech            = grab();
         inSpace.speech_whites  = whites( speech, bubble );
         inSpace.speech_changed = changed( inSpace.hud, speech, bubble );
         game_screenshot( "defects_speech.png" );
         game_nextStage();
      }
      break;
   }
   case 4: /* A jump: the streaks pass over the HUD's panels. */
      if ( frames == 1 ) {
         lua( "pilot.clear()" );
         if ( array_size( cur_system->jumps ) == 0 ) {
            quit = 1;
            break;
         }
         player.p->solid->pos   = cur_system->jumps[0].pos;
         player.p->solid->vel.x = player.p->solid->vel.y = 0.;
         game_tap( SDLK_h );
      } else if ( frames == at( 0.5 ) ) {
         game_tap( SDLK_j );
      } else if ( frames > at( 0.5 ) && pilot_isFlag( player.p, PILOT_HYPERSPACE ) &&
                  player.p->ptimer < 0.7 ) {
         Shot during = grab();
         game_screenshot( "defects_jump.png" );
         /* Streak pixels inside the target panel (a stretch without text)
          * and beside it: over the panel they are as bright as beside it. */
         const Box inside = { 975, 415, 270, 30 }, beside = { 665, 415, 270, 30 };
         auto      bright = [&]( const Box &r ) {
            int n = 0;
            for ( int y = r.y; y < r.y + r.h; y++ )
               for ( int x = r.x; x < r.x + r.w; x++ ) {
                  const unsigned char *c = &during.px[( (size_t)y * during.w + x ) * 3];
                  n += c[0] > 90 && c[1] > 90 && c[2] > 90;
               }
            return n;
         };
         inSpace.streaks_inside = bright( inside );
         inSpace.streaks_beside = bright( beside );
         quit = 1;
      } else if ( frames > at( 20. ) )
         quit = 1;
      break;
   default:
      quit = 1;
   }
}

/* ---- Landed ---- */

const char *const HOME_PORT = "Tessaly Prime";

struct LandSeen {
   int         comm_open, comm_picture;
   int         at_bar, patrons;
   int         overlap;
   int         text_with_portrait, text_alone;
   int         accept_clicks, objectives;
   Shot        a, b;
} onLand;

void landScript( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Rookie" ) )
         game_nextStage();
      break;
   case 1: /* Hail the capital: its picture is in the window. */
      if ( player.p == NULL || toolkit_open || frames < at( 0.5 ) )
         break;
      {
         int i = game_planetIndex( HOME_PORT );
         if ( i < 0 ) {
            quit = 1;
            break;
         }
         player.p->solid->pos = cur_system->planets[i]->pos;
         if ( player.p->nav_planet != i ) {
            if ( frames % at( 0.25 ) == 0 )
               game_tap( SDLK_p );
            break;
         }
         game_tap( SDLK_y );
         game_nextStage();
      }
      break;
   case 2:
      if ( frames < at( 0.25 ) )
         break;
      {
         unsigned int wid = window_get( "wdwComm" );
         onLand.comm_open   = ( wid != 0 );
         const Widget *img = ( wid != 0 ) ? window_getwgt( wid, "imgGFX" ) : NULL;
         onLand.comm_picture = ( img != NULL && img->dat.img.image != NULL );
         game_screenshot( "defects_comm_planet.png" );
         if ( wid != 0 )
            game_tap( SDLK_c );
         game_nextStage();
      }
      break;
   case 3: /* Land and walk into the bar. */
      if ( toolkit_open && !landed )
         break;
      if ( game_landAt( HOME_PORT, frames ) && land_loaded && frames % 20 == 0 &&
           !game_dismissDialogues() ) {
         game_clickTab( land_wid, "tabLand", "Spaceport Bar" );
         game_nextStage();
      }
      break;
   case 4: { /* The first patron, chosen with the arrow key. */
      unsigned int bar = land_getWid( LAND_WINDOW_BAR );
      if ( frames < at( 0.25 ) || bar == 0 )
         break;
      const Widget *iar = window_getwgt( bar, "iarMissions" );
      onLand.at_bar       = 1;
      onLand.patrons      = ( iar != NULL ) ? iar->dat.iar.ncells - 1 : 0;
      if ( onLand.patrons < 1 ) {
         quit = 1;
         break;
      }
      /* A click on the second cell (the cells are 128 wide with a margin). */
      const Widget *cells = window_getwgt( bar, "iarMissions" );
      game_clickWidget( bar, "iarMissions", 1.5 * ( cells->dat.iar.cell_w + 10 ),
                        cells->h - 0.5 * cells->dat.iar.cell_h );
      game_nextStage();
      break;
   }
   case 5: {
      /* Visible description pixels with the portrait shown, then with no
       * portrait at all: the same when nothing covers the text. */
      unsigned int bar  = land_getWid( LAND_WINDOW_BAR );
      Box          desc = widgetBox( bar, "txtMission" );
      const Widget *t   = window_getwgt( bar, "txtMission" );
      static std::string text;
      if ( frames == at( 0.25 ) ) {
         Box pic      = widgetBox( bar, "imgPortrait" );
         onLand.overlap = pic.w > 0 && !( pic.x + pic.w <= desc.x || desc.x + desc.w <= pic.x ||
                                        pic.y + pic.h <= desc.y || desc.y + desc.h <= pic.y );
         text         = ( t != NULL && t->dat.txt.text != NULL ) ? t->dat.txt.text : "";
         onLand.a       = grab();
         game_screenshot( "defects_bar.png" );
         window_modifyText( bar, "txtMission", NULL );
      } else if ( frames == at( 0.25 ) + 2 ) {
         onLand.text_with_portrait = changed( onLand.a, grab(), desc );
         window_modifyText( bar, "txtMission", text.c_str() );
         window_destroyWidget( bar, "imgPortrait" );
         window_destroyWidget( bar, "imgPortraitBG" );
      } else if ( frames == at( 0.25 ) + 4 ) {
         onLand.b = grab();
         window_modifyText( bar, "txtMission", NULL );
      } else if ( frames == at( 0.25 ) + 6 ) {
         onLand.text_alone = changed( onLand.b, grab(), desc );
         game_clickTab( land_wid, "tabLand", "Missions" );
         game_nextStage();
      }
      break;
   }
   case 6: { /* Take the first job on offer: the game then ends with its objectives up. */
      unsigned int wid = land_getWid( LAND_WINDOW_MISSION );
      if ( frames < at( 0.25 ) || frames % 15 != 0 || game_dismissDialogues() || wid == 0 )
         break;
      if ( onLand.accept_clicks++ < 3 && onLand.objectives == 0 )
         game_clickWidget( wid, "btnAcceptMission" );
      onLand.objectives = 0;
      for ( int i = 0; i < MISSION_MAX; i++ )
         onLand.objectives += ( player_missions[i] != NULL && player_missions[i]->osd != 0 );
      if ( onLand.objectives > 0 || onLand.accept_clicks > 3 )
         quit = 1;
      break;
   }
   default:
      quit = 1;
   }
}

} // namespace

TEST( GameDefects, InSpaceFireTargetPanelAndSpeech )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   game.limit = at( 120. );
   game_run( spaceScript );
   ASSERT_GE( game.stage, 2 ) << "the new game never reached space";
   /* Holding Space with no target fired the start ship's gun. */
   EXPECT_GT( inSpace.fired_without_target, 0 );
   ASSERT_GE( game.stage, 3 ) << "stuck at stage " << game.stage;
   EXPECT_EQ( inSpace.target_ok, 2 ) << "the spawned hulls were not targeted";
   /* A carrier's picture stays in its box: the labels beside it read as with a fighter. */
   EXPECT_EQ( inSpace.labels_changed, 0 ) << "(-1: no target panel was grabbed)";
   /* The words are drawn under the translucent panel: they show through
    * it, dimmed, none of their white bright. */
   EXPECT_GT( inSpace.speech_changed, 40 ) << "the words were not drawn";
   EXPECT_LE( inSpace.speech_whites, inSpace.hud_whites );
   /* In the jump the streaks pass over the panels, undimmed. */
   ASSERT_GT( inSpace.streaks_beside, 30 ) << "no jump seen, stuck at stage " << game.stage;
   EXPECT_GT( inSpace.streaks_inside * 2, inSpace.streaks_beside );
}

TEST( GameDefects, HailedPlanetAndBarPortrait )
{
   if ( !testutil_requireDisplay() )
      GTEST_SKIP() << "no display";
   LogCapture log;
   game.limit = at( 120. );
   game_run( landScript );
   EXPECT_TRUE( onLand.comm_open ) << "stuck at stage " << game.stage;
   EXPECT_TRUE( onLand.comm_picture );
   EXPECT_FALSE( log.contains( "Failed to load surface" ) ) << log.err();
   ASSERT_TRUE( onLand.at_bar ) << "stuck at stage " << game.stage;
   ASSERT_GE( onLand.patrons, 1 );
   EXPECT_FALSE( onLand.overlap );
   EXPECT_GT( onLand.text_alone, 50 );
   EXPECT_EQ( onLand.text_with_portrait, onLand.text_alone );
   /* The game ends with a job's objectives shown, and no objective list is
    * missed on the way out. */
   EXPECT_GT( onLand.objectives, 0 );
   EXPECT_FALSE( log.contains( "OSD" ) ) << log.err();
}
