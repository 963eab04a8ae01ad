/*
 * News articles: scripts publish them, landing gathers the current ones of
 * the planet's faction (and the generic ones) into the text the spaceport
 * bar scrolls, and they travel in the saved game.
 */
#pragma once

#include <SDL2/SDL.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <stdint.h>

#include "qtime.h"

/* Faction name of the news everyone hears. */
#define NEWS_GENERIC "Generic"

/* One news article; the list ends with an all-zero end marker. */
typedef struct news_s {
   int            id;
   char          *title;   /* Owned. */
   char          *desc;    /* Owned; may hold colour codes. */
   char          *faction; /* Owned: reporting faction, or NEWS_GENERIC. */
   char          *tag;     /* Owned; may be null. */
   GameTime       date;       /* Publication date; the sort key. */
   GameTime       date_to_rm; /* Shown before it, removed once reached. */
   struct news_s *next;       /* Next (older) article. */
} news_t;

/* The articles, latest first, ending with the end marker (per game). */
extern news_t *news_list;

/* Empties the list to the end marker alone (new or loaded game). */
int news_init( void );
/* Frees every article, the end marker and the widget's lines. */
void news_exit( void );
/* Publishes an article in date order (before others of its date). */
news_t *new_article( const char *title, const char *desc, const char *faction,
                     GameTime date, GameTime date_to_rm );
/* Removes the article of that id; 0, or -1 when there is none. */
int free_article( int id );
/* The article of that id (never the end marker), or null. */
news_t *news_get( int id );
/* Gathers the current news of a faction (negative: generic only) into the
 * news text, dropping articles past their removal date; 0. */
int generate_news( int64_t faction );
/* The news text last gathered. */
const char *news_text( void );

/* Adds the scrolling news panel to a window (negative x, y count from the
 * right and top edges). */
void news_widget( unsigned int wid, int x, int y, int w, int h );
/* Draws the panel. */
void news_render( double x, double y, double w, double h, void *data );
/* Mouse handling of the panel: drag and wheel scroll it; 1 when consumed. */
int news_mouse( unsigned int wid, SDL_Event *event, double x, double y, double w,
                double h, double rx, double ry, void *data );
/* Scroll position of the panel in pixels. */
double news_scroll( void );

/* The text with every "\DDD" turned back into the byte it stands for (an
 * owned copy). */
char *get_fromclean( const char *text );
/* The text with every byte that a saved attribute cannot carry written as
 * "\DDD" (an owned copy). */
char *news_toclean( const char *text );
/* Writes the "news" save element; 0. */
int news_saveArticles( xmlTextWriterPtr writer );
/* Rebuilds the list from the "news" children of parent; 0. */
int news_loadArticles( xmlNodePtr parent );
