/*
 * Tech groups from "tech.xml" and planets' own groups.
 */
#include "tech.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "array.h"
#include "commodity.h"
#include "load.h"
#include "log.h"
#include "outfit.h"
#include "qxml.h"
#include "ship.h"

#define TECH_DATA_PATH "tech.xml"

// Items of type TECH_TYPE_GROUP hold an index into this array, so its order must stay fixed once
// items have been added. A pointer to an element holds only until the array grows, shrinks or is
// freed.
TechGroup *tech_groups = NULL; /* Per game data load. */

/* The index of the first shared group of that name, or -1. */
static int tech_findGroup( const char *name )
{
   // When two groups share a name, only the one with the lower index can be found by it.
   for ( int i = 0; i < array_size( tech_groups ); i++ )
      if ( tech_groups[i].name != NULL && strcmp( tech_groups[i].name, name ) == 0 )
         return i;
   return -1;
}

/* Whether shared group grp holds target, directly or through nested groups. */
static int tech_reaches( int grp, const TechGroup *target, std::vector<char> &seen )
{
   // The comparison is by address. A planet's own group is allocated separately and is no element
   // of tech_groups, so it never matches here.
   if ( &tech_groups[grp] == target )
      return 1;
   // A group seen before has already failed to lead to the target, since a hit ends the whole
   // search. Skipping it visits each group's items at most once, even when several groups share a
   // nested one.
   if ( seen[grp] )
      return 0;
   seen[grp] = 1;
   const TechGroup *g = &tech_groups[grp];
   // Items of type TECH_TYPE_GROUP_POINTER are not followed. A cycle through one of those is
   // stopped by the path in tech_collect instead.
   for ( int i = 0; i < array_size( g->items ); i++ )
      if ( g->items[i].type == TECH_TYPE_GROUP && tech_reaches( g->items[i].u.grp, target, seen ) )
         return 1;
   return 0;
}

TechItem *tech_itemGrow( TechGroup *tech )
{
   if ( tech->items == NULL )
      tech->items = array_create( TechItem );
   // The pointer holds only until the next item is added. The caller must set both the type and
   // the matching union member before anything reads the item.
   return &array_grow( &tech->items );
}

/* Appends shared group grp to a group, refusing (with a warning) an item
 * that would make a group contain itself: collecting it would never end. */
static int tech_addGroupIndex( TechGroup *tech, int grp, const char *func )
{
   // The search starts at the group to be added and looks for the receiving one. If group 0 holds
   // group 1, adding 0 to group 1 visits 0, follows its item to 1, finds the target and is
   // refused. Adding a group to itself is refused at the first comparison.
   std::vector<char> seen( array_size( tech_groups ), 0 );
   if ( tech_reaches( grp, tech, seen ) ) {
      WARN_AS( func, "Tech group '%s' would contain itself through group '%s'.",
               tech->name != NULL ? tech->name : "", tech_groups[grp].name );
      return -1;
   }
   TechItem *item = tech_itemGrow( tech );
   item->type     = TECH_TYPE_GROUP;
   item->u.grp    = grp;
   return 0;
}

int tech_addItemGroup( TechGroup *tech, const char *name )
{
   // Only an unknown name gives 1. A group refused because of a cycle is warned about, yet the
   // result is still 0.
   int grp = tech_findGroup( name );
   if ( grp < 0 )
      return 1;
   tech_addGroupIndex( tech, grp, "tech_addItemGroup" );
   return 0;
}

void tech_addPointer( TechGroup *tech, TechItemType type, const void *ptr )
{
   // The cast of ptr is unchecked, so type must match what it points to. Pass only the outfit,
   // ship and commodity kinds: another kind would be stored with the commodity member set, while
   // tech_itemValue and tech_itemName read the member that the type selects. The object is not
   // copied and must outlive the item.
   TechItem *item = tech_itemGrow( tech );
   item->type     = type;
   switch ( type ) {
   case TECH_TYPE_OUTFIT:
      item->u.outfit = (const Outfit *)ptr;
      break;
   case TECH_TYPE_SHIP:
      item->u.ship = (const Ship *)ptr;
      break;
   default:
      item->u.comm = (const Commodity *)ptr;
      break;
   }
}

/* Adds an item without a type: the first group, outfit, ship or commodity of that name. */
static void tech_addGeneric( TechGroup *tech, const char *name )
{
   // Warnings carry the name of the calling parser rather than of this helper.
   const char *func = "tech_parseNodeData";
   int         grp  = tech_findGroup( name );
   // A group hides an outfit, ship or commodity of the same name, even when adding the group is
   // refused. A type attribute in the data selects the other kind.
   if ( grp >= 0 ) {
      tech_addGroupIndex( tech, grp, func );
      return;
   }
   const void  *ptr;
   TechItemType type;
   if ( ( ptr = outfit_getW( name ) ) != NULL )
      type = TECH_TYPE_OUTFIT;
   else if ( ( ptr = ship_getW( name ) ) != NULL )
      type = TECH_TYPE_SHIP;
   else if ( ( ptr = commodity_getW( name ) ) != NULL )
      type = TECH_TYPE_COMMODITY;
   else {
      WARN_AS( func, "Generic item '%s' not found in tech group '%s'", name,
               tech->name != NULL ? tech->name : "" );
      return;
   }
   tech_addPointer( tech, type, ptr );
}

int tech_parseNodeData( TechGroup *tech, xmlNodePtr parent )
{
   const char *gname = ( tech->name != NULL ) ? tech->name : "";
   // A bad item is skipped with a warning and the rest are still read. Groups are looked up by
   // name at once, so they must already be in tech_groups.
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( !xml_isNode( node, "item" ) ) {
         WARN( "Tech group '%s' has unknown node '%s'.", gname, (const char *)node->name );
         continue;
      }
      const char *name = xml_get( node );
      if ( name == NULL ) {
         WARN( "Tech group '%s' has an item without a value.", gname );
         continue;
      }
      // This string is owned by the loop and freed at its end, so a branch below must not leave
      // the iteration early without freeing it.
      char *type = xml_nodeProp( node, "type" );
      if ( type == NULL )
         tech_addGeneric( tech, name );
      else if ( strcmp( type, "group" ) == 0 ) {
         int grp = tech_findGroup( name );
         if ( grp < 0 )
            WARN( "Group item '%s' not found in tech group '%s'.", name, gname );
         else
            tech_addGroupIndex( tech, grp, "tech_parseNodeData" );
      } else if ( strcmp( type, "outfit" ) == 0 ) {
         const Outfit *o = outfit_getW( name );
         if ( o == NULL )
            WARN( "Outfit item '%s' not found in tech group '%s'.", name, gname );
         else
            tech_addPointer( tech, TECH_TYPE_OUTFIT, o );
      } else if ( strcmp( type, "ship" ) == 0 ) {
         const Ship *s = ship_getW( name );
         if ( s == NULL )
            WARN( "Ship item '%s' not found in tech group '%s'.", name, gname );
         else
            tech_addPointer( tech, TECH_TYPE_SHIP, s );
      } else if ( strcmp( type, "commodity" ) == 0 ) {
         const Commodity *c = commodity_getW( name );
         if ( c == NULL )
            WARN( "Commodity item '%s' not found in tech group '%s'.", name, gname );
         else
            tech_addPointer( tech, TECH_TYPE_COMMODITY, c );
      }
      free( type );
   }
   return 0;
}

/* Creates a group for one "tech" element; -1 when it has no name. */
static int tech_parseNode( xmlNodePtr node )
{
   // Growing may move the array, so pointers to groups taken earlier are stale after this. The new
   // slot is cleared next, because a null items pointer is what makes tech_itemGrow create the
   // item array.
   TechGroup *tech = &array_grow( &tech_groups );
   *tech           = TechGroup{};
   tech->name      = xml_nodeProp( node, "name" );
   if ( tech->name == NULL ) {
      WARN( "tech node does not have 'name' attribute" );
      /* The next group takes the slot again. */
      array_erase( &tech_groups, tech, tech + 1 );
      return -1;
   }
   return 0;
}

int tech_load( void )
{
   xmlDocPtr doc = xml_parsePhysFS( TECH_DATA_PATH );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "Techs" ) ) {
      WARN( "Malformed %s file: missing root element '%s'", TECH_DATA_PATH, "Techs" );
      xmlFreeDoc( doc );
      return -1;
   }
   if ( root->children == NULL ) {
      WARN( "Malformed %s file: does not contain elements", TECH_DATA_PATH );
      xmlFreeDoc( doc );
      return -1;
   }

   // The old pointer is overwritten, so tech_free must come before another load.
   tech_groups = array_create( TechGroup );
   // The first pass creates groups with names only; their items wait until every group has its
   // index.
   for ( xmlNodePtr node = root->children; node != NULL; node = node->next ) {
      if ( load_pollQuit() )
         break;
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "tech" ) )
         tech_parseNode( node );
      else
         WARN( "'%s' has unknown node '%s'.", "Techs", (const char *)node->name );
   }
   // This has to come before the second pass, which hands out pointers to elements and adds no
   // groups.
   array_shrink( &tech_groups );

   /* A second pass lets groups name groups defined later in the file. */
   for ( xmlNodePtr node = root->children; node != NULL; node = node->next ) {
      if ( load_pollQuit() )
         break;
      if ( !xml_isNode( node, "tech" ) )
         continue;
      char *name = xml_nodeProp( node, "name" );
      if ( name == NULL )
         continue;
      // Names need no null check here, because tech_parseNode removed the nameless entries.
      for ( int i = 0; i < array_size( tech_groups ); i++ )
         if ( strcmp( tech_groups[i].name, name ) == 0 )
            tech_parseNodeData( &tech_groups[i], node );
      free( name );
   }

   xmlFreeDoc( doc );
   return 0;
}

/* The value an item holds, as a pointer. */
static void *tech_itemValue( const TechItem *item )
{
   switch ( item->type ) {
   case TECH_TYPE_OUTFIT:
      return (void *)item->u.outfit;
   case TECH_TYPE_SHIP:
      return (void *)item->u.ship;
   case TECH_TYPE_COMMODITY:
      return (void *)item->u.comm;
   case TECH_TYPE_GROUP:
      // This address is valid only while tech_groups is neither resized nor freed.
      return &tech_groups[item->u.grp];
   case TECH_TYPE_GROUP_POINTER:
      return (void *)item->u.grpptr;
   }
   return NULL;
}

/* Collects depth first; path holds the groups being collected so that a
 * cycle made at run time ends instead of recursing for ever. */
static void **tech_collect( void **list, TechItemType type, const TechGroup *tech,
                            std::vector<const TechGroup *> &path )
{
   // Only groups on the current route are checked, so a group reachable by two routes is searched
   // twice and its repeated values are dropped below. The return must stay ahead of the push to
   // keep pushes and pops paired.
   for ( const TechGroup *g : path )
      if ( g == tech )
         return list;
   path.push_back( tech );
   // A group's direct items go before those of its nested groups. With items [group B, outfit X]
   // and B holding [Y, X], an outfit search adds X, then Y, and skips the second X.
   for ( int i = 0; i < array_size( tech->items ); i++ ) {
      if ( tech->items[i].type != type )
         continue;
      void *v     = tech_itemValue( &tech->items[i] );
      int   found = 0;
      // Entries the caller already had in the list count as duplicates too.
      for ( int j = 0; j < array_size( list ) && !found; j++ )
         found = ( list[j] == v );
      if ( found )
         continue;
      if ( list == NULL )
         list = array_create( void * );
      // Appending may move the list, so callers must go on with the returned pointer and drop the
      // one they passed.
      array_push_back( &list, v );
   }
   for ( int i = 0; i < array_size( tech->items ); i++ ) {
      const TechItem *item = &tech->items[i];
      // Even a search for groups descends here, so it yields nested groups at every depth.
      if ( item->type == TECH_TYPE_GROUP )
         list = tech_collect( list, type, &tech_groups[item->u.grp], path );
      else if ( item->type == TECH_TYPE_GROUP_POINTER )
         list = tech_collect( list, type, item->u.grpptr, path );
   }
   path.pop_back();
   return list;
}

void **tech_addGroupItem( void **list, TechItemType type, const TechGroup *tech )
{
   std::vector<const TechGroup *> path;
   return tech_collect( list, type, tech, path );
}

const char *tech_itemName( const TechItem *item )
{
   // The string still belongs to the object the item refers to and must not be freed by the
   // caller.
   switch ( item->type ) {
   case TECH_TYPE_OUTFIT:
      return item->u.outfit->name;
   case TECH_TYPE_SHIP:
      return item->u.ship->name;
   case TECH_TYPE_COMMODITY:
      return item->u.comm->name;
   case TECH_TYPE_GROUP:
      return tech_groups[item->u.grp].name;
   case TECH_TYPE_GROUP_POINTER:
      return item->u.grpptr->name;
   }
   return NULL;
}

int tech_hasItem( const TechGroup *tech, const char *name )
{
   for ( int i = 0; i < array_size( tech->items ); i++ ) {
      const char *n = tech_itemName( &tech->items[i] );
      // The name may be null when an item points at a planet's own group. Kinds are not told
      // apart: an outfit and a group of that name both match.
      if ( n != NULL && strcmp( n, name ) == 0 )
         return 1;
   }
   return 0;
}

void tech_groupDestroy( TechGroup *tech )
{
   if ( tech == NULL )
      return;
   // Never pass an element of tech_groups, since the struct itself is freed too. The outfits,
   // ships and groups its items refer to are left alone.
   free( tech->name );
   array_free( tech->items );
   free( tech );
}

void tech_free( void )
{
   for ( int i = 0; i < array_size( tech_groups ); i++ ) {
      free( tech_groups[i].name );
      array_free( tech_groups[i].items );
   }
   array_free( tech_groups );
   // Planets' groups may still hold indices into the freed array, so they must not be searched
   // until it is loaded again.
   tech_groups = NULL;
}
