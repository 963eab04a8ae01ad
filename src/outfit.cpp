/*
 * Outfits: the catalogue, the common part of every outfit file and the
 * release of the catalogue.  The kind readers live in outfit_kinds.cpp, the
 * queries, filters and shop order in outfit_query.cpp.
 */
#include "outfit.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <physfs.h>

#include "array.h"
#include "collision.h"
#include "gettext.h"
#include "load.h"
#include "log.h"
#include "opengl_tex.h"
#include "outfit_priv.h"
#include "qdata.h"
#include "qstring.h"
#include "qxml.h"
#include "slots.h"

// Loads each outfit file into one array and hands out pointers into it by name. outfit_load works
// in two passes: outfit_parse first fills a record per file and keeps references to other outfits
// as names, then the names become pointers once the array has stopped moving. Within a file,
// "general", "stats" and "specific" are handled in the order they stand, and the part that depends
// on the type lives in a union chosen by o->type. outfit_freeKind releases that union, both for a
// repeated "specific" and when outfit_free empties the catalogue.
#define OUTFIT_GFX_STORE "gfx/outfit/store/%s"
#define OUTFIT_GFX_OVERLAYS "gfx/overlays/%s"
#define OUTFIT_POLYGON_PATH "gfx/outfit/space_polygon/"

Outfit *outfit_stack = NULL; /* Per game data load. */

// Gives messages a printable text even for an outfit whose file has no name.
const char *outfit_name( const Outfit *o )
{
   return ( o->name != NULL ) ? o->name : "";
}

// Linear search with an exact, case-sensitive match; records without a name are passed over. The
// result points into outfit_stack, so it must not be kept while outfit_load is still adding
// outfits.
static Outfit *outfit_find( const char *name )
{
   if ( name == NULL )
      return NULL;
   for ( int i = 0; i < array_size( outfit_stack ); i++ )
      if ( outfit_stack[i].name != NULL && strcmp( outfit_stack[i].name, name ) == 0 )
         return &outfit_stack[i];
   return NULL;
}

// The quiet lookup, for callers to whom a missing outfit is no error; outfit_get does the same
// with a warning.
const Outfit *outfit_getW( const char *name )
{
   return outfit_find( name );
}

const Outfit *outfit_get( const char *name )
{
   const Outfit *o = outfit_find( name );
   if ( o == NULL )
      WARN( "Outfit '%s' not found in stack.", name != NULL ? name : "" );
   return o;
}

/* Type attribute texts and display names, by OutfitType. */
static const struct {
   // Null just for entry 0, which no file can name. The entries must stand in the order of
   // OutfitType, because the type is used directly as the index.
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

// Returns the text untranslated, for the caller to pass through gettext. A type outside the table
// falls back to entry 0 instead of reading past the array.
const char *outfit_getType( const Outfit *o )
{
   if ( o->type <= OUTFIT_TYPE_NULL || o->type >= OUTFIT_TYPE_SENTINEL )
      return outfit_types[0].name;
   return outfit_types[o->type].name;
}

const char *outfit_typeName( const Outfit *o )
{
   // A "typename" from the file wins over the name of the type; either way the text is translated
   // here.
   return _( o->type_name != NULL ? o->type_name : outfit_getType( o ) );
}

// Returns a text marked for translation but not yet translated.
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

// Untranslated like outfit_slotName; outfit_setDefaultSize shows the intended use, with the result
// passed to gettext.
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

// Ignores case. A null text gives the NA size silently, while an unknown word gives it with a
// warning.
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

// Derives the slot size from the mass, so the mass must have been read before. The limits belong
// to the smaller size: 10 is small, 30 is medium and 30.5 is large. A size already set is
// overwritten.
void outfit_setDefaultSize( Outfit *o )
{
   if ( o->mass <= 10. )
      o->slot.size = OUTFIT_SLOT_SIZE_SMALL;
   else if ( o->mass <= 30. )
      o->slot.size = OUTFIT_SLOT_SIZE_MEDIUM;
   else
      o->slot.size = OUTFIT_SLOT_SIZE_LARGE;
   WARN( "Outfit '%s' has implicit slot size, setting to '%s'.",
         outfit_name( o ), _( outfit_slotSizeName( o->slot.size ) ) );
}

// Stores the text of an element in a field the outfit owns. When the element is repeated, the last
// one wins and the old text is freed. func is the function name the warning is reported under.
void outfit_setText( char **field, xmlNodePtr node, const char *func )
{
   char *text = xml_getStrd( node );
   if ( *field != NULL ) {
      // The old text is printed here, so it can be freed only afterwards.
      WARN_AS( func, "Node '%s' already loaded and being replaced from '%s' to '%s'",
               (const char *)node->name, *field, text != NULL ? text : "" );
      free( *field );
   }
   *field = text;
}

// Returns 1 when the node is a stat modifier and 0 when it is not, which lets the caller report
// unknown elements.
int outfit_addStat( Outfit *o, xmlNodePtr node )
{
   ShipStatList *ll = ss_listFromXML( node );
   if ( ll == NULL )
      return 0;
   /* Every modifier of the file applies, in document order, whichever
    * element it came from. */
   ShipStatList **tail = &o->stats;
   // Walks to the null link at the end. For an outfit without stats that link is o->stats itself,
   // so the empty list needs no special case.
   while ( *tail != NULL )
      tail = &( *tail )->next;
   *tail = ll;
   return 1;
}

// Adds a part that grows in step with the mass and one that grows with its power of 2/3. The mass
// must not be negative. A mass of 1 gives about 287,600.
double outfit_heatCapacity( double mass )
{
   double x = 1000. * mass;
   // The lower bound of 1 keeps the capacity above zero for an outfit without mass: mass 0 gives
   // 269.5, so code dividing by it stays defined.
   return 269.5 * fmax( x, 1. ) +
          186610.6036232337 * pow( 3.029599170531003e-05 * x, 2. / 3. );
}

/* Reads the "slot" element of "general". */
static void outfit_parseSlot( Outfit *o, xmlNodePtr node )
{
   // An empty or unknown text leaves slot.type as it was. On a fresh outfit that is
   // OUTFIT_SLOT_NULL, which the check at the end of outfit_parse then picks up.
   const char *text = xml_get( node );
   if ( text == NULL )
      WARN_AS( "outfit_parse", "Outfit '%s' has an slot type invalid.", outfit_name( o ) );
   else if ( strcmp( text, "structure" ) == 0 )
      o->slot.type = OUTFIT_SLOT_STRUCTURE;
   else if ( strcmp( text, "utility" ) == 0 )
      o->slot.type = OUTFIT_SLOT_UTILITY;
   else if ( strcmp( text, "weapon" ) == 0 )
      o->slot.type = OUTFIT_SLOT_WEAPON;
   else
      WARN_AS( "outfit_parse", "Outfit '%s' has unknown slot type '%s'.",
               outfit_name( o ), text );
   // The attribute text is a copy owned here; the outfit keeps only what sp_get returns for it.
   char *prop   = xml_nodeProp( node, "prop" );
   o->slot.spid = sp_get( prop );
   free( prop );
}

/* Reads the "gfx_overlays" element. */
static void outfit_parseOverlays( Outfit *o, xmlNodePtr parent )
{
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( !xml_isNode( node, "gfx_overlay" ) )
         continue;
      Texture *t = xml_parseTexture( node, OUTFIT_GFX_OVERLAYS, 1, 1, TEX_MIPMAPS );
      // An overlay that cannot be loaded is skipped, so the array holds no null textures.
      if ( t == NULL )
         continue;
      // Created with the first overlay. An outfit without overlays keeps a null array, and a
      // second "gfx_overlays" element adds to the first.
      if ( o->gfx_overlays == NULL )
         o->gfx_overlays = array_create( Texture * );
      array_push_back( &o->gfx_overlays, t );
   }
}

/* Reads the "general" element: the part every outfit shares. */
static void outfit_parseGeneral( Outfit *o, xmlNodePtr parent, char **desc_extra )
{
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "slot" ) )
         outfit_parseSlot( o, node );
      else if ( xml_isNode( node, "size" ) )
         o->slot.size = outfit_toSlotSize( xml_get( node ) );
      else if ( xml_isNode( node, "mass" ) )
         /* A negative mass has no heat capacity: its power of 2/3 is no number. */
         o->mass = xml_getRange( node, NULL, 0., XML_FIGURE_MAX, 0. );
      else if ( xml_isNode( node, "cpu" ) )
         o->cpu = xml_getFigure( node );
      else if ( xml_isNode( node, "price" ) )
         o->price = xml_getInteger( node, NULL, -XML_PRICE_MAX, XML_PRICE_MAX, 0 );
      else if ( xml_isNode( node, "license" ) )
         outfit_setText( &o->license, node, "outfit_parse" );
      else if ( xml_isNode( node, "limit" ) )
         outfit_setText( &o->limit, node, "outfit_parse" );
      else if ( xml_isNode( node, "rarity" ) )
         o->rarity = xml_getInt( node );
      else if ( xml_isNode( node, "unique" ) )
         o->flags |= OUTFIT_PROP_UNIQUE;
      else if ( xml_isNode( node, "desc_extra" ) )
         outfit_setText( desc_extra, node, "outfit_parse" );
      else if ( xml_isNode( node, "typename" ) )
         outfit_setText( &o->type_name, node, "outfit_parse" );
      else if ( xml_isNode( node, "priority" ) )
         o->priority = xml_getInt( node );
      else if ( xml_isNode( node, "description" ) )
         outfit_setText( &o->description, node, "outfit_parse" );
      else if ( xml_isNode( node, "gfx_store" ) ) {
         // Frees the texture of an earlier "gfx_store" before the pointer is replaced, so a
         // repeated element does not leak it.
         gl_freeTexture( o->gfx_store );
         o->gfx_store = xml_parseTexture( node, OUTFIT_GFX_STORE, 1, 1, TEX_MIPMAPS );
      } else if ( xml_isNode( node, "gfx_overlays" ) )
         outfit_parseOverlays( o, node );
      else
         WARN_AS( "outfit_parse", "Outfit '%s' has unknown general node '%s'",
                  outfit_name( o ), (const char *)node->name );
   }
}

/* Appends the stat modifiers of a "stats" element. */
static void outfit_parseStats( Outfit *o, xmlNodePtr parent )
{
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( !outfit_addStat( o, node ) )
         WARN_AS( "outfit_parse", "Outfit '%s' has unknown node '%s'", outfit_name( o ),
                  (const char *)node->name );
   }
}

/* The type an attribute text names (any case), 0 with a warning otherwise. */
static OutfitType outfit_strToOutfitType( const char *s )
{
   // Starts at 1 because entry 0 has a null attribute text, which strcasecmp must not be given.
   for ( int i = 1; i < OUTFIT_TYPE_SENTINEL; i++ )
      if ( strcasecmp( s, outfit_types[i].attr ) == 0 )
         return (OutfitType)i;
   WARN( "Invalid outfit type: '%s'", s );
   return OUTFIT_TYPE_NULL;
}

/* Reads the "specific" element: its attributes, then the kind part. */
static void outfit_freeKind( Outfit *o );

// Reads the attributes common to all types, then leaves the rest to outfit_parseKind. The old
// union must be released while o->type still describes it, which is why the type is replaced only
// after outfit_freeKind.
static void outfit_parseSpecific( Outfit *o, xmlNodePtr node )
{
   /* A second "specific" replaces the first kind part. */
   outfit_freeKind( o );
   // Clears the pointers just freed. Zeroed contents also mean that the new type starts without
   // leftovers of the old one.
   o->u = {};
   char *type = xml_nodeProp( node, "type" );
   if ( type == NULL )
      ERR_AS( "outfit_parse", "Outfit '%s' element 'specific' missing property 'type'",
              outfit_name( o ) );
   o->type = outfit_strToOutfitType( type );
   free( type );
   if ( xml_propInt( node, "secondary", 0 ) != 0 )
      o->flags |= OUTFIT_PROP_WEAP_SECONDARY;
   int g = xml_propInt( node, "group", -1 );
   // Groups run from 0 to 9: 12 is reported and becomes 9. A missing attribute gives -1, which
   // leaves the group as it was.
   if ( g > 9 ) {
      WARN_AS( "outfit_parse", "Outfit '%s' has group '%d', should be in the 0–%d range",
               outfit_name( o ), g, 9 );
      g = 9;
   }
   if ( g >= 0 )
      o->group = g;
   // Without a type there is no way to tell which union member applies, so the kind part stays
   // zeroed.
   if ( o->type == OUTFIT_TYPE_NULL ) {
      WARN_AS( "outfit_parse", "Outfit '%s' is of type NONE", outfit_name( o ) );
      return;
   }
   outfit_parseKind( o, node );
}

/* Adds the stat lines and the extra text to a summary the kind reader made. */
static void outfit_completeSummary( Outfit *o, char **desc_extra )
{
   // Without a summary there is nothing to add to. The extra text is then left for outfit_parse to
   // free.
   if ( o->summary == NULL )
      return;
   // l is the length written so far: each piece starts at summary[l] and has OUTFIT_SUMMARY_MAX -
   // l bytes left. The kind reader must therefore have allocated the full OUTFIT_SUMMARY_MAX.
   int l = strlen( o->summary );
   l += ss_statsListDesc( o->stats, &o->summary[l], OUTFIT_SUMMARY_MAX - l, 1 );
   if ( *desc_extra != NULL ) {
      scnprintf( &o->summary[l], OUTFIT_SUMMARY_MAX - l, "\n%s", _( *desc_extra ) );
      // Freed and set to null, so the free at the end of outfit_parse does nothing and a second
      // "specific" does not add the text again.
      free( *desc_extra );
      *desc_extra = NULL;
   }
}

// Fills o from one file and returns 0, or -1 when the document cannot be read. In that case o has
// not been written to, so the caller has to discard the record.
int outfit_parse( Outfit *o, const char *path )
{
   xmlDocPtr doc = xml_parsePhysFS( path );
   if ( doc == NULL )
      return -1;
   xmlNodePtr parent = xmlDocGetRootElement( doc );
   if ( parent == NULL )
      ERR( "Malformed '%s' file: does not contain elements", OUTFIT_DATA_PATH );

   *o         = Outfit{};
   char *extra = NULL;
   // Read before the children, because nearly all messages below name the outfit.
   o->name    = xml_nodeProp( parent, "name" );
   if ( o->name == NULL )
      WARN( "Outfit in %s has invalid or no name", OUTFIT_DATA_PATH );
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "general" ) )
         outfit_parseGeneral( o, node, &extra );
      else if ( xml_isNode( node, "stats" ) )
         outfit_parseStats( o, node );
      else if ( xml_isNode( node, "specific" ) ) {
         outfit_parseSpecific( o, node );
         // The summary takes in the stats and extra text read up to this point, so "general" and
         // "stats" have to stand before "specific" in the file to appear in it.
         outfit_completeSummary( o, &extra );
      } else
         WARN( "Outfit '%s' has unknown node '%s'", outfit_name( o ),
               (const char *)node->name );
   }
   free( extra );
   xmlFreeDoc( doc );

   if ( o->name == NULL )
      OUTFIT_MISSING( "outfit_parse", o, "name" );
   // A slot type still at its initial value means that no valid "slot" was read. Outfits with the
   // NA slot type take up no sized slot, so the size is required just for the others.
   if ( o->slot.type == OUTFIT_SLOT_NULL )
      OUTFIT_MISSING( "outfit_parse", o, "slot" );
   else if ( o->slot.type != OUTFIT_SLOT_NA && o->slot.size == OUTFIT_SLOT_SIZE_NA )
      OUTFIT_MISSING( "outfit_parse", o, "size" );
   if ( o->gfx_store == NULL )
      OUTFIT_MISSING( "outfit_parse", o, "gfx_store" );
   if ( o->type == OUTFIT_TYPE_NULL )
      OUTFIT_MISSING( "outfit_parse", o, "type" );
   if ( o->description == NULL )
      OUTFIT_MISSING( "outfit_parse", o, "description" );
   return 0;
}

/* Whether a listed name is an outfit file: the text after its last full
 * stop is exactly "xml". */
static int outfit_isFile( const char *path )
{
   if ( strlen( path ) < 2 )
      return 0;
   // The last full stop decides: "bolt.xml" passes, while "bolt.xml.bak" and "bolt.XML" do not.
   const char *dot = strrchr( path, '.' );
   return dot != NULL && strcmp( dot + 1, "xml" ) == 0;
}

// Builds the catalogue in two passes and returns 0. A request to quit ends either loop early and
// leaves the outfits read so far in the array.
int outfit_load( void )
{
   outfit_stack = array_create( Outfit );
   char **files = qdata_listRecursive( OUTFIT_DATA_PATH );
   for ( int i = 0; i < array_size( files ); i++ ) {
      if ( load_pollQuit() )
         break;
      if ( !outfit_isFile( files[i] ) )
         continue;
      // Growing may move the whole array, so o is valid just for this round. This is also why
      // outfits cannot store pointers to each other yet.
      Outfit *o = &array_grow( &outfit_stack );
      // The failed record is the last one, so erasing it moves no other outfit.
      if ( outfit_parse( o, files[i] ) != 0 )
         array_erase( &outfit_stack, o, o + 1 );
   }
   qdata_listFree( files );
   // Shrinking can move the array as well, so it has to happen before the links below are made.
   array_shrink( &outfit_stack );

   /* Launchers and fighter bays name what they use: link them now that all
    * exist. */
   for ( int i = 0; i < array_size( outfit_stack ); i++ ) {
      if ( load_pollQuit() )
         break;
      Outfit *o = &outfit_stack[i];
      if ( outfit_isLauncher( o ) ) {
         // The link points into outfit_stack and owns nothing. A name that is not found gives null
         // and a warning from outfit_get; a launcher without a name gives null silently.
         o->u.lau.ammo = ( o->u.lau.ammo_name != NULL ) ? outfit_get( o->u.lau.ammo_name ) : NULL;
         // Called after the link is set, so that the ammunition is known when the description is
         // made.
         outfit_launcherDesc( o );
      } else if ( o->type == OUTFIT_TYPE_FIGHTER_BAY )
         o->u.bay.ammo = ( o->u.bay.ammo_name != NULL ) ? outfit_get( o->u.bay.ammo_name ) : NULL;
   }
   return 0;
}

// Loads the collision polygons for an outfit's space graphic, found by name under
// OUTFIT_POLYGON_PATH. Every path returns 0; when the file is missing or unreadable, the polygons
// stay as they were.
int outfit_loadPLG( Outfit *o, const char *name, int bolt )
{
   char path[PATH_MAX];
   scnprintf( path, sizeof( path ), "%s%s.xml", OUTFIT_POLYGON_PATH, name );
   if ( !PHYSFS_exists( path ) ) {
      WARN( "%s xml collision polygon does not exist!\n"
            "                Please use the script 'polygon_from_sprite.py' "
            "that can be found in Qorv's artwork repo.",
            path );
      return 0;
   }
   xmlDocPtr doc = xml_parsePhysFS( path );
   if ( doc == NULL )
      return 0;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( root == NULL ) {
      WARN( "Malformed %s file: does not contain elements", path );
      xmlFreeDoc( doc );
      return 0;
   }
   // bolt chooses the union member and must agree with the type of the outfit, or the pointer
   // would overwrite part of another kind's data.
   CollPoly **polygons = bolt ? &o->u.blt.polygons : &o->u.amm.polygons;
   CollPoly_loadDoc( polygons, root, 36 );
   xmlFreeDoc( doc );
   return 0;
}

/* Releases what the kind part of an outfit holds. */
static void outfit_freeKind( Outfit *o )
{
   // The type says which union member is live, so reading any other one would treat foreign bytes
   // as pointers. Types that end in the default case have nothing released here.
   switch ( o->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_TURRET_BOLT:
      gl_freeTexture( o->u.blt.gfx_space );
      gl_freeTexture( o->u.blt.gfx_end );
      CollPoly_freeArray( o->u.blt.polygons );
      break;
   case OUTFIT_TYPE_AMMO:
      gl_freeTexture( o->u.amm.gfx_space );
      CollPoly_freeArray( o->u.amm.polygons );
      break;
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER:
      // Only the name is owned. The linked ammunition is another record of outfit_stack, which
      // outfit_free releases in its own turn.
      free( o->u.lau.ammo_name );
      break;
   case OUTFIT_TYPE_FIGHTER_BAY:
      free( o->u.bay.ammo_name );
      break;
   case OUTFIT_TYPE_FIGHTER:
      free( o->u.ftr.ship );
      break;
   case OUTFIT_TYPE_MAP:
      outfit_freeMap( o->u.map );
      o->u.map = NULL;
      break;
   case OUTFIT_TYPE_MODIFICATION:
      // QLUA_NOREF marks an outfit without a Lua environment; the field returns to it so that the
      // environment is not freed twice.
      if ( o->u.mod.env != QLUA_NOREF )
         qlua_freeEnv( o->u.mod.env );
      o->u.mod.env = QLUA_NOREF;
      break;
   default:
      break;
   }
}

// Releases each outfit and then the array. Links between outfits are not followed, so the order
// does not matter, but pointers from outfit_get are invalid afterwards.
void outfit_free( void )
{
   for ( int i = 0; i < array_size( outfit_stack ); i++ ) {
      Outfit *o = &outfit_stack[i];
      outfit_freeKind( o );
      ss_free( o->stats );
      free( o->type_name );
      free( o->description );
      free( o->limit );
      free( o->summary );
      free( o->license );
      free( o->name );
      gl_freeTexture( o->gfx_store );
      for ( int j = 0; j < array_size( o->gfx_overlays ); j++ )
         gl_freeTexture( o->gfx_overlays[j] );
      array_free( o->gfx_overlays );
   }
   array_free( outfit_stack );
   // With a null array, lookups find nothing until outfit_load builds a new one.
   outfit_stack = NULL;
}
