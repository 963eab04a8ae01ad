/*
 * Start environment: AppImage detection and the program path.
 */
#pragma once

/* What the program was started from. */
typedef struct QorvEnv_ {
   int   isAppImage; /* Started from an AppImage. */
   char *appimage;   /* Value of APPIMAGE, or null. */
   char *appdir;     /* Value of APPDIR, or null. */
   char *argv0;      /* Program path handed to the virtual file system. */
} QorvEnv;

/* The start environment (whole run, filled once by env_detect). */
extern QorvEnv env;

/* Reads the environment once; later calls do nothing. */
void env_detect( int argc, char **argv );
/* Frees the environment record. */
void env_free( void );
