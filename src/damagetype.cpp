/*
 * Damage types from "damagetype.xml".
 */
#include "damagetype.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qxml.h"

// Turns the XML list into one dynamic array whose indices serve as the damage type ids. Loading
// has to come before any lookup, because every id is checked against the array's current size. A
// name is resolved to an id by a linear search, while the functions that take an id share one
// range check that warns and yields null. Damage is the raw amount scaled by absorption, by the
// type's multiplier and by what the target's resisting stat lets through.
#define DTYPE_DATA_PATH "damagetype.xml"

DamageType *dtype_types = NULL; /* Per game data load. */

/* Reads a "shield" or "armour" element: the multiplier and its resisting stat. */
static void dtype_parseResist( xmlNodePtr node, double *mult,
                               ShipStatsType *stat )
{
   *mult      = xml_getFloat( node );
   char *name = xml_nodeProp( node, "stat" );
   // Without a "stat" attribute, *stat keeps the value it had before the call.
   if ( name != NULL )
      *stat = ss_typeFromName( name );
   free( name );
}

// Resets the slot first, so an element that is left out leaves its factor at 0.
static void dtype_parse( DamageType *temp, xmlNodePtr parent )
{
   *temp      = DamageType{};
   temp->name = xml_nodeProp( parent, "name" );
   // Shares the storage of temp->name or is empty text, so the warnings below can print a type
   // without a name.
   const char *name = temp->name != NULL ? temp->name : "";

   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "shield" ) )
         dtype_parseResist( node, &temp->sdam, &temp->sstat );
      else if ( xml_isNode( node, "armour" ) )
         dtype_parseResist( node, &temp->adam, &temp->astat );
      else if ( xml_isNode( node, "knockback" ) )
         temp->knockback = xml_getFloat( node );
      else
         WARN_AS( "dtype_parseXML",
                  "Unknown node of type '%s' in damage node '%s'.",
                  (const char *)node->name, name );
   }

   if ( temp->sdam < 0. )
      WARN_AS( "dtype_parseXML", "DTYPE '%s' invalid 'shield' element", name );
   if ( temp->adam < 0. )
      WARN_AS( "dtype_parseXML", "DTYPE '%s' invalid 'armour' element", name );
   if ( temp->knockback < 0. )
      WARN_AS( "dtype_parseXML", "DTYPE '%s' invalid 'knockback' element", name );
}

int dtype_load( void )
{
   xmlDocPtr doc = xml_parsePhysFS( DTYPE_DATA_PATH );
   if ( doc == NULL )
      return -1;

   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "dtypes" ) )
      ERR( "Malformed '%s' file: missing root element '%s'", DTYPE_DATA_PATH,
           "dtypes" );
   if ( root->children == NULL )
      ERR( "Malformed '%s' file: does not contain elements", DTYPE_DATA_PATH );

   dtype_types = array_create( DamageType );
   for ( xmlNodePtr node = root->children; node != NULL; node = node->next ) {
      // A quit request only ends the loop: the types read so far stay in the array and the
      // function still returns 0.
      if ( load_pollQuit() )
         break;
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( !xml_isNode( node, "dtype" ) ) {
         WARN( "'%s' has unknown node '%s'.", DTYPE_DATA_PATH,
               (const char *)node->name );
         continue;
      }
      dtype_parse( &array_grow( &dtype_types ), node );
   }
   array_shrink( &dtype_types );
   xmlFreeDoc( doc );
   return 0;
}

void dtype_free( void )
{
   // Each type owns its name, so the names go before the array that holds the pointers.
   for ( int i = 0; i < array_size( dtype_types ); i++ )
      free( dtype_types[i].name );
   array_free( dtype_types );
   dtype_types = NULL;
}

// A null name matches nothing and ends in the warning, as does a type that was loaded without a
// name.
int dtype_get( const char *name )
{
   for ( int i = 0; i < array_size( dtype_types ); i++ )
      if ( dtype_types[i].name != NULL && name != NULL &&
           strcmp( dtype_types[i].name, name ) == 0 )
         return i;
   WARN( "Damage type '%s' not found in stack.", name != NULL ? name : "" );
   return -1;
}

/* The type of an id, or null with a warning reported as func. */
static const DamageType *dtype_valid( int type, const char *func )
{
   if ( type < 0 || type >= array_size( dtype_types ) ) {
      WARN_AS( func, "Damage type '%d' is invalid.", type );
      return NULL;
   }
   return &dtype_types[type];
}

// shield and armour must point somewhere, as they are written on both paths; knockback may be
// null.
int dtype_raw( int type, double *shield, double *armour, double *knockback )
{
   const DamageType *dtype = dtype_valid( type, "dtype_validType" );
   *shield                 = ( dtype != NULL ) ? dtype->sdam : 0.;
   *armour                 = ( dtype != NULL ) ? dtype->adam : 0.;
   if ( knockback != NULL )
      *knockback = ( dtype != NULL ) ? dtype->knockback : 0.;
   return ( dtype != NULL ) ? 0 : -1;
}

const char *dtype_damageTypeToStr( int type )
{
   const DamageType *dtype = dtype_valid( type, "dtype_validType" );
   return ( dtype != NULL ) ? dtype->name : NULL;
}

/* The share of damage that gets through a resistance stat: none above 1. */
static double dtype_through( const ShipStats *s, ShipStatsType stat )
{
   if ( stat == SS_TYPE_NIL || s == NULL )
      return 1.;
   double v = ss_statsGetValue( s, stat );
   // A stat of 0.25 lets 0.75 of the damage through and 1.5 lets none through, while a negative
   // stat such as -0.2 raises it to 1.2 times.
   return ( v > 1. ) ? 0. : 1. - v;
}

// For an id that names no type it returns before writing, so the outputs keep what the caller put
// there. darmour must not be null; dshield, knockback and s may be.
void dtype_calcDamage( double *dshield, double *darmour, double absorb,
                       double *knockback, const Damage *dmg,
                       const ShipStats *s )
{
   const DamageType *dtype = dtype_valid( dmg->type, "dtype_calcDamage" );
   if ( dtype == NULL )
      return;
   // With damage 50 and absorb 0.8, m is 40; a shield multiplier of 1.5 and a resisting stat of
   // 0.25 then give 40 * 1.5 * 0.75 = 45.
   double m = dmg->damage * absorb;
   if ( dshield != NULL )
      *dshield = dtype->sdam * m * dtype_through( s, dtype->sstat );
   *darmour = dtype->adam * m * dtype_through( s, dtype->astat );
   // The push is the type's own factor, scaled neither by the damage nor by absorb.
   if ( knockback != NULL )
      *knockback = dtype->knockback;
}
