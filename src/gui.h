/*
 * HUD: the script-driven head-up display.
 *
 * The HUD script ("gui/<name>.lua") draws the HUD itself; the engine keeps
 * the game viewport the script chooses, the radar record, the message ring
 * and the hail icon, and calls the script's named functions.
 */
#pragma once

#include "colour.h"
#include "opengl_shader.h"
#include "opengl_tex.h"
#include "opengl_vbo.h"
#include "qlua.h"

/* Number of lines the message ring keeps. */
#define MESG_SIZE 128

/* The radar the HUD script places and shapes. */
typedef struct Radar_ {
   double w;      /* Width in pixels; the radius of a circle. */
   double h;      /* Height in pixels; equal to w for a circle. */
   double x, y;   /* Screen position of the last radar render. */
   int    shape;  /* 0 rectangle, 1 circle. */
   double res;    /* World units per radar pixel, in [10, 300]. */
   int    closed; /* Only the position is recorded. */
} Radar;

/* One line of the message ring. */
typedef struct Mesg_ {
   char         *str;        /* The line (owned); a continuation starts with a tab. */
   double        t;          /* Seconds left to show. */
   const Colour *restorecol; /* Colour in force where the line broke, or null. */
} Mesg;

/* Offset of the play area's centre from the screen centre, in logical pixels (per HUD). */
extern double gui_xoff;
extern double gui_yoff;
/* The radar (whole run). */
extern Radar gui_radar;
/* Message area: bottom-left corner, width and lines shown (per HUD). */
extern int gui_mesg_x, gui_mesg_y, gui_mesg_w, gui_mesg_lines;
/* The message ring of MESG_SIZE lines (whole run, from gui_init). */
extern Mesg *mesg_stack;
/* The radar's selection marker: four short diagonal strokes (whole run). */
extern Vbo *gui_radar_select_vbo;
/* The hail icon, a 5 × 2 sprite sheet (whole run). */
extern Texture *gui_ico_hail;
/* Environment of the loaded HUD script, QLUA_NOREF when none. */
extern qlua_env gui_env;
/* Origin of the game viewport; mouse positions for the script are relative to it. */
extern double gui_viewport_x, gui_viewport_y;
/* Angles in [0, 2pi) from the viewport's centre to its corners. */
extern double gui_tl, gui_tr, gui_bl, gui_br;
/* Real seconds accumulated by HUD rendering, for animated shaders. */
extern double animation_dt;

/* Sets the HUD up (start-up, after the window); 0 on success. */
int gui_init( void );
/* Frees the message ring, overlay messages, objective lists and hail icon, and drops the script. */
void gui_exit( void );
/* Tells the HUD script that a pilot changed (its target, cargo or ship). */
void gui_setGeneric( const struct Pilot_ *p );
/* HUD notifications, each one optional script function ("update_target",
 * "update_nav", "update_system", "update_faction", "update_cargo",
 * "update_ship", "end_cooldown"); none does anything without a HUD. */
void gui_updateTarget( void );
void gui_updateNav( void );
void gui_updateSystem( void );
void gui_updateFaction( void );
void gui_updateCargo( void );
void gui_updateShip( void );
void gui_endCooldown( void );
/* Draws the HUD for the frame. */
void gui_render( double dt );
/* Drops the HUD script and resets the HUD state. */
void gui_cleanup( void );
/* The name of the HUD script to use, or null. */
const char *gui_pick( void );
/* Loads a HUD script after dropping the old one; 0, or -1 when it cannot be loaded. */
int gui_load( const char *name );
/* Nonzero while a HUD script is loaded. */
int gui_isLoaded( void );
/* Calls a function of the HUD script without arguments; 0 on success. */
int gui_doFunc( const char *func );
/* Calls a HUD function already pushed with nargs arguments above it; 0 on success. */
int gui_runFunc( const char *func, int nargs, int nresults );
/* Makes a rectangle the default viewport and recomputes the corner angles. */
void gui_setViewport( double x, double y, double w, double h );
/* Draws one target reticle of a world position with a marker shader. */
void gui_renderTargetReticles( const SimpleShader *shd, double x, double y,
                               double radius, double angle, const Colour *c );
/* Frees every line of the message ring and zeroes it. */
void mesg_clear( void );
/* Scrolls the message log back by up to five lines (first press: holds the view). */
void mesg_scrollBack( void );
/* Scrolls the message log forward by up to five lines, back to live from the newest. */
void mesg_scrollForward( void );
