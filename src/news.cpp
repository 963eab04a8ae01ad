/*
 * News articles.  None exist yet.
 */
#include "news.h"

void news_exit( void )
{
}
