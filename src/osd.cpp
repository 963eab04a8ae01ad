/*
 * On-screen objective display.  No objectives exist yet.
 */
#include "osd.h"

static int osd_x, osd_y, osd_w, osd_h; /* Whole run: placement. */

void osd_setup( int x, int y, int w, int h )
{
   osd_x = x;
   osd_y = y;
   osd_w = w;
   osd_h = h;
}

void osd_exit( void )
{
}
