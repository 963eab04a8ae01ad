/*
 * Frame rendering: the whole screen drawn in one fixed order each frame,
 * and the post-processing passes of the game, interface and final layers.
 * Main thread only.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "glad/gl.h"

/* Post-processing layers. */
#define PP_LAYER_GAME 0  /* After the game scene and the "renderfg" hooks. */
#define PP_LAYER_GUI 1   /* After the HUD. */
#define PP_LAYER_FINAL 2 /* After everything, windows included. */
#define PP_LAYER_MAX 3

/* Priorities of the built-in passes of the final layer. */
#define PP_PRIORITY_GAMMA 98
#define PP_PRIORITY_COLORBLIND 99

/* An extra sampler of a shader: bound to its unit when the shader draws. */
typedef struct LuaTexture_ {
   GLenum active;  /* Texture unit (GL_TEXTURE1 + n). */
   GLuint texid;   /* GL texture, 0 until one is sent. */
   GLint  uniform; /* Sampler location. */
   GLint  value;   /* Unit number the sampler is set to. */
} LuaTexture;

/* One active uniform of a script shader. */
typedef struct LuaUniform_ {
   GLint  id;       /* Location. */
   GLint  size;     /* Array size. */
   GLenum type;     /* GL type, e.g. GL_FLOAT_VEC3. */
   char   name[32]; /* As the program reports it. */
   int    tex;      /* Index into the shader's samplers, or -1. */
} LuaUniform;

/*
 * A shader program with its well-known locations: the payload of a script
 * shader value, and what a post-processing pass is made from (the engine
 * fills one for each of its built-in passes).
 */
typedef struct LuaShader_ {
   GLuint       program;
   GLint        ViewSpaceFromLocal;
   GLint        ClipSpaceFromView;
   GLint        ClipSpaceFromLocal;
   GLint        ViewNormalFromLocal;
   GLint        love_ScreenSize;
   GLint        MainTex;
   GLint        VertexPosition;
   GLint        VertexTexCoord; /* -1 for none. */
   GLint        VertexColor;
   GLint        ConstantColor;
   LuaUniform  *uniforms;  /* Owned, sorted by name; null for the engine's passes. */
   int          nuniforms;
   LuaTexture  *tex;       /* Extra samplers (dynamic array), or null. */
   unsigned int pp_id;     /* Post-processing pass id, 0 when none. */
} LuaShader;

/* Starts post-processing (after gl_init): binds the gamma pass and applies conf's gamma. */
void render_init( void );
/* Frees the pass lists (before gl_exit). */
void render_exit( void );
/* Builds the program that copies the kept sky to the window, when it is not
 * built yet (the first frame that keeps the sky would otherwise). */
void render_skyReady( void );
/* Draws and presents one frame; dt is the drawing time step (0 while paused). */
void render_all( double game_dt, double real_dt );
/* Forgets the frame shown last: the next one is drawn (input arrived, the
 * window changed). */
void render_frameChanged( void );
/* Why a frame was drawn whole rather than in parts or not at all. */
typedef enum RenderWhole_ {
   RENDER_WHOLE_PLAYING,  /* Not the main menu, a player, or the frame rate shown. */
   RENDER_WHOLE_BACKDROP, /* Nebula, asteroids, a scripted sky, render hooks or passes. */
   RENDER_WHOLE_EFFECTS,  /* A screen shake or gatherables. */
   RENDER_WHOLE_PILOTS,   /* A pilot speaking, hailing or drawn its own way. */
   RENDER_WHOLE_TRAILS,   /* A trail without bounds. */
   RENDER_WHOLE_WINDOWS,  /* Windows that cannot be digested. */
   RENDER_WHOLE_FIRST,    /* No frame shown, or another swap showed something else. */
   RENDER_WHOLE_REFRESH,  /* The still picture's periodic redraw. */
   RENDER_WHOLE_CHANGED,  /* The camera, sky, windows or another input of the key changed. */
   RENDER_WHOLE_UNKEPT,   /* Things move but the back buffer was not kept. */
   RENDER_WHOLE_LARGE,    /* What moves covers too much of the screen. */
   RENDER_WHOLE_MAX
} RenderWhole;

/* Frames by how they were drawn, since the start of the run. */
typedef struct RenderCounts_ {
   unsigned int skipped;                  /* Left out: nothing changed. */
   unsigned int parts;                    /* Drawn in parts. */
   unsigned int boxes;                    /* Parts drawn, over all those frames. */
   double       part_pixels;              /* Drawable pixels of those parts. */
   unsigned int whole;                    /* Drawn whole. */
   unsigned int why[RENDER_WHOLE_MAX];    /* Whole frames by reason. */
   unsigned int sky_kept;                 /* Skies drawn whole to be kept for the parts. */
   unsigned int sky_copies;               /* Parts started from a copy of the kept sky. */
   unsigned int sky_depth;                /* Of those, with their depth cleared too. */
   unsigned int handovers;                /* Flushes within whole frames (render_handOver). */
} RenderCounts;

/* How the frames so far were drawn (for measurements). */
const RenderCounts *render_counts( void );

/* Adds n bytes to a 64-bit digest (start from 0). */
uint64_t render_digest( uint64_t h, const void *data, size_t n );

/* Adds a pass to a layer; returns its id (ids count from 1). */
unsigned int render_postprocessAdd( LuaShader *shader, int layer, int priority );
/* Removes a pass; 0, or -1 with a warning when no layer holds the id. */
int render_postprocessRm( unsigned int id );
/* Replaces the gamma-correction pass (none within 0.001 of 1). */
void render_setGamma( double gamma );
/* Replaces the colour-blindness pass (mode 0..7) or removes it. */
void gl_colorblind( int on, int mode );
/* Number of passes in a layer. */
int render_postprocessCount( int layer );
/* Clears and binds the frame's first target: a screen framebuffer when any layer has passes, else the window. */
void render_fboStart( void );
/* Runs a layer's passes at its point in the frame (nothing without passes). */
void render_fboLayer( int layer, double dt );

/* The steps of the frame, in drawing order; tests replace them to record the order. */
typedef struct RenderOps_ {
   void ( *background )( double dt, double real_dt ); /* Background or nebula. */
   void ( *hooks_bg )( void );                        /* "renderbg" hooks. */
   void ( *system )( double dt );           /* Jump points, planets, asteroids, gatherables. */
   void ( *spfx )( int layer, double dt );  /* One effect layer. */
   void ( *weapons )( int layer, double dt ); /* One projectile layer. */
   void ( *pilots )( double dt );           /* Every visible pilot but the player. */
   void ( *death )( double dt );            /* The player's death timer. */
   void ( *player )( double dt );           /* Aiming guide and the player's ship. */
   void ( *overlays )( double dt, double real_dt ); /* Front debris, background and nebula overlays. */
   void ( *reticles )( void );              /* Target reticles. */
   void ( *pilot_overlays )( double dt );   /* Pilots' overlays (hail icons, speech). */
   void ( *hooks_fg )( void );              /* "renderfg" hooks. */
   void ( *postprocess )( int layer, double dt ); /* One post-processing layer. */
   void ( *hud )( double dt );              /* HUD or black bars. */
   void ( *overlay_map )( double dt );      /* The overlay map. */
   void ( *texts )( double dt );            /* Frame rate, time compression, "PAUSED". */
   void ( *windows )( void );               /* Toolkit windows. */
   void ( *present )( void );               /* Buffer swap. */
} RenderOps;

/* Replaces the frame's steps (null restores the real ones). */
void render_setOps( const RenderOps *ops );
/* The real steps. */
const RenderOps *render_defaultOps( void );
