/*
 * Ship classes: the catalogue, the reader of one class file and its
 * graphics.
 */
#include "ship.h"
#include "slots.h"

#include <SDL2/SDL_image.h>
#include <math.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "array.h"
#include "load.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "qdata.h"
#include "qxml.h"
#include "sound.h"

// Builds the catalogue of ship classes from the XML files of one directory and answers lookups,
// price sums and drawing calls on it. ships_load sorts the file names and passes each root element
// to ship_parse, which sends graphics, slots, stats and figure groups to their own readers, then
// converts units, warns about gaps and fills in the two values that flying cannot do without.
// Everything ends up in ship_stack, which owns the classes and their texts, arrays and textures
// until ships_free. Pointers from the lookups lead into that array, so they must not be kept
// across a reload.
#define SHIP_DATA_PATH "ships/"
#define SHIP_POLYGON_PATH "gfx/ship_polygon/"
/* Weapon mounts are given in sprite units along a diagonal. */
#define SHIP_MOUNT_Y_SCALE 1.4142135623730951
/* Side of the shop image. */
#define SHIP_STORE_SIZE 128
/* Size of the hull's stat description. */
#define SHIP_STATS_TEXT 4096
/* The least mass a class flies with, in tonnes: a pilot's acceleration
 * divides by its mass (the lightest hull of the pack is four). */
#define SHIP_MASS_MIN 1.
/* The range of a class's time constant: the game's clock runs by it while
 * the player flies the class (the pack's run from 0.6 to 2). */
#define SHIP_TIME_MOD_MIN 0.01
// Together with the minimum this bounds the constant, so a file that asks for 0.001 gets 0.01 and
// one that asks for 500 is out of range.
#define SHIP_TIME_MOD_MAX 100.
/* The most a class's radar marker is scaled (the pack's are below 3). */
#define SHIP_RDR_SCALE_MAX 100.

// Owned here: ships_load creates the array and ships_free releases it and resets the pointer to
// null.
Ship *ship_stack = NULL; /* Per game data load. */

// A linear search with exact, case-sensitive matching; the first class in load order wins when two
// share a name. A null name or no match gives null without a warning, which suits callers that
// only probe for a class.
const Ship *ship_getW( const char *name )
{
   for ( int i = 0; name != NULL && i < array_size( ship_stack ); i++ )
      if ( ship_stack[i].name != NULL && strcmp( ship_stack[i].name, name ) == 0 )
         return &ship_stack[i];
   return NULL;
}

// The lookup for names that ought to exist: same result as ship_getW, but a miss is logged. The
// caller still has to handle null.
const Ship *ship_get( const char *name )
{
   const Ship *s = ship_getW( name );
   if ( s == NULL )
      WARN( "Ship %s does not exist", name != NULL ? name : "" );
   return s;
}

// ship_parse accepts negative prices, so they are caught here and count as 0 in ship_buyPrice too.
int64_t ship_basePrice( const Ship *s )
{
   if ( s->price < 0 ) {
      WARN( "Negative ship base price!" );
      return 0;
   }
   return s->price;
}

int64_t ship_priceSum( int64_t a, int64_t b )
{
   /* Each price is within a purse's range, but a hull may have any
    * number of slots. */
   int64_t s;
   // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
   // which end to stop at.
   if ( __builtin_add_overflow( a, b, &s ) )
      return ( b > 0 ) ? INT64_MAX : INT64_MIN;
   return s;
}

// Overflow needs two non-zero factors, so comparing their signs is enough: equal signs stop at
// INT64_MAX, different ones at INT64_MIN.
int64_t ship_priceTimes( int64_t price, int64_t n )
{
   int64_t s;
   if ( __builtin_mul_overflow( price, n, &s ) )
      return ( ( price > 0 ) == ( n > 0 ) ) ? INT64_MAX : INT64_MIN;
   return s;
}

// Price of the hull with its default outfits. Empty slots add nothing, and the sum saturates
// through ship_priceSum: a hull of 1000 with outfits of 200 and 300 costs 1500.
int64_t ship_buyPrice( const Ship *s )
{
   int64_t         price   = ship_basePrice( s );
   const ShipSlot *lists[] = { s->slots_structure, s->slots_utility, s->slots_weapon };
   for ( const ShipSlot *l : lists )
      for ( int i = 0; i < array_size( l ); i++ )
         if ( l[i].outfit != NULL )
            price = ship_priceSum( price, l[i].outfit->price );
   return price;
}

// A qsort comparator for an array of Ship pointers, hence the double indirection. Rarity, price
// and mass sort from high to low, and the name from low to high breaks ties, so the order does not
// depend on how qsort treats equal elements.
int ship_compareTech( const void *arg1, const void *arg2 )
{
   const Ship *a = *(const Ship *const *)arg1;
   const Ship *b = *(const Ship *const *)arg2;
   if ( a->rarity != b->rarity )
      return ( a->rarity > b->rarity ) ? -1 : 1;
   if ( a->price != b->price )
      return ( a->price > b->price ) ? -1 : 1;
   if ( a->mass != b->mass )
      return ( a->mass > b->mass ) ? -1 : 1;
   return strcmp( a->name != NULL ? a->name : "", b->name != NULL ? b->name : "" );
}

/* Replaces a text field, warning when it was already set. */
static void ship_setText( char **field, xmlNodePtr node )
{
   // The field takes over this copy, which is released by the next replacement or by ships_free.
   char *text = xml_getStrd( node );
   if ( *field != NULL ) {
      WARN_AS( "ship_parse",
               "Node '%s' already loaded and being replaced from '%s' to '%s'",
               (const char *)node->name, *field, text != NULL ? text : "" );
      free( *field );
   }
   *field = text;
}

/* Replaces a texture field, releasing what it held. */
static void ship_setTexture( Texture **field, Texture *tex )
{
   // The old texture is released only after the caller's argument has been evaluated, so a
   // replacement is already loaded by then. Passing null just clears the field.
   gl_freeTexture( *field );
   *field = tex;
}

// Only the path is stored, as a copy that ship_freeGfx releases; no image is loaded or checked
// here.
static void ship_setComm( Ship *ship, std::string path )
{
   free( ship->gfx_comm );
   ship->gfx_comm = strdup( path.c_str() );
}

// Fills one slot from its element, overwriting whatever the record held. The ship serves only for
// its name in warnings. The outfit pointer is borrowed from the outfit catalogue, so outfits have
// to be loaded before ships for the defaults to be found.
void ship_parseSlot( const Ship *ship, ShipSlot *slot, OutfitSlotType type,
                     xmlNodePtr node )
{
   *slot      = ShipSlot{};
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
      // Only weapon slots read a mount position; for the others it stays 0. The range check
      // applies before the scaling, so a y of 10 is stored as about 14.14.
      slot->mount.x = xml_getRange( node, "x", -XML_COORD_MAX, XML_COORD_MAX, 0. );
      slot->mount.y =
         xml_getRange( node, "y", -XML_COORD_MAX, XML_COORD_MAX, 0. ) * SHIP_MOUNT_Y_SCALE;
      slot->mount.h = xml_getRange( node, "h", -XML_COORD_MAX, XML_COORD_MAX, 0. );
   }
   char *prop      = xml_nodeProp( node, "prop" );
   slot->slot.spid = sp_get( prop );
   free( prop );
   /* Only the slot's own attributes decide; the property's flags do not. */
   slot->slot.exclusive = xml_propInt( node, "exclusive", 0 );
   slot->required       = xml_propInt( node, "required", 0 );

   const char *outfit = xml_get( node );
   // A slot without text is simply empty. An unknown outfit name is reported but the slot is kept,
   // so the hull does not lose a slot to a bad default.
   if ( outfit != NULL ) {
      slot->outfit = outfit_get( outfit );
      if ( slot->outfit == NULL )
         WARN( "Ship '%s' has default outfit '%s' which does not exist.",
               ship->name, outfit );
   }
   slot->slot.type = type;
   if ( slot->required && slot->outfit == NULL )
      WARN( "Ship '%s' has required slot without a default outfit.", ship->name );
}

static void ship_parseSlots( Ship *ship, xmlNodePtr parent )
{
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      xml_onlyNodes( node );
      // Points at the ship's own field, so the array created below, and any move of it as it
      // grows, is seen by the ship.
      ShipSlot     **list;
      OutfitSlotType type;
      if ( xml_isNode( node, "structure" ) ) {
         list = &ship->slots_structure;
         type = OUTFIT_SLOT_STRUCTURE;
      } else if ( xml_isNode( node, "utility" ) ) {
         list = &ship->slots_utility;
         type = OUTFIT_SLOT_UTILITY;
      } else if ( xml_isNode( node, "weapon" ) ) {
         list = &ship->slots_weapon;
         type = OUTFIT_SLOT_WEAPON;
      } else {
         WARN_AS( "ship_parse", "Ship '%s' has unknown slot node '%s'.",
                  ship->name, (const char *)node->name );
         continue;
      }
      // Arrays are created on the first slot of their kind, so a class without such slots keeps
      // null there.
      if ( *list == NULL )
         *list = array_create( ShipSlot );
      ship_parseSlot( ship, &array_grow( list ), type, node );
   }
}

static void ship_parseStats( Ship *ship, xmlNodePtr parent )
{
   // Starts at the end of the existing list, so a second stats element adds to the first rather
   // than replacing it.
   ShipStatList **tail = &ship->stats;
   while ( *tail != NULL )
      tail = &( *tail )->next;
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      xml_onlyNodes( node );
      ShipStatList *ll = ss_listFromXML( node );
      if ( ll == NULL ) {
         WARN_AS( "ship_parse", "Ship '%s' has unknown stat '%s'.", ship->name,
                  (const char *)node->name );
         continue;
      }
      *tail = ll;
      tail  = &ll->next;
   }
   // The totals are rebuilt from the whole list, not just the new entries; without the reset, a
   // second stats element would count the earlier ones twice.
   ss_statsInit( &ship->stat_values );
   ss_statsModFromList( &ship->stat_values, ship->stats );
   free( ship->stats_text );
   ship->stats_text = NULL;
   if ( ship->stats != NULL ) {
      char *buf = (char *)calloc( SHIP_STATS_TEXT, 1 );
      // The buffer is kept only when a description was written; otherwise stats_text stays null.
      // ships_free releases it.
      if ( ss_statsListDesc( ship->stats, buf, SHIP_STATS_TEXT, 0 ) > 0 )
         ship->stats_text = buf;
      else
         free( buf );
   }
}

/* One field of a figure group (movement, health, characteristics), with
 * the range its uses can carry. */
struct ShipField {
   const char *name;
   // A pointer to member, so one constant table serves every ship: ship->*field picks the figure
   // in the record being read.
   double Ship::*field;
   double      lo, least, hi; /* least: the smallest figure above 0 */
};

/* A figure within [lo, hi] that, but for 0 (as missing), is at least least. */
static double ship_figure( xmlNodePtr node, double lo, double least, double hi )
{
   // Missing content gives 0. Zero is left alone so that ship_checkMissing can still report it,
   // while a small positive value is raised: a mass of 0.3 becomes 1.
   double v = xml_getRange( node, NULL, lo, hi, 0. );
   if ( v > 0. && v < least )
      v = xml_clamp( node, "the figure", v, least, hi );
   return v;
}

/* Reads the children of a figure group, warning about unknown ones. */
static void ship_parseFigures( Ship *ship, xmlNodePtr parent,
                               const ShipField *fields, int n, const char *fmt )
{
   // A figure that appears twice takes its last value. fmt must hold two %s, for the ship's name
   // and the node's name, in that order.
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      xml_onlyNodes( node );
      int i = 0;
      // Stops at the matching row, or at n when no row has the element's name.
      while ( i < n && !xml_isNode( node, fields[i].name ) )
         i++;
      if ( i < n )
         ship->*fields[i].field = ship_figure( node, fields[i].lo, fields[i].least, fields[i].hi );
      else
         WARN_AS_FMT( "ship_parse", fmt, ship->name, (const char *)node->name );
   }
}

/* Amounts a hull has or makes are never below zero (a negative mass,
 * speed or capacity turns the arithmetic that divides by or limits with it
 * inside out); regeneration may drain.  Absorption is a percentage. */
#define SHIP_POS 0., 0., XML_FIGURE_MAX
// With a least of 0 the raise in ship_figure never applies, so small and negative rates pass
// unchanged.
#define SHIP_ANY -XML_FIGURE_MAX, 0., XML_FIGURE_MAX
// The turn rate is in degrees here; ship_parse converts it once all elements are read.
static const ShipField ship_movement[] = {
   { "thrust", &Ship::thrust, SHIP_POS },
   { "turn", &Ship::turn, SHIP_POS },
   { "speed", &Ship::speed, SHIP_POS } };
// Absorption is read as 0 to 100 and turned into a fraction at the end of ship_parse.
static const ShipField ship_health[] = {
   { "absorb", &Ship::absorb, 0., 0., 100. },
   { "armour", &Ship::armour, SHIP_POS },
   { "armour_regen", &Ship::armour_regen, SHIP_ANY },
   { "shield", &Ship::shield, SHIP_POS },
   { "shield_regen", &Ship::shield_regen, SHIP_ANY },
   { "energy", &Ship::energy, SHIP_POS },
   { "energy_regen", &Ship::energy_regen, SHIP_ANY } };
// Mass is the one figure with a least value of its own, since a tiny mass would give an enormous
// acceleration.
static const ShipField ship_characteristics[] = {
   { "mass", &Ship::mass, 0., SHIP_MASS_MIN, XML_FIGURE_MAX },
   { "cpu", &Ship::cpu, SHIP_POS },
   { "fuel", &Ship::fuel, SHIP_POS },
   { "fuel_consumption", &Ship::fuel_consumption, SHIP_POS },
   { "fuel_regen", &Ship::fuel_regen, SHIP_ANY },
   { "cargo", &Ship::cargo, SHIP_POS },
   { "rdr_range", &Ship::rdr_range, SHIP_POS },
   { "rdr_jump_range", &Ship::rdr_jump_range, SHIP_POS } };
#undef SHIP_POS
#undef SHIP_ANY

static void ship_parseTrail( Ship *ship, xmlNodePtr node )
{
   const char      *type = xml_get( node );
   // An element without text uses the trail named "default". The lookup comes before the array
   // grows, so an unknown trail leaves no unfilled entry behind.
   const TrailSpec *spec = trailSpec_getRaw( type != NULL ? type : "default" );
   if ( spec == NULL )
      return;
   if ( ship->trails == NULL )
      ship->trails = array_create( TrailMount );
   // Valid only until the array grows again, so it must not be kept. The coordinates are stored as
   // given, without the y scaling that weapon mounts get.
   TrailMount *t   = &array_grow( &ship->trails );
   t->x            = xml_getRange( node, "x", -XML_COORD_MAX, XML_COORD_MAX, 0. );
   t->y            = xml_getRange( node, "y", -XML_COORD_MAX, XML_COORD_MAX, 0. );
   t->h            = xml_getRange( node, "h", -XML_COORD_MAX, XML_COORD_MAX, 0. );
   t->always_under = xml_propInt( node, "always_under", 0 );
   t->always_over  = xml_propInt( node, "always_over", 0 );
   t->trail_spec   = spec;
}

/* Reads the collision polygons of a graphic, one per sprite.  The file's
 * root is the "polygons" list; a list wrapped in another root is read too. */
static void ship_loadPLG( Ship *ship, const char *name, int sx, int sy )
{
   std::string path = std::string( SHIP_POLYGON_PATH ) + name + ".xml";
   xmlDocPtr   doc  = NULL;
   // Polygons of an earlier graphic are dropped first, so they cannot stay paired with a new
   // sheet.
   CollPoly_freeArray( ship->polygons );
   ship->polygons = NULL;
   if ( !PHYSFS_exists( path.c_str() ) )
      WARN_AS( "ship_loadPLG",
               "%s xml collision polygon does not exist!\n"
               "                Please use the script 'polygon_from_sprite.py' if sprites are used,\n"
               "                And 'polygonSTL.py' if 3D model is used in game.\n"
               "                These files can be found in Qorv's artwork repo.",
               path.c_str() );
   else
      doc = xml_parsePhysFS( path.c_str() );
   xmlNodePtr root = ( doc != NULL ) ? xmlDocGetRootElement( doc ) : NULL;
   if ( doc != NULL && root == NULL )
      WARN_AS( "ship_loadPLG", "Malformed %s file: does not contain elements", path.c_str() );
   CollPoly_loadDoc( &ship->polygons, root, sx * sy );
   xmlFreeDoc( doc );

   // There has to be one polygon per sprite: an 8 by 8 sheet needs 64. A mismatch is only
   // reported, and the class is kept.
   if ( array_size( ship->polygons ) != sx * sy )
      WARN_AS( "ship_loadGFX",
               "Ship '%s': the number of collision polygons is wrong.\n"
               "                     npolygon = %i and sx*sy = %i",
               ship->name, array_size( ship->polygons ), sx * sy );
}

/* The GFX element: every graphic of the class from one name. */
static void ship_loadGFX( Ship *ship, xmlNodePtr node )
{
   const char *text = xml_get( node );
   if ( text == NULL ) {
      WARN_AS( "ship_parse", "Ship '%s': GFX element is NULL", ship->name );
      return;
   }
   std::string name     = text;
   // The directory is the part before the first underscore, or the whole name without one:
   // "abc_def" is looked up as gfx/ship/abc/abc_def.
   std::string base     = name.substr( 0, name.find( '_' ) );
   ship->model_size     = xml_getRange( node, "size", 0., XML_COORD_MAX, 1. );
   int         sx, sy;
   xml_getGrid( node, 8, 8, &sx, &sy );
   int         noengine = xml_propInt( node, "noengine", 0 );
   std::string dir      = "gfx/ship/" + base + "/" + name;
   // Chosen once from the hull's sheet and reused for the engine and comm images, so all three
   // need the same format.
   std::string ext      = PHYSFS_exists( ( dir + ".webp" ).c_str() ) ? ".webp" : ".png";

   std::string obj = "gfx/ship/3d/" + base + "/" + name + "/" + name + ".obj";
   // The model is loaded in addition to the sprites, which are still needed for the target and
   // store images; ship_renderAt prefers the model when there is one.
   if ( PHYSFS_exists( obj.c_str() ) ) {
      object_free( ship->model );
      ship->model = object_loadFromFile( obj.c_str() );
   }
   ship_loadSpaceImage( ship, ( dir + ext ).c_str(), sx, sy );
   // The noengine attribute skips both the load and the warning, for hulls that have no engine
   // sheet.
   if ( !noengine ) {
      std::string engine = dir + "_engine" + ext;
      ship_setTexture( &ship->gfx_engine,
                       gl_newSprite( engine.c_str(), sx, sy, TEX_MIPMAPS ) );
      if ( ship->gfx_engine == NULL )
         WARN_AS( "ship_loadGFX", "Ship '%s' does not have an engine sprite (%s).",
                  ship->name, engine.c_str() );
   }
   ship_setComm( ship, dir + "_comm" + ext );
   ship_loadPLG( ship, name.c_str(), sx, sy );
}

/* The cell of a w x h sprite sheet grid that shows the hull best: the one
 * facing down-left (225 degrees). */
static SDL_Rect ship_targetCell( int sx, int sy, int w, int h )
{
   double step  = 2. * M_PI / ( sx * sy );
   // Adding half a step rounds to the nearest sprite. With 36 sprites a step is 10 degrees, so (5
   // + 225) / 10 gives cell 23: column 5, row 3 of a 6 by 6 sheet.
   int    index = (int)( ( step / 2. + 5. * M_PI / 4. ) / step );
   // Needed for a sheet of a single sprite, where (180 + 225) / 360 gives 1, one past its only
   // cell.
   if ( index >= sx * sy )
      index %= sx * sy;
   SDL_Rect cell = { ( index % sx ) * w, ( index / sx ) * h, w, h };
   return cell;
}

/*
 * The sheet, like the targeting and store images cut from it, is decoded
 * when first drawn: a catalogue of ships held decoded (and uploaded with its
 * mipmaps) would cost far more memory and start-up time than the few ships
 * a session shows.
 */
int ship_loadSpaceImage( Ship *ship, const char *path, int sx, int sy )
{
   // Checked before anything is released, so a missing file leaves the earlier images in place.
   if ( !PHYSFS_exists( path ) ) {
      SDL_SetError( "PhysicsFS error: %s",
                    PHYSFS_getErrorByCode( PHYSFS_getLastErrorCode() ) );
      WARN( "Unable to open '%s' for reading!", path );
      return -1;
   }
   ship_setTexture( &ship->gfx_space,
                    gl_newSprite( path, sx, sy, TEX_COLLISION | TEX_MIPMAPS ) );
   // Cleared before the sheet is checked, so a failed load does not leave a target or store image
   // cut from the earlier sheet.
   ship_setTexture( &ship->gfx_target, NULL );
   ship_setTexture( &ship->gfx_store, NULL );
   if ( ship->gfx_space == NULL )
      return -1;
   // Size of one cell: a sheet 800 wide with 8 columns gives 100.
   int         w     = (int)( ship->gfx_space->w / sx );
   int         h     = (int)( ship->gfx_space->h / sy );
   SDL_Rect    cell  = ship_targetCell( sx, sy, w, h );
   std::string base  = ( ship->name != NULL ) ? ship->name : "";
   // Both images are cut from the same cell and named after the class, which is why ship_parse
   // reads the name before any graphics element.
   ship_setTexture( &ship->gfx_store,
                    gl_newImageCell( ( base + "_gfx_store" ).c_str(), path, cell.x,
                                     cell.y, w, h, SHIP_STORE_SIZE,
                                     SHIP_STORE_SIZE, TEX_FLIPPED ) );
   ship_setTexture( &ship->gfx_target,
                    gl_newImageCell( ( base + "_gfx_target" ).c_str(), path, cell.x,
                                     cell.y, w, h, w, h, TEX_FLIPPED ) );
   // Angle between neighbouring sprites in radians; 36 sprites give 10 degrees.
   ship->frame_angle = 2. * M_PI / ( sx * sy );
   return 0;
}

// Cuts the target and store images from a sheet already decoded in memory. gfx_space must be set,
// as the cell size comes from it. Returns -1 when the target surface cannot be created; a failed
// store surface only leaves gfx_store null.
int ship_genTargetGFX( Ship *ship, SDL_Surface *surface, int sx, int sy )
{
   /* Images of an earlier sheet go first: the new ones take their names. */
   ship_setTexture( &ship->gfx_target, NULL );
   ship_setTexture( &ship->gfx_store, NULL );
   int w = (int)( ship->gfx_space->w / sx );
   int h = (int)( ship->gfx_space->h / sy );
   // Without this the blits would blend the sprite with the empty surface instead of copying its
   // pixels and alpha unchanged.
   SDL_SetSurfaceBlendMode( surface, SDL_BLENDMODE_NONE );
   int          bpp    = surface->format->BitsPerPixel;
   SDL_Surface *gfx    = SDL_CreateRGBSurface( 0, w, h, bpp, 0xff, 0xff00, 0xff0000,
                                               0xff000000 );
   if ( gfx == NULL ) {
      WARN( "Unable to create ship '%s' targeting surface.", ship->name );
      return -1;
   }
   SDL_Surface *store = SDL_CreateRGBSurface( 0, SHIP_STORE_SIZE, SHIP_STORE_SIZE, bpp,
                                              0xff, 0xff00, 0xff0000, 0xff000000 );

   SDL_Rect src = ship_targetCell( sx, sy, w, h );
   SDL_Rect dst = { 0, 0, w, h };
   SDL_BlitSurface( surface, &src, gfx, &dst );
   if ( store != NULL ) {
      // SDL_BlitSurface writes the clipped result back into the destination rectangle, so each
      // blit gets its own.
      SDL_Rect src2 = src;
      // Centres the cell: a width of 100 starts at 14. A cell wider than 128 gets a negative
      // start, and SDL clips it evenly on both sides.
      SDL_Rect dst2 = { ( SHIP_STORE_SIZE - w ) / 2, ( SHIP_STORE_SIZE - h ) / 2, w, h };
      SDL_BlitSurface( surface, &src2, store, &dst2 );
      std::string sname = std::string( ship->name != NULL ? ship->name : "" ) + "_gfx_store";
      ship_setTexture( &ship->gfx_store,
                       gl_loadImagePad( sname.c_str(), store, TEX_FLIPPED,
                                        SHIP_STORE_SIZE, SHIP_STORE_SIZE, 1, 1, 1 ) );
   }
   std::string tname = std::string( ship->name != NULL ? ship->name : "" ) + "_gfx_target";
   ship_setTexture( &ship->gfx_target,
                    gl_loadImagePad( tname.c_str(), gfx, TEX_FLIPPED, w, h, 1, 1, 1 ) );
   return 0;
}

static void ship_parseOverlays( Ship *ship, xmlNodePtr parent )
{
   // Other elements are skipped silently, and an overlay that fails to load adds no entry, so the
   // array never holds null. ship_freeGfx releases each texture.
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( !xml_isNode( node, "gfx_overlay" ) )
         continue;
      Texture *t = xml_parseTexture( node, "gfx/overlays/%s", 1, 1, TEX_MIPMAPS );
      if ( t == NULL )
         continue;
      if ( ship->gfx_overlays == NULL )
         ship->gfx_overlays = array_create( Texture * );
      array_push_back( &ship->gfx_overlays, t );
   }
}

/* The graphics elements other than GFX; false for any other element. */
static bool ship_parseGfxElement( Ship *ship, xmlNodePtr node )
{
   // A graphics element with missing text still returns true: it has been recognised and reported,
   // and ship_parse should not try it against its own names.
   const char *text = xml_get( node );
   if ( xml_isNode( node, "GFX" ) )
      ship_loadGFX( ship, node );
   else if ( xml_isNode( node, "gfx_space" ) ) {
      if ( text == NULL )
         WARN_AS( "ship_parse", "Ship '%s': gfx_space element is NULL", ship->name );
      else {
         int sx, sy;
         xml_getGrid( node, 8, 8, &sx, &sy );
         ship_loadSpaceImage( ship, ( std::string( "gfx/" ) + text ).c_str(), sx, sy );
      }
   } else if ( xml_isNode( node, "gfx_engine" ) ) {
      if ( text == NULL )
         WARN_AS( "ship_parse", "Ship '%s': gfx_engine element is NULL", ship->name );
      else
         ship_setTexture( &ship->gfx_engine,
                          xml_parseTexture( node, "gfx/%s", 8, 8, TEX_MIPMAPS ) );
   } else if ( xml_isNode( node, "gfx_comm" ) ) {
      if ( text == NULL )
         WARN_AS( "ship_parse", "Ship '%s': gfx_comm element is NULL", ship->name );
      else
         ship_setComm( ship, std::string( "gfx/" ) + text );
   } else if ( xml_isNode( node, "gfx_overlays" ) )
      ship_parseOverlays( ship, node );
   else
      return false;
   return true;
}

/* Warns about each element a class cannot do without. */
static void ship_checkMissing( const Ship *s )
{
   // Zero figures count as missing, since the readers leave 0 for an absent value. That makes a
   // price of 0 warn as well. Nothing is rejected here; the class stays in the catalogue.
   const struct {
      bool        missing;
      const char *element;
   } checks[] = {
      { s->name == NULL, "name" },
      { s->base_type == NULL, "base_type" },
      { s->gfx_space == NULL || s->gfx_comm == NULL, "GFX" },
      { s->gui == NULL, "GUI" },
      { s->class_ == NULL, "class" },
      { s->rdr_scale == 0., "rdr_scale" },
      { s->price == 0, "price" },
      { s->time_mod == 0., "time_mod" },
      { s->fabricator == NULL, "fabricator" },
      { s->description == NULL, "description" },
      { s->armour == 0., "armour" },
      { s->mass == 0., "mass" },
      { s->fuel_consumption == 0., "fuel_consumption" },
      { s->rdr_range == 0., "rdr_range" },
      { s->rdr_jump_range == 0., "rdr_jump_range" },
   };
   for ( const auto &c : checks )
      if ( c.missing )
         WARN_AS( "ship_parse", "Ship '%s' missing '%s' element",
                  s->name != NULL ? s->name : "", c.element );
}

// Reads one class into temp and returns 0 even when elements are missing. The record is
// overwritten without freeing, so it must own nothing on entry.
int ship_parse( Ship *temp, xmlNodePtr parent )
{
   *temp            = Ship{};
   // Set here because only the GFX element carries a size; a class that uses gfx_space alone would
   // otherwise keep 0.
   temp->model_size = 1.;
   ss_statsInit( &temp->stat_values );
   // Read before the children, since their warnings and the names of the cut images use it.
   temp->name = xml_nodeProp( parent, "name" );
   if ( temp->name == NULL )
      WARN( "Ship in %s has invalid or no name", SHIP_DATA_PATH );

   // Elements may come in any order. The graphics reader gets the first look, and its false result
   // passes the element on to the names below.
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      xml_onlyNodes( node );
      if ( ship_parseGfxElement( temp, node ) )
         continue;
      if ( xml_isNode( node, "GUI" ) )
         ship_setText( &temp->gui, node );
      else if ( xml_isNode( node, "sound" ) ) {
         if ( xml_get( node ) != NULL )
            temp->sound = sound_get( xml_get( node ) );
      } else if ( xml_isNode( node, "base_type" ) )
         ship_setText( &temp->base_type, node );
      else if ( xml_isNode( node, "class" ) )
         ship_setText( &temp->class_, node );
      else if ( xml_isNode( node, "rdr_scale" ) )
         temp->rdr_scale = xml_getRange( node, NULL, 0., SHIP_RDR_SCALE_MAX, 0. );
      else if ( xml_isNode( node, "time_mod" ) )
         temp->time_mod = ship_figure( node, 0., SHIP_TIME_MOD_MIN, SHIP_TIME_MOD_MAX );
      else if ( xml_isNode( node, "price" ) )
         temp->price = xml_getInteger( node, NULL, -XML_PRICE_MAX, XML_PRICE_MAX, 0 );
      else if ( xml_isNode( node, "license" ) )
         ship_setText( &temp->license, node );
      else if ( xml_isNode( node, "fabricator" ) )
         ship_setText( &temp->fabricator, node );
      else if ( xml_isNode( node, "description" ) )
         ship_setText( &temp->description, node );
      else if ( xml_isNode( node, "rarity" ) )
         temp->rarity = xml_getInt( node );
      else if ( xml_isNode( node, "trail_generator" ) )
         ship_parseTrail( temp, node );
      else if ( xml_isNode( node, "movement" ) )
         ship_parseFigures( temp, node, ship_movement, SDL_arraysize( ship_movement ),
                            _( "Ship '%s' has unknown movement node '%s'." ) );
      else if ( xml_isNode( node, "health" ) )
         ship_parseFigures( temp, node, ship_health, SDL_arraysize( ship_health ),
                            _( "Ship '%s' has unknown health node '%s'." ) );
      else if ( xml_isNode( node, "characteristics" ) )
         ship_parseFigures( temp, node, ship_characteristics,
                            SDL_arraysize( ship_characteristics ),
                            _( "Ship '%s' has unknown characteristic node '%s'." ) );
      else if ( xml_isNode( node, "slots" ) )
         ship_parseSlots( temp, node );
      else if ( xml_isNode( node, "stats" ) )
         ship_parseStats( temp, node );
   }
   /* Files give percent and degrees. */
   temp->absorb *= 0.01;
   // Converted once, after the loop, so that repeated movement elements cannot scale the rate
   // twice: 90 becomes about 1.571.
   temp->turn *= M_PI / 180.;
   // Has to run before the defaults below, which would hide a missing mass or time constant from
   // it.
   ship_checkMissing( temp );
   /* A class kept without a mass or time constant still flies: a pilot's
    * acceleration divides by its mass, and its time runs by the constant
    * (none would stop the game's clock for its pilot). */
   if ( temp->mass == 0. )
      temp->mass = SHIP_MASS_MIN;
   if ( temp->time_mod == 0. )
      temp->time_mod = 1.;
   return 0;
}

/* Listing order, whichever search-path entry a name comes from. */
static int ship_cmpName( const void *a, const void *b )
{
   // qsort passes pointers to the elements, which are themselves char pointers, hence the double
   // indirection.
   return strcmp( *(const char *const *)a, *(const char *const *)b );
}

// Fills the catalogue and returns 0 even if files were skipped. An existing catalogue must be
// released with ships_free first, because its pointer is overwritten.
int ships_load( void )
{
   char **files = PHYSFS_enumerateFiles( SHIP_DATA_PATH );
   int    n     = 0;
   while ( files != NULL && files[n] != NULL )
      n++;
   qsort( files, n, sizeof( char * ), ship_cmpName );
   ship_stack = array_create_size( Ship, n );
   for ( int i = 0; i < n; i++ ) {
      // A request to quit ends the loop early; the classes read so far stay in the array, and the
      // clean-up below still runs.
      if ( load_pollQuit() )
         break;
      if ( !load_hasExtension( files[i], "xml" ) )
         continue;
      std::string path = std::string( SHIP_DATA_PATH ) + files[i];
      xmlDocPtr   doc  = xml_parsePhysFS( path.c_str() );
      if ( doc == NULL )
         continue;
      // The array grows only once the root proves to be a ship element, so a file of another kind
      // leaves no blank class.
      xmlNodePtr root = xmlDocGetRootElement( doc );
      if ( root == NULL )
         WARN( "Malformed %s file: does not contain elements", path.c_str() );
      else if ( xml_isNode( root, "ship" ) )
         ship_parse( &array_grow( &ship_stack ), root );
      // The document can go now because ship_parse keeps copies of the texts it needs.
      xmlFreeDoc( doc );
   }
   PHYSFS_freeList( files );
   array_shrink( &ship_stack );
   return 0;
}

// Draws the class at x, y facing dir: the model if there is one, else the sprite nearest to that
// direction. A class with neither draws nothing.
void ship_renderAt( const Ship *ship, double x, double y, double dir,
                    double engine_glow )
{
   if ( ship->model != NULL ) {
      object_renderPart( ship->model, x, y, dir, "body", 1.f, ship->model_size );
      object_renderPart( ship->model, x, y, dir, "engine", (float)engine_glow,
                         ship->model_size );
      return;
   }
   if ( ship->gfx_space == NULL )
      return;
   int sx, sy;
   gl_getSpriteFromDir( &sx, &sy, ship->gfx_space, dir );
   // The blend factor falls as the glow rises: a glow of 0.25 passes 0.75, and a full glow passes
   // 0.
   gl_blitSpriteInterpolateScale( ship->gfx_space, ship->gfx_engine, 1. - engine_glow,
                                  x, y, 1., 1., sx, sy, NULL );
}

/* Releases the graphics of a class. */
static void ship_freeGfx( Ship *s )
{
   object_free( s->model );
   gl_freeTexture( s->gfx_space );
   gl_freeTexture( s->gfx_engine );
   gl_freeTexture( s->gfx_target );
   gl_freeTexture( s->gfx_store );
   free( s->gfx_comm );
   // The textures have to be released one by one before the array that holds their pointers.
   for ( int j = 0; j < array_size( s->gfx_overlays ); j++ )
      gl_freeTexture( s->gfx_overlays[j] );
   array_free( s->gfx_overlays );
   CollPoly_freeArray( s->polygons );
   // Only the mounts are freed; their trail_spec pointers are borrowed from the trail catalogue.
   array_free( s->trails );
}

// Invalidates every Ship pointer handed out by the lookups, so whatever holds one must be gone by
// then. Outfits in the slots and the sound are borrowed and are not released here.
void ships_free( void )
{
   for ( int i = 0; i < array_size( ship_stack ); i++ ) {
      Ship *s = &ship_stack[i];
      free( s->name );
      free( s->description );
      free( s->gui );
      free( s->base_type );
      free( s->class_ );
      free( s->fabricator );
      free( s->license );
      free( s->stats_text );
      array_free( s->slots_structure );
      array_free( s->slots_utility );
      array_free( s->slots_weapon );
      ss_free( s->stats );
      ship_freeGfx( s );
   }
   array_free( ship_stack );
   // Keeps later lookups from following the freed array, and lets ships_load start afresh.
   ship_stack = NULL;
}
