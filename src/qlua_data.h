/*
 * Script module data: numeric buffers of 32-bit floats with copying, a
 * weighted sum and a two-dimensional convolution of four-channel images.
 */
#pragma once

#include <stdint.h>

#include "qlua.h"

/* Element types of a data buffer. */
typedef enum LuaDataType_ {
   LUADATA_NUMBER = 0, /* 32-bit floats */
} LuaDataType;

/* A data buffer as scripts hold it; the value owns its elements. */
typedef struct LuaData_ {
   int64_t     size; /* bytes */
   int64_t     elem; /* bytes per element, always 4; 0 once freed */
   char       *data;
   LuaDataType type;
} LuaData_t;

/* Method table of the data module (also the metatable of its values). */
extern const luaL_Reg dataL_methods[];

/* True when the value at ind is a data buffer. */
int lua_isdata( lua_State *L, int ind );
/* The data buffer at ind, or the argument-type error. */
LuaData_t *luaL_checkdata( lua_State *L, int ind );
