/*
 * Program entry, start-up, the event loop and shut-down.
 */
#include "qorv.h"

#include "log.h"

int qorv_main( int argc, char **argv )
{
   (void)argc;
   (void)argv;
   LOG( " %s v%s (%s)", "Kelvaran", "0.12.0", "linux-x86_64" );
   return 0;
}
