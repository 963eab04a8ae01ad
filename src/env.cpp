/*
 * Start environment: AppImage detection and the program path.
 */
#include "env.h"

#include <stdlib.h>
#include <string.h>

QorvEnv env; /* Whole run. */

static int env_detected = 0; /* Whole run: env_detect already ran. */

/* A heap copy of an environment variable, or null when unset. */
static char *env_copy( const char *name )
{
   const char *v = getenv( name );
   return ( v != NULL ) ? strdup( v ) : NULL;
}

void env_detect( int argc, char **argv )
{
   if ( env_detected )
      return;
   env_detected = 1;
   env.appimage = env_copy( "APPIMAGE" );
   if ( env.appimage != NULL ) {
      /* Inside an AppImage the first word is the mounted runtime's path;
       * the runtime passes the real one in ARGV0. */
      env.isAppImage = 1;
      env.argv0      = env_copy( "ARGV0" );
      env.appdir     = env_copy( "APPDIR" );
   } else if ( argc > 0 && argv != NULL && argv[0] != NULL )
      env.argv0 = strdup( argv[0] );
}

void env_free( void )
{
   free( env.appimage );
   free( env.appdir );
   free( env.argv0 );
   memset( &env, 0, sizeof( env ) );
   env_detected = 0;
}
