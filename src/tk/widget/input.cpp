/*
 * Input widget: a text box over a fixed UTF-8 buffer.
 *
 * The buffer holds byte_max = 4 × capacity + 1 bytes, so any capacity
 * characters fit whatever their width; insertions are refused by character
 * count and every edit keeps the last byte NUL.
 */
#include "tk/widget/input.h"

#include <stdlib.h>
#include <string.h>

#include "log.h"
#include "opengl.h"
#include "qstring.h"
#include "toolkit.h"

/* Characters that end a word for the Ctrl movements and deletions. */
#define INPUT_DELIMITERS ";:.-_ \n"

/* Most lines a multi-line box tracks for its cursor. */
#define INPUT_LINES_MAX 1024

static int  inp_key( Widget *inp, SDL_Keycode key, SDL_Keymod mod );
static int  inp_text( Widget *inp, const char *buf );
static void inp_render( Widget *inp, double bx, double by );
static void inp_cleanup( Widget *inp );
static void inp_focusGain( Widget *inp );
static void inp_focusLose( Widget *inp );

void window_addInput( unsigned int wid, int x, int y, int w, int h,
                      const char *name, int max, int oneline,
                      const Font *font )
{
   Window *wdw = window_wget( wid );
   Widget *wgt = window_newWidget( wdw, name );
   if ( wgt == NULL )
      return;
   if ( max < 0 )
      max = 0;

   wgt->type      = WIDGET_INPUT;
   wgt->flags     = WGT_FLAG_CANFOCUS;
   wgt->key       = inp_key;
   wgt->text      = inp_text;
   wgt->focusGain = inp_focusGain;
   wgt->focusLose = inp_focusLose;
   wgt->render    = inp_render;
   wgt->cleanup   = inp_cleanup;

   WidgetInputData *d = &wgt->dat.inp;
   d->single_line     = oneline;
   d->max             = (size_t)max + 1;
   d->byte_max        = 4 * (size_t)max + 1;
   d->input           = (char *)calloc( d->byte_max, 1 );
   d->font            = ( font != NULL ) ? *font : gl_defFont;

   wgt->w = w;
   wgt->h = h;
   toolkit_setPos( wdw, wgt, x, y );
}

/* The input widget of that name, or null with the kind's warning. */
static Widget *inp_get( unsigned int wid, const char *name, const char *func,
                        const char *msg )
{
   Widget *wgt = window_getwgt( wid, name );
   if ( wgt != NULL && wgt->type != WIDGET_INPUT ) {
      WARN_AS_FMT( func, msg, name );
      return NULL;
   }
   return wgt;
}

/* The internal error of a buffer whose terminator was overwritten. */
static void inp_checkTerminator( const WidgetInputData *d )
{
   if ( d->input[d->byte_max - 1] != '\0' )
      ERR( "Input widget buffer lost its terminator" );
}

/* Width of text[from, to) in the box's font. */
static int inp_width( Widget *inp, size_t from, size_t to )
{
   char *s    = inp->dat.inp.input;
   char  keep = s[to];
   s[to]      = '\0';
   int w      = gl_printWidthRaw( &inp->dat.inp.font, &s[from] );
   s[to]      = keep;
   return w;
}

/* Keeps the cursor of a one-line box visible, showing as much text as fits. */
static void inp_clampView( Widget *inp )
{
   WidgetInputData *d = &inp->dat.inp;
   if ( !d->single_line )
      return;
   size_t len = strlen( d->input );
   if ( d->view > d->pos )
      d->view = d->pos;
   while ( d->view < d->pos && inp_width( inp, d->view, d->pos ) >= inp->w - 9 )
      u8_inc( d->input, &d->view );
   while ( d->view > 0 ) {
      size_t prev = d->view;
      u8_dec( d->input, &prev );
      if ( inp_width( inp, prev, len ) >= inp->w - 9 )
         break;
      d->view = prev;
   }
}

/* Number of characters of the text. */
static size_t inp_chars( const char *s )
{
   size_t n = 0;
   for ( size_t i = 0; s[i] != '\0'; i++ )
      if ( ( s[i] & 0xC0 ) != 0x80 )
         n++;
   return n;
}

/* Whether a filter text holds a code point. */
static int inp_filtered( const char *filter, uint32_t ch )
{
   if ( filter == NULL )
      return 0;
   size_t   i = 0;
   uint32_t f;
   while ( ( f = u8_nextchar( filter, &i ) ) != 0 )
      if ( f == ch )
         return 1;
   return 0;
}

/* Inserts encoded bytes at the cursor, keeping the terminator in place. */
static void inp_insert( Widget *inp, const char *bytes, size_t n )
{
   WidgetInputData *d = &inp->dat.inp;
   memmove( &d->input[d->pos + n], &d->input[d->pos],
            d->byte_max - d->pos - n - 1 );
   memcpy( &d->input[d->pos], bytes, n );
   d->pos += n;
   inp_checkTerminator( d );
   inp_clampView( inp );
}

/* Removes text[from, to) and leaves the cursor at from. */
static void inp_remove( Widget *inp, size_t from, size_t to )
{
   WidgetInputData *d = &inp->dat.inp;
   memmove( &d->input[from], &d->input[to], d->byte_max - to );
   d->pos = from;
   inp_checkTerminator( d );
   inp_clampView( inp );
}

static void inp_changed( Widget *inp )
{
   if ( inp->dat.inp.onChange != NULL )
      inp->dat.inp.onChange( inp->window, inp->name );
}

static int inp_text( Widget *inp, const char *buf )
{
   WidgetInputData *d    = &inp->dat.inp;
   int              seen = 0;
   size_t           i    = 0;
   uint32_t         ch;
   while ( ( ch = u8_nextchar( buf, &i ) ) != 0 ) {
      seen++;
      if ( ch == '#' || inp_filtered( d->filter, ch ) )
         continue;
      if ( inp_chars( d->input ) >= d->max - 1 )
         continue;
      char enc[4];
      int  n = u8_toutf8( enc, sizeof( enc ), ch );
      if ( n > 0 )
         inp_insert( inp, enc, (size_t)n );
   }
   if ( seen == 0 )
      return 0;
   inp_changed( inp );
   return 1;
}

static int inp_isDelim( char c )
{
   return ( c != '\0' ) && ( strchr( INPUT_DELIMITERS, c ) != NULL );
}

/* The position one character, or with Ctrl one word, back from pos. */
static size_t inp_back( const char *s, size_t pos, int word )
{
   if ( !word ) {
      u8_dec( s, &pos );
      return pos;
   }
   while ( pos > 0 && inp_isDelim( s[pos - 1] ) )
      pos--;
   while ( pos > 0 && !inp_isDelim( s[pos - 1] ) )
      u8_dec( s, &pos );
   return pos;
}

/* The position one character, or with Ctrl one word, forward from pos. */
static size_t inp_forward( const char *s, size_t pos, int word )
{
   if ( !word ) {
      u8_inc( s, &pos );
      return pos;
   }
   while ( s[pos] != '\0' && !inp_isDelim( s[pos] ) )
      u8_inc( s, &pos );
   while ( inp_isDelim( s[pos] ) )
      pos++;
   return pos;
}

/* Lays a multi-line box's text out; fills the line starts and returns the cursor's line. */
static int inp_lines( Widget *inp, size_t *starts, size_t *ends, int *nlines )
{
   WidgetInputData  *d = &inp->dat.inp;
   PrintLineIterator iter;
   int               n = 0, cur = 0;
   gl_printLineIteratorInit( &iter, &d->font, d->input, inp->w - 10 );
   while ( n < INPUT_LINES_MAX && gl_printLineIteratorNext( &iter ) ) {
      starts[n] = iter.l_begin;
      ends[n]   = iter.l_end;
      if ( iter.l_begin <= d->pos )
         cur = n;
      n++;
   }
   if ( n == 0 ) {
      starts[0] = ends[0] = 0;
      n                   = 1;
   }
   *nlines = n;
   return cur;
}

/* Moves a multi-line box's cursor one line up (-1) or down (1) at about the same place. */
static void inp_moveLine( Widget *inp, int dir )
{
   static size_t    starts[INPUT_LINES_MAX], ends[INPUT_LINES_MAX];
   WidgetInputData *d = &inp->dat.inp;
   int              n;
   int              cur = inp_lines( inp, starts, ends, &n );
   if ( dir < 0 && cur == 0 ) {
      d->pos = 0;
      return;
   }
   if ( dir > 0 && cur == n - 1 ) {
      d->pos = strlen( d->input );
      return;
   }
   int pos = d->pos > ends[cur] ? (int)ends[cur] : (int)d->pos;
   int off = inp_width( inp, starts[cur], (size_t)pos );
   int t   = cur + dir;

   /* The longest start of the target line no wider than the offset. */
   PrintLineIterator iter;
   char             *s    = d->input;
   char              keep = s[ends[t]];
   s[ends[t]]             = '\0';
   gl_printLineIteratorInit( &iter, &d->font, &s[starts[t]],
                             ( off < 0 ) ? inp->w - 10 : off );
   iter.no_soft_breaks = 1;
   size_t end          = 0;
   if ( off > 0 && gl_printLineIteratorNext( &iter ) )
      end = iter.l_end;
   s[ends[t]] = keep;
   d->pos     = starts[t] + end;
}

static int inp_key( Widget *inp, SDL_Keycode key, SDL_Keymod mod )
{
   WidgetInputData *d    = &inp->dat.inp;
   int              ctrl = ( mod & ( KMOD_LCTRL | KMOD_RCTRL ) ) != 0;
   size_t           len  = strlen( d->input );

   switch ( key ) {
   case SDLK_BACKSPACE:
      if ( d->pos == 0 )
         return 1;
      inp_remove( inp, inp_back( d->input, d->pos, ctrl ), d->pos );
      inp_changed( inp );
      return 1;
   case SDLK_DELETE:
      if ( d->pos >= len )
         return 1;
      inp_remove( inp, d->pos, inp_forward( d->input, d->pos, ctrl ) );
      inp_changed( inp );
      return 1;
   case SDLK_LEFT:
      d->pos = inp_back( d->input, d->pos, ctrl );
      break;
   case SDLK_RIGHT:
      d->pos = inp_forward( d->input, d->pos, ctrl );
      break;
   case SDLK_HOME:
      d->pos = 0;
      break;
   case SDLK_END:
      d->pos = len;
      break;
   case SDLK_RETURN:
   case SDLK_KP_ENTER:
      if ( d->single_line )
         return 0;
      if ( inp_chars( d->input ) + 2 < d->max ) {
         inp_insert( inp, "\n", 1 );
         inp_changed( inp );
      }
      return 1;
   case SDLK_UP:
   case SDLK_DOWN:
      if ( d->single_line )
         return 0;
      inp_moveLine( inp, ( key == SDLK_UP ) ? -1 : 1 );
      break;
   case SDLK_TAB:
   case SDLK_ESCAPE:
   case SDLK_PAGEUP:
   case SDLK_PAGEDOWN:
      return 0;
   default:
      /* Characters arrive as text input; the box keeps their keys. */
      return 1;
   }
   inp_clampView( inp );
   return 1;
}

/* The window-pixel rectangle of a screen box (the inverse of the dispatch's conversion). */
static void inp_windowRect( Widget *inp, SDL_Rect *rect )
{
   Window *wdw = window_wget( inp->window );
   if ( wdw == NULL )
      return;
   double lx = wdw->x + inp->x + 5 + gl_screen.vp_x;
   double ly = wdw->y + inp->y + inp->h + gl_screen.vp_y;
   rect->x   = (int)( lx / gl_screen.px_scale_x * gl_screen.win_scale_x );
   rect->y   = (int)( ( gl_screen.pixel_h - ly / gl_screen.px_scale_y ) *
                    gl_screen.win_scale_y );
   rect->w   = inp->w;
   rect->h   = inp->h;
}

static void inp_focusGain( Widget *inp )
{
   SDL_Rect rect = { 0, 0, 0, 0 };
   inp_windowRect( inp, &rect );
   SDL_EventState( SDL_TEXTINPUT, SDL_ENABLE );
   SDL_StartTextInput();
   SDL_SetTextInputRect( &rect );
}

static void inp_focusLose( Widget *inp )
{
   (void)inp;
   SDL_StopTextInput();
   SDL_EventState( SDL_TEXTINPUT, SDL_DISABLE );
}

static void inp_render( Widget *inp, double bx, double by )
{
   static size_t    starts[INPUT_LINES_MAX], ends[INPUT_LINES_MAX];
   WidgetInputData *d  = &inp->dat.inp;
   double           x  = bx + inp->x;
   double           y  = by + inp->y;
   int              fh = d->font.h;

   toolkit_drawRect( (int)( x - 4 ), (int)( y - 4 ), inp->w + 8, inp->h + 8,
                     &cBlack, NULL );

   const char   *shown = &d->input[d->view];
   const Colour *col   = &cFontWhite;
   if ( d->input[0] == '\0' && d->placeholder != NULL ) {
      shown = d->placeholder;
      if ( d->single_line )
         col = &cFontGrey;
   }
   if ( d->single_line )
      gl_printMaxRaw( &d->font, inp->w - 10, x + 5, y + ( inp->h - fh ) / 2.,
                      col, -1., shown );
   else
      gl_printTextRaw( &d->font, inp->w - 10, inp->h, x + 5, y - fh / 2., 0,
                       col, -1., shown );

   if ( inp->flags & WGT_FLAG_FOCUSED ) {
      if ( d->single_line ) {
         int cx = inp_width( inp, d->view, d->pos );
         toolkit_drawRect( (int)( x + 5 + cx ),
                           (int)( y + ( inp->h - fh - 4 ) / 2. ), 1, fh + 4,
                           &cFontWhite, NULL );
      } else {
         int n;
         int i  = inp_lines( inp, starts, ends, &n );
         int cx = inp_width( inp, starts[i], d->pos );
         /* The lines are printed from the top, 1.5 font heights apart; the
          * cursor runs from just under the baseline of its line. */
         double base = y - fh / 2. + inp->h - fh - 1.5 * fh * i;
         toolkit_drawRect( (int)( x + 5 + cx ), (int)( base - 2 ), 1, fh + 4,
                           &cFontWhite, NULL );
      }
   }

   toolkit_drawOutline( (int)( x - 2 ), (int)( y - 2 ), inp->w + 4,
                        inp->h + 4, 1, &cGrey20, NULL );
}

static void inp_cleanup( Widget *inp )
{
   free( inp->dat.inp.filter );
   free( inp->dat.inp.input );
   free( inp->dat.inp.placeholder );
}

const char *window_getInput( unsigned int wid, const char *name )
{
   Widget *wgt =
      inp_get( wid, name, __func__, _( "Trying to get input from non-input widget '%s'." ) );
   return ( wgt != NULL ) ? wgt->dat.inp.input : NULL;
}

const char *window_setInput( unsigned int wid, const char *name,
                             const char *msg )
{
   Widget *wgt =
      inp_get( wid, name, __func__, _( "Trying to set input on non-input widget '%s'." ) );
   if ( wgt == NULL )
      return NULL;
   WidgetInputData *d = &wgt->dat.inp;
   if ( msg != NULL ) {
      strncpy( d->input, msg, d->byte_max );
      d->input[d->byte_max - 1] = '\0';
      d->pos                    = strlen( d->input );
      /* Whatever was scrolled out of view before, show the new text. */
      inp_clampView( wgt );
   } else {
      memset( d->input, 0, d->byte_max );
      d->view = 0;
      d->pos  = 0;
   }
   inp_changed( wgt );
   return d->input;
}

void window_setInputFilter( unsigned int wid, const char *name,
                            const char *filter )
{
   Widget *wgt = inp_get( wid, name, __func__, _( "Trying to set input filter on non-input widget '%s'." ) );
   if ( wgt == NULL )
      return;
   free( wgt->dat.inp.filter );
   wgt->dat.inp.filter = ( filter != NULL ) ? strdup( filter ) : NULL;
}

void window_setInputCallback( unsigned int wid, const char *name,
                              void ( *fptr )( unsigned int, const char * ) )
{
   Widget *wgt = inp_get( wid, name, __func__, _( "Trying to set callback on non-input widget '%s'." ) );
   if ( wgt != NULL )
      wgt->dat.inp.onChange = fptr;
}

void inp_setEmptyText( unsigned int wid, const char *name, const char *text )
{
   Widget *wgt = inp_get( wid, name, __func__, _( "Trying to set empty text on non-input widget '%s'." ) );
   if ( wgt == NULL )
      return;
   free( wgt->dat.inp.placeholder );
   wgt->dat.inp.placeholder = ( text != NULL ) ? strdup( text ) : NULL;
}
