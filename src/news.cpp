/*
 * News articles: the dated list, gathering the news text, the scrolling
 * bar panel and the "news" save element.
 */
#include "news.h"

#include <inttypes.h>

#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "faction.h"
#include "font.h"
#include "gettext.h"
#include "log.h"
#include "opengl_render.h"
#include "qorv.h"
#include "qxml.h"
#include "tk/widget/cust.h"
#include "toolkit.h"

// Keeps dated news articles, joins those that concern one faction into a single text and shows it
// in a scrolling panel. The articles form a linked list, newest first, closed by an empty marker
// article from news_init; searches stop at its null faction. generate_news fills the shared text
// buffer and drops expired articles, and news_widget splits that buffer into lines, so it has to
// run after generate_news. news_render and news_mouse both move the one scroll position. Saving
// escapes titles and texts, and loading decodes them again.
#define NEWS_TEXT_MAX   8192
#define NEWS_DATE_MAX   39999999999999LL /* Later dates are not printed. */
#define NEWS_SCROLL     0.025            /* Pixels per millisecond. */
#define NEWS_MARGIN     40               /* Horizontal room around the text. */
#define NEWS_LINE_EXTRA 5                /* Spacing between lines. */

news_t *news_list = NULL; /* Per game. */
static int next_id = 1;   /* Per game. */

static char news_buf[NEWS_TEXT_MAX] = ""; /* Last gathered text. */

/* The panel (from one news_widget call to the next). */
static char        **news_lines    = NULL;
// Runs parallel to news_lines: news_render reads the same index from both, so they must be emptied
// and extended together.
static FontRestore  *news_restores = NULL;
static double        news_pos      = 0.;
static int           news_drag     = 0;
static unsigned int  news_tick     = 0;

static void news_freeArticle( news_t *n )
{
   free( n->title );
   free( n->desc );
   free( n->faction );
   free( n->tag );
   free( n );
}

static void news_freeLines( void )
{
   for ( int i = 0; i < array_size( news_lines ); i++ )
      free( news_lines[i] );
   array_free( news_lines );
   array_free( news_restores );
   news_lines    = NULL;
   news_restores = NULL;
}

int news_init( void )
{
   news_exit();
   // The zeroed article is the end marker. Its date of 0 keeps it behind articles whose date is
   // not negative, and next_id starts at 1 so that new articles do not share its id of 0.
   news_list     = (news_t *)calloc( 1, sizeof( news_t ) );
   news_lines    = array_create( char * );
   news_restores = array_create( FontRestore );
   next_id       = 1;
   return 0;
}

void news_exit( void )
{
   news_t *n = news_list;
   while ( n != NULL ) {
      news_t *next = n->next;
      news_freeArticle( n );
      n = next;
   }
   news_list = NULL;
   next_id   = 1;
   news_freeLines();
}

// Turns null into an empty string, so a real article never has the null faction that marks the end
// of the list. The caller owns the copy.
static char *news_strdup( const char *s )
{
   char *c = strdup( s != NULL ? s : "" );
   if ( c == NULL )
      ERR( "Out of Memory" );
   return c;
}

// The article holds copies of the strings and belongs to the list. The returned pointer is good
// until the article is removed, which generate_news also does on expiry.
news_t *new_article( const char *title, const char *desc, const char *faction,
                     GameTime date, GameTime date_to_rm )
{
   if ( news_list == NULL )
      news_init();
   news_t *n     = (news_t *)calloc( 1, sizeof( news_t ) );
   n->id         = next_id++;
   n->title      = news_strdup( title );
   n->desc       = news_strdup( desc );
   n->faction    = news_strdup( faction );
   n->date       = date;
   n->date_to_rm = date_to_rm;

   /* Newest first; a new article goes before the others of its date. */
   if ( date < news_list->date ) {
      // Stops at the last article with a later date: adding 20 to the dates 30, 20, 20, 0 stops at
      // 30 and puts the new one before both others of 20.
      news_t *prev = news_list;
      while ( prev->next != NULL && prev->next->date > date )
         prev = prev->next;
      n->next    = prev->next;
      prev->next = n;
   }
   else {
      n->next   = news_list;
      news_list = n;
   }
   return n;
}

int free_article( int id )
{
   if ( news_list == NULL )
      return -1;
   if ( news_list->id == id ) {
      // A head without a successor is the end marker, which has to stay: with no list at all,
      // new_article would call news_init and restart the ids at 1.
      if ( news_list->next == NULL ) {
         WARN( "\nLast article, do not remove" );
         return -1;
      }
      news_t *n = news_list;
      news_list = n->next;
      news_freeArticle( n );
      return 0;
   }
   for ( news_t *prev = news_list; prev->next != NULL; prev = prev->next ) {
      /* The end marker (id 0) is never removed. */
      if ( prev->next->id != id || prev->next->next == NULL )
         continue;
      news_t *n  = prev->next;
      prev->next = n->next;
      news_freeArticle( n );
      return 0;
   }
   WARN( "\nArticle to remove not found" );
   return -1;
}

news_t *news_get( int id )
{
   // The marker ends the search before its id is compared, so asking for id 0 does not return it.
   for ( news_t *n = news_list; n != NULL && n->faction != NULL; n = n->next )
      if ( n->id == id )
         return n;
   return NULL;
}

int generate_news( int64_t faction )
{
   // A negative faction has no name to compare with, so it gets the generic articles alone.
   const char *fname = ( faction >= 0 ) ? faction_name( faction ) : NULL;
   size_t      len   = 0;
   news_buf[0]       = '\0';

   news_t *n = news_list;
   while ( n != NULL && n->faction != NULL ) {
      // Read first, because free_article may free n further down.
      news_t *next = n->next;
      // An article expires as soon as the time reaches date_to_rm, so a limit of 100 removes it at
      // 100, whatever its faction.
      if ( qorv_time < n->date_to_rm ) {
         if ( strcmp( n->faction, NEWS_GENERIC ) == 0 ||
              ( fname != NULL && strcmp( n->faction, fname ) == 0 ) ) {
            // A full buffer only ends the appending; the loop runs on so that expired articles are
            // still removed.
            if ( len < sizeof( news_buf ) - 1 ) {
               int r;
               if ( n->date != 0 && n->date <= NEWS_DATE_MAX ) {
                  char *date = qtime_pretty( n->date, 1 );
                  r = snprintf( &news_buf[len], sizeof( news_buf ) - len, " %s \n%s: %s#0\n\n",
                                n->title, date, n->desc );
                  free( date );
               }
               else
                  r = snprintf( &news_buf[len], sizeof( news_buf ) - len, " %s \n%s#0\n\n",
                                n->title, n->desc );
               // snprintf returns the length it wanted, not the length it wrote. With len = 8000
               // and r = 500 only 191 characters fit, so len is capped at 8191, where the
               // terminator sits.
               if ( r > 0 )
                  len = std::min( len + (size_t)r, sizeof( news_buf ) - 1 );
            }
         }
      }
      else
         free_article( n->id );
      n = next;
   }
   if ( len == 0 )
      snprintf( news_buf, sizeof( news_buf ), "%s", _( "\n\nSorry, no news today\n\n\n" ) );
   return 0;
}

const char *news_text( void )
{
   return news_buf;
}

/*
 * The panel.
 */

void news_widget( unsigned int wid, int x, int y, int w, int h )
{
   news_pos  = h / 3;
   news_tick = qorv_ticks();

   // The lines own their strings, which must be freed before the erase below drops the pointers.
   // The arrays themselves are reused.
   for ( int i = 0; i < array_size( news_lines ); i++ )
      free( news_lines[i] );
   if ( news_lines == NULL )
      news_lines = array_create( char * );
   if ( news_restores == NULL )
      news_restores = array_create( FontRestore );
   array_erase( &news_lines, array_begin( news_lines ), array_end( news_lines ) );
   array_erase( &news_restores, array_begin( news_restores ), array_end( news_restores ) );

   /* Each line remembers the colour the text above left it in, so a line
    * scrolled in alone still starts in the right colour. */
   FontRestore       restore;
   PrintLineIterator iter;
   gl_printRestoreInit( &restore );
   gl_printLineIteratorInit( &iter, &gl_defFont, news_buf, w - NEWS_MARGIN );
   while ( gl_printLineIteratorNext( &iter ) ) {
      int n = array_size( news_lines );
      if ( n > 0 )
         gl_printStore( &restore, news_lines[n - 1] );
      array_push_back( &news_lines,
                       strndup( &news_buf[iter.l_begin], iter.l_end - iter.l_begin ) );
      array_push_back( &news_restores, restore );
   }

   int ww, wh;
   window_dimWindow( wid, &ww, &wh );
   // A negative coordinate counts from the opposite edge: in a window 800 wide, x = -20 and w =
   // 300 give 480.
   if ( x < 0 )
      x = x + ww - w;
   if ( y < 0 )
      y = y + wh - h;
   window_addCust( wid, x, y, w, h, "cstNews", 1, news_render, news_mouse, NULL );
}

double news_scroll( void )
{
   return news_pos;
}

void news_render( double x, double y, double w, double h, void *data )
{
   (void)data;
   unsigned int now = qorv_ticks();
   if ( !news_drag )
      news_pos += ( now - news_tick ) * NEWS_SCROLL;
   // Updated during a drag too, so the time spent dragging is not added on release. The unsigned
   // difference stays right when the tick counter wraps; 40 ms move the text by 1 pixel.
   news_tick = now;
   // A drag or the wheel can push the position below the start.
   if ( news_pos < 0. )
      news_pos = 0.;

   gl_renderRect( x, y, w, h, &cBlack );

   double lh      = gl_defFont.h + NEWS_LINE_EXTRA;
   int    first   = (int)ceil( news_pos / lh );
   int    visible = (int)ceil( h / lh );
   int    count   = array_size( news_lines );
   if ( count + visible + 1 < first ) {
      /* Scrolled past the end: start over. */
      news_pos = 0.;
      return;
   }
   int start = std::max( first - visible, 0 );
   int end   = ( first < count - 1 ) ? first + 1 : count - 1;
   for ( int i = start; i < end; i++ ) {
      gl_printRestore( &news_restores[i] );
      gl_printMidRaw( &gl_defFont, (int)w - NEWS_MARGIN, x + 10, y + news_pos - lh * i,
                      &cFontWhite, -1., news_lines[i] );
   }
}

int news_mouse( unsigned int wid, SDL_Event *event, double x, double y, double w,
                double h, double rx, double ry, void *data )
{
   (void)wid;
   (void)rx;
   (void)data;
   int inside = ( x >= 0. && x <= w && y >= 0. && y <= h );
   switch ( event->type ) {
   case SDL_MOUSEMOTION:
      if ( news_drag )
         news_pos -= ry;
      return 0;
   case SDL_MOUSEBUTTONDOWN:
      if ( !inside )
         return 0;
      news_drag = 1;
      return 1;
   case SDL_MOUSEBUTTONUP:
      // There is no check for the pointer being inside, so a drag also ends when the button is
      // released elsewhere.
      news_drag = 0;
      return 0;
   case SDL_MOUSEWHEEL:
      if ( !inside )
         return 0;
      // One wheel event moves a third of the panel: 100 pixels in a panel 300 high, as much as
      // four seconds of scrolling.
      if ( event->wheel.y > 0 )
         news_pos -= h / 3.;
      else if ( event->wheel.y < 0 )
         news_pos += h / 3.;
      return 1;
   default:
      return 0;
   }
}

/*
 * Saving.  Attribute values cannot hold control characters, and a line
 * break would come back as a blank: those bytes, and the backslash that
 * introduces the escape, are written as a backslash and three decimal
 * digits.
 */

static int news_mustEscape( unsigned char c )
{
   // The byte is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass for
   // control characters.
   return ( c < 0x20 ) || ( c == 0x7f ) || ( c == '\\' );
}

// Measures first and then writes, so the buffer fits exactly. A line feed (10) becomes \010 and a
// backslash (92) becomes \092. The caller frees the result.
char *news_toclean( const char *text )
{
   size_t n = 0;
   for ( const char *p = text; *p != '\0'; p++ )
      n += news_mustEscape( (unsigned char)*p ) ? 4 : 1;
   char  *out = (char *)malloc( n + 1 );
   size_t j   = 0;
   for ( const char *p = text; *p != '\0'; p++ ) {
      unsigned char c = (unsigned char)*p;
      // The size of 5 covers four characters and a terminator, which the next character or the
      // closing one overwrites.
      if ( news_mustEscape( c ) )
         j += snprintf( &out[j], 5, "\\%.3d", c );
      else
         out[j++] = (char)c;
   }
   out[j] = '\0';
   return out;
}

char *get_fromclean( const char *text )
{
   size_t len = strlen( text );
   // An escape shrinks from four bytes to one and the rest is copied, so the input's length is
   // enough.
   char  *out = (char *)malloc( len + 1 );
   size_t j   = 0;
   for ( size_t i = 0; i < len; i++ ) {
      const char *s = &text[i];
      // The tests run left to right and fail at the terminator, so a backslash near the end does
      // not read past it. A sequence that is no valid escape, such as \299, is copied as it
      // stands.
      if ( s[0] == '\\' && s[1] >= '0' && s[1] <= '2' && s[2] >= '0' && s[2] <= '9' &&
           s[3] >= '0' && s[3] <= '9' ) {
         int v = ( s[1] - '0' ) * 100 + ( s[2] - '0' ) * 10 + ( s[3] - '0' );
         /* A zero byte would end the text early: keep it as written. */
         if ( v > 0 && v < 256 ) {
            out[j++] = (char)v;
            // Skips the digits, so they are not read again: \092010 gives a backslash followed by
            // the plain text 010.
            i += 3;
            continue;
         }
      }
      out[j++] = *s;
   }
   out[j] = '\0';
   return out;
}

int news_saveArticles( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "news" );
   for ( news_t *n = news_list; n != NULL; n = n->next ) {
      // Leaves out the end marker, whose strings are null; news_init makes a fresh one on loading.
      if ( n->title == NULL || n->desc == NULL || n->faction == NULL )
         continue;
      char *title = news_toclean( n->title );
      char *desc  = news_toclean( n->desc );
      xmlw_startElem( writer, "article" );
      xmlw_attr( writer, "title", "%s", title );
      xmlw_attr( writer, "desc", "%s", desc );
      xmlw_attr( writer, "faction", "%s", n->faction );
      xmlw_attr( writer, "date", "%" PRId64, (int64_t)n->date );
      xmlw_attr( writer, "date_to_rm", "%" PRId64, (int64_t)n->date_to_rm );
      xmlw_attr( writer, "id", "%i", n->id );
      if ( n->tag != NULL )
         xmlw_attr( writer, "tag", "%s", n->tag );
      xmlw_endElem( writer );
      free( title );
      free( desc );
   }
   xmlw_endElem( writer );
   return 0;
}

/* Reads one saved article; largest is raised past its id. */
static void news_parseArticle( xmlNodePtr node, int *largest )
{
   static const char *const attrs[] = { "title", "desc", "faction", "date", "date_to_rm", "id" };
   char                    *v[6];
   int                      missing = -1;
   // Reading goes on after a missing attribute, so all six entries are set and can be freed at the
   // end; the warning names the first one missing.
   for ( int i = 0; i < 6; i++ ) {
      v[i] = xml_nodeProp( node, attrs[i] );
      if ( v[i] == NULL && missing < 0 )
         missing = i;
   }
   if ( missing >= 0 )
      WARN( "Article is missing its '%s' attribute.", attrs[missing] );
   else {
      int id   = (int)strtol( v[5], NULL, 10 );
      // new_article takes its id from next_id, so this gives the article back its saved id.
      next_id  = id;
      *largest = std::max( *largest, id + 1 );
      char   *title = get_fromclean( v[0] );
      char   *desc  = get_fromclean( v[1] );
      news_t *n     = new_article( title, desc, v[2], strtoll( v[3], NULL, 10 ),
                                   strtoll( v[4], NULL, 10 ) );
      // The tag is optional and may be null. The article owns it, and news_freeArticle frees it.
      n->tag        = xml_nodeProp( node, "tag" );
      free( title );
      free( desc );
   }
   for ( int i = 0; i < 6; i++ )
      free( v[i] );
}

int news_loadArticles( xmlNodePtr parent )
{
   news_tick = 0;
   // Discards the current articles, so a save without news leaves just the end marker.
   news_init();
   int largest = 1;
   /* The file lists the articles as the list runs, newest first; a new
    * article goes before those of its date, so they are added from the
    * last one up to give back the same order. */
   xmlNodePtr *articles = array_create( xmlNodePtr );
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( !xml_isNode( node, "news" ) )
         continue;
      for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next )
         if ( xml_isNode( cur, "article" ) )
            array_push_back( &articles, cur );
   }
   for ( int i = array_size( articles ) - 1; i >= 0; i-- )
      news_parseArticle( articles[i], &largest );
   array_free( articles );
   // Parsing leaves next_id just past the article read last. Saved ids 7, 3 and 5 bring largest to
   // 8, so a new article cannot get a loaded id.
   next_id = largest;
   return 0;
}
