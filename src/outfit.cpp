/*
 * Outfits and the data of map outfits.
 */
#include "outfit.h"

#include <stdlib.h>
#include <string.h>

#include <physfs.h>

#include "array.h"
#include "gettext.h"
#include "load.h"
#include "log.h"
#include "qdata.h"
#include "qstring.h"
#include "opengl_tex.h"
#include "qxml.h"
#include "slots.h"
#include <strings.h>

#define OUTFIT_DATA_PATH "outfits/"
#define MAP_DATA_PATH "outfits/maps/"
#define OUTFIT_SHORTDESC_MAX 1024
#define OUTFIT_GFX_STORE "gfx/outfit/store/%s"

Outfit *outfit_stack = NULL; /* Per game data load. */

static Outfit *outfit_find( const char *name )
{
   for ( int i = 0; i < array_size( outfit_stack ); i++ )
      if ( outfit_stack[i].name != NULL && strcmp( outfit_stack[i].name, name ) == 0 )
         return &outfit_stack[i];
   return NULL;
}

const Outfit *outfit_get( const char *name )
{
   const Outfit *o = outfit_find( name );
   if ( o == NULL )
      WARN( "Outfit '%s' not found in stack.", name );
   return o;
}

/* Type attribute texts and display names, by OutfitType. */
static const struct {
   const char *attr;
   const char *name;
} outfit_types[OUTFIT_TYPE_SENTINEL] = {
   { NULL, N_( "NULL" ) },
   { "bolt", N_( "Bolt Cannon" ) },
   { "beam", N_( "Beam" ) },
   { "turret bolt", N_( "Bolt Turret" ) },
   { "turret beam", N_( "Turret Beam" ) },
   { "launcher", N_( "Launcher" ) },
   { "turret launcher", N_( "Turret Launcher" ) },
   { "ammo", N_( "Ammunition" ) },
   { "fighter bay", N_( "Fighter Bay" ) },
   { "fighter", N_( "Fighter" ) },
   { "afterburner", N_( "Afterburner" ) },
   { "modification", N_( "Ship Modification" ) },
   { "map", N_( "Star Map" ) },
   { "localmap", N_( "Local Map" ) },
   { "license", N_( "License" ) },
};

const char *outfit_getType( const Outfit *o )
{
   if ( o->type <= OUTFIT_TYPE_NULL || o->type >= OUTFIT_TYPE_SENTINEL )
      return outfit_types[0].name;
   return outfit_types[o->type].name;
}

const char *outfit_slotName( const Outfit *o )
{
   switch ( o->slot.type ) {
   case OUTFIT_SLOT_NULL:
      return N_( "NULL" );
   case OUTFIT_SLOT_NA:
      return N_( "N/A" );
   case OUTFIT_SLOT_STRUCTURE:
      return N_( "Structure" );
   case OUTFIT_SLOT_UTILITY:
      return N_( "Utility" );
   case OUTFIT_SLOT_WEAPON:
      return N_( "Weapon" );
   }
   return N_( "Unknown" );
}

const char *outfit_slotSizeName( OutfitSlotSize size )
{
   switch ( size ) {
   case OUTFIT_SLOT_SIZE_NA:
      return N_( "N/A" );
   case OUTFIT_SLOT_SIZE_SMALL:
      return N_( "Small" );
   case OUTFIT_SLOT_SIZE_MEDIUM:
      return N_( "Medium" );
   case OUTFIT_SLOT_SIZE_LARGE:
      return N_( "Large" );
   }
   return N_( "Unknown" );
}

OutfitSlotSize outfit_toSlotSize( const char *s )
{
   if ( s == NULL )
      return OUTFIT_SLOT_SIZE_NA;
   if ( strcasecmp( s, "Large" ) == 0 )
      return OUTFIT_SLOT_SIZE_LARGE;
   if ( strcasecmp( s, "Medium" ) == 0 )
      return OUTFIT_SLOT_SIZE_MEDIUM;
   if ( strcasecmp( s, "Small" ) == 0 )
      return OUTFIT_SLOT_SIZE_SMALL;
   WARN( "'%s' does not match any outfit slot sizes.", s );
   return OUTFIT_SLOT_SIZE_NA;
}

unsigned int outfit_slotProperty( const char *name )
{
   if ( name == NULL )
      return 0;
   for ( int i = 0; i < array_size( sp_array ); i++ )
      if ( sp_array[i].name != NULL && strcmp( sp_array[i].name, name ) == 0 )
         return (unsigned int)i + 1;
   WARN_AS( "sp_get", "Slot property '%s' not found in array.", name );
   return 0;
}

/* Replaces a text field, warning when it was already set. */
static void outfit_setText( char **field, xmlNodePtr node )
{
   char *text = xml_getStrd( node );
   if ( *field != NULL ) {
      WARN_AS( "outfit_parse",
               "Node '%s' already loaded and being replaced from '%s' to '%s'",
               (const char *)node->name, *field, text != NULL ? text : "" );
      free( *field );
   }
   *field = text;
}

/* Reads the "slot" element of "general". */
static void outfit_parseSlot( Outfit *o, xmlNodePtr node )
{
   const char *text = xml_get( node );
   if ( text == NULL )
      WARN_AS( "outfit_parse", "Outfit '%s' has an slot type invalid.", o->name );
   else if ( strcmp( text, "structure" ) == 0 )
      o->slot.type = OUTFIT_SLOT_STRUCTURE;
   else if ( strcmp( text, "utility" ) == 0 )
      o->slot.type = OUTFIT_SLOT_UTILITY;
   else if ( strcmp( text, "weapon" ) == 0 )
      o->slot.type = OUTFIT_SLOT_WEAPON;
   else
      WARN_AS( "outfit_parse", "Outfit '%s' has unknown slot type '%s'.",
               o->name, text );
   char *prop  = xml_nodeProp( node, "prop" );
   o->slot.spid = outfit_slotProperty( prop );
   free( prop );
}

/* Reads the "general" element: the part every outfit shares. */
static void outfit_parseGeneral( Outfit *o, xmlNodePtr parent )
{
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "slot" ) )
         outfit_parseSlot( o, node );
      else if ( xml_isNode( node, "size" ) )
         o->slot.size = outfit_toSlotSize( xml_get( node ) );
      else if ( xml_isNode( node, "mass" ) )
         o->mass = xml_getFloat( node );
      else if ( xml_isNode( node, "cpu" ) )
         o->cpu = xml_getFloat( node );
      else if ( xml_isNode( node, "price" ) )
         o->price = xml_get( node ) != NULL ? strtoll( xml_get( node ), NULL, 10 ) : 0;
      else if ( xml_isNode( node, "license" ) )
         outfit_setText( &o->license, node );
      else if ( xml_isNode( node, "limit" ) )
         outfit_setText( &o->limit, node );
      else if ( xml_isNode( node, "rarity" ) )
         o->rarity = xml_getInt( node );
      else if ( xml_isNode( node, "unique" ) )
         o->properties |= OUTFIT_PROP_UNIQUE;
      else if ( xml_isNode( node, "typename" ) )
         outfit_setText( &o->type_name, node );
      else if ( xml_isNode( node, "priority" ) )
         o->priority = xml_getInt( node );
      else if ( xml_isNode( node, "description" ) )
         outfit_setText( &o->description, node );
      else if ( xml_isNode( node, "gfx_store" ) ) {
         gl_freeTexture( o->gfx_store );
         o->gfx_store = xml_parseTexture( node, OUTFIT_GFX_STORE, 1, 1, TEX_MIPMAPS );
      } else if ( xml_isNode( node, "desc_extra" ) || xml_isNode( node, "gfx_overlays" ) )
         ; /* Shop texts and overlays come with the kind readers. */
      else
         WARN_AS( "outfit_parse", "Outfit '%s' has unknown general node '%s'",
                  o->name, (const char *)node->name );
   }
}

/* Appends the stat modifiers of a "stats" element. */
static void outfit_parseStats( Outfit *o, xmlNodePtr parent, ShipStatList **last )
{
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      ShipStatList *ll = ss_listFromXML( node );
      if ( ll == NULL ) {
         WARN_AS( "outfit_parse", "Outfit '%s' has unknown node '%s'", o->name,
                  (const char *)node->name );
         continue;
      }
      if ( *last == NULL ) {
         ss_free( o->stats );
         o->stats = ll;
      } else
         ( *last )->next = ll;
      *last = ll;
   }
}

/* The type an attribute text names (any case), 0 with a warning otherwise. */
static OutfitType outfit_strToOutfitType( const char *s )
{
   for ( int i = 1; i < OUTFIT_TYPE_SENTINEL; i++ )
      if ( strcasecmp( s, outfit_types[i].attr ) == 0 )
         return (OutfitType)i;
   WARN( "Invalid outfit type: '%s'", s );
   return OUTFIT_TYPE_NULL;
}

/* Reads the "specific" element's attributes and the parts of it read so far. */
static void outfit_parseSpecific( Outfit *o, xmlNodePtr node )
{
   char *type = xml_nodeProp( node, "type" );
   if ( type == NULL )
      ERR_AS( "outfit_parse", "Outfit '%s' element 'specific' missing property 'type'",
              o->name );
   o->type = outfit_strToOutfitType( type );
   free( type );
   char *group = xml_nodeProp( node, "group" );
   if ( group != NULL ) {
      int g = atoi( group );
      if ( g > 9 ) {
         WARN_AS( "outfit_parse", "Outfit '%s' has group '%d', should be in the 0–%d range",
                  o->name, g, 9 );
         g = 9;
      }
      if ( g >= 0 )
         o->group = g;
      free( group );
   }
   switch ( o->type ) {
   case OUTFIT_TYPE_NULL:
      WARN_AS( "outfit_parse", "Outfit '%s' is of type NONE", o->name );
      break;
   case OUTFIT_TYPE_AMMO:
   case OUTFIT_TYPE_FIGHTER:
   case OUTFIT_TYPE_MAP:
   case OUTFIT_TYPE_LOCALMAP:
   case OUTFIT_TYPE_LICENSE:
      o->slot.type = OUTFIT_SLOT_NA;
      o->slot.size = OUTFIT_SLOT_SIZE_NA;
      break;
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER:
   case OUTFIT_TYPE_FIGHTER_BAY:
      for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next )
         if ( xml_isNode( cur, "ammo" ) )
            outfit_setText( &o->ammo_name, cur );
      break;
   default:
      break;
   }
}

static int outfit_parse( Outfit *o, xmlNodePtr parent )
{
   *o      = Outfit{};
   o->name = xml_nodeProp( parent, "name" );
   if ( o->name == NULL )
      WARN( "Outfit in %s has invalid or no name", OUTFIT_DATA_PATH );
   ShipStatList *last = NULL;
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "general" ) )
         outfit_parseGeneral( o, node );
      else if ( xml_isNode( node, "stats" ) )
         outfit_parseStats( o, node, &last );
      else if ( xml_isNode( node, "specific" ) )
         outfit_parseSpecific( o, node );
      else
         WARN( "Outfit '%s' has unknown node '%s'", o->name,
               (const char *)node->name );
   }
   static const char *const missing = "Outfit '%s' missing/invalid '%s' element";
   if ( o->name == NULL )
      WARN( missing, "", "name" );
   if ( o->slot.type == OUTFIT_SLOT_NULL )
      WARN( missing, o->name, "slot" );
   else if ( o->slot.type != OUTFIT_SLOT_NA && o->slot.size == OUTFIT_SLOT_SIZE_NA )
      WARN( missing, o->name, "size" );
   if ( o->gfx_store == NULL )
      WARN( missing, o->name, "gfx_store" );
   if ( o->type == OUTFIT_TYPE_NULL )
      WARN( missing, o->name, "type" );
   if ( o->description == NULL )
      WARN( missing, o->name, "description" );
   return 0;
}

static void outfit_parseRoot( void *root, void *data )
{
   (void)data;
   /* Map data lives beside the outfits but is read later. */
   const char *url = (const char *)( (xmlNodePtr)root )->doc->URL;
   if ( url != NULL && strncmp( url, MAP_DATA_PATH, strlen( MAP_DATA_PATH ) ) == 0 )
      return;
   Outfit o;
   if ( outfit_parse( &o, (xmlNodePtr)root ) == 0 )
      array_push_back( &outfit_stack, o );
}

int outfit_load( void )
{
   outfit_stack = array_create( Outfit );
   load_xmlDir( OUTFIT_DATA_PATH, "outfit", "outfit_load", outfit_parseRoot,
                NULL );
   array_shrink( &outfit_stack );
   /* Launchers and fighter bays name what they use: link them now that all exist. */
   for ( int i = 0; i < array_size( outfit_stack ); i++ ) {
      if ( load_pollQuit() )
         break;
      Outfit *o = &outfit_stack[i];
      if ( o->ammo_name != NULL )
         o->ammo = outfit_get( o->ammo_name );
   }
   return 0;
}

static void outfit_freeMap( OutfitMapData_t *map )
{
   if ( map == NULL )
      return;
   array_free( map->systems );
   array_free( map->jumps );
   array_free( map->assets );
   free( map );
}

/* Reads one "sys" element of a map. */
static void outfit_parseSMapSys( Outfit *o, xmlNodePtr node )
{
   char       *name = xml_nodeProp( node, "name" );
   StarSystem *sys  = ( name != NULL ) ? system_get( name ) : NULL;
   if ( sys == NULL ) {
      WARN_AS( "outfit_parseSMap", "Map '%s' has invalid system '%s'",
               o->name, name != NULL ? name : "" );
      free( name );
      return;
   }
   free( name );
   array_push_back( &o->map->systems, sys );
   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      const char *text = xml_get( cur );
      if ( xml_isNode( cur, "asset" ) ) {
         Planet *p = ( text != NULL ) ? planet_get( text ) : NULL;
         if ( p == NULL )
            WARN_AS( "outfit_parseSMap", "Map '%s' has invalid asset '%s'",
                     o->name, text != NULL ? text : "" );
         else
            array_push_back( &o->map->assets, p );
      } else if ( xml_isNode( cur, "jump" ) ) {
         JumpPoint *jp = ( text != NULL ) ? jump_get( text, sys ) : NULL;
         if ( jp == NULL )
            WARN_AS( "outfit_parseSMap",
                     "Map '%s' has invalid jump point '%s'", o->name,
                     text != NULL ? text : "" );
         else
            array_push_back( &o->map->jumps, *jp );
      } else
         WARN_AS( "outfit_parseSMap", "Outfit '%s' has unknown node '%s'",
                  o->name, (const char *)cur->name );
   } while ( xml_nextNode( cur ) );
}

/* Reads one "specific" element of a map. */
static void outfit_parseSMap( Outfit *o, xmlNodePtr parent )
{
   o->slot.type = OUTFIT_SLOT_NA;
   o->slot.size = OUTFIT_SLOT_SIZE_NA;
   outfit_freeMap( o->map );
   o->map          = (OutfitMapData_t *)calloc( 1, sizeof( OutfitMapData_t ) );
   o->map->systems = array_create( StarSystem * );
   o->map->jumps   = array_create( JumpPoint );
   o->map->assets  = array_create( Planet * );

   xmlNodePtr node = parent->children;
   do {
      if ( load_pollQuit() )
         break;
      xml_onlyNodes( node );
      if ( xml_isNode( node, "sys" ) )
         outfit_parseSMapSys( o, node );
      else if ( xml_isNode( node, "short_desc" ) ) {
         char buf[OUTFIT_SHORTDESC_MAX];
         scnprintf( buf, sizeof( buf ), "%s",
                    xml_get( node ) != NULL ? xml_get( node ) : "" );
         free( o->desc_short );
         o->desc_short = strdup( buf );
      } else if ( xml_isNode( node, "all" ) )
         o->map->all = 1;
      else
         WARN( "Outfit '%s' has unknown node '%s'", o->name,
               (const char *)node->name );
   } while ( xml_nextNode( node ) );

   array_shrink( &o->map->systems );
   array_shrink( &o->map->jumps );
   array_shrink( &o->map->assets );
   if ( o->desc_short == NULL ) {
      char buf[OUTFIT_SHORTDESC_MAX];
      scnprintf( buf, sizeof( buf ), "%s",
                 _( o->type_name != NULL ? o->type_name
                                         : outfit_getType( o ) ) );
      o->desc_short = strdup( buf );
   }
   if ( o->mass != 0. )
      WARN_AS( "outfit_parseSMap", "Outfit '%s' should not have '%s' element",
               o->name, "mass" );
   if ( o->cpu != 0. )
      WARN_AS( "outfit_parseSMap", "Outfit '%s' should not have '%s' element",
               o->name, "cpu" );
}

/* Applies one map file to the outfit it names. */
static void outfit_parseMapFile( const char *file )
{
   xmlDocPtr doc = xml_parsePhysFS( file );
   if ( doc == NULL ) {
      WARN_AS( "outfit_mapParse", "%s file is invalid xml!", file );
      return;
   }
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( root == NULL ) {
      WARN_AS( "outfit_mapParse", "Malformed '%s' file: does not contain "
                                  "elements",
               OUTFIT_DATA_PATH );
      xmlFreeDoc( doc );
      return;
   }
   char   *name = xml_nodeProp( root, "name" );
   Outfit *o    = ( name != NULL ) ? outfit_find( name ) : NULL;
   free( name );
   if ( o != NULL && o->type == OUTFIT_TYPE_MAP ) {
      xmlNodePtr node = root->children;
      do {
         if ( xml_isNode( node, "specific" ) )
            outfit_parseSMap( o, node );
      } while ( xml_nextNode( node ) );
   }
   xmlFreeDoc( doc );
}

int outfit_mapParse( void )
{
   char **files = PHYSFS_enumerateFiles( MAP_DATA_PATH );
   for ( char **f = files; f != NULL && *f != NULL; f++ ) {
      char path[4096];
      scnprintf( path, sizeof( path ), "%s%s", MAP_DATA_PATH, *f );
      outfit_parseMapFile( path );
   }
   PHYSFS_freeList( files );
   return 0;
}

void outfit_free( void )
{
   for ( int i = 0; i < array_size( outfit_stack ); i++ ) {
      Outfit *o = &outfit_stack[i];
      free( o->name );
      free( o->type_name );
      free( o->desc_short );
      free( o->license );
      free( o->limit );
      free( o->description );
      free( o->ammo_name );
      ss_free( o->stats );
      gl_freeTexture( o->gfx_store );
      outfit_freeMap( o->map );
   }
   array_free( outfit_stack );
   outfit_stack = NULL;
}
