/*
 * Thread pool.
 *
 * The handler thread is the only consumer of the job queue and the only
 * thread that counts the idle and stopped worker queues; job submitters
 * and workers only append.  Each queue keeps one lock for its tail and one
 * for its head, so one producer and one consumer never block each other,
 * and a semaphore counting its items, so the consumer never finds it
 * empty.
 */
#include "threadpool.h"

#include <SDL.h>
#include <stdlib.h>

#include "log.h"

#define THREADPOOL_TIMEOUT 500 /* Idle ms after which one worker stops. */

typedef struct ThreadQueueNode_ {
   void                    *data; /* Item. */
   struct ThreadQueueNode_ *next; /* Next node, or null at the tail. */
} ThreadQueueNode;

typedef struct ThreadQueue_ {
   ThreadQueueNode *first;     /* Dummy head; the first item is its next. */
   ThreadQueueNode *last;      /* Tail node. */
   SDL_sem         *semaphore; /* Counts the queued items. */
   SDL_mutex       *t_lock;    /* Guards appending. */
   SDL_mutex       *h_lock;    /* Guards removing. */
} ThreadQueue;

typedef struct ThreadJobData_ {
   ThreadJob func; /* Function to run. */
   void     *data; /* Its argument. */
} ThreadJobData;

typedef struct ThreadData_ {
   ThreadJob    func;      /* Job handed over by the handler. */
   void        *data;      /* Its argument. */
   int          signal;    /* 0 run the job, 1 stop the thread. */
   SDL_sem     *semaphore; /* Posted by the handler to wake the worker. */
   ThreadQueue *idle;      /* Where the worker returns after a job. */
   ThreadQueue *stopped;   /* Where the worker returns when it stops. */
} ThreadData;

static ThreadQueue *global_queue = NULL; /* Whole run: the job queue. */
static int          MAXTHREADS   = 0;    /* Whole run: worker records. */
static SDL_atomic_t nrunning;            /* Whole run: running workers. */

static ThreadQueue *tq_create( void );
static void         tq_enqueue( ThreadQueue *q, void *data );
static void        *tq_dequeue( ThreadQueue *q );
static void         tq_semWait( SDL_sem *sem, const char *func );
static int          threadpool_worker( void *data );
static int          threadpool_handler( void *data );
static void         threadpool_handOver( ThreadData *w, ThreadJobData *job );

/* A new empty queue (just its dummy node). */
static ThreadQueue *tq_create( void )
{
   ThreadQueue     *q = (ThreadQueue *)calloc( 1, sizeof( ThreadQueue ) );
   ThreadQueueNode *n = (ThreadQueueNode *)calloc( 1, sizeof( ThreadQueueNode ) );
   q->first = q->last = n;
   q->semaphore       = SDL_CreateSemaphore( 0 );
   q->t_lock          = SDL_CreateMutex();
   q->h_lock          = SDL_CreateMutex();
   return q;
}

/* Appends an item at the tail and counts it. */
static void tq_enqueue( ThreadQueue *q, void *data )
{
   ThreadQueueNode *n = (ThreadQueueNode *)malloc( sizeof( ThreadQueueNode ) );
   n->data            = data;
   n->next            = NULL;
   SDL_LockMutex( q->t_lock );
   q->last->next = n;
   q->last       = n;
   SDL_SemPost( q->semaphore );
   SDL_UnlockMutex( q->t_lock );
}

/* Removes the first item; only called after taking a count from the semaphore. */
static void *tq_dequeue( ThreadQueue *q )
{
   SDL_LockMutex( q->h_lock );
   ThreadQueueNode *head  = q->first;
   ThreadQueueNode *first = head->next;
   if ( first == NULL ) {
      SDL_UnlockMutex( q->h_lock );
      WARN( "Tried to dequeue while the queue was empty!" );
      return NULL;
   }
   void *data = first->data;
   q->first   = first; /* The taken node becomes the new dummy head. */
   SDL_UnlockMutex( q->h_lock );
   free( head );
   return data;
}

/* Waits on a semaphore without limit, retrying after a failure. */
static void tq_semWait( SDL_sem *sem, const char *func )
{
   while ( SDL_SemWait( sem ) != 0 )
      WARN_AS( func, "SDL_SemWait failed! Error: %s", SDL_GetError() );
}

/* Runs jobs handed over by the handler until told to stop. */
static int threadpool_worker( void *data )
{
   ThreadData *w = (ThreadData *)data;
   for ( ;; ) {
      tq_semWait( w->semaphore, "threadpool_worker" );
      if ( w->signal == 1 ) {
         /* Nothing of the record may be touched once it is queued: the
          * handler may restart it at once. */
         SDL_AtomicAdd( &nrunning, -1 );
         tq_enqueue( w->stopped, w );
         return 0;
      }
      w->func( w->data );
      tq_enqueue( w->idle, w );
   }
}

/* Gives a job to a waiting worker record and wakes it. */
static void threadpool_handOver( ThreadData *w, ThreadJobData *job )
{
   w->func = job->func;
   w->data = job->data;
   SDL_SemPost( w->semaphore );
}

/*
 * Hands each job to an idle worker, else starts a stopped one, else waits
 * for a worker to become idle.  After every quiet spell of 500 ms one idle
 * worker is told to stop.
 */
static int threadpool_handler( void *data )
{
   (void)data;
   ThreadQueue *idle    = tq_create();
   ThreadQueue *stopped = tq_create();
   ThreadData  *workers = (ThreadData *)calloc( MAXTHREADS, sizeof( ThreadData ) );
   for ( int i = 0; i < MAXTHREADS; i++ ) {
      workers[i].semaphore = SDL_CreateSemaphore( 0 );
      workers[i].idle      = idle;
      workers[i].stopped   = stopped;
      tq_enqueue( stopped, &workers[i] );
   }

   int n = 0; /* Workers started and not yet told to stop. */
   for ( ;; ) {
      int ret;
      if ( n == 0 )
         ret = SDL_SemWait( global_queue->semaphore );
      else
         ret = SDL_SemWaitTimeout( global_queue->semaphore, THREADPOOL_TIMEOUT );
      if ( ret == SDL_MUTEX_TIMEDOUT ) {
         if ( SDL_SemTryWait( idle->semaphore ) == 0 ) {
            ThreadData *w = (ThreadData *)tq_dequeue( idle );
            w->signal     = 1;
            SDL_SemPost( w->semaphore );
            n--;
         }
         continue;
      }
      if ( ret != 0 ) {
         WARN_AS( "threadpool_handler", "SDL_SemWait failed! Error: %s",
                  SDL_GetError() );
         continue;
      }

      ThreadJobData *job = (ThreadJobData *)tq_dequeue( global_queue );
      if ( job == NULL )
         continue;
      if ( SDL_SemTryWait( idle->semaphore ) == 0 )
         threadpool_handOver( (ThreadData *)tq_dequeue( idle ), job );
      else if ( SDL_SemTryWait( stopped->semaphore ) == 0 ) {
         ThreadData *w = (ThreadData *)tq_dequeue( stopped );
         w->signal     = 0;
         SDL_AtomicAdd( &nrunning, 1 );
         SDL_Thread *t =
            SDL_CreateThread( threadpool_worker, "threadpool_worker", w );
         if ( t == NULL ) {
            /* Run the job here rather than lose it; the record goes back. */
            WARN_AS( "threadpool_handler", "Unable to start a worker thread: %s",
                     SDL_GetError() );
            SDL_AtomicAdd( &nrunning, -1 );
            job->func( job->data );
            tq_enqueue( stopped, w );
         }
         else {
            /* Workers end by themselves and are never joined. */
            SDL_DetachThread( t );
            threadpool_handOver( w, job );
            n++;
         }
      }
      else {
         /* Every worker is busy: the job waits for the first to finish. */
         tq_semWait( idle->semaphore, "threadpool_handler" );
         threadpool_handOver( (ThreadData *)tq_dequeue( idle ), job );
      }
      free( job );
   }
   return 0;
}

void threadpool_init( void )
{
   if ( global_queue != NULL ) {
      WARN( "Threadpool has already been initialized!" );
      return;
   }
   MAXTHREADS   = SDL_GetCPUCount() + 1;
   global_queue = tq_create();
   SDL_Thread *t = SDL_CreateThread( threadpool_handler, "threadpool_handler", NULL );
   if ( t == NULL )
      ERR( "Threadpool init failed: %s", SDL_GetError() );
   /* The handler lives as long as the process. */
   SDL_DetachThread( t );
}

int threadpool_newJob( ThreadJob func, void *data )
{
   if ( global_queue == NULL || func == NULL ) {
      WARN( "Threadpool is not running or the job has no function." );
      return -1;
   }
   ThreadJobData *job = (ThreadJobData *)malloc( sizeof( ThreadJobData ) );
   job->func          = func;
   job->data          = data;
   tq_enqueue( global_queue, job );
   return 0;
}

int threadpool_maxThreads( void )
{
   return MAXTHREADS;
}

int threadpool_running( void )
{
   return SDL_AtomicGet( &nrunning );
}
