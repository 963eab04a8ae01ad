/*
 * Script module canvas: off-screen render targets, each a framebuffer with
 * a texture, that scripts draw into and then use as textures.
 */
#pragma once

#include "opengl_tex.h"
#include "qlua.h"

/* The payload of a canvas value. */
typedef struct LuaCanvas_ {
   GLuint   fbo; /* Framebuffer. */
   Texture *tex; /* Its colour texture (one reference). */
   int64_t  held; /* Bytes it counts against the scripts' memory. */
} LuaCanvas;

/* Method table of the canvas module (also the metatable of its values). */
extern const luaL_Reg canvasL_methods[];

/* Makes a w × h canvas with a cleared texture; 0, or -1 when the framebuffer cannot be set up. */
int canvas_new( LuaCanvas *lc, int w, int h );
/* The framebuffer the frame is being drawn into, behind any selected canvas (0 is the window). */
GLuint canvas_frameTarget( void );
/* True while a script has a canvas selected. */
int canvas_isSelected( void );
/* For the end of a script call that left a canvas selected: drawing goes
 * back to the target, viewport and scissor the first selection found, and
 * one warning names the call's script and function.  Does nothing when no
 * canvas is selected. */
void canvas_putBack( const char *script, const char *func );
/* A canvas selection set aside (canvas_setAside), with what it found. */
typedef struct CanvasAside_ {
   int       held;            /* A canvas was selected. */
   int       lost;            /* It was freed while set aside. */
   GLuint    fbo;             /* Its framebuffer. */
   GLuint    foundFbo;        /* What its first selection found. */
   GLint     foundViewport[4];
   GLint     foundScissor[4];
   GLboolean foundScissorOn;
   struct CanvasAside_ *outer; /* The one set aside before, while this one is. */
} CanvasAside;
/* Sets a selected canvas aside: drawing goes back where the first
 * selection found it, as if none were selected, until canvas_takeBack. */
void canvas_setAside( CanvasAside *a );
/* Selects again a canvas set aside (the viewport is the caller's to give
 * back); 0 when none was, or it was freed meanwhile. */
int canvas_takeBack( CanvasAside *a );
/* Pushes a new w × h canvas made for the running script, its memory counted
 * against the scripts' memory until it is collected; raises when the
 * account cannot hold it or the framebuffer cannot be set up. */
LuaCanvas *canvas_push( lua_State *L, int64_t w, int64_t h );
/* Pushes a canvas value that takes over the canvas's framebuffer and texture. */
LuaCanvas *lua_pushcanvas( lua_State *L, LuaCanvas canvas );
/* True when the value at ind is a canvas. */
int lua_iscanvas( lua_State *L, int ind );
/* The canvas at ind, or the argument-type error ("Canvas is invalid." once
 * its memory was given back). */
LuaCanvas *luaL_checkcanvas( lua_State *L, int ind );
/* The canvas at ind without a test. */
LuaCanvas *lua_tocanvas( lua_State *L, int ind );
