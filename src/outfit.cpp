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
#include "qxml.h"

#define OUTFIT_DATA_PATH "outfits/"
#define MAP_DATA_PATH "outfits/maps/"
#define OUTFIT_SHORTDESC_MAX 1024

Outfit *outfit_stack = NULL; /* Per game data load. */

static Outfit *outfit_find( const char *name )
{
   for ( int i = 0; i < array_size( outfit_stack ); i++ )
      if ( strcmp( outfit_stack[i].name, name ) == 0 )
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

const char *outfit_getType( const Outfit *o )
{
   switch ( o->type ) {
   case OUTFIT_TYPE_MAP:
      return N_( "Star Map" );
   default:
      return N_( "NULL" );
   }
}

/* Reads the "general" element: mass, CPU use and type name. */
static void outfit_parseGeneral( Outfit *o, xmlNodePtr parent )
{
   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "mass" ) )
         o->mass = xml_getFloat( node );
      else if ( xml_isNode( node, "cpu" ) )
         o->cpu = xml_getFloat( node );
      else if ( xml_isNode( node, "typename" ) ) {
         free( o->type_name );
         o->type_name = xml_getStrd( node );
      }
   } while ( xml_nextNode( node ) );
}

static int outfit_parse( Outfit *o, xmlNodePtr parent )
{
   *o      = Outfit{};
   o->name = xml_nodeProp( parent, "name" );
   if ( o->name == NULL ) {
      WARN( "Outfit in %s has invalid or no name", OUTFIT_DATA_PATH );
      return -1;
   }
   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "general" ) )
         outfit_parseGeneral( o, node );
      else if ( xml_isNode( node, "specific" ) ) {
         char *type = xml_nodeProp( node, "type" );
         if ( type != NULL && strcmp( type, "map" ) == 0 )
            o->type = OUTFIT_TYPE_MAP;
         free( type );
      }
   } while ( xml_nextNode( node ) );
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
   o->slot_type = 0;
   o->slot_size = 0;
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
      outfit_freeMap( o->map );
   }
   array_free( outfit_stack );
   outfit_stack = NULL;
}
