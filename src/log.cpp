/*
 * Logging.
 *
 * One lock guards the whole log state (the early buffers, the two log files
 * and the test hook) and is held while a message is written out, so that
 * lines from worker threads never interleave or race the buffers.  Warnings
 * about the log itself are printed only after the lock is released.
 *
 * What scripts print is theirs to pay for: a script can print without end,
 * and every byte of it would reach the disk twice (the log and its dated
 * copy).  Their lines take from the scripts' share of the log (src/logshare),
 * an account of its own: a mod that fills the quota of its files is still
 * heard.  Once the share refuses, one line says so; from then on a script's
 * own words (print, warn) go nowhere but the console, and the engine's
 * warnings inside a script call reach the terminal but no log file: they
 * tell what went wrong, and a terminal fills no disk.
 */
#include "log.h"

#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "logshare.h"
#include "qfile.h"

#define LOG_MSG_MAX 2044 /* Longest formatted text of one message. */
#define LOG_STR2( x ) #x
#define LOG_STR( x ) LOG_STR2( x )
#define LOG_BUF_START 4096 /* First capacity of an early buffer. */
#define LOG_REPEAT_MAX 256 /* Distinct warnings remembered to count their repeats. */

/* Text held in memory until the log files open. */
typedef struct LogBuffer_ {
   char  *text; /* Zero-terminated, or null when nothing was buffered yet. */
   size_t len;  /* Bytes used, without the terminator. */
   size_t cap;  /* Bytes allocated. */
} LogBuffer;

/* A warning already printed, and how often it came again since. */
typedef struct LogRepeat_ {
   uint64_t      hash;
   char         *text;
   unsigned long count;
} LogRepeat;

/* Whole run. */
static std::mutex   log_lock;
static LogHook      log_hook      = NULL; /* Test capture. */
static int          log_buffering = 0;
static LogBuffer    log_buf_out, log_buf_err;
static int          log_file_out = -1, log_file_err = -1; /* Log files, -1 while none. */
static char         log_dated_out[64], log_dated_err[64];
static const char   log_name_out[] = "logs/stdout.txt";
static const char   log_name_err[] = "logs/stderr.txt";
static LogRepeat    log_repeats[LOG_REPEAT_MAX]; /* Until reported. */
static int          log_nrepeats = 0;
/* Per thread: depth of log_scriptBegin, and whether the line being logged
 * is a script's own words (log_scriptPrint, log_scriptWarn). */
static thread_local int log_script_depth = 0;
static thread_local int log_script_words = 0;

void log_scriptPrint( const char *text )
{
   log_script_words = 1;
   LOGR( "%s", text );
   log_script_words = 0;
}

void log_scriptWarn( const char *text )
{
   log_script_words = 1;
   WARN_AS( "cli_warn", "%s", text );
   log_script_words = 0;
}

void log_scriptBegin( void )
{
   log_script_depth++;
}

void log_scriptEnd( void )
{
   if ( log_script_depth > 0 )
      log_script_depth--;
}

int log_scriptPause( void )
{
   int depth        = log_script_depth;
   log_script_depth = 0;
   return depth;
}

void log_scriptResume( int depth )
{
   log_script_depth = depth;
}

void log_setHook( LogHook hook )
{
   log_reportRepeats();
   std::lock_guard<std::mutex> l( log_lock );
   log_hook = hook;
}

static uint64_t log_hash( const char *s )
{
   uint64_t h = 14695981039346656037ULL;
   for ( ; *s != '\0'; s++ )
      h = ( h ^ (unsigned char)*s ) * 1099511628211ULL;
   return h;
}

/*
 * Remembers a warning about to be printed; true when the same text was
 * printed already, in which case it is only counted.  A full table is
 * reported and emptied first by the caller.  Lock held.
 */
static int log_repeatLocked( const char *text, int *full )
{
   uint64_t h = log_hash( text );
   for ( int i = 0; i < log_nrepeats; i++ )
      if ( log_repeats[i].hash == h && strcmp( log_repeats[i].text, text ) == 0 ) {
         log_repeats[i].count++;
         return 1;
      }
   if ( log_nrepeats >= LOG_REPEAT_MAX ) {
      *full = 1;
      return 0;
   }
   char *copy = strdup( text );
   if ( copy == NULL )
      return 0;
   log_repeats[log_nrepeats++] = LogRepeat{ h, copy, 0 };
   return 0;
}

/*
 * A broken font or a failing AI profile warns the same line every frame:
 * such floods would bury everything else and fill the disk, so a warning is
 * printed once and its repeats are only counted until they are reported.
 */
/*
 * A message is cut to LOG_MSG_MAX, but a text quoted whole ("%s") would be
 * read to its end first, and a warning may quote what a script passed (a
 * name it looked up, a path): a hundred megabytes read at every such
 * warning.  Every bare "%s" of a format is read no further than a message
 * holds.  Returns the format to use (fmt itself when it has none, or when
 * the bounded copy does not fit out).
 */
static const char *log_boundFormat( const char *fmt, char *out, size_t size )
{
   if ( fmt == NULL || strstr( fmt, "%s" ) == NULL )
      return fmt;
   static const char bound[] = "." LOG_STR( LOG_MSG_MAX );
   size_t            j       = 0;
   for ( const char *p = fmt; *p != '\0'; ) {
      if ( j + sizeof( bound ) + 2 >= size )
         return fmt;
      if ( *p != '%' ) {
         out[j++] = *p++;
         continue;
      }
      out[j++] = *p++;
      if ( *p == '%' ) {
         out[j++] = *p++;
         continue;
      }
      /* Flags, width, precision and length as they stand. */
      int plain = 1; /* No precision and no length of its own. */
      while ( *p != '\0' && strchr( "-+ #0123456789.*'hlLqjzt", *p ) != NULL ) {
         if ( j + sizeof( bound ) + 2 >= size )
            return fmt;
         plain &= ( strchr( ".hlLqjzt", *p ) == NULL );
         out[j++] = *p++;
      }
      if ( *p == 's' && plain ) {
         memcpy( &out[j], bound, sizeof( bound ) - 1 );
         j += sizeof( bound ) - 1;
      }
      if ( *p != '\0' )
         out[j++] = *p++;
   }
   out[j] = '\0';
   return out;
}

void logwarn( const char *func, const char *fmt, ... )
{
   char bounded[LOG_MSG_MAX + 1];
   fmt = log_boundFormat( fmt, bounded, sizeof( bounded ) );
   char    buf[LOG_MSG_MAX + 1];
   int     n = snprintf( buf, sizeof( buf ), _( "Warning: [%s] " ), func );
   if ( n < 0 )
      n = 0;
   else if ( n >= (int)sizeof( buf ) )
      n = sizeof( buf ) - 1;
   va_list ap;
   va_start( ap, fmt );
   if ( fmt != NULL )
      vsnprintf( &buf[n], sizeof( buf ) - n, fmt, ap );
   va_end( ap );

   for ( ;; ) {
      int full = 0;
      int seen;
      {
         std::lock_guard<std::mutex> l( log_lock );
         seen = log_repeatLocked( buf, &full );
      }
      if ( seen )
         return;
      if ( !full )
         break;
      log_reportRepeats();
   }
   logprintf( stderr, 1, "%s", buf );
}

void log_reportRepeats( void )
{
   LogRepeat reps[LOG_REPEAT_MAX];
   int       n;
   {
      std::lock_guard<std::mutex> l( log_lock );
      n = log_nrepeats;
      memcpy( reps, log_repeats, sizeof( LogRepeat ) * n );
      log_nrepeats = 0;
   }
   for ( int i = 0; i < n; i++ ) {
      if ( reps[i].count > 0 )
         logprintf( stderr, 1, _( "Repeated %lu more times: %s" ), reps[i].count,
                    reps[i].text );
      free( reps[i].text );
   }
}

static void log_bufferFree( LogBuffer *b )
{
   free( b->text );
   b->text = NULL;
   b->len = b->cap = 0;
}

/* Appends to a buffer; on failure drops both buffers and ends buffering.
 * Returns the name of the stream that failed, or null. Lock held. */
static const char *log_appendLocked( FILE *stream, const char *str )
{
   LogBuffer  *b;
   const char *name;
   if ( stream == stdout ) {
      b    = &log_buf_out;
      name = "stdout";
   } else if ( stream == stderr ) {
      b    = &log_buf_err;
      name = "stderr";
   } else
      return NULL;

   size_t n   = strlen( str );
   size_t cap = ( b->cap > 0 ) ? b->cap : LOG_BUF_START;
   while ( b->len + n >= cap )
      cap *= 2;
   if ( cap != b->cap ) {
      char *t = (char *)realloc( b->text, cap );
      if ( t == NULL ) {
         log_bufferFree( &log_buf_out );
         log_bufferFree( &log_buf_err );
         log_buffering = 0;
         return name;
      }
      b->text = t;
      b->cap  = cap;
   }
   memcpy( &b->text[b->len], str, n + 1 );
   b->len += n;
   return NULL;
}

void log_append( FILE *stream, const char *str )
{
   const char *failed;
   {
      std::lock_guard<std::mutex> l( log_lock );
      failed = log_appendLocked( stream, str );
   }
   if ( failed != NULL )
      WARN_AS( "log_append", "An error occurred while buffering %s!", failed );
}

/* Writes text to a log file; what the disk does not take is lost (a log
 * never stops the game). */
static void log_writeFile( int fd, const char *text, size_t len )
{
   while ( len > 0 ) {
      ssize_t w = write( fd, text, len );
      if ( w < 0 && errno == EINTR )
         continue;
      if ( w <= 0 )
         return;
      text += w;
      len -= (size_t)w;
   }
}

/* Writes an engine line as logprintf does, with no buffering; lock held. */
static void log_writeLocked( FILE *stream, const char *text )
{
   int fd = ( stream == stdout ) ? log_file_out : ( stream == stderr ) ? log_file_err : -1;
   if ( fd >= 0 )
      log_writeFile( fd, text, strlen( text ) );
   if ( log_hook != NULL )
      log_hook( stream, text );
   fprintf( stream, "%s", text );
   fflush( stream );
}

/*
 * Whether n more bytes of script output may be logged, taking them from
 * the scripts' share when they may (and from the disk when they go to a
 * log file); the first refusal is told once.  Lock held.
 */
static int log_scriptAdmitLocked( FILE *stream, int n )
{
   const char *why  = NULL;
   int         file = ( stream == stdout && log_file_out >= 0 ) ||
              ( stream == stderr && log_file_err >= 0 );
   if ( logshare_take( n, file, &why ) )
      return 1;
   if ( why != NULL ) {
      char notice[LOG_MSG_MAX + 2];
      snprintf( notice, sizeof( notice ),
                _( "Script output is no longer logged: %s\n" ), why );
      log_writeLocked( stdout, notice );
   }
   return 0;
}

int logprintf( FILE *stream, int newline, const char *fmt, ... )
{
   if ( fmt == NULL )
      return 0;

   char bounded[LOG_MSG_MAX + 1];
   fmt = log_boundFormat( fmt, bounded, sizeof( bounded ) );
   char    buf[LOG_MSG_MAX + 4];
   va_list ap;
   va_start( ap, fmt );
   int n = vsnprintf( buf, LOG_MSG_MAX + 1, fmt, ap );
   va_end( ap );
   if ( n < 0 ) {
      n      = 0;
      buf[0] = '\0';
   } else if ( n > LOG_MSG_MAX )
      n = LOG_MSG_MAX;
   if ( newline ) {
      buf[n++] = '\n';
      buf[n]   = '\0';
   }

   const char *failed = NULL;
   int         ret;
   {
      std::lock_guard<std::mutex> l( log_lock );
      /* Past the scripts' share a script's words are dropped, and a line
       * of the engine's inside a script call reaches the terminal only. */
      int kept = 1;
      if ( log_script_words || log_script_depth > 0 ) {
         kept = log_scriptAdmitLocked( stream, n );
         if ( !kept && log_script_words )
            return 0;
      }
      if ( log_buffering && kept )
         failed = log_appendLocked( stream, buf );
      int fd = -1;
      if ( stream == stdout && kept )
         fd = log_file_out;
      else if ( stream == stderr && kept )
         fd = log_file_err;
      if ( fd >= 0 )
         log_writeFile( fd, buf, (size_t)n );
      if ( log_hook != NULL )
         log_hook( stream, buf );
      ret = fprintf( stream, "%s", buf );
      if ( newline )
         fflush( stream );
   }
   if ( failed != NULL )
      WARN_AS( "log_append", "An error occurred while buffering %s!", failed );
   return ret;
}

/* Switches buffering; lock held. */
static void log_copyLocked( int enable )
{
   if ( enable ) {
      if ( log_buffering )
         return;
      log_bufferFree( &log_buf_out );
      log_bufferFree( &log_buf_err );
      log_buffering = 1;
      return;
   }
   if ( log_file_out >= 0 && log_buf_out.len > 0 )
      log_writeFile( log_file_out, log_buf_out.text, log_buf_out.len );
   if ( log_file_err >= 0 && log_buf_err.len > 0 )
      log_writeFile( log_file_err, log_buf_err.text, log_buf_err.len );
   if ( log_buffering ) {
      log_bufferFree( &log_buf_out );
      log_bufferFree( &log_buf_err );
      log_buffering = 0;
   }
}

void log_copy( int enable )
{
   std::lock_guard<std::mutex> l( log_lock );
   log_copyLocked( enable );
}

/* The host path of a file of the write directory; 0 when it fits. */
static int log_host( char host[QFILE_PATH_MAX], const char *name )
{
   return ( qfile_writePath( host, name ) >= 0 ) ? 0 : -1;
}

/*
 * Opens a log file empty for appending, through the gate of the engine's
 * files: a link, a pipe or a file with other names under its name is
 * refused (the logs' folder itself may be a link the player made).  The
 * descriptor, or -1.
 */
static int log_open( const char *name )
{
   char host[QFILE_PATH_MAX];
   if ( log_host( host, name ) != 0 )
      return -1;
   int fd = qfile_open( host, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644 );
   if ( fd < 0 )
      WARN_AS( "log_redirect", "Log file '%s' is not used: %s", name, qfile_why( errno ) );
   return fd;
}

void log_redirect( void )
{
   char      timestr[20];
   time_t    cur = time( NULL );
   struct tm tm;
   localtime_r( &cur, &tm );
   strftime( timestr, sizeof( timestr ), "%Y-%m-%d_%H-%M-%S", &tm );

   char dir[QFILE_PATH_MAX];
   if ( log_host( dir, "logs" ) == 0 )
      mkpath( dir );
   int out = log_open( log_name_out );
   if ( out < 0 )
      WARN_AS( "log_redirect", "Unable to redirect stdout to file" );
   int err = log_open( log_name_err );
   if ( err < 0 )
      WARN_AS( "log_redirect", "Unable to redirect stderr to file" );
   /* Opening the files and moving the buffers into them is one step, so a
    * line logged meanwhile by another thread lands in the files once. */
   std::lock_guard<std::mutex> l( log_lock );
   log_file_out = out;
   log_file_err = err;
   logshare_reset();
   snprintf( log_dated_out, sizeof( log_dated_out ), "logs/%s_stdout.txt",
             timestr );
   snprintf( log_dated_err, sizeof( log_dated_err ), "logs/%s_stderr.txt",
             timestr );
   log_copyLocked( 0 );
}

/* Closes one log file; drops it when empty, else keeps a dated copy too.
 * Whether there was one. */
static int log_cleanStream( int *file, const char *name, const char *dated )
{
   struct stat st;
   int         known;
   {
      std::lock_guard<std::mutex> l( log_lock );
      if ( *file < 0 )
         return 0;
      known = ( fstat( *file, &st ) == 0 );
      close( *file );
      *file = -1;
   }
   char from[QFILE_PATH_MAX], to[QFILE_PATH_MAX];
   struct stat now;
   if ( !known || log_host( from, name ) != 0 )
      return 1;
   /* Only the file that was written, if its name still holds it. */
   if ( st.st_size == 0 ) {
      if ( qfile_lstat( from, &now ) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino )
         qfile_remove( from );
   } else if ( log_host( to, dated ) == 0 )
      qfile_copyIfExists( from, to );
   return 1;
}

/* Whether name is a dated copy of a log ("%Y-%m-%d_%H-%M-%S_std???.txt"). */
static int log_isDated( const char *name )
{
   static const char shape[] = "dddd-dd-dd_dd-dd-dd_";
   size_t            n       = sizeof( shape ) - 1;
   if ( strlen( name ) < n )
      return 0;
   for ( size_t i = 0; i < n; i++ )
      if ( shape[i] == 'd' ? ( name[i] < '0' || name[i] > '9' ) : name[i] != shape[i] )
         return 0;
   return strcmp( &name[n], "stdout.txt" ) == 0 || strcmp( &name[n], "stderr.txt" ) == 0;
}

static int log_cmpNames( const void *a, const void *b )
{
   return strcmp( *(char *const *)a, *(char *const *)b );
}

/* The names of the logs' folder, as listed. */
typedef struct LogNames_ {
   char  **names;
   size_t  n, cap;
   int     failed;
} LogNames;

static void log_listName( const char *name, const struct stat *st, void *data )
{
   LogNames *l = (LogNames *)data;
   if ( !S_ISREG( st->st_mode ) || !log_isDated( name ) || l->failed )
      return;
   if ( l->n == l->cap ) {
      size_t cap   = ( l->cap == 0 ) ? 16 : 2 * l->cap;
      char **names = (char **)realloc( l->names, cap * sizeof( char * ) );
      if ( names == NULL ) {
         l->failed = 1;
         return;
      }
      l->names = names;
      l->cap   = cap;
   }
   l->names[l->n] = strdup( name );
   if ( l->names[l->n] != NULL )
      l->n++;
}

/* Removes all but the latest LOG_DATED_KEEP dated copies of the log whose
 * name ends in suffix; their names sort by date. */
static void log_pruneDated( const char *suffix )
{
   char     dir[QFILE_PATH_MAX];
   LogNames all = {};
   if ( log_host( dir, "logs" ) != 0 || qfile_listDir( dir, log_listName, &all ) != 0 ) {
      free( all.names );
      return;
   }
   size_t n = 0, slen = strlen( suffix );
   for ( size_t i = 0; i < all.n; i++ ) {
      size_t len = strlen( all.names[i] );
      if ( strcmp( all.names[i] + len - slen, suffix ) == 0 )
         all.names[n++] = all.names[i];
      else
         free( all.names[i] );
   }
   qsort( all.names, n, sizeof( char * ), log_cmpNames );
   for ( size_t i = 0; i < n; i++ ) {
      char path[QFILE_PATH_MAX];
      if ( i + LOG_DATED_KEEP < n &&
           qfile_concatPaths( path, dir, all.names[i] ) >= 0 )
         qfile_remove( path );
      free( all.names[i] );
   }
   free( all.names );
}

void log_clean( void )
{
   log_reportRepeats();
   int out = log_cleanStream( &log_file_out, log_name_out, log_dated_out );
   int err = log_cleanStream( &log_file_err, log_name_err, log_dated_err );
   /* Only a run that logged to files tidies them. */
   if ( out || err ) {
      log_pruneDated( "_stdout.txt" );
      log_pruneDated( "_stderr.txt" );
   }
   logshare_reset();
}
