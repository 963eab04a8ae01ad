/*
 * Script module file: data-pack files opened for reading and write-directory
 * files opened for writing; the scripts' only file access.
 */
#pragma once

#include <physfs.h>
#include <stdint.h>

#include "qlua.h"

#define LUAFILE_PATH_MAX 4096

/* A file as scripts hold it; the value owns its open stream. */
typedef struct LuaFile_ {
   char         path[LUAFILE_PATH_MAX]; /* data-pack path */
   char         mode;                   /* 'c' while closed, else the open mode's first character */
   int64_t      size;                   /* size when opened */
   PHYSFS_File *rw;                     /* null while closed */
} LuaFile_t;

/* Method table of the file module (also the metatable of its values). */
extern const luaL_Reg fileL_methods[];

/* True when the value at ind is a file. */
int lua_isfile( lua_State *L, int ind );
/* The file at argument 1, or the argument-type error naming "file". */
LuaFile_t *luaL_checkfile( lua_State *L );
