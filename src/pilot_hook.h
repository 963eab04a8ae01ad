/*
 * A pilot's hooks, AI messages and speech, and its relation to the player:
 * hostile, friendly, bribed or by faction standing.
 */
#pragma once

#include "hook.h"
#include "pilot.h"

/* Queues an AI message from sender to receiver: the type and the script value at index (none when 0). */
void pilot_msg( const Pilot *sender, Pilot *receiver, const char *type, int index );
/* The pilot speaks to everybody the player can hear; ignore_range skips the detection test. */
void pilot_broadcast( Pilot *p, const char *msg, int ignore_range );
/* The colour character of the pilot's name as the player sees it. */
char pilot_getFactionColourChar( const Pilot *p );
/* Drops a freed hook's id from the global pilot hooks and from every pilot's
 * list (nothing while pilot_clearHooks runs).  Moves the hook arrays' elements. */
void pilots_rmHook( uint64_t id );
