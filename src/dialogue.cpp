/*
 * Modal dialogues.
 *
 * A dialogue keeps its done flag (and any answer) on its own call frame and
 * hands the flag's address to its window; the buttons' actions write
 * through the window's done field, and toolkit_loop runs frames until the
 * flag is non-zero.  Loops nest: an action may open another dialogue, whose
 * loop runs inside the outer one's event dispatch.
 */
#include "dialogue.h"

#include <algorithm>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "gettext.h"
#include "input.h"
#include "log.h"
#include "map.h"
#include "menu.h"
#include "opengl.h"
#include "opengl_tex.h"
#include "qlua.h"
#include "qlua_gfx.h"
#include "qorv.h"
#include "toolkit.h"

/* Formats the variable arguments after fmt into the array buf. */
#define DIALOGUE_FORMAT( buf, fmt )                                            \
   do {                                                                        \
      va_list ap;                                                              \
      va_start( ap, fmt );                                                     \
      vsnprintf( buf, sizeof( buf ), fmt, ap );                                \
      va_end( ap );                                                            \
   } while ( 0 )

int dialogue_open         = 0;  /* Whole run. */
int dialogue_listSelected = -1; /* Whole run. */

/* The open text-input dialogue and the list dialogue's side panel. */
typedef struct InputDialogue_ {
   unsigned int           input_wid;  /* 0 when no input dialogue is open. */
   int                    x, y, w, h; /* Side-panel geometry. */
   dialogue_panelSelect_t item_select_cb;
} InputDialogue;
static InputDialogue input_dialogue; /* While a dialogue runs. */

/* Set once the nesting cap was warned about; cleared when a dialogue
 * closes, so that a flood is told once for each time the cap is met
 * again (whole run). */
static int dialogue_warnedFull = 0;

static unsigned int choice_wid    = 0;    /* Open choice window, 0 when closed. */
static char        *choice_result = NULL; /* Label chosen, owned. */
static int          choice_nopts  = 0;    /* Option buttons still to place. */

/* The done flag stored in a window, or null (warns for a missing window). */
static int *dialogue_doneOf( unsigned int wid )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return NULL;
   return (int *)wdw->done;
}

/*
 * Sleeps the rest of a 30 Hz frame that began at start.  The frame's whole
 * length, sleep included, goes to dt, and the next frame begins where this
 * one's sleep ended: a frame never counts the previous frame's sleep as its
 * own work.
 */
Uint32 dialogue_frameCap( Uint32 start, double *dt )
{
   const Uint32 frame = 1000 / 30;
   Uint32       now   = qorv_ticks();
   if ( now - start < frame ) {
      qorv_sleepFor( (double)( frame - ( now - start ) ) / 1000. );
      now = qorv_ticks();
   }
   *dt = (double)( now - start ) / 1000.;
   return now;
}

/*
 * A script can open a dialogue from a hook that runs every frame of the
 * dialogue's own loop, each one a loop inside the last: without a cap the
 * nesting (and the C stack) grows by one every frame without an end.
 */
int dialogue_refused( void )
{
   if ( dialogue_open < DIALOGUE_OPEN_MAX )
      return 0;
   WARN_ONCE( dialogue_warnedFull,
              "%d dialogues are open inside one another, the most that may be: no further one opens until they close.",
              DIALOGUE_OPEN_MAX );
   return 1;
}

int toolkit_loop( int *done, dialogue_update_t *du )
{
   int    ret   = 0;
   Uint32 start = qorv_ticks();
   /* The script call that opened the dialogue, if any, waits for the player
    * and does no work meanwhile. */
   QluaPause pause;
   qlua_budgetPause( &pause );
   /* Nor does it draw: the frames meanwhile go to the screen, not into a
    * canvas it selected, and under no scissor box or blend mode it set. */
   GfxAside aside;
   gfx_setAside( &aside );
   toolkit_delayCounter++;
   dialogue_open++;
   *done = 0;

   while ( toolkit_open && !quit ) {
      SDL_Event event;
      main_loop( 0 );

      while ( !quit && SDL_PollEvent( &event ) ) {
         if ( event.type == SDL_QUIT ) {
            if ( menu_askQuit() ) {
               quit  = 1;
               ret   = 1;
               *done = 1;
               break;
            }
            /* Declined: the request goes on like any other event. */
         } else if ( event.type == SDL_WINDOWEVENT &&
                     event.window.event == SDL_WINDOWEVENT_RESIZED ) {
            qorv_resize();
            continue;
         }
         input_handle( &event );
      }

      double dt;
      Uint32 now = dialogue_frameCap( start, &dt );

      if ( du != NULL && du->update( dt, du->data ) ) {
         /* The custom event record sat in the done field while the
          * dialogue ran; give the window its flag back before it goes. */
         Window *wdw = window_wget( du->wid );
         if ( wdw != NULL ) {
            wdw->done = done;
            window_destroy( du->wid );
         }
         *done = 1;
      }

      if ( *done )
         break;
      start = now;
   }

   dialogue_open--;
   if ( dialogue_open < 0 )
      WARN( "Dialogue counter not in sync!" );
   /* A dialogue closed: room for one more, and a new refusal is news. */
   dialogue_warnedFull = 0;
   gfx_takeBack( &aside );
   qlua_budgetResume( &pause );
   return ret;
}

/* Whether the script call a dialogue is opened for was stopped while its
 * text was measured (measuring charges the call as it goes): the dialogue
 * is then not opened, and the call ends with its error once it returns. */
static int dialogue_cutShort( void )
{
   return qlua_chargeQuiet( 0. );
}

const Font *dialogue_getSize( const char *caption, const char *text, int *w,
                              int *h )
{
   const Font *font = &gl_defFont;
   int         cw   = ( caption != NULL ) ? gl_printWidthRaw( font, caption ) : 0;
   int         tw   = ( text != NULL ) ? gl_printWidthRaw( font, text ) : 0;

   int width = ( tw <= 259 ) ? 300 : std::min( tw, 760 ) + 40;
   width     = std::max( width, cw + 40 );
   width     = std::min( width, gl_screen.logical_w );
   int wrap  = (int)( width - 40 );

   int height = gl_printHeightRaw( font, wrap, text );

   /* A tall narrow block reads badly: make it at least as wide as it is
    * tall and wrap again. */
   if ( height == 0 || fabs( (double)width / (double)height * 0.75 ) > 0.3 ) {
      if ( width < height ) {
         /* No wider than the screen, however tall the text. */
         width = std::max( width, std::min( height, gl_screen.logical_w ) );
         wrap  = width - 40;
      }
      height = gl_printHeightRaw( font, wrap, text );
   }

   *w = width;
   *h = height;
   return font;
}

/* Caption-dependent top offset of the text: -40 under a caption, -20 without. */
static int dialogue_textTop( const char *caption )
{
   return ( caption != NULL && caption[0] != '\0' ) ? -40 : -20;
}

/* Extra window height over the text: 110 with a caption, 90 without. */
static int dialogue_msgExtra( const char *caption )
{
   return ( caption != NULL && caption[0] != '\0' ) ? 110 : 90;
}

int dialogue_msgRaw( const char *caption, const char *msg )
{
   if ( dialogue_refused() )
      return 0;
   int         w, h;
   int         done = 0;
   const Font *font = dialogue_getSize( caption, msg, &w, &h );
   if ( dialogue_cutShort() )
      return 0;
   unsigned int wid = window_createFlags( "dlgMsg", caption, -1, -1, w,
                                          h + dialogue_msgExtra( caption ), 0 );
   window_setDone( wid, &done );
   window_addText( wid, 20, dialogue_textTop( caption ), w - 40, h, 0, "txtMsg",
                   font, NULL, msg );
   window_addButtonKey( wid, ( w - 120 ) / 2, 20, 120, 30, "btnOK", _( "OK" ),
                        dialogue_close, 0 );
   return toolkit_loop( &done, NULL );
}

void dialogue_msg( const char *caption, const char *fmt, ... )
{
   if ( fmt == NULL )
      return;
   char msg[4096];
   DIALOGUE_FORMAT( msg, fmt );
   dialogue_msgRaw( caption, msg );
}

void dialogue_alert( const char *fmt, ... )
{
   if ( fmt == NULL )
      return;
   char msg[1024];
   DIALOGUE_FORMAT( msg, fmt );
   dialogue_msgRaw( _( "Alert" ), msg );
}

void dialogue_msgImgRaw( const char *caption, const char *msg, const char *img,
                         int width, int height )
{
   if ( dialogue_refused() )
      return;
   char path[PATH_MAX];
   snprintf( path, sizeof( path ), "gfx/%s", img );
   Texture *gfx = gl_newImage( path, 0 );
   if ( gfx == NULL )
      return;
   if ( width < 0 )
      width = (int)gfx->w;
   if ( height < 0 )
      height = (int)gfx->h;

   int         w, h;
   int         done = 0;
   const Font *font = dialogue_getSize( caption, msg, &w, &h );
   if ( dialogue_cutShort() ) {
      gl_freeTexture( gfx );
      return;
   }
   h                = std::max( h, height );

   int          wh  = h + dialogue_msgExtra( caption );
   unsigned int wid = window_createFlags( "dlgMsgImg", caption, -1, -1,
                                          w + width, wh, 0 );
   window_setDone( wid, &done );
   int top = dialogue_textTop( caption );
   window_addText( wid, width + 40, top, w - 40, h, 0, "txtMsg", font, NULL,
                   msg );
   int y = wh + top - height;
   window_addRect( wid, 20, y, width, height, "rctGFX", &cGrey10, 1 );
   window_addImage( wid, 20, y, width, height, "ImgGFX", gfx, 0 );
   window_addButtonKey( wid, ( width + w - 120 ) / 2, 20, 120, 30, "btnOK",
                        _( "OK" ), dialogue_close, 0 );
   toolkit_loop( &done, NULL );
   /* The image widget does not own its texture. */
   gl_freeTexture( gfx );
}

/* The yes/no answer lives right after the done flag on the caller's frame. */
static void dialogue_YesNoClose( unsigned int wid, const char *str )
{
   int *loop_done = dialogue_doneOf( wid );
   if ( loop_done == NULL )
      return;
   int result;
   if ( strcmp( str, "btnYes" ) == 0 )
      result = 1;
   else if ( strcmp( str, "btnNo" ) == 0 )
      result = 0;
   else {
      WARN( "Unknown button clicked in YesNo dialogue!" );
      result = 1;
   }
   loop_done[0] = 1;
   loop_done[1] = result;
}

int dialogue_YesNoRaw( const char *caption, const char *msg )
{
   if ( dialogue_refused() )
      return -1;
   int         w, h;
   int         done[2] = { 0, -1 };
   const Font *font    = dialogue_getSize( caption, msg, &w, &h );
   if ( dialogue_cutShort() )
      return -1;
   unsigned int wid    = window_createFlags( "dlgYesNo", caption, -1, -1, w,
                                             h + dialogue_msgExtra( caption ), 0 );
   window_setDone( wid, done );
   window_addText( wid, 20, dialogue_textTop( caption ), w - 40, h, 0,
                   "txtYesNo", font, NULL, msg );
   window_addButtonKey( wid, w / 2 - 110, 20, 100, 30, "btnYes", _( "&Yes" ),
                        dialogue_YesNoClose, SDLK_y );
   window_addButtonKey( wid, w / 2 + 10, 20, 100, 30, "btnNo", _( "&No" ),
                        dialogue_YesNoClose, SDLK_n );
   toolkit_loop( done, NULL );
   /* The loop may have ended by a quit with the window still up. */
   Window *wdw = window_wget( wid );
   if ( wdw != NULL && !( wdw->flags & WINDOW_KILL ) )
      window_destroy( wid );
   return done[1];
}

int dialogue_YesNo( const char *caption, const char *fmt, ... )
{
   if ( fmt == NULL )
      return -1;
   char msg[4096];
   DIALOGUE_FORMAT( msg, fmt );
   return dialogue_YesNoRaw( caption, msg );
}

/* Closes the input dialogue with its text; the window stays for checking. */
static void dialogue_inputClose( unsigned int wid, const char *str )
{
   (void)str;
   int *loop_done = dialogue_doneOf( wid );
   if ( loop_done != NULL )
      *loop_done = 1;
}

char *dialogue_inputRaw( const char *caption, int min, int max,
                         const char *msg )
{
   if ( dialogue_refused() )
      return NULL;
   int         w, h;
   int         done = 0;
   const Font *font = dialogue_getSize( caption, msg, &w, &h );
   h                = gl_printHeightRaw( font, w, msg );
   if ( dialogue_cutShort() )
      return NULL;

   unsigned int wid = window_createFlags( "dlgInput", caption, -1, -1, w + 40,
                                          h + 140, 0 );
   input_dialogue.input_wid = wid;
   window_setAccept( wid, dialogue_inputClose );
   window_setCancel( wid, dialogue_cancel );
   window_addText( wid, 20, -30, w, h, 0, "txtInput", font, NULL, msg );
   window_addInput( wid, 20, 60, w, 30, "inpInput", max, 1, NULL );
   window_addButtonKey( wid, -20, 20, ( w - 20 ) / 2, 30, "btnCancel",
                        _( "Cancel" ), dialogue_cancel, 0 );
   window_addButtonKey( wid, 20, 20, ( w - 20 ) / 2, 30, "btnClose",
                        _( "Done" ), dialogue_inputClose, 0 );

   for ( ;; ) {
      window_setDone( wid, &done );
      if ( toolkit_loop( &done, NULL ) )
         return NULL;
      if ( done < 0 ) {
         input_dialogue.input_wid = 0;
         return NULL;
      }
      const char *text = window_getInput( wid, "inpInput" );
      char       *copy = strdup( text != NULL ? text : "" );
      if ( (int)strlen( copy ) < min ) {
         free( copy );
         dialogue_alert( n_( "Input must be at least %d character long!",
                             "Input must be at least %d characters long!",
                             min ),
                         min );
         continue;
      }
      window_destroy( wid );
      input_dialogue.input_wid = 0;
      return copy;
   }
}

char *dialogue_input( const char *caption, int min, int max, const char *fmt,
                      ... )
{
   if ( input_dialogue.input_wid || fmt == NULL )
      return NULL;
   char msg[4096];
   DIALOGUE_FORMAT( msg, fmt );
   return dialogue_inputRaw( caption, min, max, msg );
}

char *dialogue_inputName( const char *caption, int max, const char *fmt, ... )
{
   if ( input_dialogue.input_wid || fmt == NULL )
      return NULL;
   char msg[4096];
   DIALOGUE_FORMAT( msg, fmt );
   return dialogue_inputRaw( caption, 1, max, msg );
}

static void dialogue_listClose( unsigned int wid, const char *str )
{
   dialogue_listSelected = toolkit_getListPos( wid, "lstDialogue" );
   dialogue_close( wid, str );
}

static void dialogue_listCancel( unsigned int wid, const char *str )
{
   dialogue_listSelected = -1;
   dialogue_cancel( wid, str );
}

/* Passes a list selection on to the side panel with its geometry: the panel
 * is told which item was chosen (its text), not which widget changed. */
static void select_call_wrapper( unsigned int wid, const char *wgtname )
{
   if ( input_dialogue.item_select_cb == NULL )
      return;
   const char *item = toolkit_getList( wid, wgtname );
   if ( item == NULL )
      return;
   input_dialogue.item_select_cb( wid, item, input_dialogue.x, input_dialogue.y,
                                  input_dialogue.w, input_dialogue.h );
}

/* Frees the items handed to a list dialogue that does not open. */
static void dialogue_freeItems( char **items, int nitems )
{
   for ( int i = 0; items != NULL && i < nitems; i++ )
      free( items[i] );
   free( items );
}

int dialogue_listPanelRaw( const char *caption, char **items, int nitems,
                           int minw, int minh, dialogue_panelAdd_t add_func,
                           dialogue_panelSelect_t select_func,
                           const char *msg )
{
   if ( input_dialogue.input_wid || dialogue_refused() ) {
      dialogue_freeItems( items, nitems );
      return -1;
   }

   int         tw, th;
   const Font *font = dialogue_getSize( caption, msg, &tw, &th );

   int list_w, left_w, btn_w, height;
   if ( nitems == 0 ) {
      list_w = 460;
      left_w = 500;
      btn_w  = 220;
      height = 300;
   } else {
      int m = 0;
      for ( int i = 0; i < nitems; i++ )
         m = std::max( m, gl_printWidthRaw( font, items[i] ) );
      /* The window fits the screen; an item wider than that is cut. */
      m      = std::min( m, std::max( 440, gl_screen.logical_w - 100 ) );
      m      = std::max( m, 440 );
      list_w = m + 20;
      left_w = m + 60;
      btn_w  = m / 2;
      height = 100;
      for ( int i = 0; i < nitems; i++ )
         height += font->h + 5;
      if ( height > 500 )
         height = height * 8 / 10;
      else if ( height < 300 )
         height = 300;
   }

   if ( dialogue_cutShort() ) {
      dialogue_freeItems( items, nitems );
      return -1;
   }
   int ww = std::max( minw, left_w );
   int wh = std::max( minh, std::min( height, 2 * gl_screen.logical_h / 3 ) );

   int          done = 0;
   unsigned int wid  = window_createFlags( "dlgListPanel", caption, -1, -1, ww,
                                           wh, 0 );
   window_setDone( wid, &done );
   window_addText( wid, 20, dialogue_textTop( caption ), list_w, th, 0,
                   "txtMsg", font, NULL, msg );
   window_setAccept( wid, dialogue_listClose );
   window_setCancel( wid, dialogue_listCancel );

   if ( add_func != NULL )
      add_func( wid, left_w, 70, ww - left_w, wh - 70 );
   if ( select_func != NULL ) {
      input_dialogue.x              = left_w;
      input_dialogue.y              = 70;
      input_dialogue.w              = ww - left_w;
      input_dialogue.h              = wh - 70;
      input_dialogue.item_select_cb = select_func;
   }

   window_addList( wid, 20, -60 - th, list_w, wh - th - 130, "lstDialogue",
                   items, nitems, 0, select_call_wrapper, dialogue_listClose );
   window_addButtonKey( wid, 20, 20, btn_w, 30, "btnOK", _( "OK" ),
                        dialogue_listClose, 0 );
   window_addButtonKey( wid, -20, 20, btn_w, 30, "btnCancel", _( "Cancel" ),
                        dialogue_listCancel, 0 );

   toolkit_loop( &done, NULL );

   input_dialogue.item_select_cb = NULL;
   input_dialogue.x = input_dialogue.y = input_dialogue.w = input_dialogue.h = 0;
   return dialogue_listSelected;
}

int dialogue_list( const char *caption, char **items, int nitems,
                   const char *fmt, ... )
{
   if ( input_dialogue.input_wid || fmt == NULL ) {
      dialogue_freeItems( items, nitems );
      return -1;
   }
   char msg[1024];
   DIALOGUE_FORMAT( msg, fmt );
   return dialogue_listPanelRaw( caption, items, nitems, 0, 0, NULL, NULL,
                                 msg );
}

int dialogue_listPanel( const char *caption, char **items, int nitems,
                        const char *fmt, ... )
{
   if ( input_dialogue.input_wid || fmt == NULL ) {
      dialogue_freeItems( items, nitems );
      return -1;
   }
   char msg[1024];
   DIALOGUE_FORMAT( msg, fmt );
   return dialogue_listPanelRaw( caption, items, nitems, 1280, 720,
                                 map_addOutfitDetailFields, map_showOutfitDetail,
                                 msg );
}

static void dialogue_choiceClose( unsigned int wid, const char *str )
{
   int *loop_done = dialogue_doneOf( wid );
   if ( choice_result != NULL ) {
      WARN( "Stray choice result '%s' overwritten by new result '%s'.",
            choice_result, str );
      free( choice_result );
   }
   choice_result = strdup( str );
   if ( loop_done != NULL )
      *loop_done = 1;
   choice_wid = 0;
   window_destroy( wid );
}

void dialogue_makeChoice( const char *caption, const char *msg, int opts )
{
   int w, h;
   choice_result = NULL;
   if ( dialogue_refused() ) {
      choice_nopts = 0;
      choice_wid   = 0;
      return;
   }
   choice_nopts     = opts;
   const Font *font = dialogue_getSize( caption, msg, &w, &h );
   if ( dialogue_cutShort() ) {
      choice_nopts = 0;
      choice_wid   = 0;
      return;
   }
   int extra = ( caption != NULL && caption[0] != '\0' ) ? 70 : 50;
   choice_wid = window_createFlags( "dlgChoice", caption, -1, -1, w,
                                    h + 40 * opts + extra, 0 );
   window_addText( choice_wid, 20, dialogue_textTop( caption ), w - 40, h, 0,
                   "txtChoice", font, NULL, msg );
}

void dialogue_choiceOption( const char *caption, const char *msg,
                            const char *opt )
{
   if ( choice_nopts <= 0 )
      return;
   int w, h;
   dialogue_getSize( caption, msg, &w, &h );
   window_addButtonKey( choice_wid, 10, 40 * choice_nopts - 30, w - 20, 30,
                        opt, opt, dialogue_choiceClose, 0 );
   choice_nopts--;
}

char *dialogue_choiceWait( void )
{
   if ( choice_wid == 0 )
      return NULL;
   int done = 0;
   window_setDone( choice_wid, &done );
   toolkit_loop( &done, NULL );
   char *res     = choice_result;
   choice_result = NULL;
   return res;
}

void dialogue_close( unsigned int wid, const char *str )
{
   (void)str;
   int *loop_done = dialogue_doneOf( wid );
   window_destroy( wid );
   if ( loop_done != NULL )
      *loop_done = 1;
}

void dialogue_cancel( unsigned int wid, const char *str )
{
   (void)str;
   int *loop_done = dialogue_doneOf( wid );
   window_destroy( wid );
   if ( loop_done != NULL )
      *loop_done = -1;
}

int dialogue_custom_event( unsigned int wid, SDL_Event *event )
{
   Window *wdw = window_wget( wid );
   if ( wdw == NULL )
      return 0;
   dialogue_custom_t *cd = (dialogue_custom_t *)(void *)wdw->done;
   if ( cd == NULL )
      return 0;

   int *ex = NULL, *ey = NULL;
   if ( event->type == SDL_MOUSEMOTION ) {
      ex = &event->motion.x;
      ey = &event->motion.y;
   } else if ( event->type == SDL_MOUSEBUTTONDOWN ||
               event->type == SDL_MOUSEBUTTONUP ) {
      ex = &event->button.x;
      ey = &event->button.y;
   }
   if ( ex != NULL ) {
      int mx, my;
      gl_windowToScreenPos( &mx, &my, *ex, *ey );
      mx += cd->mx;
      my += cd->my;
      if ( mx < 0 || mx >= cd->w || my < 0 || my >= cd->h )
         return 0;
      *ex = mx;
      *ey = my;
   }
   return cd->event( wid, event, cd->data );
}
