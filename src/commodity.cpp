/*
 * Commodities from "commodities/" and the temporary commodities of missions.
 */
#include "commodity.h"

#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "opengl_tex.h"
#include "pilot.h"
#include "qdata.h"
#include "qxml.h"
#include "rng.h"
#include "spfx.h"

// Reads commodity definitions from XML into one growing array and answers lookups by name. Loading
// parses each file into a fresh slot and records the slots with a positive price in econ_comm.
// Missions add their own commodities to a separate array of pointers, which lookups search after
// the catalogue. Price modifiers can be released early, while the full teardown frees both arrays,
// the index list and the gatherables. The arrays are shared globals, and loading assigns three of
// them without freeing old contents, so a reload has to come after commodity_free.
#define COMMODITY_DATA_PATH "commodities/"
#define COMMODITY_GFX_STORE "gfx/commodity/%s"
#define COMMODITY_GFX_SPACE "gfx/commodity/space/%s"
#define COMMODITY_DEFAULT_STORE "gfx/commodity/_default.webp"
#define COMMODITY_DEFAULT_SPACE "gfx/commodity/space/_default.webp"
#define COMMODITY_PERIOD 200.

Commodity   *commodity_stack  = NULL; /* Per game data load. */
int         *econ_comm        = NULL; /* Per game data load. */
Commodity  **commodity_temp   = NULL; /* Per game. */
Gatherable  *gatherable_stack = NULL; /* Per system. */

/* Replaces a text field, warning when it was already set. */
static void commodity_setText( char **field, xmlNodePtr node )
{
   // The new text is a separate copy, taken before the old one is freed, so the warning can show
   // both. When an element is repeated, the last one wins.
   char *text = xml_getStrd( node );
   if ( *field != NULL ) {
      WARN_AS( "commodity_parse",
               "Node '%s' already loaded and being replaced from '%s' to '%s'",
               (const char *)node->name, *field, text != NULL ? text : "" );
      free( *field );
   }
   *field = text;
}

/* Puts a new modifier in front of a list. */
static void commodity_addModifier( CommodityModifier **list, xmlNodePtr node )
{
   // The list owns the node and its name; commodity_freeModifierList releases both. Elements A
   // then B in the file give the list B, A.
   CommodityModifier *mod =
      (CommodityModifier *)calloc( 1, sizeof( CommodityModifier ) );
   mod->name  = xml_nodeProp( node, "type" );
   mod->value = (float)xml_getFloat( node );
   mod->next  = *list;
   *list      = mod;
}

static void commodity_freeModifierList( CommodityModifier *mod )
{
   while ( mod != NULL ) {
      // The link has to be read before the node holding it is freed.
      CommodityModifier *next = mod->next;
      free( mod->name );
      free( mod );
      mod = next;
   }
}

// Walks the sibling nodes starting at the one given. Repeated texts, images and numbers replace
// the earlier value, while modifiers accumulate. Missing elements only cause warnings, so the
// entry is kept and the result is 0 regardless.
int commodity_parse( Commodity *temp, xmlNodePtr parent )
{
   // Set before the walk so that an element in the file overrides them.
   temp->period              = COMMODITY_PERIOD;
   temp->population_modifier = 0.;

   for ( xmlNodePtr node = parent; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "name" ) )
         commodity_setText( &temp->name, node );
      else if ( xml_isNode( node, "description" ) )
         commodity_setText( &temp->description, node );
      else if ( xml_isNode( node, "price" ) )
         temp->price = (double)xml_getLong( node );
      else if ( xml_isNode( node, "gfx_space" ) ) {
         // Releases the image of an earlier element of the same name, so the slot must hold null
         // or an owned texture on entry. That is why the commodity has to arrive zeroed.
         gl_freeTexture( temp->gfx_space );
         temp->gfx_space =
            xml_parseTexture( node, COMMODITY_GFX_SPACE, 1, 1, TEX_MIPMAPS );
      } else if ( xml_isNode( node, "gfx_store" ) ) {
         gl_freeTexture( temp->gfx_store );
         temp->gfx_store =
            xml_parseTexture( node, COMMODITY_GFX_STORE, 1, 1, TEX_MIPMAPS );
      } else if ( xml_isNode( node, "standard" ) )
         temp->standard = 1;
      else if ( xml_isNode( node, "population_modifier" ) )
         temp->population_modifier = xml_getFloat( node );
      else if ( xml_isNode( node, "period" ) )
         temp->period = xml_getFloat( node );
      else if ( xml_isNode( node, "planet_modifier" ) )
         commodity_addModifier( &temp->planet_modifier, node );
      else if ( xml_isNode( node, "faction_modifier" ) )
         commodity_addModifier( &temp->faction_modifier, node );
   }

   const char *name = temp->name != NULL ? temp->name : "";
   if ( temp->name == NULL )
      WARN( "Commodity from %s has invalid or no name", COMMODITY_DATA_PATH );
   // Default images are only for goods with a positive price. An unpriced commodity without images
   // keeps null in both slots.
   if ( temp->price > 0. ) {
      if ( temp->gfx_store == NULL ) {
         WARN( "No <gfx_store> node found, using default texture for "
               "commodity \"%s\"",
               name );
         temp->gfx_store = gl_newImage( COMMODITY_DEFAULT_STORE, TEX_MIPMAPS );
      }
      if ( temp->gfx_space == NULL )
         temp->gfx_space = gl_newImage( COMMODITY_DEFAULT_SPACE, TEX_MIPMAPS );
   }
   if ( temp->name == NULL )
      WARN( "Commodity '%s' missing 'name' element", name );
   if ( temp->description == NULL )
      WARN( "Commodity '%s' missing 'description' element", name );
   if ( temp->price == 0. )
      WARN( "Commodity '%s' missing 'price' element", name );
   // Runs after the default was filled in, so it reports an unpriced commodity without a shop
   // image, or a default that gave no texture.
   if ( temp->gfx_store == NULL )
      WARN( "Commodity '%s' missing 'gfx_store' element", name );
   return 0;
}

int commodity_load( void )
{
   commodity_stack  = array_create( Commodity );
   econ_comm        = array_create( int );
   gatherable_stack = array_create( Gatherable );

   char **files = qdata_listRecursive( COMMODITY_DATA_PATH );
   for ( int i = 0; i < array_size( files ); i++ ) {
      // A quit request ends the loop early but still frees the file list and returns 0, leaving a
      // partial catalogue.
      if ( load_pollQuit() )
         break;
      /* A broken file (already warned about by name) costs only itself. */
      xmlDocPtr doc = xml_parsePhysFS( files[i] );
      if ( doc == NULL )
         continue;
      xmlNodePtr root = xmlDocGetRootElement( doc );
      if ( !xml_isNode( root, "commodity" ) )
         ERR( "Malformed %s file: missing root element '%s'",
              COMMODITY_DATA_PATH, "commodity" );
      // Growing may move the whole array, so this pointer is good only until the next file's turn.
      // The slot is zeroed because the parser frees and tests what the fields already hold.
      Commodity *com = &array_grow( &commodity_stack );
      *com           = Commodity{};
      commodity_parse( com, root->children );
      // Stores the index of the entry just added, which stays right when the array moves. Prices
      // of 50, 0 and 80 in three files give econ_comm 0 and 2.
      if ( com->price > 0. )
         array_push_back( &econ_comm, array_size( commodity_stack ) - 1 );
      xmlFreeDoc( doc );
   }
   qdata_listFree( files );
   return 0;
}

// Linear, case-sensitive search. With duplicate names the first loaded wins, and a catalogue entry
// hides a temporary one of the same name. Unnamed entries are skipped, since strcmp cannot take
// null.
Commodity *commodity_getW( const char *name )
{
   if ( name == NULL )
      return NULL;
   for ( int i = 0; i < array_size( commodity_stack ); i++ )
      if ( commodity_stack[i].name != NULL &&
           strcmp( commodity_stack[i].name, name ) == 0 )
         return &commodity_stack[i];
   for ( int i = 0; i < array_size( commodity_temp ); i++ )
      if ( commodity_temp[i]->name != NULL &&
           strcmp( commodity_temp[i]->name, name ) == 0 )
         return commodity_temp[i];
   return NULL;
}

Commodity *commodity_get( const char *name )
{
   Commodity *com = commodity_getW( name );
   if ( com == NULL )
      WARN( "Commodity '%s' not found in stack", name != NULL ? name : "" );
   return com;
}

Commodity *commodity_newTemp( const char *name, const char *desc )
{
   // Each temporary commodity has its own heap block and the array holds only pointers, so adding
   // more never moves an existing one. Zeroing leaves it with price 0, no images and no modifiers.
   // The name must not be null, and duplicates are not checked.
   Commodity *com   = (Commodity *)calloc( 1, sizeof( Commodity ) );
   com->name        = strdup( name );
   com->description = ( desc != NULL ) ? strdup( desc ) : NULL;
   com->period      = COMMODITY_PERIOD;
   com->temporary   = 1;
   if ( commodity_temp == NULL )
      commodity_temp = array_create( Commodity * );
   array_push_back( &commodity_temp, com );
   return com;
}

// Leaves the struct itself to the caller, because catalogue entries live inside the array while
// temporary ones are separate blocks.
void commodity_freeOne( Commodity *com )
{
   free( com->name );
   free( com->description );
   gl_freeTexture( com->gfx_store );
   gl_freeTexture( com->gfx_space );
   commodity_freeModifierList( com->planet_modifier );
   commodity_freeModifierList( com->faction_modifier );
   *com = Commodity{};
}

// Covers only the catalogue, as temporary commodities are created without modifiers. The heads are
// set to null so that commodity_free does not free the lists again.
void commodity_freeModifiers( void )
{
   for ( int i = 0; i < array_size( commodity_stack ); i++ ) {
      Commodity *com = &commodity_stack[i];
      commodity_freeModifierList( com->planet_modifier );
      commodity_freeModifierList( com->faction_modifier );
      com->planet_modifier  = NULL;
      com->faction_modifier = NULL;
   }
}

void commodity_free( void )
{
   // Contents go before the array that holds them.
   for ( int i = 0; i < array_size( commodity_stack ); i++ )
      commodity_freeOne( &commodity_stack[i] );
   array_free( commodity_stack );
   commodity_stack = NULL;
   for ( int i = 0; i < array_size( commodity_temp ); i++ ) {
      commodity_freeOne( commodity_temp[i] );
      // Unlike a catalogue entry, the block needs its own free after its contents.
      free( commodity_temp[i] );
   }
   array_free( commodity_temp );
   commodity_temp = NULL;
   array_free( econ_comm );
   econ_comm = NULL;
   array_free( gatherable_stack );
   gatherable_stack = NULL;
}

void commodity_Jettison( unsigned int pilot, int quantity )
{
   Pilot *p = pilot_get( pilot );
   if ( p == NULL )
      return;
   // Integer division sets the bounds: a quantity of 50 draws between 5 and 10 effects, while 3
   // gives bounds of 0 and 0, which the max raises to 1.
   int n = std::max( 1, RNG( quantity / 10, quantity / 5 ) );
   int effect = spfx_get( "cargo" );
   for ( int i = 0; i < n; i++ ) {
      // With RNGF between 0 and 1, the speed lies between -12.5 and 12.5 in a random direction. It
      // is added to the ship's velocity, so the pieces spread around the moving ship instead of
      // stopping in space.
      double s = 25. * RNGF() - 12.5;
      double a = 2. * M_PI * RNGF();
      spfx_add( effect, p->solid->pos.x, p->solid->pos.y, p->solid->vel.x + s * cos( a ),
                p->solid->vel.y + s * sin( a ), SPFX_LAYER_BACK );
   }
}
