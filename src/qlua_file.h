/*
 * Script module file: data-pack files opened for reading, and files of the
 * scripts' own directory under the write directory, opened for writing and
 * read back; the scripts' only file access.
 */
#pragma once

#include <physfs.h>
#include <stdint.h>

#include "qlua.h"
#include "scriptdir.h"

#define LUAFILE_PATH_MAX 4096
/* The scripts' own directory under the write directory: every file they
 * write and every directory they make goes there, never beside the
 * configuration and the saves, and no data-pack lookup ever reads it. */
#define LUAFILE_DIR SCRIPTDIR_NAME

/* Files scripts may hold open at once, all of them together: an honest
 * script keeps a handful open, and the process's descriptors must stay
 * free for saves, the configuration and every image, sound and font the
 * game loads. */
#define LUAFILE_OPEN_MAX 128

/* A file as scripts hold it; the value owns its open stream, and
 * collecting it closes the stream. */
typedef struct LuaFile_ {
   char         path[LUAFILE_PATH_MAX]; /* path as the script gave it */
   char         mode;                   /* 'c' while closed, LUAFILE_FREED once freed, else the open mode's first character */
   int64_t      size;                   /* size when opened */
   PHYSFS_File *rw;                     /* open for reading, else null */
   ScriptFile  *wf;                     /* open for writing, else null */
} LuaFile_t;

/* The mode of a file value its script freed (no open mode is empty). */
#define LUAFILE_FREED '\0'

/* Method table of the file module (also the metatable of its values). */
extern const luaL_Reg fileL_methods[];

/* True when the value at ind is a file. */
int lua_isfile( lua_State *L, int ind );
/* The file at argument 1, or the argument-type error naming "file". */
LuaFile_t *luaL_checkfile( lua_State *L );
