/*
 * The account of the memory scripts hold.
 */
#pragma once

#include <lua.hpp>
#include <stdint.h>

/*
 * One account of the memory scripts hold: the script engine's heap and every
 * native buffer made at a script's request (canvases and textures with their
 * GL memory, data blocks, fonts, copies the engine keeps of script values)
 * share one cap; see qlua_memStats for its figure.
 */
/* Counts bytes about to be allocated natively for the running script; when
 * they would pass the cap even after a full collection, raises a script
 * error ("not enough memory: ...") and counts nothing.  The caller holds
 * nothing across it that the error would leak, and gives the bytes back
 * with qlua_memRelease when it frees them (or when the allocation fails). */
void qlua_memReserve( lua_State *L, int64_t bytes );
/* qlua_memReserve for a caller that holds a resource: charges nothing and
 * raises nothing; 0 when counted, -1 (nothing counted) when they do not fit. */
int qlua_memTryReserve( lua_State *L, int64_t bytes );
/* Raises the error qlua_memReserve raises for bytes that did not fit. */
void qlua_memRefuse( lua_State *L, int64_t bytes );
/* qlua_memReserve that counts nothing: for a caller whose store counts what
 * it keeps itself (qlua_memTake), once the script's request was found to fit. */
void qlua_memEnsure( lua_State *L, int64_t bytes );
/* Counts bytes that must be held whatever the cap (a saved game's values,
 * a store that counts what it keeps). */
void qlua_memTake( int64_t bytes );
/* Gives back bytes counted by qlua_memReserve or qlua_memTake. */
void qlua_memRelease( int64_t bytes );
/* The account's figures. */
typedef struct QluaMem_ {
   int64_t  heap;        /* Bytes the script engine holds. */
   int64_t  native;      /* Native bytes counted for scripts. */
   int64_t  max;         /* The cap both share. */
   uint64_t collections; /* Full collections the engine ran (whole run). */
} QluaMem;
void qlua_memStats( QluaMem *mem );
/* Holds env (a mission's or an event's) to the missions' and events' share
 * of the account: calls running in it leave the rest to the pack's own
 * scripts, whatever they hold.  Released with the handle (qlua_freeEnv). */
void qlua_memLimitEnv( int env );

/* For the state (qlua.cpp): a released handle, and a closed state. */
void qlua_memForgetEnv( int env );
void qlua_memForgetEnvs( void );
/* For the meter (qlua_meter.cpp). */
/* A call begins in env: the share it may fill is env's; returns what to
 * restore with qlua_memLeave when it ends (or is set aside). */
int qlua_memEnter( int env );
void qlua_memLeave( int prev );
/* Puts the account's allocator under a new state. */
void qlua_memInit( lua_State *L );
/* The most bytes it held since qlua_memPeakReset. */
int64_t qlua_memPeak( void );
void qlua_memPeakReset( void );
/* While set (counted), the engine's own blocks are never refused: a call's set-up. */
void qlua_memOpen( int delta );
/* At a safe point inside a call (the count hook): runs a collection owed. */
void qlua_memSafePoint( lua_State *L );
/* Between outermost calls: collects when one is due. */
void qlua_memTidy( lua_State *L );
