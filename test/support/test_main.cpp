/*
 * Test entry: sets the software-rendering, shader cache and sound
 * environment the suite expects, unless the caller chose otherwise.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "test_env.h"

int main( int argc, char **argv )
{
   setenv( "MESA_GL_VERSION_OVERRIDE", "3.1FC", 0 );
   setenv( "MESA_GLSL_VERSION_OVERRIDE", "140", 0 );
   setenv( "ALSOFT_DRIVERS", "null", 0 );
   setenv( "SDL_AUDIODRIVER", "dummy", 0 );
   testutil_shareShaderCache();
   testing::InitGoogleTest( &argc, argv );
   testutil_boundedInit();
   return RUN_ALL_TESTS();
}
