/*
 * Thread pool: jobs run on worker threads that start on demand and stop
 * again after a quiet spell.
 *
 * Jobs must not touch game state, the Lua state or OpenGL, which belong to
 * the main thread.
 */
#pragma once

/* A job: called on a worker thread with its argument; the result is ignored. */
typedef int ( *ThreadJob )( void *data );

/* Starts the pool's handler thread (fatal when it cannot); a second call only warns. */
void threadpool_init( void );
/* Queues a job; 0 on success, -1 when the pool is not running. */
int threadpool_newJob( ThreadJob func, void *data );
/* The number of worker records (processor cores plus one). */
int threadpool_maxThreads( void );
/* The number of worker threads running now. */
int threadpool_running( void );
