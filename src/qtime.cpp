/*
 * Game time formatting.
 */
#include "qtime.h"

#include <stdio.h>
#include <string.h>

#include "gettext.h"

GameTime qorv_time = 0;

int qtime_prettyBuf( char *str, int max, GameTime t, int d )
{
   if ( t == 0 )
      t = qorv_time;

   GameTime cycles  = t / QTIME_CYCLE;
   GameTime periods = t / QTIME_PERIOD - cycles * 360;
   GameTime seconds = t / QTIME_SECOND - ( t / QTIME_PERIOD ) * 100000;

   /* The blank in every form is a no-break space so the unit never wraps
    * away from its number. */
   if ( cycles != 0 || periods != 0 ) {
      double value = (double)periods + (double)seconds * 0.00001;
      /* The field width keeps three digits before the point, so periods
       * line up within a cycle. */
      if ( cycles != 0 && d != 0 )
         return snprintf( str, max, _( "GCT\u00a0%d:%0*.*f" ), (int)cycles,
                          d + 4, d, value );
      return snprintf( str, max, _( "%.*f\u00a0d" ), d, value );
   }
   return snprintf( str, max, _( "%.*f\u00a0h" ), d,
                    (double)seconds * 0.0001 );
}

char *qtime_pretty( GameTime t, int d )
{
   char str[1024];
   qtime_prettyBuf( str, sizeof( str ), t, d );
   return strdup( str );
}
