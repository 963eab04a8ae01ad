/*
 * The account of the memory scripts hold: the script engine's heap, counted
 * by its allocator, and the native buffers made at a script's request, under
 * one cap, with the collector paced so that a full account still collects
 * in proportion to what is allocated.
 */
#include "qlua_mem.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "gettext.h"
#include "log.h"
#include "qlua.h"
#include "qlua_meter.h"

/* The largest single block a budgeted call may have the script engine
 * allocate: no script needs a string or buffer this big, and one copy of
 * it is as much work as a call may do in one go. */
#define QLUA_MAX_BLOCK ( (size_t)256 << 20 )
/* Bytes the script engine may hold in all while a script call runs; an
 * allocation past it fails as the call's memory error.  The pack's scripts
 * hold under 2 MiB through whole games of play and combat; this leaves a
 * script hundreds of times that, and stops what no instruction pays for (an
 * error message copied at every level it unwinds through). */
#define QLUA_HEAP_MAX ( (int64_t)512 << 20 )
/* The collector's pace while the scripts' memory is nearly full (the script
 * engine's own pace waits for its heap to double, which may lie past
 * QLUA_HEAP_MAX): once less than QLUA_GC_ROOM is left, a collection is due
 * when what was allocated since the last one reaches half of what that one
 * left free (at least QLUA_GC_STEP_MIN, at most QLUA_GC_STEP_MAX).  What a
 * collection costs is so paid for by allocations in proportion, however
 * much a script keeps alive, never by the number of calls. */
#define QLUA_GC_ROOM ( QLUA_HEAP_MAX / 4 )
#define QLUA_GC_STEP_MIN ( (int64_t)1 << 20 )
#define QLUA_GC_STEP_MAX ( QLUA_HEAP_MAX / 8 )
/* How far past QLUA_HEAP_MAX the script engine's blocks may go while a
 * collection is owed (see qlua_alloc). */
#define QLUA_HEAP_OVERDRAFT ( QLUA_HEAP_MAX / 4 )
/*
 * Missions and events are a mod's, and one mod may keep what it likes: the
 * account is shared, so whatever they hold the pack's own scripts (the HUD
 * rendering every frame, the AI of every pilot, the music chooser, and the
 * rest that is not a mission or event) keep QLUA_HEAP_KEPT of it.  A call
 * in a mission's or event's environment fills the account only up to
 * QLUA_MOD_MAX, its blocks lent past that by QLUA_MOD_OVERDRAFT at most.
 * The pack's scripts hold under 2 MiB and make a few MiB of garbage a
 * second; a mod may still hold 400 MiB of its own and have room to work.
 */
#define QLUA_HEAP_KEPT ( (int64_t)32 << 20 )
#define QLUA_MOD_OVERDRAFT ( (int64_t)32 << 20 )
#define QLUA_MOD_MAX ( QLUA_HEAP_MAX - QLUA_HEAP_KEPT - QLUA_MOD_OVERDRAFT )

static lua_Alloc   qlua_baseAlloc = NULL; /* per state: the script engine's own allocator */
static void       *qlua_baseUd    = NULL;
static int64_t     qlua_heap      = 0;    /* per state: bytes the script engine holds */
static int64_t     qlua_heapPeak  = 0;    /* whole run: the most it held (see qlua_budgetPeak) */
static int64_t     qlua_native    = 0;    /* whole run: native bytes held for scripts (qlua_memReserve) */
static int64_t     qlua_gcBase    = 0;    /* per state: heap and native bytes after the last full collection */
static uint64_t    qlua_gcRuns    = 0;    /* whole run: full collections the engine ran */
static int64_t     qlua_gcDue     = QLUA_HEAP_MAX; /* per state: see qlua_gcPace */
static int         qlua_gcOwed    = 0;    /* per state: blocks were lent past the cap (qlua_alloc) */
static uint64_t    qlua_gcCall    = 0;    /* per state: the outermost call the last collection ran in */
static int         qlua_heapOpen  = 0;    /* per call set-up: the engine's own blocks, never refused */
static int         qlua_modCall   = 0;    /* per call: the running call is a mission's or event's */
/* Per state: which environment handles are missions' or events' (by handle). */
static unsigned char *qlua_modEnvs  = NULL;
static int            qlua_nmodEnvs = 0;

static void qlua_collect( lua_State *L );

/* What the running call may fill the account up to. */
static int64_t qlua_memCap( void )
{
   return qlua_modCall ? QLUA_MOD_MAX : QLUA_HEAP_MAX;
}

/* Sets where the next collection is due (see QLUA_GC_ROOM) from what the
 * last one left. */
static void qlua_gcPace( void )
{
   int64_t step = ( QLUA_HEAP_MAX - qlua_gcBase ) / 2;
   step         = ( step < QLUA_GC_STEP_MIN ) ? QLUA_GC_STEP_MIN : step;
   step         = ( step > QLUA_GC_STEP_MAX ) ? QLUA_GC_STEP_MAX : step;
   qlua_gcDue   = qlua_gcBase + step;
   if ( qlua_gcDue < QLUA_HEAP_MAX - QLUA_GC_ROOM )
      qlua_gcDue = QLUA_HEAP_MAX - QLUA_GC_ROOM;
}

/*
 * Follows the scripts' memory as it grows (grew set) and shrinks.  What the
 * collector left is its lowest point since the last full collection.  Once
 * a collection is due, growth asks the script engine's own collector to run
 * from its next safe point on (its threshold set to what it holds now: the
 * one thing that may be done from inside its allocator), so that garbage
 * made by a loop the count hook rarely sees is still collected before the
 * cap refuses what the loop asks for next.  A block given back never
 * touches the state: it may be the state's own last block.
 */
static void qlua_gcWatch( int grew )
{
   int64_t used = qlua_heap + qlua_native;
   if ( used < qlua_gcBase ) {
      qlua_gcBase = used;
      qlua_gcPace();
   } else if ( grew && used >= qlua_gcDue && qorvL != NULL )
      lua_gc( qorvL, LUA_GCRESTART, 0 );
}

/*
 * Every block the script engine allocates is charged to the running call:
 * whatever a script builds (strings by repetition or concatenation, tables,
 * buffers of the script modules) counts, even when one instruction builds
 * much.  The charge is seen by the next run of the count hook.  Inside a
 * budgeted call a block beyond QLUA_MAX_BLOCK is refused, and so is any
 * block once the engine and the native buffers made for scripts hold
 * QLUA_HEAP_MAX in all (unless a collection owed may give it back, below):
 * the script engine reports either as a memory error of the script.  An error unwinding runs no instruction, yet may build a
 * new message at every level it passes, so the count alone cannot bound
 * what it holds.  Outside budgeted calls (and while one is set up) nothing
 * is refused: the engine's own use of the state is not protected, and a
 * refusal there would end the program.  The script engine cannot collect
 * from inside its allocator: it is asked ahead (qlua_gcWatch), and a
 * collection owed runs at the next safe point.
 */
static void *qlua_alloc( void *ud, void *ptr, size_t osize, size_t nsize )
{
   if ( nsize > osize ) {
      int64_t grow = (int64_t)( nsize - osize );
      if ( qlua_meterRunning() && !qlua_heapOpen ) {
         if ( nsize > QLUA_MAX_BLOCK )
            return NULL;
         /* Past the cap, a block is lent (up to QLUA_HEAP_OVERDRAFT) when
          * as much was allocated since the last collection, which may all
          * be garbage, or when no collection ran in this outermost call yet
          * (what the script let go of since is garbage nothing counted):
          * the collection it then owes runs at the next safe point, and
          * decides whether anything more is given. */
         int64_t used = qlua_heap + qlua_native;
         int64_t over = used + grow - qlua_memCap();
         if ( over > 0 ) {
            if ( over > ( qlua_modCall ? QLUA_MOD_OVERDRAFT : QLUA_HEAP_OVERDRAFT ) ||
                 ( used - qlua_gcBase < over && qlua_gcCall == qlua_meterCall() ) )
               return NULL;
            qlua_gcOwed = 1;
            qlua_meterSoon();
         }
      }
      qlua_meterCount( grow / QLUA_BYTES_PER_STEP );
   }
   void *p = qlua_baseAlloc( ud, ptr, osize, nsize );
   if ( p != NULL || nsize == 0 ) {
      qlua_heap += (int64_t)nsize - (int64_t)( ptr != NULL ? osize : 0 );
      if ( qlua_heap > qlua_heapPeak )
         qlua_heapPeak = qlua_heap;
      qlua_gcWatch( nsize > osize );
   }
   return p;
}

static void qlua_collect( lua_State *L )
{
   lua_gc( L, LUA_GCCOLLECT, 0 );
   qlua_gcRuns++;
   qlua_gcOwed = 0;
   qlua_gcCall = qlua_meterCall();
   qlua_gcBase = qlua_heap + qlua_native;
   qlua_gcPace();
}

/*
 * Collects fully between outermost calls, at the pace described at
 * QLUA_GC_ROOM: nothing while the scripts' memory has room, and once it is
 * nearly full, one collection per so much allocated, never one per call.
 * Inside a call the script engine's own collector is asked to keep up
 * instead (qlua_gcWatch), in steps as the call allocates.
 */
void qlua_memTidy( lua_State *L )
{
   qlua_gcWatch( 0 );
   if ( qlua_gcOwed || qlua_heap + qlua_native >= qlua_gcDue )
      qlua_collect( L );
}

/*
 * A buffer that would pass the scripts' memory is refused only after a
 * collection has given back what the scripts no longer hold.  That
 * collection is the asking call's work (a script retrying in a loop would
 * otherwise have the game collect without end).
 */
static int qlua_memFits( int64_t bytes )
{
   return bytes <= qlua_memCap() - qlua_heap - qlua_native;
}

/* Whether a collection could make room for bytes that do not fit now. */
static int qlua_memCollectFor( lua_State *L, int64_t bytes )
{
   return !qlua_memFits( bytes ) && bytes <= qlua_memCap() && qorvL != NULL &&
          qlua_isOpenState( L );
}

/* Counts bytes, collecting first when that could make room; the caller
 * has paid for the collection. */
static int qlua_memCount( lua_State *L, int64_t bytes )
{
   if ( bytes <= 0 )
      return 0;
   if ( qlua_memCollectFor( L, bytes ) )
      qlua_collect( L );
   if ( !qlua_memFits( bytes ) )
      return -1;
   qlua_native += bytes;
   qlua_gcWatch( 1 );
   return 0;
}

int qlua_memTryReserve( lua_State *L, int64_t bytes )
{
   /* The caller holds a resource: the collection is charged without
    * raising, and the call stops at its next instruction when spent. */
   if ( bytes > 0 && qlua_memCollectFor( L, bytes ) )
      (void)qlua_chargeQuiet( (double)qlua_heap / QLUA_BYTES_PER_STEP );
   return qlua_memCount( L, bytes );
}

void qlua_memRefuse( lua_State *L, int64_t bytes )
{
   if ( qlua_modCall )
      qlua_error( L, _( "not enough memory: %.1f MiB more would pass the %d MiB that missions and "
                        "events may hold (%.1f MiB held)." ),
                  (double)bytes / ( 1 << 20 ), (int)( QLUA_MOD_MAX >> 20 ),
                  (double)( qlua_heap + qlua_native ) / ( 1 << 20 ) );
   qlua_error( L, _( "not enough memory: %.1f MiB more would pass the %d MiB that scripts may hold "
                     "(%.1f MiB held)." ),
               (double)bytes / ( 1 << 20 ), (int)( QLUA_HEAP_MAX >> 20 ),
               (double)( qlua_heap + qlua_native ) / ( 1 << 20 ) );
}

void qlua_memReserve( lua_State *L, int64_t bytes )
{
   if ( bytes <= 0 )
      return;
   if ( qlua_memCollectFor( L, bytes ) )
      qlua_chargeBytes( L, (double)qlua_heap );
   if ( qlua_memCount( L, bytes ) != 0 )
      qlua_memRefuse( L, bytes );
}

void qlua_memEnsure( lua_State *L, int64_t bytes )
{
   qlua_memReserve( L, bytes );
   qlua_memRelease( bytes );
}

void qlua_memTake( int64_t bytes )
{
   if ( bytes <= 0 )
      return;
   qlua_native += bytes;
   qlua_gcWatch( 1 );
}

void qlua_memRelease( int64_t bytes )
{
   if ( bytes <= 0 )
      return;
   qlua_native = ( bytes < qlua_native ) ? qlua_native - bytes : 0;
   qlua_gcWatch( 0 );
}

void qlua_memStats( QluaMem *mem )
{
   mem->heap        = qlua_heap;
   mem->native      = qlua_native;
   mem->max         = QLUA_HEAP_MAX;
   mem->collections = qlua_gcRuns;
}
/* What the state holds already goes through this allocator when freed. */
void qlua_memInit( lua_State *L )
{
   qlua_baseAlloc = lua_getallocf( L, &qlua_baseUd );
   lua_setallocf( L, qlua_alloc, qlua_baseUd );
   qlua_heap       = (int64_t)lua_gc( L, LUA_GCCOUNT, 0 ) * 1024 + lua_gc( L, LUA_GCCOUNTB, 0 );
   qlua_heapPeak   = qlua_heap;
   qlua_gcBase     = qlua_heap + qlua_native;
   qlua_gcOwed     = 0;
   qlua_gcPace();
   qlua_heapOpen   = 0;
}

int64_t qlua_memPeak( void )
{
   return qlua_heapPeak;
}

void qlua_memPeakReset( void )
{
   qlua_heapPeak = qlua_heap;
}

void qlua_memOpen( int delta )
{
   qlua_heapOpen += delta;
}

void qlua_memSafePoint( lua_State *L )
{
   qlua_gcWatch( 0 );
   if ( qlua_gcOwed )
      qlua_collect( L );
}

void qlua_memLimitEnv( qlua_env env )
{
   if ( env < 0 )
      return;
   if ( env >= qlua_nmodEnvs ) {
      int n = ( env + 1 > 2 * qlua_nmodEnvs ) ? env + 1 : 2 * qlua_nmodEnvs;
      unsigned char *grown = (unsigned char *)realloc( qlua_modEnvs, (size_t)n );
      if ( grown == NULL ) {
         WARN( "Out of memory: environment %d is not held to the missions' share.", env );
         return;
      }
      memset( grown + qlua_nmodEnvs, 0, (size_t)( n - qlua_nmodEnvs ) );
      qlua_modEnvs  = grown;
      qlua_nmodEnvs = n;
   }
   qlua_modEnvs[env] = 1;
}

void qlua_memForgetEnv( qlua_env env )
{
   if ( env >= 0 && env < qlua_nmodEnvs )
      qlua_modEnvs[env] = 0;
}

void qlua_memForgetEnvs( void )
{
   free( qlua_modEnvs );
   qlua_modEnvs  = NULL;
   qlua_nmodEnvs = 0;
   qlua_modCall  = 0;
}

int qlua_memEnter( qlua_env env )
{
   int prev     = qlua_modCall;
   qlua_modCall = ( env >= 0 && env < qlua_nmodEnvs && qlua_modEnvs[env] );
   return prev;
}

void qlua_memLeave( int prev )
{
   qlua_modCall = prev;
}
