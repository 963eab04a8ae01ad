/*
 * Logging: every diagnostic line goes through logprintf.
 *
 * LOG prints information on standard output, WARN a warning naming the
 * reporting function on standard error, ERR a fatal error (file, line,
 * function) and aborts.  Formats pass through the text lookup first.
 */
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "gettext.h"

/* Formats and prints a message on a stream (and its log file); returns the print's count. */
int logprintf( FILE *stream, int newline, const char *fmt, ... )
   __attribute__( ( format( printf, 3, 4 ) ) );

#define LOG( str, ... ) logprintf( stdout, 1, _( str ), ##__VA_ARGS__ )
#define LOGR( str, ... ) logprintf( stdout, 1, str, ##__VA_ARGS__ )
#define WARN_AS( func, str, ... )                                              \
   do {                                                                        \
      logprintf( stderr, 0, _( "Warning: [%s] " ), func );                     \
      logprintf( stderr, 1, _( str ), ##__VA_ARGS__ );                         \
   } while ( 0 )
#define WARN( str, ... ) WARN_AS( __func__, str, ##__VA_ARGS__ )
#define ERR_AS( func, str, ... )                                               \
   do {                                                                        \
      logprintf( stderr, 0, _( "ERROR %s:%d [%s]: " ), __FILE__, __LINE__,     \
                 func );                                                       \
      logprintf( stderr, 1, _( str ), ##__VA_ARGS__ );                         \
      abort();                                                                 \
   } while ( 0 )
#define ERR( str, ... ) ERR_AS( __func__, str, ##__VA_ARGS__ )
#ifdef DEBUGGING
#define DEBUG( str, ... ) LOG( str, ##__VA_ARGS__ )
#else
#define DEBUG( str, ... ) do { } while ( 0 )
#endif

/* Callback that sees every formatted message (for tests); null removes it. */
typedef void ( *LogHook )( FILE *stream, const char *text );
void log_setHook( LogHook hook );
