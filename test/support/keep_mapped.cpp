/*
 * Sanitizer builds of the tests only: no library is ever unloaded.
 *
 * The leak check runs at exit.  A library unloaded before then (the GL
 * driver and its helpers when a window closes, anything SDL or OpenAL
 * loads at run time) leaves its unfreed memory with a stack the checker
 * can only show as "<unknown module>", which no suppression can name, so
 * the system's own leftovers would fail the test at random.  With every
 * library kept mapped the suppression list recognises them, and a leak of
 * ours still has our frames in its stack.
 */
#include <dlfcn.h>

#if defined( __SANITIZE_ADDRESS__ )
extern "C" int dlclose( void *handle )
{
   (void)handle;
   return 0;
}
#endif
