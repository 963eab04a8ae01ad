/*
 * Commodities: the goods traded, carried and gathered, read from
 * "commodities/" during loading.
 */
#pragma once

#include <libxml/tree.h>

/* One commodity. */
typedef struct Commodity_ {
   char  *name;
   char  *description;
   double price;     /* Base price per tonne. */
   int    standard;  /* Every planet with a market trades it. */
   int    temporary; /* A mission's temporary cargo. */
} Commodity;

/* A commodity floating in space, waiting to be scooped up. */
typedef struct Gatherable_ {
   Commodity *type;
   double     pos_x, pos_y;
} Gatherable;

/* The commodities (per game data load). */
extern Commodity *commodity_stack;
/* Indices of the commodities with a positive price (per game data load). */
extern int *econ_comm;
/* The gatherable objects of the current system (per system). */
extern Gatherable *gatherable_stack;

/* Loads every file of "commodities/"; a wrong root element is fatal. */
int commodity_load( void );
/* Fills a new commodity from its root element's children; 0 on success. */
int commodity_parse( Commodity *temp, xmlNodePtr parent );
/* The commodity of that name, or null with a warning. */
Commodity *commodity_get( const char *name );
/* Frees one commodity's contents. */
void commodity_freeOne( Commodity *com );
/* Frees every commodity, econ_comm and the gatherables. */
void commodity_free( void );
