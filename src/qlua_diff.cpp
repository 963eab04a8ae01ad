/*
 * Script module diff.
 */
#include "qlua_diff.h"

#include "unidiff.h"

// Passes diff names from scripts to the universe diff code; apply and remove go through
// QLUA_CHECKRW first, while isApplied only asks. Applying a diff that is already applied does
// nothing.
static int diff_applyL( lua_State *L )
{
   QLUA_CHECKRW( L );
   const char *name = luaL_checkstring( L, 1 );
   if ( !diff_isApplied( name ) )
      diff_apply( name );
   return 0;
}

static int diff_removeL( lua_State *L )
{
   QLUA_CHECKRW( L );
   diff_remove( luaL_checkstring( L, 1 ) );
   return 0;
}

static int diff_isappliedL( lua_State *L )
{
   lua_pushboolean( L, diff_isApplied( luaL_checkstring( L, 1 ) ) );
   return 1;
}

const luaL_Reg diff_methods[] = {
   { "apply", diff_applyL },
   { "remove", diff_removeL },
   { "isApplied", diff_isappliedL },
   { 0, 0 },
};
