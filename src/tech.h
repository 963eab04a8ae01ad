/*
 * Tech groups: named lists of what planets offer (outfits, ships,
 * commodities and other groups), read from "tech.xml"; a planet's own
 * group is a separately allocated group.
 */
#pragma once

#include <libxml/tree.h>

/* Kinds of a tech item. */
typedef enum TechItemType_ {
   TECH_TYPE_OUTFIT = 0,
   TECH_TYPE_SHIP,
   TECH_TYPE_COMMODITY,
   TECH_TYPE_GROUP,         /* Index of a group of tech_groups. */
   TECH_TYPE_GROUP_POINTER, /* A group held elsewhere (combined searches). */
} TechItemType;

struct TechGroup_;

/* One item of a tech group. */
typedef struct TechItem_ {
   TechItemType type;
   union {
      const struct Outfit_    *outfit;
      const struct Ship_      *ship;
      const struct Commodity_ *comm;
      int                      grp;
      const struct TechGroup_ *grpptr;
   } u;
} TechItem;

/* One tech group. */
typedef struct TechGroup_ {
   char     *name;  /* Null for a planet's own group. */
   TechItem *items; /* Dynamic array, null while empty. */
} TechGroup;

/* The shared tech groups in file order (per game data load; null until loaded). */
extern TechGroup *tech_groups;

/* Loads "tech.xml"; 0 on success. */
int tech_load( void );
/* Appends the items of a "tech" element's children to a group. */
int tech_parseNodeData( TechGroup *tech, xmlNodePtr parent );
/* Appends an item naming the first shared group of that name; 0, or 1 when there is none. */
int tech_addItemGroup( TechGroup *tech, const char *name );
/* Appends an item pointing at an outfit, ship or commodity of that kind. */
void tech_addPointer( TechGroup *tech, TechItemType type, const void *ptr );
/* Appends one uninitialised item for the caller to fill. */
TechItem *tech_itemGrow( TechGroup *tech );
/* Adds to list (a new dynamic array when null) the values of every item of
 * that kind in the group and its nested groups, each once; returns the list,
 * null when nothing was found and list was null. */
void **tech_addGroupItem( void **list, TechItemType type, const TechGroup *tech );
/* The name of an item: its outfit's, ship's, commodity's or group's. */
const char *tech_itemName( const TechItem *item );
/* Whether an item of the group itself (nested groups not searched) has that name. */
int tech_hasItem( const TechGroup *tech, const char *name );
/* Frees a separately allocated group (a planet's) and its items. */
void tech_groupDestroy( TechGroup *tech );
/* Frees every shared group and the list. */
void tech_free( void );
