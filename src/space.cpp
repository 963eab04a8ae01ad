/*
 * The universe graph and the live star system.
 *
 * Systems are read from "ssys/" in two passes so that a jump may name a
 * system listed after its own; the derived fields of the jumps (return
 * jumps, automatic positions, sprite cells) are rebuilt once every system
 * and every presence exists, by space_load.
 */
#include "space.h"

#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "array.h"
#include "background.h"
#include "camera.h"
#include "colour.h"
#include "commodity.h"
#include "damagetype.h"
#include "economy.h"
#include "faction.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "load.h"
#include "log.h"
#include "map.h"
#include "map_overlay.h"
#include "mission.h"
#include "music.h"
#include "nebula.h"
#include "opengl.h"
#include "opengl_render.h"
#include "outfit.h"
#include "pilot.h"
#include "player.h"
#include "qdata.h"
#include "qlua_pilot.h"
#include "qlua_planet.h"
#include "qorv.h"
#include "qtime.h"
#include "qxml.h"
#include "rng.h"
#include "sound.h"
#include "spfx.h"
#include "tech.h"
#include "weapon.h"

#define SYSTEM_PATH "ssys/"
#define PLANET_PATH "assets/"
#define LANDING_PATH "landing.lua"
#define JUMP_GFX_PATH "gfx/planet/space/jumppoint.webp"
#define JUMP_BUOY_GFX_PATH "gfx/planet/space/jumpbuoy.webp"
#define PLANET_GFX_SPACE_PATH "gfx/planet/space/"
#define PLANET_GFX_EXTERIOR_PATH "gfx/planet/exterior/"
// Initial capacity of the planet stack. The stack still grows past it, and growing can move the
// planets, so pointers into it are only good until the next planet_new.
#define PLANET_STACK_START 256
#define JUMP_DEFAULT_RADIUS 200.
// Hue in degrees for a system whose nebula element gives none. system_parse divides it by 360 like
// a hue that was read, so 260 is stored as about 0.722.
#define NEBULA_DEFAULT_HUE 260.
#define JUMP_BUOY_DISTANCE 200.
#define PRESIM_STEPS 900
// Step length of the warm-up in seconds: 900 steps of 1/30 make the 30 seconds that
// space_presimulate runs.
#define PRESIM_DT ( 1. / 30. )
#define PLAYER_ID 1
/* Bounds of the pack's numbers that become counts of things made every
 * system entry: background stars, nebula puffs (half the density), and the
 * presence the spawn scripts fill with ships. */
#define SYSTEM_STARS_MAX 10000
#define SYSTEM_NEBULA_MAX 5000.
#define PLANET_PRESENCE_MAX 5000.

// Holds the systems by value, and growing it can move them. Anything that must outlive a
// system_new keeps the id, which is the index in this array.
StarSystem *systems_stack         = NULL; /* Per game data load. */
StarSystem *cur_system            = NULL; /* Per system. */
Planet     *planet_stack          = NULL; /* Per game data load. */
// Runs in parallel with systemname_stack: entry k of one names a planet and entry k of the other
// the system it is in. Both borrow the strings from the planet and system records, so an entry
// must go before its record does.
char      **planetname_stack      = NULL; /* Per game data load. */
char      **systemname_stack      = NULL; /* Per game data load. */
// 1 from planets_load until space_load. While it is set, system_new, planet_new and
// system_addPlanet skip the repair of pointers and the spreading of presence, because space_load
// does that once for the whole universe.
int         systems_loading       = 0;
Texture    *jumppoint_gfx         = NULL; /* Per game data load. */
Texture    *jumpbuoy_gfx          = NULL; /* Per game data load. */
qlua_env    landing_env           = QLUA_NOREF; /* Per game data load. */
Planet     *space_landQueuePlanet = NULL; /* Per frame. */
int         space_simulating      = 0;
// A request flag: when it is not 0, the next space_update asks the landing script again for the
// planets of the current system and clears it.
int         space_fchg            = 0;
// While this is 0, space_update does not run the spawn scheduler. space_init sets it to 1 on each
// system entry.
int         space_spawn           = 0; /* Per system. */
/* Factions whose spawn script already failed to give a timer (per system entry). */
static int64_t *spawn_warned = NULL;


/*
 * Star systems.
 */

StarSystem *system_new( void )
{
   if ( systems_stack == NULL )
      systems_stack = array_create( StarSystem );
   // Growing the stack may move it, which would leave cur_system pointing at freed memory. Its
   // index is kept across the growth and turned back into a pointer afterwards.
   int curid = ( cur_system != NULL ) ? cur_system->id : -1;
   StarSystem *sys = &array_grow( &systems_stack );
   if ( curid >= 0 )
      cur_system = &systems_stack[curid];

   *sys            = StarSystem{};
   sys->id         = array_size( systems_stack ) - 1;
   sys->planets    = array_create( Planet * );
   sys->planetsid  = array_create( int );
   sys->jumps      = array_create( JumpPoint );
   sys->asteroids  = array_create( AsteroidField );
   sys->astexclude = array_create( AsteroidExclusion );
   sys->presence   = array_create( SystemPresence );
   sys->faction    = 0;

   /* Jumps hold pointers into the stack, which may just have moved. */
   if ( !systems_loading )
      systems_reconstructJumps();
   return &systems_stack[array_size( systems_stack ) - 1];
}

/* Replaces a text field, warning when it was already set. */
static void space_replaceText( char **field, xmlNodePtr node, const char *func )
{
   // Takes ownership of the new copy and frees the old text, so when an element is repeated the
   // last one counts. An element without text sets the field to null.
   char *s = xml_getStrd( node );
   if ( *field != NULL ) {
      WARN_AS( func, "Node '%s' already loaded and being replaced from '%s' to '%s'",
               (const char *)node->name, *field, s != NULL ? s : "" );
      free( *field );
   }
   *field = s;
}

/* Reads a length or coordinate of the universe into *out, held within
 * [lo, hi] (as xml_getRange); 1 when read, 0 (*out kept) when the
 * attribute is missing or the text no finite number.  Positions and radii end in the whole-pixel
 * geometry of collisions and drawing. */
static int space_getLength( xmlNodePtr node, const char *attr, double lo, double hi,
                            double *out )
{
   /* An element without text reads as 0, as every figure does. */
   double v = ( attr == NULL && xml_get( node ) == NULL ) ? 0.
                                                          : xml_getRange( node, attr, lo, hi, NAN );
   // NAN is passed as the fallback value because it cannot come from a valid figure. That lets a
   // failed read be told apart from a real 0, and the caller's default then stays in *out.
   if ( isnan( v ) )
      return 0;
   *out = v;
   return 1;
}

/* Reads a "pos" element's "x" and "y" attributes (0 when absent); 1 when both were given. */
static int space_parsePosAttr( Vec2 *pos, xmlNodePtr node )
{
   // Both coordinates start from 0, so a missing attribute gives 0 and not the old coordinate. The
   // version that reads child elements differs: it keeps the coordinate that was not given.
   double v[2] = { 0., 0. };
   int    n    = 0;
   const char *names[2] = { "x", "y" };
   for ( int i = 0; i < 2; i++ )
      n += space_getLength( node, names[i], -XML_COORD_MAX, XML_COORD_MAX, &v[i] );
   vect_cset( pos, v[0], v[1] );
   return n == 2;
}

/* Reads a "pos" element with "x" and "y" children; sets the found flags. */
static void space_parsePosChildren( Vec2 *pos, xmlNodePtr node, int *hasx,
                                    int *hasy )
{
   // Starts from the present position so that an element with just one of the two children changes
   // that one. The flags are or-ed in, so a coordinate found in an earlier "pos" element still
   // counts as found.
   double     x = pos->x, y = pos->y;
   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "x" ) )
         *hasx |= space_getLength( cur, NULL, -XML_COORD_MAX, XML_COORD_MAX, &x );
      else if ( xml_isNode( cur, "y" ) )
         *hasy |= space_getLength( cur, NULL, -XML_COORD_MAX, XML_COORD_MAX, &y );
   } while ( xml_nextNode( cur ) );
   vect_cset( pos, x, y );
}

// Reads the "general" element. The radar modifier goes to *rdr as a percentage and is turned into
// a factor by system_parse once the whole file is read, so leaving the element out simply means 0
// percent.
static void system_parseGeneral( StarSystem *sys, xmlNodePtr node,
                                 double *rdr )
{
   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "background" ) )
         space_replaceText( &sys->background, cur, "system_parse" );
      else if ( xml_isNode( cur, "features" ) )
         space_replaceText( &sys->features, cur, "system_parse" );
      else if ( xml_isNode( cur, "stars" ) )
         sys->stars =
            (int)xml_clamp( cur, "a star count of", xml_getInt( cur ), 0., SYSTEM_STARS_MAX );
      else if ( xml_isNode( cur, "radius" ) )
         space_getLength( cur, NULL, 0., XML_COORD_MAX, &sys->radius );
      else if ( xml_isNode( cur, "rdr_range_mod" ) )
         xml_getFinite( cur, NULL, rdr );
      else if ( xml_isNode( cur, "nebula" ) ) {
         // The clamp runs only when a finite number was read. Otherwise the density stays 0, and
         // space_init then treats the system as open space with stars.
         if ( xml_getFinite( cur, NULL, &sys->nebu_density ) )
            sys->nebu_density = xml_clamp( cur, "a density of", sys->nebu_density, 0.,
                                           SYSTEM_NEBULA_MAX );
         xml_getFinite( cur, "volatility", &sys->nebu_volatility );
         xml_getFinite( cur, "hue", &sys->nebu_hue );
      }
   } while ( xml_nextNode( cur ) );
}

// Reads asteroid fields and exclusion zones into their arrays. sys->name must already be set,
// because it is handed to the field parser and printed in the warnings.
static void system_parseAsteroids( StarSystem *sys, xmlNodePtr node )
{
   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "asteroid" ) )
         asteroid_parseField( &array_grow( &sys->asteroids ), cur,
                              sys->name );
      else if ( xml_isNode( cur, "exclusion" ) ) {
         // The pointer is good while this one exclusion is read; the next array_grow may move the
         // array. The slot is cleared right after growth, so a missing position reads as (0, 0)
         // and a missing radius as 0. Such an exclusion is warned about but kept.
         AsteroidExclusion *e = &array_grow( &sys->astexclude );
         *e                   = AsteroidExclusion{};
         int        haspos    = 0;
         xmlNodePtr c         = cur->children;
         do {
            xml_onlyNodes( c );
            if ( xml_isNode( c, "radius" ) )
               space_getLength( c, NULL, 0., XML_COORD_MAX, &e->radius );
            else if ( xml_isNode( c, "pos" ) ) {
               space_parsePosAttr( &e->pos, c );
               haspos = 1;
            }
         } while ( xml_nextNode( c ) );
         if ( !haspos )
            WARN_AS( "system_parseAsteroidExclusion",
                     "Asteroid exclusion in %s has no position.", sys->name );
         if ( e->radius == 0. )
            WARN_AS( "system_parseAsteroidExclusion",
                     "Asteroid exclusion in %s has no radius.", sys->name );
      }
   } while ( xml_nextNode( cur ) );
}

/* First pass over one system file: everything but the jumps. */
static void system_parse( StarSystem *sys, xmlNodePtr root )
{
   // The percentage stays here until both ways of leaving it out (no element, or a number that
   // cannot be read) have ended up as 0.
   double rdr  = 0.;
   int    hasx = 0, hasy = 0;
   sys->ownerpresence = 0.;
   sys->nebu_hue      = NEBULA_DEFAULT_HUE;
   sys->name          = xml_nodeProp( root, "name" );

   xmlNodePtr node = root->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "pos" ) )
         space_parsePosChildren( &sys->pos, node, &hasx, &hasy );
      else if ( xml_isNode( node, "general" ) )
         system_parseGeneral( sys, node, &rdr );
      else if ( xml_isNode( node, "assets" ) ) {
         xmlNodePtr cur = node->children;
         do {
            xml_onlyNodes( cur );
            // Planets are linked by name, so the planet stack must be filled before the systems
            // are read. A name that is not found is warned about by planet_get and leaves the
            // system without that planet.
            if ( xml_isNode( cur, "asset" ) && xml_get( cur ) != NULL )
               system_addPlanet( sys, xml_get( cur ) );
         } while ( xml_nextNode( cur ) );
      }
   } while ( xml_nextNode( node ) );

   array_shrink( &sys->planets );
   array_shrink( &sys->planetsid );
   sys->nebu_hue *= 1. / 360.;
   // Turns a percentage change into a factor: -25 gives 0.75, nothing given gives 1.
   // space_discover multiplies the detection range by it.
   sys->rdr_range_mod = ( 100. + rdr ) * 0.01;

// The tests look at the resulting values, so for stars and radius an explicit 0 is reported just
// like a missing element. These are warnings only and the system stays in the stack.
#define MELEMENT( o, s )                                                       \
   if ( o )                                                                    \
      WARN_AS( "system_parse", "Star System '%s' missing '%s' element",       \
               sys->name, s )
   if ( sys->name == NULL )
      WARN_AS( "system_parse", "Star System '%s' missing 'name' tag",
               "(null)" );
   MELEMENT( !hasx, "x" );
   MELEMENT( !hasy, "y" );
   MELEMENT( sys->stars == 0, "stars" );
   MELEMENT( sys->radius == 0., "radius" );
#undef MELEMENT

   node = root->children;
   do {
      if ( xml_isNode( node, "asteroids" ) )
         system_parseAsteroids( sys, node );
   } while ( xml_nextNode( node ) );
   array_shrink( &sys->asteroids );
   array_shrink( &sys->astexclude );
}

/* One "jump" element of a system's second pass. */
static void system_parseJumpPoint( StarSystem *sys, xmlNodePtr node )
{
   // xml_nodeProp hands over a copy that must be freed on each way out. The target is looked up
   // before the array grows, so a jump to an unknown system leaves no half-filled entry behind.
   char *target = xml_nodeProp( node, "target" );
   if ( target == NULL ) {
      WARN_AS( "system_parseJumpPoint",
               "JumpPoint node for system '%s' has no target attribute.",
               sys->name );
      return;
   }
   StarSystem *tsys = system_get( target );
   if ( tsys == NULL ) {
      WARN_AS( "system_parseJumpPoint",
               "JumpPoint node for system '%s' has invalid target '%s'.",
               sys->name, target );
      free( target );
      return;
   }
   free( target );

   JumpPoint *j = &array_grow( &sys->jumps );
   *j           = JumpPoint{};
   // Both pointers go stale if the stack moves. targetid does not, and system_reconstructJumps
   // derives the pointers from it again.
   j->from      = sys;
   j->target    = tsys;
   j->targetid  = tsys->id;
   j->radius    = JUMP_DEFAULT_RADIUS;

   int        pos = 0;
   double     rdr = 0.;
   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "radius" ) )
         space_getLength( cur, NULL, 0., XML_COORD_MAX, &j->radius );
      else if ( xml_isNode( cur, "pos" ) ) {
         // Set even if the attributes are incomplete, since it only records that a "pos" element
         // exists. A jump with the autopos flag needs none: system_reconstructJumps overwrites its
         // position.
         pos = 1;
         space_parsePosAttr( &j->pos, cur );
      } else if ( xml_isNode( cur, "autopos" ) )
         jp_setFlag( j, JP_AUTOPOS );
      else if ( xml_isNode( cur, "hidden" ) )
         jp_setFlag( j, JP_HIDDEN );
      else if ( xml_isNode( cur, "exitonly" ) )
         jp_setFlag( j, JP_EXITONLY );
      else if ( xml_isNode( cur, "express" ) )
         jp_setFlag( j, JP_EXPRESS );
      else if ( xml_isNode( cur, "longrange" ) )
         jp_setFlag( j, JP_LONGRANGE );
      else if ( xml_isNode( cur, "rdr_range_mod" ) )
         xml_getFinite( cur, NULL, &rdr );
   } while ( xml_nextNode( cur ) );

   if ( !pos && !jp_isFlag( j, JP_AUTOPOS ) )
      WARN_AS( "system_parseJumpPoint",
               "JumpPoint in system '%s' is missing pos element but does not "
               "have autopos flag.",
               sys->name );
   j->rdr_range_mod = ( 100. + rdr ) * 0.01;
}

/* Second pass over one system file: its jumps. */
static void system_parseJumps( xmlNodePtr root )
{
   // Finds the system that the first pass made for this file, by name. The first match is used, so
   // if two files carry the same name the jumps of both end up in the first system.
   char       *name = xml_nodeProp( root, "name" );
   StarSystem *sys  = NULL;
   for ( int i = 0; name != NULL && i < array_size( systems_stack ); i++ )
      if ( systems_stack[i].name != NULL &&
           strcmp( systems_stack[i].name, name ) == 0 ) {
         sys = &systems_stack[i];
         break;
      }
   if ( sys == NULL ) {
      WARN_AS( "system_parseJumps",
               "System '%s' was not found in the stack for some reason",
               name != NULL ? name : "(null)" );
      free( name );
      return;
   }
   free( name );

   xmlNodePtr node = root->children;
   do {
      // In a do-while loop "continue" goes to the condition, and the condition is what moves on to
      // the next node. Skipping a node this way therefore cannot loop forever.
      if ( !xml_isNode( node, "jumps" ) )
         continue;
      xmlNodePtr cur = node->children;
      do {
         if ( xml_isNode( cur, "jump" ) )
            system_parseJumpPoint( sys, cur );
      } while ( xml_nextNode( cur ) );
   } while ( xml_nextNode( node ) );
   array_shrink( &sys->jumps );
}

// Callback for load_xmlDir: one file makes one system. The pointer from system_new is used at
// once, before another system can move the stack.
static void systems_parseOne( void *root, void *data )
{
   (void)data;
   system_parse( system_new(), (xmlNodePtr)root );
}

// Runs after planets_load, since the first pass looks planets up by name, and before space_load,
// which needs the jumps of the second pass. The result is 0 even if some files could not be read.
int systems_load( void )
{
   if ( systems_stack == NULL )
      systems_stack = array_create( StarSystem );
   load_xmlDir( SYSTEM_PATH, NULL, "systems_load", systems_parseOne, NULL );

   /* Every system exists now, so a jump may name one listed after its own. */
   char **files = qdata_listRecursive( SYSTEM_PATH );
   for ( int i = 0; i < array_size( files ); i++ ) {
      // A request to quit ends the second pass early. Systems not reached by then simply keep an
      // empty jump list.
      if ( load_pollQuit() )
         break;
      xmlDocPtr doc = xml_parsePhysFS( files[i] );
      if ( doc == NULL )
         continue;
      xmlNodePtr root = xmlDocGetRootElement( doc );
      if ( root != NULL )
         system_parseJumps( root );
      // The document can go right away because the jumps keep ids, numbers and flags, not pointers
      // into the XML tree.
      xmlFreeDoc( doc );
   }
   qdata_listFree( files );
   return 0;
}

// Exact, case-sensitive search; the first match wins. A null name gives null silently, an unknown
// one gives null with a warning. The pointer leads into the stack, so it must not be kept across a
// system_new.
StarSystem *system_get( const char *sysname )
{
   if ( sysname == NULL )
      return NULL;
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      if ( systems_stack[i].name != NULL &&
           strcmp( systems_stack[i].name, sysname ) == 0 )
         return &systems_stack[i];
   WARN( "System '%s' not found in stack", sysname );
   return NULL;
}

/* The names (of records of a stack) whose translation contains the pattern in any case. */
static char **space_searchFuzzy( const char *pattern, int *n, int count,
                                 const char *( *nameOf )( int i ) )
{
   char **names = NULL;
   *n           = 0;
   for ( int i = 0; i < count; i++ ) {
      const char *name = nameOf( i );
      if ( name == NULL || strcasestr( _( name ), pattern ) == NULL )
         continue;
      // Grows by one pointer for each match. The caller frees the list with free(), but not the
      // strings in it, which belong to the records. With no match the list is null and *n is 0.
      names         = (char **)realloc( names, sizeof( char * ) * ( *n + 1 ) );
      names[( *n )++] = (char *)name;
   }
   return names;
}

// Accessors that let one search serve both stacks. They go through the global stack at each call
// and hand back the untranslated name, which is the one the lookup functions accept.
static const char *system_nameOf( int i ) { return systems_stack[i].name; }
static const char *planet_nameOf( int i ) { return planet_stack[i].name; }

// The pattern is compared with the translated names, while the list holds the untranslated ones,
// so a result can be passed straight to system_get.
char **system_searchFuzzyCase( const char *sysname, int *n )
{
   return space_searchFuzzy( sysname, n, array_size( systems_stack ),
                             system_nameOf );
}

// Finds a jump by the name of the system it leads to. It goes through targetid, so it also works
// at a moment when the target pointers have not been rebuilt. The result points into sys->jumps.
JumpPoint *jump_get( const char *jumpname, const StarSystem *sys )
{
   if ( jumpname == NULL ) {
      WARN( "Trying to find NULL jump point..." );
      return NULL;
   }
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      const StarSystem *t = &systems_stack[sys->jumps[i].targetid];
      if ( t->name != NULL && strcmp( t->name, jumpname ) == 0 )
         return &sys->jumps[i];
   }
   WARN( "Jump point '%s' not found in %s", jumpname, sys->name );
   return NULL;
}

// Compares target pointers, so both systems have to come from the present stack and the jumps must
// have been rebuilt since it last moved.
JumpPoint *jump_getTarget( const StarSystem *target, const StarSystem *sys )
{
   for ( int i = 0; i < array_size( sys->jumps ); i++ )
      if ( sys->jumps[i].target == target )
         return &sys->jumps[i];
   WARN( "Jump point to '%s' not found in %s", target->name, sys->name );
   return NULL;
}

// Rebuilds what a jump derives from the graph: its pointers, its return jump, an automatic
// position, its sprite cell and its angle. Needed after the systems, their positions or their
// jumps change.
void system_reconstructJumps( StarSystem *sys )
{
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      JumpPoint  *j      = &sys->jumps[i];
      StarSystem *target = &systems_stack[j->targetid];
      j->from            = sys;
      j->target          = target;

      // Cleared first so that a jump without a way back ends up with null and not with an older
      // value. Code that follows returnJump has to allow for that, as space_sysReachable does.
      j->returnJump = NULL;
      for ( int k = 0; k < array_size( target->jumps ); k++ )
         if ( target->jumps[k].target == sys ) {
            j->returnJump = &target->jumps[k];
            break;
         }
      if ( j->returnJump == NULL )
         WARN_AS( "jump_getTarget", "Jump point to '%s' not found in %s",
                  sys->name, target->name );

      // Direction from this system to the target on the universe map. atan2 gives -pi to pi, and
      // adding a full turn to negative values brings it into 0 to 2 pi, which the cell number
      // below relies on.
      double a = atan2( target->pos.y - sys->pos.y, target->pos.x - sys->pos.x );
      if ( a < 0. )
         a += 2. * M_PI;
      // Places the jump on the circle of the system's radius, on the side of its target. With a
      // radius of 10000 and a target straight up the map, the jump lands at (0, 10000).
      if ( jp_isFlag( j, JP_AUTOPOS ) )
         vect_cset( &j->pos, sys->radius * cos( a ), sys->radius * sin( a ) );

      /* The sprite cell whose vortex faces the target. */
      int cols = 4, rows = 4;
      if ( jumppoint_gfx != NULL ) {
         cols = (int)jumppoint_gfx->sx;
         rows = (int)jumppoint_gfx->sy;
      }
      int    n    = cols * rows;
      // Adding half a step rounds to the nearest cell. With 4 by 4 cells the step is pi/8, so a
      // direction of pi/2 gives floor(4.5) = 4, which is column 0 of row 1. A direction just short
      // of a full turn gives 16, and the modulo wraps that back to cell 0.
      double step = 2. * M_PI / n;
      int    k    = (int)floor( ( a + step / 2. ) / step );
      if ( k >= n )
         k %= n;
      j->sx = k % cols;
      j->sy = k / cols;

      // Stores the direction mirrored, as 2 pi minus a. space_calcJumpInPos subtracts it again,
      // and the buoy drawing uses its sine and cosine, so changing the sign here would break both.
      j->angle = 2. * M_PI - a;
      j->cosa  = cos( j->angle );
      j->sina  = sin( j->angle );
   }
}

// Run this whenever the system stack may have moved: the pointers in one system's jumps lead into
// other systems, so repairing a single system is not enough.
void systems_reconstructJumps( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      system_reconstructJumps( &systems_stack[i] );
}

// A system counts as reachable when it is known, or when some neighbour has a known jump leading
// into it. Those incoming jumps are found through the return jumps, so a one-way link out of this
// system proves nothing.
int space_sysReachable( const StarSystem *sys )
{
   if ( sys_isKnown( sys ) )
      return 1;
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *r = sys->jumps[i].returnJump;
      if ( r != NULL && jp_isKnown( r ) )
         return 1;
   }
   return 0;
}

/*
 * Planets.
 */

static const char *planet_services[] = {
   N_( "Inhabited" ), N_( "Land" ),     N_( "Refuel" ),
   N_( "Bar" ),       N_( "Missions" ), N_( "Commodity" ),
   N_( "Outfits" ),   N_( "Shipyard" ), N_( "Black Market" ),
};
// Taken from the table itself so that it follows when a name is added. The position of a name is
// its bit number, so the order of the table must match the service flags.
#define PLANET_NSERVICES ( (int)( sizeof( planet_services ) / sizeof( planet_services[0] ) ) )

// Adds a planet with its defaults and returns a pointer that is good until the stack grows again.
// Faction 0 means none, and a radius of -1 means it is not known until space_gfxLoad has the
// picture.
Planet *planet_new( void )
{
   // Remembered so that a move can be noticed. The systems keep planet ids next to their pointers
   // for this case, and the pointers are looked up again from the ids.
   Planet *old = planet_stack;
   if ( planet_stack == NULL )
      planet_stack = array_create_size( Planet, PLANET_STACK_START );
   Planet *p   = &array_grow( &planet_stack );
   *p          = Planet{};
   p->id       = array_size( planet_stack ) - 1;
   p->faction  = 0;
   p->radius   = -1.;
   p->real     = 1;
   p->rdr_range_mod = 1.;

   /* The systems' pointer arrays follow a moved stack. */
   if ( !systems_loading && old != NULL && old != planet_stack )
      for ( int i = 0; i < array_size( systems_stack ); i++ )
         for ( int k = 0; k < array_size( systems_stack[i].planetsid ); k++ )
            systems_stack[i].planets[k] =
               &planet_stack[systems_stack[i].planetsid[k]];
   return &planet_stack[array_size( planet_stack ) - 1];
}

// Several services also make the planet inhabited; "land" and "blackmarket" do not. "uninhabited"
// merely sets a flag here, and planet_parse removes the bit at the end, so the order of the tags
// does not matter.
static void planet_parseServices( Planet *p, xmlNodePtr node )
{
   p->services     = 0;
   xmlNodePtr cur  = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "land" ) ) {
         p->services |= PLANET_SERVICE_LAND;
         // The text inside the "land" tag names the function of the landing script that decides
         // for this planet. Without text the pointer is null and planet_updateLand calls "land".
         free( p->land_func );
         p->land_func = xml_getStrd( cur );
      } else if ( xml_isNode( cur, "refuel" ) )
         p->services |= PLANET_SERVICE_REFUEL | PLANET_SERVICE_INHABITED;
      else if ( xml_isNode( cur, "bar" ) )
         p->services |= PLANET_SERVICE_BAR | PLANET_SERVICE_INHABITED;
      else if ( xml_isNode( cur, "missions" ) )
         p->services |= PLANET_SERVICE_MISSIONS | PLANET_SERVICE_INHABITED;
      else if ( xml_isNode( cur, "commodity" ) )
         p->services |= PLANET_SERVICE_COMMODITY | PLANET_SERVICE_INHABITED;
      else if ( xml_isNode( cur, "outfits" ) )
         p->services |= PLANET_SERVICE_OUTFITS | PLANET_SERVICE_INHABITED;
      else if ( xml_isNode( cur, "shipyard" ) )
         p->services |= PLANET_SERVICE_SHIPYARD | PLANET_SERVICE_INHABITED;
      else if ( xml_isNode( cur, "blackmarket" ) )
         p->services |= PLANET_SERVICE_BLACKMARKET;
      else if ( xml_isNode( cur, "nomissionspawn" ) )
         planet_setFlag( p, PLANET_NOMISNSPAWN );
      else if ( xml_isNode( cur, "uninhabited" ) )
         planet_setFlag( p, PLANET_UNINHABITED );
      else
         WARN_AS( "planet_parse", "Planet '%s' has unknown services tag '%s'",
                  p->name, (const char *)cur->name );
   } while ( xml_nextNode( cur ) );
}

// extra is a pointer to the caller's array variable, because appending may move the array and the
// caller has to see its new address.
static void planet_parseGeneral( Planet *p, xmlNodePtr node, double *rdr,
                                 int *hasServices, Commodity ***extra )
{
   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "class" ) )
         space_replaceText( &p->class_, cur, "planet_parse" );
      else if ( xml_isNode( cur, "bar" ) )
         space_replaceText( &p->bar_description, cur, "planet_parse" );
      else if ( xml_isNode( cur, "description" ) )
         space_replaceText( &p->description, cur, "planet_parse" );
      else if ( xml_isNode( cur, "population" ) ) {
         // Held to 0 or more, and 0 also stands for a missing or unreadable number. planet_parse
         // warns when an inhabited planet ends up with 0.
         p->population = xml_getInteger( cur, NULL, 0, LLONG_MAX, 0 );
      } else if ( xml_isNode( cur, "rdr_range_mod" ) )
         xml_getFinite( cur, NULL, rdr );
      else if ( xml_isNode( cur, "services" ) ) {
         *hasServices = 1;
         planet_parseServices( p, cur );
      } else if ( xml_isNode( cur, "blackmarket" ) )
         p->services |= PLANET_SERVICE_BLACKMARKET;
      else if ( xml_isNode( cur, "commodities" ) ) {
         xmlNodePtr c = cur->children;
         do {
            // Nodes without a commodity name are skipped here, since there is nothing to look up.
            if ( !xml_isNode( c, "commodity" ) || xml_get( c ) == NULL )
               continue;
            /* An unknown name (warned by the lookup) is skipped. */
            Commodity *com = commodity_get( xml_get( c ) );
            if ( com != NULL )
               array_push_back( extra, com );
         } while ( xml_nextNode( c ) );
      }
   } while ( xml_nextNode( cur ) );
}

// Reads how much presence the planet gives, over how many jumps, and to which faction. The amount
// may be negative, which lowers the faction's presence. Without a faction, system_addPresence
// ignores the planet.
static void planet_parsePresence( Planet *p, xmlNodePtr node )
{
   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "value" ) ) {
         /* The spawn scripts fill a system up to its presence. */
         if ( xml_getFinite( cur, NULL, &p->presenceAmount ) )
            p->presenceAmount = xml_clamp( cur, "a presence of", p->presenceAmount,
                                           -PLANET_PRESENCE_MAX, PLANET_PRESENCE_MAX );
      } else if ( xml_isNode( cur, "range" ) )
         p->presenceRange = xml_getInt( cur );
      else if ( xml_isNode( cur, "faction" ) && xml_get( cur ) != NULL )
         p->faction = faction_get( xml_get( cur ) );
   } while ( xml_nextNode( cur ) );
}

/* The planet's commodities: every standard one, then its extra ones. */
static void planet_setCommodities( Planet *p, Commodity **stdList,
                                   Commodity **extra )
{
   // Without the commodity service both arrays stay null. The same happens when no standard
   // commodity exists, and the extra ones are then left out as well.
   if ( !planet_hasService( p, PLANET_SERVICE_COMMODITY ) ||
        array_size( stdList ) == 0 )
      return;
   p->commodities = array_create( Commodity * );
   for ( int i = 0; i < array_size( stdList ); i++ )
      array_push_back( &p->commodities, stdList[i] );
   for ( int i = 0; i < array_size( extra ); i++ ) {
      // Commodities are compared by address, which works because both lists point into the one
      // commodity stack. Standard A and B with extra B and C give A, B, C.
      int dup = 0;
      for ( int k = 0; k < array_size( p->commodities ); k++ )
         dup |= ( p->commodities[k] == extra[i] );
      if ( !dup )
         array_push_back( &p->commodities, extra[i] );
   }
   array_shrink( &p->commodities );
   // Runs in parallel with p->commodities: entry i is the price of commodity i. It starts at the
   // general price, and space_load calls the economy module afterwards.
   p->commodityPrice = array_create_size( CommodityPrice,
                                          array_size( p->commodities ) );
   for ( int i = 0; i < array_size( p->commodities ); i++ ) {
      CommodityPrice *cp = &array_grow( &p->commodityPrice );
      *cp                = CommodityPrice{};
      cp->price          = p->commodities[i]->price;
   }
}

// Fills a planet fresh from planet_new. Missing elements only cause warnings, and the result is 0.
// The commodity list and the uninhabited flag are dealt with after the loop, because both depend
// on services that may come late in the file.
int planet_parse( Planet *planet, xmlNodePtr parent,
                  struct Commodity_ **stdList )
{
   Planet    *p           = planet;
   double     rdr         = 0.;
   int        hasx = 0, hasy = 0, hasServices = 0;
   Commodity **extra      = array_create( Commodity * );
   p->name                = xml_nodeProp( parent, "name" );
   p->real                = 1;
   p->radius              = -1.;

   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "virtual" ) )
         p->real = 0;
      else if ( xml_isNode( node, "GFX" ) ) {
         xmlNodePtr cur = node->children;
         do {
            xml_onlyNodes( cur );
            const char *file = xml_get( cur );
            if ( file == NULL )
               continue;
            char path[4096];
            if ( xml_isNode( cur, "space" ) ) {
               snprintf( path, sizeof( path ), PLANET_GFX_SPACE_PATH "%s", file );
               // A repeated element replaces the earlier one, so the old strings are freed first.
               // The full path is for loading and the bare name is kept beside it. The radius goes
               // back to unknown, as it depends on the picture.
               free( p->gfx_spacePath );
               free( p->gfx_spaceName );
               p->gfx_spacePath = strdup( path );
               p->gfx_spaceName = strdup( file );
               p->radius        = -1.;
            } else if ( xml_isNode( cur, "exterior" ) ) {
               snprintf( path, sizeof( path ), PLANET_GFX_EXTERIOR_PATH "%s",
                         file );
               free( p->gfx_exteriorPath );
               free( p->gfx_exterior );
               p->gfx_exteriorPath = strdup( path );
               p->gfx_exterior     = strdup( file );
            }
         } while ( xml_nextNode( cur ) );
      } else if ( xml_isNode( node, "pos" ) )
         space_parsePosChildren( &p->pos, node, &hasx, &hasy );
      else if ( xml_isNode( node, "presence" ) )
         planet_parsePresence( p, node );
      else if ( xml_isNode( node, "general" ) )
         planet_parseGeneral( p, node, &rdr, &hasServices, &extra );
      else if ( xml_isNode( node, "tech" ) ) {
         // The group is made first and filled afterwards. If nothing was added it is destroyed and
         // p->tech stays null, so the check below still reports an outfitter or shipyard that has
         // nothing to sell.
         TechGroup *t = (TechGroup *)calloc( 1, sizeof( TechGroup ) );
         t->name      = ( p->name != NULL ) ? strdup( p->name ) : NULL;
         tech_parseNodeData( t, node );
         if ( array_size( t->items ) == 0 )
            tech_groupDestroy( t );
         else
            p->tech = t;
      }
   } while ( xml_nextNode( node ) );

   // Done after the loop so that the flag wins over services that would make the planet inhabited,
   // wherever the tag stands.
   if ( planet_isFlag( p, PLANET_UNINHABITED ) )
      p->services &= ~PLANET_SERVICE_INHABITED;

   // Virtual planets have no place or picture; they serve to add presence. The checks for
   // graphics, position and services would make no sense for them.
   if ( p->real ) {
#define MELEMENT( o, s )                                                       \
   if ( o )                                                                    \
      WARN_AS( "planet_parse", "Planet '%s' missing '%s' element", p->name, s )
      MELEMENT( p->gfx_spacePath == NULL, "GFX space" );
      MELEMENT( planet_hasService( p, PLANET_SERVICE_LAND ) &&
                   p->gfx_exteriorPath == NULL,
                "GFX exterior" );
      MELEMENT( planet_hasService( p, PLANET_SERVICE_INHABITED ) &&
                   p->population == 0,
                "population" );
      MELEMENT( !hasx, "x" );
      MELEMENT( !hasy, "y" );
      MELEMENT( p->class_ == NULL, "class" );
      MELEMENT( planet_hasService( p, PLANET_SERVICE_LAND ) &&
                   p->description == NULL,
                "description" );
      MELEMENT( planet_hasService( p, PLANET_SERVICE_BAR ) &&
                   p->bar_description == NULL,
                "bar" );
      MELEMENT( planet_hasService( p, PLANET_SERVICE_INHABITED ) &&
                   p->faction == 0,
                "faction" );
      MELEMENT( !hasServices, "services" );
      MELEMENT( ( planet_hasService( p, PLANET_SERVICE_OUTFITS ) ||
                  planet_hasService( p, PLANET_SERVICE_SHIPYARD ) ) &&
                   p->tech == NULL,
                "tech" );
#undef MELEMENT
   }

   planet_setCommodities( p, stdList, extra );
   array_free( extra );
   p->rdr_range_mod = ( 100. + rdr ) * 0.01;
   return 0;
}

// Links a planet to a system. The pointer and the id go into two arrays at the same position, and
// all later repairs of the pointers rely on that pairing. Returns -1 and changes nothing when the
// system is null or the planet unknown.
int system_addPlanet( StarSystem *sys, const char *planetname )
{
   if ( sys == NULL )
      return -1;
   Planet *planet = planet_get( planetname );
   if ( planet == NULL )
      return -1;
   array_push_back( &sys->planets, planet );
   array_push_back( &sys->planetsid, planet->id );
   if ( planetname_stack == NULL )
      planetname_stack = array_create( char * );
   if ( systemname_stack == NULL )
      systemname_stack = array_create( char * );
   // The names are borrowed, not copied. Both pushes have to stay together, since planet_getSystem
   // takes the index found in one array and uses it in the other.
   array_push_back( &planetname_stack, planet->name );
   array_push_back( &systemname_stack, sys->name );

   // During the load the jumps do not exist yet, so presence could not spread. space_load does it
   // for the whole universe; later on it has to be done here.
   if ( !systems_loading ) {
      system_addPresence( sys, planet->faction, planet->presenceRange,
                          planet->presenceAmount );
      system_setFaction( sys );
   }
   // The planet may have been added to the system the player is in, where its picture is needed at
   // once. Planets that already have one are skipped, so calling this again costs little.
   if ( cur_system != NULL )
      space_gfxLoad( cur_system );
   return 0;
}

// Undoes system_addPlanet. The planet itself stays in the planet stack; just its link, its
// presence and its pair of names go.
int system_rmPlanet( StarSystem *sys, const char *planetname )
{
   if ( sys == NULL ) {
      WARN( "Unable to remove planet '%s' from NULL system.", planetname );
      return -1;
   }
   int i;
   for ( i = 0; i < array_size( sys->planets ); i++ )
      if ( strcmp( sys->planets[i]->name, planetname ) == 0 )
         break;
   if ( i >= array_size( sys->planets ) ) {
      WARN( "Planet '%s' not found in system '%s' for removal.", planetname,
            sys->name );
      return -1;
   }
   // Fetched before the erase, after which slot i holds the next planet or nothing. Both arrays
   // lose the same index and so stay paired.
   Planet *planet = sys->planets[i];
   array_erase( &sys->planets, &sys->planets[i], &sys->planets[i + 1] );
   array_erase( &sys->planetsid, &sys->planetsid[i], &sys->planetsid[i + 1] );
   // Adding the negated amount walks the same jumps and takes away what was given: a planet of 60
   // with range 1 takes 60 here and 30 from each neighbour. This is exact as long as the jumps and
   // the planet's presence figures are the ones used when it was added.
   system_addPresence( sys, planet->faction, planet->presenceRange,
                       -planet->presenceAmount );

   int found = 0;
   for ( int k = 0; k < array_size( planetname_stack ); k++ ) {
      if ( strcmp( planetname_stack[k], planetname ) != 0 )
         continue;
      array_erase( &planetname_stack, &planetname_stack[k],
                   &planetname_stack[k + 1] );
      array_erase( &systemname_stack, &systemname_stack[k],
                   &systemname_stack[k + 1] );
      found = 1;
      break;
   }
   if ( !found )
      WARN( "Unable to find planet '%s' and system '%s' in planet<->system "
            "stack.",
            planetname, sys->name );
   // The owner depends on which factions have a planet here, so it must be chosen again after the
   // planet is gone.
   system_setFaction( sys );
   return 0;
}

// Exact search by name. A null name is warned about here, unlike in system_get. The pointer leads
// into the planet stack and should not be kept across a planet_new.
Planet *planet_get( const char *planetname )
{
   if ( planetname == NULL ) {
      WARN( "Trying to find NULL planet..." );
      return NULL;
   }
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      if ( planet_stack[i].name != NULL &&
           strcmp( planet_stack[i].name, planetname ) == 0 )
         return &planet_stack[i];
   WARN( "Planet '%s' not found in the universe", planetname );
   return NULL;
}

// An id is the index in the stack, so this is the quick way from a stored id to the planet. An
// index outside the stack gives null and a warning.
Planet *planet_getIndex( int ind )
{
   if ( ind < 0 || ind >= array_size( planet_stack ) ) {
      WARN( "Planet index '%d' out of range (max %d)", ind,
            array_size( planet_stack ) );
      return NULL;
   }
   return &planet_stack[ind];
}

// Returns the borrowed system name for a planet, or null when it is in no system. Nothing is
// warned about, because a planet without a system is a normal case.
const char *planet_getSystem( const char *planetname )
{
   for ( int i = 0; i < array_size( planetname_stack ); i++ )
      if ( strcmp( planetname_stack[i], planetname ) == 0 )
         return systemname_stack[i];
   return NULL;
}

char **planet_searchFuzzyCase( const char *planetname, int *n )
{
   return space_searchFuzzy( planetname, n, array_size( planet_stack ),
                             planet_nameOf );
}

// Turns an untranslated service name into its bit: "Bar" is at position 3 and gives 8. An unknown
// name gives -1, which must be checked before it is used as a mask, as it has all bits set.
int planet_getService( const char *name )
{
   for ( int i = 0; i < PLANET_NSERVICES; i++ )
      if ( strcmp( planet_services[i], name ) == 0 )
         return 1 << i;
   return -1;
}

// Expects a single bit. A combination of services matches nothing and gives null.
const char *planet_getServiceName( int service )
{
   for ( int i = 0; i < PLANET_NSERVICES; i++ )
      if ( service == ( 1 << i ) )
         return planet_services[i];
   return NULL;
}

static int planet_factionKnown( const Planet *p )
{
   return p->faction != 0 && faction_isKnown( p->faction );
}
// The player's own faction is answered here without asking about its standing with itself.
// planet_factionEnemy excludes it in the same way.
static int planet_factionFriend( const Planet *p )
{
   return p->faction == PLAYER_ID || faction_isPlayerFriend( p->faction );
}
static int planet_factionEnemy( const Planet *p )
{
   return p->faction != PLAYER_ID && faction_isPlayerEnemy( p->faction );
}

// Picks a mark in a fixed order: services, then whether the faction is known, then permission,
// then standing. A planet of an enemy that has been bribed gives "~ " and not "!! ", because
// permission is tested first. planet_updateLand provides can_land.
const char *planet_getSymbol( const Planet *p )
{
   if ( !planet_hasService( p, PLANET_SERVICE_INHABITED ) )
      return planet_hasService( p, PLANET_SERVICE_LAND ) ? "= " : "";
   if ( !planet_factionKnown( p ) )
      return "? ";
   if ( p->can_land || p->bribed )
      return planet_factionFriend( p ) ? "+ " : "~ ";
   return planet_factionEnemy( p ) ? "!! " : "* ";
}

// Follows the same order as planet_getSymbol so that colour and mark agree; a new case must go
// into both. Uninhabited planets and unknown factions share 'I'.
char planet_getColourChar( const Planet *p )
{
   if ( !planet_hasService( p, PLANET_SERVICE_INHABITED ) ||
        !planet_factionKnown( p ) )
      return 'I';
   if ( p->can_land || p->bribed )
      return planet_factionFriend( p ) ? 'F' : 'N';
   return planet_factionEnemy( p ) ? 'H' : 'R';
}

// Counts real planets only, so a system that holds nothing but virtual ones reports 0.
int system_hasPlanet( const StarSystem *sys )
{
   if ( sys == NULL ) {
      WARN( "sys == NULL" );
      return 0;
   }
   for ( int i = 0; i < array_size( sys->planets ); i++ )
      if ( sys->planets[i]->real )
         return 1;
   return 0;
}

// Loads the pictures of one system's planets when they are needed. Planets that are virtual,
// already loaded or without a path are skipped, so it can be called repeatedly.
void space_gfxLoad( StarSystem *sys )
{
   for ( int i = 0; i < array_size( sys->planets ); i++ ) {
      Planet *p = sys->planets[i];
      if ( !p->real || p->gfx_space != NULL || p->gfx_spacePath == NULL )
         continue;
      p->gfx_space = gl_texExists( p->gfx_spacePath, 1, 1 );
      if ( p->gfx_space == NULL )
         p->gfx_space = gl_newImage( p->gfx_spacePath, TEX_MIPMAPS );
      // Half the mean of width and height: a picture of 200 by 300 gives a radius of 125. If
      // loading failed the radius stays at -1.
      if ( p->gfx_space != NULL )
         p->radius = ( p->gfx_space->w + p->gfx_space->h ) * 0.25;
   }
}

/* A landing-script result as owned text, or null when it is neither a string nor a number. */
static char *planet_landText( lua_State *L, int idx )
{
   // The type is tested before the conversion because lua_tostring gives null for other types, and
   // strdup must not get null. The copy is needed since Lua may collect its string once the value
   // is popped.
   if ( lua_type( L, idx ) != LUA_TSTRING && lua_type( L, idx ) != LUA_TNUMBER )
      return NULL;
   return strdup( lua_tostring( L, idx ) );
}

// Asks the landing script whether the player may land, and stores the answer with its messages and
// any bribe offer. Without a player or for an uninhabited planet, the last answer stays as it is.
void planet_updateLand( Planet *p )
{
   if ( !planet_hasService( p, PLANET_SERVICE_INHABITED ) || player.p == NULL )
      return;
   lua_State *L = qorvL;
   // The old answer is cleared before the script runs. If the script then fails, the planet is
   // left refusing to land, with no messages and no price.
   free( p->land_msg );
   free( p->bribe_msg );
   free( p->bribe_ack_msg );
   p->land_msg = p->bribe_msg = p->bribe_ack_msg = NULL;
   p->can_land    = 0;
   p->bribe_price = 0;
   if ( L == NULL || landing_env == QLUA_NOREF )
      return;

   const char *func = ( p->land_func != NULL ) ? p->land_func : "land";
   qlua_getenv( landing_env, func );
   lua_pushplanet( L, p->id );
   // One argument, the planet, and five results: permission, message, bribe price or text, bribe
   // message, and the reply to a paid bribe. They lie at -5 to -1 in that order, and Lua fills
   // missing ones with nil.
   int ret = qlua_callEnv( landing_env, 1, 5, func );
   if ( ret != 0 ) {
      WARN( "Landing: '%s' : %s", func, lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
      return;
   }

   p->can_land = lua_toboolean( L, -5 );
   p->land_msg = planet_landText( L, -4 );
   if ( p->land_msg == NULL ) {
      WARN_AS( "planet_updateLand",
               "%s: %s (%s) -> return parameter 2 is not a string!",
               "landing.lua", func, p->name );
      p->land_msg = strdup( _( "Invalid land message" ) );
   }
   // The exact type matters, as lua_isnumber would also accept a text such as "500". A number here
   // is an offer to take a bribe; a text is what to say instead of an offer.
   if ( !p->can_land && lua_type( L, -3 ) == LUA_TNUMBER ) {
      p->bribe_price = (int64_t)lua_tonumber( L, -3 );
      p->bribe_msg   = planet_landText( L, -2 );
      if ( p->bribe_msg == NULL ) {
         WARN_AS( "planet_updateLand",
                  "%s: %s (%s) -> return parameter 4 is not a string!",
                  "landing.lua", func, p->name );
         p->bribe_msg = strdup( _( "Invalid bribe message" ) );
      }
      p->bribe_ack_msg = planet_landText( L, -1 );
      if ( p->bribe_ack_msg == NULL ) {
         WARN_AS( "planet_updateLand",
                  "%s: %s (%s) -> return parameter 5 is not a string!",
                  "landing.lua", func, p->name );
         p->bribe_ack_msg = strdup( _( "Invalid bribe ack message" ) );
      }
   } else {
      p->bribe_msg = planet_landText( L, -3 );
      // Nil is a valid answer meaning there is nothing to say, so only the other types are warned
      // about.
      if ( p->bribe_msg == NULL && !lua_isnil( L, -3 ) )
         WARN_AS( "planet_updateLand",
                  "%s: %s (%s) -> return parameter 3 is not a number or "
                  "string or nil!",
                  "landing.lua", func, p->name );
   }
   lua_pop( L, 5 );
   // A bribe stays valid only while the script still offers one. When it now allows landing
   // outright, or refuses without a price, there is no reply text and the mark is dropped.
   if ( p->bribed && p->bribe_ack_msg == NULL )
      p->bribed = 0;
}

/* Whether a route exists between two systems, through unknown systems and hidden jumps but never exit-only ones. */
static int space_routeExists( const StarSystem *from, const StarSystem *to )
{
   if ( from == to )
      return 1;
   // The path itself is of no interest here, only whether there is one, so the array is freed
   // straight away. Equal systems are answered before the search.
   StarSystem **route = map_getJumpPath( from->name, to->name, 1, 1, NULL );
   int          found = ( route != NULL );
   array_free( route );
   return found;
}

/* Whether a planet's system is the current one or can be reached from it. */
static int space_planetReachable( const Planet *p )
{
   const char       *sysname = planet_getSystem( p->name );
   const StarSystem *sys     = NULL;
   for ( int i = 0; sysname != NULL && i < array_size( systems_stack ); i++ )
      if ( strcmp( systems_stack[i].name, sysname ) == 0 )
         sys = &systems_stack[i];
   if ( sys == NULL )
      return 0;
   if ( sys == cur_system )
      return 1;
   return cur_system != NULL && space_routeExists( cur_system, sys );
}

// Picks a random planet in three steps: collect the candidates by the cheap tests, shuffle them,
// then take the first that passes the costly ones (landing script, route search). The name belongs
// to the planet and must not be freed; null means none fitted.
char *space_getRndPlanet( int landable, unsigned int services,
                          int ( *filter )( Planet *p ) )
{
   Planet **tmp = array_create( Planet * );
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      for ( int k = 0; k < array_size( systems_stack[i].planets ); k++ ) {
         Planet *p = systems_stack[i].planets[k];
         // All requested bits must be present, so 0 places no demand on the services.
         if ( !p->real || ( p->services & services ) != services )
            continue;
         if ( filter != NULL && !filter( p ) )
            continue;
         array_push_back( &tmp, p );
      }

   /* Fisher-Yates from the back. */
   for ( int i = array_size( tmp ) - 1; i > 0; i-- ) {
      // Picks j from 0 to i: with i = 4 and a draw of 0.5 it is floor(2.5) = 2. A draw of exactly
      // 1 would give 5, past the end of the range, and the next line brings that back to 4.
      int     j = (int)floor( ( i + 1 ) * RNGF() );
      j         = ( j > i ) ? i : j;
      Planet *t = tmp[i];
      tmp[i]    = tmp[j];
      tmp[j]    = t;
   }

   char *res = NULL;
   for ( int i = 0; i < array_size( tmp ) && res == NULL; i++ ) {
      if ( landable ) {
         planet_updateLand( tmp[i] );
         if ( !tmp[i]->can_land )
            continue;
      }
      if ( space_planetReachable( tmp[i] ) )
         res = tmp[i]->name;
   }
   array_free( tmp );
   return res;
}

// Collects names of planets owned by one of the given factions. The caller frees the array but not
// the names, and gets an empty array when nothing fits.
char **space_getFactionPlanet( const int64_t *factions, int n, int landable )
{
   char **tmp = array_create( char * );
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      for ( int k = 0; k < array_size( systems_stack[i].planets ); k++ ) {
         Planet *p  = systems_stack[i].planets[k];
         int     ok = 0;
         for ( int f = 0; f < n; f++ )
            ok |= ( p->faction == factions[f] );
         if ( !p->real || !ok )
            continue;
         if ( landable ) {
            planet_updateLand( p );
            if ( !p->can_land )
               continue;
         }
         if ( !space_planetReachable( p ) )
            continue;
         array_push_back( &tmp, p->name );
         // Ends the search in this system, so a system adds at most one planet to the list: the
         // first that fits.
         break;
      }
   return tmp;
}

/*
 * Faction presence.
 */

int getPresenceIndex( StarSystem *sys, int64_t faction )
{
   if ( sys == NULL ) {
      WARN( "sys == NULL" );
      return 0;
   }
   if ( sys->presence == NULL )
      sys->presence = array_create( SystemPresence );
   for ( int i = 0; i < array_size( sys->presence ); i++ )
      if ( sys->presence[i].faction == faction )
         return i;
   // Asking for an unknown faction creates an entry with value 0. That can move the array, so
   // pointers into sys->presence taken before this call must be fetched again.
   SystemPresence *sp = &array_grow( &sys->presence );
   *sp                = SystemPresence{};
   sp->faction        = faction;
   return array_size( sys->presence ) - 1;
}

double system_getPresence( const StarSystem *sys, int64_t faction )
{
   if ( sys == NULL ) {
      WARN( "sys == NULL" );
      return 0.;
   }
   // Read-only, unlike getPresenceIndex: a faction without an entry gives 0 and none is made. The
   // stored value can be below 0 because planets may give negative presence, and that is reported
   // as 0.
   for ( int i = 0; i < array_size( sys->presence ); i++ )
      if ( sys->presence[i].faction == faction )
         return fmax( sys->presence[i].value, 0. );
   return 0.;
}

/* Queues the unmarked targets of a system's usable jumps, marking them. */
static void presence_queueTargets( const StarSystem *sys, int **queue )
{
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      const JumpPoint *j = &sys->jumps[i];
      StarSystem      *t = &systems_stack[j->targetid];
      if ( jp_isFlag( j, JP_HIDDEN | JP_EXITONLY ) || t->spilled )
         continue;
      // Marked when queued and not when visited. Otherwise a system with two neighbours in the
      // same ring would be queued twice and gain its share twice.
      t->spilled = 1;
      array_push_back( queue, t->id );
   }
}

/*
 * A breadth-first walk over usable jumps: a system d jumps away
 * (1 <= d <= range) gains amount / (d + 1), once, from its nearest distance.
 */
void system_addPresence( StarSystem *sys, int64_t faction, int range,
                         double amount )
{
   if ( sys == NULL ) {
      WARN( "Attempted to add presence to NULL system." );
      return;
   }
   // Faction 0 means none, and ids that are no faction are refused too, so no entry is made for
   // them.
   if ( faction == 0 || !faction_isFaction( faction ) || amount == 0. )
      return;
   /* The index first: making the entry may move the array. */
   int idx = getPresenceIndex( sys, faction );
   sys->presence[idx].value += amount;
   if ( range < 1 )
      return;

   int *q    = array_create( int );
   int *next = array_create( int );
   // The starting system already has its full amount. The mark keeps the walk from coming back
   // through a neighbour and adding a share on top.
   sys->spilled = 1;
   presence_queueTargets( sys, &q );
   // q holds the ring being served and next the one after it. An amount of 60 with range 2 gives
   // 60 at the start, 60 / 2 = 30 one jump away (i = 0) and 60 / 3 = 20 two jumps away (i = 1).
   for ( int i = 0; array_size( q ) > 0; ) {
      for ( int k = 0; k < array_size( q ); k++ ) {
         StarSystem *c = &systems_stack[q[k]];
         presence_queueTargets( c, &next );
         int         ci = getPresenceIndex( c, faction );
         c->presence[ci].value += amount / ( i + 2 );
      }
      if ( ++i == range )
         break;
      int *t = q;
      q      = next;
      next   = t;
      // The old ring's array becomes the empty next one, so two arrays serve the whole walk.
      // Without the erase, systems already served would be served again.
      array_erase( &next, array_begin( next ), array_end( next ) );
   }
   array_free( q );
   array_free( next );
   // The marks must be cleared for the next walk, also those of a ring that was queued but lay
   // beyond the range.
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      systems_stack[i].spilled = 0;
}

/* Larger presence first; on a tie the larger faction id. */
static int sys_cmpSysFaction( const void *a, const void *b )
{
   const SystemPresence *pa = (const SystemPresence *)a;
   const SystemPresence *pb = (const SystemPresence *)b;
   if ( pa->value != pb->value )
      return ( pa->value < pb->value ) ? 1 : -1;
   // qsort does not keep the order of equal elements. The second key makes the order, and with it
   // the owner of a system, the same on each run.
   if ( pa->faction != pb->faction )
      return ( pa->faction < pb->faction ) ? 1 : -1;
   return 0;
}

// Chooses the owner: the faction with the largest presence among those with a real planet here.
// With A at 300 but no planet and B at 120 with one, B owns the system. Sorting moves entries, so
// an index from getPresenceIndex is no longer good afterwards.
void system_setFaction( StarSystem *sys )
{
   if ( array_size( sys->presence ) > 0 )
      qsort( sys->presence, array_size( sys->presence ),
             sizeof( SystemPresence ), sys_cmpSysFaction );
   sys->faction = 0;
   for ( int i = 0; i < array_size( sys->presence ) && sys->faction == 0; i++ )
      for ( int k = 0; k < array_size( sys->planets ); k++ )
         if ( sys->planets[k]->real &&
              sys->planets[k]->faction == sys->presence[i].faction ) {
            sys->faction = sys->presence[i].faction;
            break;
         }
}

/* Every planet's presence into its system and the systems around it. */
static void space_addAllPresence( void )
{
   // Goes by planet ids and not by the pointer arrays, because space_load calls it before it has
   // refreshed those pointers.
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys = &systems_stack[i];
      for ( int k = 0; k < array_size( sys->planetsid ); k++ ) {
         const Planet *p = &planet_stack[sys->planetsid[k]];
         system_addPresence( sys, p->faction, p->presenceRange,
                             p->presenceAmount );
      }
   }
}

/* The dominant faction's presence, at least 0. */
static void system_setOwnerPresence( StarSystem *sys )
{
   // Must run after system_setFaction, whose choice it reads.
   sys->ownerpresence =
      ( sys->faction != 0 ) ? system_getPresence( sys, sys->faction ) : 0.;
}

// Starts presence afresh from the planets. The owners are chosen in a second loop, because
// presence spreads across systems and is complete only when the last planet has been added.
void space_reconstructPresences( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      array_free( systems_stack[i].presence );
      systems_stack[i].presence      = array_create( SystemPresence );
      systems_stack[i].ownerpresence = 0.;
   }
   space_addAllPresence();
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      system_setFaction( &systems_stack[i] );
      system_setOwnerPresence( &systems_stack[i] );
   }
   // The new entries have lost their counts and timers, so the spawn scripts of the current system
   // are started again through "create".
   if ( cur_system != NULL )
      system_scheduler( 0., 1 );
}

/*
 * The live system.
 */

int space_isInField( const Vec2 *p )
{
   // Returns the index of the asteroid field at a point, or -1. Exclusions are tested first and
   // therefore win over a field they overlap. The edge counts as inside, and where fields overlap
   // the first one is returned.
   if ( cur_system == NULL )
      return -1;
   for ( int i = 0; i < array_size( cur_system->astexclude ); i++ ) {
      const AsteroidExclusion *e = &cur_system->astexclude[i];
      if ( hypot( p->x - e->pos.x, p->y - e->pos.y ) <= e->radius )
         return -1;
   }
   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ ) {
      const AsteroidField *f = &cur_system->asteroids[i];
      if ( hypot( p->x - f->pos.x, p->y - f->pos.y ) <= f->radius )
         return i;
   }
   return -1;
}

/* Runs 30 seconds of the system unseen and unheard so it is busy on arrival. */
static void space_presimulate( void )
{
   // The old values are kept and put back, not simply set to 1, since sound may be off for the
   // whole run and the clock may already be stopped.
   int snd = sound_disabled;
   int clk = qtime_enable;
   space_simulating = 1;
   // The player's ship is already in the system. Hidden, it is spared by space_nebulaDamage and so
   // does not lose 30 seconds' worth of shield before the player sees anything.
   if ( player.p != NULL )
      pilot_setFlag( player.p, PILOT_HIDE );
   sound_disabled = 1;
   qtime_enable   = 0;
   for ( int i = 0; i < PRESIM_STEPS; i++ ) {
      // space_simulating is set by now, so this update spawns and damages but discovers nothing.
      space_update( PRESIM_DT );
      weapons_updateLayer( WEAPON_LAYER_BG, PRESIM_DT );
      weapons_updateLayer( WEAPON_LAYER_FG, PRESIM_DT );
      weapons_purgeLayer( &wbackLayer );
      weapons_purgeLayer( &wfrontLayer );
      spfx_update( PRESIM_DT, PRESIM_DT );
      pilots_update( PRESIM_DT );
      cam_update( PRESIM_DT );
   }
   qtime_enable   = clk;
   sound_disabled = snd;
   if ( player.p != NULL )
      pilot_rmFlag( player.p, PILOT_HIDE );
   space_simulating = 0;
}

/* The system of exactly that name, or null. */
static StarSystem *space_findSystem( const char *sysname )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      if ( systems_stack[i].name != NULL && strcmp( systems_stack[i].name, sysname ) == 0 )
         return &systems_stack[i];
   return NULL;
}

/* The player's ship enters with its seekers unlocked and its outfits off. */
static void space_resetPlayerOutfits( Pilot *pp )
{
   for ( int i = 0; i < array_size( pp->outfits ); i++ ) {
      PilotOutfitSlot *o = pp->outfits[i];
      if ( o->outfit == NULL )
         continue;
      // The union member u.ammo is used for launchers only, hence the test before writing to it.
      // Setting the timer to the full lock-on time makes a seeker start its lock from the
      // beginning.
      const Outfit *of = o->outfit;
      if ( outfit_isLauncher( of ) && outfit_isSeeker( of ) ) {
         o->u.ammo.lockon_timer = of->u.lau.lockon;
         o->u.ammo.in_arc       = 0;
      }
   }
   pilot_clearTimers( pp );
}

/* Tells the player how much a second of the system's volatile nebula hurts. */
static void space_nebulaWarning( void )
{
   if ( player.p == NULL || cur_system->nebu_volatility <= 0. )
      return;
   // Damage for a full second, to tell the player a rate. The null and the player's stats let the
   // figures reflect what this ship would take, split into shield and armour.
   Damage dmg;
   dmg.type        = dtype_get( "nebula" );
   dmg.penetration = 1.;
   dmg.damage      = cur_system->nebu_volatility;
   dmg.disable     = 0.;
   double ds = 0., da = 0.;
   dtype_calcDamage( &ds, &da, 1., NULL, &dmg, &player.p->stats );
   player_message( _( "#rWARNING: Volatile nebula (%G\u00a0GW) detected in %s! Taking "
                      "damage:\n%.1f\u00a0GW of damage to shield\n%.1f\u00a0GW of damage to armor" ),
                   cur_system->nebu_volatility, _( cur_system->name ), ds, da );
}

// Enters a system, or with a null name sets up the current one again. The old contents are cleared
// first, then the system is filled, warmed up and shown. On a restart, the entry message and the
// choice of nebula or stars are skipped.
void space_init( const char *sysname )
{
   /* An unknown name (a script or a save may give one) leaves everything as it is. */
   StarSystem *sys = NULL;
   if ( sysname != NULL ) {
      sys = space_findSystem( sysname );
      if ( sys == NULL ) {
         WARN( "System %s not found in stack", sysname );
         return;
      }
   } else if ( cur_system == NULL )
      ERR( "Cannot reinit system if there is no system previously loaded" );

   if ( player.p != NULL ) {
      // Targeting itself means the ship has no target. Its old target belongs to the contents that
      // are about to be cleared.
      pilot_setTarget( player.p, player.p->id );
      if ( gui_isLoaded() )
         gui_doFunc( "update_target" );
   }
   player_rmFlag( PLAYER_NOLAND );
   ovr_mrkClear();

   pilots_clean( 1 );
   weapon_clear();
   spfx_clear();
   if ( gatherable_stack != NULL )
      array_erase( &gatherable_stack, array_begin( gatherable_stack ),
                   array_end( gatherable_stack ) );
   background_clear();
   factions_clearDynamic();
   if ( player.p != NULL )
      space_resetPlayerOutfits( player.p );

   for ( int i = 0; i < array_size( planet_stack ); i++ )
      planet_stack[i].hilights = 0;
   space_spawn = 1;

   if ( sys != NULL ) {
      cur_system = sys;
      char *now  = qtime_pretty( 0, 2 );
      player_message( _( "#oEntering System %s on %s." ), _( cur_system->name ), now );
      free( now );
      space_nebulaWarning();

      // A system shows either nebula or stars. The acoustic environment follows the same choice: 1
      // with the density inside a nebula, 0 for open space.
      if ( cur_system->nebu_density > 0. ) {
         nebu_prep( cur_system->nebu_density, cur_system->nebu_hue );
         sound_env( 1, cur_system->nebu_density );
      } else {
         background_initStars( cur_system->stars );
         sound_env( 0, 0. );
      }
   }
   factions_sort();

   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      cur_system->jumps[i].hilights = 0;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      Planet *p        = cur_system->planets[i];
      // The bribe is forgotten before planet_updateLand runs, so a bribe paid on an earlier visit
      // does not carry over.
      p->bribed        = 0;
      p->land_override = 0;
      planet_updateLand( p );
   }

   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ )
      asteroid_prepField( &cur_system->asteroids[i], i );

   if ( player.p != NULL )
      music_choose( "ambient" );
   player.enemies          = 0;
   player.enemies_disabled = 0;
   for ( int i = 0; i < array_size( pilot_stack ); i++ )
      pilot_init_trails( pilot_stack[i] );

   for ( int i = 0; i < array_size( cur_system->presence ); i++ ) {
      // Cleared before the scheduler runs below, because the "create" scripts add their pilots to
      // current and their delay to timer. An entry left disabled would be skipped altogether.
      cur_system->presence[i].current  = 0.;
      cur_system->presence[i].timer    = 0.;
      cur_system->presence[i].disabled = 0;
   }
   space_gfxLoad( cur_system );
   // Calls the "create" entry of the spawn scripts, which gives the warm-up its first ships and
   // timers.
   system_scheduler( 0., 1 );

   sys_setFlag( cur_system, SYSTEM_KNOWN );
   /* What the warm-up would post (discoveries, hails, fights) happened before
    * the player arrived: none of it is kept. */
   gui_getMessage = 0;
   space_presimulate();
   gui_getMessage = 1;

   // Comes after the system was marked as known, so the route to a mission's destination can take
   // that into account.
   mission_destHilight();
   if ( ovr_isOpen() )
      ovr_refresh();
   if ( gui_isLoaded() )
      gui_doFunc( "update_system" );
   background_load( cur_system->background );
}

/* Runs the "discover" hook with a kind and the thing found. */
static void space_discoverHook( const char *kind, const HookParam *what )
{
   HookParam hparam[3];
   // The list of parameters ends with the sentinel, so the hook code needs no count. Kind comes
   // first and the thing second, in the order the scripts receive them.
   hparam[0].type  = HOOK_PARAM_STRING;
   hparam[0].u.str = kind;
   hparam[1]       = *what;
   hparam[2].type  = HOOK_PARAM_SENTINEL;
   hooks_runParam( "discover", hparam );
}

/* Marks the planets and jumps the player's pilot now detects as known. */
static void space_discover( void )
{
   Pilot *pp    = player.p;
   int    found = 0;
   if ( pp == NULL )
      return;
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      Planet *p = cur_system->planets[i];
      if ( planet_isKnown( p ) || !p->real )
         continue;
      double d = hypot( p->pos.x - pp->solid->pos.x, p->pos.y - pp->solid->pos.y );
      // The three factors multiply: a range of 1000 with a system factor of 1 and a planet factor
      // of 0.75 detects up to 750. At exactly 750 the planet is still not found.
      if ( d >= pp->rdr_range * cur_system->rdr_range_mod * p->rdr_range_mod )
         continue;
      // Marked before the hook runs, so a script sees the planet as known and the next update does
      // not report it again.
      planet_setFlag( p, PLANET_KNOWN );
      player_message( _( "You discovered #%c%s#0." ), planet_getColourChar( p ), _( p->name ) );
      HookParam hp;
      hp.type = HOOK_PARAM_ASSET;
      hp.u.la = p->id;
      space_discoverHook( "asset", &hp );
      found = 1;
   }
   // The player is tested at each turn because a hook run for an earlier find may have taken the
   // ship away, and pp would then be stale.
   for ( int i = 0; i < array_size( cur_system->jumps ) && player.p != NULL; i++ ) {
      JumpPoint *j = &cur_system->jumps[i];
      if ( jp_isKnown( j ) || jp_isFlag( j, JP_HIDDEN | JP_EXITONLY ) )
         continue;
      double d = hypot( j->pos.x - pp->solid->pos.x, j->pos.y - pp->solid->pos.y );
      // Express jumps are found at any distance, the others within the jump detection range.
      // Hidden and exit-only jumps were skipped above and are not found this way.
      if ( !jp_isFlag( j, JP_EXPRESS ) &&
           d >= pp->rdr_jump_range * cur_system->rdr_range_mod * j->rdr_range_mod )
         continue;
      jp_setFlag( j, JP_KNOWN );
      player_message( "%s", _( "You discovered a Jump Point." ) );
      HookParam hp;
      hp.type        = HOOK_PARAM_JUMP;
      hp.u.lj.srcid  = cur_system->id;
      hp.u.lj.destid = j->targetid;
      space_discoverHook( "jump", &hp );
      found = 1;
   }
   if ( !found )
      return;
   /* A newly known jump may be the way to a mission's destination. */
   mission_destHilight();
   if ( ovr_isOpen() )
      ovr_refresh();
}

/* The volatile nebula eats at every ship that is not landing, invincible or hidden. */
static void space_nebulaDamage( double dt )
{
   if ( cur_system->nebu_volatility <= 0. )
      return;
   Damage dmg;
   dmg.type        = dtype_get( "nebula" );
   dmg.penetration = 1.;
   // Scaled by the step so that the damage per second does not depend on the frame rate: a
   // volatility of 30 at 1/60 second gives 0.5 per update.
   dmg.damage      = cur_system->nebu_volatility * dt;
   dmg.disable     = 0.;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( pilot_isFlag( p, PILOT_LANDING ) || pilot_isFlag( p, PILOT_INVINCIBLE ) ||
           pilot_isFlag( p, PILOT_HIDE ) )
         continue;
      pilot_hit( p, NULL, 0, &dmg, 0 );
   }
}

/* Whether the player's landing permission still holds for the targeted planet;
 * false (with a warning) when no planet is targeted. */
static int space_landPermissionHolds( void )
{
   // nav_planet is an index into the current system's planets, with a negative value for none. It
   // is checked against the size before it is used. The caller makes sure that player.p is not
   // null.
   if ( player.p->nav_planet < 0 || player.p->nav_planet >= array_size( cur_system->planets ) ) {
      WARN_AS( "player_checkLandAck", "Player has landing permission, but no valid planet targeted." );
      return 0;
   }
   const Planet *p = cur_system->planets[player.p->nav_planet];
   if ( p->can_land || p->land_override > 0 || p->bribed )
      return 1;
   player_message( _( "#%c%s>#0 Landing permission revoked." ), planet_getColourChar( p ),
                   _( p->name ) );
   return 0;
}

/* After a change of standings or landing overrides: every planet decides
 * again, and the player may lose a landing permission already given. */
static void space_checkLandPermission( void )
{
   // The planets must decide anew first, since the permission check below reads the can_land they
   // produce.
   for ( int i = 0; i < array_size( cur_system->planets ); i++ )
      planet_updateLand( cur_system->planets[i] );
   if ( player.p != NULL && player_isFlag( PLAYER_LANDPERM ) ) {
      if ( !space_landPermissionHolds() )
         player_rmFlag( PLAYER_LANDPERM );
   }
   if ( gui_isLoaded() && player.p != NULL && player.p->nav_planet != -1 )
      gui_doFunc( "update_faction" );
   // Cleared last, so one pass answers however many changes were made since the previous update.
   space_fchg = 0;
}

// One step of the live system, used both by the game and by the warm-up. Spawning comes first, so
// new ships already take part in the nebula damage of the same step.
void space_update( double dt )
{
   if ( cur_system == NULL )
      return;
   if ( space_spawn )
      system_scheduler( dt, 0 );
   nebu_resetView();
   space_nebulaDamage( dt );
   if ( space_fchg )
      space_checkLandPermission();
   if ( !space_simulating )
      space_discover();
   asteroids_update( dt );
}

// Works out where and how a ship arriving from sysfrom appears in systo. On failure it returns -1
// and leaves the outputs untouched, so the caller must check the result before using them.
int space_calcJumpInPos( const StarSystem *systo, const StarSystem *sysfrom,
                         Vec2 *pos, Vec2 *vel, double *dir )
{
   const JumpPoint *jp = NULL;
   // Looks for the jump in the arrival system that leads back. If there were several, the last one
   // would be used.
   for ( int i = 0; i < array_size( systo->jumps ); i++ )
      if ( systo->jumps[i].targetid == sysfrom->id )
         jp = &systo->jumps[i];
   if ( jp == NULL ) {
      WARN( "Unable to find jump in point for '%s' in '%s': not connected",
            sysfrom->name, systo->name );
      return -1;
   }
   // jp->angle is the mirrored direction, so subtracting it gives the direction to sysfrom. With
   // 15 pi / 8 added, off lies within pi/8 on either side of it. For an origin due east and a draw
   // of 0.5, off is 0 and dir is pi: the ship starts beyond the jump and flies back towards it.
   double b   = M_PI / 4. * RNGF() - jp->angle;
   double off = b + 15. * M_PI / 8.;
   double d   = 4000. + 2000. * RNGF();
   double phi = 2. * M_PI * RNGF();
   // The ship starts 4000 to 6000 units out from the jump. The second term shifts it by half the
   // jump's radius in a random direction, so ships arriving together do not share one spot.
   vect_cset( pos, jp->pos.x + d * cos( off ) + jp->radius / 2. * cos( phi ),
              jp->pos.y + d * sin( off ) + jp->radius / 2. * sin( phi ) );
   *dir = b + 23. * M_PI / 8.;
   vect_cset( vel, 20000. * cos( *dir ), 20000. * sin( *dir ) );
   return 0;
}

int space_canHyperspace( const Pilot *p )
{
   return pilot_canJump( p );
}

// Forgets what the player has found, so that loading a save starts from nothing known. The
// systems' hidden flag is cleared as well.
void space_clearKnown( void )
{
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys = &systems_stack[i];
      sys_rmFlag( sys, SYSTEM_KNOWN | SYSTEM_HIDDEN );
      for ( int k = 0; k < array_size( sys->jumps ); k++ )
         jp_rmFlag( &sys->jumps[k], JP_KNOWN );
   }
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      planet_rmFlag( &planet_stack[i], PLANET_KNOWN );
}

// Writes what is known by name and not by index, so a save still fits when the order of the data
// files changes. Planets and jumps are written inside their system, so those of an unknown system
// are not saved.
int space_sysSave( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "space" );
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      const StarSystem *sys = &systems_stack[i];
      if ( !sys_isKnown( sys ) )
         continue;
      xmlw_startElem( writer, "known" );
      xmlw_attr( writer, "sys", "%s", sys->name );
      for ( int k = 0; k < array_size( sys->planets ); k++ )
         if ( planet_isKnown( sys->planets[k] ) )
            xmlw_elem( writer, "planet", "%s", sys->planets[k]->name );
      for ( int k = 0; k < array_size( sys->jumps ); k++ )
         if ( jp_isKnown( &sys->jumps[k] ) )
            xmlw_elem( writer, "jump", "%s",
                       systems_stack[sys->jumps[k].targetid].name );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );
   return 0;
}

/* One "known" element of a save. */
static void space_parseKnown( xmlNodePtr node )
{
   char *name = xml_nodeProp( node, "sys" );
   // The system name may be in the "sys" attribute or be the element's own text. The text is
   // copied so that both cases can be freed the same way. If neither exists, system_get gets null
   // and gives null.
   if ( name == NULL && xml_get( node ) != NULL )
      name = strdup( xml_get( node ) );
   StarSystem *sys = system_get( name );
   free( name );
   if ( sys == NULL )
      return;
   sys_setFlag( sys, SYSTEM_KNOWN );
   xmlNodePtr cur = node->children;
   do {
      if ( xml_isNode( cur, "planet" ) ) {
         Planet *p = planet_get( xml_get( cur ) );
         // A name that has left the game data is warned about by the lookup and skipped, so an
         // older save still loads. Virtual planets are not marked.
         if ( p != NULL && p->real )
            planet_setFlag( p, PLANET_KNOWN );
      } else if ( xml_isNode( cur, "jump" ) ) {
         JumpPoint *j = jump_get( xml_get( cur ), sys );
         if ( j != NULL )
            jp_setFlag( j, JP_KNOWN );
      }
   } while ( xml_nextNode( cur ) );
}

// Reads the "space" elements of a save. Clearing first matters: without it, finds from the game
// played before would stay known.
int space_sysLoad( xmlNodePtr parent )
{
   space_clearKnown();
   xmlNodePtr node = parent->children;
   do {
      if ( !xml_isNode( node, "space" ) )
         continue;
      xmlNodePtr cur = node->children;
      do {
         if ( xml_isNode( cur, "known" ) )
            space_parseKnown( cur );
      } while ( xml_nextNode( cur ) );
   } while ( xml_nextNode( node ) );
   return 0;
}

/*
 * Drawing.
 */

static void space_renderJumpPoint( const JumpPoint *j )
{
   if ( !jp_isKnown( j ) || jp_isFlag( j, JP_EXITONLY ) || jumppoint_gfx == NULL )
      return;
   const Colour *c = jp_isFlag( j, JP_HIDDEN ) ? &cHiddenJump : &cJump;
   Pilot        *pp = player.p;
   // The jump turns white when it is the player's chosen one and the ship can jump now or is
   // already jumping. The index is checked against the array before its address is compared.
   if ( pp != NULL && cur_system != NULL && pp->nav_hyperspace >= 0 &&
        pp->nav_hyperspace < array_size( cur_system->jumps ) &&
        &cur_system->jumps[pp->nav_hyperspace] == j &&
        ( pilot_isFlag( pp, PILOT_HYP_END ) || pilot_isFlag( pp, PILOT_HYPERSPACE ) ||
          space_canHyperspace( pp ) ) )
      c = &cWhite;
   gl_blitSprite( jumppoint_gfx, j->pos.x, j->pos.y, j->sx, j->sy, c );

   if ( jp_isFlag( j, JP_EXPRESS ) && jumpbuoy_gfx != NULL ) {
      // The stored angle is the mirrored direction, so (sina, cosa) is at right angles to the
      // direction of the target. The two buoys therefore stand 200 units to either side, like gate
      // posts.
      double dx = JUMP_BUOY_DISTANCE * j->sina;
      double dy = JUMP_BUOY_DISTANCE * j->cosa;
      gl_blitSprite( jumpbuoy_gfx, j->pos.x + dx, j->pos.y + dy, 0, 0, NULL );
      gl_blitSprite( jumpbuoy_gfx, j->pos.x - dx, j->pos.y - dy, 0, 0, NULL );
   }
}

void space_render( double dt )
{
   (void)dt;
   if ( cur_system == NULL )
      return;
   // Drawn from back to front: jumps, then planets, then asteroids, so the later ones cover the
   // earlier.
   for ( int i = 0; i < array_size( cur_system->jumps ); i++ )
      space_renderJumpPoint( &cur_system->jumps[i] );
   for ( int i = 0; i < array_size( cur_system->planets ); i++ ) {
      const Planet *p = cur_system->planets[i];
      if ( p->real && p->gfx_space != NULL )
         gl_blitSprite( p->gfx_space, p->pos.x, p->pos.y, 0, 0, NULL );
   }
   asteroids_render();
}

void space_renderOverlay( double dt )
{
   (void)dt;
   asteroids_renderOverlay();
}

/*
 * Loading and unloading.
 */

/* Runs "landing.lua" in a new read-only environment. */
static void planets_loadLanding( void )
{
   if ( qorvL == NULL )
      return; /* No script state: nothing can ask for permission. */
   size_t len;
   char  *buf  = qdata_read( LANDING_PATH, &len );
   landing_env = qlua_newEnv( 0 );
   qlua_forgetAtExit( &landing_env );
   qlua_loadStandard( landing_env );
   // The "@" makes Lua treat the chunk name as a file name, so errors read "landing.lua:" and a
   // line. If the file could not be read nothing was run, and so there is no error message on the
   // stack to pop.
   if ( buf == NULL ||
        qlua_dobufenv( landing_env, buf, len, "@" LANDING_PATH ) != 0 ) {
      const char *err = ( buf == NULL ) ? _( "unable to read file" )
                                        : lua_tostring( qorvL, -1 );
      WARN_AS( "planets_load",
               "Failed to load landing file: %s\n%s\nMost likely Lua file "
               "has improper syntax, please check",
               LANDING_PATH, err != NULL ? err : "" );
      if ( buf != NULL )
         lua_pop( qorvL, 1 );
   }
   free( buf );
}

// Callback for load_xmlDir: one file makes one planet. stdList is handed through unchanged and
// stays owned by planets_load.
static void planets_parseOne( void *root, void *stdList )
{
   planet_parse( planet_new(), (xmlNodePtr)root, (Commodity **)stdList );
}

// First step of loading the universe, before systems_load and space_load. The commodities must be
// loaded already, because the standard ones are picked from their stack here and planets keep
// pointers to them.
int planets_load( void )
{
   systems_loading  = 1;
   planetname_stack = array_create( char * );
   systemname_stack = array_create( char * );
   // The 4 by 4 grid matches the fallback in system_reconstructJumps, which picks one of these 16
   // cells by direction.
   jumppoint_gfx    = gl_newSprite( JUMP_GFX_PATH, 4, 4, TEX_MIPMAPS );
   jumpbuoy_gfx     = gl_newImage( JUMP_BUOY_GFX_PATH, 0 );
   planets_loadLanding();

   if ( planet_stack == NULL )
      planet_stack = array_create_size( Planet, PLANET_STACK_START );
   Commodity **stdList = array_create( Commodity * );
   for ( int i = 0; i < array_size( commodity_stack ); i++ )
      if ( commodity_stack[i].standard )
         array_push_back( &stdList, &commodity_stack[i] );
   load_xmlDir( PLANET_PATH, "asset", "planets_load", planets_parseOne,
                stdList );
   array_free( stdList );
   return 0;
}

// Last step of the load, once planets, systems and jumps exist. The order matters: presence
// spreads first, then the planet pointers are refreshed, then the owners are chosen, which needs
// both. The owner's presence comes after that.
int space_load( void )
{
   asteroids_loadDebris();
   systems_loading = 0;
   space_addAllPresence();
   /* The pointer arrays were filled while the planet stack could still move. */
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      StarSystem *sys = &systems_stack[i];
      for ( int k = 0; k < array_size( sys->planetsid ); k++ )
         sys->planets[k] = &planet_stack[sys->planetsid[k]];
   }
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      system_setFaction( &systems_stack[i] );
   systems_reconstructJumps();
   for ( int i = 0; i < array_size( systems_stack ); i++ ) {
      if ( load_pollQuit() )
         break;
      StarSystem *sys = &systems_stack[i];
      for ( int k = 0; k < array_size( sys->jumps ); k++ )
         sys->jumps[k].targetid = sys->jumps[k].target->id;
      system_setOwnerPresence( sys );
   }
   economy_initialiseCommodityPrices();
   return 0;
}

static void planet_free( Planet *p )
{
   free( p->name );
   free( p->class_ );
   free( p->description );
   free( p->bar_description );
   free( p->land_func );
   free( p->land_msg );
   free( p->bribe_msg );
   free( p->bribe_ack_msg );
   // gfx_space is only loaded through this path, so without a path there is no texture to release.
   if ( p->gfx_spacePath != NULL ) {
      gl_freeTexture( p->gfx_space );
      free( p->gfx_spacePath );
      free( p->gfx_spaceName );
   }
   free( p->gfx_exteriorPath );
   free( p->gfx_exterior );
   tech_groupDestroy( p->tech );
   // Frees the list, not the commodities, which belong to the commodity stack.
   array_free( p->commodities );
   array_free( p->commodityPrice );
}

void planets_free( void )
{
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      planet_free( &planet_stack[i] );
   array_free( planet_stack );
   planet_stack = NULL;
}

// Releases what a system owns. The planets array holds borrowed pointers and is freed without
// looking through it, so it does not matter that space_exit has freed the planets by then.
static void system_free( StarSystem *sys )
{
   free( sys->name );
   free( sys->background );
   free( sys->features );
   array_free( sys->jumps );
   array_free( sys->presence );
   array_free( sys->planets );
   array_free( sys->planetsid );
   for ( int i = 0; i < array_size( sys->asteroids ); i++ )
      asteroid_freeField( &sys->asteroids[i] );
   array_free( sys->asteroids );
   array_free( sys->astexclude );
}

// Frees the universe and sets the globals back to their starting values, so that a new load can
// follow. The name arrays only borrow their strings and go before the planets and systems that own
// them.
void space_exit( void )
{
   gl_freeTexture( jumppoint_gfx );
   gl_freeTexture( jumpbuoy_gfx );
   jumppoint_gfx = NULL;
   jumpbuoy_gfx  = NULL;
   asteroids_freeDebris();
   array_free( planetname_stack );
   array_free( systemname_stack );
   planetname_stack = NULL;
   systemname_stack = NULL;

   planets_free();

   for ( int i = 0; i < array_size( systems_stack ); i++ )
      system_free( &systems_stack[i] );
   array_free( systems_stack );
   systems_stack = NULL;
   cur_system    = NULL;

   asteroidTypes_free();
   if ( gatherable_stack != NULL )
      array_erase( &gatherable_stack, array_begin( gatherable_stack ),
                   array_end( gatherable_stack ) );
   // Handing the environment back is only possible if one was made; planets_loadLanding makes none
   // when there is no script state.
   if ( landing_env != QLUA_NOREF )
      qlua_freeEnv( landing_env );
   landing_env           = QLUA_NOREF;
   space_landQueuePlanet = NULL;
   systems_loading       = 0;
   array_free( spawn_warned );
   spawn_warned = NULL;
}

/*
 * The spawn scheduler.
 */

/* Seconds a faction waits after its spawn script failed or lacked its entry
 * point, rather than failing again every frame. */
#define SPAWN_DEFAULT_DELAY 10.


/* The timer at stack index idx into *out, 1; 0 when there is none.  A
 * timer of math.huge is one: the faction spawns no more this stay.  Only
 * what no clock can count down to (not a number, NaN, minus infinity)
 * is no timer. */
static int spawn_timerOf( lua_State *L, int idx, double *out )
{
   // lua_isnumber also accepts text that reads as a number, so a script returning "12" sets a
   // timer of 12 seconds.
   if ( !lua_isnumber( L, idx ) )
      return 0;
   double t = lua_tonumber( L, idx );
   if ( isnan( t ) || t == -HUGE_VAL )
      return 0;
   *out = t;
   return 1;
}

/* Warns about a missing timer once per faction and system entry. */
static void spawn_warnTimer( int64_t faction )
{
   // The list is emptied when system_scheduler runs with init, so a script that still fails is
   // reported again in the next system.
   for ( int i = 0; i < array_size( spawn_warned ); i++ )
      if ( spawn_warned[i] == faction )
         return;
   if ( spawn_warned == NULL )
      spawn_warned = array_create( int64_t );
   array_push_back( &spawn_warned, faction );
   WARN_AS( "system_scheduler",
            "Lua spawn script for faction '%s' failed to return timer value.",
            faction_name( faction ) );
}

/* Calls a spawn entry point pushed below its nargs arguments with env running. */
static int spawn_call( qlua_env env, int nargs, int nres, const char *func )
{
   return qlua_callEnv( env, nargs, nres, func );
}

/*
 * The pilot and presence of one entry a spawn script returned (on top of the
 * stack, left there): null for a pilot that is gone, or after the warning an
 * invalid entry deserves.
 */
static Pilot *spawn_readEntry( lua_State *L, const char *name, int *presence )
{
   const char *bad = NULL;
   Pilot      *p   = NULL;
   if ( !lua_istable( L, -1 ) )
      bad = "not a table";
   else {
      /* Raw reads: the script's call has ended, and a metamethod run
       * now would run with no budget to stop it. */
      qlua_rawgetfield( L, -1, "pilot" );
      // The pilot value now lies on top, so the table has moved from -1 to -2. After this read the
      // presence is at -1 and the pilot at -2, and the pop of two leaves the entry as it was
      // found.
      qlua_rawgetfield( L, -2, "presence" );
      if ( !lua_ispilot( L, -2 ) )
         bad = "not a pilot";
      else if ( ( p = pilot_get( *lua_topilot( L, -2 ) ) ) != NULL ) {
         if ( lua_isnumber( L, -1 ) ) {
            /* Truncated to an integer, within what an integer holds. */
            double v  = lua_tonumber( L, -1 );
            *presence = isnan( v ) ? 0 : (int)fmax( INT_MIN, fmin( INT_MAX, v ) );
         } else {
            bad = "not a number";
            p   = NULL;
         }
      }
      lua_pop( L, 2 );
   }
   if ( bad != NULL )
      WARN_AS( "system_scheduler",
               "Lua spawn script for faction '%s' returns invalid data (%s).", name,
               bad );
   return p;
}

/*
 * Books the pilots a spawn script returned (the table on top of the stack)
 * against the faction's presence.  A pilot of another faction moves the
 * booking to that faction for the rest of the table.
 */
static void spawn_book( StarSystem *sys, int64_t faction )
{
   lua_State  *L    = qorvL;
   const char *name = faction_name( faction );
   int64_t     bf   = faction;
   // lua_next wants the previous key on top of the stack and gives a key and a value. The value is
   // popped before the entry is judged, so the early continue leaves the key in place for the next
   // turn.
   lua_pushnil( L );
   while ( lua_next( L, -2 ) != 0 ) {
      int    presence = 0;
      Pilot *p        = spawn_readEntry( L, name, &presence );
      lua_pop( L, 1 );
      if ( p == NULL )
         continue;
      p->presence = presence;
      if ( p->faction != bf ) {
         WARN_AS( "system_scheduler",
                  "Lua spawn script for faction '%s' actually spawned a '%s' pilot.",
                  faction_name( bf ), faction_name( p->faction ) );
         // Later entries are compared with this faction and not with the one whose script ran. In
         // a table of A, B, A the second entry moves the booking to B, and the third moves it back
         // to A with another warning.
         bf = p->faction;
      }
      /* The index first, each time: a new entry may move the array. */
      int idx = getPresenceIndex( sys, bf );
      sys->presence[idx].current += p->presence;
   }
}

// Runs the spawn scripts of the factions present in the current system. With init it calls
// "create" once per faction with its total presence; otherwise it counts the timers down and calls
// "spawn" for those that ran out, with the present and the total amount.
void system_scheduler( double dt, int init )
{
   StarSystem *sys = cur_system;
   lua_State  *L   = qorvL;
   if ( sys == NULL || L == NULL )
      return;
   if ( init && spawn_warned != NULL )
      array_erase( &spawn_warned, array_begin( spawn_warned ),
                   array_end( spawn_warned ) );
   /* A script may add entries (and move the array): index, never pointer. */
   for ( int i = 0; i < array_size( sys->presence ); i++ ) {
      int64_t  faction = sys->presence[i].faction;
      qlua_env env     = faction_getScheduler( faction );
      // Factions without a script, switched off or without positive presence are passed over, and
      // their timers stand still. An entry that spawn_book adds during this loop starts with value
      // 0 and so is skipped here too.
      if ( env == QLUA_NOREF || sys->presence[i].disabled ||
           sys->presence[i].value <= 0. )
         continue;
      const char *name  = faction_name( faction );
      const char *entry = init ? "create" : "spawn";
      if ( !init ) {
         // The script runs once the timer is below 0, and its delay is added to what is left, not
         // put in its place. A timer of -0.02 plus 10 gives 9.98, so lateness from long frames
         // does not add up.
         sys->presence[i].timer -= dt;
         if ( sys->presence[i].timer >= 0. )
            continue;
      }
      qlua_getenv( env, entry );
      if ( !lua_isfunction( L, -1 ) ) {
         lua_pop( L, 1 );
         if ( init )
            WARN_AS( "system_scheduler",
                     "Lua Spawn script for faction '%s' missing obligatory entry point 'create'.",
                     name );
         else {
            WARN_AS( "system_scheduler",
                     "Lua Spawn script for faction '%s' missing obligatory entry point 'spawn'.",
                     name );
            /* Not again every frame. */
            sys->presence[i].timer += SPAWN_DEFAULT_DELAY;
         }
         continue;
      }
      int nargs = 1;
      if ( !init ) {
         lua_pushnumber( L, sys->presence[i].current );
         nargs++;
      }
      lua_pushnumber( L, sys->presence[i].value );
      // The two results are the delay at -2 and the table of new pilots at -1. On failure there is
      // just one error message to pop. After a failed "create" the timer is still 0, so "spawn"
      // gets its turn soon after.
      if ( spawn_call( env, nargs, 2, entry ) != 0 ) {
         WARN_AS( "system_scheduler", "Lua Spawn script for faction '%s' : %s",
                  name, lua_tostring( L, -1 ) );
         lua_pop( L, 1 );
         /* A failing script is retried after a pause, not every frame. */
         if ( !init && sys->presence[i].timer < 0. )
            sys->presence[i].timer += SPAWN_DEFAULT_DELAY;
         continue;
      }
      /* No timer leaves the timer as it is: the script is asked again at
       * the next update, and told only once. */
      double add;
      if ( spawn_timerOf( L, -2, &add ) )
         sys->presence[i].timer += add;
      else
         spawn_warnTimer( faction );
      // Anything but a table means nothing was spawned. This is a normal answer and is not warned
      // about.
      if ( lua_istable( L, -1 ) )
         spawn_book( sys, faction );
      lua_pop( L, 2 );
   }
}

// Lowers the amount a faction has in play and lets its script react through "decrease". The count
// stops at 0, so taking off more than was booked does no harm to later sums.
void system_rmCurrentPresence( StarSystem *sys, int64_t faction, double amount )
{
   if ( sys == NULL )
      return;
   int idx                  = getPresenceIndex( sys, faction );
   SystemPresence *sp       = &sys->presence[idx];
   sp->current              = fmax( 0., sp->current - amount );
   qlua_env env             = faction_getScheduler( faction );
   if ( env == QLUA_NOREF || qorvL == NULL )
      return;
   lua_State *L = qorvL;
   qlua_getenv( env, "decrease" );
   // "decrease" is optional, unlike "create" and "spawn", so a script without it is not warned
   // about and the timer runs on as before.
   if ( !lua_isfunction( L, -1 ) ) {
      lua_pop( L, 1 );
      return;
   }
   lua_pushnumber( L, sp->current );
   lua_pushnumber( L, sp->value );
   lua_pushnumber( L, sp->timer );
   if ( spawn_call( env, 3, 1, "decrease" ) != 0 ) {
      WARN_AS( "system_rmCurrentPresence",
               "Lua decrease script for faction '%s' : %s",
               faction_name( faction ), lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
      return;
   }
   /* The script may have added entries: look the entry up again. */
   idx = getPresenceIndex( sys, faction );
   sp  = &sys->presence[idx];
   double timer;
   // The returned value replaces the timer here, while system_scheduler adds to it. The script was
   // given the remaining time and answers with the new one. Without a usable answer the old timer
   // stays.
   if ( spawn_timerOf( L, -1, &timer ) )
      sp->timer = timer;
   else
      WARN_AS( "system_rmCurrentPresence",
               "Lua spawn script for faction '%s' failed to return timer value.",
               faction_name( faction ) );
   lua_pop( L, 1 );
}
