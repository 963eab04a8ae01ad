/*
 * The string library's pattern functions, charged to the script budget by
 * the work they do, and the meter that charges both pattern matchers (this
 * one and the utf8 module's).
 */
#pragma once

#include <lua.hpp>
#include <stddef.h>
#include <stdint.h>

/*
 * Units of matching work.  Every byte a matcher reads, compares or scans,
 * of the subject, the pattern or a replacement, is a unit; some work costs
 * more, as measured on the released game: a try of the pattern at a
 * place, a subject character tested against an item, a class looked up in
 * the Unicode tables, and each byte of a plain search or of a gsub's
 * result.  QLUA_PATTERN_UNITS_PER_STEP units cost one counted instruction:
 * every kind of unit takes under two nanoseconds, so a whole budget of
 * matching ends within about half a second of processor time, while a
 * megabyte of everyday text work costs a few per cent of it.
 */
#define QLUA_PATTERN_UNITS_PER_STEP 24
#define QLUA_PATTERN_TRY 2     /* A try of the pattern (a matcher call). */
#define QLUA_PATTERN_TEST 2    /* A subject character tested against an item. */
#define QLUA_PATTERN_LOOKUP 12 /* A class looked up in the Unicode tables. */
#define QLUA_PATTERN_SEARCH 3  /* A byte of a plain search (subject and text). */
#define QLUA_PATTERN_COPY 4    /* A byte written into a gsub's result. */
#define QLUA_PATTERN_BATCH ( (int64_t)1 << 14 ) /* Units gathered before they are charged. */

/* The work of one pattern function call not charged yet. */
typedef struct QluaPatternMeter_ {
   lua_State *L;
   int64_t    units;
} QluaPatternMeter;

/* Charges what the meter gathered to the running script call (raising the
 * runaway error when the call cannot pay); done before results are pushed
 * or script callbacks run. */
void qlua_patternFlush( QluaPatternMeter *m );

/* Counts units of work about to be done, charging them once a batch is full. */
static inline void qlua_patternWork( QluaPatternMeter *m, int64_t units )
{
   m->units += units;
   if ( m->units >= QLUA_PATTERN_BATCH )
      qlua_patternFlush( m );
}

/*
 * The text a gsub builds, in a userdata kept at a slot of the stack (so an
 * error in a replacement function frees it like any value) and doubled as
 * it fills: each byte is copied a bounded number of times however long the
 * result grows.
 */
typedef struct QluaPatternOut_ {
   char  *data;
   size_t len, cap;
   int    slot; /* Stack index of the userdata. */
} QluaPatternOut;

/* Pushes an empty buffer with room for about hint bytes. */
void qlua_patternOutInit( lua_State *L, QluaPatternOut *out, size_t hint );
/* Appends n bytes (metered as copied). */
void qlua_patternOutAdd( QluaPatternMeter *m, QluaPatternOut *out, const char *s,
                         size_t n );
/* Appends the string on top of the stack and pops it. */
void qlua_patternOutAddTop( QluaPatternMeter *m, QluaPatternOut *out );
/* Pushes the text built so far as a string. */
void qlua_patternOutPush( QluaPatternMeter *m, QluaPatternOut *out );

/* Whether byte c is in the class of the pattern letter cl (%a, %d, ...; an
 * upper-case letter is the complement) as the string library has always
 * answered: the classes of the C locale, whatever locale the game runs in,
 * with no byte from 0x80 up in any class.  Any other cl matches itself. */
int qlua_patternClass( int c, int cl );

/* Whether a pattern of l bytes has any of the bytes that make it more than
 * a plain text ("^$*+?.([%-"), wherever they are. */
int qlua_patternHasSpecials( const char *p, size_t l );

/* Replaces string.find, match, gmatch and gsub of the state's string
 * library by the counting matcher. */
void qlua_patternRegister( lua_State *L );
