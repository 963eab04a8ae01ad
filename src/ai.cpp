/*
 * AI profiles: loading, lookup and freeing.
 */
#include "ai.h"
#include "pilot.h"

#include <physfs.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qdata.h"

#define AI_PATH "ai/"
#define AI_EQUIP_PATH "factions/equip/generic.lua"
#define AI_PATH_MAX 4096

AI_Profile *profiles  = NULL;       /* Per game data load. */
qlua_env    equip_env = QLUA_NOREF; /* Per game data load. */

/* The script API of the AI module comes with the think cycle. */
static const luaL_Reg aiL_methods[] = {
   { 0, 0 },
};

/* A registry reference to a global function of env, or QLUA_NOREF with a warning. */
static int ai_refFunction( qlua_env env, const char *path, const char *func )
{
   int ref = qlua_refenvtype( env, func, LUA_TFUNCTION );
   if ( ref == QLUA_NOREF )
      WARN_AS( "ai_loadProfile", "AI Profile '%s' is missing '%s' function!", path, func );
   return ref;
}

/* Runs a pack file in env under its path; 0, or -1 with the error on the stack. */
static int ai_runFile( qlua_env env, const char *path )
{
   size_t len;
   char  *buf = qdata_read( path, &len );
   if ( buf == NULL ) {
      lua_pushfstring( qorvL, "%s", _( "unable to read file" ) );
      return -1;
   }
   char chunk[AI_PATH_MAX + 1];
   snprintf( chunk, sizeof( chunk ), "@%s", path );
   int ret = qlua_dobufenv( env, buf, len, chunk );
   free( buf );
   return ret;
}

/* Loads one profile file; 0, or -1 when it fails (and is not kept). */
static int ai_loadProfile( const char *filename )
{
   char path[AI_PATH_MAX];
   snprintf( path, sizeof( path ), AI_PATH "%s", filename );
   AI_Profile prof = {};
   prof.name       = strndup( filename, strlen( filename ) - 4 );
   prof.env        = qlua_newEnv( 1 );
   qlua_loadStandard( prof.env );
   qlua_register( prof.env, "ai", aiL_methods, 0 );

   /* Assignments to mem at the script's top level fill the defaults. */
   lua_State *L = qorvL;
   lua_newtable( L );
   lua_newtable( L );
   lua_pushvalue( L, -1 );
   lua_setfield( L, -3, "def" );
   qlua_setenv( prof.env, "mem" );
   qlua_setenv( prof.env, "__mem" );

   if ( ai_runFile( prof.env, path ) != 0 ) {
      WARN_AS( "ai_loadProfile",
               "Error loading AI file: %s\n%s\nMost likely Lua file has improper "
               "syntax, please check",
               path, lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
      free( prof.name );
      qlua_freeEnv( prof.env );
      WARN_AS( "ai_load", "Error loading AI profile '%s'", path );
      return -1;
   }
   prof.ref_control        = ai_refFunction( prof.env, path, "control" );
   prof.ref_control_manual = ai_refFunction( prof.env, path, "control_manual" );
   prof.ref_refuel         = ai_refFunction( prof.env, path, "refuel" );
   array_push_back( &profiles, prof );
   return 0;
}

/* A name longer than four characters ending in ".lua". */
static int ai_isScript( const char *name )
{
   size_t len = strlen( name );
   return len > 4 && strcmp( &name[len - 4], ".lua" ) == 0;
}

int ai_load( void )
{
   ai_exit();
   profiles = array_create( AI_Profile );
   if ( qorvL == NULL )
      return 0; /* No script state: no profile can run. */
   char **files = PHYSFS_enumerateFiles( AI_PATH );
   for ( char **f = files; f != NULL && *f != NULL; f++ ) {
      if ( load_pollQuit() )
         break;
      if ( ai_isScript( *f ) )
         ai_loadProfile( *f );
   }
   PHYSFS_freeList( files );

   equip_env = qlua_newEnv( 1 );
   qlua_loadStandard( equip_env );
   if ( ai_runFile( equip_env, AI_EQUIP_PATH ) != 0 ) {
      WARN_AS( "ai_loadEquip",
               "Error loading file: %s\n%s\nMost likely Lua file has improper "
               "syntax, please check",
               AI_EQUIP_PATH, lua_tostring( qorvL, -1 ) );
      lua_pop( qorvL, 1 );
      return -1;
   }
   return 0;
}

AI_Profile *ai_getProfile( const char *name )
{
   for ( int i = 0; i < array_size( profiles ); i++ )
      if ( strcmp( profiles[i].name, name ) == 0 )
         return &profiles[i];
   WARN( "AI Profile '%s' not found in AI stack", name );
   return NULL;
}

void ai_exit( void )
{
   for ( int i = 0; i < array_size( profiles ); i++ ) {
      AI_Profile *prof = &profiles[i];
      free( prof->name );
      if ( qorvL != NULL ) {
         luaL_unref( qorvL, LUA_REGISTRYINDEX, prof->ref_control );
         luaL_unref( qorvL, LUA_REGISTRYINDEX, prof->ref_control_manual );
         luaL_unref( qorvL, LUA_REGISTRYINDEX, prof->ref_refuel );
      }
      qlua_freeEnv( prof->env );
   }
   array_free( profiles );
   profiles = NULL;
   qlua_freeEnv( equip_env );
   equip_env = QLUA_NOREF;
}

/* The think cycle is not built yet: pilots get no AI. */
/* Binds an AI profile and runs its creation. */
int ai_pinit( Pilot *p, const char *ai )
{
   (void)p;
   (void)ai;
   return 0;
}

/* One AI think cycle. */
void ai_think( Pilot *pilot, double dt )
{
   (void)pilot;
   (void)dt;
}

/* Frees a task list. */
void ai_freetask( struct Task_ *t )
{
   (void)t;
}

/* The AI's reaction to being shot. */
void ai_attacked( Pilot *attacked, unsigned int attacker, double dmg )
{
   (void)attacked;
   (void)attacker;
   (void)dmg;
}

/* The AI's reaction to a distress call. */
void ai_getDistress( Pilot *p, const Pilot *distressed, const Pilot *attacker )
{
   (void)p;
   (void)distressed;
   (void)attacker;
}
