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

struct Pilot_;
struct Planet_;

/* Radar shapes; any other value clips nothing and counts nothing as outside. */
typedef enum RadarShape_ { RADAR_RECT = 0, RADAR_CIRCLE = 1 } RadarShape;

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
/* The script wants mouse motion and button events. */
extern int gui_L_mmove, gui_L_mclick;
/* Blink timers of the targeted pilot (0.5 s period) and planet or jump (1 s). */
extern double blink_pilot, blink_planet;
/* The player could jump at the last check. */
extern int can_jump;

/* Colour of a planet by how it treats the player. */
const Colour *gui_planetColour( const struct Planet_ *pnt );
/* Colour of a pilot (not the target) by its relation to the player. */
const Colour *gui_pilotColour( const struct Pilot_ *p );
/* Whether the pilot's sprite shows in the game viewport. */
int gui_onScreenPilot( const struct Pilot_ *p );
/* Where a marker for a position (x, y) relative to the viewport's centre sits on its border, in viewport coordinates. */
void gui_borderPoint( double *bx, double *by, double x, double y );
/* Whether p is within reach of its hyperspace target and may jump now. */
int gui_jumpReady( const struct Pilot_ *p );
/* Outline of the unit triangle at (x, y), rotated and scaled. */
void gui_renderTriangle( double x, double y, double angle, double scale, const Colour *c );
/* Outline of a size × size square centred at (x, y). */
void gui_renderSquare( double x, double y, double size, const Colour *c );

/* Shapes the radar (a circle of radius w, or a w × h rectangle) and takes the player's range. */
void gui_radarInit( int circle, int w, int h );
/* Records the radar's position and draws it unless closed. */
void gui_radarRender( double x, double y );
/* Changes the radar's scale by n steps of 10 units per pixel. */
void gui_setRadarRel( int n );
/* Whether something of radius r at radar position (x, y) lies outside the radar. */
int gui_radarOutside( int shape, double w, double h, double x, double y, double r );
/* The point of the radar's edge towards (x, y). */
void gui_radarEdgePoint( int shape, double w, double h, int x, int y, double *ex, double *ey );
/* A short line inwards from the radar's edge towards something out of range. */
void gui_renderRadarOutOfRange( int shape, double w, double h, int x, int y, const Colour *c );
/* Where an asteroid's radar marker goes: a pixel down and left, never past -w or -h. */
void gui_radarAsteroidAt( double *x, double *y, double w, double h );
/* Draws a marker shader centred at (x, y), size × size, turned by angle, its
 * animation clock set to the HUD's; inside a marker batch a radar marker
 * waits for the batch's draw. */
void gui_marker( const SimpleShader *shd, double x, double y, double size, double angle,
                 const Colour *c );
/* Opens a marker batch: the radar's markers are collected until gui_markersEnd draws them,
 * a call per run of markers of one shape; batches nest. */
void gui_markersBegin( void );
/* Draws what the batch holds now; call before drawing anything else over the markers. */
void gui_markersFlush( void );
/* Draws what the batch holds and closes it. */
void gui_markersEnd( void );
/* Makes the programs of the markers nearly every radar frame in flight
 * draws (pilots, the player, planets, jumps), which are otherwise made by
 * the first frame that draws them. */
void gui_markersReady( void );
/* Makes every program of the markers' kinds and of the jump effect that
 * this context can draw with (fatal when one cannot be made). */
void gui_programsReady( void );
/*
 * Markers of a planet or jump point of the current system, of a pilot and of
 * mission highlights, shared by the radar and the overlay map.  On the radar
 * (overlay 0) positions are relative to the player and a target outside gets
 * the out-of-range line; on the overlay map (overlay 1) they are relative to
 * the system's centre, sized by the map's layout and labelled.  Both draw
 * around the current view origin, which the caller moves to the centre.
 */
void gui_renderPlanet( int ind, RadarShape shape, double w, double h, double res, int overlay );
void gui_renderJumpPoint( int ind, RadarShape shape, double w, double h, double res,
                          int overlay );
void gui_renderPilot( const struct Pilot_ *p, RadarShape shape, double w, double h, double res,
                      int overlay );
void gui_renderPlanetHilight( int ind, RadarShape shape, double w, double h, double res,
                              int overlay );
void gui_renderPilotHilight( const struct Pilot_ *p, RadarShape shape, double w, double h,
                             double res, int overlay );
/* Every detected pilot but the player, the player's target last. */
void gui_renderPilots( RadarShape shape, double w, double h, double res, int overlay );
/* Asteroids within the player's sensor range, the target white and blinking. */
void gui_renderAsteroids( RadarShape shape, double w, double h, double res, int overlay );
/* Fills up to max radar points of projectiles within sensor range and inside
 * the radar (positions as x, y pairs and colours as RGBA); returns the count. */
int gui_radarShots( RadarShape shape, double w, double h, double res, float *pos, float *col,
                    int max );

/* Offers mouse motion and clicks (screen coordinates) to the HUD script; a click returns 1 when the HUD consumed it. */
int gui_mouseMove( double x, double y );
int gui_mouseClick( int button, double x, double y, int pressed );
/* Opens the ship computer on a tab. */
void gui_menuInfo( int tab );

/* Frees every line of the message ring and zeroes it. */
void mesg_clear( void );
/* Scrolls the message log back (older) or forward (towards the live log). */
void mesg_scrollBack( void );
void mesg_scrollForward( void );
/* Draws the message log and ages its lines by dt game seconds. */
void mesg_render( double dt );

/* Index of the newest line of the ring. */
extern int mesg_pointer;
/* Line shown at the bottom while scrolled back; -1 for the live log. */
extern int mesg_viewpoint;
/* Messages are accepted (cleared while a new system warms up). */
extern int gui_getMessage;
