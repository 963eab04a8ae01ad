/*
 * The editors' files: star systems and planets written back as data-pack
 * XML ("ssys/" and "assets/" format), and where the editors may put files.
 *
 * Every path built here lies inside one of the configured editor
 * directories (relative ones are taken below the write directory), and its
 * last part is a bare file name: a name that cannot be made one is refused.
 */
#pragma once

#include "qfile.h"
#include "space.h"

/* What the editors' numeric inputs refuse: letters and most symbols. */
#define DEV_NUMERIC_FILTER                                                     \
   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ[]{}()-=*/\\'\"~<>!@#$%^&|_`"

/* The configured editor directories. */
typedef enum DevDir_ {
   DEV_DIR_SYS,    /* Star systems (conf dev_save_sys). */
   DEV_DIR_ASSET,  /* Planets (conf dev_save_asset). */
   DEV_DIR_MAP,    /* Map outfits (conf dev_save_map). */
} DevDir;

/* The host directory of kind, ending without "/"; 0, or -1 when there is none. */
int dsys_dir( DevDir kind, char buf[QFILE_PATH_MAX] );
/* 1 when name is a bare file name (not empty, no separator, no "..", not absolute). */
int dsys_isBareName( const char *name );
/* The host path of file name inside the directory of kind; 0, or -1 with a
 * warning when the name is not bare or the path does not fit. */
int dsys_filePath( DevDir kind, const char *name, char buf[QFILE_PATH_MAX] );
/* The host path of an object's file: its name's file-name form plus ".xml";
 * -1 with a warning when the form is empty. */
int dsys_objectPath( DevDir kind, const char *name, char buf[QFILE_PATH_MAX] );

/* Checks a name for a new or renamed object against the n others (nameAt
 * gives each name, self is skipped, -1 for none): -2 when the name has no
 * file-name form, else the index of the first object with the same name
 * (*same = 1) or the same file name (*same = 0), else -1. */
int dsys_nameClash( const char *name, int n, const char *( *nameAt )( int i ),
                    int self, int *same );

/* Gives an object a new name: its file (when written before) is moved to the
 * new name's, and the entries of names (a dynamic array) that shared the
 * old name's storage follow. */
void dsys_rename( DevDir kind, char **field, const char *name, char **names );

/* Writes a star system's file; 0, or -1 when it could not be written. */
int dsys_saveSystem( StarSystem *sys );
/* Writes a planet's file; 0, or -1 when it could not be written. */
int dpl_savePlanet( const Planet *p );
/* Writes every system and planet; the number that failed. */
int dsys_saveAll( void );
/* Saves a finished document to a host path (directories made); 0 or -1 with "Failed writing '%s'!". */
int dsys_saveDoc( xmlDocPtr doc, const char *path );

/* Byte-wise order of planet names, for qsort over Planet pointers. */
int dsys_compPlanet( const void *a, const void *b );
/* Byte-wise order of jump targets' names, for qsort over JumpPoint pointers. */
int dsys_compJump( const void *a, const void *b );

