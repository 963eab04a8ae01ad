/*
 * 3D object models: a subset of Wavefront OBJ with MTL material files, kept
 * as meshes in static vertex buffers and drawn with the material program.
 *
 * A model is split into named parts; a part may hold several meshes, one
 * per material.  Models are seen from above: +y is the ship's top (towards
 * the viewer), its nose points along +z, and one model unit spans a tenth
 * of a pixel at drawing scale 1.  Models live from game data loading to
 * unload.  Main thread only.
 */
#pragma once

#include "opengl_tex.h"
#include "opengl_vbo.h"

struct Solid_;

/* One material of a model (MTL "newmtl"). */
typedef struct Material_ {
   char    *name;
   float    Ka[3], Kd[3], Ks[3], Ke[3]; /* ambient, diffuse, specular, emissive */
   float    Ns, Ni, d, bm; /* specular exponent, optical density, opacity, bump strength */
   Texture *map_Kd, *map_Ks, *map_Ke, *map_Bump; /* or null */
} Material;

/* Which faces of a part a viewer above it (on the +y side) never sees,
 * because each lies below y = 0 under its mirror image across that plane,
 * a face of the same part wound the other way (a hull's underside under its
 * top).  Decided once at load over all the part's meshes. */
#define OBJ_HIDDEN_NONE 0 /* none known */
#define OBJ_HIDDEN_CCW 1  /* those wound counter-clockwise seen from above */
#define OBJ_HIDDEN_CW 2   /* those wound clockwise seen from above */

/* One mesh: the triangles of one part drawn with one material. */
typedef struct Mesh_ {
   char  *name;     /* the part it belongs to */
   Vbo   *vbo;      /* 8 floats per distinct corner: x y z, u v, nx ny nz */
   int    nverts;   /* distinct corners in vbo */
   GLuint indices;  /* element buffer: num unsigned ints, the corners of each triangle in vbo */
   int    num;      /* corners, three per triangle */
   int    material; /* index into the object's materials */
   int    hidden;       /* its part's faces hidden from above: OBJ_HIDDEN_* */
   float  hidden_depth; /* the least depth below y = 0 of those faces' corners */
   float  hidden_slope; /* the most their depth changes per unit across x and z */
} Mesh;

/* A loaded model. */
typedef struct Object_ {
   Mesh     *meshes;    /* dynamic array */
   Material *materials; /* dynamic array */
   float     radius;    /* farthest corner from the model's origin, in model units */
} Object;

/* Reads an OBJ file of the pack with its MTL files; null with a warning
 * naming the file when it is missing or malformed. */
Object *object_loadFromFile( const char *path );
/* Frees a model (none allowed). */
void object_free( Object *object );
/* Draws every mesh of a part at a physics body's position and heading;
 * alpha multiplies each material's opacity, scale sizes the model. */
void object_renderSolidPart( const Object *object, const struct Solid_ *solid,
                             const char *part_name, float alpha, double scale );
/* Draws a part at a world position and heading (radians); nothing when the
 * model lies wholly off screen. */
void object_renderPart( const Object *object, double x, double y, double dir,
                        const char *part_name, float alpha, double scale );
/* Makes the program of every set of missing maps that a material of the
 * models loaded has (fatal when one cannot be made); from then on a set
 * without one draws with the table's material program. */
void object_programsReady( void );
/* Number of models loaded now (the shared default textures exist while it is above 0). */
int object_count( void );
