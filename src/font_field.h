/*
 * The disk cache of glyph distance fields.  A field depends on nothing but
 * the rendered bitmap and its padding, so it is filed under the digest of
 * exactly those: a changed font, size or FreeType gives other bitmaps and
 * so other files, and a stale entry cannot be found.  The files are outside
 * input: each is checked whole before use, and a bad one is only ignored.
 */
#pragma once

#include <stdint.h>

/* The cache's bound (whole run; tests lower them): the most bytes and files
 * of its fields its folder holds.  Filing a field past either first removes the
 * fields least recently used, down to three quarters of both. */
extern int64_t font_fieldMaxBytes;
extern int     font_fieldMaxFiles;

/* The digest of a glyph bitmap (width x rows bytes, rows pitch apart) and its padding. */
void font_fieldKey( uint8_t key[16], const unsigned char *buf, int width,
                    int rows, int pitch, int pad );
/* The cached W x H field of a key and its largest distance into *vmax, or null when there is none fit to use; a field used counts as recent. */
float *font_fieldLoad( const uint8_t key[16], int W, int H, double *vmax );
/* Files a field under its key, within the cache's bound and never into the
 * disk's reserve for saved games; a cache that cannot be written is left alone. */
void font_fieldStore( const uint8_t key[16], const float *field, int W, int H,
                      double vmax );
/* Lets go of the cache's folder; the next use opens it again (and counts
 * its fields afresh). */
void font_fieldClose( void );
