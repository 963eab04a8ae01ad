/*
 * News articles.
 */
#include "news.h"

#include <stdlib.h>

#include "array.h"

news_t *news_list = NULL; /* Per game. */

news_t *news_get( int id )
{
   for ( int i = 0; i < array_size( news_list ); i++ )
      if ( news_list[i].id == id )
         return &news_list[i];
   return NULL;
}

void news_exit( void )
{
   for ( int i = 0; i < array_size( news_list ); i++ ) {
      free( news_list[i].title );
      free( news_list[i].desc );
      free( news_list[i].faction );
      free( news_list[i].tag );
   }
   array_free( news_list );
   news_list = NULL;
}
