/*
 * What the files of the outfit module share among themselves: the common
 * helpers of the readers.  Not for other modules.
 */
#pragma once

#include <libxml/tree.h>

#include "outfit.h"

#define OUTFIT_DATA_PATH "outfits/"
#define OUTFIT_MAP_PATH "outfits/maps/"
#define OUTFIT_SUMMARY_MAX 1024 /* Size of a summary buffer. */

/* Warns that an element is missing or invalid, naming func. */
#define OUTFIT_MISSING( func, o, what )                                        \
   WARN_AS( func, "Outfit '%s' missing/invalid '%s' element",                  \
            outfit_name( o ), what )
/* Warns about an element the reader does not know, naming func. */
#define OUTFIT_UNKNOWN( func, o, node )                                        \
   WARN_AS( func, "Outfit '%s' has unknown node '%s'", outfit_name( o ),       \
            (const char *)( node )->name )
/* Warns about an element the kind should not have, naming func. */
#define OUTFIT_SHOULDNOT( func, o, what )                                      \
   WARN_AS( func, "Outfit '%s' should not have '%s' element",                  \
            outfit_name( o ), what )

/* The outfit's name, or "" for a nameless one. */
const char *outfit_name( const Outfit *o );
/* The translated type name shown to the player: its own or its kind's. */
const char *outfit_typeName( const Outfit *o );
/* Replaces a text field with an element's text, warning (naming func) when it was set. */
void outfit_setText( char **field, xmlNodePtr node, const char *func );
/* Appends the stat modifier an element names to the outfit's stats; 0 when it names none. */
int outfit_addStat( Outfit *o, xmlNodePtr node );
/* The heat capacity term of an outfit of that mass. */
double outfit_heatCapacity( double mass );
/* Runs the kind's reader over the children of "specific". */
void outfit_parseKind( Outfit *o, xmlNodePtr specific );
/* Checks a launcher once its ammunition is linked and builds its summary. */
void outfit_launcherDesc( Outfit *o );
/* Whether ammunition seeks its target (only a stated seeking mode does). */
int outfit_ammoGuided( const Outfit *ammo );
/* Frees a map's data. */
void outfit_freeMap( MapSpec *map );
