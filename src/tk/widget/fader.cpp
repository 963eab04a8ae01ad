/*
 * Fader widget: a slider over [min, max].
 */
#include "tk/widget/fader.h"

#include <math.h>

#include "log.h"
#include "toolkit.h"

/* Width of the knob; the track runs half a knob in from either end. */
#define FADER_KNOB 15.

// Implements a slider whose value is handled as a fraction t of its range by mouse, keys and
// drawing. Every change after creation goes through fad_setValue, which clamps, stores and then
// runs onChange. A left press sets the scrolling status, and while it lasts mouse movement keeps
// changing the value. The end of the drag is reported separately through onScrollDone.
static int  fad_key( Widget *fad, SDL_Keycode key, SDL_Keymod mod );
static int  fad_mmove( Widget *fad, int x, int y, int rx, int ry,
                       Uint32 state );
static int  fad_mclick( Widget *fad, int button, int x, int y );
static void fad_scrolldone( Widget *fad );
static void fad_render( Widget *fad, double bx, double by );

void window_addFader( unsigned int wid, int x, int y, int w, int h,
                      const char *name, double min, double max, double def,
                      void ( *onChange )( unsigned int, const char * ) )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;

   wgt->type             = WIDGET_FADER;
   wgt->flags            = WGT_FLAG_CANFOCUS;
   wgt->key              = fad_key;
   wgt->mmove            = fad_mmove;
   wgt->mclick           = fad_mclick;
   wgt->scrolldone       = fad_scrolldone;
   wgt->render           = fad_render;
   wgt->dat.fad.min      = min;
   wgt->dat.fad.max      = max;
   // Clamped here instead of through fad_setValue, so creating a fader does not run onChange. With
   // a range of 0 to 1, a default of 1.5 becomes 1.
   wgt->dat.fad.value    = ( min > def ) ? min : fmin( max, def );
   wgt->dat.fad.onChange = onChange;

   wgt->w = w;
   wgt->h = h;
   toolkit_setPos( wdw, wgt, x, y );
   if ( wdw->focused == -1 )
      toolkit_nextFocus( wdw );
}

/* Sets the value clamped to the range and runs onChange. */
static void fad_setValue( Widget *fad, double value )
{
   WidgetFaderData *d = &fad->dat.fad;
   // The value is stored before onChange runs, so the callback can read it back. The callback runs
   // even if the value stayed the same, so one that always sets this same fader again would
   // recurse without end.
   d->value           = fmax( d->min, fmin( d->max, value ) );
   if ( d->onChange != NULL )
      d->onChange( fad->window, fad->name );
}

/* The fader of that name, or null after the warning. */
static Widget *fad_get( unsigned int wid, const char *name, const char *func,
                        const char *msg )
{
   Widget *wgt = window_getwgt( wid, name );
   if ( wgt != NULL && wgt->type != WIDGET_FADER ) {
      // func is the name of the public function that asked, so the warning points there and not at
      // this helper.
      WARN_AS_FMT( func, msg, name );
      return NULL;
   }
   return wgt;
}

void window_faderValue( unsigned int wid, const char *name, double value )
{
   Widget *wgt = fad_get( wid, name, __func__,
                          _( "Not setting fader value on non-fader widget "
                             "'%s'." ) );
   // Turns the fraction into a value: 0.25 on a range of 10 to 20 gives 12.5. Fractions outside 0
   // to 1 end up at the nearer limit.
   if ( wgt != NULL )
      fad_setValue( wgt, wgt->dat.fad.min +
                            value * ( wgt->dat.fad.max - wgt->dat.fad.min ) );
}

void window_faderSetBoundedValue( unsigned int wid, const char *name,
                                  double value )
{
   Widget *wgt = fad_get( wid, name, __func__,
                          _( "Not setting fader value on non-fader widget "
                             "'%s'." ) );
   if ( wgt != NULL )
      fad_setValue( wgt, value );
}

double window_getFaderValue( unsigned int wid, const char *name )
{
   Widget *wgt = fad_get( wid, name, __func__,
                          _( "Trying to get fader value from non-fader "
                             "widget '%s'." ) );
   return ( wgt != NULL ) ? wgt->dat.fad.value : 0.;
}

void window_faderScrollDone( unsigned int wid, const char *name,
                             void ( *func )( unsigned int, const char * ) )
{
   Widget *wgt = fad_get( wid, name, __func__,
                          _( "Not setting scroll done function callback for "
                             "non-fader widget '%s'." ) );
   if ( wgt != NULL )
      wgt->dat.fad.onScrollDone = func;
}

/* The value under a mouse position along the track. */
static void fad_setFromMouse( Widget *fad, int x, int y )
{
   double t;
   // A fader as wide as it is high counts as vertical; fad_render makes the same test and the two
   // must agree. Taking off half a knob puts the knob's centre under the pointer: at width 115 the
   // track is 100 long, so x = 57 gives t = 0.495.
   if ( fad->w > fad->h )
      t = ( x - FADER_KNOB / 2. ) / ( fad->w - FADER_KNOB );
   else
      t = ( y - FADER_KNOB / 2. ) / ( fad->h - FADER_KNOB );
   // Needed for the half knob at either end and for drags that leave the widget, where t falls
   // outside 0 to 1.
   t                  = fmax( 0., fmin( 1., t ) );
   WidgetFaderData *d = &fad->dat.fad;
   fad_setValue( fad, d->min + t * ( d->max - d->min ) );
}

/* A press starts a drag but lets the widgets after the fader see it too. */
static int fad_mclick( Widget *fad, int button, int x, int y )
{
   if ( button != SDL_BUTTON_LEFT )
      return 0;
   fad->status = WIDGET_STATUS_SCROLLING;
   fad_setFromMouse( fad, x, y );
   return 0;
}

static int fad_mmove( Widget *fad, int x, int y, int rx, int ry, Uint32 state )
{
   (void)rx;
   (void)ry;
   (void)state;
   // Movement counts only during a drag begun by fad_mclick; otherwise it is left unclaimed.
   if ( fad->status != WIDGET_STATUS_SCROLLING )
      return 0;
   fad_setFromMouse( fad, x, y );
   return 1;
}

static void fad_scrolldone( Widget *fad )
{
   if ( fad->dat.fad.onScrollDone != NULL )
      fad->dat.fad.onScrollDone( fad->window, fad->name );
}

static int fad_key( Widget *fad, SDL_Keycode key, SDL_Keymod mod )
{
   (void)mod;
   WidgetFaderData *d = &fad->dat.fad;
   // Keys step by a twentieth of the range, whatever its size: on 0 to 200, a value of 100 gives t
   // = 0.5, and Right makes it 0.55, or 110. Steps past an end are clamped by fad_setValue.
   double           t = ( d->value - d->min ) / ( d->max - d->min );
   switch ( key ) {
   case SDLK_RIGHT:
   case SDLK_UP:
      t += 0.05;
      break;
   case SDLK_LEFT:
   case SDLK_DOWN:
      t -= 0.05;
      break;
   default:
      return 0;
   }
   fad_setValue( fad, d->min + t * ( d->max - d->min ) );
   return 1;
}

static void fad_render( Widget *fad, double bx, double by )
{
   const WidgetFaderData *d = &fad->dat.fad;
   double                 x = bx + fad->x;
   double                 y = by + fad->y;
   double                 t = ( d->value - d->min ) / ( d->max - d->min );
   if ( fad->w > fad->h ) {
      toolkit_drawRect( (int)( x + FADER_KNOB / 2. ),
                        (int)( y + ( fad->h - 5 ) / 2. ),
                        (int)( fad->w - FADER_KNOB ), 5, &cGrey25, NULL );
      // The knob's left edge travels the width less one knob, so at t = 1 its right edge meets the
      // widget's edge. At width 115 and t = 0.5 it starts at 50 and is centred on 57.5, matching
      // fad_setFromMouse.
      int kx = (int)( x + t * ( fad->w - FADER_KNOB ) );
      toolkit_drawRect( kx, (int)y, (int)FADER_KNOB, fad->h, &cGrey40, NULL );
      toolkit_drawOutline( kx + 1, (int)y, 14, fad->h - 1, 1, &cGrey10, NULL );
   } else {
      toolkit_drawRect( (int)( x + ( fad->w - 5 ) / 2. ),
                        (int)( y + FADER_KNOB / 2. ), 5,
                        (int)( fad->h - FADER_KNOB ), &cGrey25, NULL );
      int ky = (int)( y + t * ( fad->h - FADER_KNOB ) );
      toolkit_drawRect( (int)x, ky, fad->w, (int)FADER_KNOB, &cGrey40, NULL );
      toolkit_drawOutline( (int)x + 1, ky, fad->w - 1, 14, 1, &cGrey10, NULL );
   }
}
