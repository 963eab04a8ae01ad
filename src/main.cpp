/*
 * Program entry: hands over to the engine.
 */
#include "qorv.h"

int main( int argc, char **argv )
{
   return qorv_main( argc, argv );
}
