/*
 * Tech groups: named lists of what planets offer, read from "tech.xml".
 */
#pragma once

#include <libxml/tree.h>

/* One tech group. */
typedef struct TechGroup_ {
   char  *name;  /* Attribute "name" of its element. */
   char **items; /* Item names (outfits, ships, commodities or groups). */
} TechGroup;

/* The tech groups (per game data load; null until loaded). */
extern TechGroup *tech_groups;

/* Loads "tech.xml"; 0 on success. */
int tech_load( void );
/* Appends the items of a "tech" element's children to a group. */
int tech_parseNodeData( TechGroup *tech, xmlNodePtr parent );
/* Frees every group and the list. */
void tech_free( void );
