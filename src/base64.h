/*
 * Base64 (standard alphabet), used for binary texts in saved games.
 */
#pragma once

#include <stddef.h>

/* Encodes bytes as base64 with a line feed after every 76 characters; stores the text length; the caller frees it. */
char *base64_encode( size_t *len, const char *src, size_t sz );
/* Decodes sz bytes of base64 into a new buffer and stores its length; null (length 0) on malformed input. */
char *base64_decode( size_t *len, const char *src, size_t sz );
/* Decodes a zero-terminated base64 text; see base64_decode. */
char *base64_decode_cstr( size_t *len, const char *src );
