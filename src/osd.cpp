/*
 * On-screen objective display.
 */
#include "osd.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "font.h"
#include "log.h"
#include "mission.h"
#include "opengl_render.h"
#include "space.h"

// Keeps the objective lists in one sorted array, wraps their items into display lines and draws
// them from top to bottom. Items are wrapped when a list is created or the width changes, and the
// renderer just prints the stored lines. Whatever changes the lists, an active item or the
// geometry must end in osd_calcDimensions, which sets the height and the short form osd_render
// uses. Identical lists stay separate records but are drawn once with a count, which osd_group
// works out on demand.
#define OSD_TITLE_MAX 1024

static OSD         *osd_list  = NULL; /* Whole run: kept sorted; null when empty. */
static unsigned int osd_idgen = 0;    /* Whole run: last id handed out. */
static int osd_x, osd_y, osd_w, osd_h; /* Whole run: geometry. */
static int osd_lines       = 0;        /* Lines that fit. */
static int osd_rh          = 0;        /* Height of the content shown. */
static int osd_abbreviated = 0;        /* Only active items are shown. */
static int osd_tabLen      = 0;        /* Width of "   " in the small font. */
static int osd_hyphenLen   = 0;        /* Width of "- " in the small font. */

/* Height of one display line. */
static int osd_lineHeight( void )
{
   return gl_smallFont.h + 5;
}

/* Frees the wrapped lines of one item. */
static void osd_freeLines( char **lines )
{
   // Also runs on the null entries osd_create pushes for items not wrapped yet, so it relies on
   // array_size giving 0 for null.
   for ( int i = 0; i < array_size( lines ); i++ )
      free( lines[i] );
   array_free( lines );
}

/* Wraps every item of a list into display lines with their bullet prefixes. */
static void osd_wordwrap( OSD *osd )
{
   for ( int i = 0; i < array_size( osd->items ); i++ ) {
      // Drops the lines of an earlier wrap, so the function can run again after a width change.
      osd_freeLines( osd->lines[i] );
      osd->lines[i]    = array_create( char * );
      const char *item = osd->items[i];
      // An empty item keeps an empty line array: it takes up no height and draws nothing, but its
      // index stays valid for osd_active.
      if ( item[0] == '\0' )
         continue;
      int         sub   = ( item[0] == '\t' );
      const char *text  = sub ? item + 1 : item;
      // Room is set aside for the prefix before wrapping. With a width of 200, a hyphen width of 8
      // and a tab width of 9, a plain item wraps at 192 and a sub-item at 183.
      int         width = osd_w - osd_hyphenLen - ( sub ? osd_tabLen : 0 );
      PrintLineIterator iter;
      gl_printLineIteratorInit( &iter, &gl_smallFont, text, width );
      int first = 1;
      while ( gl_printLineIteratorNext( &iter ) ) {
         // The first line carries the bullet. Later lines of a plain item get no prefix, because
         // osd_render shifts each of them right by the hyphen width; those of a sub-item need the
         // three spaces as well.
         const char *prefix = first ? ( sub ? "   - " : "- " ) : ( sub ? "   " : "" );
         int         len    = (int)( iter.l_end - iter.l_begin );
         char       *line   = NULL;
         // The iterator gives byte offsets into text, so the precision cuts out exactly one line.
         // A failed allocation loses that line and the loop goes on.
         if ( asprintf( &line, "%s%.*s", prefix, len, &text[iter.l_begin] ) < 0 )
            line = NULL;
         if ( line != NULL )
            array_push_back( &osd->lines[i], line );
         first = 0;
      }
   }
}

/* Sort order: priority, title, items one by one, item count, id. */
static int osd_sortCompare( const void *pa, const void *pb )
{
   const OSD *a = (const OSD *)pa, *b = (const OSD *)pb;
   if ( a->priority != b->priority )
      return ( a->priority < b->priority ) ? -1 : 1;
   int r = strcmp( a->title, b->title );
   if ( r != 0 )
      return r;
   int na = array_size( a->items ), nb = array_size( b->items );
   for ( int i = 0; i < na && i < nb; i++ ) {
      r = strcmp( a->items[i], b->items[i] );
      if ( r != 0 )
         return r;
   }
   if ( na != nb )
      return ( na < nb ) ? -1 : 1;
   // Ids are unique, so two different lists do not compare equal. That makes the order fixed even
   // though qsort is not stable.
   return ( a->id < b->id ) ? -1 : ( a->id > b->id );
}

/* Two lists show the same: title, item count, active item and lines from it on. */
static int osd_isSame( const OSD *a, const OSD *b )
{
   if ( strcmp( a->title, b->title ) != 0 || a->active != b->active ||
        array_size( a->items ) != array_size( b->items ) )
      return 0;
   // Items before the active one are hidden, so their texts are not compared: two lists that
   // differ just in finished items still merge. Owner, id and priority play no part either.
   for ( int i = a->active; i < array_size( a->items ); i++ ) {
      if ( array_size( a->lines[i] ) != array_size( b->lines[i] ) )
         return 0;
      for ( int j = 0; j < array_size( a->lines[i] ); j++ )
         if ( strcmp( a->lines[i][j], b->lines[i][j] ) != 0 )
            return 0;
   }
   return 1;
}

/* 0 when the list at index k repeats an earlier one; else the size of its group. */
static int osd_group( int k )
{
   // Only the first of a group is drawn. If the lists at 0, 2 and 3 are identical, the results are
   // 3 for index 0 and 0 for indexes 2 and 3.
   for ( int i = 0; i < k; i++ )
      if ( osd_isSame( &osd_list[i], &osd_list[k] ) )
         return 0;
   int n = 1;
   for ( int i = k + 1; i < array_size( osd_list ); i++ )
      n += osd_isSame( &osd_list[i], &osd_list[k] );
   return n;
}

/* Content height in pixels, all items from the active one or only the active one. */
static int osd_contentHeight( int abbreviated )
{
   int n = 0;
   for ( int k = 0; k < array_size( osd_list ); k++ ) {
      const OSD *osd = &osd_list[k];
      if ( osd_group( k ) == 0 )
         continue;
      // The title takes one line. A group with items of 2 and 1 lines counts 1 + 2 + 1 = 4 lines.
      n++;
      int last = abbreviated ? osd->active + 1 : array_size( osd->items );
      // The second bound matters for a list without items: active is 0 there, and no item exists
      // to read.
      for ( int i = osd->active; i < last && i < array_size( osd->items ); i++ )
         n += array_size( osd->lines[i] );
   }
   return n * osd_lineHeight();
}

// Picks between the full and the short form and stores the resulting height. The full form is
// tried first, so the display returns to it as soon as there is room again.
static void osd_calcDimensions( void )
{
   int full        = osd_contentHeight( 0 );
   osd_abbreviated = 0;
   if ( full <= osd_h ) {
      osd_rh = full;
      return;
   }
   osd_abbreviated = 1;
   int abb         = osd_contentHeight( 1 );
   // Even the short form can be too tall; the box then stops at osd_h and osd_render stops after
   // osd_lines lines.
   osd_rh          = ( abb <= osd_h ) ? abb : osd_h;
}

// Copies the title and the item texts, so the caller keeps its own. Null texts become empty
// strings, which the strcmp calls need. The first item starts out active.
unsigned int osd_create( struct Mission_ *owner, const char *title, int n,
                         const char **items, int priority )
{
   if ( osd_list == NULL )
      osd_list = array_create( OSD );
   OSD *osd      = &array_grow( &osd_list );
   *osd          = OSD{};
   osd->owner    = owner;
   osd->id       = ++osd_idgen;
   osd->priority = priority;
   osd->title    = strdup( title != NULL ? title : "" );
   osd->items    = array_create( char * );
   osd->lines    = array_create( char ** );
   for ( int i = 0; i < n; i++ ) {
      array_push_back( &osd->items, strdup( items[i] != NULL ? items[i] : "" ) );
      // items and lines must stay the same length, as they are read with one index. The null entry
      // is filled by osd_wordwrap.
      array_push_back( &osd->lines, (char **)NULL );
   }
   osd_wordwrap( osd );
   // The id is saved before sorting, because qsort moves the records and osd may then point at a
   // different list.
   unsigned int id = osd->id;
   qsort( osd_list, array_size( osd_list ), sizeof( OSD ), osd_sortCompare );
   osd_calcDimensions();
   return id;
}

// Removes one list and shrinks the display to match. The rest stays sorted, so no new sort is
// needed. An unknown id gives a warning and still returns 0.
int osd_destroy( unsigned int id )
{
   for ( int i = 0; i < array_size( osd_list ); i++ ) {
      if ( osd_list[i].id != id )
         continue;
      // The texts go first, since array_erase moves the later records over this one and the
      // pointers would be lost.
      osd_free( &osd_list[i] );
      array_erase( &osd_list, &osd_list[i], &osd_list[i + 1] );
      osd_calcDimensions();
      if ( array_size( osd_list ) == 0 ) {
         array_free( osd_list );
         // A null list lets osd_render return before it draws an empty box, and makes osd_create
         // start a new array.
         osd_list = NULL;
      }
      return 0;
   }
   WARN( "OSD '%u' not found to destroy.", id );
   return 0;
}

// The pointer leads into osd_list. It holds until the next osd_create or osd_destroy, as these can
// move the records.
OSD *osd_get( unsigned int id )
{
   for ( int i = 0; i < array_size( osd_list ); i++ )
      if ( osd_list[i].id == id )
         return &osd_list[i];
   WARN( "OSD '%d' not found.", (int)id );
   return NULL;
}

int osd_active( unsigned int id, int item )
{
   OSD *osd = osd_get( id );
   if ( osd == NULL )
      return -1;
   if ( item < 0 || item >= array_size( osd->items ) ) {
      WARN( "OSD '%s' only has %d items (requested %d)", osd->title,
            array_size( osd->items ), item );
      return -1;
   }
   // The active index is not part of the sort order, so no new sort is needed. It does change what
   // is visible and which lists look the same, hence the new height.
   osd->active = item;
   osd_calcDimensions();
   return 0;
}

void osd_free( OSD *osd )
{
   free( osd->title );
   osd->title = NULL;
   for ( int i = 0; i < array_size( osd->items ); i++ ) {
      free( osd->items[i] );
      osd_freeLines( osd->lines[i] );
   }
   array_free( osd->items );
   array_free( osd->lines );
   osd->items = NULL;
   osd->lines = NULL;
}

void osd_setup( int x, int y, int w, int h )
{
   int L         = osd_lineHeight();
   // Compared before osd_w is overwritten below. Wrapping depends on the width alone, so a mere
   // move or a new height keeps the lines.
   int rewrap    = ( w != osd_w );
   osd_x         = x;
   osd_y         = y;
   osd_w         = w;
   osd_lines     = ( L > 0 ) ? h / L : 0;
   // Rounds the height down to whole lines. With a line height of 17 and h = 100, 5 lines fit and
   // osd_h becomes 85.
   osd_h         = ( L > 0 ) ? h - h % L : h;
   // Both widths must be measured before the lists are wrapped, since osd_wordwrap subtracts them.
   osd_tabLen    = gl_printWidthRaw( &gl_smallFont, "   " );
   osd_hyphenLen = gl_printWidthRaw( &gl_smallFont, "- " );
   if ( rewrap )
      for ( int i = 0; i < array_size( osd_list ); i++ )
         osd_wordwrap( &osd_list[i] );
   osd_calcDimensions();
}

/* Whether the mission owning a list has a map marker on the current system. */
int osd_ownerHere( const OSD *osd )
{
   const Mission *m = osd->owner;
   if ( m == NULL || cur_system == NULL )
      return 0;
   for ( int i = 0; i < array_size( m->markers ); i++ ) {
      int sys = m->markers[i].sys;
      // The marker holds an index into systems_stack, while cur_system is a pointer into it, so
      // the addresses are compared. The range test keeps a bad index from being used.
      if ( sys >= 0 && sys < array_size( systems_stack ) && &systems_stack[sys] == cur_system )
         return 1;
   }
   return 0;
}

void osd_render( void )
{
   if ( osd_list == NULL )
      return;
   int L = osd_lineHeight();
   // The box reaches 5 pixels past the content on every side: from osd_y + 5 down to osd_y -
   // osd_rh - 5.
   gl_renderRect( osd_x - 5, osd_y - 5 - osd_rh, osd_w + 10, osd_rh + 10, &cTransBack );
   // y drops by one line before each print. As a line is the font height plus 5, the first title
   // lands at osd_y minus the font height, with its top at the anchor.
   double y = osd_y + 5;
   int    printed = 0;
   // printed is tested in all three loops, so drawing can stop in the middle of an item once
   // osd_lines is reached.
   for ( int k = 0; k < array_size( osd_list ) && printed < osd_lines; k++ ) {
      const OSD *osd = &osd_list[k];
      int        n   = osd_group( k );
      if ( n == 0 )
         continue;
      char title[OSD_TITLE_MAX];
      if ( n > 1 )
         snprintf( title, sizeof( title ), "%s (%d)", osd->title, n );
      else
         snprintf( title, sizeof( title ), "%s", osd->title );
      y -= L;
      gl_printMaxRaw( &gl_smallFont, osd_w, osd_x, y, NULL, -1., title );
      printed++;
      /* The objective turns orange where the mission wants the player. */
      const Colour *active = osd_ownerHere( osd ) ? &cFontOrange : &cFontWhite;
      /* Sub-items right after the active item share its colour. */
      int sub_run = ( osd->active < array_size( osd->items ) &&
                      osd->items[osd->active][0] != '\t' );
      for ( int i = osd->active; i < array_size( osd->items ) && printed < osd_lines; i++ ) {
         int is_active = 1;
         if ( i > osd->active ) {
            // The next plain item ends the run for good. With "B" active in "B", tab "b1", "C",
            // tab "c1", the first two share the active colour and the last two are grey.
            if ( osd->items[i][0] != '\t' )
               sub_run = 0;
            is_active = sub_run;
         }
         if ( osd_abbreviated && !is_active )
            break;
         const Colour *c = is_active ? active : &cFontGrey;
         for ( int j = 0; j < array_size( osd->lines[i] ) && printed < osd_lines; j++ ) {
            y -= L;
            // Later lines are moved right to stand under the text after the bullet, and their
            // maximum width shrinks by the same amount.
            int dx = ( j == 0 ) ? 0 : osd_hyphenLen;
            gl_printMaxRaw( &gl_smallFont, osd_w - dx, osd_x + dx, y, c, -1.,
                            osd->lines[i][j] );
            printed++;
         }
      }
   }
}

// Frees all lists. The id counter is left as it is, so lists created afterwards do not reuse old
// ids.
void osd_exit( void )
{
   for ( int i = 0; i < array_size( osd_list ); i++ )
      osd_free( &osd_list[i] );
   array_free( osd_list );
   osd_list = NULL;
}

int osd_getHeight( void )
{
   return osd_rh;
}

int osd_isAbbreviated( void )
{
   return osd_abbreviated;
}

// The duplicate case and an unknown id both give 0, and no warning is issued.
int osd_groupSize( unsigned int id )
{
   for ( int i = 0; i < array_size( osd_list ); i++ )
      if ( osd_list[i].id == id )
         return osd_group( i );
   return 0;
}
