/*
 * MD5 message digest (RFC 1321), used to name cached files by content.
 */
#pragma once

#include <stdint.h>

/* Digest state: bit count (low word first), chaining words, pending input. */
typedef struct md5_state_s {
   uint32_t count[2]; /* Bits processed, modulo 2^64. */
   uint32_t abcd[4];  /* Chaining words. */
   uint8_t  buf[64];  /* Input not yet processed. */
} md5_state_t;

/* Starts a new digest. */
void md5_init( md5_state_t *pms );
/* Adds bytes to the digest; a length of 0 or less does nothing. */
void md5_append( md5_state_t *pms, const uint8_t *data, int nbytes );
/* Pads, and writes the 16-byte digest. */
void md5_finish( md5_state_t *pms, uint8_t digest[16] );
