/*
 * Button widget.
 */
#include "tk/widget/button.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "font.h"
#include "toolkit.h"

/* Size of the buffer the label is rebuilt in when it marks a hotkey. */
#define BUTTON_LABEL_MAX 4096

/* Height of the buttons of window_addButton. */
#define BUTTON_HEIGHT 30

static int  btn_key( Widget *btn, SDL_Keycode key, SDL_Keymod mod );
static int  btn_mclick( Widget *btn, int button, int x, int y );
static void btn_render( Widget *btn, double bx, double by );
static void btn_cleanup( Widget *btn );

/* Takes the hotkey from an "&" marker in the label and shows its character in white. */
static void btn_updateHotkey( Widget *btn )
{
   char *label = btn->dat.btn.label;
   for ( char *amp = strchr( label, '&' ); amp != NULL;
         amp       = strchr( amp + 1, '&' ) ) {
      unsigned char c = (unsigned char)amp[1];
      if ( c < 0x21 || c > 0x7E )
         continue;
      SDL_Keycode key  = (SDL_Keycode)tolower( c );
      const char *kname = SDL_GetKeyName( key );
      if ( kname == NULL || kname[0] == '\0' )
         continue;
      btn->dat.btn.hotkey = key;
      char buf[BUTTON_LABEL_MAX];
      *amp = '\0';
      snprintf( buf, sizeof( buf ), "%s#w%c#0%s", label, c, amp + 2 );
      free( label );
      btn->dat.btn.label = strdup( buf );
      return;
   }
}

void window_addButtonKey( unsigned int wid, int x, int y, int w, int h,
                          const char *name, const char *label,
                          void ( *action )( unsigned int, const char * ),
                          SDL_Keycode key )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type    = WIDGET_BUTTON;
   wgt->flags   = WGT_FLAG_CANFOCUS;
   wgt->key     = btn_key;
   wgt->mclick  = btn_mclick;
   wgt->render  = btn_render;
   wgt->cleanup = btn_cleanup;

   wgt->dat.btn.label    = strdup( label != NULL ? label : "" );
   wgt->dat.btn.disabled = 0;
   wgt->dat.btn.action   = action;
   if ( key != 0 )
      wgt->dat.btn.hotkey = key;
   btn_updateHotkey( wgt );

   wgt->w = w;
   wgt->h = h;
   toolkit_setPos( wdw, wgt, x, y );

   if ( action == NULL ) {
      wgt->flags &= ~WGT_FLAG_CANFOCUS;
      wgt->dat.btn.disabled = 1;
   }
   if ( wdw->focused == -1 )
      toolkit_nextFocus( wdw );
}

void window_addButton( unsigned int wid, int x, int y, int w, const char *name,
                       const char *label,
                       void ( *action )( unsigned int, const char * ),
                       SDL_Keycode key )
{
   window_addButtonKey( wid, x, y, w, BUTTON_HEIGHT, name, label, action,
                        key );
}

/* The button of that name, or null (other kinds are ignored silently). */
static Widget *btn_get( unsigned int wid, const char *name )
{
   Widget *wgt = window_getwgt( wid, name );
   return ( wgt != NULL && wgt->type == WIDGET_BUTTON ) ? wgt : NULL;
}

void window_enableButton( unsigned int wid, const char *name )
{
   Widget *wgt = btn_get( wid, name );
   if ( wgt == NULL )
      return;
   wgt->flags |= WGT_FLAG_CANFOCUS;
   wgt->dat.btn.disabled = 0;
}

void window_disableButton( unsigned int wid, const char *name )
{
   Widget *wgt = btn_get( wid, name );
   if ( wgt == NULL )
      return;
   wgt->dat.btn.disabled = 1;
   /* Only the button's own focus can go wrong; checking another widget's
    * would make it lose and regain the focus, and an input box would lose
    * the typing still queued. */
   Window *wdw = window_wget( wid );
   if ( wdw != NULL && wdw->focused == wgt->id )
      toolkit_focusSanitize( wdw );
}

void window_disableButtonSoft( unsigned int wid, const char *name )
{
   Widget *wgt = btn_get( wid, name );
   if ( wgt == NULL )
      return;
   wgt->dat.btn.softdisabled = 1;
   window_disableButton( wid, name );
}

static int btn_key( Widget *btn, SDL_Keycode key, SDL_Keymod mod )
{
   (void)mod;
   if ( btn->dat.btn.disabled && !btn->dat.btn.softdisabled )
      return 0;
   if ( key != SDLK_RETURN && key != SDLK_KP_ENTER )
      return 0;
   if ( btn->dat.btn.action == NULL )
      return 0;
   btn->dat.btn.action( btn->window, btn->name );
   return 1;
}

/* The action runs on the release, so that a press can still be taken back. */
static int btn_mclick( Widget *btn, int button, int x, int y )
{
   (void)btn;
   (void)button;
   (void)x;
   (void)y;
   return 1;
}

static void btn_render( Widget *btn, double bx, double by )
{
   int x = (int)( bx + btn->x );
   int y = (int)( by + btn->y );

   const Colour *bg, *fg;
   /* Soft-disabling also disables; once enabled again the button looks usable. */
   if ( btn->dat.btn.disabled ) {
      bg = &cGrey20;
      fg = &cGrey50;
   } else {
      fg = &cFontGrey;
      switch ( btn->status ) {
      case WIDGET_STATUS_MOUSEOVER:
         bg = &cGrey30;
         break;
      case WIDGET_STATUS_MOUSEDOWN:
         bg = &cGrey35;
         break;
      default:
         bg = &cGrey25;
         break;
      }
   }
   toolkit_drawRect( x, y, btn->w, btn->h, bg, NULL );
   toolkit_drawOutlineThick( x, y, btn->w, btn->h, 1, 2, &cGrey15, NULL );
   gl_printMidRaw( &gl_smallFont, btn->w, x,
                   y + ( btn->h - gl_smallFont.h ) / 2., fg, -1.,
                   btn->dat.btn.label );
}

static void btn_cleanup( Widget *btn )
{
   free( btn->dat.btn.label );
}
