/*
 * Logging.
 */
#include "log.h"

#include <stdarg.h>
#include <string.h>

static LogHook log_hook = NULL; /* Whole run: test capture. */

void log_setHook( LogHook hook )
{
   log_hook = hook;
}

int logprintf( FILE *stream, int newline, const char *fmt, ... )
{
   if ( fmt == NULL )
      return 0;
   char    buf[2048];
   va_list ap;
   va_start( ap, fmt );
   int n = vsnprintf( buf, 2045, fmt, ap );
   va_end( ap );
   if ( n < 0 )
      n = 0;
   else if ( n > 2044 )
      n = 2044;
   if ( newline ) {
      buf[n++] = '\n';
      buf[n]   = '\0';
   }
   if ( log_hook != NULL )
      log_hook( stream, buf );
   int ret = fprintf( stream, "%s", buf );
   if ( newline )
      fflush( stream );
   return ret;
}
