/*
 * Saved games: writing the whole game to "saves/" in the write directory.
 *
 * A save never destroys the game it replaces.  The document is built in
 * memory first; the old file is then copied to its ".backup", and the new
 * one is written beside it under a temporary name, flushed to the disk and
 * renamed over the old file, so that a crash at any moment leaves either
 * the old or the new save whole (and the backup whole as well).
 *
 * Reading a save back takes only a regular file without a document type,
 * and no more text than a save can honestly hold.
 */
#include "save.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include "array.h"
#include "conf.h"
#include "dialogue.h"
#include "event.h"
#include "faction.h"
#include "gettext.h"
#include "hook.h"
#include "log.h"
#include "mission.h"
#include "news.h"
#include "player.h"
#include "player_save.h"
#include "qlua.h"
#include "qlua_var.h"
#include "qfile.h"
#include "qorv.h"
#include "qstring.h"
#include "qxml.h"
#include "qxml_lua.h"
#include "semver.h"
#include "shiplog.h"
#include "space.h"
#include "start.h"
#include "unidiff.h"

#define SAVE_PATH_MAX 4096
/* The most text and elements a save's header may take (a pilot with a
 * thousand ships needs a few megabytes and some 50 000 elements), and the
 * most text a whole save may (a game holding a million script variables
 * takes some 50 MB). */
#define SAVE_HEADER_MAX ( (int64_t)16 << 20 )
#define SAVE_HEADER_ELEMENTS 250000
#define SAVE_TEXT_MAX   ( (int64_t)512 << 20 )

int     save_loaded    = 0;  /* Per game. */
int64_t save_stopAfter = -1; /* Whole run: a test's crash point, off when negative. */

static int64_t save_written = 0; /* Bytes written since the crash point was set. */

int save_data( xmlTextWriterPtr writer )
{
   diff_save( writer );
   player_save( writer );
   xmlw_startElem( writer, "mission_cargo" );
   missions_saveActive( writer );
   events_saveActive( writer );
   news_saveArticles( writer );
   var_save( writer );
   pfaction_save( writer );
   hook_save( writer );
   space_sysSave( writer );
   shiplog_save( writer );
   return xmlw_failed() ? -1 : 0;
}

/* The whole game as the bytes of its file, with its label in the load
 * list, into *len, and *ok set; null (warned) with *ok 0 when any step of
 * writing it failed, so that no save is ever made of half a game.  When
 * keep is 0 the bytes are only counted: null, with *len and *ok set. */
static char *save_buildOnce( const char *annotation, int keep, size_t *len, int *ok )
{
   *len                    = 0;
   *ok                     = 0;
   xmlTextWriterPtr writer = xmlw_newMemory( keep );
   if ( writer == NULL ) {
      WARNR( "testXmlwriterDoc: Error creating the xml writer" );
      return NULL;
   }
   xmlw_start( writer );
   xmlw_startElem( writer, "qorv_save" );
   xmlw_startElem( writer, "version" );
   xmlw_elem( writer, "qorv", "%s", KELVARAN_VERSION );
   xmlw_elem( writer, "data", "%s", start_name() != NULL ? start_name() : "" );
   xmlw_elem( writer, "player_name", "%s", player.name );
   xmlw_elem( writer, "annotation", "%s", annotation );
   xmlw_endElem( writer );
   xmlw_saveTime( writer, "last_played", time( NULL ) );
   if ( save_data( writer ) != 0 )
      WARNR( "Trying to save game data" );
   xmlw_endElem( writer ); /* "qorv_save" */
   int   ret   = xmlw_finish( writer );
   char *bytes = xmlw_takeBytes( len );
   if ( ret != 0 || ( keep && bytes == NULL ) ) {
      free( bytes );
      return NULL;
   }
   *ok = 1;
   return bytes;
}

/*
 * A save holds at most SAVE_MAX bytes.  A script's store call is refused
 * when the save would pass it (save_checkRoom); the globals of the
 * scripts, which no call stores, get the room the rest of the game leaves
 * them: the document is built with them held to SAVE_MAX, and when the
 * whole passes SAVE_MAX it is built once more with them held to what the
 * rest leaves (or to warn of what the first build left out).  So the
 * largest save is written in the time of SAVE_MAX bytes (and built in that
 * of three times as many at most).
 */
static char *save_build( const char *annotation, int keep, size_t *len, int *ok )
{
   /* Only a save warns of the globals it leaves out; a measure is silent. */
   int warn = keep;
   qxml_saveBudget( SAVE_MAX, 0 );
   char   *bytes   = save_buildOnce( annotation, keep, len, ok );
   int     cut     = 0;
   int64_t globals = qxml_savedGlobals( &cut );
   /* Built again to fit, or to warn of what the first build left out. */
   if ( *ok && ( ( *len > (size_t)SAVE_MAX && globals > 0 ) || ( cut && warn ) ) ) {
      int64_t rest = (int64_t)*len - globals;
      free( bytes );
      qxml_saveBudget( ( rest < SAVE_MAX ) ? SAVE_MAX - rest : 0, warn );
      bytes = save_buildOnce( annotation, keep, len, ok );
   }
   qxml_saveBudget( -1, 1 );
   return bytes;
}

/* The size of the save as last measured or written, plus what scripts
 * stored since; -1 when unknown (per game). */
static int64_t save_estimate = -1;

/* What one store costs the save besides its text, at least: the element
 * or attribute holding it. */
#define SAVE_STORE_BYTES 256

void save_forgetSize( void )
{
   save_estimate = -1;
}

void save_checkRoom( lua_State *L, size_t bytes )
{
   if ( player.p == NULL || player.name == NULL )
      return; /* No game to save. */
   int64_t more = (int64_t)bytes + SAVE_STORE_BYTES;
   if ( save_estimate < 0 || save_estimate + more > SAVE_MAX ) {
      /* Measured as written, which the store that asks pays for. */
      size_t len;
      int    ok;
      save_build( player.name, 0, &len, &ok );
      qlua_chargeBytes( L, (double)len );
      save_estimate = ok ? (int64_t)len : -1;
      if ( ok && save_estimate + more > SAVE_MAX ) {
         char msg[160];
         snprintf( msg, sizeof( msg ),
                   _( "The saved game would take %ld bytes, more than the %ld it may." ),
                   (long)( save_estimate + (int64_t)bytes ), (long)SAVE_MAX );
         luaL_error( L, "%s", msg );
      }
   }
   if ( save_estimate >= 0 )
      save_estimate += more;
}

/*
 * File names.  A file name holds at most NAME_MAX bytes, and every file of
 * a save needs room for its longest companion: the backup's temporary file
 * (".qs.backup.tmp"), or a snapshot's (".qs.snapshot.tmp").  (When such a
 * name is taken by anything but a file a killed save left behind, the
 * temporary file takes a short name of the process's own instead, which
 * does not grow with the pilot's.)  The escaped form of str2filename spends
 * nine bytes on every byte of a letter outside ASCII, so a name of a dozen
 * Cyrillic letters would never fit: a name whose escaped form does not fit
 * keeps the bytes of its UTF-8 letters as they are instead.  A name that
 * fits keeps the escaped form, which every existing save is named by.  No
 * two names share a file: an escaped form has no byte of 0x80 or above,
 * while a name that needs the other form has at least one.
 */
#define SAVE_SUFFIX_LEN     ( sizeof( ".qs.backup.tmp" ) - 1 )
#define SNAPSHOT_SUFFIX_LEN ( sizeof( ".qs.snapshot.tmp" ) - 1 )

/* The safe form of a name that fits a file name with room bytes for the rest. */
static void save_safeName( char out[STRMAX], const char *name, size_t room )
{
   if ( str2filename( out, name ) + room > NAME_MAX )
      str2filenameUtf8( out, name );
}

int save_fileName( char *out, size_t len, const char *name, const char *snapshot )
{
   /* A name whose safe form might not fit (a byte takes up to nine) is
    * refused, never cut: two cut names could end up naming one file. */
   if ( name == NULL || strlen( name ) * 9 + 1 >= STRMAX ||
        ( snapshot != NULL && strlen( snapshot ) * 9 + 1 >= STRMAX ) )
      return -1;
   char   pilot[STRMAX], snap[STRMAX];
   save_safeName( pilot, name, SAVE_SUFFIX_LEN );
   if ( snapshot == NULL )
      return ( snprintf( out, len, "saves/%s.qs", pilot ) < (int)len ) ? 0 : -1;
   /* The first hyphen of a snapshot's file name ends the pilot's part: a
    * hyphen of the pilot's name is written escaped, as any other unsafe
    * byte, so no two pairs of names share a file. */
   char joined[3 * STRMAX];
   size_t l = 0;
   for ( const char *c = pilot; *c != '\0'; c++ ) {
      if ( *c == '-' ) {
         memcpy( &joined[l], "!2d", 3 );
         l += 3;
      } else
         joined[l++] = *c;
   }
   joined[l] = '\0';
   save_safeName( snap, snapshot, l + 1 + SNAPSHOT_SUFFIX_LEN );
   return ( snprintf( out, len, "saves/%s-%s.qs.snapshot", joined, snap ) < (int)len ) ? 0
                                                                                       : -1;
}

int save_nameUsable( const char *name )
{
   char path[SAVE_PATH_MAX];
   if ( name == NULL || name[0] == '\0' ||
        save_fileName( path, sizeof( path ), name, NULL ) != 0 )
      return 0;
   /* "saves/" + the name + ".qs", and the companions' longer suffix. */
   return strlen( path ) - strlen( "saves/.qs" ) + SAVE_SUFFIX_LEN <= NAME_MAX;
}

/* Why the last save or snapshot was not written, as the player is told it
 * (per save). */
static char save_error[768];

const char *save_lastError( void )
{
   return save_error;
}

/* Records why a save is not written and warns of it, reported as func. */
static void save_failAs( const char *func, const char *fmt, ... )
{
   va_list ap;
   va_start( ap, fmt );
   vsnprintf( save_error, sizeof( save_error ), fmt, ap );
   va_end( ap );
   WARN_AS_FMT( func, "%s", save_error );
}
#define save_fail( ... ) save_failAs( __func__, __VA_ARGS__ )

/* The path of a host file of the saves' folder as the player knows it:
 * from the write directory on (the folder's own name is the last
 * "saves" in it, as a save's name holds no "/"). */
static const char *save_shortPath( const char *host )
{
   const char *s = NULL;
   for ( const char *at = strstr( host, "/saves/" ); at != NULL; at = strstr( at + 1, "/saves/" ) )
      s = at;
   return ( s != NULL ) ? s + 1 : host;
}

/* Writes all of buf to a descriptor; a test's crash point ends the process midway. */
static int save_writeAll( int fd, const char *buf, size_t len )
{
   size_t done = 0;
   while ( done < len ) {
      size_t n = len - done;
      if ( save_stopAfter >= 0 ) {
         if ( save_written >= save_stopAfter )
            _exit( 3 );
         n = ( n < (size_t)( save_stopAfter - save_written ) ) ? n
                                                               : (size_t)( save_stopAfter - save_written );
      }
      ssize_t w = write( fd, buf + done, n );
      if ( w < 0 ) {
         if ( errno == EINTR )
            continue;
         return -1;
      }
      done += (size_t)w;
      if ( save_stopAfter >= 0 )
         save_written += w;
   }
   return 0;
}

/* Writes bytes to a host file through a temporary one beside it, held
 * until it replaced the file; 0 on success (else the reason recorded). */
static int save_writeBytes( const char *host, const char *buf, size_t len )
{
   char tmp[SAVE_PATH_MAX];
   int  fd = qfile_openTemp( host, tmp, sizeof( tmp ) );
   if ( fd < 0 ) {
      save_fail( _( "Cannot write beside '%s': %s" ), save_shortPath( host ), qfile_why( errno ) );
      return -1;
   }
   if ( save_writeAll( fd, buf, len ) != 0 || fsync( fd ) != 0 ) {
      int err = errno;
      qfile_dropTemp( fd, tmp );
      save_fail( _( "Cannot write '%s': %s" ), save_shortPath( host ), strerror( err ) );
      return -1;
   }
   if ( save_stopAfter >= 0 && save_written >= save_stopAfter )
      _exit( 3 );
   if ( qfile_replace( fd, tmp, host ) != 0 ) {
      save_fail( _( "Cannot replace '%s': %s" ), save_shortPath( host ), qfile_why( errno ) );
      return -1;
   }
   return 0;
}

/* The level of a compressed save: the fastest, which keeps the largest
 * save written within a second (the best takes several times longer on a
 * text that will not shrink, and saves little on any other). */
#define SAVE_GZIP_LEVEL Z_BEST_SPEED

/* The bytes of a file gzip-compressed (the caller frees them), or null. */
static char *save_gzip( const char *buf, size_t len, size_t *out )
{
   z_stream zs = {};
   if ( len > UINT_MAX )
      return NULL; /* More than one call of the library takes; no save is that large. */
   if ( deflateInit2( &zs, SAVE_GZIP_LEVEL, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY ) !=
        Z_OK )
      return NULL;
   size_t cap = deflateBound( &zs, (uLong)len );
   char  *gz  = (char *)malloc( cap );
   int    rc  = Z_BUF_ERROR;
   if ( gz != NULL ) {
      zs.next_in   = (Bytef *)buf;
      zs.avail_in  = (uInt)len;
      zs.next_out  = (Bytef *)gz;
      zs.avail_out = (uInt)cap;
      rc           = deflate( &zs, Z_FINISH );
   }
   *out = zs.total_out;
   deflateEnd( &zs );
   if ( rc != Z_STREAM_END ) {
      free( gz );
      return NULL;
   }
   return gz;
}

/* Writes a save's bytes to a host file the same way; compressed when configured. */
static int save_writeDoc( const char *bytes, size_t len, const char *host )
{
   if ( !conf.save_compress )
      return save_writeBytes( host, bytes, len );
   size_t gzlen;
   char  *gz = save_gzip( bytes, len, &gzlen );
   if ( gz == NULL ) {
      save_fail( "%s", _( "The saved game could not be compressed." ) );
      return -1;
   }
   int ret = save_writeBytes( host, gz, gzlen );
   free( gz );
   return ret;
}

/* The host path of a path of the write directory; 0 when it fits. */
static int save_hostPath( char *out, size_t len, const char *path )
{
   char host[QFILE_PATH_MAX];
   if ( qfile_writePath( host, path ) < 0 )
      return -1;
   return ( snprintf( out, len, "%s", host ) < (int)len ) ? 0 : -1;
}

int save_exists( const char *path )
{
   char        host[SAVE_PATH_MAX];
   struct stat st;
   return path != NULL && save_hostPath( host, sizeof( host ), path ) == 0 &&
          qfile_lstat( host, &st ) == 0;
}

/* Copies the current save to its backup, itself through a temporary file;
 * 0, or -1 with the reason recorded.  A save that is no regular file is
 * kept by no backup (the save replaces it by its name alone). */
static int save_backup( const char *host )
{
   int fd  = qfile_open( host, O_RDONLY, 0 );
   int err = errno;
   if ( fd < 0 && err == ENOENT )
      return 0;
   if ( fd < 0 && ( err == ELOOP || err == EINVAL || err == EISDIR ) ) {
      WARN( _( "Save '%s' is not a regular file, skipping." ), host );
      return 0;
   }
   FILE *f = ( fd >= 0 ) ? fdopen( fd, "rb" ) : NULL;
   if ( f == NULL ) {
      err = errno;
      if ( fd >= 0 )
         close( fd );
      save_fail( _( "Cannot read '%s' to keep it as the backup: %s" ), save_shortPath( host ),
                 qfile_why( err ) );
      return -1;
   }
   char  *buf = NULL;
   size_t len = 0, cap = 0;
   int    bad = 0;
   while ( !bad ) {
      if ( len == cap ) {
         cap        = ( cap == 0 ) ? 65536 : cap * 2;
         char *nbuf = (char *)realloc( buf, cap );
         if ( nbuf == NULL ) {
            bad = ENOMEM;
            break;
         }
         buf = nbuf;
      }
      size_t n = fread( buf + len, 1, cap - len, f );
      len += n;
      if ( n == 0 )
         bad = ferror( f ) ? ( ( errno != 0 ) ? errno : EIO ) : -1;
   }
   fclose( f );
   char backup[SAVE_PATH_MAX];
   int  ret = -1;
   if ( bad > 0 )
      save_fail( _( "Cannot read '%s' to keep it as the backup: %s" ), save_shortPath( host ),
                 strerror( bad ) );
   else if ( snprintf( backup, sizeof( backup ), "%s.backup", host ) >= (int)sizeof( backup ) )
      save_fail( "%s", _( "Error writing save file name." ) );
   else
      ret = save_writeBytes( backup, buf, len );
   free( buf );
   return ret;
}

/* Makes sure "saves" exists in the write directory (or where the player's
 * link to it leads); 0, or -1 with the reason recorded. */
static int save_makeDir( void )
{
   char host[QFILE_PATH_MAX];
   if ( qfile_writePath( host, "saves" ) < 0 ) {
      save_fail( "%s", _( "Error writing save file name." ) );
      return -1;
   }
   if ( qfile_makeFolder( host ) == 0 )
      return 0;
   save_fail( _( "Dir '%s' does not exist and unable to create: %s" ), host, strerror( errno ) );
   return -1;
}

int save_all( void )
{
   save_error[0] = '\0';
   if ( player.p == NULL || player.name == NULL ) {
      save_fail( "%s", _( "There is no game to save." ) );
      return -1;
   }
   char path[SAVE_PATH_MAX], host[SAVE_PATH_MAX];
   if ( save_fileName( path, sizeof( path ), player.name, NULL ) != 0 ||
        save_hostPath( host, sizeof( host ), path ) != 0 ) {
      save_fail( "%s", _( "Error writing save file name." ) );
      return -1;
   }
   if ( save_makeDir() != 0 )
      return -1;
   size_t len;
   int    ok;
   char  *doc = save_build( player.name, 1, &len, &ok );
   if ( doc == NULL ) {
      save_fail( "%s", _( "The game could not be put in the form of a saved game." ) );
      WARN( _( "Aborting save..." ) );
      return -1;
   }
   save_estimate = (int64_t)len;
   /* Every save keeps the previous one, the first after a load included:
    * a game loaded by mistake can still be had back. */
   if ( save_backup( host ) != 0 ) {
      WARN( _( "Aborting save..." ) );
      free( doc );
      return -1;
   }
   save_loaded = 0;
   int ret     = save_writeDoc( doc, len, host );
   free( doc );
   if ( ret != 0 ) {
      WARN( _( "Failed to write saved game! You'll most likely have to restore it by copying "
               "your backup saved game over your current saved game." ) );
      return -1;
   }
   return 0;
}

int save_allTold( void )
{
   int ret = save_all();
   /* The player is told why, not only the log. */
   if ( ret < 0 )
      dialogue_alert( "%s\n\n#r%s#0",
                      _( "Failed to save game! You should exit and check "
                         "the log to see what happened and then file a "
                         "bug report!" ),
                      save_error );
   return ret;
}

int save_snapshotWrite( const char *name, int overwrite )
{
   char path[SAVE_PATH_MAX], host[SAVE_PATH_MAX];
   save_error[0] = '\0';
   if ( player.p == NULL || player.name == NULL ||
        save_fileName( path, sizeof( path ), player.name, name ) != 0 ||
        save_hostPath( host, sizeof( host ), path ) != 0 ) {
      save_fail( _( "Snapshot name '%s' cannot be used." ), name != NULL ? name : "" );
      return -1;
   }
   if ( !overwrite && save_exists( path ) )
      return 1;
   if ( save_makeDir() != 0 )
      return -1;
   char annotation[STRMAX];
   snprintf( annotation, sizeof( annotation ), _( "%s (%s)" ), name, player.name );
   size_t len;
   int    ok;
   char  *doc = save_build( annotation, 1, &len, &ok );
   if ( doc == NULL ) {
      save_fail( "%s", _( "The game could not be put in the form of a saved game." ) );
      WARN( _( "Aborting save..." ) );
      return -1;
   }
   int ret = save_writeDoc( doc, len, host );
   free( doc );
   if ( ret != 0 ) {
      WARN( _( "Failed to write snapshot." ) );
      return -1;
   }
   return 0;
}

int save_snapshot( const char *name )
{
   int ret = save_snapshotWrite( name, 0 );
   if ( ret == 1 ) {
      if ( !dialogue_YesNo( _( "Save Snapshot" ),
                            _( "You already have a snapshot named '%s'. Overwrite?" ), name ) )
         return 0;
      ret = save_snapshotWrite( name, 1 );
   }
   if ( ret == 0 )
      dialogue_msg( _( "Save Snapshot" ), _( "Snapshot '%s' saved." ), name );
   else if ( ret < 0 )
      dialogue_alert( "%s\n\n#r%s#0", _( "Failed to write snapshot." ), save_error );
   return ret;
}

int save_reload( void )
{
   char path[SAVE_PATH_MAX];
   if ( save_fileName( path, sizeof( path ), player.name, NULL ) != 0 ) {
      WARN( _( "Save file name was truncated: %s" ), player.name != NULL ? player.name : "" );
      return -1;
   }
   return load_gameInternal( path, KELVARAN_VERSION );
}

/* A save file being parsed: where its text comes from and how much of it may be read. */
typedef struct SaveReader_ {
   gzFile      gz;       /* The file, plain or gzip-compressed. */
   int64_t     size;     /* Its size on the disk. */
   int64_t     read;     /* Bytes of text read from it so far (inflated). */
   int64_t     limit;    /* The most text that may be read. */
   int         header;   /* Only the root's children up to its player element are wanted. */
   int         whole;    /* The header is whole and the parser was stopped. */
   int         elements; /* Elements read so far. */
   const char *why;      /* Why the file was refused, or null. */
   void ( *progress )( double done ); /* May set quit; null for none. */
} SaveReader;

static int save_readText( void *ctx, char *buf, int len )
{
   SaveReader *r = (SaveReader *)ctx;
   /* Between chunks only: a file refused within its first shows nothing. */
   if ( r->progress != NULL && r->read > 0 ) {
      r->progress( ( r->size > 0 ) ? (double)gzoffset( r->gz ) / (double)r->size : 0. );
      if ( quit ) {
         r->why = _( "loading it was stopped" );
         return -1;
      }
   }
   int n = gzread( r->gz, buf, (unsigned)len );
   if ( n < 0 ) {
      r->why = _( "it cannot be read" );
      return -1;
   }
   r->read += n;
   if ( r->read > r->limit ) {
      r->why = r->header ? _( "its beginning is too large for a saved game" )
                         : _( "it is too large for a saved game" );
      return -1;
   }
   return n;
}

static int save_closeText( void *ctx )
{
   SaveReader *r = (SaveReader *)ctx;
   gzclose( r->gz );
   r->gz = NULL;
   return 0;
}

/* A saved game is plain elements and text: a document type could declare
 * entities that multiply the text on every use, so none is read. */
static void save_refuseDocType( void *ctx, const xmlChar *name, const xmlChar *external,
                                const xmlChar *system )
{
   (void)name;
   (void)external;
   (void)system;
   xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
   SaveReader      *r    = (SaveReader *)ctxt->_private;
   r->why = _( "it declares a document type, which no saved game has" );
   xmlStopParser( ctxt );
}

/* Each element of a header costs the list a node: their count is capped
 * as the text is. */
static void save_startElement( void *ctx, const xmlChar *localname, const xmlChar *prefix,
                               const xmlChar *uri, int nb_namespaces, const xmlChar **namespaces,
                               int nb_attributes, int nb_defaulted, const xmlChar **attributes )
{
   xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
   SaveReader      *r    = (SaveReader *)ctxt->_private;
   if ( r->header && ++r->elements > SAVE_HEADER_ELEMENTS ) {
      r->why = _( "its beginning is too large for a saved game" );
      xmlStopParser( ctxt );
      return;
   }
   xmlSAX2StartElementNs( ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                          nb_defaulted, attributes );
}

/* The header ends with the player element, which every save writes after
 * its version and universe diffs and before the rest of the game. */
static void save_endElement( void *ctx, const xmlChar *localname, const xmlChar *prefix,
                             const xmlChar *uri )
{
   xmlParserCtxtPtr ctxt = (xmlParserCtxtPtr)ctx;
   SaveReader      *r    = (SaveReader *)ctxt->_private;
   xmlSAX2EndElementNs( ctx, localname, prefix, uri );
   if ( r->header && ctxt->nodeNr == 1 && ctxt->wellFormed &&
        strcmp( (const char *)localname, "player" ) == 0 ) {
      r->whole = 1;
      xmlStopParser( ctxt );
   }
}

/* The bytes a text node takes as the writer writes it (as an attribute
 * value when attr), 0 for any other node. */
static size_t save_nodeTextLen( xmlNodePtr c, int attr )
{
   if ( ( c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE ) || c->content == NULL )
      return 0;
   const char *s = (const char *)c->content;
   return xml_writtenLen( s, strlen( s ), attr );
}

/* The bytes an attribute's value (all its text children together) takes as written. */
static size_t save_attrLen( xmlAttrPtr a )
{
   size_t n = 0;
   for ( xmlNodePtr c = a->children; c != NULL; c = c->next )
      n += save_nodeTextLen( c, 1 );
   return n;
}

/* A save holds no text its writer could not write again: an element
 * holding one (in its text or an attribute), measured with the writer's
 * escapes as the writer measures it, is dropped with a warning, and what
 * would have been read from it is skipped as if it were missing.  The
 * text of an element without elements inside is all its text children
 * together, as xml_getLeafText joins them; in any other element each text
 * counts by itself (the blanks between its children are texts of their
 * own, and no reader joins them). */
static void save_dropLongTexts( xmlNodePtr parent, const char *path )
{
   xmlNodePtr next;
   for ( xmlNodePtr n = parent->children; n != NULL; n = next ) {
      next = n->next;
      if ( n->type != XML_ELEMENT_NODE )
         continue;
      int leaf = 1;
      for ( xmlNodePtr c = n->children; c != NULL && leaf; c = c->next )
         leaf = ( c->type != XML_ELEMENT_NODE );
      size_t text   = 0;
      int    longer = 0;
      for ( xmlNodePtr c = n->children; c != NULL && !longer; c = c->next ) {
         text   = ( leaf ? text : 0 ) + save_nodeTextLen( c, 0 );
         longer = ( text > XML_TEXT_MAX );
      }
      for ( xmlAttrPtr a = n->properties; a != NULL && !longer; a = a->next )
         longer = ( save_attrLen( a ) > XML_TEXT_MAX );
      if ( longer ) {
         WARN( _( "Save '%s': element '%s' holds a text longer than %d bytes, skipping it." ),
               path, (const char *)n->name, XML_TEXT_MAX );
         xmlUnlinkNode( n );
         xmlFreeNode( n );
         continue;
      }
      save_dropLongTexts( n, path );
   }
}

xmlDocPtr load_xml_read( const char *path, int header, void ( *progress )( double done ),
                         char *why, size_t len )
{
   SaveReader r = {};
   r.header     = header;
   r.limit      = header ? SAVE_HEADER_MAX : SAVE_TEXT_MAX;
   r.progress   = progress;
   if ( why != NULL && len > 0 )
      why[0] = '\0';
   char real[SAVE_PATH_MAX];
   if ( save_hostPath( real, sizeof( real ), path ) != 0 ) {
      if ( why != NULL )
         snprintf( why, len, "%s", _( "its path is too long" ) );
      return NULL;
   }
   int fd = qfile_open( real, O_RDONLY, 0 );
   if ( fd < 0 && errno != ENOENT ) {
      WARN( _( "Save '%s' is not a regular file, skipping." ), path );
      if ( why != NULL )
         snprintf( why, len, "%s", _( "it is not a regular file" ) );
      return NULL;
   }
   if ( fd < 0 ) {
      if ( why != NULL )
         snprintf( why, len, "%s", _( "it cannot be read" ) );
      return NULL;
   }
   struct stat st;
   if ( fstat( fd, &st ) != 0 || !S_ISREG( st.st_mode ) ) {
      WARN( _( "Save '%s' is not a regular file, skipping." ), path );
      if ( why != NULL )
         snprintf( why, len, "%s", _( "it is not a regular file" ) );
      close( fd );
      return NULL;
   }
   r.size = (int64_t)st.st_size;
   /* gzread reads compressed and plain files alike. */
   r.gz = gzdopen( fd, "rb" );
   if ( r.gz == NULL ) {
      close( fd );
      if ( why != NULL )
         snprintf( why, len, "%s", _( "it cannot be read" ) );
      return NULL;
   }
   xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt( NULL, NULL, save_readText, save_closeText,
                                                  &r, XML_CHAR_ENCODING_NONE );
   if ( ctxt == NULL ) {
      if ( why != NULL )
         snprintf( why, len, "%s", _( "it cannot be read" ) );
      return NULL;
   }
   xmlCtxtUseOptions( ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR );
   ctxt->_private            = &r;
   ctxt->sax->internalSubset = save_refuseDocType;
   ctxt->sax->startElementNs = save_startElement;
   ctxt->sax->endElementNs   = save_endElement;
   xmlParseDocument( ctxt );
   xmlDocPtr doc = ctxt->myDoc;
   ctxt->myDoc   = NULL;
   int ok        = ( r.why == NULL ) && ( r.whole || ctxt->wellFormed );
   xmlFreeParserCtxt( ctxt );
   if ( !ok ) {
      xmlFreeDoc( doc );
      if ( why != NULL && r.why != NULL )
         snprintf( why, len, "%s", r.why );
      return NULL;
   }
   if ( doc != NULL && xmlDocGetRootElement( doc ) != NULL )
      save_dropLongTexts( xmlDocGetRootElement( doc ), path );
   return doc;
}

xmlDocPtr load_xml_parsePhysFS( const char *path )
{
   return load_xml_read( path, 0, NULL, NULL, 0 );
}
