/*
 * Options: the options window with its Gameplay, Video and Audio tabs, OK
 * and Cancel, and the video-mode switch.  The Input tab is in
 * options_keybind.cpp.
 *
 * Some settings preview while the window is open (gamma, colour blindness,
 * scaling, zoom, background brightness, volumes): their operations write the
 * configuration at once, and Cancel puts back what the Video tab saw when it
 * was built.  Everything else is read from the widgets by OK.
 */
#include "options.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <physfs.h>

#include "background.h"
#include "colour.h"
#include "conf.h"
#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "gui.h"
#include "log.h"
#include "map_overlay.h"
#include "menu.h"
#include "music.h"
#include "nebula.h"
#include "opengl.h"
#include "player.h"
#include "qorv.h"
#include "render.h"
#include "sound.h"
#include "space.h"
#include "toolkit.h"

// Builds the tabbed options window and moves values between its widgets, the global conf and the
// running engine. menu_options_button creates the window, stores its id and page ids in opt_wid
// and opt_windows, then fills the pages; code that may run without the window tests those two
// first. Widgets are found by name, so the strings used when building a page must match those in
// its callbacks, defaults and save function. OK saves Gameplay, Audio and then Video, which can
// refuse and keep the window open. opt_setVideoMode applies a mode, asks whether to keep it, and
// calls itself once to go back.
#define OPT_WIN_W 720
#define OPT_WIN_H 640
#define OPT_W     OPT_WIN_W        /* Page width. */
#define OPT_H     ( OPT_WIN_H - 30 ) /* Page height: the tab bar takes 30. */
#define OPT_BTN_W 200
// Half the width after three margins of 20: (720 - 60) / 2 = 330. It serves both as a column's
// width and as the x where the right column of the Gameplay page starts.
#define OPT_COL   ( ( OPT_W - 60 ) / 2 )

#define OPT_STARS_DEFAULT 1000
#define OPT_LANG_MAX      128
#define OPT_COLORBLIND_MODES 8

// The values index both opt_names and opt_windows. Input must stay after Audio, because
// opt_needRestart walks from Gameplay to Audio and expects a restart note on each of those pages.
enum { OPT_GAMEPLAY = 0, OPT_VIDEO, OPT_AUDIO, OPT_INPUT, OPT_TABS };

unsigned int opt_wid     = 0; /* Whole run. */
// Set once a changed setting needs a restart and not cleared here, so a window opened later shows
// the note again.
int          opt_restart = 0; /* Whole run. */

static unsigned int *opt_windows = NULL; /* Page windows, owned by the tabbed window. */
// N_ only marks the texts for translation; menu_options_button translates them each time it opens
// the window.
static const char   *opt_names[OPT_TABS] = { N_( "Gameplay" ), N_( "Video" ),
                                             N_( "Audio" ), N_( "Input" ) };

/* Values the Video tab saw when it was last built; Cancel restores them.
 * Before the first opening the scale is 0, so that any mode change lays
 * the screen out again. */
static double opt_orig_scalefactor      = 0.;
// The simulator's switch and mode are written to conf by their callbacks, so Cancel needs these
// copies to undo them.
static int    opt_orig_colorblind       = 0;
static int    opt_orig_colorblind_mode  = 0;
static double opt_orig_bg_brightness    = 0.;
static double opt_orig_gamma_correction = 0.;
static double opt_orig_zoom_far         = 0.;
static double opt_orig_zoom_near        = 0.;

/* Characters the size and frame-rate boxes never take. */
#define OPT_FILTER_SIGNS "[]{}()-=*/\\'\"~<>!#$%^&|_@`"
// The lowercase x is left out of the refused letters on purpose of the format: "1280x720" can be
// typed, while "1280X720" cannot.
static const char opt_filterRes[] =
   "abcdefghijklmnopqrstuvwyzABCDEFGHIJKLMNOPQRSTUVWXYZ" OPT_FILTER_SIGNS;
static const char opt_filterFPS[] =
   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ" OPT_FILTER_SIGNS;

// The position in this table is the mode number itself: the list's selection goes straight into
// conf.colorblind_mode and on to gl_colorblind. Reordering the names would change what a stored
// configuration means.
static const char *opt_colorblindNames[OPT_COLORBLIND_MODES] = {
   N_( "Rod monochromacy" ), N_( "Cone monochromacy" ), N_( "Protanopia" ),
   N_( "Deuteranopia" ),     N_( "Tritanopia" ),        N_( "Protanomaly" ),
   N_( "Deuteranomaly" ),    N_( "Tritanomaly" ) };

static void opt_gameplay( unsigned int wid );
static void opt_video( unsigned int wid );
static void opt_audio( unsigned int wid );

/* Rounds to two decimals, halves away from zero. */
static double opt_round2( double v )
{
   // For example 1.236 becomes 123.6, rounds to 124 and gives 1.24. Both zoom limits pass through
   // here, so equal fader positions compare equal in the zoom callbacks.
   return round( v * 100. ) * 0.01;
}

/* A copy of a text for a list that takes ownership. */
static char *opt_strdup( const char *s )
{
   return strdup( s );
}

/* Writes a formatted label into a text widget. */
static void opt_label( unsigned int wid, const char *name, const char *fmt,
                       double v )
{
   char buf[128];
   // fmt must hold exactly one conversion for a double, with literal percent signs doubled. A text
   // longer than 127 bytes is cut, not overrun.
   snprintf( buf, sizeof( buf ), fmt, v );
   window_modifyText( wid, name, buf );
}

/*
 * Opening and closing.
 */

/* Runs however the window goes, so the open bit and the id never outlive it. */
static void opt_onClose( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   opt_wid     = 0;
   // The tabbed window owns the array, so the pointer is only dropped here, not freed. Null is
   // what opt_needRestart, opt_resize and opt_OK test before touching a page.
   opt_windows = NULL;
   menu_open &= ~MENU_OPTIONS;
}

void menu_options_button( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   // A second press while the window is open does nothing, so there is never a second set of pages
   // competing for opt_wid and opt_windows.
   if ( opt_wid != 0 && window_exists( "wdwOptions" ) )
      return;
   opt_wid = window_createFlags( "wdwOptions", _( "Options" ), -1, -1,
                                 OPT_WIN_W, OPT_WIN_H, 0 );
   // Cancelling the window takes the same path as the Cancel button, so previewed settings are
   // restored. opt_onClose is separate and only resets the module's own state.
   window_setCancel( opt_wid, opt_close );
   window_setClose( opt_wid, opt_onClose );

   const char *names[OPT_TABS];
   for ( int i = 0; i < OPT_TABS; i++ )
      names[i] = _( opt_names[i] );
   // The result must be stored before the pages are filled: opt_video calls opt_resize, which
   // returns without writing the resolution box while opt_windows is null.
   opt_windows = window_addTabbedWindow( opt_wid, -1, -1, -1, -1, "tabOpt",
                                         OPT_TABS, names, 0 );
   if ( opt_windows == NULL ) {
      window_destroy( opt_wid );
      return;
   }
   opt_gameplay( opt_windows[OPT_GAMEPLAY] );
   opt_video( opt_windows[OPT_VIDEO] );
   opt_audio( opt_windows[OPT_AUDIO] );
   opt_keybinds( opt_windows[OPT_INPUT] );

   // A restart asked for earlier in the run is shown again. This must wait until the pages exist,
   // since the note is written into their txtRestart widgets.
   if ( opt_restart )
      opt_needRestart();
   menu_open |= MENU_OPTIONS;
}

void opt_needRestart( void )
{
   // The flag is set before the check for the window, so a request made while the options are
   // closed is remembered and shown at the next opening.
   opt_restart = 1;
   if ( opt_wid == 0 || opt_windows == NULL )
      return;
   const char *s = _( "Restart Kelvaran for changes to take effect." );
   // Stops at Audio because opt_pageCommon, which adds txtRestart, is used in this module for
   // these three pages only.
   for ( int i = OPT_GAMEPLAY; i <= OPT_AUDIO; i++ )
      window_modifyText( opt_windows[i], "txtRestart", s );
}

/* The buttons and the restart note every page but Input has. */
static void opt_pageCommon( unsigned int wid,
                            void ( *defaults )( unsigned int, const char * ) )
{
   window_addButton( wid, -20, 20, OPT_BTN_W, "btnClose", _( "O&K" ), opt_OK,
                     SDLK_k );
   // Each button sits one width and a gap of 20 further from the right edge: the offsets are -20,
   // -240 and -460. The last button thus ends 660 from the right, within the page's 720.
   window_addButton( wid, -20 - OPT_BTN_W - 20, 20, OPT_BTN_W, "btnCancel",
                     _( "&Cancel" ), opt_close, SDLK_c );
   window_addButton( wid, -20 - 2 * ( OPT_BTN_W + 20 ), 20, OPT_BTN_W,
                     "btnDefaults", _( "&Defaults" ), defaults, SDLK_d );
   // Created empty; opt_needRestart fills it in, possibly long after the page was built.
   window_addText( wid, 20, 50, OPT_W - 40, 30, 0, "txtRestart", &gl_smallFont,
                   NULL, NULL );
}

/* A centred label over a fader and the fader itself. */
static void opt_addFader( unsigned int wid, int x, int y, int w, int label_dy,
                          const char *txt, const char *fad, double min,
                          double max, double value,
                          void ( *op )( unsigned int, const char * ) )
{
   window_addText( wid, x, y, w, 20, 1, txt, &gl_smallFont, NULL, NULL );
   // The fader goes label_dy below its label, since y is negative and counts down from the top: a
   // label at -95 with 20 puts the fader at -115. The op finds its label by a fixed name, so txt
   // must match the one it writes.
   window_addFader( wid, x, y - label_dy, w, 20, fad, min, max, value, op );
}

/*
 * Gameplay page.
 */

static void opt_setGameSpeed( unsigned int wid, const char *str )
{
   opt_label( wid, "txtGameSpeed", _( "Base Game Speed: %.0f%%" ),
              window_getFaderValue( wid, str ) * 100. );
}

/* Time compression aims for multiples of 25 mAU/s. */
static double opt_tcVelocity( double v )
{
   // Dividing by 25 is done as a multiplication by 0.04: 2510 gives 100.4, rounds to 100 and
   // becomes 2500. The label and opt_gameplaySave both use this, so the player sees the value that
   // will be stored.
   return round( v * 0.04 ) * 25.;
}

static void opt_setTCVelocity( unsigned int wid, const char *str )
{
   opt_label( wid, "txtTCVelocity", _( "TC Velocity: %.0f\u00a0mAU/s" ),
              opt_tcVelocity( window_getFaderValue( wid, str ) ) );
}

static void opt_setTCMax( unsigned int wid, const char *str )
{
   // The fader holds a multiplier and the label shows the gain over normal speed: 1 reads +0%, 3
   // reads +200% and 201 reads +20000%.
   opt_label( wid, "txtTCMax", _( "TC Max: %+.0f%%" ),
              ( round( window_getFaderValue( wid, str ) ) - 1. ) * 100. );
}

static void opt_setAutonavResetSpeed( unsigned int wid, const char *str )
{
   double v = window_getFaderValue( wid, str );
   // The two ends of the range are special cases with their own texts. Only values strictly
   // between them are a shield percentage, so 0.5 reads as 50% Shield.
   if ( v >= 1. )
      window_modifyText( wid, "txtResetThreshold",
                         _( "TC Reset Threshold: Enemy Presence" ) );
   else if ( v > 0. )
      opt_label( wid, "txtResetThreshold",
                 _( "TC Reset Threshold: %.0f%% Shield" ), v * 100. );
   else
      window_modifyText( wid, "txtResetThreshold",
                         _( "TC Reset Threshold: Armor Damage" ) );
}

/* The plain switches of the Gameplay page: widget, label, setting, row, default. */
static const struct {
   const char *name;
   const char *label;
   // A pointer to the member of conf, which lets one table drive the creation, the defaults and
   // the saving. A new switch needs only a row here, provided its y falls in a range opt_gameplay
   // asks for.
   int PlayerConf::*field;
   // Negative, counted down from the top of the page, and also the key by which
   // opt_addGameplayChecks selects rows.
   int         y;
   int         def;
} opt_gameplayChecks[] = {
   { "chkZoomManual", N_( "Enable manual zoom control" ),
     &PlayerConf::zoom_manual, -155, 0 },
   { "chkAfterburn", N_( "Enable double-tap afterburn" ),
     &PlayerConf::doubletap_afterburn, -180, 0 },
   { "chkFollow", N_( "Enable right-click pilot follow" ),
     &PlayerConf::rightclick_follow, -205, 1 },
   { "chkCompress", N_( "Enable saved game compression" ),
     &PlayerConf::save_compress, -230, 1 },
   { "chkIgnorePassive", N_( "Ignore passive enemy presence" ),
     &PlayerConf::autonav_ignore_passive, -460, 1 },
};
#define OPT_NGAMEPLAYCHECKS                                                    \
   ( sizeof( opt_gameplayChecks ) / sizeof( opt_gameplayChecks[0] ) )

/* Adds the switches whose rows lie in [lo, hi], top to bottom for the focus order. */
static void opt_addGameplayChecks( unsigned int wid, int lo, int hi )
{
   // Widgets are created in table order, so the table must be kept from the highest row to the
   // lowest for the focus to move down the page.
   for ( size_t i = 0; i < OPT_NGAMEPLAYCHECKS; i++ )
      if ( opt_gameplayChecks[i].y >= lo && opt_gameplayChecks[i].y <= hi )
         window_addCheckbox( wid, OPT_COL, opt_gameplayChecks[i].y, 370, 20,
                             opt_gameplayChecks[i].name,
                             _( opt_gameplayChecks[i].label ), NULL,
                             conf.*opt_gameplayChecks[i].field );
}

/* The language list: "system", "en", then the pack's translations. */
static void opt_addLanguages( unsigned int wid, int x, int y, int w, int h )
{
   // The array and each copied text go to the list widget, so nothing is freed here. Two slots are
   // taken by the fixed entries, which leaves 126 for folders found under "gettext".
   char **items = (char **)calloc( OPT_LANG_MAX, sizeof( char * ) );
   int    n     = 0;
   items[n++]   = opt_strdup( _( "system" ) );
   items[n++]   = opt_strdup( "en" );
   char **dirs  = PHYSFS_enumerateFiles( "gettext" );
   /* More translations than the list holds are left out; the player can
    * still name one in "conf.lua". */
   for ( char **d = dirs; d != NULL && *d != NULL && n < OPT_LANG_MAX; d++ )
      items[n++] = opt_strdup( *d );
   PHYSFS_freeList( dirs );
   // Position 0 stands for no chosen language. The search starts at 1 because entry 0 is a
   // translated word and not a language code; without a match the selection stays at 0.
   int sel = 0;
   if ( conf.language != NULL )
      for ( int i = 1; i < n; i++ )
         if ( strcmp( items[i], conf.language ) == 0 ) {
            sel = i;
            break;
         }
   window_addList( wid, x, y, w, h, "lstLanguage", items, n, sel, NULL, NULL );
}

/* "qdata: " and the search path, cut when it does not fit. */
static void opt_qdataText( char *buf, size_t len )
{
   char **path = PHYSFS_getSearchPath();
   // snprintf returns the length the full text would have had, even when it was cut. The loop
   // relies on that: once l reaches len it stops, so len - l never wraps around to a huge size.
   size_t l    = snprintf( buf, len, _( "qdata: %s" ),
                           ( path != NULL && path[0] != NULL ) ? path[0] : "" );
   for ( char **p = ( path != NULL && path[0] != NULL ) ? path + 1 : NULL;
         p != NULL && *p != NULL && l < len; p++ )
      l += snprintf( buf + l, len - l, ":%s", *p );
   // PhysFS allocates the list for the caller, so it is released here once its entries have been
   // copied into buf.
   PHYSFS_freeList( path );
}

static void opt_gameplay( unsigned int wid )
{
   const int W = OPT_W, H = OPT_H, c = OPT_COL;
   opt_pageCommon( wid, opt_gameplayDefaults );

   window_addText( wid, 20, -35, W - 40, 20, 1, "txtVersion", &gl_smallFont,
                   NULL, menu_versionHuman() );
   char buf[4096];
   opt_qdataText( buf, sizeof( buf ) );
   window_addText( wid, 20, -55, W - 40, 20, 1, "txtQdata", &gl_smallFont,
                   NULL, buf );

   window_addText( wid, 20, -95, c - 40, 20, 0, "txtLanguage", NULL, NULL,
                   _( "Language" ) );
   opt_addLanguages( wid, 20, -125, c - 40, 240 );
   window_addText( wid, 20, -385, c - 40, 20, 0, "txtCompile", NULL, NULL,
                   _( "Compilation Flags" ) );
   window_addText( wid, 20, -415, c - 40, H - 435, 0, "txtFlags",
                   &gl_smallFont, &cFontOrange, "Linux\nUsing LuaJIT\n" );

   opt_addFader( wid, c, -95, 370, 20, "txtGameSpeed", "fadGameSpeed", 0.25,
                 1., conf.dt_mod, opt_setGameSpeed );
   // The switches are added in two calls, one for the rows above the autonav faders and one for
   // the row below them, so that creation order follows the page from top to bottom.
   opt_addGameplayChecks( wid, -230, -155 );
   window_addText( wid, c, -280, c - 90, 20, 0, "txtAutonavTCHeader", NULL,
                   NULL, _( "Autonav Time Compression" ) );
   opt_addFader( wid, c, -310, 370, 20, "txtTCVelocity", "fadTCVelocity",
                 1000., 10000., conf.compression_velocity, opt_setTCVelocity );
   opt_addFader( wid, c, -360, 370, 20, "txtTCMax", "fadTCMax", 1., 201.,
                 conf.compression_mult, opt_setTCMax );
   opt_addFader( wid, c, -410, 370, 20, "txtResetThreshold",
                 "fadResetThreshold", 0., 1., conf.autonav_abort,
                 opt_setAutonavResetSpeed );
   opt_addGameplayChecks( wid, -460, -460 );

   // Repeats the starting values through the clamping setter, after every fader and label exists.
   // A configured value outside a fader's range is thus shown at the nearest end.
   window_faderSetBoundedValue( wid, "fadGameSpeed", conf.dt_mod );
   window_faderSetBoundedValue( wid, "fadTCVelocity",
                                conf.compression_velocity );
   window_faderSetBoundedValue( wid, "fadTCMax", conf.compression_mult );
   window_faderSetBoundedValue( wid, "fadResetThreshold", conf.autonav_abort );
}

void opt_gameplayDefaults( unsigned int wid, const char *str )
{
   (void)str;
   // Changes only what the page shows. The settings reach conf when opt_gameplaySave reads the
   // widgets, so Cancel after Defaults needs no undoing on this page.
   for ( size_t i = 0; i < OPT_NGAMEPLAYCHECKS; i++ )
      window_checkboxSet( wid, opt_gameplayChecks[i].name,
                          opt_gameplayChecks[i].def );
   window_faderSetBoundedValue( wid, "fadGameSpeed", 1. );
   window_faderSetBoundedValue( wid, "fadTCVelocity", 2500. );
   window_faderSetBoundedValue( wid, "fadTCMax", 201. );
   window_faderSetBoundedValue( wid, "fadResetThreshold", 1. );
}

/* OK's share of the Gameplay page. */
static void opt_gameplaySave( unsigned int wid )
{
   int         sel  = toolkit_getListPos( wid, "lstLanguage" );
   // The first entry, "system", becomes null, which is how conf.language records that no language
   // was chosen. A missing selection is treated the same way.
   const char *lang = ( sel > 0 ) ? toolkit_getList( wid, "lstLanguage" ) : NULL;
   // Two nulls count as equal, and strcmp runs only when both texts exist. An unchanged language
   // therefore causes neither a reload nor a restart note.
   int         same = ( lang == NULL && conf.language == NULL ) ||
              ( lang != NULL && conf.language != NULL &&
                strcmp( lang, conf.language ) == 0 );
   if ( !same ) {
      free( conf.language );
      // Copied because the text returned by the list belongs to the widget, while conf.language is
      // freed by this function at the next change.
      conf.language = ( lang != NULL ) ? strdup( lang ) : NULL;
      gettext_setLanguage( conf.language );
      opt_needRestart();
   }

   for ( size_t i = 0; i < OPT_NGAMEPLAYCHECKS; i++ )
      conf.*opt_gameplayChecks[i].field =
         window_checkboxState( wid, opt_gameplayChecks[i].name );
   conf.dt_mod        = window_getFaderValue( wid, "fadGameSpeed" );
   conf.autonav_abort = window_getFaderValue( wid, "fadResetThreshold" );
   conf.compression_velocity =
      opt_tcVelocity( window_getFaderValue( wid, "fadTCVelocity" ) );
   // Whole multipliers only, matching the rounding in the label: 3.4 is stored as 3, which
   // opt_setTCMax shows as +200%.
   conf.compression_mult = round( window_getFaderValue( wid, "fadTCMax" ) );
   /* A running game takes the new limits at once. */
   if ( !menu_isOpen( MENU_MAIN ) ) {
      // Skipped while the main menu is open. It runs after the conf fields above are written, so
      // that the recomputed limits come from the new values.
      player_autonavResetSpeed();
      player.tc_max = player_dt_max();
   }
}

/*
 * Video page.
 */

static void opt_videoRes( unsigned int wid, const char *str )
{
   // The list is only a way to fill the box: opt_videoSave reads the box and never the list, so a
   // typed size wins over the selected one.
   const char *s = toolkit_getList( wid, str );
   if ( s != NULL )
      window_setInput( wid, "inpRes", s );
}

/* The display's modes as "WxH", first occurrence kept, 1280x720 always there. */
static int opt_resolutions( char ***out )
{
   char buf[32];
   int  display = ( gl_screen.window != NULL )
                     ? SDL_GetWindowDisplayIndex( gl_screen.window )
                     : 0;
   int  n       = SDL_GetNumDisplayModes( display < 0 ? 0 : display );
   // SDL reports a failure as a negative count. Treating it as 0 still yields a usable list,
   // holding just the default size.
   if ( n < 0 )
      n = 0;
   // One slot more than there are modes, because the default size may have to be added. The caller
   // passes the array and its texts on to the list widget.
   char **items = (char **)calloc( n + 1, sizeof( char * ) );
   int    k     = 0, have_default = 0;
   for ( int i = 0; i < n; i++ ) {
      SDL_DisplayMode mode;
      if ( SDL_GetDisplayMode( display, i, &mode ) != 0 )
         continue;
      if ( mode.w == RESOLUTION_W_DEFAULT && mode.h == RESOLUTION_H_DEFAULT )
         have_default = 1;
      snprintf( buf, sizeof( buf ), "%dx%d", mode.w, mode.h );
      int dup = 0;
      // SDL lists a size once for each refresh rate or pixel format, so the same text can come up
      // repeatedly; only its first occurrence is kept.
      for ( int j = 0; j < k && !dup; j++ )
         dup = strcmp( items[j], buf ) == 0;
      if ( !dup )
         items[k++] = opt_strdup( buf );
   }
   if ( !have_default ) {
      // Shifts the entries up one place to put the default first. The extra slot from calloc makes
      // this fit even when every mode was distinct.
      memmove( items + 1, items, k * sizeof( char * ) );
      snprintf( buf, sizeof( buf ), "%dx%d", RESOLUTION_W_DEFAULT,
                RESOLUTION_H_DEFAULT );
      items[0] = opt_strdup( buf );
      k++;
   }
   *out = items;
   return k;
}

static void opt_setScaleLabel( unsigned int wid, double v )
{
   opt_label( wid, "txtScale", _( "Scaling: %.0f%%" ), opt_round2( v ) * 100. );
}

static void opt_setScalefactor( unsigned int wid, const char *str )
{
   double v         = window_getFaderValue( wid, str );
   // conf gets the new factor at once, but the screen is not laid out again here; that happens in
   // opt_setVideoMode, which compares it with opt_orig_scalefactor.
   conf.scalefactor = opt_round2( v );
   opt_setScaleLabel( wid, v );
}

static void opt_setGammaLabel( unsigned int wid, double v )
{
   opt_label( wid, "txtGamma", _( "Gamma: %.0f%%" ), opt_round2( v ) * 100. );
}

static void opt_setGamma( unsigned int wid, const char *str )
{
   double v              = window_getFaderValue( wid, str );
   // conf and the renderer both get the rounded value, so the preview shows exactly what will be
   // kept. Cancel undoes both through opt_orig_gamma_correction.
   conf.gamma_correction = opt_round2( v );
   opt_setGammaLabel( wid, v );
   render_setGamma( conf.gamma_correction );
}

static void opt_setBGBrightnessLabel( unsigned int wid, double v )
{
   opt_label( wid, "txtBGBrightness", _( "Background Brightness: %.0f%%" ),
              v * 100. );
}

static void opt_setBGBrightness( unsigned int wid, const char *str )
{
   double v           = window_getFaderValue( wid, str );
   conf.bg_brightness = v;
   opt_setBGBrightnessLabel( wid, v );
}

static void opt_setMapOverlayOpacity( unsigned int wid, const char *str )
{
   // Only the label follows this fader. The opacity itself is stored by opt_videoSave, which is
   // why Cancel has no saved original for it.
   opt_label( wid, "txtMOpacity", _( "Overlay Map Opacity: %.0f%%" ),
              window_getFaderValue( wid, str ) * 100. );
}

static void opt_setZoomNear( unsigned int wid, const char *str );

static void opt_setZoomFar( unsigned int wid, const char *str )
{
   double v      = window_getFaderValue( wid, str );
   conf.zoom_far = opt_round2( v );
   opt_label( wid, "txtZoomFar", _( "Far Zoom: %.0f%%" ), conf.zoom_far * 100. );
   // Keeps far zoom at or below near zoom by pushing the other fader along. With near at 0.8,
   // moving far to 1.5 raises near to 1.5; opt_setZoomNear then finds the two equal and does not
   // call back, which ends the mutual recursion.
   if ( conf.zoom_far > conf.zoom_near ) {
      window_faderSetBoundedValue( wid, "fadZoomNear", conf.zoom_far );
      opt_setZoomNear( wid, "fadZoomNear" );
   }
   /* The star field is laid out for the farthest zoom. */
   if ( fabs( conf.zoom_far - v ) > 1e-4 ) {
      background_initStars( cur_system != NULL ? cur_system->stars
                                               : OPT_STARS_DEFAULT );
      background_initDust();
   }
}

static void opt_setZoomNear( unsigned int wid, const char *str )
{
   double v       = window_getFaderValue( wid, str );
   conf.zoom_near = opt_round2( v );
   opt_label( wid, "txtZoomNear", _( "Near Zoom: %.0f%%" ),
              conf.zoom_near * 100. );
   // The mirror of the rule in opt_setZoomFar: lowering near below far drags far down to the same
   // value.
   if ( conf.zoom_near < conf.zoom_far ) {
      window_faderSetBoundedValue( wid, "fadZoomFar", conf.zoom_near );
      opt_setZoomFar( wid, "fadZoomFar" );
   }
}

static void opt_checkColorblind( unsigned int wid, const char *str )
{
   // Stored here and not by opt_videoSave, so this callback is the only way a change of the
   // checkbox reaches conf.
   conf.colorblind = window_checkboxState( wid, str );
   gl_colorblind( conf.colorblind, conf.colorblind_mode );
}

static void opt_videoColorblindMode( unsigned int wid, const char *str )
{
   int sel = toolkit_getListPos( wid, str );
   // Without a selection the current mode stays, as -1 is not a mode number.
   if ( sel < 0 )
      return;
   conf.colorblind_mode = sel;
   // The on/off switch is passed along with the mode, so choosing a mode while the simulator is
   // off only records it for later.
   gl_colorblind( conf.colorblind, conf.colorblind_mode );
}

static void opt_video( unsigned int wid )
{
   const int c = OPT_COL, x2 = OPT_COL + 40;
   // The originals must be taken before any widget is built, because the code further down clamps
   // and rounds conf. Taken later, Cancel would restore the adjusted values instead of the
   // configured ones.
   opt_orig_scalefactor      = conf.scalefactor;
   opt_orig_colorblind       = conf.colorblind;
   opt_orig_colorblind_mode  = conf.colorblind_mode;
   opt_orig_bg_brightness    = conf.bg_brightness;
   opt_orig_gamma_correction = conf.gamma_correction;
   opt_orig_zoom_far         = conf.zoom_far;
   opt_orig_zoom_near        = conf.zoom_near;

   opt_pageCommon( wid, opt_videoDefaults );

   window_addText( wid, 20, -60, 100, 20, 0, "txtSRes", NULL, NULL,
                   _( "Resolution" ) );
   window_addInput( wid, 20, -90, 100, 20, "inpRes", 16, 1, &gl_smallFont );
   window_setInputFilter( wid, "inpRes", opt_filterRes );
   char **res;
   int    nres = opt_resolutions( &res );
   char   want[32];
   snprintf( want, sizeof( want ), "%dx%d", conf.width, conf.height );
   // When the configured size is not among the display's modes, the first entry is selected.
   int sel = 0;
   for ( int i = 0; i < nres; i++ )
      if ( strcmp( res[i], want ) == 0 ) {
         sel = i;
         break;
      }
   window_addList( wid, 20, -120, 140, 100, "lstRes", res, nres, sel,
                   opt_videoRes, NULL );
   // Puts the window's actual size in the box, which can differ from the configured one when the
   // player has resized the window.
   opt_resize();

   window_addCheckbox( wid, 20, -240, 100, 20, "chkFullscreen",
                       _( "Fullscreen" ), NULL, conf.fullscreen );
   window_addCheckbox( wid, 20, -265, c, 20, "chkVSync", _( "Vertical Sync" ),
                       NULL, conf.vsync );
   window_addCheckbox( wid, 20, -290, c, 20, "chkMinimize",
                       _( "Minimize on fullscreen focus loss" ), NULL,
                       conf.minimize );
   window_addCheckbox( wid, 20, -330, c, 20, "chkColorblind",
                       _( "Colorblind simulator" ), opt_checkColorblind,
                       conf.colorblind );
   char **modes = (char **)calloc( OPT_COLORBLIND_MODES, sizeof( char * ) );
   for ( int i = 0; i < OPT_COLORBLIND_MODES; i++ )
      modes[i] = opt_strdup( _( opt_colorblindNames[i] ) );
   // A mode outside the table, as a hand-edited configuration may hold, selects the first entry
   // instead of a position the list does not have.
   int mode = conf.colorblind_mode;
   if ( mode < 0 || mode >= OPT_COLORBLIND_MODES )
      mode = 0;
   window_addList( wid, 20, -355, c, 100, "lstColorblindMode", modes,
                   OPT_COLORBLIND_MODES, mode, opt_videoColorblindMode, NULL );

   const char *fps  = _( "FPS Limit" );
   // The translated label's width decides where the input starts: 20 of left margin, the text,
   // then a gap of 20, hence fpsw + 40.
   int         fpsw = gl_printWidthRaw( &gl_smallFont, fps );
   window_addText( wid, 20, -475, fpsw, 20, 1, "txtSFPS", &gl_smallFont, NULL,
                   fps );
   window_addInput( wid, fpsw + 40, -475, 60, 20, "inpFPS", 4, 1,
                    &gl_smallFont );
   window_setInputFilter( wid, "inpFPS", opt_filterFPS );
   char buf[16];
   snprintf( buf, sizeof( buf ), "%d", conf.maxfps );
   window_setInput( wid, "inpFPS", buf );
   window_addCheckbox( wid, 20, -505, c, 20, "chkFPS", _( "Show FPS" ), NULL,
                       conf.showfps );

   opt_addFader( wid, x2, -60, c - 20, 20, "txtScale", "fadScale", 1., 3.,
                 conf.scalefactor, opt_setScalefactor );
   opt_addFader( wid, x2, -120, c - 20, 20, "txtGamma", "fadGamma", 0.25, 3.,
                 conf.gamma_correction, opt_setGamma );
   opt_addFader( wid, x2, -183, c - 20, 17, "txtBGBrightness",
                 "fadBGBrightness", 0., 1., conf.bg_brightness,
                 opt_setBGBrightness );
   opt_addFader( wid, x2, -240, c - 20, 20, "txtMOpacity",
                 "fadMapOverlayOpacity", 0., 1., conf.map_overlay_opacity,
                 opt_setMapOverlayOpacity );
   opt_addFader( wid, x2, -300, c - 20, 20, "txtZoomFar", "fadZoomFar", 0.1,
                 2., conf.zoom_far, opt_setZoomFar );
   opt_addFader( wid, x2, -360, c - 20, 20, "txtZoomNear", "fadZoomNear", 0.1,
                 2., conf.zoom_near, opt_setZoomNear );

   /* The faders clamp what the configuration holds. */
   conf.scalefactor   = opt_round2( window_getFaderValue( wid, "fadScale" ) );
   conf.bg_brightness = window_getFaderValue( wid, "fadBGBrightness" );
   opt_setScaleLabel( wid, conf.scalefactor );
   opt_setGammaLabel( wid, conf.gamma_correction );
   opt_setBGBrightnessLabel( wid, conf.bg_brightness );
   opt_setMapOverlayOpacity( wid, "fadMapOverlayOpacity" );
   // Calls the callbacks directly to store the clamped zooms, fill in the labels and settle the
   // order of the two. Far goes first, so a configuration with far above near raises near rather
   // than lowering far.
   opt_setZoomFar( wid, "fadZoomFar" );
   opt_setZoomNear( wid, "fadZoomNear" );
}

void opt_videoDefaults( unsigned int wid, const char *str )
{
   (void)str;
   char buf[32];
   window_checkboxSet( wid, "chkFullscreen", 0 );
   window_checkboxSet( wid, "chkVSync", 0 );
   window_checkboxSet( wid, "chkFPS", 0 );
   window_checkboxSet( wid, "chkMinimize", 1 );
   window_checkboxSet( wid, "chkColorblind", 0 );
   snprintf( buf, sizeof( buf ), "%dx%d", RESOLUTION_W_DEFAULT,
             RESOLUTION_H_DEFAULT );
   window_setInput( wid, "inpRes", buf );
   snprintf( buf, sizeof( buf ), "%d", 60 );
   window_setInput( wid, "inpFPS", buf );
   // Written directly because opt_videoSave does not read the colour blindness widgets. Cancel can
   // still undo it, since the opt_orig_ copies are untouched.
   conf.colorblind      = 0;
   conf.colorblind_mode = 0;
   toolkit_setListPos( wid, "lstColorblindMode", 0 );
   window_faderSetBoundedValue( wid, "fadScale", 1. );
   window_faderSetBoundedValue( wid, "fadGamma", 1. );
   window_faderSetBoundedValue( wid, "fadBGBrightness", 1. );
   window_faderSetBoundedValue( wid, "fadMapOverlayOpacity", 0.55 );
   window_faderSetBoundedValue( wid, "fadZoomFar", 0.5 );
   window_faderSetBoundedValue( wid, "fadZoomNear", 1. );
}

int opt_parseResolution( const char *text, int *w, int *h )
{
   int a = 0, b = 0;
   // "1024x768" reads 1024, skips "x" and reads 768; "1024 x 768" works too. "1024 768" is
   // refused: the blank in the format eats the space, and the skipped set then needs at least one
   // character that is not a digit. The outputs are written only on success.
   if ( text == NULL || sscanf( text, " %d %*[^0-9] %d", &a, &b ) != 2 ||
        a <= 0 || b <= 0 )
      return -1;
   *w = a;
   *h = b;
   return 0;
}

/* OK's share of the Video page; 0 when the window may close. */
static int opt_videoSave( unsigned int wid )
{
   int w, h;
   if ( opt_parseResolution( window_getInput( wid, "inpRes" ), &w, &h ) != 0 ) {
      dialogue_alert( "%s",
                      _( "Height/Width invalid. Should be formatted like "
                         "1024x768." ) );
      // Any nonzero result makes opt_OK keep the window open, so the player can correct the size.
      // Nothing of this page has been stored by this function yet.
      return -1;
   }
   // Must come before opt_setVideoMode, which decides from conf.scalefactor whether the screen has
   // to be laid out again.
   conf.scalefactor = window_getFaderValue( wid, "fadScale" );
   int declined     = opt_setVideoMode(
      w, h, window_checkboxState( wid, "chkFullscreen" ), 1 );
   // The mode may have been refused or put back, so the checkbox is set to the state conf ended up
   // with before the result is examined.
   window_checkboxSet( wid, "chkFullscreen", conf.fullscreen );
   if ( declined )
      return -1;

   conf.showfps     = window_checkboxState( wid, "chkFPS" );
   const char *fps  = window_getInput( wid, "inpFPS" );
   // An empty box gives 0, because atoi returns 0 when it finds no digits.
   conf.maxfps      = ( fps != NULL ) ? atoi( fps ) : 0;
   int vsync        = window_checkboxState( wid, "chkVSync" );
   // Compared first so that pressing OK without touching the switch does not ask for a restart.
   if ( vsync != conf.vsync ) {
      conf.vsync = vsync;
      opt_needRestart();
   }
   int minimize = window_checkboxState( wid, "chkMinimize" );
   if ( minimize != conf.minimize ) {
      conf.minimize = minimize;
      // Unlike vertical sync, this is handed to SDL as a hint straight away and asks for no
      // restart.
      SDL_SetHint( SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, minimize ? "1" : "0" );
   }
   conf.bg_brightness       = window_getFaderValue( wid, "fadBGBrightness" );
   conf.map_overlay_opacity = window_getFaderValue( wid, "fadMapOverlayOpacity" );
   conf.zoom_far            = opt_round2( window_getFaderValue( wid, "fadZoomFar" ) );
   conf.zoom_near           = opt_round2( window_getFaderValue( wid, "fadZoomNear" ) );
   conf.scalefactor         = opt_round2( conf.scalefactor );
   // The zoom limits have just been stored, and the star field depends on them, so stars and dust
   // are rebuilt last. Outside a system the default star count is used.
   background_initStars( cur_system != NULL ? cur_system->stars
                                            : OPT_STARS_DEFAULT );
   background_initDust();
   return 0;
}

/*
 * Audio page.
 */

/* The live volumes from the configuration. */
static void opt_applyVolumes( void )
{
   // The live level is the product of master and channel: a master of 0.5 with sound at 0.6 gives
   // 0.3. Each half is skipped when its subsystem is disabled.
   if ( !sound_disabled )
      sound_volume( conf.volume * conf.sound );
   if ( !music_disabled )
      music_al_volume( conf.volume * conf.music );
}

static void opt_setAudioLevel( unsigned int wid, const char *str )
{
   double v = window_getFaderValue( wid, str );
   // One callback serves all three faders and tells them apart by name. A change of the master
   // alters both products, so it goes through opt_applyVolumes, while the other two touch only
   // their own channel.
   if ( strcmp( str, "fadMaster" ) == 0 ) {
      conf.volume = v;
      opt_label( wid, "txtMaster", _( "Master: %.0f%%" ), v * 100. );
      opt_applyVolumes();
   } else if ( strcmp( str, "fadSound" ) == 0 ) {
      conf.sound = v;
      opt_label( wid, "txtSound", _( "Sound: %.0f%%" ), v * 100. );
      if ( !sound_disabled )
         sound_volume( conf.volume * v );
   } else {
      // Any name other than the two tested above lands here, so a further fader on this callback
      // would need its own branch before this one.
      conf.music = v;
      opt_label( wid, "txtMusic", _( "Music: %.0f%%" ), v * 100. );
      if ( !music_disabled )
         music_al_volume( conf.volume * v );
   }
}

/* Lets the player hear the level just set. */
static void opt_beep( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   // Needs working sound, a loaded sample and a valid group, since the options can be opened when
   // some of these are absent.
   if ( !sound_disabled && snd_target > 0 && player_gui_group >= 0 )
      sound_playGroup( player_gui_group, snd_target, 1 );
}

static void opt_audio( unsigned int wid )
{
   const int c = OPT_COL, x2 = OPT_COL + 40;
   opt_pageCommon( wid, opt_audioDefaults );
   window_addCheckbox( wid, 20, -60, c, 20, "chkNosound",
                       _( "Disable all sound/music" ), NULL, conf.nosound );
   window_addCheckbox( wid, 20, -85, c, 20, "chkEFX", _( "EFX (More CPU)" ),
                       NULL, conf.al_efx );
   window_addText( wid, x2, -60, c - 40, 20, 0, "txtSSoundVolume", NULL, NULL,
                   _( "Volume Levels" ) );
   opt_addFader( wid, x2, -90, c, 20, "txtMaster", "fadMaster", 0., 1.,
                 conf.volume, opt_setAudioLevel );
   // Only the master and sound faders get the test sound, which is played through a sound group
   // and so says nothing about the music level.
   window_faderScrollDone( wid, "fadMaster", opt_beep );
   opt_addFader( wid, x2, -140, c, 20, "txtSound", "fadSound", 0., 1.,
                 conf.sound, opt_setAudioLevel );
   window_faderScrollDone( wid, "fadSound", opt_beep );
   opt_addFader( wid, x2, -190, c, 20, "txtMusic", "fadMusic", 0., 1.,
                 conf.music, opt_setAudioLevel );

   // Set again once all labels exist, so that values outside 0 to 1 end up clamped on the faders.
   window_faderSetBoundedValue( wid, "fadMaster", conf.volume );
   window_faderSetBoundedValue( wid, "fadSound", conf.sound );
   window_faderSetBoundedValue( wid, "fadMusic", conf.music );
}

void opt_audioDefaults( unsigned int wid, const char *str )
{
   (void)str;
   window_checkboxSet( wid, "chkNosound", 0 );
   window_checkboxSet( wid, "chkEFX", 1 );
   window_faderSetBoundedValue( wid, "fadMaster", 1. );
   window_faderSetBoundedValue( wid, "fadSound", 0.6 );
   window_faderSetBoundedValue( wid, "fadMusic", 0.8 );
}

/* OK's share of the Audio page. */
static void opt_audioSave( unsigned int wid )
{
   int nosound = window_checkboxState( wid, "chkNosound" );
   if ( nosound != conf.nosound ) {
      // Sound is not started or stopped here: the choice is stored and the restart note tells the
      // player when it will apply.
      conf.nosound = nosound;
      opt_needRestart();
   }
   int efx = window_checkboxState( wid, "chkEFX" );
   if ( efx != conf.al_efx ) {
      conf.al_efx = efx;
      opt_needRestart();
   }
   // The faders' callbacks already store these levels; reading them once more makes conf agree
   // with what the page shows when OK is pressed.
   conf.volume = window_getFaderValue( wid, "fadMaster" );
   conf.sound  = window_getFaderValue( wid, "fadSound" );
   conf.music  = window_getFaderValue( wid, "fadMusic" );
}

/*
 * OK and Cancel.
 */

void opt_OK( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   if ( opt_wid == 0 || opt_windows == NULL )
      return;
   // Remembers whether a restart was already due, so the dialogue appears only when this press of
   // OK is the first to need one.
   int r = opt_restart;
   opt_gameplaySave( opt_windows[OPT_GAMEPLAY] );
   opt_audioSave( opt_windows[OPT_AUDIO] );
   // Video goes last because it alone can refuse. The other two pages are stored by then, and stay
   // stored even if the window remains open.
   int ret = opt_videoSave( opt_windows[OPT_VIDEO] );
   if ( opt_restart && !r )
      dialogue_msgRaw( _( "Warning" ),
                       _( "Restart Kelvaran for changes to take effect." ) );
   // opt_wid is read again because opt_onClose may have cleared it while the dialogues above were
   // shown.
   if ( ret == 0 && opt_wid != 0 )
      window_destroy( opt_wid );
}

void opt_close( unsigned int wid, const char *str )
{
   (void)wid;
   (void)str;
   /* The volume faders wrote the configuration live: their levels stay. */
   opt_applyVolumes();

   conf.colorblind      = opt_orig_colorblind;
   conf.colorblind_mode = opt_orig_colorblind_mode;
   gl_colorblind( conf.colorblind, conf.colorblind_mode );

   conf.scalefactor      = opt_orig_scalefactor;
   conf.gamma_correction = opt_orig_gamma_correction;
   conf.bg_brightness    = opt_orig_bg_brightness;
   conf.zoom_far         = opt_orig_zoom_far;
   conf.zoom_near        = opt_orig_zoom_near;
   // conf alone does not change the picture: the renderer has to be told the restored gamma, just
   // as gl_colorblind is told the restored simulator state.
   render_setGamma( conf.gamma_correction );

   // Closing leads to opt_onClose, which clears opt_wid. The test lets this function run without a
   // window and still restore the settings.
   if ( opt_wid != 0 )
      window_destroy( opt_wid );
}

/*
 * Video mode.
 */

/* The window's size (the display mode's when full screen with mode setting) and state. */
static void opt_getMode( int *w, int *h, int *fullscreen )
{
   *fullscreen = ( SDL_GetWindowFlags( gl_screen.window ) & SDL_WINDOW_FULLSCREEN ) != 0;
   SDL_DisplayMode mode;
   // Only with real mode setting does the display mode give the size asked for. In a window, in
   // desktop full screen, or when SDL cannot tell the mode, the window's own size is used.
   if ( *fullscreen && conf.modesetting &&
        SDL_GetWindowDisplayMode( gl_screen.window, &mode ) == 0 ) {
      *w = mode.w;
      *h = mode.h;
   } else
      SDL_GetWindowSize( gl_screen.window, w, h );
}

void opt_resize( void )
{
   // opt_setVideoMode calls this whether or not the options are open, so without the page or the
   // SDL window there is simply nothing to update.
   if ( opt_wid == 0 || opt_windows == NULL || gl_screen.window == NULL )
      return;
   int  w, h, f;
   char buf[32];
   opt_getMode( &w, &h, &f );
   snprintf( buf, sizeof( buf ), "%dx%d", w, h );
   window_setInput( opt_windows[OPT_VIDEO], "inpRes", buf );
}

/* Rebuilds everything sized by the screen. */
static void opt_relayout( void )
{
   // Must be first: the code below reads gl_screen, such as logical_h for the position of the
   // frame-rate text.
   gl_resize();
   background_initStars( cur_system != NULL ? cur_system->stars
                                            : OPT_STARS_DEFAULT );
   background_initDust();
   fps_x = 15.;
   // Leaves 15 above a line of text: with a logical height of 720 and a font height of 12, y is
   // 693.
   fps_y = (double)gl_screen.logical_h - gl_defFont.h - 15.;
   // A loaded interface is torn down and loaded again so that it is built for the new size. With
   // no name to load, it stays unloaded.
   if ( gui_isLoaded() ) {
      const char *name = gui_pick();
      gui_cleanup();
      if ( name != NULL )
         gui_load( name );
   }
   if ( ovr_isOpen() )
      ovr_refresh();
   toolkit_reposition();
   if ( menu_isOpen( MENU_MAIN ) )
      menu_main_resize();
   nebu_resize();
}

static const char *opt_modeName( int fullscreen )
{
   return fullscreen ? _( "fullscreen" ) : _( "windowed" );
}

int opt_setVideoMode( int w, int h, int fullscreen, int confirm )
{
   // Without a window no mode can be set; the result 1 tells opt_videoSave that the request was
   // not carried out.
   if ( gl_screen.window == NULL )
      return 1;
   int old_w, old_h, old_f;
   // Saved along with the old mode, because the nested call that goes back may itself set the
   // flag.
   int old_explicit = conf.explicit_size;
   opt_getMode( &old_w, &old_h, &old_f );
   // gl_setupFullscreen takes no arguments, so the wanted mode has to be in conf before it is
   // called. The old mode must already have been read by then, since this call can change it.
   conf.width      = w;
   conf.height     = h;
   conf.fullscreen = fullscreen;
   int s           = gl_setupFullscreen();
   int resized     = ( w != old_w || h != old_h );
   if ( resized && !fullscreen && s == 0 ) {
      // A maximised window is restored first, so that the requested size can take effect instead
      // of the maximised one.
      if ( SDL_GetWindowFlags( gl_screen.window ) & SDL_WINDOW_MAXIMIZED )
         SDL_RestoreWindow( gl_screen.window );
      SDL_SetWindowSize( gl_screen.window, w, h );
      SDL_SetWindowPosition( gl_screen.window, SDL_WINDOWPOS_CENTERED,
                             SDL_WINDOWPOS_CENTERED );
   }
   int dw, dh;
   // The drawable is measured in pixels, which on a high-density display can be more than the
   // window size. gl_screen still holds the previous measurements here, so the comparison below
   // detects a real change.
   SDL_GL_GetDrawableSize( gl_screen.window, &dw, &dh );
   opt_resize();
   if ( conf.scalefactor != opt_orig_scalefactor || dw != gl_screen.pixel_w ||
        dh != gl_screen.pixel_h )
      opt_relayout();
   int new_w, new_h, new_f;
   // Read back rather than assumed: the system may grant another size or state than was asked for,
   // and the question below should name what is really running.
   opt_getMode( &new_w, &new_h, &new_f );

   if ( confirm ) {
      // Either the switch failed or the window did not reach the wanted state, so the stored
      // setting is left to apply at the next start.
      if ( s != 0 || new_f != fullscreen )
         opt_needRestart();
      // Pressing OK without a change of mode asks nothing. The question is put only when the
      // switch failed, another size was requested or the full-screen state differs from before.
      if ( s != 0 || resized || new_f != old_f ) {
         int keep = dialogue_YesNo( _( "Keep Video Settings" ),
                                    _( "Do you want to keep running at %d×%d "
                                       "%s?" ),
                                    new_w, new_h, opt_modeName( new_f ) );
         if ( keep != 1 ) {
            // Goes back through the same steps, with confirm at 0 so that no second question is
            // asked and the recursion ends after one level. This also returns conf.width,
            // conf.height and conf.fullscreen to the old mode.
            opt_setVideoMode( old_w, old_h, old_f, 0 );
            /* Going back is no choice of size by the player. */
            conf.explicit_size = old_explicit;
            dialogue_msg( _( "Video Settings Restored" ),
                          _( "Resolution reset to %d×%d %s." ), old_w, old_h,
                          opt_modeName( conf.fullscreen ) );
            return 1;
         }
      }
   }
   // Only a request for a different size counts as choosing one; switching full screen on or off
   // at the same size leaves the flag as it was.
   if ( resized )
      conf.explicit_size = 1;
   return 0;
}
