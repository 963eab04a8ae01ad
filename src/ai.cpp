/*
 * AI profiles.  None are loaded yet.
 */
#include "ai.h"

int ai_load( void )
{
   return 0;
}

void ai_exit( void )
{
}
