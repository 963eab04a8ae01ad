/*
 * Ship classes.  Names, characteristics, slots and stats are read; graphics
 * and movement figures are not yet.
 */
#include "ship.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qdata.h"
#include "qxml.h"

#define SHIP_DATA_PATH "ships/"
/* Weapon mounts are given in sprite units along a diagonal. */
#define SHIP_MOUNT_Y_SCALE 1.4142135623730951

Ship *ship_stack = NULL; /* Per game data load. */

const Ship *ship_getW( const char *name )
{
   for ( int i = 0; name != NULL && i < array_size( ship_stack ); i++ )
      if ( ship_stack[i].name != NULL && strcmp( ship_stack[i].name, name ) == 0 )
         return &ship_stack[i];
   return NULL;
}

const Ship *ship_get( const char *name )
{
   const Ship *s = ship_getW( name );
   if ( s == NULL )
      WARN( "Ship %s does not exist", name != NULL ? name : "" );
   return s;
}

int64_t ship_basePrice( const Ship *s )
{
   if ( s->price < 0 ) {
      WARN( "Negative ship base price!" );
      return 0;
   }
   return s->price;
}

int64_t ship_buyPrice( const Ship *s )
{
   int64_t price = ship_basePrice( s );
   const ShipOutfitSlot *lists[] = { s->outfit_structure, s->outfit_utility,
                                     s->outfit_weapon };
   for ( const ShipOutfitSlot *l : lists )
      for ( int i = 0; i < array_size( l ); i++ )
         if ( l[i].data != NULL )
            price += l[i].data->price;
   return price;
}

/* Replaces a text field, warning when it was already set. */
static void ship_setText( char **field, xmlNodePtr node )
{
   char *text = xml_getStrd( node );
   if ( *field != NULL ) {
      WARN_AS( "ship_parse",
               "Node '%s' already loaded and being replaced from '%s' to '%s'",
               (const char *)node->name, *field, text != NULL ? text : "" );
      free( *field );
   }
   *field = text;
}

/* A real-number attribute, 0 when absent. */
static double ship_propFloat( xmlNodePtr node, const char *name )
{
   char  *s = xml_nodeProp( node, name );
   double v = ( s != NULL ) ? strtod( s, NULL ) : 0.;
   free( s );
   return v;
}

/* Reads one slot element. */
static void ship_parseSlot( const Ship *ship, ShipOutfitSlot *slot,
                            OutfitSlotType type, xmlNodePtr node )
{
   *slot      = ShipOutfitSlot{};
   char *size = xml_nodeProp( node, "size" );
   if ( size != NULL )
      slot->slot.size = outfit_toSlotSize( size );
   else {
      WARN( "Ship '%s' has implicit slot size, setting to '%s'", ship->name,
            "Small" );
      slot->slot.size = OUTFIT_SLOT_SIZE_SMALL;
   }
   free( size );
   if ( type == OUTFIT_SLOT_WEAPON ) {
      slot->x = ship_propFloat( node, "x" );
      slot->y = ship_propFloat( node, "y" ) * SHIP_MOUNT_Y_SCALE;
      slot->h = ship_propFloat( node, "h" );
   }
   char *prop      = xml_nodeProp( node, "prop" );
   slot->slot.spid = outfit_slotProperty( prop );
   free( prop );
   slot->slot.exclusive = (int)ship_propFloat( node, "exclusive" );
   slot->required       = (int)ship_propFloat( node, "required" );

   const char *outfit = xml_get( node );
   if ( outfit != NULL ) {
      slot->data = outfit_get( outfit );
      if ( slot->data == NULL )
         WARN( "Ship '%s' has default outfit '%s' which does not exist.",
               ship->name, outfit );
   }
   slot->slot.type = type;
   if ( slot->required && slot->data == NULL )
      WARN( "Ship '%s' has required slot without a default outfit.", ship->name );
}

static void ship_parseSlots( Ship *ship, xmlNodePtr parent )
{
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      ShipOutfitSlot **list;
      OutfitSlotType   type;
      if ( xml_isNode( node, "structure" ) ) {
         list = &ship->outfit_structure;
         type = OUTFIT_SLOT_STRUCTURE;
      } else if ( xml_isNode( node, "utility" ) ) {
         list = &ship->outfit_utility;
         type = OUTFIT_SLOT_UTILITY;
      } else if ( xml_isNode( node, "weapon" ) ) {
         list = &ship->outfit_weapon;
         type = OUTFIT_SLOT_WEAPON;
      } else {
         WARN_AS( "ship_parse", "Ship '%s' has unknown slot node '%s'.",
                  ship->name, (const char *)node->name );
         continue;
      }
      if ( *list == NULL )
         *list = array_create( ShipOutfitSlot );
      ship_parseSlot( ship, &array_grow( list ), type, node );
   }
}

static void ship_parseStats( Ship *ship, xmlNodePtr parent )
{
   ShipStatList **tail = &ship->stats;
   while ( *tail != NULL )
      tail = &( *tail )->next;
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      ShipStatList *ll = ss_listFromXML( node );
      if ( ll == NULL ) {
         WARN_AS( "ship_parse", "Ship '%s' has unknown stat '%s'.", ship->name,
                  (const char *)node->name );
         continue;
      }
      *tail = ll;
      tail  = &ll->next;
   }
   ss_statsInit( &ship->stats_array );
   ss_statsModFromList( &ship->stats_array, ship->stats );
}

static void ship_parseCharacteristics( Ship *ship, xmlNodePtr parent )
{
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "mass" ) )
         ship->mass = xml_getFloat( node );
      else if ( xml_isNode( node, "cpu" ) )
         ship->cpu = xml_getFloat( node );
   }
}

int ship_parse( Ship *temp, xmlNodePtr parent )
{
   *temp            = Ship{};
   temp->name       = xml_nodeProp( parent, "name" );
   temp->dt_default = 1.;
   temp->speed      = 1.;
   ss_statsInit( &temp->stats_array );
   if ( temp->name == NULL )
      WARN( "Ship in %s has invalid or no name", SHIP_DATA_PATH );

   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "base_type" ) )
         ship_setText( &temp->base_type, node );
      else if ( xml_isNode( node, "class" ) )
         ship_setText( &temp->class_, node );
      else if ( xml_isNode( node, "license" ) )
         ship_setText( &temp->license, node );
      else if ( xml_isNode( node, "fabricator" ) )
         ship_setText( &temp->fabricator, node );
      else if ( xml_isNode( node, "description" ) )
         ship_setText( &temp->description, node );
      else if ( xml_isNode( node, "rarity" ) )
         temp->rarity = xml_getInt( node );
      else if ( xml_isNode( node, "price" ) )
         temp->price = xml_get( node ) != NULL ? strtoll( xml_get( node ), NULL, 10 ) : 0;
      else if ( xml_isNode( node, "characteristics" ) )
         ship_parseCharacteristics( temp, node );
      else if ( xml_isNode( node, "slots" ) )
         ship_parseSlots( temp, node );
      else if ( xml_isNode( node, "stats" ) )
         ship_parseStats( temp, node );
   }
   return 0;
}

static void ship_parseRoot( void *root, void *data )
{
   (void)data;
   Ship temp;
   if ( ship_parse( &temp, (xmlNodePtr)root ) == 0 )
      array_push_back( &ship_stack, temp );
}

int ships_load( void )
{
   if ( ship_stack == NULL ) {
      char **files = qdata_listRecursive( SHIP_DATA_PATH );
      ship_stack   = array_create_size( Ship, array_size( files ) );
      qdata_listFree( files );
   }
   load_xmlDir( SHIP_DATA_PATH, "ship", "ships_load", ship_parseRoot, NULL );
   array_shrink( &ship_stack );
   return 0;
}

void ships_free( void )
{
   for ( int i = 0; i < array_size( ship_stack ); i++ ) {
      Ship *s = &ship_stack[i];
      free( s->name );
      free( s->base_type );
      free( s->class_ );
      free( s->license );
      free( s->fabricator );
      free( s->description );
      array_free( s->outfit_structure );
      array_free( s->outfit_utility );
      array_free( s->outfit_weapon );
      ss_free( s->stats );
   }
   array_free( ship_stack );
   ship_stack = NULL;
}
