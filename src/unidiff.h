/*
 * Universe diffs: the list of available diffs under "unidiff/", read
 * during loading.  Diffs are not applied yet.
 */
#pragma once

/* One available diff. */
typedef struct UniDiffData_ {
   char *name;     /* Attribute "name" of the root, or null. */
   char *filename; /* Its pack path. */
} UniDiffData_t;

/* The available diffs (per game data load). */
extern UniDiffData_t *diff_available;

/* Lists the diffs under "unidiff/"; a file with a wrong root is fatal. */
int diff_loadAvailable( void );
/* Removes every applied diff and frees the list of available ones. */
void diff_free( void );
