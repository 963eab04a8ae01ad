/*
 * Menus.
 *
 * The main menu is two windows: the full-screen backdrop "wdwBG" with the
 * logo, the tagline and the version line, and the button window
 * "wdwMainMenu" above it.  The backdrop is a child of the button window, so
 * destroying the menu takes it along.  Behind both runs a live star system
 * (the newest save's, or the start system) so the title screen moves.
 */
#include "menu.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>

#include "array.h"
#include "camera.h"
#include "conf.h"
#include "credits.h"
#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "info.h"
#include "gui.h"
#include "land.h"
#include "load.h"
#include "log.h"
#include "mapedit.h"
#include "music.h"
#include "opengl.h"
#include "options.h"
#include "opengl_tex.h"
#include "pilot.h"
#include "player.h"
#include "qlua.h"
#include "qorv.h"
#include "qstring.h"
#include "qxml.h"
#include "render.h"
#include "save.h"
#include "semver.h"
#include "sound.h"
#include "space.h"
#include "start.h"
#include "toolkit.h"
#include "unidiff.h"
#include "uniedit.h"

#define BUTTON_WIDTH  200
#define BUTTON_HEIGHT 30

int menu_open = 0; /* Whole run. */

static Texture    *main_qorvLogo = NULL; /* While the main menu is open. */
static const char *main_tagline  = NULL; /* While the main menu is open. */
static char        version_human[1024]; /* Whole run, built on first use. */

static int       menu_dateSet = 0; /* Whole run: tests fix the date. */
static struct tm menu_dateFixed;

static void menu_main_load( unsigned int wid, const char *str );
static void menu_main_new( unsigned int wid, const char *str );
static void menu_main_credits( unsigned int wid, const char *str );
static void menu_exit( unsigned int wid, const char *str );
static void main_menu_promptClose( unsigned int wid, const char *str );
static void menu_main_cleanBG( unsigned int wid, const char *str );
static void menu_small_resume( unsigned int wid, const char *str );
static void menu_small_load( unsigned int wid, const char *str );
static void menu_small_info( unsigned int wid, const char *str );
static void menu_small_exit( unsigned int wid, const char *str );
static void menu_death_continue( unsigned int wid, const char *str );
static void menu_death_restart( unsigned int wid, const char *str );
static void menu_death_load( unsigned int wid, const char *str );
static void menu_death_main( unsigned int wid, const char *str );
static void menu_death_onclose( unsigned int wid, const char *str );
static void menu_editors_close( unsigned int wid, const char *str );

MenuLogo menu_logoForDate( const struct tm *date )
{
   MenuLogo l = { "gfx/kelvaran.png", NULL };
   if ( date->tm_mon == 3 ) {
      l.logo    = "gfx/kelvaran-red.png";
      l.tagline = N_( "Proudly autistic and lighting up red for Autism "
                      "Acceptance Month." );
   } else if ( date->tm_mon == 5 ) {
      l.logo    = "gfx/kelvaran-rainbow.png";
      l.tagline = N_( "We're here. We're queer. Get used to it." );
   } else if ( date->tm_mon == 1 ) {
      /* d is how many days lie between the 14th and the first Sunday on
       * or after it: the week runs from that Sunday (the 14th + d) to the
       * Saturday six days later. */
      int d = ( ( date->tm_wday - date->tm_mday + 13 ) % 7 + 7 ) % 7;
      int k = date->tm_mday + d - 20;
      if ( k >= 0 && k <= 6 ) {
         l.logo    = "gfx/kelvaran-aro.png";
         l.tagline = N_( "Love takes many forms. Happy Aromantic Spectrum "
                         "Awareness Week!" );
      }
   }
   return l;
}

MenuLayout menu_mainLayout( int screen_h, int logo_h, int menu_h,
                            int tagline_h )
{
   MenuLayout l;
   int        s = screen_h - logo_h - menu_h - tagline_h;
   if ( s >= 0 ) {
      l.menu_y = s / 2;
      l.logo_y = screen_h - s / 4 - logo_h;
   } else {
      /* Too short for everything: the menu keeps its buttons on screen and
       * the logo hangs from the top. */
      l.menu_y = 0;
      l.logo_y = screen_h - logo_h;
   }
   return l;
}

void menu_setDate( const struct tm *date )
{
   menu_dateSet = ( date != NULL );
   if ( date != NULL )
      menu_dateFixed = *date;
}

const char *menu_versionHuman( void )
{
   if ( version_human[0] == '\0' ) {
      const char *name = start_name();
      snprintf( version_human, sizeof( version_human ),
                " " APPNAME " v%s%s – %s", KELVARAN_VERSION, "",
                name != NULL ? name : "" );
   }
   return version_human;
}

/* Saves a landed game unless saving is disallowed. */
static void menu_saveLanded( void )
{
   if ( landed && !player_isFlag( PLAYER_NOSAVE ) )
      save_allTold();
}

/* True when at least one saved game exists. */
static int menu_haveSave( void )
{
   return array_size( load_saves ) > 0;
}

/* The local date, or the one a test fixed. */
static struct tm menu_now( void )
{
   if ( menu_dateSet )
      return menu_dateFixed;
   time_t    t = time( NULL );
   struct tm tm;
   localtime_r( &t, &tm );
   return tm;
}

/* Height of the tagline wrapped at the screen width; 0 without one. */
static int menu_taglineHeight( void )
{
   if ( main_tagline == NULL )
      return 0;
   return gl_printHeightRaw( &gl_defFont, gl_screen.logical_w, main_tagline );
}

/* Logo size, 0 x 0 when the image could not be loaded. */
static void menu_logoSize( int *w, int *h )
{
   *w = ( main_qorvLogo != NULL ) ? (int)main_qorvLogo->w : 0;
   *h = ( main_qorvLogo != NULL ) ? (int)main_qorvLogo->h : 0;
}

/* Every live window is destroyed (its children with it). */
static void menu_destroyAllWindows( void )
{
   for ( Window *w = windows; w != NULL; w = w->next )
      if ( !( w->flags & WINDOW_KILL ) )
         window_destroy( w->id );
}

/* The system and position behind the main menu: the newest save's planet, or the start. */
static const char *menu_backdrop( double *x, double *y )
{
   load_refresh();
   if ( menu_haveSave() ) {
      const char *path = load_saves[0].path;
      /* The universe diffs come before the rest of the game. */
      xmlDocPtr   doc  = save_exists( path ) ? load_xml_read( path, 1, NULL, NULL, 0 ) : NULL;
      xmlNodePtr  root = ( doc != NULL ) ? xmlDocGetRootElement( doc ) : NULL;
      if ( !save_exists( path ) )
         dialogue_alert( "%s", _( "Saved game file seems to have been deleted." ) );
      else if ( root == NULL )
         WARN_AS( "load_gameDiff", "Saved game '%s' invalid!", path );
      else
         diff_load( root );
      xmlFreeDoc( doc );
      const Planet *pnt = ( load_saves[0].planet != NULL ) ? planet_get( load_saves[0].planet )
                                                           : NULL;
      const char   *sys = ( pnt != NULL ) ? planet_getSystem( pnt->name ) : NULL;
      if ( sys != NULL ) {
         *x = pnt->pos.x;
         *y = pnt->pos.y;
         return sys;
      }
   }
   start_position( x, y );
   return start_system();
}

void menu_main( void )
{
   if ( menu_isOpen( MENU_MAIN ) ) {
      WARN( "Menu main is already open." );
      return;
   }

   struct tm date = menu_now();

   menu_destroyAllWindows();
   gui_cleanup();
   music_choose( "load" );

   MenuLogo pick = menu_logoForDate( &date );
   main_qorvLogo = gl_newImage( pick.logo, 0 );
   main_tagline  = ( pick.tagline != NULL ) ? _( pick.tagline ) : NULL;

   /* Nothing of a previous game may fly behind the menu. */
   if ( landed )
      land_cleanup();
   player_cleanup();
   pilots_free();

   /* After a quit during loading the catalogues are half filled and the
    * program ends before the next frame: no save's diff is applied to them
    * and no system comes to life behind a menu nobody will see. */
   if ( !quit ) {
      double      px, py;
      const char *sys = menu_backdrop( &px, &py );

      double tx = px + gl_screen.logical_w * 0.25 / conf.zoom_far;
      double ty = py + gl_screen.logical_h * 0.125 / conf.zoom_far;
      /* A pack without star systems has nothing to show behind the menu. */
      if ( array_size( systems_stack ) > 0 )
         space_init( sys );
      cam_setTargetPos( tx, ty, 0 );
      if ( !sound_disabled )
         sound_updateListener( tx, ty, 0., 0. );
   }
   cam_setZoom( std::min( conf.zoom_near, conf.zoom_far ) );
   dt_mod = 1.;
   if ( !sound_disabled )
      sound_setSpeed( 1. );

   int        menu_h = conf.devmode ? MENU_MAIN_HEIGHT_DEV : MENU_MAIN_HEIGHT;
   int        tag_h  = menu_taglineHeight();
   int        logo_w, logo_h;
   menu_logoSize( &logo_w, &logo_h );
   MenuLayout lay = menu_mainLayout( gl_screen.logical_h, logo_h, menu_h,
                                     tag_h );

   unsigned int bwid = window_createFlags( "wdwBG", "", 0, 0, -1, -1,
                                           WINDOW_NOFOCUS | WINDOW_NOBORDER );
   window_setClose( bwid, menu_main_cleanBG );
   window_addImage( bwid, ( gl_screen.logical_w - logo_w ) / 2, lay.logo_y,
                    logo_w, logo_h, "imgLogo", main_qorvLogo, 0 );
   window_addText( bwid, 0, lay.logo_y - tag_h, gl_screen.logical_w, tag_h, 1,
                   "txtTagline", NULL, NULL, main_tagline );
   window_addText( bwid, 0, 10, gl_screen.logical_w, 30, 1, "txtBG", NULL,
                   &cWhite, menu_versionHuman() );

   unsigned int wid = window_createFlags( "wdwMainMenu", _( "Main Menu" ), -1,
                                          lay.menu_y, MENU_MAIN_WIDTH, menu_h,
                                          0 );
   window_setCancel( wid, main_menu_promptClose );

   int y = menu_h - 80;
   window_addButtonKey( wid, 20, y, BUTTON_WIDTH, BUTTON_HEIGHT, "btnLoad",
                        _( "&Load Game" ), menu_main_load, SDLK_l );
   y -= 50;
   window_addButtonKey( wid, 20, y, BUTTON_WIDTH, BUTTON_HEIGHT, "btnNew",
                        _( "&New Game" ), menu_main_new, SDLK_n );
   y -= 50;
   if ( conf.devmode ) {
      window_addButtonKey( wid, 20, y, BUTTON_WIDTH, BUTTON_HEIGHT,
                           "btnEditor", _( "&Editors" ), menu_editors_open,
                           SDLK_e );
      y -= 50;
   }
   window_addButtonKey( wid, 20, y, BUTTON_WIDTH, BUTTON_HEIGHT, "btnOptions",
                        _( "&Options" ), menu_options_button, SDLK_o );
   y -= 50;
   window_addButtonKey( wid, 20, y, BUTTON_WIDTH, BUTTON_HEIGHT, "btnCredits",
                        p_( "Menu", "&Credits" ), menu_main_credits, SDLK_c );
   y -= 50;
   window_addButtonKey( wid, 20, y, BUTTON_WIDTH, BUTTON_HEIGHT, "btnExit",
                        _( "E&xit Game" ), menu_exit, SDLK_x );

   if ( !menu_haveSave() ) {
      window_disableButton( wid, "btnLoad" );
      window_setFocus( wid, "btnNew" );
   } else
      window_setFocus( wid, "btnLoad" );

   window_setParent( bwid, wid );
   unpause_game();
   menu_open |= MENU_MAIN;
   /* Whatever was shown before (a loading screen, the credits) is replaced. */
   render_frameChanged();
}

void menu_main_resize( void )
{
   if ( !menu_isOpen( MENU_MAIN ) )
      return;
   unsigned int wid  = window_get( "wdwMainMenu" );
   unsigned int bwid = window_get( "wdwBG" );
   if ( wid == 0 || bwid == 0 )
      return;

   int menu_w, menu_h, bg_w, bg_h, logo_w, logo_h;
   window_dimWindow( wid, &menu_w, &menu_h );
   window_dimWindow( bwid, &bg_w, &bg_h );
   menu_logoSize( &logo_w, &logo_h );
   int        tag_h = menu_taglineHeight();
   MenuLayout lay   = menu_mainLayout( gl_screen.logical_h, logo_h, menu_h,
                                       tag_h );

   window_moveWidget( bwid, "imgLogo", ( bg_w - logo_w ) / 2, lay.logo_y );
   window_moveWidget( bwid, "txtTagline", 0, lay.logo_y - tag_h );
   window_resizeWidget( bwid, "txtTagline", gl_screen.logical_w, tag_h );

   int tw = gl_printWidthRaw( &gl_defFont, menu_versionHuman() );
   if ( tw > gl_screen.logical_w )
      window_moveWidget( bwid, "txtBG", ( gl_screen.logical_w - tw ) / 2, 10 );
   else {
      window_moveWidget( bwid, "txtBG", 0, 10 );
      window_resizeWidget( bwid, "txtBG", gl_screen.logical_w, 30 );
   }

   window_move( wid, -1, lay.menu_y );
}

static void menu_main_load( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   load_loadGameMenu();
}

static void menu_main_new( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
   menu_open &= ~MENU_MAIN;
   pause_game();
   player_new();
}

static void menu_main_credits( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   intro_display();
   if ( !music_disabled )
      music_choose( "load" );
}

static void menu_exit( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   quit = 1;
}

/* Escape on the main menu quits without a question. */
static void main_menu_promptClose( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   menu_saveLanded();
   quit = 1;
}

static void menu_main_cleanBG( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   gl_freeTexture( main_qorvLogo );
   main_qorvLogo = NULL;
}

void menu_main_close( void )
{
   unsigned int wid = window_get( "wdwMainMenu" );
   if ( wid != 0 )
      window_destroy( wid );
   else
      WARN( "Main menu does not exist." );
   menu_open &= ~MENU_MAIN;
   pause_game();
}

void menu_small( void )
{
   if ( player.p == NULL || player_isFlag( PLAYER_DESTROYED ) ||
        pilot_isFlag( player.p, PILOT_DEAD ) || window_exists( "wdwComm" ) ||
        menu_isOpen( MENU_MAIN | MENU_SMALL | MENU_DEATH ) || dialogue_open )
      return;
   menu_small_open();
}

void menu_small_open( void )
{
   unsigned int wid = window_createFlags( "wdwMenuSmall", _( "Menu" ), -1, -1,
                                          MENU_MAIN_WIDTH, MENU_MAIN_HEIGHT,
                                          0 );
   window_setCancel( wid, menu_small_resume );
   window_addButtonKey( wid, 20, 220, BUTTON_WIDTH, BUTTON_HEIGHT, "btnResume",
                        _( "&Resume" ), menu_small_resume, SDLK_r );
   window_addButtonKey( wid, 20, 170, BUTTON_WIDTH, BUTTON_HEIGHT, "btnLoad",
                        _( "&Load Game" ), menu_small_load, SDLK_l );
   window_addButtonKey( wid, 20, 120, BUTTON_WIDTH, BUTTON_HEIGHT, "btnInfo",
                        _( "Ship &Computer" ), menu_small_info, SDLK_c );
   window_addButtonKey( wid, 20, 70, BUTTON_WIDTH, BUTTON_HEIGHT, "btnOptions",
                        _( "&Options" ), menu_options_button, SDLK_o );
   window_addButtonKey( wid, 20, 20, BUTTON_WIDTH, BUTTON_HEIGHT, "btnExit",
                        _( "E&xit to Title" ), menu_small_exit, SDLK_x );
   menu_open |= MENU_SMALL;
}

static void menu_small_resume( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
   menu_open &= ~MENU_SMALL;
}

static void menu_small_load( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   load_loadGameMenu();
}

static void menu_small_info( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   menu_info( INFO_MAIN );
}

static void menu_small_exit( unsigned int wid, const char *str )
{
   (void)str;
   if ( landed ) {
      menu_saveLanded();
      land_cleanup();
   }
   if ( menu_isOpen( MENU_INFO ) ) {
      unsigned int info = window_get( "wdwInfo" );
      if ( info != 0 )
         window_destroy( info );
      menu_open &= ~MENU_INFO;
   }
   window_destroy( wid );
   menu_open &= ~MENU_SMALL;
   menu_main();
}

void menu_small_close( void )
{
   unsigned int wid = window_get( "wdwMenuSmall" );
   if ( wid != 0 )
      window_destroy( wid );
   else
      WARN( "Small menu does not exist." );
   menu_open &= ~MENU_SMALL;
}

void menu_death( void )
{
   unsigned int wid = window_createFlags( "wdwRIP", _( "Death" ), -1, -1,
                                          MENU_MAIN_WIDTH, 200, 0 );
   window_setClose( wid, menu_death_onclose );

   char path[4096];
   if ( save_fileName( path, sizeof( path ), player.name, NULL ) != 0 )
      path[0] = '\0';

   if ( path[0] != '\0' && save_exists( path ) )
      window_addButtonKey( wid, 20, 120, BUTTON_WIDTH, BUTTON_HEIGHT,
                           "btnContinue", _( "&Continue" ),
                           menu_death_continue, SDLK_c );
   else
      window_addButtonKey( wid, 20, 120, BUTTON_WIDTH, BUTTON_HEIGHT,
                           "btnRestart", _( "&Restart" ), menu_death_restart,
                           SDLK_r );
   window_addButtonKey( wid, 20, 70, BUTTON_WIDTH, BUTTON_HEIGHT, "btnLoad",
                        _( "&Load Game" ), menu_death_load, SDLK_l );
   window_addButtonKey( wid, 20, 20, BUTTON_WIDTH, BUTTON_HEIGHT, "btnMain",
                        _( "&Main Menu" ), menu_death_main, SDLK_m );
   menu_open |= MENU_DEATH;
   /* The wreck keeps drifting and exploding behind the menu. */
   if ( paused )
      unpause_game();
}

static void menu_death_onclose( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   if ( !paused )
      pause_game();
}

static void menu_death_continue( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
   menu_open &= ~MENU_DEATH;
   if ( save_reload() != 0 ) {
      menu_death();
      dialogue_alert( "%s", load_lastError() );
   }
}

static void menu_death_restart( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
   menu_open &= ~MENU_DEATH;
   player_new();
}

static void menu_death_load( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   load_loadGameMenu();
}

static void menu_death_main( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
   menu_open &= ~MENU_DEATH;
   menu_main();
}

void menu_death_close( void )
{
   unsigned int wid = window_get( "wdwRIP" );
   if ( wid != 0 )
      window_destroy( wid );
   else
      WARN( "Death menu does not exist." );
   menu_open &= ~MENU_DEATH;
}

static void menu_editors_universe( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   uniedit_open();
}

static void menu_editors_map( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   mapedit_open();
}

void menu_editors_open( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   if ( menu_isOpen( MENU_EDITORS ) )
      return;
   menu_main_close();
   if ( paused )
      unpause_game();
   space_clearKnown();

   unsigned int ewid = window_createFlags( "wdwEditors", _( "Editors" ), -1,
                                           -1, 300, 200, 0 );
   window_setCancel( ewid, menu_editors_close );
   window_addButtonKey( ewid, 20, 120, 260, BUTTON_HEIGHT, "btnUniverse",
                        _( "&Universe Map" ), menu_editors_universe, SDLK_u );
   window_addButtonKey( ewid, 20, 70, 260, BUTTON_HEIGHT, "btnMapEdit",
                        _( "Map &Outfits" ), menu_editors_map, SDLK_o );
   window_addButtonKey( ewid, 20, 20, 260, BUTTON_HEIGHT, "btnMain",
                        _( "E&xit to Main Menu" ), menu_editors_close, SDLK_x );
   menu_open |= MENU_EDITORS;
}

static void menu_editors_close( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
   menu_open &= ~MENU_EDITORS;
   menu_main();
}

int menu_askQuit( void )
{
   int bare = ( menu_open & ( MENU_MAIN | MENU_OPTIONS | MENU_LOAD ) ) ==
              MENU_MAIN;
   if ( !bare && !menu_isOpen( MENU_ASKQUIT ) ) {
      menu_open |= MENU_ASKQUIT;
      if ( dialogue_YesNoRaw( _( "Quit Kelvaran" ),
                              _( "Are you sure you want to quit Kelvaran?" ) ) ==
           0 ) {
         menu_open &= ~MENU_ASKQUIT;
         qlua_quitDeclined();
         return 0;
      }
   }
   /* The quit is decided before the game is saved: a window the save
    * opens (its alert when it fails) is shown, but no modal loop holds
    * the game from here on.  Waiting there, each further request saved
    * and failed again, and the game never ended. */
   quit = 1;
   menu_saveLanded();
   return 1;
}
