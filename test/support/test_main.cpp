/*
 * Test entry: sets the software-rendering and sound environment the suite
 * expects, unless the caller chose otherwise.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

int main( int argc, char **argv )
{
   setenv( "MESA_GL_VERSION_OVERRIDE", "3.1FC", 0 );
   setenv( "MESA_GLSL_VERSION_OVERRIDE", "140", 0 );
   setenv( "ALSOFT_DRIVERS", "null", 0 );
   setenv( "SDL_AUDIODRIVER", "dummy", 0 );
   testing::InitGoogleTest( &argc, argv );
   return RUN_ALL_TESTS();
}
