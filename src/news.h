/*
 * News articles.  None exist yet.
 */
#pragma once

/* Frees all news. */
void news_exit( void );
