/*
 * Game time: dates and durations as one integer count, and their texts.
 *
 * Units: 1000 per game second; a period ("d") is 100000 game seconds; a
 * cycle ("GCT") is 360 periods; the "h" unit is a tenth of a period.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* A game date or duration, in thousandths of a game second. */
typedef int64_t GameTime;

#define QTIME_SECOND ( (GameTime)1000 )               /* One game second. */
#define QTIME_PERIOD ( (GameTime)100000000 )          /* One period. */
#define QTIME_CYCLE ( 360 * QTIME_PERIOD )            /* One cycle. */

/* The current game date (whole run; set by new and loaded games). */
extern GameTime qorv_time;

/* Writes the text of a time (0: the current date) with that many decimals; returns snprintf's result. */
int qtime_prettyBuf( char *str, int max, GameTime t, int d );
/* The same text as a new string; the caller frees it. */
char *qtime_pretty( GameTime t, int d );
