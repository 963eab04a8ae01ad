/*
 * The space background outside a nebula: a layer of distant stars and a
 * layer of nearer dust that drift with the camera (and streak when the
 * player flies fast or jumps), two layers of large images with parallax
 * (behind and in front of the dust), and a per-system background script
 * "bkg/<name>.lua" that adds images and may draw under ("renderbg"), over
 * ("renderfg") and on top of the scene ("renderov").  Main thread only.
 */
#pragma once

#include <stdint.h>

#include "colour.h"
#include "opengl_tex.h"
#include "qlua.h"

/* One image of a background layer. */
typedef struct background_image_s {
   unsigned int id;    /* counts up from 1 over the whole run */
   Texture     *image; /* holds a reference of its own */
   double       x, y;  /* world position of the image's centre */
   double       move;  /* parallax factor: 0 stays on screen, 1 moves with the world */
   double       scale; /* size factor */
   Colour       col;   /* colour the image is drawn in */
} background_image_t;

/* Parallax offsets of the star and dust layers, moved by the camera (whole run). */
extern float star_x, star_y;
extern float dust_x, dust_y;

/* Image layers behind and in front of the dust, sorted by move (per system). */
extern background_image_t *bkg_image_arr_bk;
extern background_image_t *bkg_image_arr_ft;
/* The id the last image got (whole run). */
extern unsigned int bkg_idgen;

/* Creates the star layer for a system star count n. */
void background_initStars( int n );
/* Creates the dust layer. */
void background_initDust( void );
/* The number of stars and of dust grains in the current layers. */
unsigned int background_starCount( void );
unsigned int background_dustCount( void );
/* Whether the current background runs script code as it draws (then no
 * two frames of it can be assumed alike), and a digest of everything else
 * its drawing reads besides the camera. */
int      background_isScripted( void );
uint64_t background_digest( void );

/* Loads "bkg/<name>.lua" into a new environment; the environment or QLUA_NOREF. */
qlua_env background_create( const char *name );
/* Creates the default background's environment from "bkg/default.lua". */
void background_initDefault( void );
/* Makes a script current (null: the default one) and runs its background(); 0, -1 or the call's error code. */
int background_load( const char *name );
/* Releases the current script and its render callbacks. */
void background_clearCurrent( void );
/* background_clearCurrent, then releases and empties both image layers. */
void background_clear( void );
/* Frees everything the background holds (data unload). */
void background_free( void );

/* Adds an image to the front or back layer; returns its id. */
unsigned int background_addImage( Texture *image, double x, double y,
                                  double move, double scale, const Colour *col,
                                  int foreground );
/* Orders two images by move, ascending (qsort). */
int bkg_compare( const void *p1, const void *p2 );

/* Draws the background of a frame: renderbg, stars, back images, dust, front images, renderfg. */
void background_render( double dt );
/* Runs the script's renderov. */
void background_renderOverlay( double dt );
/* Draws one point layer: 1 the stars, 0 the dust. */
void background_renderStars( int stars );
/* Draws one image layer. */
void background_renderImages( const background_image_t *images );
