/*
 * Special effects: short-lived explosions, hits, debris and flashes in
 * space, drawn as sprite-sheet animations or small shader quads in three
 * layers; the screen shake (a damped spring shown through a post-processing
 * pass) with its joystick rumble; and the engine and projectile trails.
 * Main thread only.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "colour.h"
#include "vec2.h"

/* Layers. */
#define SPFX_LAYER_FRONT 0
#define SPFX_LAYER_MIDDLE 1
#define SPFX_LAYER_BACK 2

/* Trail modes: which style of its type a point is drawn in. */
#define MODE_IDLE 0
#define MODE_GLOW 1
#define MODE_AFTERBURN 2
#define MODE_JUMPING 3
#define MODE_NONE 4
#define MODE_MAX 5

/* One mode's look of a trail type. */
typedef struct TrailStyle_ {
   Colour col;   /* linear light */
   float  scale; /* width in world units */
} TrailStyle;

/* A trail type of "trails.xml". */
typedef struct TrailSpec_ {
   char        *name;
   double       ttl;       /* lifetime of a point, seconds */
   float        thickness; /* factor of every style's scale */
   unsigned int type;      /* style: its subroutine's place in the trail shader's list */
   TrailStyle   style[MODE_MAX];
   int          nebula; /* meant only for systems with a nebula */
} TrailSpec;

/* A program made for one drawing style of a shader pair, in the GL context
 * it was made in (see spfx_styleProgram). */
typedef struct SpfxStyleProgram_ {
   void        *context;
   unsigned int program; /* 0 until made, or when it could not be */
   int          failed;
   int          shared; /* loading left the style to the program of every style */
   unsigned int sub; /* a valid value for a subroutine uniform the style leaves unused */
   int          hasSub;
} SpfxStyleProgram;

/* A kind of style program: a shader pair whose styles each get a program of
 * their own, and the program of every style that draws them when their own
 * cannot be made.  A record of the kind starts with its SpfxStyleProgram and
 * keeps one location per name (the attributes, then the uniforms, in the
 * order named) in consecutive int fields from offset locs.  The entry of
 * the shared program in the shader table holds, after its program, the same
 * locations in the same order, then (unless subUniform is null: a kind
 * without subroutines, whose shared program draws every style by what its
 * vertices say) its subroutine uniform and the style subroutines. */
typedef struct SpfxStyleKind_ {
   const char *vert, *frag; /* the shader pair under "glsl/" */
   const char *macro;       /* defined to the style ahead of the sources */
   const char *subUniform;  /* as for spfx_styleProgram */
   const char *subDefault;
   const char *attribs[6];  /* null-terminated */
   const char *uniforms[6]; /* null-terminated */
   size_t      size;        /* of a record */
   size_t      locs;        /* offset of a record's first location */
   const void *shared;      /* the shader table's entry of every style */
   int styleSubs; /* the shared program draws a style by its subroutine, else
                     every style by the first one (the style is then in the vertices) */
} SpfxStyleKind;

/* One sampled point of a trail. */
typedef struct TrailPoint_ {
   float    x, y;  /* world coordinates */
   float    life;  /* 1 when sampled, 0 when dead, as of stamp: see spfx_trail_life */
   int16_t  mode;
   uint16_t stamp; /* the aging step life was last brought to (modulo 2^16) */
} TrailPoint;

/* What a trail keeps ahead of its ring of points: what a step of the
 * update does not read. */
typedef struct TrailCold_ {
   int   refcount;
   float r; /* random number of the trail */
   char  pad[8]; /* the points stay on 16 bytes */
} TrailCold;

/* A trail: a ring of points addressed by ever-growing counters.  The
 * record is what every step reads of every trail, on one line. */
typedef struct Trail_ {
   const TrailSpec *spec;
   TrailPoint      *point_ringbuf; /* after its TrailCold; capacity is a power of two */
   double           dt;            /* seconds since creation */
   /* A box x0, y0, x1, y1 holding every live point and maybe some dead
    * ones (empty when no point had numbers). */
   float            cover[4];
   size_t           iread;  /* counter of the oldest live point */
   size_t           iwrite; /* one past the newest */
   /* The oldest point's life as of the last aging step, kept for the next
    * one (not a number when not kept), and a step no live point's stamp is
    * older than. */
   float            old_life;
   uint16_t         since;
   uint8_t          capacity_log2;
   uint8_t          ontop; /* drawn by its owner above the ship */
} Trail;

/* The number of slots of the ring. */
#define trail_capacity( trail ) ( (size_t)1 << ( trail )->capacity_log2 )
/* The point of counter i. */
#define trail_at( trail, i )                                                   \
   ( ( trail )->point_ringbuf[( i ) & ( trail_capacity( trail ) - 1 )] )
/* The number of live points. */
#define trail_size( trail ) ( ( trail )->iwrite - ( trail )->iread )

/* Every trail (per game data load). */
extern Trail **trail_spfx_stack;

/* Loads the effect and trail types and prepares the shake; 0. */
int spfx_load( void );
/* Frees every effect type, instance, trail and trail type. */
void spfx_free( void );
/* The index of the effect type of that name, or -1. */
int spfx_get( const char *name );
/* The number of effect types. */
int spfx_count( void );
/* Adds an effect at a world position with a velocity to a layer. */
void spfx_add( int effect, double x, double y, double vx, double vy,
               int layer );
/* The number of live effects in a layer. */
int spfx_layerCount( int layer );
/* Called with the world box (x0, y0) to (x1, y1) an effect draws within. */
typedef void ( *SpfxBoxFn )( void *data, double x0, double y0, double x1, double y1 );
/* Calls add with the box of each live effect of a layer. */
void spfx_layerBoxes( int layer, SpfxBoxFn add, void *data );
/* Ages effects, trails, shake and rumble by dt (game) and real_dt (real) seconds. */
void spfx_update( double dt, double real_dt = 0. );
/* Draws one layer (the back layer draws the trails first). */
void spfx_render( int layer, double dt );
/* Resets the shake and frees every trail (all must have been released). */
void spfx_clear( void );
/* Adds screen shake of a strength (the total is capped at 1). */
void spfx_shake( double mod );
/* The current shake strength and whether its pass is shown. */
double spfx_shakeStrength( void );
int spfx_shakeActive( void );

/* Reads "trails.xml" (spfx_load calls it). */
void trailSpec_load( void );
/* The trail type of that name, or null with a warning. */
const TrailSpec *trailSpec_getRaw( const char *name );
/* A new trail of a type, listed in trail_spfx_stack. */
Trail *spfx_trail_create( const TrailSpec *spec );
/* Makes the program that draws trails of a type now, when not made yet (its
 * first draw would otherwise). */
void spfx_trail_ready( const TrailSpec *spec );
/* The life of a trail's point of counter i now: 1 when sampled, 0 when dead. */
float spfx_trail_life( const Trail *trail, size_t i );
/* Moves the head point to (x, y) or leaves a new point there. */
void spfx_trail_sample( Trail *trail, double x, double y, int mode );
/* The owner lets go; the trail fades out and is freed when empty. */
void spfx_trail_remove( Trail *trail );
/* The widest half-width any of a trail's styles draws, in world units (a
 * joint reaches twice that). */
double spfx_trail_reach( const Trail *t );
/* Draws a trail. */
void spfx_trail_draw( const Trail *trail );
/* Queues a trail in the queue of runs (gl_runQueue) to be drawn by its
 * next flush, as if drawn now: whatever is drawn at once meanwhile must not
 * meet it. */
void spfx_trail_drawLater( const Trail *trail );
/* Sets the colour the trails of nebula style take on (from the nebula's hue). */
void spfx_trail_setNebulaColour( const Colour *c );

/* The program of one style of a shader pair, made on first use in the
 * current context from the pair's sources with "#define <macro> <style>"
 * ahead of them; sp lives as long as the run, and spfx_free deletes the
 * program.  1 when this call made it (look its locations up), 0 when made
 * before, -1 when it cannot be made (warned once) or loading left it to
 * the program of every style (spfx_styleLeave): draw with that one instead.  subUniform names a subroutine uniform the program
 * may keep (null: none), subDefault the subroutine it is then set to. */
int spfx_styleProgram( SpfxStyleProgram *sp, const char *vert, const char *frag,
                       const char *macro, int style, const char *subUniform,
                       const char *subDefault );
/* The program that draws one style of a kind, copied with its locations
 * into out (a record of the kind): the style's own, made on first use in
 * own[style] (the kind's records, one a style, kept as long as the run),
 * or when that cannot be made the shared program, built first, with the
 * style's subroutine. */
void spfx_styleChoose( const SpfxStyleKind *kind, void *own, int style, void *out );
/* Makes the programs of those of the first styles of a kind whose bit
 * (1 << style) is set in used (own as for spfx_styleChoose); one that
 * cannot be made is fatal.  Every other of those styles not made yet is
 * left to the shared program in this context (spfx_styleLeave). */
void spfx_styleBuildAll( const SpfxStyleKind *kind, void *own, int styles, unsigned used );
/* Leaves a style not made yet to the program of every style for as long as
 * the data and the context last: spfx_styleProgram then refuses it (-1)
 * without building or warning. */
void spfx_styleLeave( SpfxStyleProgram *sp );
/* Makes the trail program of every style a loaded trail type draws with
 * in this context (fatal when one cannot be made); a trail of any other
 * style draws with the program of every style. */
void spfx_trailProgramsReady( void );
/* Makes a style program current, its unused subroutine uniform set. */
void spfx_styleProgramUse( const SpfxStyleProgram *sp );
