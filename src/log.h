/*
 * Logging: every diagnostic line goes through logprintf.
 *
 * LOG prints information on standard output, WARN a warning naming the
 * reporting function on standard error, ERR a fatal error (file, line,
 * function) and aborts.  Formats pass through the text lookup first; the
 * R forms (LOGR, WARNR, ERRR) print their format untranslated.
 *
 * Standard output and standard error are also copied to "logs/stdout.txt"
 * and "logs/stderr.txt" in the write directory once log_redirect opened
 * them; lines logged before that are held in memory while log_copy is on.
 * Safe to call from any thread.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gettext.h"

/* Formats and prints a message on a stream (and its log file); returns the print's count. */
int logprintf( FILE *stream, int newline, const char *fmt, ... )
   __attribute__( ( format( printf, 3, 4 ) ) );

/* Prints a warning line naming func on standard error; a line already
 * printed is only counted (see log_reportRepeats). */
void logwarn( const char *func, const char *fmt, ... )
   __attribute__( ( format( printf, 2, 3 ) ) );
/* Reports how often each counted warning came again since it was printed,
 * and forgets them (at exit, and when the table of printed warnings is full). */
void log_reportRepeats( void );

/* Source path of a file relative to the source tree (for fatal errors);
 * the compiler may give it absolute or relative to the build directory.
 * Every source lives under "src/", so the path starts at its last
 * "src/" component wherever the tree is checked out. */
static inline const char *log_srcpath( const char *file )
{
   const char *src = NULL;
   for ( const char *p = strstr( file, "/src/" ); p != NULL; p = strstr( p + 1, "/src/" ) )
      src = p;
   if ( src != NULL )
      return src + 1;
   while ( strncmp( file, "../", 3 ) == 0 || strncmp( file, "./", 2 ) == 0 )
      file += ( file[1] == '/' ) ? 2 : 3;
   return file;
}

#define LOG( str, ... ) logprintf( stdout, 1, _( str ), ##__VA_ARGS__ )
#define LOGR( str, ... ) logprintf( stdout, 1, str, ##__VA_ARGS__ )
#define WARN_AS_FMT( func, fmt, ... ) logwarn( func, fmt, ##__VA_ARGS__ )
#define WARN_AS( func, str, ... ) WARN_AS_FMT( func, _( str ), ##__VA_ARGS__ )
#define WARN( str, ... ) WARN_AS( __func__, str, ##__VA_ARGS__ )
#define WARNR( str, ... ) WARN_AS_FMT( __func__, str, ##__VA_ARGS__ )
/* A warning about a condition that lasts (and would be met again every
 * frame): said once while the int latch is clear, which it then sets; the
 * owner clears the latch when the condition ends, so that the next time
 * is told again. */
#define WARN_ONCE( latch, str, ... )                                           \
   do {                                                                        \
      if ( !( latch ) ) {                                                      \
         ( latch ) = 1;                                                        \
         WARN( str, ##__VA_ARGS__ );                                           \
      }                                                                        \
   } while ( 0 )
#define ERR_AS_FMT( func, fmt, ... )                                           \
   do {                                                                        \
      (void)log_scriptPause();                                                 \
      logprintf( stderr, 0, _( "ERROR %s:%d [%s]: " ),                         \
                 log_srcpath( __FILE__ ), __LINE__, func );                    \
      logprintf( stderr, 1, fmt, ##__VA_ARGS__ );                              \
      abort();                                                                 \
   } while ( 0 )
#define ERR_AS( func, str, ... ) ERR_AS_FMT( func, _( str ), ##__VA_ARGS__ )
#define ERR( str, ... ) ERR_AS( __func__, str, ##__VA_ARGS__ )
#define ERRR( str, ... ) ERR_AS_FMT( __func__, str, ##__VA_ARGS__ )
#ifdef DEBUGGING
#define DEBUG( str, ... ) LOG( str, ##__VA_ARGS__ )
#else
#define DEBUG( str, ... ) do { } while ( 0 )
#endif

/* Logs a line that a script prints (print) or warns of (warn, reported
 * from cli_warn): the script's own words, which the scripts' share of the
 * log (src/logshare) holds to its bound; once the share is spent, one line
 * says so and they reach neither the log files nor the terminal (the
 * console, which keeps its own bounded buffer, still shows them). */
void log_scriptPrint( const char *text );
void log_scriptWarn( const char *text );
/* Lines logged on this thread from log_scriptBegin to its log_scriptEnd
 * are logged inside a script call (the warnings a native gives about what
 * the script passed it): they take from the scripts' share too, and once
 * it is spent they reach the terminal only, never a log file.  Pairs nest. */
void log_scriptBegin( void );
void log_scriptEnd( void );
/* Sets this thread's script call aside while the engine runs on inside it
 * (a loop waiting for the player, a fatal error): what it logs meanwhile
 * is its own.  Returns what log_scriptResume takes back up. */
int  log_scriptPause( void );
void log_scriptResume( int depth );

/* Turns buffering of logged text on or off; off writes the buffers to open log files and drops them. */
void log_copy( int enable );
/* Appends text to the buffer of stdout or stderr (other streams are ignored). */
void log_append( FILE *stream, const char *str );
/* Opens "logs/stdout.txt" and "logs/stderr.txt" in the write directory and flushes the buffers into them. */
void log_redirect( void );
/* At exit: closes the log files, deletes empty ones and keeps a dated copy
 * of the others, of which only the latest LOG_DATED_KEEP stay. */
void log_clean( void );
/* Dated copies kept of each log: earlier runs' are removed at exit. */
#define LOG_DATED_KEEP 10

/* Callback that sees every formatted message (for tests); null removes it.
 * Setting it reports and forgets the counted warnings first. */
typedef void ( *LogHook )( FILE *stream, const char *text );
void log_setHook( LogHook hook );
