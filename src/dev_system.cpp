/*
 * The editors' star-system and planet files, and the editors' output
 * directories.
 */
#include "dev_system.h"

#include <math.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "commodity.h"
#include "conf.h"
#include "faction.h"
#include "log.h"
#include "outfit.h"
#include "qxml.h"
#include "ship.h"
#include "tech.h"
#include "uniedit.h"

// Writes star systems and planets as XML and works out which host file each belongs in. A save
// builds the whole document in memory, ends it, derives the path from the object's name and only
// then touches the disk, so a failed build leaves the existing file alone. Paths are made in
// layers: the configured directory, then a checked bare name, then the filtered object name with
// its extension. Lists of planets and jumps are sorted by name through temporary pointer arrays,
// which keeps the output independent of the order in memory. Values equal to a default are mostly
// left out.
#define DEV_JUMP_RADIUS 200.
// In degrees, whereas nebu_hue is a fraction of the full circle; the two are compared after
// multiplying by 360.
#define DEV_NEBULA_HUE  260.

// Any kind other than the system and asset ones falls through to the map directory. The contents
// of buf count only when 0 is returned.
int dsys_dir( DevDir kind, char buf[QFILE_PATH_MAX] )
{
   const char *conf_dir = ( kind == DEV_DIR_SYS )     ? conf.dev_save_sys
                          : ( kind == DEV_DIR_ASSET ) ? conf.dev_save_asset
                                                      : conf.dev_save_map;
   if ( conf_dir == NULL || conf_dir[0] == '\0' )
      return -1;
   int n;
   if ( conf_dir[0] == '/' )
      n = snprintf( buf, QFILE_PATH_MAX, "%s", conf_dir );
   else {
      /* Relative directories hang below the write directory, never below
       * wherever the program happened to be started. */
      const char *wd = PHYSFS_getWriteDir();
      if ( wd == NULL )
         return -1;
      n = qfile_concatPaths( buf, wd, conf_dir );
   }
   // n is the length the full path needs, so a value of QFILE_PATH_MAX or more means that it was
   // cut short.
   if ( n < 0 || n >= QFILE_PATH_MAX )
      return -1;
   // Callers add their own "/". The bound n > 1 keeps the root directory: "/a/b//" becomes "/a/b",
   // but "/" stays "/".
   while ( n > 1 && buf[n - 1] == '/' )
      buf[--n] = '\0';
   return 0;
}

// Two dots are refused anywhere in the name, so "a..b" fails too, while "a.b" passes.
int dsys_isBareName( const char *name )
{
   if ( name == NULL || name[0] == '\0' || strchr( name, '/' ) != NULL ||
        strchr( name, '\\' ) != NULL || strstr( name, ".." ) != NULL ||
        strcmp( name, "." ) == 0 )
      return 0;
   return 1;
}

// The name is checked before the directory is looked up, so nothing is joined to a path unless it
// is a single component.
int dsys_filePath( DevDir kind, const char *name, char buf[QFILE_PATH_MAX] )
{
   if ( !dsys_isBareName( name ) ) {
      WARN( "'%s' is not a plain file name.", ( name != NULL ) ? name : "" );
      return -1;
   }
   char dir[QFILE_PATH_MAX];
   if ( dsys_dir( kind, dir ) < 0 ) {
      WARN( "No editor output directory for '%s'.", name );
      return -1;
   }
   int n = snprintf( buf, QFILE_PATH_MAX, "%s/%s", dir, name );
   if ( n < 0 || n >= QFILE_PATH_MAX ) {
      WARN( "Path for '%s' is too long.", name );
      return -1;
   }
   return 0;
}

// The filtered name is a heap string that has to be freed on both ways out.
int dsys_objectPath( DevDir kind, const char *name, char buf[QFILE_PATH_MAX] )
{
   char *file = uniedit_nameFilter( name );
   if ( file[0] == '\0' ) {
      WARN( "The name '%s' gives no file name.", ( name != NULL ) ? name : "" );
      free( file );
      return -1;
   }
   char fname[QFILE_PATH_MAX];
   // A name too long for fname is cut to QFILE_PATH_MAX - 1 characters. Adding the directory and
   // "/" then exceeds the limit, so dsys_filePath refuses it and no shortened file name is ever
   // used.
   snprintf( fname, sizeof( fname ), "%s.xml", file );
   free( file );
   return dsys_filePath( kind, fname, buf );
}

// The result starts at -2 or -1, and the loop runs only while it is -1, so an empty file form
// skips the search and the first clash ends it. *same is rewritten for each object compared and
// means something only when an index is returned.
int dsys_nameClash( const char *name, int n, const char *( *nameAt )( int i ),
                    int self, int *same )
{
   char *file = uniedit_nameFilter( name );
   int   ret  = ( file[0] == '\0' ) ? -2 : -1;
   for ( int i = 0; ret == -1 && i < n; i++ ) {
      const char *other = nameAt( i );
      if ( i == self || other == NULL )
         continue;
      /* Two objects sharing a file would overwrite each other. */
      char *ofile = uniedit_nameFilter( other );
      *same       = ( strcmp( other, name ) == 0 );
      // Either match is a clash: equal names, or different names that filter to the same file
      // name.
      if ( *same || strcmp( ofile, file ) == 0 )
         ret = i;
      free( ofile );
   }
   free( file );
   return ret;
}

// Only the file's location changes here; the name stored inside it stays the old one until the
// object is saved again. On POSIX, rename replaces an existing target, so a clash should be ruled
// out with dsys_nameClash beforehand. If either path cannot be made, the move is skipped but the
// object is still renamed in memory.
void dsys_rename( DevDir kind, char **field, const char *name, char **names )
{
   char oldpath[QFILE_PATH_MAX], newpath[QFILE_PATH_MAX];
   if ( dsys_objectPath( kind, *field, oldpath ) == 0 &&
        dsys_objectPath( kind, name, newpath ) == 0 )
      rename( oldpath, newpath ); /* A file never written is no error. */
   char *old = *field;
   *field    = strdup( name );
   // Entries are matched by pointer, not by text, so an equal name stored elsewhere is left alone.
   // The old string must stay allocated until this loop is done and the new copy is made, since
   // name itself may point into it.
   for ( int i = 0; i < array_size( names ); i++ )
      if ( names[i] == old )
         names[i] = *field;
   free( old );
}

int dsys_saveDoc( xmlDocPtr doc, const char *path )
{
   /* The directory may not exist yet on a first save. */
   char dir[QFILE_PATH_MAX];
   snprintf( dir, sizeof( dir ), "%s", path );
   char *slash = strrchr( dir, '/' );
   // The test against dir skips files directly below the root, where cutting at the slash would
   // leave an empty path.
   if ( slash != NULL && slash != dir ) {
      *slash = '\0';
      mkpath( dir );
   }
   if ( xmlSaveFileEnc( path, doc, "UTF-8" ) < 0 ) {
      WARNR( "Failed writing '%s'!", path );
      return -1;
   }
   return 0;
}

/* A fresh in-memory document writer, or null after the warning. */
static xmlTextWriterPtr dsys_writer( xmlDocPtr *doc )
{
   // The writer fills *doc, which stays a separate object that the caller has to release;
   // dsys_finish does that.
   xmlTextWriterPtr w = xmlNewTextWriterDoc( doc, 0 );
   if ( w == NULL )
      WARNR( "testXmlwriterDoc: Error creating the xml writer" );
   return w;
}

/* Ends the document and saves it to the object's file. */
static int dsys_finish( xmlTextWriterPtr w, xmlDocPtr doc, DevDir kind,
                        const char *name )
{
   /* A document that failed to build replaces no file. */
   int  ret = xmlw_finish( w );
   char path[QFILE_PATH_MAX];
   // Each step runs only if the one before gave 0, and the document is freed whatever the outcome.
   if ( ret == 0 )
      ret = dsys_objectPath( kind, name, path );
   if ( ret == 0 )
      ret = dsys_saveDoc( doc, path );
   xmlFreeDoc( doc );
   return ret;
}

// qsort passes pointers to the array's elements, which are pointers themselves, hence the double
// indirection.
int dsys_compPlanet( const void *a, const void *b )
{
   const Planet *pa = *(const Planet *const *)a;
   const Planet *pb = *(const Planet *const *)b;
   return strcmp( pa->name, pb->name );
}

// Reads the target without a check, so jumps that have none must be filtered out before sorting.
int dsys_compJump( const void *a, const void *b )
{
   const JumpPoint *ja = *(const JumpPoint *const *)a;
   const JumpPoint *jb = *(const JumpPoint *const *)b;
   return strcmp( ja->target->name, jb->target->name );
}

// Position as attributes, the form used for jumps, asteroid fields and exclusions.
static void dsys_writePosAttr( xmlTextWriterPtr w, const Vec2 *pos )
{
   xmlw_startElem( w, "pos" );
   xmlw_attr( w, "x", "%f", pos->x );
   xmlw_attr( w, "y", "%f", pos->y );
   xmlw_endElem( w );
}

// Position as child elements, the form used for systems and planets.
static void dsys_writePosChildren( xmlTextWriterPtr w, const Vec2 *pos )
{
   xmlw_startElem( w, "pos" );
   xmlw_elem( w, "x", "%f", pos->x );
   xmlw_elem( w, "y", "%f", pos->y );
   xmlw_endElem( w );
}

/* The radar-range modifier as the files hold it: a percentage change. */
static void dsys_writeRdr( xmlTextWriterPtr w, double mod )
{
   // A factor of 1.25 is written as 25 and 0.5 as -50; exactly 1 means no change and writes
   // nothing.
   if ( mod != 1. )
      xmlw_elem( w, "rdr_range_mod", "%f", ( mod - 1. ) * 100. );
}

static void dsys_writeGeneral( xmlTextWriterPtr w, const StarSystem *sys )
{
   xmlw_startElem( w, "general" );
   if ( sys->background != NULL )
      xmlw_elem( w, "background", "%s", sys->background );
   if ( sys->features != NULL )
      xmlw_elem( w, "features", "%s", sys->features );
   xmlw_elem( w, "radius", "%f", sys->radius );
   xmlw_elem( w, "stars", "%d", sys->stars );
   dsys_writeRdr( w, sys->rdr_range_mod );
   xmlw_startElem( w, "nebula" );
   xmlw_attr( w, "volatility", "%f", sys->nebu_volatility );
   // The tolerance absorbs rounding in the conversion to degrees. A stored hue of 0.5 gives 180
   // and is written, while 260/360 counts as the default and is left out.
   if ( fabs( 360. * sys->nebu_hue - DEV_NEBULA_HUE ) > 1e-5 )
      xmlw_attr( w, "hue", "%f", 360. * sys->nebu_hue );
   // The density is the element's text, so it follows the attributes: the writer can't add an
   // attribute once content has begun.
   xmlw_str( w, "%f", sys->nebu_density );
   xmlw_endElem( w );
   xmlw_endElem( w );
}

// Sorts pointers into sys->jumps, so the system's own order is untouched. The pointers hold only
// as long as that array is neither grown nor freed.
static void dsys_writeJumps( xmlTextWriterPtr w, const StarSystem *sys )
{
   const JumpPoint **jumps = array_create( const JumpPoint * );
   for ( int i = 0; i < array_size( sys->jumps ); i++ )
      if ( sys->jumps[i].target != NULL )
         array_push_back( &jumps, &sys->jumps[i] );
   qsort( jumps, array_size( jumps ), sizeof( jumps[0] ), dsys_compJump );

   static const struct {
      unsigned int flag;
      const char  *name;
   } flags[] = {
      { JP_HIDDEN, "hidden" },
      { JP_EXITONLY, "exitonly" },
      { JP_EXPRESS, "express" },
      { JP_LONGRANGE, "longrange" },
   };
   xmlw_startElem( w, "jumps" );
   for ( int i = 0; i < array_size( jumps ); i++ ) {
      const JumpPoint *jp = jumps[i];
      xmlw_startElem( w, "jump" );
      xmlw_attr( w, "target", "%s", jp->target->name );
      // An automatically placed jump records just the marker, so its current coordinates are not
      // kept in the file.
      if ( jp_isFlag( jp, JP_AUTOPOS ) )
         xmlw_elemEmpty( w, "autopos" );
      else
         dsys_writePosAttr( w, &jp->pos );
      if ( jp->radius != DEV_JUMP_RADIUS )
         xmlw_elem( w, "radius", "%f", jp->radius );
      for ( const auto &f : flags )
         if ( jp_isFlag( jp, f.flag ) )
            xmlw_elemEmpty( w, f.name );
      dsys_writeRdr( w, jp->rdr_range_mod );
      xmlw_endElem( w );
   }
   xmlw_endElem( w );
   array_free( jumps );
}

// A system with neither fields nor exclusions gets no "asteroids" element at all.
static void dsys_writeAsteroids( xmlTextWriterPtr w, const StarSystem *sys )
{
   if ( array_size( sys->asteroids ) == 0 && array_size( sys->astexclude ) == 0 )
      return;
   xmlw_startElem( w, "asteroids" );
   for ( int i = 0; i < array_size( sys->asteroids ); i++ ) {
      const AsteroidField *a = &sys->asteroids[i];
      xmlw_startElem( w, "asteroid" );
      /* A field of the first type alone is what the reader gives a field
       * without types, so nothing is written for it. */
      if ( !( a->ntype == 1 && a->type[0] == 0 ) )
         for ( int k = 0; k < a->ntype; k++ )
            xmlw_elem( w, "type", "%s", asteroid_types[a->type[k]].name );
      // The type entries above are indices into asteroid_types and are written by name. A field
      // with types 0 and 2 lists both, because the shortcut covers type 0 only when it stands
      // alone.
      xmlw_elem( w, "radius", "%f", a->radius );
      dsys_writePosAttr( w, &a->pos );
      xmlw_elem( w, "density", "%f", a->density );
      xmlw_endElem( w );
   }
   for ( int i = 0; i < array_size( sys->astexclude ); i++ ) {
      const AsteroidExclusion *e = &sys->astexclude[i];
      xmlw_startElem( w, "exclusion" );
      xmlw_elem( w, "radius", "%f", e->radius );
      dsys_writePosAttr( w, &e->pos );
      xmlw_endElem( w );
   }
   xmlw_endElem( w );
}

// Children are written in a fixed sequence, and each start must be matched by an end before
// dsys_finish is called.
int dsys_saveSystem( StarSystem *sys )
{
   xmlDocPtr        doc;
   xmlTextWriterPtr w = dsys_writer( &doc );
   if ( w == NULL )
      return -1;
   // This may change the system, so it runs before any of its data is written, and after the
   // writer check so that an early failure leaves the system as it was.
   system_reconstructJumps( sys );

   xmlw_start( w );
   xmlw_startElem( w, "ssys" );
   xmlw_attr( w, "name", "%s", sys->name );
   dsys_writeGeneral( w, sys );
   dsys_writePosChildren( w, &sys->pos );

   // A sorted copy of the pointers; the planets themselves are neither moved nor owned by it.
   Planet **planets = array_create( Planet * );
   for ( int i = 0; i < array_size( sys->planets ); i++ )
      array_push_back( &planets, sys->planets[i] );
   qsort( planets, array_size( planets ), sizeof( planets[0] ), dsys_compPlanet );
   xmlw_startElem( w, "assets" );
   for ( int i = 0; i < array_size( planets ); i++ )
      xmlw_elem( w, "asset", "%s", planets[i]->name );
   xmlw_endElem( w );
   array_free( planets );

   dsys_writeJumps( w, sys );
   dsys_writeAsteroids( w, sys );
   xmlw_endElem( w ); /* "ssys" */
   return dsys_finish( w, doc, DEV_DIR_SYS, sys->name );
}

// Landing is handled apart from the table because its element can carry the name of a land
// function as text.
static void dpl_writeServices( xmlTextWriterPtr w, const Planet *p )
{
   static const struct {
      unsigned int svc;
      const char  *name;
   } services[] = {
      { PLANET_SERVICE_REFUEL, "refuel" },
      { PLANET_SERVICE_BAR, "bar" },
      { PLANET_SERVICE_MISSIONS, "missions" },
      { PLANET_SERVICE_COMMODITY, "commodity" },
      { PLANET_SERVICE_OUTFITS, "outfits" },
      { PLANET_SERVICE_SHIPYARD, "shipyard" },
      { PLANET_SERVICE_BLACKMARKET, "blackmarket" },
   };
   /* Every one of these makes the reader mark the planet inhabited. */
   const unsigned int inhabiting =
      PLANET_SERVICE_REFUEL | PLANET_SERVICE_BAR | PLANET_SERVICE_MISSIONS |
      PLANET_SERVICE_COMMODITY | PLANET_SERVICE_OUTFITS | PLANET_SERVICE_SHIPYARD;

   xmlw_startElem( w, "services" );
   if ( planet_hasService( p, PLANET_SERVICE_LAND ) ) {
      if ( p->land_func != NULL )
         xmlw_elem( w, "land", "%s", p->land_func );
      else
         xmlw_elemEmpty( w, "land" );
   }
   for ( const auto &s : services )
      if ( planet_hasService( p, s.svc ) )
         xmlw_elemEmpty( w, s.name );
   if ( planet_isFlag( p, PLANET_NOMISNSPAWN ) )
      xmlw_elemEmpty( w, "nomissionspawn" );
   // Keeps a population of 0 through a reload: a planet with refuelling and nobody living there
   // gets "uninhabited". A black market alone does not call for it, as that service is not in the
   // mask.
   if ( ( p->services & inhabiting ) && p->population == 0 )
      xmlw_elemEmpty( w, "uninhabited" );
   xmlw_endElem( w );
}

static void dpl_writeGeneral( xmlTextWriterPtr w, const Planet *p )
{
   int land = planet_hasService( p, PLANET_SERVICE_LAND ) != 0;
   xmlw_startElem( w, "general" );
   xmlw_elem( w, "class", "%s", ( p->class_ != NULL ) ? p->class_ : "" );
   xmlw_elem( w, "population", "%lu", (unsigned long)p->population );
   dsys_writeRdr( w, p->rdr_range_mod );
   dpl_writeServices( w, p );
   // The list is written even when empty, but only for landable planets with a valid faction.
   // Standard commodities are left out of it.
   if ( land && faction_isFaction( p->faction ) ) {
      xmlw_startElem( w, "commodities" );
      for ( int i = 0; i < array_size( p->commodities ); i++ )
         if ( !p->commodities[i]->standard )
            xmlw_elem( w, "commodity", "%s", p->commodities[i]->name );
      xmlw_endElem( w );
   }
   if ( land ) {
      xmlw_elem( w, "description", "%s",
                 ( p->description != NULL ) ? p->description : "" );
      // Nested in the landing test, so a bar on a planet without landing gets no description.
      if ( planet_hasService( p, PLANET_SERVICE_BAR ) )
         xmlw_elem( w, "bar", "%s",
                    ( p->bar_description != NULL ) ? p->bar_description : "" );
   }
   xmlw_endElem( w );
}

// A virtual planet gets only its name, the marker and its presence; position, graphics, services
// and tech belong to real ones.
int dpl_savePlanet( const Planet *p )
{
   xmlDocPtr        doc;
   xmlTextWriterPtr w = dsys_writer( &doc );
   if ( w == NULL )
      return -1;

   xmlw_start( w );
   xmlw_startElem( w, "asset" );
   xmlw_attr( w, "name", "%s", p->name );
   if ( !p->real )
      xmlw_elemEmpty( w, "virtual" );
   else {
      dsys_writePosChildren( w, &p->pos );
      xmlw_startElem( w, "GFX" );
      xmlw_elem( w, "space", "%s", ( p->gfx_spaceName != NULL ) ? p->gfx_spaceName : "" );
      xmlw_elem( w, "exterior", "%s", ( p->gfx_exterior != NULL ) ? p->gfx_exterior : "" );
      xmlw_endElem( w );
   }
   // Presence is written for real and virtual planets alike, but needs a valid faction to name.
   if ( faction_isFaction( p->faction ) ) {
      xmlw_startElem( w, "presence" );
      xmlw_elem( w, "faction", "%s", faction_name( p->faction ) );
      xmlw_elem( w, "value", "%f", p->presenceAmount );
      xmlw_elem( w, "range", "%d", p->presenceRange );
      xmlw_endElem( w );
   }
   if ( p->real ) {
      dpl_writeGeneral( w, p );
      if ( planet_hasService( p, PLANET_SERVICE_LAND ) && p->tech != NULL ) {
         xmlw_startElem( w, "tech" );
         for ( int i = 0; i < array_size( p->tech->items ); i++ ) {
            const char *name = tech_itemName( &p->tech->items[i] );
            // An item whose name cannot be found is skipped, and the rest of the list is still
            // written.
            if ( name != NULL )
               xmlw_elem( w, "item", "%s", name );
         }
         xmlw_endElem( w );
      }
   }
   xmlw_endElem( w ); /* "asset" */
   return dsys_finish( w, doc, DEV_DIR_ASSET, p->name );
}

// A failure does not stop the run. Each comparison adds 0 or 1, so two failed saves give 2 instead
// of a sum of negative return codes.
int dsys_saveAll( void )
{
   int failed = 0;
   for ( int i = 0; i < array_size( systems_stack ); i++ )
      failed += ( dsys_saveSystem( &systems_stack[i] ) != 0 );
   for ( int i = 0; i < array_size( planet_stack ); i++ )
      failed += ( dpl_savePlanet( &planet_stack[i] ) != 0 );
   return failed;
}
