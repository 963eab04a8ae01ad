/*
 * The game window, its OpenGL 3.1 core context and the screen state.
 *
 * Three coordinate spaces: window pixels (SDL, origin top left, y down),
 * screen coordinates (logical pixels of the current viewport, origin bottom
 * left, y up; taken by every 2D drawing call) and world coordinates (y up,
 * through the camera and the HUD offset).  Main thread only.
 */
#pragma once

#include <SDL2/SDL.h>

#include "glad/gl.h"
#include "mat4.h"

/* A screen framebuffer slot that holds nothing (the value of GL_INVALID_VALUE). */
#define FBO_NONE 1281

/* Bits of gl_screen.caps. */
#define OPENGL_DOUBLEBUF 2    /* double-buffered */
#define OPENGL_VSYNC 4        /* the swap interval of 1 was accepted */
#define OPENGL_SUBROUTINES 8  /* shader subroutines usable */
#define OPENGL_PRESENT_PART 16 /* a part of the back buffer can be shown, which keeps it */

/* The screen state (whole run, from gl_init to gl_exit). */
typedef struct glInfo {
   int           vp_x, vp_y;           /* origin of the current viewport (logical pixels) */
   int           vp_w, vp_h;           /* size of the current viewport (logical pixels) */
   int           logical_w, logical_h; /* logical screen size, at least 1280x720 */
   int           pixel_w, pixel_h;     /* drawable size in physical pixels */
   double        scale;                /* logical pixels per physical pixel */
   double        view_scale_x, view_scale_y; /* column scales of the view matrix */
   double        win_scale_x, win_scale_y;   /* window size over drawable size */
   double        px_scale_x, px_scale_y;     /* logical size over drawable size */
   int           depth;                /* colour bits: r + g + b + a */
   int           r, g, b, a;           /* channel sizes of the default framebuffer */
   int           caps;                 /* OPENGL_* bits */
   int           tex_max;              /* GL_MAX_TEXTURE_SIZE */
   int           multitex_max;         /* GL_MAX_TEXTURE_IMAGE_UNITS */
   int           fsaa;                 /* multisample count obtained */
   SDL_Window   *window;               /* the game window */
   SDL_GLContext context;              /* the OpenGL context */
   GLuint        cur_fbo;              /* framebuffer drawing goes to; 0 is the window */
   GLuint        fbo[2];               /* screen framebuffers of post-processing */
   GLuint        fbo_tex[2];           /* their colour textures */
   unsigned int  swaps;                /* buffer swaps so far (each leaves the back buffer undefined) */
   double        refresh;              /* seconds between the display's refreshes (with OPENGL_VSYNC) */
   unsigned int  swap_votes;           /* the last swaps judged, one bit each: 1 when it waited */
   int           swap_waits;           /* the swaps are seen to wait for the display's refresh */
} glInfo;

/* The refresh rate assumed where the display does not tell its own. */
#define GL_REFRESH_DEFAULT 60

/* The screen state. */
extern glInfo gl_screen;
/* Projection from screen coordinates to clip space (per viewport change). */
extern Matrix4 gl_view_matrix;
/* The default viewport the frame starts with. */
extern int gl_view_x, gl_view_y, gl_view_w, gl_view_h;

/* Opens the window and context, sets the base state and loads the shader table; 0, or -1 when SDL video cannot start. */
int gl_init( void );
/* Frees the screen framebuffers, base buffers and shaders and quits SDL video. */
void gl_exit( void );
/* Recomputes the sizes, viewports, view matrix and screen framebuffers. */
void gl_resize( void );
/* Shows the back buffer in the window (a buffer swap). */
void gl_swap( void );
/* Starts judging whether swaps wait for a display refreshed every period
 * seconds: trusted to until their timing shows otherwise. */
void gl_swapJudgeStart( double period );
/* Judges a swap asked for work seconds after the previous one returned and
 * taking swap seconds; sets gl_screen.swap_waits (never without OPENGL_VSYNC). */
void gl_swapTimed( double work, double swap );
/* Shows the box (x, y, w, h) of the back buffer, in drawable pixels from its
 * bottom left, in the window, leaving the back buffer as it is; only where
 * gl_screen.caps has OPENGL_PRESENT_PART. */
void gl_presentPart( int x, int y, int w, int h );
/* Applies the configured full-screen mode; returns SDL's result. */
int gl_setupFullscreen( void );
/* Makes (x, y, w, h) the current viewport (logical pixels). */
void gl_viewport( int x, int y, int w, int h );
/* Window pixel position to screen position. */
void gl_windowToScreenPos( int *sx, int *sy, int wx, int wy );
/* Screen position to world position. */
void gl_screenToGameCoords( double *x, double *y, int sx, int sy );
/* World position to screen position. */
void gl_gameToScreenCoords( double *sx, double *sy, double x, double y );

/* Sets the camera position and zoom the world conversions use (the camera calls it). */
void gl_setCamera( double x, double y, double zoom );
/* The camera zoom last set (1 at start). */
double gl_cameraZoom( void );
/* Sets the HUD's screen offset of the world view (the HUD calls it). */
void gl_setGuiOffset( double xoff, double yoff );
