/*
 * News articles shown in spaceport bars.  Publishing articles is not built
 * yet: the list stays empty.
 */
#pragma once

#include <stdint.h>

/* One news article. */
typedef struct news_s {
   int     id;
   char   *title;   /* Owned. */
   char   *desc;    /* Owned. */
   char   *faction; /* Owned. */
   char   *tag;     /* Owned; may be null. */
   int64_t date;    /* Publication game time. */
   int64_t date_to_rm; /* Removal game time. */
} news_t;

/* The articles, latest first (per game). */
extern news_t *news_list;

/* The article of that id, or null. */
news_t *news_get( int id );
/* Frees all news. */
void news_exit( void );
