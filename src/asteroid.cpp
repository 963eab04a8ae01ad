/*
 * Asteroid types, asteroid fields and the debris of the live system.
 */
#include "asteroid.h"

#include <math.h>
#include <stdlib.h>

#include "array.h"
#include "camera.h"
#include "colour.h"
#include "commodity.h"
#include "damagetype.h"
#include "font.h"
#include "gatherable.h"
#include "load.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "pilot.h"
#include "player.h"
#include "qdata.h"
#include "qxml.h"
#include "rng.h"
#include "sound.h"
#include "space.h"
#include "weapon.h"

#define ASTEROID_FILE "asteroids.xml"
#define ASTEROID_GFX_PATH "gfx/planet/space/asteroid/"
#define DEBRIS_GFX_PATH "gfx/planet/space/asteroid/debris/"
#define ASTEROID_DEFAULT_DENSITY 0.2
#define ASTEROID_MAX_SPEED 20.
#define ASTEROID_PLACE_TRIES 1000
#define ASTEROID_CHECK_TIME 5.
#define ASTEROID_FRESH_TIME 2.
#define ASTEROID_EXPLODE_TIME 0.5
#define DEBRIS_MARGIN 1000.
#define ASTEROID_FIELD_MAX 5000    /* Asteroids one field may hold. */
#define DEBRIS_FIELD_MAX 2000      /* Debris one field may hold. */
#define ASTEROID_QUANTITY_MAX 100  /* Units of a material one asteroid may yield. */

AsteroidType *asteroid_types      = NULL; /* Per game data load. */
Texture     **asteroid_debris_gfx = NULL; /* Per game data load. */
int           nasterogfx          = 0;
float         noscoop_timer       = 0.f; /* Per system. */

/* An integer from a to b, both included, from one uniform draw. */
static int asteroid_rngInt( int a, int b )
{
   // With a = 0 and b = 2 a draw of 0.7 gives floor( 2.1 ) = 2. An empty range such as 0 to -1
   // gives a, so choosing an image from an empty list yields 0, and the drawing code has to check
   // the index against the count.
   return a + (int)floor( ( b - a + 1 ) * RNGF() );
}

/* A random drift velocity. */
static void asteroid_randomVel( Vec2 *vel )
{
   double th = 2. * M_PI * RNGF();
   double sp = ASTEROID_MAX_SPEED * RNGF();
   vect_cset( vel, sp * cos( th ), sp * sin( th ) );
}

/* Reads one "asteroid" element of "asteroids.xml". */
static void asteroidType_parse( AsteroidType *at, xmlNodePtr parent )
{
   *at          = AsteroidType{};
   // The slot comes uninitialised from array_grow, so the reset above is what leaves name null and
   // armour 0 when their elements are absent. The arrays material and quantity are filled in step:
   // index i in both stands for the same commodity.
   at->gfxs     = array_create( Texture * );
   at->material = array_create( Commodity * );
   at->quantity = array_create( int );

   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "id" ) )
         at->name = xml_getStrd( node );
      else if ( xml_isNode( node, "gfx" ) ) {
         Texture *t = xml_parseTexture( node, ASTEROID_GFX_PATH "%s", 1, 1,
                                        TEX_COLLISION | TEX_MIPMAPS );
         if ( t != NULL )
            array_push_back( &at->gfxs, t );
      } else if ( xml_isNode( node, "armour" ) )
         at->armour = xml_getFloat( node );
      else if ( xml_isNode( node, "commodity" ) ) {
         const char *name = NULL;
         // A flag of its own tells a quantity of 0, which is accepted, from a missing one.
         int         qty  = 0, hasqty = 0;
         xmlNodePtr  cur  = node->children;
         do {
            xml_onlyNodes( cur );
            if ( xml_isNode( cur, "name" ) )
               name = xml_get( cur );
            else if ( xml_isNode( cur, "quantity" ) ) {
               /* Each unit can become a gatherable of its own. */
               qty = (int)xml_clamp( cur, "a quantity of", xml_getInt( cur ), 0.,
                                     ASTEROID_QUANTITY_MAX );
               hasqty = 1;
            }
         } while ( xml_nextNode( cur ) );
         if ( name == NULL || !hasqty )
            ERR( "Asteroid type's commodity lacks name or quantity." );
         // The continue below belongs to the outer loop. In a do-while it jumps to the condition,
         // so xml_nextNode still moves on to the next element.
         Commodity *com = commodity_get( name );
         /* An unknown material cannot be gathered: leave it out. */
         if ( com == NULL )
            continue;
         array_push_back( &at->material, com );
         array_push_back( &at->quantity, qty );
      }
   } while ( xml_nextNode( node ) );

   // Only a warning: an asteroid of such a type still drifts and explodes, but asteroid_render
   // finds no image for it and returns.
   if ( array_size( at->gfxs ) == 0 )
      WARN_AS( "asteroidTypes_load", "Asteroid type has no gfx associated." );
}

int asteroidTypes_load( void )
{
   xmlDocPtr doc = xml_parsePhysFS( ASTEROID_FILE );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( root == NULL || !xml_isNode( root, "Asteroid_types" ) ) {
      WARN( "Malformed '%s' file: missing root element 'Asteroid_types'",
            ASTEROID_FILE );
      xmlFreeDoc( doc );
      return -1;
   }
   xmlNodePtr node = root->children;
   if ( node == NULL ) {
      WARN( "Malformed '%s' file: does not contain elements", ASTEROID_FILE );
      xmlFreeDoc( doc );
      return -1;
   }

   // Has to be filled before the system fields are read, because asteroid_parseField turns type
   // names into indices of this array. The early returns above leave the array untouched.
   asteroid_types = array_create( AsteroidType );
   do {
      // Quitting keeps the types read so far and still returns 0.
      if ( load_pollQuit() )
         break;
      // Growing may move the whole array, so the slot's address is good only for this one call.
      // Everything that outlives the load refers to a type by index.
      if ( xml_isNode( node, "asteroid" ) )
         asteroidType_parse( &array_grow( &asteroid_types ), node );
   } while ( xml_nextNode( node ) );
   array_shrink( &asteroid_types );
   xmlFreeDoc( doc );
   return 0;
}

void asteroidTypes_free( void )
{
   for ( int i = 0; i < array_size( asteroid_types ); i++ ) {
      AsteroidType *at = &asteroid_types[i];
      free( at->name );
      // Only the list is released here; the commodities it points to were looked up with
      // commodity_get and are left alone. The textures below are released one by one before their
      // list.
      array_free( at->material );
      array_free( at->quantity );
      for ( int j = 0; j < array_size( at->gfxs ); j++ )
         gl_freeTexture( at->gfxs[j] );
      array_free( at->gfxs );
   }
   array_free( asteroid_types );
   // array_size of a null handle is 0, so a later lookup by name finds nothing instead of reading
   // freed memory.
   asteroid_types = NULL;
}

int asteroidTypes_getIndex( const char *name )
{
   int found = -1;
   // The loop runs to the end instead of stopping at a match, which is what lets the last type of
   // a name win. A type read without an "id" has a null name and must be skipped before strcmp.
   for ( int i = 0; i < array_size( asteroid_types ); i++ )
      if ( asteroid_types[i].name != NULL &&
           strcmp( asteroid_types[i].name, name ) == 0 )
         found = i;
   return found;
}

void asteroids_loadDebris( void )
{
   char **files        = qdata_listRecursive( DEBRIS_GFX_PATH );
   asteroid_debris_gfx = array_create( Texture * );
   for ( int i = 0; i < array_size( files ); i++ ) {
      Texture *t = gl_texExists( files[i], 1, 1 );
      if ( t == NULL )
         t = gl_newImage( files[i], TEX_MIPMAPS );
      if ( t != NULL )
         array_push_back( &asteroid_debris_gfx, t );
   }
   // Counts the images that loaded, not the files: a file that gave no texture is left out, so
   // every index below nasterogfx has a texture.
   nasterogfx = array_size( asteroid_debris_gfx );
   qdata_listFree( files );
}

void asteroids_freeDebris( void )
{
   for ( int i = 0; i < array_size( asteroid_debris_gfx ); i++ )
      gl_freeTexture( asteroid_debris_gfx[i] );
   array_free( asteroid_debris_gfx );
   asteroid_debris_gfx = NULL;
   // A count of 0 makes debris_render return at once, so debris that still holds an old gfxID does
   // not reach the freed list.
   nasterogfx          = 0;
}

/* Reads a "pos" element's "x" and "y" attributes (0 when absent). */
static void asteroid_parsePos( Vec2 *pos, xmlNodePtr node )
{
   vect_cset( pos, xml_getRange( node, "x", -XML_COORD_MAX, XML_COORD_MAX, 0. ),
              xml_getRange( node, "y", -XML_COORD_MAX, XML_COORD_MAX, 0. ) );
}

void asteroid_parseField( AsteroidField *fld, xmlNodePtr node,
                          const char *sysname )
{
   *fld         = AsteroidField{};
   // Stands when the field has no "density" element; both the asteroid and the debris counts below
   // are worked out from it.
   fld->density = ASTEROID_DEFAULT_DENSITY;
   fld->type    = array_create( int );
   xmlNodePtr cur = node->children;
   do {
      xml_onlyNodes( cur );
      if ( xml_isNode( cur, "density" ) )
         xml_getFinite( cur, NULL, &fld->density );
      else if ( xml_isNode( cur, "radius" ) )
         fld->radius = xml_getRange( cur, NULL, 0., XML_COORD_MAX, 0. );
      else if ( xml_isNode( cur, "pos" ) )
         asteroid_parsePos( &fld->pos, cur );
      else if ( xml_isNode( cur, "type" ) ) {
         // A type listed twice is stored twice and so drawn twice as often: the list A, A, B makes
         // about two thirds of the asteroids A.
         const char *name = xml_get( cur );
         int         t    = ( name != NULL ) ? asteroidTypes_getIndex( name ) : -1;
         /* A field must never draw from a type that does not exist. */
         if ( t < 0 )
            WARN_AS( "system_parseAsteroidField",
                     "Asteroid field in %s has unknown type '%s'.", sysname,
                     name != NULL ? name : "" );
         else
            array_push_back( &fld->type, t );
      }
   } while ( xml_nextNode( cur ) );

   // A radius of 0 gives an area of 0 and so no asteroids, while the debris count depends on the
   // density alone.
   if ( fld->radius == 0. )
      WARN_AS( "system_parseAsteroidField", "Asteroid field in %s has no radius.",
               sysname );
   // A field without a usable type falls back to the first one loaded. When no types are loaded
   // the list stays empty, and asteroid_prepField then sets the asteroid count to 0.
   if ( array_size( fld->type ) == 0 && array_size( asteroid_types ) > 0 )
      array_push_back( &fld->type, 0 );
   fld->ntype = array_size( fld->type );
   // The asteroid count follows area times density: a radius of 5000 at density 0.2 gives 78539816
   // * 0.2 * 2e-6 = 31.4, so 31 asteroids. The same density gives 20 debris whatever the radius.
   fld->area  = M_PI * fld->radius * fld->radius;
   /* Every asteroid and debris is moved and drawn every frame. */
   fld->nb      = (int)xml_clamp( node, "an asteroid count of",
                                  floor( fld->area * fld->density * 2e-6 ), 0., ASTEROID_FIELD_MAX );
   fld->ndebris = (int)xml_clamp( node, "a debris count of", floor( fld->density * 100. ), 0.,
                                  DEBRIS_FIELD_MAX );
}

void asteroid_freeField( AsteroidField *fld )
{
   // The asteroids and debris come from realloc and go back through free; the type list has an
   // array header in front of it and needs array_free. Clearing the pointers allows a second call,
   // and the update and draw loops test them because nb and ndebris keep their values.
   free( fld->asteroids );
   free( fld->debris );
   array_free( fld->type );
   fld->asteroids = NULL;
   fld->debris    = NULL;
   fld->type      = NULL;
}

void asteroid_prepField( AsteroidField *fld, int k )
{
   double W = gl_screen.logical_w, H = gl_screen.logical_h;
   // Set before any asteroid is made: asteroid_init copies it into parent, and asteroid_explode
   // compares it with each pilot's nav_anchor.
   fld->id        = k;
   if ( fld->ntype == 0 )
      fld->nb = 0; /* Nothing to draw the asteroids from. */
   // The one extra element keeps the size above 0, since realloc of 0 bytes may return null and
   // look like a failure. Entering the system again reuses the block. On a real failure the old
   // block stays owned by the field and only the count drops to 0.
   Asteroid *asteroids = (Asteroid *)realloc( fld->asteroids, sizeof( Asteroid ) * ( fld->nb + 1 ) );
   if ( asteroids == NULL ) {
      WARN( "Out of memory for the %d asteroids of a field.", fld->nb );
      fld->nb = 0;
   } else
      fld->asteroids = asteroids;
   for ( int i = 0; i < fld->nb; i++ ) {
      Asteroid *a = &fld->asteroids[i];
      *a          = Asteroid{};
      a->id       = i;
      // This state tells asteroid_init to try a single position and give the asteroid up when that
      // lies outside. Exclusion zones therefore thin a field out rather than crowd the rest of it.
      a->state    = ASTEROID_PLACING;
      asteroid_init( a, fld );
   }
   Debris *debris = (Debris *)realloc( fld->debris, sizeof( Debris ) * ( fld->ndebris + 1 ) );
   if ( debris == NULL ) {
      WARN( "Out of memory for the %d debris of a field.", fld->ndebris );
      fld->ndebris = 0;
   } else
      fld->debris = debris;
   for ( int i = 0; i < fld->ndebris; i++ ) {
      Debris *d = &fld->debris[i];
      // Positions are offsets within the view plus a margin on each side. For a view 1280 wide, x
      // runs from -1000 to 2280, the same span debris_update wraps over.
      vect_cset( &d->pos,
                 asteroid_rngInt( -DEBRIS_MARGIN, (int)W + DEBRIS_MARGIN ),
                 asteroid_rngInt( -DEBRIS_MARGIN, (int)H + DEBRIS_MARGIN ) );
      asteroid_randomVel( &d->vel );
      d->gfxID  = asteroid_rngInt( 0, nasterogfx - 1 );
      // Heights run from 0.8 to 1.2, so about half of the debris is drawn on each side of the
      // ships.
      d->height = 0.8 + 0.4 * RNGF();
   }
}

/* A uniform angle and radius: asteroids crowd towards the centre. */
static void asteroid_randomPos( Vec2 *pos, const AsteroidField *field )
{
   double th = 2. * M_PI * RNGF();
   // Half of the draws land within half the radius, which is only a quarter of the area.
   double r  = RNGF() * field->radius;
   vect_cset( pos, field->pos.x + r * cos( th ), field->pos.y + r * sin( th ) );
}

void asteroid_init( Asteroid *ast, const AsteroidField *field )
{
   ast->parent = field->id;
   // Needs at least one entry in the type list, which asteroid_prepField ensures by making no
   // asteroids otherwise. A recreated asteroid may change type, so its image and armour are set
   // anew from the type just drawn.
   ast->type   = field->type[asteroid_rngInt( 0, field->ntype - 1 )];
   const AsteroidType *at = &asteroid_types[ast->type];
   ast->gfxID  = asteroid_rngInt( 0, array_size( at->gfxs ) - 1 );
   ast->armour = at->armour;

   // The first placement gets one try. A lost asteroid is then passed over by both asteroid_update
   // and asteroids_render.
   if ( ast->state == ASTEROID_PLACING ) {
      asteroid_randomPos( &ast->pos, field );
      if ( space_isInField( &ast->pos ) < 0 ) {
         ast->state = ASTEROID_LOST;
         return;
      }
   } else {
      // A recreated asteroid gets many tries. If all of them fail, the last position is kept and
      // the asteroid still starts out fresh; its first check while drifting, about 7 seconds
      // later, finds it outside and explodes it again.
      for ( int i = 0; i < ASTEROID_PLACE_TRIES; i++ ) {
         asteroid_randomPos( &ast->pos, field );
         if ( space_isInField( &ast->pos ) >= 0 )
            break;
      }
   }
   asteroid_randomVel( &ast->vel );
   // The one timer serves every timed state, so it starts from 0 here and is reset again when the
   // asteroid turns to drifting.
   ast->state = ASTEROID_FRESH;
   ast->timer = 0.;
}

void asteroid_explode( Asteroid *ast, const AsteroidField *field, int loot )
{
   Damage dmg{};
   dmg.type        = dtype_get( "explosion_splash" );
   dmg.penetration = 1.;
   dmg.damage      = 100.;
   dmg.disable     = 0.;
   expl_explode( ast->pos.x, ast->pos.y, ast->vel.x, ast->vel.y, 50., &dmg );

   char snd[16];
   snprintf( snd, sizeof( snd ), "explosion%d", RNG( 0, 2 ) );
   if ( !sound_disabled ) {
      // An id of 0 or less is not played, so a sound that cannot be found costs only the noise,
      // not the explosion.
      int s = sound_get( snd );
      if ( s > 0 )
         sound_playPos( s, ast->pos.x, ast->pos.y, ast->vel.x, ast->vel.y );
   }

   if ( loot && ast->type >= 0 && ast->type < array_size( asteroid_types ) ) {
      const AsteroidType *at = &asteroid_types[ast->type];
      for ( int i = 0; i < array_size( at->material ); i++ ) {
         // The number drawn counts separate gatherables, not their contents: each one then draws
         // its own amount from 1 to 5, its own lifetime of 50 to 150, and a place and speed
         // scattered around the asteroid's.
         int n = RNG( 0, at->quantity[i] );
         for ( int j = 0; j < n; j++ ) {
            Vec2 pos, vel;
            vect_cset( &pos, ast->pos.x + 30. * RNGF() - 15., ast->pos.y + 30. * RNGF() - 15. );
            vect_cset( &vel, ast->vel.x + 20. * RNGF() - 10., ast->vel.y + 20. * RNGF() - 10. );
            int    qtt  = RNG( 1, 5 );
            double life = 50. + 100. * RNGF();
            gatherable_init( at->material[i], &pos, &vel, life, qtt );
         }
      }
   }

   /* Nobody keeps aiming at a rock that is no longer there. */
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      // A target is held as a field index and an asteroid index, and the recreated asteroid keeps
      // both. Without this reset the pilot would silently go on aiming at the new rock elsewhere
      // in the field.
      Pilot *p = pilot_stack[i];
      if ( p->nav_anchor == field->id && p->nav_asteroid == ast->id ) {
         p->nav_anchor   = -1;
         p->nav_asteroid = -1;
      }
   }
   // Must come last: it overwrites the position, velocity and type that the blast, the sound and
   // the loot above still read. The slot is reused, so the number of asteroids in a field stays
   // the same.
   asteroid_init( ast, field );
}

/* One asteroid's step. */
static void asteroid_update( Asteroid *a, const AsteroidField *fld, double dt )
{
   if ( a->state == ASTEROID_LOST )
      return;
   vect_cset( &a->pos, a->pos.x + a->vel.x * dt, a->pos.y + a->vel.y * dt );
   switch ( a->state ) {
   case ASTEROID_DRIFTING:
      a->timer += dt;
      if ( a->timer >= ASTEROID_CHECK_TIME ) {
         a->timer = 0.;
         // Even inside the field one check in ten ends the asteroid, which with a check every 5
         // seconds gives it about 50 seconds of drifting on average. Loot is left only if its
         // armour is below the type's full value, that is, if something has damaged it; an
         // untouched one vanishes without any.
         if ( RNGF() < 0.1 || space_isInField( &a->pos ) < 0 )
            asteroid_explode( a, fld,
                              a->armour < asteroid_types[a->type].armour );
      }
      break;
   case ASTEROID_FRESH:
      a->timer += dt;
      if ( a->timer >= ASTEROID_FRESH_TIME ) {
         a->timer = 0.;
         a->state = ASTEROID_DRIFTING;
      }
      break;
   // Here the loot is certain to be asked for. The explosion leaves the asteroid fresh or lost, so
   // this case does not run twice for the same rock.
   case ASTEROID_EXPLODING:
      a->timer += dt;
      if ( a->timer >= ASTEROID_EXPLODE_TIME )
         asteroid_explode( a, fld, 1 );
      break;
   default:
      break;
   }
}

/* Debris drifts against the player's motion and wraps around the view. */
static void debris_update( Debris *d, double dt )
{
   double W = gl_screen.logical_w, H = gl_screen.logical_h;
   double pvx = 0., pvy = 0.;
   if ( player.p != NULL ) {
      pvx = player.p->solid->vel.x;
      pvy = player.p->solid->vel.y;
   }
   // Positions are relative to the view, so the player's speed is taken off: with the player at
   // 100, the debris at 10 and a step of 0.1, x changes by -9.
   double x = d->pos.x + ( d->vel.x - pvx ) * dt;
   double y = d->pos.y + ( d->vel.y - pvy ) * dt;
   // Leaving on one side re-enters on the other: in a view 1280 wide, 2290 becomes 2290 - 3280 =
   // -990. Only one edge is handled per step; a piece past two edges has the second handled on the
   // next.
   if ( x > W + DEBRIS_MARGIN )
      x -= W + 2. * DEBRIS_MARGIN;
   else if ( y > H + DEBRIS_MARGIN )
      y -= H + 2. * DEBRIS_MARGIN;
   else if ( x < -DEBRIS_MARGIN )
      x += W + 2. * DEBRIS_MARGIN;
   else if ( y < -DEBRIS_MARGIN )
      y += H + 2. * DEBRIS_MARGIN;
   vect_cset( &d->pos, x, y );
}

void asteroids_update( double dt )
{
   noscoop_timer += (float)dt;
   // Runs even without a current system. As it comes before the fields, loot scattered during this
   // step is first moved in the next one.
   gatherable_update( dt );
   if ( cur_system == NULL )
      return;
   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ ) {
      AsteroidField *fld = &cur_system->asteroids[i];
      // The count is already set when the system is read, but the asteroids are made on entering
      // it, hence the test for null.
      for ( int j = 0; j < fld->nb && fld->asteroids != NULL; j++ )
         asteroid_update( &fld->asteroids[j], fld, dt );
      for ( int j = 0; j < fld->ndebris && fld->debris != NULL; j++ )
         debris_update( &fld->debris[j], dt );
   }
}

/* The draw scale of an asteroid: fresh ones grow in over two seconds. */
static double asteroid_scale( const Asteroid *a )
{
   // Dividing by 2 matches ASTEROID_FRESH_TIME: halfway through, at 1 second, the asteroid is
   // drawn at half size. If that time changes, the divisor has to follow, or the asteroid jumps in
   // size when it starts to drift.
   double s = 1.;
   if ( a->state == ASTEROID_FRESH )
      s = a->timer / 2.;
   else if ( a->state == 2 )
      s = 1. - a->timer / 2.;
   return fmin( fmax( s, 0. ), 1. );
}

static void asteroid_render( const Asteroid *a )
{
   const AsteroidType *at = &asteroid_types[a->type];
   // Catches a type without images, whose asteroids hold index 0 of an empty list. The scanner's
   // rows are skipped along with the image.
   if ( a->gfxID < 0 || a->gfxID >= array_size( at->gfxs ) )
      return;
   Texture *t = at->gfxs[a->gfxID];
   double   s = asteroid_scale( a );
   gl_blitSpriteInterpolateScale( t, t, 1., a->pos.x, a->pos.y, s, s, 0, 0,
                                  NULL );

   if ( player.p == NULL || player.p->stats.misc_asteroid_scan <= 0. )
      return;
   /* The scanner lists what the asteroid would yield next to it: one row
    * per material, its floating-cargo image and the most it can drop.  The
    * rows are spaced in screen pixels, so the image's world offset undoes
    * the camera zoom to stay level with its count. */
   double sx, sy;
   gl_gameToScreenCoords( &sx, &sy, a->pos.x, a->pos.y );
   double z = cam_getZoom();
   for ( int i = 0; i < array_size( at->material ); i++ ) {
      double           d   = i * ( gl_smallFont.h + 2 );
      const Commodity *com = at->material[i];
      // At a zoom of 0.5 a row 12 pixels down needs a world offset of 24. The test on z also keeps
      // the division from meeting 0.
      if ( com->gfx_space != NULL && z > 0. )
         gl_blitSprite( com->gfx_space, a->pos.x, a->pos.y - d / z, 0, 0, NULL );
      gl_print( &gl_smallFont, sx + 10., sy - d - gl_smallFont.h / 2., &cWhite,
                "×%d", at->quantity[i] );
   }
}

/* Draws the debris of one depth: behind the ships (front 0) or in front. */
static void debris_render( int front )
{
   if ( player.p == NULL || nasterogfx <= 0 )
      return;
   double W = gl_screen.logical_w, H = gl_screen.logical_h;
   double px = player.p->solid->pos.x, py = player.p->solid->pos.y;
   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ ) {
      const AsteroidField *fld = &cur_system->asteroids[i];
      for ( int j = 0; j < fld->ndebris && fld->debris != NULL; j++ ) {
         const Debris *d = &fld->debris[j];
         // The back pass takes heights below 1 and the front pass heights above 1, so no piece is
         // drawn twice; one at exactly 1 is drawn by neither.
         if ( front ? ( d->height <= 1. ) : ( d->height >= 1. ) )
            continue;
         Vec2 p;
         // Turns the view offset into a world position with the player at the centre: an offset of
         // half the width and half the height lands on the player.
         vect_cset( &p, px - W / 2. + d->pos.x, py - H / 2. + d->pos.y );
         /* Debris shows only where the point lies inside a field. */
         if ( space_isInField( &p ) < 0 )
            continue;
         // The index was drawn when the field was prepared, so it is checked against the images
         // loaded now.
         if ( d->gfxID < 0 || d->gfxID >= nasterogfx )
            continue;
         Texture *t = asteroid_debris_gfx[d->gfxID];
         gl_blitSpriteInterpolateScale( t, t, 1., p.x, p.y, 0.5, 0.5, 0, 0,
                                        &cInert );
      }
   }
}

void asteroids_render( void )
{
   if ( cur_system == NULL )
      return;
   for ( int i = 0; i < array_size( cur_system->asteroids ); i++ ) {
      const AsteroidField *fld = &cur_system->asteroids[i];
      for ( int j = 0; j < fld->nb && fld->asteroids != NULL; j++ )
         if ( fld->asteroids[j].state != ASTEROID_LOST )
            asteroid_render( &fld->asteroids[j] );
   }
   // Follows the loop so that the back debris of all fields is drawn after all the asteroids.
   debris_render( 0 );
}

void asteroids_renderOverlay( void )
{
   // debris_render reads cur_system without testing it, so each caller has to do so first.
   if ( cur_system == NULL )
      return;
   debris_render( 1 );
}
