/*
 * Star map: decorators, route and vertex buffer.
 */
#include "map.h"

#include <limits.h>
#include <stdio.h>

#include "array.h"
#include "load.h"
#include "log.h"
#include "qxml.h"

#define MAP_DECORATOR_FILE "map.xml"
#define MAP_VBO_SIZE 144

Vbo          *map_vbo         = NULL; /* Whole run. */
MapDecorator *decorator_stack = NULL; /* Per game data load. */
StarSystem  **map_path        = NULL; /* Per game. */
double        map_zoom        = 1.;   /* Whole run. */
double        map_xpos        = 0.;   /* Whole run. */
double        map_ypos        = 0.;   /* Whole run. */
int           map_selected    = -1;   /* Per game. */

int map_init( void )
{
   if ( map_vbo == NULL )
      map_vbo = gl_vboCreateStream( MAP_VBO_SIZE );
   return 0;
}

/* Frees every decorator's image and the list. */
static void map_freeDecorators( void )
{
   for ( int i = 0; i < array_size( decorator_stack ); i++ )
      gl_freeTexture( decorator_stack[i].image );
   array_free( decorator_stack );
   decorator_stack = NULL;
}

void map_exit( void )
{
   map_system_exit();
   gl_vboDestroy( map_vbo );
   map_vbo = NULL;
   map_freeDecorators();
   array_free( map_path );
   map_path = NULL;
}

/* Fills a decorator from its element's children. */
static void map_decoratorParse( MapDecorator *d, xmlNodePtr node )
{
   *d                  = MapDecorator{};
   d->detection_radius = 10;
   xmlNodePtr cur      = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "x" ) )
         d->x = xml_getFloat( cur );
      else if ( xml_isNode( cur, "y" ) )
         d->y = xml_getFloat( cur );
      else if ( xml_isNode( cur, "auto_fade" ) )
         d->auto_fade = xml_getInt( cur );
      else if ( xml_isNode( cur, "detection_radius" ) )
         d->detection_radius = xml_getInt( cur );
      else if ( xml_isNode( cur, "image" ) ) {
         const char *name = ( xml_get( cur ) != NULL ) ? xml_get( cur ) : "";
         char        path[PATH_MAX];
         snprintf( path, sizeof( path ), "gfx/map/%s", name );
         gl_freeTexture( d->image );
         d->image = gl_newImage( path, 0 );
         if ( d->image == NULL )
            WARN_AS( "map_decorator_parse", "Could not load map decorator texture '%s'.",
                     name );
      } else
         WARN_AS( "map_decorator_parse", "Map decorator has unknown node '%s'.",
                  (const char *)cur->name );
   } while ( xml_nextNode( cur ) );
}

int map_load( void )
{
   map_freeDecorators();
   decorator_stack = array_create( MapDecorator );
   xmlDocPtr doc   = xml_parsePhysFS( MAP_DECORATOR_FILE );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, "map" ) )
      ERR( "Malformed %s file: missing root element 'map'", MAP_DECORATOR_FILE );
   xmlNodePtr node = root->children;
   if ( node == NULL )
      ERR( "Malformed %s file: does not contain elements", MAP_DECORATOR_FILE );
   do {
      if ( load_pollQuit() )
         break;
      xml_onlyNodes( node );
      if ( xml_isNode( node, "decorator" ) )
         map_decoratorParse( &array_grow( &decorator_stack ), node );
      else
         WARN( "'%s' has unknown node '%s'.", MAP_DECORATOR_FILE, (const char *)node->name );
   } while ( xml_nextNode( node ) );
   xmlFreeDoc( doc );
   return 0;
}

void map_system_exit( void )
{
}

int map_center( const char *sys )
{
   const StarSystem *s = system_get( sys );
   if ( s == NULL )
      return -1;
   map_xpos = s->pos.x * map_zoom;
   map_ypos = s->pos.y * map_zoom;
   return 0;
}
