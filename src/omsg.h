/*
 * Overlay messages: large centred texts that scripts show for a while, each
 * in a font size of its own, fading out during their last second.
 */
#pragma once

#include <stdint.h>

#include "colour.h"
#include "font.h"

/* Font sizes a message may be shown in. */
#define OMSG_FONT_MIN 1
#define OMSG_FONT_MAX FONT_SIZE_MAX
/* Bytes a message of that text keeps, counted against the scripts' memory. */
int64_t omsg_textCost( const char *msg );
/* Bytes a new font for that size would add (0 when one is in use). */
int64_t omsg_fontCost( int fontsize );
/* Adds a message (duration below 1e-10: for ever); returns its id, or 0
 * when no font of that size can be made. */
unsigned int omsg_add( const char *msg, double duration, int fontsize,
                       const Colour *col );
/* Replaces the text and duration of a message; 0 when there is none. */
int omsg_change( unsigned int id, const char *msg, double duration );
/* Removes a message; nothing when there is none. */
void omsg_rm( unsigned int id );
/* Places the block: top centre (x, y) and wrap width w. */
void omsg_position( double center_x, double center_y, double width );
/* Draws the messages and ages them by dt game seconds. */
void omsg_render( double dt );
/* Frees every message and every font. */
void omsg_cleanup( void );
/* Number of messages shown. */
int omsg_count( void );
/* Number of fonts cached. */
int omsg_fontCount( void );
