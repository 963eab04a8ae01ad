/*
 * Every key, click and wheel of the default key set, pressed in the running
 * game: after a New Game played through injected keys, the player sits in
 * an empty stretch of the start system with a trader, a raider and one
 * hired escort nearby.  One table lists each bound command with what the
 * game shows once its key is pressed (or held); each row prepares the scene,
 * presses the key with the modifiers of its binding, reads the game's state
 * and tidies up.  A key with no effect fails the test by its command's name.
 * Then the mouse: the wheel zooms, a click targets, the cursor wakes and
 * hides again, and the HUD's mouse functions and the "mouse" hook see it all.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <physfs.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "ai.h"
#include "array.h"
#include "camera.h"
#include "conf.h"
#include "escort.h"
#include "faction.h"
#include "game_harness.h"
#include "gui.h"
#include "hook.h"
#include "input.h"
#include "map_overlay.h"
#include "menu.h"
#include "opengl.h"
#include "pilot.h"
#include "pilot_weapon.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "ship.h"
#include "space.h"
#include "testutil.h"
#include "tk/widget/input.h"
#include "tk/widget/tabwin.h"
#include "toolkit.h"

namespace {

/* Frames of a duration in game seconds. */
int framesOf( double seconds )
{
   // Rounding up keeps a wait from being shorter than asked, and any duration above zero gives at
   // least one frame.
   return (int)ceil( seconds / GAME_FRAME );
}

// Filled once in stage 1 of script() and read by the rows afterwards. The ships are held by id
// rather than by pointer, so the code that needs the ship itself looks it up with pilot_get(). x
// and y must be set before spawnAt() runs, because its offsets are measured from them.
struct Scene {
   unsigned int trader, raider, escort;
   double       x, y; /* Where the player waits between rows. */
} scene;

/* What the "input" hook reported, as "command:1" or "command:0". */
std::vector<std::string> inputHook;
/* Buttons the "mouse" hook reported. */
std::vector<int> mouseHook;

/* Native hooks are offered the claiming pass too: only the plain one counts. */
int onInput( void *, const HookParam *param, int claims )
{
   if ( !claims )
      inputHook.push_back( std::string( param[0].u.str ) + ( param[1].u.b ? ":1" : ":0" ) );
   return 0;
}
int onMouse( void *, const HookParam *param, int claims )
{
   if ( !claims )
      mouseHook.push_back( (int)param[0].u.num );
   return 0;
}

/* Lines of the message log holding that text. */
int messagesWith( const char *text )
{
   // Rows use this count in pairs: setup stores it in beforeCount and check asks for a larger one,
   // so a line with the same text left by an earlier row does not pass for the key's effect.
   // Without a log the count is 0.
   int n = 0;
   for ( int i = 0; mesg_stack != NULL && i < MESG_SIZE; i++ )
      if ( mesg_stack[i].str != NULL && strstr( mesg_stack[i].str, text ) != NULL )
         n++;
   return n;
}

/* The modifier key a binding's mask asks for, or 0. */
SDL_Keycode modKey( unsigned int mod )
{
   // The mask is compared as a whole: one that is not exactly one of these three gives 0, and
   // pressBinding() then presses the key alone.
   switch ( mod ) {
   case KMOD_QCTRL:
      return SDLK_LCTRL;
   case KMOD_QALT:
      return SDLK_LALT;
   case KMOD_QSHIFT:
      return SDLK_LSHIFT;
   default:
      return 0;
   }
}

/* Presses or releases the key of a command's binding, with its modifier. */
void pressBinding( const char *cmd, int down )
{
   KeybindType  type;
   unsigned int mod;
   SDL_Keycode  key = input_getKeybind( cmd, &type, &mod );
   SDL_Keycode  m   = modKey( mod );
   // The modifier goes down before the key and comes up after it, so that both the press and the
   // release of the key happen while the modifier is held.
   if ( down && m != 0 )
      game_key( m, 1 );
   game_key( key, down );
   if ( !down && m != 0 )
      game_key( m, 0 );
}

void tapBinding( const char *cmd )
{
   // Both events are sent within the same call, with no frame of the script between them.
   pressBinding( cmd, 1 );
   pressBinding( cmd, 0 );
}

/* Back at the waiting place, at rest, facing east, with nothing targeted or running. */
void resetPlayer( void )
{
   Pilot *p = player.p;
   player_restoreControl( 0, NULL );
   p->solid->pos.x = scene.x;
   p->solid->pos.y = scene.y;
   // The vector keeps its length in mod beside x and y, so all three are cleared together; the
   // accel row reads mod to tell whether the ship sped up.
   p->solid->vel.x = p->solid->vel.y = 0.;
   p->solid->vel.mod                 = 0.;
   p->solid->dir                     = 0.;
   // PLAYER_ID as the target and -1 for the two navigation fields stand for nothing chosen. The
   // targeting rows rely on this: they press their key and look for any other value.
   p->target                         = PLAYER_ID;
   p->nav_planet                     = -1;
   p->nav_hyperspace                 = -1;
}

/* Destroys every window still open. */
void closeWindows( void )
{
   // Windows already marked for destruction are passed over. The loop reads w->next after
   // window_destroy(), so it counts on a destroyed window staying readable until the walk is over.
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & WINDOW_KILL ) )
         window_destroy( w->id );
}

/* A known planet offering landing, or -1. */
int landablePlanet( void )
{
   // The index goes straight into nav_planet, where -1 means no planet, so a system without a
   // suitable one leaves nothing targeted and the autonav and land rows fail by name.
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      if ( planet_hasService( cur_system->planets[i], PLANET_SERVICE_LAND ) &&
           planet_isKnown( cur_system->planets[i] ) )
         return i;
   return -1;
}

/* A place at least 2500 from every planet and jump point of the system. */
void emptyPlace( double *x, double *y )
{
   // Tries points on growing circles, 3000 to 39000 from the centre in steps of 1000, and every
   // 22.5 degrees on each. The first that fits is taken, so the place is the same on every run for
   // the same system. If none fits, the centre (0, 0) is used.
   for ( double r = 3000.; r < 40000.; r += 1000. )
      for ( double a = 0.; a < 2. * M_PI; a += M_PI / 8. ) {
         // best ends as the distance to the nearest planet or jump point. It starts at HUGE_VAL,
         // so in a system with neither the very first point, (3000, 0), is accepted.
         double cx = r * cos( a ), cy = r * sin( a ), best = HUGE_VAL;
         for ( int i = 0; i < array_size( cur_system->planets ); i++ )
            best = fmin( best, hypot( cur_system->planets[i]->pos.x - cx,
                                      cur_system->planets[i]->pos.y - cy ) );
         for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
            best = fmin( best, hypot( cur_system->jumps[i].pos.x - cx,
                                      cur_system->jumps[i].pos.y - cy ) );
         if ( best > 2500. ) {
            *x = cx;
            *y = cy;
            return;
         }
      }
   *x = *y = 0.;
}

// Creates a ship at an offset from the player's waiting place, at rest and facing west, and
// returns its id. It is invincible so that the rows firing weapons cannot remove a ship that later
// rows and the mouse stages still need.
unsigned int spawnAt( const char *ship, const char *faction, double dx, double dy )
{
   Vec2 pos, vel;
   vect_cset( &pos, scene.x + dx, scene.y + dy );
   vect_cset( &vel, 0., 0. );
   char flags[PILOT_FLAGS_MAX] = {};
   flags[PILOT_INVINCIBLE]     = 1;
   unsigned int id = pilot_create( ship_get( ship ), NULL, faction_get( faction ), NULL, M_PI,
                                   &pos, &vel, flags, 0, -1 );
   /* Scenery: under scripted control with no orders it stays where it is. */
   Pilot *p = pilot_get( id );
   if ( p != NULL )
      pilot_setFlag( p, PILOT_MANUAL_CONTROL );
   return id;
}

/* One row of the table: a binding and what its key does. */
struct Row {
   // The name is used twice: to look up the key in input_getKeybind() and, for a hooked row, as
   // the command the "input" hook must have reported. runRow() calls setup, presses the key, calls
   // check and then after, each on its own frame. A held key is still down when check runs.
   const char *cmd;
   double      hold; /* Seconds the key stays down before the check; 0 taps it. */
   std::function<void( void )>        setup;
   std::function<std::string( void )> check; /* "" when the effect was seen. */
   std::function<void( void )>        after;
   bool        hooked; /* The key reaches the bindings (no window takes it). */
};

/* State shared between a row's steps. */
double before;
// Setup writes one of these two and check of the same row compares against it. The next row may
// overwrite them, so nothing can be kept here from row to row.
int    beforeCount;

// Failures travel as text rather than as test assertions, so that runRow() can add the command's
// name and go on with the remaining rows. An empty string means success, so what must not be
// empty.
std::string expect( bool ok, const std::string &what )
{
   return ok ? "" : what;
}

/* Makes weapon set id switch to itself, holding the ship's first weapon. */
void switchSet( int id )
{
   Pilot *p = player.p;
   // Takes the first slot that is fitted and whose outfit is active, and stops there.
   for ( int i = 0; i < array_size( p->outfits ); i++ )
      if ( p->outfits[i]->outfit != NULL && p->outfits[i]->active ) {
         pilot_weapSetAdd( p, id, p->outfits[i], 0 );
         break;
      }
   p->weapon_sets[id].type = WEAPSET_TYPE_CHANGE;
   // Another set is made the current one, so that the key has something to change: for id 3 the
   // ship starts on set 4, and for id 9 the remainder brings it round to set 0.
   p->active_set           = ( id + 1 ) % 10;
}

std::vector<Row> rows( void )
{
   // The rows run in the order they are added, and a few depend on it: log_down scrolls through
   // the lines log_up wrote, and local_jump comes last. The functions run long after this one has
   // returned, so they capture their values by copy, never by reference.
   std::vector<Row> r;
   // For commands whose whole effect is a flag that is up while the key is down. The hold of 0.3
   // seconds puts the check before the release.
   auto flagRow = []( const char *cmd, int flag ) {
      return Row{ cmd, 0.3, [] {},
                  [flag, cmd] {
                     return expect( player_isFlag( flag ), std::string( cmd ) + " not held" );
                  },
                  [] {}, true };
   };
   r.push_back( { "accel", 0.5, [] {},
                  [] {
                     return expect( player_isFlag( PLAYER_ACCEL ) &&
                                       player.p->solid->vel.mod > 1.,
                                    "the ship did not speed up" );
                  },
                  [] {}, true } );
   for ( const char *cmd : { "left", "right" } )
      r.push_back( { cmd, 0.5, [] {},
                     [cmd] {
                        // The ship starts at direction 0, and angles grow to the left, so a left
                        // turn gives a positive difference and a right turn a negative one. The
                        // threshold of 0.05 radians is about 3 degrees.
                        double d = angle_diff( 0., player.p->solid->dir );
                        return expect( ( cmd[0] == 'l' ) ? d > 0.05 : d < -0.05,
                                       "the ship did not turn that way" );
                     },
                     [] {}, true } );
   r.push_back( { "reverse", 0.5,
                  [] {
                     // The ship faces east and is made to drift east at 100, so turning against
                     // its motion has to take it away from direction 0. resetPlayer() has just
                     // cleared y, so x and the length are equal.
                     player.p->solid->vel.x   = 100.;
                     player.p->solid->vel.mod = 100.;
                  },
                  [] {
                     return expect( player_isFlag( PLAYER_REVERSE ) &&
                                       fabs( angle_diff( 0., player.p->solid->dir ) ) > 0.1,
                                    "the ship did not turn against its motion" );
                  },
                  [] {}, true } );
   r.push_back( { "target_next", 0., [] {},
                  [] { return expect( player.p->target != PLAYER_ID, "nothing targeted" ); },
                  [] {}, true } );
   r.push_back( { "target_prev", 0., [] { pilot_setTarget( player.p, scene.trader ); },
                  [] {
                     // Any change passes, whether to another ship or to no target at all.
                     return expect( player.p->target != scene.trader, "the target stayed" );
                  },
                  [] {}, true } );
   r.push_back( { "target_hostile", 0., [] {},
                  [] {
                     // The raider is the farthest of the three ships, about 721 away against 300
                     // for the trader and 200 for the escort, so a key that merely took the
                     // nearest ship would fail here.
                     return expect( player.p->target == scene.raider, "the raider not targeted" );
                  },
                  [] {}, true } );
   r.push_back( { "target_clear", 0., [] { pilot_setTarget( player.p, scene.trader ); },
                  [] { return expect( player.p->target == PLAYER_ID, "the target stayed" ); },
                  [] {}, true } );
   r.push_back( flagRow( "primary", PLAYER_PRIMARY ) );
   r.push_back( flagRow( "secondary", PLAYER_SECONDARY ) );
   r.push_back( { "face", 0.5,
                  [] {
                     pilot_setTarget( player.p, scene.trader );
                     // Turned north, a quarter turn (about 1.57 radians) from the trader in the
                     // east. The check wants less than about 1.47 left, so a turn of just over 0.1
                     // radians is enough.
                     player.p->solid->dir = M_PI / 2.;
                  },
                  [] {
                     /* The trader lies east of the player. */
                     return expect( player_isFlag( PLAYER_FACE ) &&
                                       fabs( angle_diff( 0., player.p->solid->dir ) ) <
                                          M_PI / 2. - 0.1,
                                    "the ship did not turn to the target" );
                  },
                  [] {}, true } );
   r.push_back( { "follow", 0., [] { pilot_setTarget( player.p, scene.trader ); },
                  [] {
                     return expect( player_isFlag( PLAYER_AUTONAV ), "autonav did not follow" );
                  },
                  [] {}, true } );
   r.push_back( { "board", 0.,
                  [] {
                     // The trader is intact, so the answer expected is the refusal. The count is
                     // taken after targeting, just before the key.
                     pilot_setTarget( player.p, scene.trader );
                     beforeCount = messagesWith( "cannot currently be boarded" );
                  },
                  [] {
                     return expect( messagesWith( "cannot currently be boarded" ) > beforeCount,
                                    "no boarding answer" );
                  },
                  [] {}, true } );
   for ( int i = 0; i < 10; i++ ) {
      // Key names run from 1 to 9 and then 0, while sets count from 0: weapset1 is set 0 and
      // weapset0 is set 9.
      static const char *sets[] = { "weapset1", "weapset2", "weapset3", "weapset4", "weapset5",
                                    "weapset6", "weapset7", "weapset8", "weapset9", "weapset0" };
      r.push_back( { sets[i], 0., [i] { switchSet( i ); },
                     [i] {
                        return expect( player.p->active_set == i, "the set did not change" );
                     },
                     [] {}, true } );
   }
   r.push_back( { "e_attack", 0.,
                  [] {
                     // The order needs a target and the hired escort from stage 1 to carry it out;
                     // the message is the evidence that it was given.
                     pilot_setTarget( player.p, scene.trader );
                     beforeCount = messagesWith( "Attacking" );
                  },
                  [] { return expect( messagesWith( "Attacking" ) > beforeCount, "no order" ); },
                  [] {}, true } );
   const struct {
      const char *cmd, *text;
   } orders[] = { { "e_hold", "Holding formation." },
                  { "e_return", "Returning to ship." },
                  { "e_clear", "Clearing orders." } };
   for ( const auto &o : orders ) {
      // The pointer to the literal is copied for the functions to capture. The orders array itself
      // is gone by the time they run, but the literal lasts as long as the program.
      const char *text = o.text;
      r.push_back( { o.cmd, 0., [text] { beforeCount = messagesWith( text ); },
                     [text] { return expect( messagesWith( text ) > beforeCount, "no order" ); },
                     [] {}, true } );
   }
   // Shared by autonav, land and jump. The player waits more than 2500 from planets and jump
   // points, so land and jump are also expected to answer by starting autonav rather than by
   // acting on the spot.
   auto autonavOn = [] {
      return expect( player_isFlag( PLAYER_AUTONAV ), "autonav did not start" );
   };
   // The planet is looked up when the row runs, after resetPlayer() has set nav_planet to -1.
   r.push_back( { "autonav", 0., [] { player.p->nav_planet = landablePlanet(); }, autonavOn,
                  [] {}, true } );
   r.push_back( { "target_planet", 0., [] {},
                  [] { return expect( player.p->nav_planet >= 0, "no planet targeted" ); },
                  [] {}, true } );
   r.push_back( { "land", 0., [] { player.p->nav_planet = landablePlanet(); }, autonavOn,
                  [] {}, true } );
   r.push_back( { "thyperspace", 0., [] {},
                  [] { return expect( player.p->nav_hyperspace >= 0, "no jump targeted" ); },
                  [] {}, true } );
   r.push_back( { "jump", 0., [] { player.p->nav_hyperspace = 0; }, autonavOn, [] {}, true } );
   // The key is a toggle, so after taps it once more to close the map. Overlay, mousefly, pause
   // and togglefullscreen are undone the same way.
   r.push_back( { "starmap", 0., [] {},
                  [] { return expect( window_exists( "wdwStarMap" ), "no star map" ); },
                  [] { tapBinding( "starmap" ); }, true } );
   r.push_back( { "overlay", 0., [] {},
                  [] { return expect( ovr_isOpen(), "no overlay" ); },
                  [] { tapBinding( "overlay" ); }, true } );
   r.push_back( { "mousefly", 0., [] {},
                  [] { return expect( player_isFlag( PLAYER_MFLY ), "no mouse flight" ); },
                  [] { tapBinding( "mousefly" ); }, true } );
   r.push_back( { "autobrake", 0., [] {},
                  [] {
                     // The ship is already at rest from resetPlayer(), so there is no speed to
                     // shed before the cooldown.
                     return expect( pilot_isFlag( player.p, PILOT_COOLDOWN ),
                                    "no active cooldown" );
                  },
                  [] {}, true } );
   r.push_back( { "log_up", 0.,
                  [] {
                     // Gives the log enough lines to scroll through; -1 is the view that is not
                     // scrolled, so any other value afterwards means that the key moved it.
                     for ( int i = 0; i < 30; i++ )
                        player_message( "Line %d", i );
                     mesg_viewpoint = -1;
                  },
                  [] { return expect( mesg_viewpoint != -1, "the log did not scroll" ); },
                  [] {}, true } );
   r.push_back( { "log_down", 0.,
                  [] {
                     // Two steps back leave room to move forward again. No lines are written here:
                     // those of the log_up row are still in the log.
                     mesg_scrollBack();
                     mesg_scrollBack();
                     before = mesg_viewpoint;
                  },
                  [] { return expect( mesg_viewpoint != before, "the log did not scroll" ); },
                  [] { mesg_viewpoint = -1; }, true } );
   r.push_back( { "hail", 0., [] { pilot_setTarget( player.p, scene.trader ); },
                  [] { return expect( window_exists( "wdwComm" ), "no channel opened" ); },
                  [] { game_tap( SDLK_ESCAPE ); }, true } );
   r.push_back( { "autohail", 0., [] { beforeCount = messagesWith( "hailed by any pilots" ); },
                  [] {
                     return expect( messagesWith( "hailed by any pilots" ) > beforeCount,
                                    "no answer" );
                  },
                  [] {}, true } );
   // One press changes the radar's value by 10, so from 100 zooming in gives 90 and zooming out
   // 110. These whole numbers are exact as doubles, which allows the comparison with ==.
   r.push_back( { "mapzoomin", 0., [] { gui_radar.res = 100.; },
                  [] { return expect( gui_radar.res == 90., "the radar did not zoom in" ); },
                  [] {}, true } );
   r.push_back( { "mapzoomout", 0., [] { gui_radar.res = 100.; },
                  [] { return expect( gui_radar.res == 110., "the radar did not zoom out" ); },
                  [] {}, true } );
   /* Held past the repeat delay, it takes one on the press and one on
    * every repeat. */
   r.push_back( { "screenshot", 0.7, [] {},
                  [] {
                     if ( !PHYSFS_exists( "screenshots/screenshot000.png" ) )
                        return std::string( "no screenshot written" );
                     // Files are numbered from 000, so 002 is the third: one from the press and
                     // two from repeats within the 0.7 seconds of the hold. The first file is
                     // tested separately to tell a dead key from one that does not repeat.
                     return expect( PHYSFS_exists( "screenshots/screenshot002.png" ),
                                    "no screenshot on the key's repeats" );
                  },
                  [] {}, true } );
   // The test is for a change, not for a given mode, so it works whichever mode the configuration
   // starts in.
   r.push_back( { "togglefullscreen", 0., [] { before = conf.fullscreen; },
                  [] { return expect( conf.fullscreen != before, "the mode stayed" ); },
                  [] { tapBinding( "togglefullscreen" ); }, true } );
   r.push_back( { "pause", 0., [] {},
                  [] { return expect( paused && player_paused, "the game runs on" ); },
                  [] { tapBinding( "pause" ); }, true } );
   r.push_back( { "speed", 0., [] {},
                  [] { return expect( player.speed == 2., "the speed stayed" ); },
                  [] {
                     // Speed belongs to the player and resetPlayer() does not set it directly, so
                     // it is put back here for the rows that follow.
                     player.speed = 1.;
                     player_autonavResetSpeed();
                  },
                  true } );
   r.push_back( { "menu", 0., [] {},
                  [] { return expect( menu_isOpen( MENU_SMALL ), "no menu" ); },
                  [] { game_tap( SDLK_ESCAPE ); }, true } );
   r.push_back( { "info", 0., [] {},
                  [] { return expect( window_exists( "wdwInfo" ), "no ship computer" ); },
                  [] { game_tap( SDLK_ESCAPE ); }, true } );
   r.push_back( { "console", 0., [] {},
                  [] { return expect( window_exists( "wdwLuaConsole" ), "no console" ); },
                  [] { game_tap( SDLK_ESCAPE ); }, true } );
   /* The tab keys act on a window of ten tabs, which takes them. */
   for ( int i = 0; i < 10; i++ ) {
      static const char *tabs[] = { "switchtab1", "switchtab2", "switchtab3", "switchtab4",
                                    "switchtab5", "switchtab6", "switchtab7", "switchtab8",
                                    "switchtab9", "switchtab0" };
      r.push_back( { tabs[i], 0.,
                     [i] {
                        static const char *names[] = { "A", "B", "C", "D", "E",
                                                       "F", "G", "H", "I", "J" };
                        unsigned int wid = window_createFlags( "wdwTabs", "Tabs", -1, -1, 600,
                                                               400, 0 );
                        window_addTabbedWindow( wid, -1, -1, -1, -1, "tabTest", 10, names, 0 );
                        // Starts five tabs away, which can never be the tab the key selects: for i
                        // = 0 the window opens on tab 5, for i = 7 on tab 2. A key that does
                        // nothing therefore fails.
                        window_tabWinSetActive( wid, "tabTest", ( i + 5 ) % 10 );
                     },
                     [i] {
                        return expect( window_tabWinGetActive( window_get( "wdwTabs" ),
                                                               "tabTest" ) == i,
                                       "the tab did not change" );
                     },
                     [] { closeWindows(); }, false } );
   }
   r.push_back( { "paste", 0.,
                  [] {
                     // The console opens in setup and has until the press, 0.1 seconds later, to
                     // be ready for the paste. The clipboard text ends in a character of two UTF-8
                     // bytes, so the comparison also covers text beyond ASCII.
                     tapBinding( "console" );
                     SDL_SetClipboardText( "player.name() \xc3\xa9" );
                  },
                  [] {
                     unsigned int wid = window_get( "wdwLuaConsole" );
                     const char  *t   = ( wid != 0 ) ? window_getInput( wid, "inpInput" ) : NULL;
                     // The failure text is built even when the check succeeds, so t must be
                     // guarded against NULL there as well as in the comparison.
                     return expect( t != NULL && strcmp( t, "player.name() \xc3\xa9" ) == 0,
                                    std::string( "the input holds \"" ) +
                                       ( t != NULL ? t : "(none)" ) + "\"" );
                  },
                  [] { closeWindows(); }, false } );
   /* Last: the escape jump carries the ship off. */
   r.push_back( { "local_jump", 0., [] {},
                  [] {
                     return expect( pilot_isFlag( player.p, PILOT_LOCALJUMP ),
                                    "no escape jump" );
                  },
                  [] {
                     // Cleared shortly after the check, before the jump can take the player away:
                     // the mouse stages still need the trader on screen.
                     for ( int f : { PILOT_LOCALJUMP, PILOT_HYP_PREP, PILOT_HYPERSPACE } )
                        pilot_rmFlag( player.p, f );
                  },
                  true } );
   return r;
}

// The table is built in stage 1 and row is the position in it, kept between frames. It equals
// table.size() once all rows are done, and the test prints it when a session ends early.
std::vector<Row>         table;
size_t                   row;
std::vector<std::string> failures;
std::vector<std::string> tested;

/* The bindings of the default key set that a key triggers. */
std::vector<std::string> boundCommands( void )
{
   // Bindings of other types, such as unset ones, are left out. The test compares this list with
   // the commands pressed, so a key added to the default set without a row makes it fail.
   std::vector<std::string> out;
   for ( int i = 0; i < INPUT_NUMKEYBINDS; i++ )
      if ( input_keybinds[i].type == KEYBIND_KEYBOARD )
         out.push_back( input_keybinds[i].name );
   return out;
}
std::vector<std::string> bound;

/* Mouse findings. */
struct Mouse {
   // Written by stages 3 to 5 and read once the game has ended. The fields start at zero, which
   // none of the test's checks on them accepts, so a finding never recorded cannot pass.
   double zoomBefore, zoomAfter;
   int    clickTargeted;
   int    shownOnMotion, hiddenLater, shownOnClick;
   int    hudMoves, hudClicks, hudButton;
} mouse;

/* A number the HUD script keeps, or -1. */
double hudNumber( const char *name )
{
   // The value is pushed on the Lua stack whatever its type, so it is popped on both paths. The -1
   // for a missing number fails the checks for moves and clicks.
   qlua_getenv( gui_env, name );
   double v = lua_isnumber( qorvL, -1 ) ? lua_tonumber( qorvL, -1 ) : -1.;
   lua_pop( qorvL, 1 );
   return v;
}

/* The steps of one row, by frame of the row. */
void runRow( void )
{
   // Called once a frame. A tapped row has its setup on frame 1, the press at 0.1 seconds, the
   // check at 0.2, after at 0.25, and ends at 0.35. With a hold of 0.5 the check falls at 0.6 and
   // the row ends at 0.75. The steps compare for equality, so each frame number must be seen: a
   // skipped one would lose its step.
   Row       &c     = table[row];
   const int  f     = game.frames;
   const int  press = framesOf( 0.1 );
   // A tapped key gets 0.1 seconds for its effect to show; a held one is checked at the end of its
   // hold.
   const int  check = press + framesOf( c.hold > 0. ? c.hold : 0.1 );
   if ( f == 1 ) {
      closeWindows();
      resetPlayer();
      c.setup();
   } else if ( f == press ) {
      // Cleared right before the press, so that keys tapped by setup, such as the console key of
      // the paste row, are not among the reports.
      inputHook.clear();
      pressBinding( c.cmd, 1 );
      if ( c.hold <= 0. )
         pressBinding( c.cmd, 0 );
   } else if ( f == check ) {
      // Runs before a held key is released, since the flags it looks for last only while the key
      // is down.
      std::string why = c.check();
      if ( c.hooked ) {
         std::string want = std::string( c.cmd ) + ":1";
         bool        seen = false;
         for ( const auto &h : inputHook )
            seen = seen || h == want;
         // A missing hook report is mentioned only if the effect itself was seen; otherwise the
         // more telling reason is kept.
         if ( !seen && why.empty() )
            why = "the \"input\" hook did not run";
      }
      if ( !why.empty() )
         failures.push_back( std::string( c.cmd ) + ": " + why );
      // Recorded for failed rows too, so that the test's search for bound keys without a row does
      // not report the same key a second time.
      tested.push_back( c.cmd );
      if ( c.hold > 0. )
         pressBinding( c.cmd, 0 );
   } else if ( f == check + framesOf( 0.05 ) )
      c.after();
   else if ( f >= check + framesOf( 0.15 ) ) {
      row++;
      // The row's clock starts over, which brings the next row to its setup on frame 1.
      game.frames = 0;
   }
}

/* The HUD's mouse functions count what they see. */
const char *hudProbe = "hud_moves = 0\n"
                       "hud_clicks = 0\n"
                       "hud_button = -1\n"
                       "function mouse_move( x, y ) hud_moves = hud_moves + 1 end\n"
                       "function mouse_click( b, x, y, pressed )\n"
                       "   hud_clicks = hud_clicks + 1\n"
                       "   hud_button = b\n"
                       "   return false\n"
                       "end\n"
                       "gui.mouseMoveEnable()\n"
                       "gui.mouseClickEnable()\n";

// Runs once a frame and moves through the stages in order: new game, building the scene, the table
// of keys, then wheel, click and cursor. The frame numbers are counted from the start of a stage,
// and findings are only stored here; the test judges them after the game has ended.
void script( void )
{
   const int frames = game.frames;
   switch ( game.stage ) {
   case 0:
      if ( game_newGame( "Kim" ) )
         game_nextStage();
      break;
   case 1: /* The scene, away from planets and jumps. */
      if ( player.p != NULL && !toolkit_open && frames > 30 ) {
         // New arrivals are switched off along with removing the present ships, so that the target
         // rows meet only the ships placed below.
         space_spawn = 0;
         for ( int i = 0; i < array_size( pilot_stack ); i++ )
            if ( pilot_stack[i] != player.p )
               pilot_delete( pilot_stack[i] );
         pilot_setFlag( player.p, PILOT_INVINCIBLE );
         // A full tank for the autonav and jump rows.
         player.p->fuel = player.p->fuel_max;
         // The place must be found first: resetPlayer() moves the player there and the ships are
         // placed relative to it.
         emptyPlace( &scene.x, &scene.y );
         resetPlayer();
         scene.trader = spawnAt( "Packrat", "Free Traders", 300., 0. );
         scene.raider = spawnAt( "Kestrel", "Drift Raiders", -600., 400. );
         // Marks the raider as hostile directly, so that the target_hostile row does not depend on
         // how its faction stands with the player.
         pilot_setFlag( pilot_get( scene.raider ), PILOT_HOSTILE );
         Vec2 pos, vel;
         vect_cset( &pos, scene.x, scene.y - 200. );
         vect_cset( &vel, 0., 0. );
         // The escort orders need someone to receive them. It waits 200 south of the player, off
         // the line to the trader in the east.
         scene.escort = escort_create( player.p, "Gnat", &pos, &vel, 0., ESCORT_TYPE_MERCENARY,
                                       1, -1 );
         // Added once, as this stage is left on the same frame; a second registration would double
         // the entries in mouseHook, which the test compares exactly.
         hook_addCallback( onInput, NULL, "input" );
         hook_addCallback( onMouse, NULL, "mouse" );
         table = rows();
         row   = 0;
         bound = boundCommands();
         game_nextStage();
      }
      break;
   case 2: /* Every row of the table. */
      if ( row < table.size() )
         runRow();
      else {
         // No row follows the last one to clean up after it, so it is done here before the mouse
         // stages.
         closeWindows();
         resetPlayer();
         game_nextStage();
      }
      break;
   case 3: /* The wheel zooms in. */
      if ( frames == 10 ) {
         cam_setZoomTarget( 0.8 );
         // Read back rather than assumed to be 0.8. Both readings are of the target, not of the
         // zoom on screen, so it does not matter how fast the camera gets there.
         mouse.zoomBefore = cam_getZoomTarget();
         game_wheel( 1 );
      } else if ( frames == 20 ) {
         mouse.zoomAfter = cam_getZoomTarget();
         game_nextStage();
      }
      break;
   case 4: /* A click on the trader targets it; the HUD and the hook see it all. */
      if ( frames == 10 ) {
         // Defines mouse_move and mouse_click in the HUD's own environment, in place of any it
         // had, ten frames ahead of the click. The probe's mouse_click returns false to leave the
         // click unclaimed, so that it still targets the trader.
         qlua_dobufenv( gui_env, hudProbe, strlen( hudProbe ), "hud_probe" );
         mouseHook.clear();
      } else if ( frames == 20 ) {
         Pilot *t = pilot_get( scene.trader );
         double sx, sy;
         gl_gameToScreenCoords( &sx, &sy, t->solid->pos.x, t->solid->pos.y );
         // Screen coordinates count up from the bottom, while injected clicks count down from the
         // top, hence the subtraction: on a screen 720 high, a ship at 300 is clicked at 420.
         game_click( (int)sx, gl_screen.logical_h - (int)sy );
      } else if ( frames == 30 ) {
         mouse.clickTargeted = ( player.p->target == scene.trader );
         mouse.shownOnClick  = ( SDL_ShowCursor( SDL_QUERY ) == SDL_ENABLE );
         mouse.hudMoves      = (int)hudNumber( "hud_moves" );
         mouse.hudClicks     = (int)hudNumber( "hud_clicks" );
         mouse.hudButton     = (int)hudNumber( "hud_button" );
         game_nextStage();
      }
      break;
   case 5: /* The cursor hides three seconds after the mouse rests. */
      // The last mouse input was the click of the previous stage, so by now the mouse has rested
      // for longer than three seconds. The motion injected after the reading then has five frames
      // to bring the cursor back.
      if ( frames == framesOf( 3.5 ) ) {
         mouse.hiddenLater = ( SDL_ShowCursor( SDL_QUERY ) == SDL_DISABLE );
         game_mouseMove( 100, 100 );
      } else if ( frames == framesOf( 3.5 ) + 5 ) {
         mouse.shownOnMotion = ( SDL_ShowCursor( SDL_QUERY ) == SDL_ENABLE );
         // Ends the game with the stage still at 5, the value the test takes as a complete
         // session.
         quit = 1;
      }
      break;
   }
}

} // namespace

// Plays one session for everything and judges it afterwards, so one run reports all the keys that
// failed instead of stopping at the first.
TEST( GameInput, EveryBoundKeyClickAndWheelDoesWhatItsBindingSays )
{
   game_run( script );
   // Stops here if the session was cut short: the lists would be incomplete, and the checks below
   // would blame keys that were never reached.
   ASSERT_GE( game.stage, 5 ) << "the session ended early, in stage " << game.stage << " row "
                              << row;
   for ( const auto &f : failures )
      ADD_FAILURE() << f;
   /* Every key of the default key set had its row. */
   for ( const auto &b : bound ) {
      bool had = false;
      for ( const auto &t : tested )
         had = had || t == b;
      EXPECT_TRUE( had ) << b << " is bound but no row pressed it";
   }
   EXPECT_GT( mouse.zoomAfter, mouse.zoomBefore ) << "the wheel did not zoom";
   EXPECT_TRUE( mouse.clickTargeted ) << "a click on the trader did not target it";
   EXPECT_TRUE( mouse.shownOnClick ) << "the cursor stayed hidden on a click";
   EXPECT_GT( mouse.hudMoves, 0 ) << "the HUD's mouse_move never ran";
   EXPECT_EQ( mouse.hudClicks, 2 ) << "the HUD's mouse_click saw press and release";
   // The HUD script numbers buttons one higher than SDL: the left button is 1 in SDL and 2 here.
   // The "mouse" hook passes SDL's own number, so the next check expects 1 twice, for the press
   // and the release.
   EXPECT_EQ( mouse.hudButton, SDL_BUTTON_LEFT + 1 );
   EXPECT_EQ( mouseHook, ( std::vector<int>{ SDL_BUTTON_LEFT, SDL_BUTTON_LEFT } ) )
      << "the \"mouse\" hook";
   EXPECT_TRUE( mouse.hiddenLater ) << "the cursor never hid";
   EXPECT_TRUE( mouse.shownOnMotion ) << "the cursor did not come back on motion";
}
