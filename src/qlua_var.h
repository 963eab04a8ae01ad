/*
 * Script variables: named values that outlive any one script, kept in one
 * list sorted by name, reached through the var module and saved with the game.
 */
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include "qlua.h"

/* Kinds of value a script variable holds. */
typedef enum qlua_varType_ {
   QLUA_VAR_NIL  = 0,
   QLUA_VAR_NUM  = 1,
   QLUA_VAR_BOOL = 2,
   QLUA_VAR_STR  = 3,
} qlua_varType;

/* One script variable; the list owns the name and the string. */
typedef struct qlua_var_ {
   char       *name;
   qlua_varType type;
   union {
      double num;
      int    b;
      char  *str;
   } d;
} qlua_var;

/* Method table of the var module. */
extern const luaL_Reg var_methods[];

/* Inserts a record, taking ownership of its texts; sorts the list when sort is set. */
void var_add( qlua_var *var, int sort );
/* Writes the <vars> element of the saved game. */
int var_save( xmlTextWriterPtr writer );
/* Frees every variable, then reads every <vars> child of the save's root. */
int var_load( xmlNodePtr parent );
/* Frees every variable. */
void var_cleanup( void );
/* The variable of that name, or null. */
const qlua_var *var_get( const char *name );
/* Number of variables. */
int var_count( void );
