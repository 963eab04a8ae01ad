/*
 * Universe diffs: reading a diff file into hunks, applying and undoing each
 * hunk, rebuilding what the universe derives from its graph, and the
 * "diffs" element of the saved game.
 */
#include "unidiff.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "economy.h"
#include "faction.h"
#include "gettext.h"
#include "load.h"
#include "land_outfits.h"
#include "log.h"
#include "map_overlay.h"
#include "outfit.h"
#include "pilot.h"
#include "player.h"
#include "qdata.h"
#include "qxml.h"
#include "ship.h"
#include "commodity.h"
#include "space.h"
#include "tech.h"

// Prefix handed to qdata_listRecursive to find the diff files, and printed in the warning when a
// requested diff is not found.
#define DIFF_DATA_PATH "unidiff/"

// One entry per diff file that parsed, holding its name and path only. The hunks are read from the
// file again each time the diff is applied.
UniDiffData_t *diff_available = NULL; /* Per game data load. */
// Diffs now in force, in the order they were applied. That order matters: diff_clear undoes from
// the end, and diff_save writes it out so that a load repeats it. Entries move when the array
// grows or one is erased, so a UniDiff pointer must not be kept across either.
UniDiff       *diff_stack     = NULL; /* Per game. */

/* Labels used when failed hunks are listed, by type. */
static const char *const hunk_labels[HUNK_TYPE_SENTINEL] = {
   NULL,
   "asset add",
   "asset remove",
   "asset blackmarket",
   "asset legalmarket",
   "jump add",
   "jump remove",
   "tech add",
   "tech remove",
   "asset faction",
   "asset faction removal",
   "faction visible",
   "faction invisible",
   "faction set ally",
   "faction set enemy",
   "faction set neutral",
   "faction alignment reset",
};

// Returns null both for a type outside the table and for HUNK_TYPE_NONE; diff_reportFailed relies
// on that to print the bare number instead. The table is indexed by the enum value, so a new hunk
// type needs its label at the matching place.
const char *diff_hunkLabel( UniHunkType type )
{
   if ( type <= HUNK_TYPE_NONE || type >= HUNK_TYPE_SENTINEL )
      return NULL;
   return hunk_labels[type];
}

// Gives the type that undoes a hunk when diff_patchHunk runs it on a copy with the same fields.
// Most pairs mirror each other, but ally, enemy and neutral all lead to the realign type, which
// puts back the relation saved in old.data. The planet faction removal and realign types exist for
// undoing only, so they have no inverse and give HUNK_TYPE_NONE.
UniHunkType diff_hunkInverse( UniHunkType type )
{
   switch ( type ) {
   case HUNK_TYPE_ASSET_ADD:
      return HUNK_TYPE_ASSET_REMOVE;
   case HUNK_TYPE_ASSET_REMOVE:
      return HUNK_TYPE_ASSET_ADD;
   case HUNK_TYPE_ASSET_BLACKMARKET:
      return HUNK_TYPE_ASSET_LEGALMARKET;
   case HUNK_TYPE_ASSET_LEGALMARKET:
      return HUNK_TYPE_ASSET_BLACKMARKET;
   case HUNK_TYPE_JUMP_ADD:
      return HUNK_TYPE_JUMP_REMOVE;
   case HUNK_TYPE_JUMP_REMOVE:
      return HUNK_TYPE_JUMP_ADD;
   case HUNK_TYPE_TECH_ADD:
      return HUNK_TYPE_TECH_REMOVE;
   case HUNK_TYPE_TECH_REMOVE:
      return HUNK_TYPE_TECH_ADD;
   case HUNK_TYPE_ASSET_FACTION:
      return HUNK_TYPE_ASSET_FACTION_REMOVE;
   case HUNK_TYPE_FACTION_VISIBLE:
      return HUNK_TYPE_FACTION_INVISIBLE;
   case HUNK_TYPE_FACTION_INVISIBLE:
      return HUNK_TYPE_FACTION_VISIBLE;
   case HUNK_TYPE_FACTION_ALLY:
   case HUNK_TYPE_FACTION_ENEMY:
   case HUNK_TYPE_FACTION_NEUTRAL:
      return HUNK_TYPE_FACTION_REALIGN;
   default:
      return HUNK_TYPE_NONE;
   }
}

// Reads each listed file just far enough to learn the diff's name. It returns 0 even when files
// were skipped or the user quit half way, in which case diff_available holds what was read so far.
int diff_loadAvailable( void )
{
   char **files   = qdata_listRecursive( DIFF_DATA_PATH );
   // Sized for the whole file list, though skipped files leave the array shorter than that.
   diff_available = array_create_size( UniDiffData_t, array_size( files ) );
   for ( int i = 0; i < array_size( files ); i++ ) {
      if ( load_pollQuit() )
         break;
      /* A broken file (already warned about by name) costs only itself. */
      xmlDocPtr doc = xml_parsePhysFS( files[i] );
      if ( doc == NULL )
         continue;
      xmlNodePtr root = xmlDocGetRootElement( doc );
      if ( !xml_isNode( root, "unidiff" ) )
         ERR( "Malformed XML header for '%s' UniDiff: missing root element "
              "'%s'",
              files[i], "unidiff" );
      UniDiffData_t *d = &array_grow( &diff_available );
      d->name          = xml_nodeProp( root, "name" );
      // The path string changes owner here: diff_available keeps it until diff_free, and the slot
      // in the list is nulled so that qdata_listFree does not free it as well. Paths of skipped
      // files stay in the list and go with it.
      d->filename      = files[i];
      files[i]         = NULL;
      xmlFreeDoc( doc );
   }
   qdata_listFree( files );
   return 0;
}

// Undoes the applied diffs before dropping the list, so it has to run while the systems, planets,
// factions and tech groups they changed still exist.
void diff_free( void )
{
   diff_clear();
   for ( int i = 0; i < array_size( diff_available ); i++ ) {
      free( diff_available[i].name );
      free( diff_available[i].filename );
   }
   array_free( diff_available );
   diff_available = NULL;
}

/*
 * Applying single hunks.
 */

/* Return jumps point into the systems' jump arrays, which adding or
 * removing a jump moves; the rebuild after the diff restores them, but
 * nothing may follow a stale one before that. */
static void diff_forgetReturnJumps( void )
{
   // Walks every system, not just the changed one, because the pointers into a moved jump array
   // are held by jumps of other systems.
   for ( int s = 0; s < array_size( systems_stack ); s++ )
      for ( int k = 0; k < array_size( systems_stack[s].jumps ); k++ )
         systems_stack[s].jumps[k].returnJump = NULL;
}

/* Appends a jump point described by the hunk to its system. */
static int diff_addJump( const UniHunk *h )
{
   StarSystem *sys = system_get( h->target );
   if ( sys == NULL )
      return -1;
   // Both systems are looked up before the array grows, so a bad name leaves no half-filled jump
   // behind.
   StarSystem *target = system_get( h->value );
   if ( target == NULL ) {
      WARN_AS( "system_addJump", "JumpPoint node for system '%s' has invalid target '%s'.",
               h->target, h->value );
      return -1;
   }
   if ( sys->jumps == NULL )
      sys->jumps = array_create( JumpPoint );
   // Growing may move the whole array, so j is taken from the grown array, and return pointers
   // held elsewhere are cleared below.
   JumpPoint *j     = &array_grow( &sys->jumps );
   memset( j, 0, sizeof( *j ) );
   j->from          = sys;
   j->flags         = h->jump_flags;
   j->rdr_range_mod = h->jump_range_mod;
   // With JP_AUTOPOS the position stays at the zeroes of the memset and the flag travels with the
   // jump; otherwise the hunk's own position is used.
   if ( !( h->jump_flags & JP_AUTOPOS ) )
      j->pos = h->jump_pos;
   j->target   = target;
   j->targetid = target->id;
   j->radius   = 200.;
   diff_forgetReturnJumps();
   return 0;
}

/* Removes the jump point to the hunk's value, saving what re-adding needs. */
static int diff_rmJump( UniHunk *h )
{
   StarSystem *sys = system_get( h->target );
   if ( sys == NULL ) {
      WARN_AS( "system_rmJump", "Unable to remove jump point '%s' from NULL system.",
               h->value );
      return -1;
   }
   for ( int i = 0; i < array_size( sys->jumps ); i++ ) {
      JumpPoint *j = &sys->jumps[i];
      if ( j->target == NULL || strcmp( j->target->name, h->value ) != 0 )
         continue;
      // The hunk is filled from the live jump before the erase, since afterwards j points at the
      // following element. diff_runHunk then records the hunk with these values, and undoing the
      // removal hands them to diff_addJump, so the jump returns with its old flags, range and
      // fixed position.
      h->jump_flags     = j->flags;
      h->jump_range_mod = j->rdr_range_mod;
      if ( !( j->flags & JP_AUTOPOS ) )
         h->jump_pos = j->pos;
      array_erase( &sys->jumps, j, j + 1 );
      diff_forgetReturnJumps();
      system_setFaction( sys );
      econ_queued++;
      return 0;
   }
   WARN_AS( "system_rmJump", "Jump point '%s' not found in system '%s' for removal.",
            h->value, sys->name );
   return -1;
}

/* The shared tech group of that name, or null. */
static TechGroup *diff_techGroup( const char *name )
{
   for ( int i = 0; i < array_size( tech_groups ); i++ )
      if ( tech_groups[i].name != NULL && strcmp( tech_groups[i].name, name ) == 0 )
         return &tech_groups[i];
   return NULL;
}

// Adds the hunk's value to the tech group named by its target. The value is only a name, so its
// kind is found by trying lookups in a fixed order: tech group, outfit, ship, commodity. The first
// match wins; a name shared by an outfit and a ship adds the outfit.
static int diff_techAdd( const UniHunk *h )
{
   TechGroup *tech = diff_techGroup( h->target );
   if ( tech == NULL ) {
      WARN_AS( "tech_addItem", "Trying to add item '%s' to non-existent tech '%s'.",
               h->value, h->target );
      return -1;
   }
   // A result of 0 means the name was that of another tech group, now added as an item, and the
   // remaining lookups are not needed.
   if ( tech_addItemGroup( tech, h->value ) == 0 )
      return 0;
   TechItemType type;
   const void  *ptr;
   if ( ( ptr = outfit_getW( h->value ) ) != NULL )
      type = TECH_TYPE_OUTFIT;
   else if ( ( ptr = ship_getW( h->value ) ) != NULL )
      type = TECH_TYPE_SHIP;
   else if ( ( ptr = commodity_getW( h->value ) ) != NULL )
      type = TECH_TYPE_COMMODITY;
   else {
      WARN_AS( "tech_addItem", "Generic item '%s' not found in tech group '%s'",
               h->value, h->target );
      return -1;
   }
   tech_addPointer( tech, type, ptr );
   return 0;
}

// Compares items by name whatever their kind and erases the first match only, so a name listed
// twice is still there once afterwards. Finding no match is a failure, which puts the hunk on the
// failed list and keeps it from being undone later.
static int diff_techRm( const UniHunk *h )
{
   TechGroup *tech = diff_techGroup( h->target );
   if ( tech == NULL ) {
      WARN_AS( "tech_rmItem", "Trying to remove item '%s' to non-existent tech '%s'.",
               h->value, h->target );
      return -1;
   }
   for ( int i = 0; i < array_size( tech->items ); i++ ) {
      const char *n = tech_itemName( &tech->items[i] );
      if ( n == NULL || strcmp( n, h->value ) != 0 )
         continue;
      array_erase( &tech->items, &tech->items[i], &tech->items[i + 1] );
      return 0;
   }
   WARN_AS( "tech_rmItem", "Item '%s' not found in tech group '%s'", h->value, h->target );
   return -1;
}

/* Looks both factions of a relation hunk up; 0 when either is unknown. */
static int diff_relationFactions( const UniHunk *h, int64_t *a, int64_t *b )
{
   *a = faction_get( h->target );
   *b = faction_get( h->value );
   return ( *a != 0 && *b != 0 );
}

// Plain membership test on the raw list, without the implied self-alliance that diff_relation has
// to avoid.
static int diff_listHas( const int64_t *list, int64_t id )
{
   for ( int i = 0; i < array_size( list ); i++ )
      if ( list[i] == id )
         return 1;
   return 0;
}

// Returns the relation to be saved before a change: HUNK_REL_ALLIES, HUNK_REL_ENEMIES, or 0 for
// neither. Alliance is tested first, so it wins if both hold.
static int diff_relation( int64_t a, int64_t b )
{
   /* A faction counts as its own ally without being listed; saving that
    * would list it on removal. */
   if ( a == b ) {
      if ( diff_listHas( faction_getAllies( a ), a ) )
         return HUNK_REL_ALLIES;
      return diff_listHas( faction_getEnemies( a ), a ) ? HUNK_REL_ENEMIES : 0;
   }
   if ( areAllies( a, b ) )
      return HUNK_REL_ALLIES;
   if ( areEnemies( a, b ) )
      return HUNK_REL_ENEMIES;
   return 0;
}

// Relations are kept on each side separately, so they are dropped in both directions.
static void diff_makeNeutral( int64_t a, int64_t b )
{
   faction_rmAlly( a, b );
   faction_rmAlly( b, a );
   if ( a != b ) {
      faction_rmEnemy( a, b );
      faction_rmEnemy( b, a );
   }
}

static int diff_patchRelation( UniHunk *h )
{
   int64_t a, b;
   if ( !diff_relationFactions( h, &a, &b ) )
      return -1;
   // A realign hunk must keep old.data as it is, because that is the relation it is about to
   // restore.
   if ( h->type != HUNK_TYPE_FACTION_REALIGN )
      h->old.data = diff_relation( a, b );
   int rel;
   switch ( h->type ) {
   case HUNK_TYPE_FACTION_ALLY:
      rel = HUNK_REL_ALLIES;
      break;
   case HUNK_TYPE_FACTION_ENEMY:
      rel = HUNK_REL_ENEMIES;
      break;
   case HUNK_TYPE_FACTION_NEUTRAL:
      rel = 0;
      break;
   default:
      rel = h->old.data;
      break;
   }
   /* Allies that stay enemies would go on fighting each other: a new
    * relation always drops the opposite one. */
   if ( rel & HUNK_REL_ALLIES ) {
      if ( a != b ) {
         faction_rmEnemy( a, b );
         faction_rmEnemy( b, a );
      }
      faction_addAlly( a, b );
      faction_addAlly( b, a );
   }
   else if ( rel & HUNK_REL_ENEMIES ) {
      faction_rmAlly( a, b );
      faction_rmAlly( b, a );
      faction_addEnemy( a, b );
      faction_addEnemy( b, a );
   }
   else
      diff_makeNeutral( a, b );
   return 0;
}

/* Sets a planet's faction by name; an unknown faction changes nothing. */
static int diff_assetFaction( UniHunk *h )
{
   Planet *p = planet_get( h->target );
   if ( p == NULL )
      return -1;
   // Applying takes the new owner from value; undoing takes the owner saved in old.name.
   const char *name = ( h->type == HUNK_TYPE_ASSET_FACTION ) ? h->value : h->old.name;
   if ( name == NULL )
      return -1;
   /* An unknown name would leave the planet without an owner and the
    * removal could not give it back. */
   int64_t f = faction_get( name );
   if ( f == 0 )
      return -1;
   if ( h->type == HUNK_TYPE_ASSET_FACTION ) {
      // The present owner's name is saved before the planet changes. If there is none, the hunk
      // fails with the planet untouched, so no change is made that could not be undone.
      free( h->old.name );
      const char *cur = faction_name( p->faction );
      h->old.name     = ( cur != NULL ) ? strdup( cur ) : NULL;
      if ( h->old.name == NULL ) {
         WARN( "Planet '%s' has no faction to restore later.", p->name );
         return -1;
      }
   }
   p->faction = f;
   return 0;
}

/* Whether the faction is hidden from the player's lists. */
static int diff_factionHidden( int64_t id )
{
   // Matches on the id rather than using it as an index into the stack. An id that is not found
   // counts as visible.
   for ( int i = 0; i < array_size( faction_stack ); i++ )
      if ( faction_stack[i]->id == id )
         return ( faction_stack[i]->flags & FACTION_INVISIBLE ) != 0;
   return 0;
}

/* Hunks that set an on/off state; they note in old.data whether they
 * changed it, so that removal undoes only real changes. */
static int diff_hunkIsSwitch( UniHunkType type )
{
   return type == HUNK_TYPE_ASSET_BLACKMARKET || type == HUNK_TYPE_ASSET_LEGALMARKET ||
          type == HUNK_TYPE_FACTION_VISIBLE || type == HUNK_TYPE_FACTION_INVISIBLE;
}

// Carries out one hunk in either direction and returns a negative value on failure. It also writes
// into the hunk what undoing will need (old relation, old owner, jump details, whether a switch
// changed), so the hunk must be recorded after this call, not before. For planets and jumps in a
// system, target is the system and value the planet or the jump's destination.
int diff_patchHunk( UniHunk *h )
{
   Planet *p;
   switch ( h->type ) {
   case HUNK_TYPE_ASSET_ADD:
      p = planet_get( h->value );
      if ( p == NULL )
         return -1;
      planet_updateLand( p );
      return system_addPlanet( system_get( h->target ), h->value );
   case HUNK_TYPE_ASSET_REMOVE:
      return system_rmPlanet( system_get( h->target ), h->value );
   case HUNK_TYPE_ASSET_BLACKMARKET:
   case HUNK_TYPE_ASSET_LEGALMARKET:
      p = planet_get( h->value );
      if ( p == NULL )
         return -1;
   {
      // Comparing the services before and after tells whether the bit really flipped. A
      // blackmarket hunk on a planet that already has one stores 0, and removing the diff then
      // leaves that market in place.
      unsigned int before = p->services;
      if ( h->type == HUNK_TYPE_ASSET_BLACKMARKET )
         p->services |= PLANET_SERVICE_BLACKMARKET;
      else
         p->services &= ~PLANET_SERVICE_BLACKMARKET;
      h->old.data = ( p->services != before );
      return 0;
   }
   case HUNK_TYPE_JUMP_ADD:
      return diff_addJump( h );
   case HUNK_TYPE_JUMP_REMOVE:
      return diff_rmJump( h );
   case HUNK_TYPE_TECH_ADD:
      return diff_techAdd( h );
   case HUNK_TYPE_TECH_REMOVE:
      return diff_techRm( h );
   case HUNK_TYPE_ASSET_FACTION:
   case HUNK_TYPE_ASSET_FACTION_REMOVE:
      return diff_assetFaction( h );
   case HUNK_TYPE_FACTION_VISIBLE:
   case HUNK_TYPE_FACTION_INVISIBLE: {
      int64_t f = faction_get( h->target );
      if ( f == 0 )
         return -1;
      int hide    = ( h->type == HUNK_TYPE_FACTION_INVISIBLE );
      // Noted before the change, since afterwards the faction would match the wanted state every
      // time.
      h->old.data = ( diff_factionHidden( f ) != hide );
      return faction_setInvisible( f, hide );
   }
   case HUNK_TYPE_FACTION_ALLY:
   case HUNK_TYPE_FACTION_ENEMY:
   case HUNK_TYPE_FACTION_NEUTRAL:
   case HUNK_TYPE_FACTION_REALIGN:
      return diff_patchRelation( h );
   default:
      WARN( "Unknown hunk type '%d'.", h->type );
      return -1;
   }
}

/* A deep copy of a hunk. */
static UniHunk diff_hunkCopy( const UniHunk *h )
{
   // The struct copy brings over the plain fields, and also pointers that still belong to h; each
   // of these is then replaced by a string of the copy's own, so both hunks can be freed
   // separately.
   UniHunk c = *h;
   c.value   = ( h->value != NULL ) ? strdup( h->value ) : NULL;
   c.target  = ( h->target != NULL ) ? strdup( h->target ) : NULL;
   // Only the two planet faction types keep a string in old. The others keep a number in old.data,
   // which must not be treated as a pointer.
   if ( h->type == HUNK_TYPE_ASSET_FACTION || h->type == HUNK_TYPE_ASSET_FACTION_REMOVE )
      c.old.name = ( h->old.name != NULL ) ? strdup( h->old.name ) : NULL;
   return c;
}

// Frees by type in the same way diff_hunkCopy copies, so the type must still be one of the two
// planet faction types when old.name is set. Clearing the struct makes a second call harmless.
static void diff_hunkFree( UniHunk *h )
{
   free( h->value );
   free( h->target );
   if ( h->type == HUNK_TYPE_ASSET_FACTION || h->type == HUNK_TYPE_ASSET_FACTION_REMOVE )
      free( h->old.name );
   memset( h, 0, sizeof( *h ) );
}

// Lists are created on first use, as a new diff starts with both null. The list gets a deep copy,
// and the caller still has to free its own hunk.
static void diff_hunkAppend( UniHunk **list, const UniHunk *h )
{
   if ( *list == NULL )
      *list = array_create_size( UniHunk, 1 );
   array_push_back( list, diff_hunkCopy( h ) );
}

// Hunks recorded here are the ones diff_removeDiff will undo, in reverse order, so only a hunk
// that took effect belongs here.
void diff_hunkSuccess( UniDiff *diff, const UniHunk *hunk )
{
   diff_hunkAppend( &diff->applied, hunk );
}

// Kept for the report after applying and never undone.
void diff_hunkFailed( UniDiff *diff, const UniHunk *hunk )
{
   diff_hunkAppend( &diff->failed, hunk );
}

/*
 * Reading a diff file.
 */

/* Applies a filled hunk, records it and frees the caller's copy. */
static void diff_runHunk( UniDiff *diff, UniHunk *h )
{
   // Patching comes first because it fills in the old state, which the recorded copy must contain.
   if ( diff_patchHunk( h ) < 0 )
      diff_hunkFailed( diff, h );
   else
      diff_hunkSuccess( diff, h );
   diff_hunkFree( h );
}

/* Records a hunk whose element could not be understood as failed. */
static void diff_failHunk( UniDiff *diff, UniHunk *h )
{
   diff_hunkFailed( diff, h );
   diff_hunkFree( h );
}

/* Hunk types named by an element's text. */
typedef struct HunkKind_ {
   // Null in the last entry of a table; the searches stop there, so every table needs that entry.
   const char *text;
   UniHunkType type;
} HunkKind;

static const HunkKind asset_kinds[] = {
   { "add", HUNK_TYPE_ASSET_ADD },
   { "remove", HUNK_TYPE_ASSET_REMOVE },
   { "blackmarket", HUNK_TYPE_ASSET_BLACKMARKET },
   { "legalmarket", HUNK_TYPE_ASSET_LEGALMARKET },
   { NULL, HUNK_TYPE_NONE },
};
static const HunkKind jump_kinds[] = {
   { "add", HUNK_TYPE_JUMP_ADD },
   { "remove", HUNK_TYPE_JUMP_REMOVE },
   { NULL, HUNK_TYPE_NONE },
};
static const HunkKind faction_kinds[] = {
   { "ally", HUNK_TYPE_FACTION_ALLY },
   { "enemy", HUNK_TYPE_FACTION_ENEMY },
   { "neutral", HUNK_TYPE_FACTION_NEUTRAL },
   { NULL, HUNK_TYPE_NONE },
};

/* Sets the target and the type the element's text names; 1 when the hunk
 * is ready to apply.  Otherwise the hunk is freed: recorded as failed when
 * the text names no known type, dropped when there is no text. */
static int diff_hunkKind( UniDiff *diff, xmlNodePtr cur, UniHunk *h, const char *target,
                          const HunkKind *kinds, const char *what, const char *func )
{
   // Text of the element itself, such as "add" or "remove"; the thing it acts on came from an
   // attribute and is already in h->value.
   const char *kind = xml_get( cur );
   if ( kind == NULL ) {
      WARN_AS( func, "Unidiff '%s': Null hunk type.", diff->name );
      diff_hunkFree( h );
      return 0;
   }
   // Set before the search so that a hunk recorded as failed carries its target too.
   h->target = strdup( target );
   for ( const HunkKind *k = kinds; k->text != NULL; k++ )
      if ( strcmp( kind, k->text ) == 0 ) {
         h->type = k->type;
         return 1;
      }
   WARN_AS( func, "Unidiff '%s': Unknown hunk type '%s' for %s '%s'.", diff->name, kind,
            what, h->value );
   // The type is still unset here, so diff_reportFailed finds no label and lists it as an unknown
   // hunk.
   diff_failHunk( diff, h );
   return 0;
}

/* Whether a finite number was given in the attribute. */
static int diff_propFinite( xmlNodePtr node, const char *attr, double *out )
{
   char *s = xml_nodeProp( node, attr );
   if ( s == NULL )
      return 0;
   char  *end;
   double v = strtod( s, &end );
   // strtod leaves end at the start when it read no number, and isfinite turns away "nan" and
   // "inf", which strtod accepts. This must be worked out before s is freed, as end points into
   // it.
   int    ok = ( end != s && isfinite( v ) );
   free( s );
   *out = v;
   // Once the attribute exists, out is written even when the result is 0, so callers must test the
   // result or set their default again.
   return ok;
}

// Only the exact text "yes" counts; a missing attribute or any other spelling is no.
static int diff_propYes( xmlNodePtr node, const char *attr )
{
   char *s  = xml_nodeProp( node, attr );
   int   ok = ( s != NULL && strcmp( s, "yes" ) == 0 );
   free( s );
   return ok;
}

// Turns each asset or jump child of a system element into one hunk and applies it at once, so
// later children see the effect of earlier ones. A child lacking its name or target is warned
// about and skipped without being counted as failed.
static void diff_patchSystem( UniDiff *diff, xmlNodePtr node )
{
   char *sysname = xml_nodeProp( node, "name" );
   if ( sysname == NULL ) {
      WARN( "Unidiff '%s' has a system node without a 'name' tag, not applying.", diff->name );
      return;
   }
   xmlNodePtr cur = node->children;
   for ( ; cur != NULL; cur = cur->next ) {
      xml_onlyNodes( cur );
      // Zeroed afresh for each child, so no flag, position or pointer carries over from the one
      // before.
      UniHunk h{};
      h.target_type = HUNK_TARGET_SYSTEM;
      if ( xml_isNode( cur, "asset" ) ) {
         h.value = xml_nodeProp( cur, "name" );
         if ( h.value == NULL ) {
            WARN( "Unidiff '%s' has an target node without a 'name' tag", diff->name );
            continue;
         }
         if ( diff_hunkKind( diff, cur, &h, sysname, asset_kinds, "asset", __func__ ) )
            diff_runHunk( diff, &h );
      }
      else if ( xml_isNode( cur, "jump" ) ) {
         h.value = xml_nodeProp( cur, "target" );
         if ( h.value == NULL ) {
            WARN( "JumpPoint node for system '%s' has no target attribute.", sysname );
            continue;
         }
         if ( !diff_hunkKind( diff, cur, &h, sysname, jump_kinds, "jump", __func__ ) )
            continue;
         // Only an added jump reads these attributes; for a removal diff_rmJump takes the details
         // from the existing jump.
         if ( h.type == HUNK_TYPE_JUMP_ADD ) {
            double x = 0., y = 0.;
            int    okx = diff_propFinite( cur, "x", &x );
            int    oky = diff_propFinite( cur, "y", &y );
            // A fixed position needs both coordinates. With only x given, x is ignored and the
            // jump is marked JP_AUTOPOS.
            if ( okx && oky )
               vect_cset( &h.jump_pos, x, y );
            else
               h.jump_flags |= JP_AUTOPOS;
            if ( diff_propYes( cur, "hidden" ) )
               h.jump_flags |= JP_HIDDEN;
            if ( diff_propYes( cur, "exitonly" ) )
               h.jump_flags |= JP_EXITONLY;
            if ( diff_propYes( cur, "express" ) )
               h.jump_flags |= JP_EXPRESS;
            if ( diff_propYes( cur, "longrange" ) )
               h.jump_flags |= JP_LONGRANGE;
            double mod = 0.;
            if ( !diff_propFinite( cur, "rdr_range_mod", &mod ) )
               mod = 0.;
            // The attribute is a percentage on top of the normal range: -20 gives (100 - 20) *
            // 0.01 = 0.8, and a missing or unreadable one gives 1.
            h.jump_range_mod = ( 100. + mod ) * 0.01;
         }
         diff_runHunk( diff, &h );
      }
      else
         WARN( "Unidiff '%s' has unknown node '%s'.", diff->name, (const char *)cur->name );
   }
   free( sysname );
}

/* Element names of the hunks whose text is their value. */
static const HunkKind tech_elements[] = {
   { "add", HUNK_TYPE_TECH_ADD },
   { "remove", HUNK_TYPE_TECH_REMOVE },
   { NULL, HUNK_TYPE_NONE },
};
static const HunkKind asset_elements[] = {
   { "faction", HUNK_TYPE_ASSET_FACTION },
   { NULL, HUNK_TYPE_NONE },
};

/* Applies the children of a tech or asset element, each naming its hunk
 * type by its element name and its value by its text. */
static void diff_patchItems( UniDiff *diff, xmlNodePtr node, UniHunkTargetType target_type,
                             const HunkKind *elements, const char *func )
{
   char *name = xml_nodeProp( node, "name" );
   if ( name == NULL ) {
      WARN_AS( func, "Unidiff '%s' has an target node without a 'name' tag", diff->name );
      return;
   }
   for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
      xml_onlyNodes( cur );
      // Looks for the entry whose text is this element's name; stopping on the null entry means
      // the element is unknown.
      const HunkKind *k = elements;
      while ( k->text != NULL && !xml_isNode( cur, k->text ) )
         k++;
      if ( k->text == NULL ) {
         WARN_AS( func, "Unidiff '%s' has unknown node '%s'.", diff->name,
                  (const char *)cur->name );
         continue;
      }
      UniHunk h{};
      h.target_type = target_type;
      h.type        = k->type;
      // The hunk owns this copy of the text, as it owns its copy of the target; diff_hunkFree
      // releases both.
      h.value       = xml_getStrd( cur );
      h.target      = strdup( name );
      if ( h.value == NULL ) {
         /* An empty element names nothing to change. */
         diff_failHunk( diff, &h );
         continue;
      }
      diff_runHunk( diff, &h );
   }
   free( name );
}

// Visibility children act on the named faction alone and carry no value, while faction children
// set its relation to a second faction: the outer name becomes the target and the inner one the
// value.
static void diff_patchFaction( UniDiff *diff, xmlNodePtr node )
{
   char *name = xml_nodeProp( node, "name" );
   if ( name == NULL ) {
      WARN( "Unidiff '%s' has an target node without a 'name' tag", diff->name );
      return;
   }
   for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
      xml_onlyNodes( cur );
      UniHunk h{};
      h.target_type = HUNK_TARGET_FACTION;
      if ( xml_isNode( cur, "visible" ) || xml_isNode( cur, "invisible" ) ) {
         h.type   = xml_isNode( cur, "visible" ) ? HUNK_TYPE_FACTION_VISIBLE
                                                 : HUNK_TYPE_FACTION_INVISIBLE;
         h.target = strdup( name );
         diff_runHunk( diff, &h );
      }
      else if ( xml_isNode( cur, "faction" ) ) {
         h.value = xml_nodeProp( cur, "name" );
         if ( h.value == NULL ) {
            WARN( "Unidiff '%s' has an target node without a 'name' tag", diff->name );
            continue;
         }
         if ( diff_hunkKind( diff, cur, &h, name, faction_kinds, "faction", __func__ ) )
            diff_runHunk( diff, &h );
      }
      else
         WARN( "Unidiff '%s' has unknown node '%s'.", diff->name, (const char *)cur->name );
   }
   free( name );
}

/* Handles every child of a diff's root in document order. */
static void diff_patch( UniDiff *diff, xmlNodePtr root )
{
   for ( xmlNodePtr node = root->children; node != NULL; node = node->next ) {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "system" ) )
         diff_patchSystem( diff, node );
      else if ( xml_isNode( node, "tech" ) )
         diff_patchItems( diff, node, HUNK_TARGET_TECH, tech_elements, "diff_patchTech" );
      else if ( xml_isNode( node, "asset" ) )
         diff_patchItems( diff, node, HUNK_TARGET_ASSET, asset_elements, "diff_patchAsset" );
      else if ( xml_isNode( node, "faction" ) )
         diff_patchFaction( diff, node );
      else
         WARN( "Unidiff '%s' has unknown node '%s'.", diff->name, (const char *)node->name );
   }
}

/* Lists the failed hunks of a freshly applied diff. */
static void diff_reportFailed( const UniDiff *diff )
{
   int n = array_size( diff->failed );
   if ( n <= 0 )
      return;
   if ( n == 1 )
      WARN_AS( "diff_apply", "Unidiff '%s' failed to apply %d hunk.", diff->name, n );
   else
      WARN_AS( "diff_apply", "Unidiff '%s' failed to apply %d hunks.", diff->name, n );
   for ( int i = 0; i < n; i++ ) {
      const UniHunk *h     = &diff->failed[i];
      const char    *label = diff_hunkLabel( h->type );
      if ( label == NULL )
         WARN_AS( "diff_apply", "   unknown hunk '%d'", h->type );
      else
         WARN_AS( "diff_apply", "   [%s] %s: '%s'", h->target, label,
                  ( h->value != NULL ) ? h->value : "" );
   }
}

/* Targets may name planets or jumps that just came or went. */
static void diff_clearTargets( void )
{
   // Without a current system or a player ship the pilots' targets are left alone.
   if ( cur_system == NULL || player.p == NULL )
      return;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      // Reset for every pilot rather than only those whose target changed.
      pilot_stack[i]->nav_planet     = -1;
      pilot_stack[i]->nav_hyperspace = -1;
   }
}

/* Rebuilds what the universe derives from planets, jumps and owners. */
static void diff_universeChanged( void )
{
   // Comes first: it restores the return jumps that diff_forgetReturnJumps cleared, before
   // anything else works from the graph.
   systems_reconstructJumps();
   space_reconstructPresences();
   econ_queued++;
   // With the economy running, the requests counted so far are dropped and prices are set up just
   // below; before that, the count stays for later.
   if ( econ_initialised )
      econ_queued = 0;
   economy_initialiseCommodityPrices();
   /* A tech group the diff changed shows at once in the outfitter and the
    * equipment lists of a player who is landed. */
   outfits_updateEquipmentOutfits();
}

// Applies a listed diff by name and puts it on diff_stack. Returns 0 when it is applied or already
// was, and -1 when it is unlisted or its file cannot be used. Failed hunks do not make the call
// fail: the diff stays on the stack with the hunks that worked, and only those are undone on
// removal.
int diff_apply( const char *name )
{
   if ( diff_isApplied( name ) )
      return 0;
   const UniDiffData_t *d = NULL;
   for ( int i = 0; i < array_size( diff_available ); i++ )
      if ( diff_available[i].name != NULL && strcmp( diff_available[i].name, name ) == 0 ) {
         d = &diff_available[i];
         break;
      }
   if ( d == NULL || d->filename == NULL ) {
      WARN( "UniDiff '%s' not found in %s!", name, DIFF_DATA_PATH );
      return -1;
   }
   xmlDocPtr doc = xml_parsePhysFS( d->filename );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   /* The file may have changed since it was listed; a broken diff costs
    * only itself. */
   if ( !xml_isNode( root, "unidiff" ) ) {
      WARN( "Malformed unidiff file: missing root element 'unidiff'" );
      xmlFreeDoc( doc );
      return -1;
   }
   if ( diff_stack == NULL )
      diff_stack = array_create( UniDiff );
   // This pointer stays good through diff_patch because nothing there adds to or removes from
   // diff_stack. The memset gives the null lists that diff_hunkAppend expects.
   UniDiff *diff = &array_grow( &diff_stack );
   memset( diff, 0, sizeof( *diff ) );
   diff->name = xml_nodeProp( root, "name" );
   if ( diff->name == NULL )
      diff->name = strdup( name );
   diff_patch( diff, root );
   xmlFreeDoc( doc );

   diff_reportFailed( diff );
   diff_clearTargets();
   if ( ovr_isOpen() )
      ovr_refresh();
   // Run once after all hunks rather than per hunk, as it rebuilds the whole universe's jumps and
   // presences.
   diff_universeChanged();
   return 0;
}

// Undoes the applied hunks, frees the diff and erases it from diff_stack. The argument must point
// into that array. Later diffs move down one place, so afterwards the pointer no longer refers to
// this diff. A hunk that cannot be undone is warned about and the rest go on.
int diff_removeDiff( UniDiff *diff )
{
   /* Undo newest first: a later hunk may stand on an earlier one (a jump
    * added to a planet's new system, a relation set twice). */
   for ( int i = array_size( diff->applied ) - 1; i >= 0; i-- ) {
      // Works on a copy because the type is switched to the inverse and patching overwrites the
      // saved state; the recorded hunk keeps its own type and strings until it is freed below.
      UniHunk     h   = diff_hunkCopy( &diff->applied[i] );
      UniHunkType inv = diff_hunkInverse( h.type );
      if ( inv == HUNK_TYPE_NONE )
         WARN( "Unknown Hunk type '%d'.", h.type );
      else if ( diff_hunkIsSwitch( h.type ) && !h.old.data ) {
         /* A market or visibility that was already so stays as found. */
      }
      else {
         /* The copy keeps its saved faction name under the inverse type. */
         h.type = inv;
         if ( diff_patchHunk( &h ) < 0 )
            WARN( "Failed to remove hunk type '%d'.", inv );
      }
      diff_hunkFree( &h );
   }
   diff_universeChanged();

   free( diff->name );
   for ( int i = 0; i < array_size( diff->applied ); i++ )
      diff_hunkFree( &diff->applied[i] );
   for ( int i = 0; i < array_size( diff->failed ); i++ )
      diff_hunkFree( &diff->failed[i] );
   array_free( diff->applied );
   array_free( diff->failed );

   diff_clearTargets();
   // Last, because the steps above still read through diff, which the erase makes refer to the
   // next entry.
   array_erase( &diff_stack, diff, diff + 1 );
   return 0;
}

// Does nothing, without a warning, when no applied diff has that name.
void diff_remove( const char *name )
{
   for ( int i = 0; i < array_size( diff_stack ); i++ ) {
      if ( strcmp( diff_stack[i].name, name ) != 0 )
         continue;
      diff_removeDiff( &diff_stack[i] );
      if ( econ_initialised )
         econ_queued = 0;
      // Leaves at once, since the erase has shifted the entries this loop was walking.
      return;
   }
}

// Takes diffs off the end, so a diff that builds on an earlier one is undone before it. Each
// removal shortens the array by one, which ends the loop.
void diff_clear( void )
{
   while ( array_size( diff_stack ) > 0 )
      diff_removeDiff( &diff_stack[array_size( diff_stack ) - 1] );
   if ( econ_initialised )
      econ_queued = 0;
   array_free( diff_stack );
   diff_stack = NULL;
}

// Compares with the names stored on the stack, which come from the file's root element when it has
// one.
int diff_isApplied( const char *name )
{
   for ( int i = 0; i < array_size( diff_stack ); i++ )
      if ( strcmp( diff_stack[i].name, name ) == 0 )
         return 1;
   return 0;
}

// Writes names only, in the order applied. The hunks and their saved old state are not stored;
// diff_load gets them again by applying the files afresh.
int diff_save( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "diffs" );
   for ( int i = 0; i < array_size( diff_stack ); i++ )
      xmlw_elem( writer, "diff", "%s", diff_stack[i].name );
   xmlw_endElem( writer );
   return 0;
}

// Starts from the unpatched universe by undoing whatever is applied, then applies the saved names
// in order, so each hunk records its old state against the same background as before.
int diff_load( xmlNodePtr parent )
{
   diff_clear();
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( !xml_isNode( node, "diffs" ) )
         continue;
      for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
         if ( !xml_isNode( cur, "diff" ) )
            continue;
         const char *name = xml_get( cur );
         if ( name == NULL || name[0] == '\0' ) {
            WARN( "Expected node \"diff\" to contain the name of a unidiff. Was empty." );
            continue;
         }
         // A name listed twice is applied once.
         if ( diff_isApplied( name ) )
            continue;
         // The result is not checked: a diff that is no longer listed or readable is left out and
         // the others still load.
         diff_apply( name );
      }
   }
   return 0;
}
