/*
 * Script module gfx: drawing during the engine's render callbacks in
 * screen coordinates (logical pixels, origin bottom left, y up): textures
 * and sprites, rectangles, circles and lines, text in the built-in or
 * script fonts, quads with script shaders, the blend mode, the scissor box
 * and copies of the window into canvases.  A plain module (no values).
 */
#pragma once

#include "qlua.h"

/* Method table of the gfx module. */
extern const luaL_Reg gfxL_methods[];
