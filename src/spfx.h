/*
 * Special effects: explosions and the like in three layers.  No effect
 * type is loaded yet; the layers stay empty.
 */
#pragma once

/* Layers. */
#define SPFX_LAYER_FRONT 0
#define SPFX_LAYER_MIDDLE 1
#define SPFX_LAYER_BACK 2

/* Loads the effect types; 0 on success. */
int spfx_load( void );
/* Frees every effect type. */
void spfx_free( void );
/* Updates the effects for one step. */
void spfx_update( double dt );
/* Draws one layer's effects. */
void spfx_render( int layer, double dt );
/* Shakes the screen with an amplitude. */
void spfx_shake( double mod );
/* Removes every running effect. */
void spfx_clear( void );
