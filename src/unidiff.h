/*
 * Universe diffs: named, reversible sets of changes to the loaded universe
 * (planets and jumps of systems, black markets, tech groups, planet owners,
 * faction visibility and relations), read from "unidiff/".  The applied
 * diffs are saved with the game and re-applied when it loads.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include "vec2.h"

/* What a hunk changes. */
typedef enum UniHunkTargetType_ {
   HUNK_TARGET_NONE = 0,
   HUNK_TARGET_SYSTEM,
   HUNK_TARGET_ASSET,
   HUNK_TARGET_TECH,
   HUNK_TARGET_FACTION,
} UniHunkTargetType;

/* Kinds of hunk; each has an inverse that removal applies. */
typedef enum UniHunkType_ {
   HUNK_TYPE_NONE = 0,
   HUNK_TYPE_ASSET_ADD,
   HUNK_TYPE_ASSET_REMOVE,
   HUNK_TYPE_ASSET_BLACKMARKET,
   HUNK_TYPE_ASSET_LEGALMARKET,
   HUNK_TYPE_JUMP_ADD,
   HUNK_TYPE_JUMP_REMOVE,
   HUNK_TYPE_TECH_ADD,
   HUNK_TYPE_TECH_REMOVE,
   HUNK_TYPE_ASSET_FACTION,
   HUNK_TYPE_ASSET_FACTION_REMOVE, /* Inverse only. */
   HUNK_TYPE_FACTION_VISIBLE,
   HUNK_TYPE_FACTION_INVISIBLE,
   HUNK_TYPE_FACTION_ALLY,
   HUNK_TYPE_FACTION_ENEMY,
   HUNK_TYPE_FACTION_NEUTRAL,
   HUNK_TYPE_FACTION_REALIGN, /* Inverse only. */
   HUNK_TYPE_SENTINEL,
} UniHunkType;

/* Bits of a saved relation between two factions. */
#define HUNK_REL_ALLIES  1
#define HUNK_REL_ENEMIES 2

/* One change. */
typedef struct UniHunk_ {
   char             *value;  /* Owned: what is added, removed or assigned, or null. */
   char             *target; /* Owned: the name of what is changed. */
   UniHunkTargetType target_type;
   UniHunkType       type;
   Vec2              jump_pos;       /* Jump add, and saved by jump remove. */
   double            jump_range_mod; /* Radar range factor of the jump. */
   unsigned int      jump_flags;
   /* Saved for the inverse: the planet's previous faction (asset faction,
    * owned), the HUNK_REL_ bits of a relation, or whether a market or
    * visibility hunk changed anything. */
   union {
      char *name;
      int   data;
   } old;
} UniHunk;

/* One available diff. */
typedef struct UniDiffData_ {
   char *name;     /* Attribute "name" of the root, or null. */
   char *filename; /* Its pack path. */
} UniDiffData_t;

/* One applied diff. */
typedef struct UniDiff_ {
   char    *name;    /* Owned. */
   UniHunk *applied; /* Hunks that took effect, in file order (or null). */
   UniHunk *failed;  /* Hunks that failed, in file order (or null). */
} UniDiff;

/* The available diffs (per game data load). */
extern UniDiffData_t *diff_available;
/* The applied diffs in the order applied (per game). */
extern UniDiff *diff_stack;

/* Lists the diffs under "unidiff/"; a file with a wrong root is fatal. */
int diff_loadAvailable( void );
/* Removes every applied diff and frees the list of available ones. */
void diff_free( void );
/* Applies the diff of that name: 0 when applied (even with failed hunks) or
 * already applied, -1 when it is unknown or its file is not a diff.  May
 * move diff_stack's elements. */
int diff_apply( const char *name );
/* Removes the applied diff of that name and clears the pending price
 * refreshes; nothing when none is.  May move diff_stack's elements. */
void diff_remove( const char *name );
/* Undoes one applied diff and drops it from diff_stack; 0. */
int diff_removeDiff( UniDiff *diff );
/* Removes every applied diff, the last first. */
void diff_clear( void );
/* Nonzero when a diff of that name is applied. */
int diff_isApplied( const char *name );
/* Applies one hunk: 0 or more on success, -1 when it fails. */
int diff_patchHunk( UniHunk *hunk );
/* Record a copy of the hunk as applied / failed in the diff. */
void diff_hunkSuccess( UniDiff *diff, const UniHunk *hunk );
void diff_hunkFailed( UniDiff *diff, const UniHunk *hunk );
/* The type whose application undoes the given one, or HUNK_TYPE_NONE. */
UniHunkType diff_hunkInverse( UniHunkType type );
/* Label of a hunk type used in reports ("asset add"), or null. */
const char *diff_hunkLabel( UniHunkType type );

/* Writes the "diffs" save element (fatal on a writer error); 0. */
int diff_save( xmlTextWriterPtr writer );
/* Replaces the applied diffs by those listed in the save's "diffs"
 * children of parent; 0. */
int diff_load( xmlNodePtr parent );
