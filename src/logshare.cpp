/*
 * The scripts' share of the log.
 *
 * One account per resource: a script's files count against their quota
 * (src/scriptdir), its log lines against this share, and both against the
 * disk's reserve for saves, which scriptdir_diskAdmits judges for every
 * writer that a script drives.  The share is closed by its first refusal:
 * the logger tells it once, and a session's log never stutters on and off
 * as the disk's free space moves around the reserve.
 */
#include "logshare.h"

#include <mutex>
#include <stdio.h>

#include "gettext.h"
#include "scriptdir.h"

/* Per session (from logshare_reset to the next). */
static std::mutex ls_lock;
static int64_t    ls_bytes  = 0; /* Taken. */
static int        ls_closed = 0; /* Refused once: nothing more is taken. */
static char       ls_why[128];   /* The refusal's reason, when it was the share's. */

int logshare_take( int64_t n, int file, const char **why )
{
   std::lock_guard<std::mutex> l( ls_lock );
   *why = NULL;
   if ( ls_closed )
      return 0;
   if ( n > LOGSHARE_MAX - ls_bytes ) {
      snprintf( ls_why, sizeof( ls_why ), _( "scripts printed %d MiB." ),
                (int)( LOGSHARE_MAX >> 20 ) );
      *why      = ls_why;
      ls_closed = 1;
      return 0;
   }
   if ( file && n > 0 && scriptdir_diskAdmits( n, why ) != 0 ) {
      ls_closed = 1;
      return 0;
   }
   ls_bytes += ( n > 0 ) ? n : 0;
   return 1;
}

void logshare_reset( void )
{
   std::lock_guard<std::mutex> l( ls_lock );
   ls_bytes  = 0;
   ls_closed = 0;
}

int64_t logshare_bytes( void )
{
   std::lock_guard<std::mutex> l( ls_lock );
   return ls_bytes;
}
