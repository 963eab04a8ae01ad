/*
 * String helpers: bounded formatting, credit texts, file-name-safe names,
 * bounded search, sorting and UTF-8 stepping.
 *
 * All text is UTF-8 in zero-terminated byte strings; every function writes
 * into a buffer the caller provides and sizes.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Credit amounts. */
typedef int64_t credits_t;

#define STRMAX 4096      /* Size of a large fixed text buffer. */
#define STRMAX_SHORT 1024 /* Size of a short fixed text buffer. */
#define ECON_CRED_STRLEN 1024 /* Size of the buffer credits2str and price2str fill. */

/* Formats into buf like snprintf; returns the count actually stored (0 for size 0). */
int scnprintf( char *buf, size_t size, const char *fmt, ... )
   __attribute__( ( format( printf, 3, 4 ) ) );
/* scnprintf into fixed-size arrays (16, 1024 or 4096 bytes). */
#define snprintf_16( buf, fmt, ... ) scnprintf( buf, 16, fmt, ##__VA_ARGS__ )
#define snprintf_1024( buf, fmt, ... )                                         \
   scnprintf( buf, 1024, fmt, ##__VA_ARGS__ )
#define snprintf_4096( buf, fmt, ... )                                         \
   scnprintf( buf, 4096, fmt, ##__VA_ARGS__ )

/* Writes a credit amount into a 1024-byte buffer: whole credits (decimals < 0) or scaled with a suffix. */
void credits2str( char *str, credits_t credits, int decimals );
/* Writes a price, marked "#X* ...#0" when credits cannot pay it; returns the stored length. */
int price2str( char *str, credits_t price, credits_t credits, int decimals );
/* Writes a file-name-safe form of name into a STRMAX-byte buffer; returns its length. */
int str2filename( char out[STRMAX], const char *name );
/* The same, but bytes of 0x80 and above (the letters of a UTF-8 name) are kept as they are. */
int str2filenameUtf8( char out[STRMAX], const char *name );
/* First occurrence of needle in the first n bytes of haystack, or null. */
char *strnstr( const char *haystack, const char *needle, size_t n );
/* qsort comparison of two string pointers by byte order. */
int strsort( const void *p1, const void *p2 );

/* Moves *i past one UTF-8 character of s (never past the terminator). */
void u8_inc( const char *s, size_t *i );
/* Moves *i back to the start of the previous UTF-8 character of s (never before 0). */
void u8_dec( const char *s, size_t *i );
/* The number of UTF-8 characters of s, as u8_inc steps them. */
size_t u8_strlen( const char *s );
/* Cuts s after its first n UTF-8 characters (as u8_inc steps them). */
void u8_truncate( char *s, size_t n );
/* Decodes the character at *i and moves past it; 0 at the end of the text. */
uint32_t u8_nextchar( const char *s, size_t *i );
/* Encodes ch as UTF-8 into dest (room sz); returns the byte count, 0 when it cannot. */
int u8_toutf8( char *dest, size_t sz, uint32_t ch );
