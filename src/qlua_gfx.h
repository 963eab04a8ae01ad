/*
 * Script module gfx: drawing during the engine's render callbacks in
 * screen coordinates (logical pixels, origin bottom left, y up): textures
 * and sprites, rectangles, circles and lines, text in the built-in or
 * script fonts, quads with script shaders, the blend mode, the scissor box
 * and copies of the window into canvases.  A plain module (no values).
 */
#pragma once

#include "qlua.h"
#include "qlua_canvas.h"

/* Method table of the gfx module. */
extern const luaL_Reg gfxL_methods[];

/* Keeps the drawing state (viewport, scissor box, blend mode) as it is
 * before a script's first change to it: called before a script sets the
 * scissor box or the blend mode or selects a canvas.  Once kept, kept
 * until gfx_forget. */
void gfx_noteDrawing( void );
/* Whether gfx_noteDrawing kept a state not yet forgotten. */
int gfx_drawingNoted( void );
/* Whether the scissor box or the blend mode a script set is still in force
 * (it has not set them back with setScissor() or setBlendMode("alpha")). */
int gfx_stateLeft( void );
/* Puts back the drawing state gfx_noteDrawing kept, with one warning
 * naming the script and function when its scissor box or blend mode was
 * left set (none when script is null). */
void gfx_putBack( const char *script, const char *func );
/* Forgets the kept drawing state (and whether anything was left set). */
void gfx_forget( void );

/* The drawing state a running script call changed (a canvas selected, a
 * scissor box, a blend mode), set aside while a dialogue it opened runs
 * the game's frames, which then draw on the screen as the call found it. */
typedef struct GfxAside_ {
   int         noted; /* The call had changed the drawing state. */
   int         scissorLeft, blendLeft;
   GLint       foundViewport[4], foundScissor[4], foundBlend[5];
   GLboolean   foundScissorOn;
   GLint       viewport[4], scissor[4], blend[5]; /* As the call had them. */
   GLboolean   scissorOn;
   CanvasAside canvas;
} GfxAside;
/* Sets the running call's drawing state aside: drawing goes back to the
 * state its first change found, and nothing is noted, so the calls the
 * frames make meanwhile put back their own. */
void gfx_setAside( GfxAside *a );
/* Gives the call its drawing state back once the dialogue has closed. */
void gfx_takeBack( GfxAside *a );
