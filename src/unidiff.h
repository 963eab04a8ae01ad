/*
 * Universe diffs: the list of available diffs under "unidiff/", read
 * during loading, and the list of applied ones.  Applying a diff's changes
 * to the universe is not built yet, so nothing is ever applied.
 */
#pragma once

/* One available diff. */
typedef struct UniDiffData_ {
   char *name;     /* Attribute "name" of the root, or null. */
   char *filename; /* Its pack path. */
} UniDiffData_t;

/* One applied diff. */
typedef struct UniDiff_ {
   char *name; /* Owned. */
} UniDiff;

/* The available diffs (per game data load). */
extern UniDiffData_t *diff_available;
/* The applied diffs in the order applied (per game). */
extern UniDiff *diff_stack;

/* Lists the diffs under "unidiff/"; a file with a wrong root is fatal. */
int diff_loadAvailable( void );
/* Removes every applied diff and frees the list of available ones. */
void diff_free( void );
/* Applies the diff of that name; 0, or -1 when it cannot be applied. */
int diff_apply( const char *name );
/* Removes the applied diff of that name; nothing when none is. */
void diff_remove( const char *name );
/* Frees one applied diff's contents. */
void diff_removeDiff( UniDiff *diff );
/* Removes every applied diff, the last first. */
void diff_clear( void );
/* Nonzero when a diff of that name is applied. */
int diff_isApplied( const char *name );
