/*
 * Projectiles of the back and front layers.  Nothing fires yet, so both
 * layers stay empty.
 */
#pragma once

/* One projectile. */
typedef struct Weapon_ {
   unsigned int id;
   int          remove; /* Destroyed: freed after the layer's update. */
} Weapon;

/* Projectile layers (per system). */
extern Weapon **wbackLayer;
extern Weapon **wfrontLayer;

/* Layers. */
#define WEAPON_LAYER_BG 0
#define WEAPON_LAYER_FG 1

/* Updates the projectiles of one layer. */
void weapons_updateLayer( int layer, double dt );
/* Frees one projectile. */
void weapon_free( Weapon *w );
/* Draws one projectile. */
void weapon_render( Weapon *w, double dt );
/* Removes every projectile of both layers. */
void weapon_clear( void );
/* Removes the destroyed projectiles of a layer, closing the gaps; the count removed. */
int weapons_purgeLayer( Weapon ***layer );
