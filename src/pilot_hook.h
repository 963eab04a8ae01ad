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
/* What a pilot is to the player. */
typedef enum PilotStance_ {
   PILOT_STANCE_NEUTRAL,
   PILOT_STANCE_FRIEND,
   PILOT_STANCE_HOSTILE,
} PilotStance;

/* How the player's standing with a faction is asked: whether the player is
 * its friend, and whether its enemy. */
typedef struct PilotStandingAsk_ {
   int ( *isFriend )( int64_t faction );
   int ( *isEnemy )( int64_t faction );
} PilotStandingAsk;

/* What p is to the player by its flags and the player's standing with its
 * faction, asked through ask (null: the faction module), each question only
 * when the answer matters.  pilot_isHostile and pilot_isFriendly are its
 * hostile and friend answers. */
PilotStance pilot_stance( const Pilot *p, const PilotStandingAsk *ask );
/* The colour character of the pilot's name as the player sees it. */
char pilot_getFactionColourChar( const Pilot *p );
/* Drops a freed hook's id from the global pilot hooks and from every pilot's
 * list (nothing while pilot_clearHooks runs).  Moves the hook arrays' elements. */
void pilots_rmHook( uint64_t id );
