/*
 * Shader programs: loading "glsl/" sources with #include, compiling,
 * linking, and the table of every program the engine draws with.
 *
 * Each table entry holds the program followed by its attribute and uniform
 * locations (and, for trail, beam and jump, the subroutine uniform and its
 * subroutine indices).  The program's name and its attribute locations are
 * set by gl_init; the rest when the program is built (shaders_buildAll, or
 * its first use before that).
 * Main thread only.
 */
#pragma once

#include <stddef.h>

#include "glad/gl.h"

/* The generic marker layout shared by the markers drawn with gl_renderShader. */
typedef struct SimpleShader {
   GLuint program;
   GLint  vertex;
   GLint  projection, color, dimensions, dt, parami, paramf, paramv;
} SimpleShader;

/* circle_partial: circle.vert + circle_partial.frag */
typedef struct Shader_circle_partial {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, color, radius, angle1, angle2; /* uniforms */
} Shader_circle_partial;

/* solid: project.vert + solid.frag */
typedef struct Shader_solid {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, color; /* uniforms */
} Shader_solid;

/* trail: trail.vert + trail.frag */
typedef struct Shader_trail {
   GLuint program;
   GLint  vertex, colour, param, trail; /* attributes */
   GLint  projection, nebu_col; /* uniforms */
   GLint  trail_func; /* subroutine uniform */
   GLuint trail_default, trail_pulse, trail_wave, trail_flame, trail_nebula, trail_arc, trail_bubbles;
} Shader_trail;

/* radarmarkers: radarmarkers.vert + radarmarkers.frag */
typedef struct Shader_radarmarkers {
   GLuint program;
   GLint  vertex, colour, param; /* attributes */
   GLint  projection, dt; /* uniforms */
} Shader_radarmarkers;

/* smooth: smooth.vert + smooth.frag */
typedef struct Shader_smooth {
   GLuint program;
   GLint  vertex, vertex_color; /* attributes */
   GLint  projection; /* uniforms */
} Shader_smooth;

/* texture: texture.vert + texture.frag */
typedef struct Shader_texture {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, color, tex_mat; /* uniforms */
} Shader_texture;

/* texture_interpolate: texture.vert + texture_interpolate.frag */
typedef struct Shader_texture_interpolate {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, color, tex_mat, sampler1, sampler2, inter; /* uniforms */
} Shader_texture_interpolate;

/* sprite: sprite.vert + sprite.frag */
typedef struct Shader_sprite {
   GLuint program;
   GLint  vertex, vertex_tex, colour, blend; /* attributes */
} Shader_sprite;

/* sprite_interpolate: sprite.vert + sprite_interpolate.frag */
typedef struct Shader_sprite_interpolate {
   GLuint program;
   GLint  vertex, vertex_tex, colour, blend; /* attributes */
   GLint  sampler1, sampler2; /* uniforms */
} Shader_sprite_interpolate;

/* nebula_overlay: nebula.vert + nebula_overlay.frag */
typedef struct Shader_nebula_overlay {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, hue, brightness, horizon, eddy_scale, time; /* uniforms */
} Shader_nebula_overlay;

/* nebula_background: nebula.vert + nebula_background.frag */
typedef struct Shader_nebula_background {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, hue, brightness, eddy_scale, time; /* uniforms */
} Shader_nebula_background;

/* nebula_map: nebula_map.vert + nebula_map.frag */
typedef struct Shader_nebula_map {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, hue, eddy_scale, time, globalpos, alpha; /* uniforms */
} Shader_nebula_map;

/* stars: stars.vert + stars.frag */
typedef struct Shader_stars {
   GLuint program;
   GLint  vertex, brightness, relspeed, color; /* attributes */
   GLint  projection, star_xy, wh, xy, scale; /* uniforms */
} Shader_stars;

/* font: font.vert + font.frag (one atlas), font2.frag (two), font4.frag (four) */
typedef struct Shader_font {
   GLuint program;
   GLint  vertex, tex_coord, colour, outline, param; /* attributes */
   GLint  atlas0, atlas1, atlas2, atlas3; /* uniforms */
} Shader_font;

/* beam: project_pos.vert + beam.frag */
typedef struct Shader_beam {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, color, dt, r, dimensions; /* uniforms */
   GLint  beam_func; /* subroutine uniform */
   GLuint beam_default, beam_wave, beam_arc, beam_helix, beam_organic, beam_unstable, beam_fuzzy;
} Shader_beam;

/* jump: project_pos.vert + jump.frag */
typedef struct Shader_jump {
   GLuint program;
   GLint  vertex; /* attributes */
   GLint  projection, progress, direction, dimensions; /* uniforms */
   GLint  jump_func; /* subroutine uniform */
   GLuint jump_default, jump_nebula, jump_organic, jump_circular, jump_wind;
} Shader_jump;

/* material: material.vert + material.frag */
typedef struct Shader_material {
   GLuint program;
   GLint  vertex, vertex_normal, vertex_tex; /* attributes */
   GLint  projection, model, map_Kd, map_Ks, map_Ke, map_Bump, Ns, Ka, Kd, Ks, Ke, Ni, d, bm; /* uniforms */
} Shader_material;

/* colorblind: postprocess.vert + colorblind.frag */
typedef struct Shader_colorblind {
   GLuint program;
   GLint  VertexPosition; /* attributes */
   GLint  ClipSpaceFromLocal, MainTex, mode; /* uniforms */
} Shader_colorblind;

/* shake: postprocess.vert + shake.frag */
typedef struct Shader_shake {
   GLuint program;
   GLint  VertexPosition; /* attributes */
   GLint  ClipSpaceFromLocal, MainTex, shake_pos, shake_vel, shake_force; /* uniforms */
} Shader_shake;

/* gamma_correction: postprocess.vert + gamma_correction.frag */
typedef struct Shader_gamma_correction {
   GLuint program;
   GLint  VertexPosition; /* attributes */
   GLint  ClipSpaceFromLocal, MainTex, gamma; /* uniforms */
} Shader_gamma_correction;
/* Every program of the engine, in table order (whole run, from gl_init to gl_exit). */
typedef struct Shaders {
   Shader_circle_partial circle_partial;
   Shader_solid solid;
   Shader_trail trail;
   Shader_radarmarkers radarmarkers;
   Shader_smooth smooth;
   Shader_texture texture;
   Shader_texture_interpolate texture_interpolate;
   Shader_sprite sprite;
   Shader_sprite_interpolate sprite_interpolate;
   Shader_nebula_overlay nebula_overlay;
   Shader_nebula_background nebula_background;
   Shader_nebula_map nebula_map;
   Shader_stars stars;
   Shader_font font;
   Shader_font font2;
   Shader_font font4;
   Shader_beam beam;
   Shader_jump jump;
   Shader_material material;
   Shader_colorblind colorblind;
   Shader_shake shake;
   Shader_gamma_correction gamma_correction;
   SimpleShader status;
   SimpleShader factiondisk;
   SimpleShader planetmarker;
   SimpleShader jumpmarker;
   SimpleShader jumppath;
   SimpleShader pilotmarker;
   SimpleShader playermarker;
   SimpleShader blinkmarker;
   SimpleShader sysmarker;
   SimpleShader asteroidmarker;
   SimpleShader targetship;
   SimpleShader targetplanet;
   SimpleShader sdfsolid;
   SimpleShader circle;
   SimpleShader crosshairs;
   SimpleShader hilight;
   SimpleShader hilight_pos;
   SimpleShader hilight_circle;
   SimpleShader progressbar;
} Shaders;

/* The shader table. */
extern Shaders shaders;

/* Checks that every source of the table can be read (fatal when not), names
 * every program of the table and binds its attributes to their places in
 * the row; each program is compiled and linked, and its uniforms and
 * subroutines looked up, by shaders_buildAll or, before that, when it is
 * first used (glUseProgram) or asked for (shaders_ready).  A build failure
 * is fatal. */
void shaders_load( void );
/* Reads every source of the table and expands its #includes, without
 * compiling; 0, or -1 when any cannot be read whole (each warned, naming
 * the file).  shaders_load fails on it. */
int shaders_checkSources( void );
/* Deletes every program of the table and zeroes it. */
void shaders_unload( void );
/* Builds every program of the table not built yet (a failure is fatal);
 * the game does it before its first menu frame. */
void shaders_buildAll( void );
/* Builds a program of the table now when it is not built yet, so its
 * uniform locations and subroutine indices are valid; returns it.  Any
 * other program is returned as it is. */
GLuint shaders_ready( GLuint program );
/* Deletes a built program of the table, freeing what the driver keeps of
 * it, and puts an unbuilt one in its place, which its next use builds as
 * the first was; returns the program now in the table.  Any other program
 * (or one not built) is returned as it is. */
GLuint shaders_drop( GLuint program );
/* Builds another program from the sources of the table's entry (the field of
 * shaders at entry) with defines after the usual prefix, and fills out, a
 * record of the entry's type, as the table's own: the program, then its
 * locations.  0, or -1 when it does not build (the driver's remarks
 * warned). */
int shaders_buildVariant( const void *entry, const char *defines, void *out );
/* Whether a program of the table is built (any other nonzero one counts as built). */
int shaders_isBuilt( GLuint program );
/* The place of a subroutine in the style list of a program of the table
 * (the order of its fields in the table), or -1 when the program is not one
 * of the table or its list has no such name; the program is not built. */
int shaders_subroutinePlace( GLuint program, const char *name );

/* While held, the driver's compiler keeps its library of built-in functions
 * from one build to the next (a run of builds makes it once); otherwise it
 * is handed back after each link.  Ending the hold hands it back, and leaves
 * giving the freed pages back to the caller (malloc_trim). */
void shaders_holdCompiler( int hold );

/* How many programs have been linked so far in the run, of the table or
 * not (gl_program_make and every build that goes through it). */
int shaders_builds( void );

/* Stops the program: a pair of sources under "glsl/" did not link. */
[[noreturn]] void shaders_linkFatal( const char *vert, const char *frag );
/* Builds a program from two files under "glsl/"; never returns 0 (failure is fatal). */
GLuint gl_program_vert_frag( const char *vert, const char *frag );
/* Reads "glsl/" + name and preprocesses it; the caller frees the text. Null on failure. */
char *gl_shader_loadfile( const char *name, size_t *len, const char *prefix );
/* Prefix + source with every #include expanded; null when an include loops. The caller frees it. */
char *gl_shader_preprocess( size_t *len, const char *src, size_t srclen,
                            const char *prefix, const char *filename );
/* Compiles one stage; the shader, or 0 on failure (with a numbered listing). */
GLuint gl_shader_compile( GLenum type, const char *src, GLint len,
                          const char *filename );
/* Reads, preprocesses (prefix first) and compiles one stage from "glsl/" +
 * name; the shader, or 0 when it cannot be read or compiled (warned, naming
 * the file). */
GLuint gl_shader_compileFile( GLenum type, const char *name, const char *prefix );
/* Links a program from two shaders and deletes both; the program or 0. */
GLuint gl_program_make( GLuint vert, GLuint frag );
