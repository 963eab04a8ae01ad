/*
 * Overlay messages: large centred texts that scripts show for a while, each
 * in a font size of its own, fading out during their last second.
 */
#pragma once

#include "colour.h"

/* Adds a message (duration below 1e-10: for ever); returns its id. */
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
