/*
 * Factions and the player's standing with them.
 *
 * The stack holds pointers to records allocated one by one, so a record does
 * not move when the stack grows; only factions_clearDynamic and unloading
 * free records.  Relation lists hold ids, never pointers, and may outlive the
 * factions they name: every relation test looks the ids up again.
 */
#include "faction.h"

#include <inttypes.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "hook.h"
#include "load.h"
#include "log.h"
#include "player.h"
#include "qdata.h"
#include "qlua_faction.h"
#include "qstring.h"
#include "qxml.h"
#include "space.h"

// Loads the factions, answers questions about them by id and changes the player's standing.
// factions_load fills faction_stack in three passes: the records, their relation lists, then the
// missing halves of relations. Whether a faction is the player's friend or enemy is asked of its
// standing script, which faction_callStanding runs. faction_modPlayerLua, faction_modPlayerRaw and
// faction_setPlayer clamp the new standing and announce it through faction_standingChanged.
// factions_restoreDefaults sets the starting state, and pfaction_load lays a saved game over it.
#define FACTION_DATA_PATH "faction.xml"
#define FACTION_ROOT "Factions"
#define FACTION_STANDING_PATH "factions/standing/%s.lua"
#define FACTION_SPAWN_PATH "factions/spawn/%s.lua"
#define FACTION_EQUIP_PATH "factions/equip/%s.lua"
#define FACTION_LOGO_SMALL "gfx/logo/%s_small.png"
#define FACTION_LOGO_TINY "gfx/logo/%s_tiny.png"
#define FACTION_PATH_MAX 4096
#define FACTION_TEXT_MAX 1024
/* Changes smaller than this are not changes: no hook, no landing re-check. */
#define FACTION_STANDING_EPS 1e-10

Faction **faction_stack = NULL; /* Per game data load. */
// The highest id given so far. faction_dynAdd raises it and factions_clearDynamic does not lower
// it, so an id left behind in a list cannot come to mean a newer faction within one data load.
int64_t   faction_id    = FACTION_PLAYER; /* Per game data load. */

/* Text returned by the standing-text queries (per call). */
static char faction_text[FACTION_TEXT_MAX];

/* The record of an id, or null; silent. */
static Faction *faction_find( int64_t id )
{
   for ( int i = 0; i < array_size( faction_stack ); i++ )
      if ( faction_stack[i]->id == id )
         return faction_stack[i];
   return NULL;
}

/* The record of an id, or null with the invalid-id warning reported as func. */
static Faction *faction_check( int64_t id, const char *func )
{
   Faction *f = faction_find( id );
   if ( f == NULL )
      WARN_AS( func, "Faction id '%ld' is invalid.", (long)id );
   return f;
}

/* Index of id in a relation list, or -1. */
static int faction_listFind( const int64_t *list, int64_t id )
{
   for ( int i = 0; i < array_size( list ); i++ )
      if ( list[i] == id )
         return i;
   return -1;
}

/* Removes the first occurrence of id from a relation list. */
static void faction_listRemove( int64_t **list, int64_t id )
{
   int i = faction_listFind( *list, id );
   if ( i >= 0 )
      array_erase( list, &( *list )[i], &( *list )[i + 1] );
}

/* A record with nothing set, every script environment none. */
static Faction *faction_newRecord( void )
{
   // calloc leaves texts, logos, flags and standings at zero, while both lists start as real empty
   // arrays. faction_freeOne can therefore take a record given up right after parsing.
   Faction *f   = (Faction *)calloc( 1, sizeof( Faction ) );
   f->sched_env = QLUA_NOREF;
   f->lua_env   = QLUA_NOREF;
   f->equip_env = QLUA_NOREF;
   f->allies    = array_create( int64_t );
   f->enemies   = array_create( int64_t );
   return f;
}

/* Appends the built-in player faction. */
static void faction_addPlayer( void )
{
   // Has no standing script and no relations of its own; the queries below treat its id as a
   // special case before they would need either.
   Faction *f = faction_newRecord();
   f->id      = FACTION_PLAYER;
   f->name    = strdup( "Player" );
   f->flags   = FACTION_STATIC | FACTION_INVISIBLE;
   f->oflags  = f->flags;
   array_push_back( &faction_stack, f );
}

/*
 * Runs a pack script "<fmt with name>" in a new read-write environment with
 * the standard modules.  On failure warns with what (the kind of script),
 * the path and the error, and stores QLUA_NOREF.
 */
static int faction_loadScript( qlua_env *env, const char *fmt, const char *name,
                               const char *what, const char *func )
{
   char path[FACTION_PATH_MAX], chunk[FACTION_PATH_MAX];
   scnprintf( path, sizeof( path ), fmt, name );
   /* Errors in the script then point at its file. */
   scnprintf( chunk, sizeof( chunk ), "@%s", path );
   *env = qlua_newEnv( 1 );
   qlua_loadStandard( *env );

   size_t len;
   char  *buf = qdata_read( path, &len );
   int    ret = 0;
   // A missing file and a script error end alike: both warn, and the environment is freed below,
   // so callers need only test for QLUA_NOREF.
   if ( buf == NULL ) {
      WARN_AS( func,
               "Failed to run %s script: %s\n%s\nMost likely Lua file has "
               "improper syntax, please check",
               what, path, _( "File not found in the data pack." ) );
      ret = -1;
   } else if ( qlua_dobufenv( *env, buf, len, chunk ) != 0 ) {
      WARN_AS( func,
               "Failed to run %s script: %s\n%s\nMost likely Lua file has "
               "improper syntax, please check",
               what, path, lua_tostring( qorvL, -1 ) );
      lua_pop( qorvL, 1 );
      ret = -1;
   } else
      lua_settop( qorvL, 0 );
   // buf is null here when the file was missing, which free accepts. A successful run has just
   // emptied the Lua stack, so a caller must not keep values there across this call.
   free( buf );
   if ( ret != 0 ) {
      qlua_freeEnv( *env );
      *env = QLUA_NOREF;
   }
   return ret;
}

int faction_addStandingScript( qlua_env *env, const char *name )
{
   return faction_loadScript( env, FACTION_STANDING_PATH, name, "standing",
                              "faction_addStandingScript" );
}

// Frees what the record points to, but neither the record nor its slot in the stack; the callers
// do that. The flags must still be intact, since they tell whether equip_env is owned.
void faction_freeOne( Faction *f )
{
   free( f->name );
   free( f->longname );
   free( f->displayname );
   free( f->ai );
   // held is set by faction_dynAdd alone, so for a faction from the data file this releases 0.
   qlua_memRelease( f->held );
   gl_freeTexture( f->logo_small );
   gl_freeTexture( f->logo_tiny );
   array_free( f->enemies );
   array_free( f->allies );
   qlua_freeEnv( f->sched_env );
   qlua_freeEnv( f->lua_env );
   /* A dynamic faction borrows its template's equipment environment. */
   if ( !( f->flags & FACTION_DYNAMIC ) )
      qlua_freeEnv( f->equip_env );
   // The wipe clears stale pointers, but an unset environment is marked by QLUA_NOREF, so the
   // three handles are set again after it.
   memset( f, 0, sizeof( Faction ) );
   f->sched_env = QLUA_NOREF;
   f->lua_env   = QLUA_NOREF;
   f->equip_env = QLUA_NOREF;
}

// Each record was allocated singly and is freed singly before the list of pointers goes. The id
// counter returns to where factions_load starts it.
void factions_free( void )
{
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      faction_freeOne( faction_stack[i] );
      free( faction_stack[i] );
   }
   array_free( faction_stack );
   faction_stack = NULL;
   faction_id    = FACTION_PLAYER;
}

/* Replaces a text field, warning when it was already set (the message is not translated). */
static void faction_setText( char **field, xmlNodePtr node )
{
   // The new text is fetched first and the old one freed only after the warning has quoted it. A
   // null text replaces the old one too.
   char *val = xml_getStrd( node );
   if ( *field != NULL )
      WARN_AS_FMT( "faction_parse",
                   "Node '%s' already loaded and being replaced from '%s' to "
                   "'%s'",
                   (const char *)node->name, *field,
                   ( val != NULL ) ? val : "(null)" );
   free( *field );
   *field = val;
}

/* Warns about a second script or logo element of one faction. */
static void faction_warnDuplicate( const Faction *f, const char *tag )
{
   // Elements are read in file order, so the name may still be unset when a duplicate turns up.
   WARN_AS( "faction_parse", "Faction '%s' has duplicate '%s' tag.",
            ( f->name != NULL ) ? f->name : "", tag );
}

/* Reads a script element: the text names the file; a second one replaces the first. */
static void faction_parseScript( Faction *f, qlua_env *env, xmlNodePtr node,
                                 const char *fmt, const char *tag )
{
   const char *name = xml_get( node );
   // The old environment goes before the new text is judged, so a second element without a name
   // leaves the faction with no script of this kind.
   if ( *env != QLUA_NOREF ) {
      faction_warnDuplicate( f, tag );
      qlua_freeEnv( *env );
      *env = QLUA_NOREF;
   }
   if ( name == NULL ) {
      WARN_AS( "faction_parse", "Unable to read data from '%s'",
               FACTION_DATA_PATH );
      return;
   }
   faction_loadScript( env, fmt, name, tag, "faction_parse" );
}

/* Reads a "colour" element: a named colour, or sRGB attributes r, g and b. */
static void faction_parseColour( Faction *f, xmlNodePtr node )
{
   // A text wins over the attributes. A named colour is taken as it is; only the attributes are
   // converted from sRGB to linear, with a missing channel counted as 0 and full opacity.
   const char *name = xml_get( node );
   if ( name != NULL ) {
      const Colour *c = col_fromName( name );
      /* An unknown name keeps the faction visible on the map in white. */
      f->colour = ( c != NULL ) ? *c : cWhite;
      return;
   }
   const char *chan[3] = { "r", "g", "b" };
   float       val[3];
   for ( int i = 0; i < 3; i++ )
      val[i] = (float)xml_propFloat( node, chan[i], 0. );
   f->colour = Colour{ val[0], val[1], val[2], 1.f };
   col_gammaToLinear( &f->colour );
}

/* Fills a record from the children of one "faction" element. */
static void faction_parse( Faction *f, xmlNodePtr node )
{
   char path[FACTION_PATH_MAX];
   for ( xmlNodePtr cur = node; cur != NULL; cur = cur->next ) {
      xml_onlyNodes( cur );
      // The default goes into player_def only. The standing itself stays 0 until
      // factions_restoreDefaults copies it over.
      if ( xml_isNode( cur, "player" ) )
         f->player_def = xml_getFloat( cur );
      else if ( xml_isNode( cur, "name" ) )
         faction_setText( &f->name, cur );
      else if ( xml_isNode( cur, "longname" ) )
         faction_setText( &f->longname, cur );
      else if ( xml_isNode( cur, "display" ) )
         faction_setText( &f->displayname, cur );
      else if ( xml_isNode( cur, "ai" ) )
         faction_setText( &f->ai, cur );
      else if ( xml_isNode( cur, "colour" ) )
         faction_parseColour( f, cur );
      else if ( xml_isNode( cur, "spawn" ) )
         faction_parseScript( f, &f->sched_env, cur, FACTION_SPAWN_PATH,
                              "spawn" );
      else if ( xml_isNode( cur, "standing" ) )
         faction_parseScript( f, &f->lua_env, cur, FACTION_STANDING_PATH,
                              "standing" );
      else if ( xml_isNode( cur, "equip" ) )
         faction_parseScript( f, &f->equip_env, cur, FACTION_EQUIP_PATH,
                              "equip" );
      else if ( xml_isNode( cur, "logo" ) ) {
         const char *logo = xml_get( cur );
         // The old pair is released first, so a repeated element without a text leaves the faction
         // with no logo.
         if ( f->logo_small != NULL || f->logo_tiny != NULL ) {
            faction_warnDuplicate( f, "logo" );
            gl_freeTexture( f->logo_small );
            gl_freeTexture( f->logo_tiny );
            f->logo_small = NULL;
            f->logo_tiny  = NULL;
         }
         if ( logo == NULL )
            continue;
         scnprintf( path, sizeof( path ), FACTION_LOGO_SMALL, logo );
         f->logo_small = gl_newImage( path, 0 );
         scnprintf( path, sizeof( path ), FACTION_LOGO_TINY, logo );
         f->logo_tiny = gl_newImage( path, 0 );
      } else if ( xml_isNode( cur, "known" ) )
         f->flags |= FACTION_KNOWN;
      else if ( xml_isNode( cur, "static" ) )
         f->flags |= FACTION_STATIC;
      else if ( xml_isNode( cur, "invisible" ) )
         f->flags |= FACTION_INVISIBLE;
   }

   // factions_load drops a record without a name. A faction with no script counts as neither
   // friend nor enemy of the player, and its standing moves by plain addition.
   if ( f->name == NULL )
      WARN_AS( "faction_parse", "Unable to read data from '%s'",
               FACTION_DATA_PATH );
   else if ( f->lua_env == QLUA_NOREF && !( f->flags & FACTION_STATIC ) )
      WARN_AS( "faction_parse", "Faction '%s' has no Lua and isn't static!",
               f->name );
}

/* Appends the ids named by the children "tag" of every element "group" of a faction element. */
static void faction_parseRelations( int64_t **list, xmlNodePtr node,
                                    const char *group, const char *tag )
{
   // Several elements of the same group add up, since each one appends to the list.
   for ( xmlNodePtr cur = node; cur != NULL; cur = cur->next ) {
      if ( !xml_isNode( cur, group ) )
         continue;
      for ( xmlNodePtr r = cur->children; r != NULL; r = r->next ) {
         if ( !xml_isNode( r, tag ) || xml_get( r ) == NULL )
            continue;
         array_push_back( list, faction_get( xml_get( r ) ) );
      }
   }
}

/* Second pass: the relation lists of the faction an element names. */
static void faction_parseSocial( xmlNodePtr node )
{
   // The relation elements may stand before the name, so the name is searched for on its own
   // first.
   xmlNodePtr name = node;
   while ( name != NULL && !xml_isNode( name, "name" ) )
      name = name->next;
   /* A faction without a name was already reported and left out. */
   if ( name == NULL || xml_get( name ) == NULL )
      return;
   int64_t  id = faction_get( xml_get( name ) );
   Faction *f  = faction_check( id, "faction_parseSocial" );
   if ( f == NULL )
      return;
   // Both lists start anew, so they hold what this element names until the third pass adds to
   // them.
   array_free( f->allies );
   array_free( f->enemies );
   f->allies  = array_create( int64_t );
   f->enemies = array_create( int64_t );
   faction_parseRelations( &f->allies, node, "allies", "ally" );
   faction_parseRelations( &f->enemies, node, "enemies", "enemy" );
}

/* Third pass: every relation made mutual. */
static void faction_makeMutual( Faction *f )
{
   /* Adding to another faction's list never touches f's own lists. */
   for ( int j = 0; j < array_size( f->allies ); j++ ) {
      // If A lists B but B does not list A, A is added to B's list. A faction that lists itself is
      // found there at once and not added again, so the array being walked stays put.
      Faction *a = faction_check( f->allies[j], "factions_load" );
      if ( a != NULL && faction_listFind( a->allies, f->id ) < 0 )
         faction_addAlly( a->id, f->id );
   }
   for ( int j = 0; j < array_size( f->enemies ); j++ ) {
      Faction *e = faction_check( f->enemies[j], "factions_load" );
      if ( e != NULL && faction_listFind( e->enemies, f->id ) < 0 )
         faction_addEnemy( e->id, f->id );
   }
}

// The passes cannot be merged. A faction may name an ally defined further down, so names resolve
// only once the records are on the stack. The mutual links come last because faction_parseSocial
// replaces both lists and would drop links added to a faction it had not reached yet.
int factions_load( void )
{
   xmlDocPtr doc = xml_parsePhysFS( FACTION_DATA_PATH );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, FACTION_ROOT ) )
      ERR( "Malformed %s file: missing root element '%s'", FACTION_DATA_PATH,
           FACTION_ROOT );
   if ( root->children == NULL )
      ERR( "Malformed %s file: does not contain elements", FACTION_DATA_PATH );

   faction_stack = array_create( Faction * );
   faction_id    = FACTION_PLAYER;
   faction_addPlayer();

   for ( xmlNodePtr node = root->children; node != NULL; node = node->next ) {
      // A quit request ends this pass, and the later ones ask again. The tree is still freed and
      // the result is still 0.
      if ( load_pollQuit() )
         break;
      if ( !xml_isNode( node, "faction" ) )
         continue;
      Faction *f = faction_newRecord();
      // The id is provisional until the name is known: if the second element has no name, the
      // third one takes the id it would have had.
      f->id      = faction_id + 1;
      faction_parse( f, node->children );
      if ( f->name == NULL ) {
         /* Nothing could ever name it: it takes no id. */
         faction_freeOne( f );
         free( f );
         continue;
      }
      faction_id = f->id;
      // oflags keeps the flags as the data file gave them, for factions_restoreDefaults to bring
      // back.
      f->oflags  = f->flags;
      array_push_back( &faction_stack, f );
   }

   for ( xmlNodePtr node = root->children; node != NULL; node = node->next ) {
      if ( load_pollQuit() )
         break;
      if ( xml_isNode( node, "faction" ) )
         faction_parseSocial( node->children );
   }

   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      if ( load_pollQuit() )
         break;
      faction_makeMutual( faction_stack[i] );
   }

   xmlFreeDoc( doc );
   return 0;
}

// Silent, unlike faction_check, so it suits ids that may have gone stale.
int faction_isFaction( int64_t id )
{
   return id != 0 && faction_find( id ) != NULL;
}

int64_t faction_get( const char *name )
{
   int64_t id = 0;
   // faction_name answers "Escort" for the player, so a name it gave can be looked up again. The
   // record itself is named "Player", which the search below finds as well.
   if ( name != NULL && strcmp( name, "Escort" ) == 0 )
      id = FACTION_PLAYER;
   else {
      for ( int i = 0; name != NULL && i < array_size( faction_stack ); i++ ) {
         if ( faction_stack[i]->name != NULL &&
              strcmp( faction_stack[i]->name, name ) == 0 ) {
            id = faction_stack[i]->id;
            break;
         }
      }
   }
   // Reports a name that matched nothing, and also "Escort" while the player's record is not
   // loaded; in that case FACTION_PLAYER is returned all the same.
   if ( id == 0 || faction_find( id ) == NULL )
      WARN_AS( "faction_get", "Faction '%s' not found in stack.",
               ( name != NULL ) ? name : "(null)" );
   return id;
}

// The untranslated name, fit to be passed back to faction_get. faction_shortname and
// faction_longname translate, and fall back on this name when their own text is unset.
const char *faction_name( int64_t id )
{
   const Faction *f = faction_check( id, "faction_name" );
   if ( f == NULL )
      return NULL;
   return ( id == FACTION_PLAYER ) ? "Escort" : f->name;
}

const char *faction_shortname( int64_t id )
{
   const Faction *f = faction_check( id, "faction_shortname" );
   if ( f == NULL )
      return NULL;
   if ( id == FACTION_PLAYER )
      return "Escort";
   return _( ( f->displayname != NULL ) ? f->displayname : f->name );
}

const char *faction_longname( int64_t id )
{
   const Faction *f = faction_check( id, "faction_longname" );
   if ( f == NULL )
      return NULL;
   return _( ( f->longname != NULL ) ? f->longname : f->name );
}

Texture *faction_logoSmall( int64_t id )
{
   const Faction *f = faction_check( id, "faction_logoSmall" );
   return ( f != NULL ) ? f->logo_small : NULL;
}

Texture *faction_logoTiny( int64_t id )
{
   const Faction *f = faction_check( id, "faction_logoTiny" );
   return ( f != NULL ) ? f->logo_tiny : NULL;
}

// Points into the record, so it is good until the faction is freed and follows later changes to
// the colour.
const Colour *faction_colour( int64_t id )
{
   const Faction *f = faction_check( id, "faction_colour" );
   return ( f != NULL ) ? &f->colour : NULL;
}

const char *faction_default_ai( int64_t id )
{
   const Faction *f = faction_check( id, "faction_default_ai" );
   return ( f != NULL ) ? f->ai : NULL;
}

qlua_env faction_getEquipper( int64_t id )
{
   const Faction *f = faction_check( id, "faction_getEquipper" );
   return ( f != NULL ) ? f->equip_env : QLUA_NOREF;
}

qlua_env faction_getScheduler( int64_t id )
{
   const Faction *f = faction_check( id, "faction_getScheduler" );
   return ( f != NULL ) ? f->sched_env : QLUA_NOREF;
}

// Gives the flag bit itself, so test it for nonzero and do not compare it with 1. An invalid id
// warns and counts as not known.
int faction_isKnown( int64_t id )
{
   const Faction *f = faction_check( id, "faction_isKnown" );
   return ( f != NULL ) ? ( f->flags & FACTION_KNOWN ) : 0;
}

int faction_isDynamic( int64_t id )
{
   const Faction *f = faction_check( id, "faction_isDynamic" );
   return ( f != NULL ) ? ( f->flags & FACTION_DYNAMIC ) : 0;
}

void faction_setKnown( int64_t id, int known )
{
   Faction *f = faction_check( id, "faction_setKnown" );
   if ( f == NULL )
      return;
   if ( known )
      f->flags |= FACTION_KNOWN;
   else
      f->flags &= ~FACTION_KNOWN;
}

int faction_setInvisible( int64_t id, int invisible )
{
   Faction *f = faction_check( id, "faction_setInvisible" );
   if ( f == NULL )
      return -1;
   if ( invisible )
      f->flags |= FACTION_INVISIBLE;
   else
      f->flags &= ~FACTION_INVISIBLE;
   return 0;
}

/*
 * Relations.
 */

void faction_addAlly( int64_t a, int64_t b )
{
   // The player's relations come from the standing scripts, so the player is refused on either
   // side. Otherwise only one direction is written, b into a's list; a caller that wants both
   // lists filled calls twice with the ids swapped.
   if ( a == FACTION_PLAYER || b == FACTION_PLAYER ) {
      WARN_AS( "faction_addAlly", "%ld is the player faction",
               (long)FACTION_PLAYER );
      return;
   }
   // Only a is checked. A b that is already listed is left out, so a repeated call changes
   // nothing.
   Faction *f = faction_check( a, "faction_addAlly" );
   if ( f != NULL && faction_listFind( f->allies, b ) < 0 )
      array_push_back( &f->allies, b );
}

void faction_addEnemy( int64_t a, int64_t b )
{
   // Enmity with itself is dropped without a warning, whereas faction_addAlly lets a faction be
   // its own ally.
   if ( a == b )
      return;
   if ( a == FACTION_PLAYER || b == FACTION_PLAYER ) {
      WARN_AS( "faction_addEnemy", "%ld is the player faction",
               (long)FACTION_PLAYER );
      return;
   }
   Faction *f = faction_check( a, "faction_addEnemy" );
   if ( f != NULL && faction_listFind( f->enemies, b ) < 0 )
      array_push_back( &f->enemies, b );
}

void faction_rmAlly( int64_t a, int64_t b )
{
   // Takes b out of a's list only: while b still lists a, areAllies stays true.
   Faction *f = faction_check( a, "faction_rmAlly" );
   if ( f != NULL )
      faction_listRemove( &f->allies, b );
}

void faction_rmEnemy( int64_t a, int64_t b )
{
   if ( a == b )
      return;
   Faction *f = faction_check( a, "faction_rmEnemy" );
   if ( f != NULL )
      faction_listRemove( &f->enemies, b );
}

void faction_clearAlly( int64_t a )
{
   // Takes a out of the list of each ally it names and then empties its own. A faction that lists
   // a without being listed back is not reached.
   Faction *f = faction_check( a, "faction_clearAlly" );
   if ( f == NULL )
      return;
   /* A faction may be its own ally: removing from a copy's ids keeps the walk whole. */
   int64_t *allies = array_copy( int64_t, f->allies );
   for ( int i = 0; i < array_size( allies ); i++ )
      faction_rmAlly( allies[i], a );
   array_free( allies );
   array_erase( &f->allies, array_begin( f->allies ), array_end( f->allies ) );
}

void faction_clearEnemy( int64_t a )
{
   Faction *f = faction_check( a, "faction_clearEnemy" );
   if ( f == NULL )
      return;
   // No copy is needed here: a itself is skipped, so faction_rmEnemy touches other lists and never
   // the one being walked.
   for ( int i = 0; i < array_size( f->enemies ); i++ )
      if ( f->enemies[i] != a )
         faction_rmEnemy( f->enemies[i], a );
   array_erase( &f->enemies, array_begin( f->enemies ),
                array_end( f->enemies ) );
}

/* The player's relation list rebuilt from the standing scripts. */
static int64_t *faction_playerList( int64_t *old, int ( *test )( int64_t ),
                                    int withPlayer )
{
   int64_t *list = array_create( int64_t );
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      int64_t id = faction_stack[i]->id;
      // The player is left out of its own enemies but shows up among its allies, since
      // faction_isPlayerFriend is true for it.
      if ( ( withPlayer || id != FACTION_PLAYER ) && test( id ) )
         array_push_back( &list, id );
   }
   // The old list is freed, so a pointer from an earlier call for the player is dead after the
   // next call of the same kind.
   array_free( old );
   return list;
}

// Hands out the record's own list: the caller must not free it, and needs a copy if relations may
// change while it is in use. For the player each call tests the factions anew.
int64_t *faction_getAllies( int64_t id )
{
   Faction *f = faction_check( id, "faction_getAllies" );
   if ( f == NULL )
      return NULL;
   if ( id == FACTION_PLAYER )
      f->allies = faction_playerList( f->allies, faction_isPlayerFriend, 1 );
   return f->allies;
}

int64_t *faction_getEnemies( int64_t id )
{
   Faction *f = faction_check( id, "faction_getEnemies" );
   if ( f == NULL )
      return NULL;
   if ( id == FACTION_PLAYER )
      f->enemies = faction_playerList( f->enemies, faction_isPlayerEnemy, 0 );
   return f->enemies;
}

/* Whether either of two factions lists the other; the player's faction asks its standing test. */
static int faction_related( int64_t a, int64_t b, int sameResult,
                            int ( *playerTest )( int64_t ), int enemies,
                            const char *func )
{
   // A faction is its own ally and not its own enemy, whatever its lists say. The id is not
   // checked for this answer.
   if ( a == b )
      return sameResult;
   // The player is handled before the lists are read, because its lists hold only what
   // faction_getAllies or faction_getEnemies last built.
   if ( a == FACTION_PLAYER )
      return playerTest( b );
   if ( b == FACTION_PLAYER )
      return playerTest( a );
   const Faction *fa = faction_find( a );
   const Faction *fb = faction_find( b );
   if ( fa == NULL || fb == NULL ) {
      WARN_AS( func, "Faction id '%ld' is invalid.",
               (long)( ( fa == NULL ) ? a : b ) );
      return 0;
   }
   // A single listing is enough: if only b names a, the two still count as related.
   const int64_t *la = enemies ? fa->enemies : fa->allies;
   const int64_t *lb = enemies ? fb->enemies : fb->allies;
   return faction_listFind( la, b ) >= 0 || faction_listFind( lb, a ) >= 0;
}

int areAllies( int64_t a, int64_t b )
{
   return faction_related( a, b, 1, faction_isPlayerFriend, 0, "areAllies" );
}

int areEnemies( int64_t a, int64_t b )
{
   return faction_related( a, b, 0, faction_isPlayerEnemy, 1, "areEnemies" );
}

/*
 * Dynamic factions.
 */

/* Makes nf and every valid id of list related both ways through add. */
static void faction_dynCopyRelations( int64_t nf, const int64_t *list,
                                      void ( *add )( int64_t, int64_t ) )
{
   /* The template's list may grow while we add: copy it first. */
   int64_t *copy = array_copy( int64_t, list );
   for ( int i = 0; i < array_size( copy ); i++ ) {
      if ( !faction_isFaction( copy[i] ) ) {
         WARN_AS( "faction_dynAdd", "Faction id '%ld' is invalid.",
                  (long)copy[i] );
         continue;
      }
      // Both directions matter: factions_clearDynamic follows the new faction's own lists to find
      // those that name it.
      add( nf, copy[i] );
      add( copy[i], nf );
   }
   array_free( copy );
}

// Counts each string with its terminator. The name "abc" alone gives 4 + 4 = 8, since it doubles
// as the display name; an ai of "xy" adds 3 and makes it 11.
int64_t faction_dynBytes( const char *name, const char *display, const char *ai )
{
   return (int64_t)strlen( name ) + 1 + (int64_t)strlen( ( display != NULL ) ? display : name ) + 1 +
          ( ( ai != NULL ) ? (int64_t)strlen( ai ) + 1 : 0 );
}

int64_t faction_dynAdd( int64_t base, const char *name, const char *display,
                        const char *ai )
{
   Faction *f = faction_newRecord();
   f->id      = ++faction_id;
   // Listed before it is filled in, since faction_addAlly and faction_addEnemy look the new id up
   // in the stack. f stays valid, as later growth moves only the pointers.
   array_push_back( &faction_stack, f );
   f->name        = strdup( name );
   f->displayname = strdup( ( display != NULL ) ? display : name );
   f->ai          = ( ai != NULL ) ? strdup( ai ) : NULL;
   /* Only scripts make dynamic factions: what one keeps is theirs. */
   f->held = faction_dynBytes( f->name, f->displayname, f->ai );
   // The sum is stored so that faction_freeOne releases the same amount. It must not be computed
   // again there, since ai may be filled from the template further down.
   qlua_memTake( f->held );
   f->flags  = FACTION_STATIC | FACTION_INVISIBLE | FACTION_KNOWN | FACTION_DYNAMIC;
   f->oflags = 0;
   // Each dynamic faction runs "static" in an environment of its own, which is freed with it,
   // unlike equip_env.
   faction_addStandingScript( &f->lua_env, "static" );

   // Without a template the faction is complete: no relations, no logos, no equipment script and a
   // standing of 0.
   if ( base == 0 )
      return f->id;
   const Faction *bf = faction_check( base, "faction_dynAdd" );
   if ( bf == NULL )
      return 0;
   if ( f->ai == NULL && bf->ai != NULL )
      f->ai = strdup( bf->ai );
   // Logos and ai are duplicated and belong to this faction. equip_env is only borrowed and stays
   // the template's to free.
   f->logo_small = gl_dupTexture( bf->logo_small );
   f->logo_tiny  = gl_dupTexture( bf->logo_tiny );
   faction_dynCopyRelations( f->id, bf->allies, faction_addAlly );
   faction_dynCopyRelations( f->id, bf->enemies, faction_addEnemy );
   f->equip_env  = bf->equip_env;
   // The template's current standing is copied along with its default. Both are a snapshot, so
   // later changes to the template do not carry over.
   f->player_def = bf->player_def;
   f->player     = bf->player;
   f->colour     = bf->colour;
   return f->id;
}

/* Warns about every id of a relation list that no longer names a faction. */
static void faction_checkList( const Faction *f, const int64_t *list, int allies )
{
   const char *n = ( f->longname != NULL ) ? f->longname : f->name;
   for ( int j = 0; j < array_size( list ); j++ ) {
      if ( faction_isFaction( list[j] ) )
         continue;
      if ( allies )
         WARN_AS( "factions_clearDynamic",
                  "Faction '%ld' is not a valid faction, but still allies with "
                  "faction: %s (FID %ld)",
                  (long)list[j], n, (long)f->id );
      else
         WARN_AS( "factions_clearDynamic",
                  "Faction '%ld' is not a valid faction, but still enemies with "
                  "faction: %s (FID %ld)",
                  (long)list[j], n, (long)f->id );
   }
}

void factions_clearDynamic( void )
{
   for ( int i = 0; i < array_size( faction_stack ); ) {
      Faction *f = faction_stack[i];
      // i moves on only past a faction that stays. Erasing pulls the next record into slot i: with
      // dynamic factions in slots 2 and 3, the second one sits in slot 2 once the first is gone.
      if ( !( f->flags & FACTION_DYNAMIC ) ) {
         i++;
         continue;
      }
      // Must precede faction_freeOne: the faction's own lists tell which others name it, and those
      // lists are about to be freed.
      faction_clearEnemy( f->id );
      faction_clearAlly( f->id );
      faction_freeOne( f );
      free( f );
      array_erase( &faction_stack, &faction_stack[i], &faction_stack[i + 1] );
   }
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      const Faction *f = faction_stack[i];
      const char    *n = ( f->longname != NULL ) ? f->longname : f->name;
      if ( f->flags & FACTION_DYNAMIC ) {
         WARN_AS( "factions_clearDynamic",
                  "Failed to remove dynamic faction: %s (FID %ld)", n,
                  (long)f->id );
         continue;
      }
      // For the player these calls rebuild the lists from the factions left in the stack, so its
      // lists shed the removed ids here.
      faction_checkList( f, faction_getEnemies( f->id ), 0 );
      faction_checkList( f, faction_getAllies( f->id ), 1 );
   }
}

/*
 * Player standing.
 */

/* Raises "standing" for a change (secondary < 0: the hook gets no third value) and marks the landing rules for a re-check. */
static void faction_standingChanged( int64_t id, double change, int secondary )
{
   // Three values at most and the closing sentinel fill the four slots exactly; a further value
   // needs a larger array.
   HookParam hparam[4];
   int       n = 0;
   hparam[n].type   = HOOK_PARAM_FACTION;
   hparam[n++].u.lf = id;
   hparam[n].type    = HOOK_PARAM_NUMBER;
   hparam[n++].u.num = change;
   if ( secondary >= 0 ) {
      hparam[n].type  = HOOK_PARAM_BOOL;
      hparam[n++].u.b = secondary;
   }
   hparam[n].type = HOOK_PARAM_SENTINEL;
   hooks_runParam( "standing", hparam );
   space_fchg = 1;
}

static double faction_clamp( double v )
{
   // fmax returns its other operand for a NaN, so a NaN from a script ends up as the minimum and
   // does not stick in the standing.
   return fmin( fmax( v, FACTION_STANDING_MIN ), FACTION_STANDING_MAX );
}

/*
 * Calls a standing-script function already pushed below its nargs arguments,
 * with the faction's environment running; leaves one result.  A script error
 * warns "Faction '%s': %s" reported as func and leaves nothing.
 */
static int faction_callStanding( const Faction *f, int nargs, const char *func )
{
   lua_State *L    = qorvL;
   // One result is requested, so even a function that returns nothing leaves a nil, which the
   // callers' type tests then catch.
   int        ret  = qlua_callEnv( f->lua_env, nargs, 1, NULL );
   if ( ret != 0 ) {
      WARN_AS( func, "Faction '%s': %s", f->name, lua_tostring( L, -1 ) );
      lua_pop( L, 1 );
      return -1;
   }
   return 0;
}

// An invalid id reads as the worst standing, not as a neutral 0.
double faction_getPlayer( int64_t id )
{
   const Faction *f = faction_check( id, "faction_getPlayer" );
   return ( f != NULL ) ? f->player : FACTION_STANDING_MIN;
}

void faction_modPlayer( int64_t id, const char *source, double amount )
{
   Faction *f = faction_check( id, "faction_modPlayer" );
   if ( f == NULL )
      return;
   // The faction itself comes first, then its allies with the same amount and its enemies with the
   // opposite one: for 5, allies are asked for 5 and enemies for -5. Relations are followed one
   // step only. A static faction ignores its own change, yet its allies and enemies still get
   // theirs.
   faction_modPlayerLua( id, source, 0, amount );
   /* A standing script may change relations: walk copies of the lists. */
   int64_t *allies  = array_copy( int64_t, f->allies );
   int64_t *enemies = array_copy( int64_t, f->enemies );
   for ( int i = 0; i < array_size( allies ); i++ )
      faction_modPlayerLua( allies[i], source, 1, amount );
   for ( int i = 0; i < array_size( enemies ); i++ )
      faction_modPlayerLua( enemies[i], source, 1, -amount );
   array_free( allies );
   array_free( enemies );
}

void faction_modPlayerLua( int64_t id, const char *source, int secondary,
                           double amount )
{
   Faction *f = faction_check( id, "faction_modPlayerLua" );
   // Static factions keep their standing, and without a player pilot nothing changes either; no
   // hook runs in these cases.
   if ( f == NULL || ( f->flags & FACTION_STATIC ) || player.p == NULL )
      return;
   double old = f->player;
   // Without a script the amount is added in full. Otherwise faction_hit gets the old standing,
   // amount, source, secondary flag and faction, and must return the new standing, not the
   // difference.
   if ( f->lua_env == QLUA_NOREF )
      f->player = old + amount;
   else {
      lua_State *L = qorvL;
      qlua_getenv( f->lua_env, "faction_hit" );
      lua_pushnumber( L, old );
      lua_pushnumber( L, amount );
      lua_pushstring( L, source );
      lua_pushboolean( L, secondary );
      lua_pushfaction( L, id );
      // A script error leaves the standing as it was and skips both the clamping and the hook.
      if ( faction_callStanding( f, 5, "faction_modPlayerLua" ) != 0 )
         return;
      // lua_isnumber also accepts a string that reads as a number. With any other result the old
      // standing is kept, after a warning.
      if ( lua_isnumber( L, -1 ) )
         f->player = lua_tonumber( L, -1 );
      else
         WARN_AS( "faction_modPlayerLua",
                  "Lua script for faction '%s' did not return a number from "
                  "'faction_hit(...)'.",
                  f->name );
      lua_pop( L, 1 );
   }
   f->player = faction_clamp( f->player );
   // Measured after clamping: for a faction 2 below the maximum, a gain of 5 is reported as 2. At
   // the maximum the change is 0 and no hook runs.
   double change = f->player - old;
   if ( fabs( change ) > FACTION_STANDING_EPS )
      faction_standingChanged( id, change, secondary ? 1 : 0 );
}

void faction_modPlayerRaw( int64_t id, double amount )
{
   Faction *f = faction_check( id, "faction_modPlayerRaw" );
   if ( f == NULL )
      return;
   // Asks no script, does not test for static factions and leaves allies and enemies alone. Unlike
   // in faction_modPlayerLua, the hook runs even when the change is 0.
   double old = f->player;
   f->player  = faction_clamp( old + amount );
   /* The hook learns what was applied, not what was asked for. */
   faction_standingChanged( id, f->player - old, -1 );
}

void faction_setPlayer( int64_t id, double value )
{
   Faction *f = faction_check( id, "faction_setPlayer" );
   if ( f == NULL )
      return;
   // value is the new standing itself, and the hook is told the difference: going from 10 to 25
   // within the limits reports 15.
   double old = f->player;
   f->player  = faction_clamp( value );
   faction_standingChanged( id, f->player - old, -1 );
}

/* Asks a boolean standing-script function about the current standing; false on any failure. */
static int faction_askBool( int64_t id, const char *fname, const char *func )
{
   const Faction *f = faction_find( id );
   // Without a script the answer is false for friend and enemy alike, which makes the faction
   // neutral. No warning is given, not even for an invalid id.
   if ( f == NULL || f->lua_env == QLUA_NOREF )
      return 0;
   lua_State *L = qorvL;
   qlua_getenv( f->lua_env, fname );
   lua_pushnumber( L, f->player );
   if ( faction_callStanding( f, 1, func ) != 0 )
      return 0;
   int ret = 0;
   // Only a real boolean counts: a nil or a number from the script warns and reads as false.
   if ( lua_isboolean( L, -1 ) )
      ret = lua_toboolean( L, -1 );
   else
      WARN_AS( func,
               "Lua script for faction '%s' did not return a boolean from "
               "'%s(...)'.",
               f->name, fname );
   lua_pop( L, 1 );
   return ret;
}

int faction_isPlayerFriend( int64_t id )
{
   if ( id == FACTION_PLAYER )
      return 1;
   return faction_askBool( id, "faction_player_friend",
                           "faction_isPlayerFriend" );
}

int faction_isPlayerEnemy( int64_t id )
{
   if ( id == FACTION_PLAYER )
      return 0;
   return faction_askBool( id, "faction_player_enemy", "faction_isPlayerEnemy" );
}

const char *faction_getSymbol( int64_t id )
{
   // The order matters. The validity test comes before faction_isKnown, which would warn about a
   // bad id, and the known test comes before the standing, so an unknown faction does not show
   // whether it is hostile. The symbols end in a space, ready to stand before a name.
   if ( !faction_isFaction( id ) )
      return "";
   if ( !faction_isKnown( id ) )
      return "? ";
   if ( id == FACTION_PLAYER )
      return "+ ";
   if ( faction_isPlayerEnemy( id ) )
      return "!! ";
   if ( !faction_isPlayerFriend( id ) )
      return "~ ";
   return "+ ";
}

char faction_getColourChar( int64_t id )
{
   // Invalid and unknown factions share one letter here, where faction_getSymbol tells them apart.
   if ( !faction_isFaction( id ) || !faction_isKnown( id ) )
      return 'I';
   if ( id == FACTION_PLAYER )
      return 'F';
   if ( faction_isPlayerEnemy( id ) )
      return 'H';
   if ( !faction_isPlayerFriend( id ) )
      return 'N';
   return 'F';
}

const Colour *faction_getColour( int64_t id )
{
   // The result is one of the shared standing colours, not the faction's own, which faction_colour
   // gives.
   if ( !faction_isFaction( id ) || !faction_isKnown( id ) )
      return &cInert;
   if ( id == FACTION_PLAYER || faction_isPlayerFriend( id ) )
      return &cFriend;
   if ( faction_isPlayerEnemy( id ) )
      return &cHostile;
   return &cNeutral;
}

/*
 * Calls a text-giving standing-script function whose arguments follow the
 * standing; copies the result into faction_text, "???" on any failure.
 */
static const char *faction_askText( const Faction *f, const char *fname,
                                    int nargs, const char *func )
{
   lua_State *L = qorvL;
   /* The function goes below the standing and the arguments already pushed. */
   qlua_getenv( f->lua_env, fname );
   // Traced for two arguments b and o: the stack holds b, o, function, and the insert at -3 makes
   // it function, b, o. The standing is pushed on top and moved to -3 as well, giving function,
   // standing, b, o. With no arguments both inserts work at -1 and change nothing.
   lua_insert( L, -( nargs + 1 ) );
   lua_pushnumber( L, f->player );
   lua_insert( L, -( nargs + 1 ) );
   // The count is nargs + 1 because the standing was added. After an error this returns the
   // translated text itself and leaves faction_text as it was.
   if ( faction_callStanding( f, nargs + 1, func ) != 0 )
      return _( "???" );
   // Copied before the pop, since Lua may collect the string afterwards. The buffer holds 1023
   // characters and the terminator, and the next text query overwrites it, so a caller that keeps
   // the text must copy it.
   if ( lua_isstring( L, -1 ) )
      scnprintf( faction_text, sizeof( faction_text ), "%s",
                 lua_tostring( L, -1 ) );
   else {
      WARN_AS( func,
               "Lua script for faction '%s' did not return a string from "
               "'%s(...)'.",
               f->name, fname );
      scnprintf( faction_text, sizeof( faction_text ), "%s", _( "???" ) );
   }
   lua_pop( L, 1 );
   return faction_text;
}

const char *faction_getStandingText( int64_t id )
{
   if ( id == FACTION_PLAYER )
      return _( "Subordinate" );
   const Faction *f = faction_check( id, "faction_getStandingText" );
   if ( f == NULL || f->lua_env == QLUA_NOREF )
      return _( "???" );
   return faction_askText( f, "faction_standing_text", 0,
                           "faction_getStandingText" );
}

const char *faction_getStandingBroad( int64_t id, int bribed, int override )
{
   if ( id == FACTION_PLAYER )
      return _( "Subordinate" );
   const Faction *f = faction_check( id, "faction_getStandingBroad" );
   if ( f == NULL || f->lua_env == QLUA_NOREF )
      return _( "???" );
   // Pushed only after the checks above, so that their early returns leave nothing on the stack.
   // The script gets the standing first and then these two in this order.
   lua_pushboolean( qorvL, bribed );
   lua_pushinteger( qorvL, override );
   return faction_askText( f, "faction_standing_broad", 2,
                           "faction_getStandingBroad" );
}

// Writes the standings directly, with no hook and no landing re-check. It has to come before
// pfaction_load, which changes only what the saved game mentions.
void factions_restoreDefaults( void )
{
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      Faction *f = faction_stack[i];
      f->player  = f->player_def;
      f->flags   = f->oflags;
   }
}

/*
 * Saved games.
 */

int pfaction_save( xmlTextWriterPtr writer )
{
   xmlw_startElem( writer, "factions" );
   for ( int i = 0; i < array_size( faction_stack ); i++ ) {
      const Faction *f = faction_stack[i];
      /* Static factions (the player's and every dynamic one) never change. */
      if ( f->id == FACTION_PLAYER || ( f->flags & FACTION_STATIC ) )
         continue;
      xmlw_startElem( writer, "faction" );
      // Saved by name, because ids follow the order of the data file and may differ after it
      // changes.
      xmlw_attr( writer, "name", "%s", f->name );
      xmlw_elem( writer, "standing", "%f", f->player );
      // An unknown faction is saved without this element. Loading never clears the flag, so a
      // faction that starts out known and was made unknown is known again after defaults and load.
      if ( f->flags & FACTION_KNOWN )
         xmlw_elemEmpty( writer, "known" );
      xmlw_endElem( writer );
   }
   xmlw_endElem( writer );
   return 0;
}

/* Reads one saved faction over the defaults. */
static void pfaction_loadOne( xmlNodePtr node )
{
   char *name = xml_nodeProp( node, "name" );
   /* Without a name there is nothing to look up. */
   if ( name == NULL )
      return;
   // A saved faction that the data no longer has is reported by faction_get and skipped; the rest
   // still load.
   int64_t id = faction_get( name );
   free( name );
   if ( id == 0 )
      return;
   Faction *f = faction_check( id, "pfaction_load" );
   if ( f == NULL )
      return;
   for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
      if ( xml_isNode( cur, "standing" ) ) {
         /* A saved file is outside input: standings stay within [-100, 100]. */
         if ( !( f->flags & FACTION_STATIC ) ) {
            double v  = xml_getFloat( cur );
            // The NaN test is needed: fmin would return 100 for a NaN, and a broken value would
            // load as the best standing. Otherwise 250 becomes 100 and -250 becomes -100.
            f->player = isnan( v ) ? 0. : fmax( -100., fmin( 100., v ) );
         }
      } else if ( xml_isNode( cur, "known" ) )
         f->flags |= FACTION_KNOWN;
   }
}

int pfaction_load( xmlNodePtr root )
{
   for ( xmlNodePtr node = root->children; node != NULL; node = node->next ) {
      if ( !xml_isNode( node, "factions" ) )
         continue;
      for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next )
         if ( xml_isNode( cur, "faction" ) )
            pfaction_loadOne( cur );
   }
   return 0;
}

/* More presence in the current system first; negative counts as none. */
static int faction_sortCompare( const void *a, const void *b )
{
   // qsort passes the addresses of stack slots, which hold pointers themselves, hence the double
   // step. A presence of 30 against 80 returns 1, which puts the 80 first.
   const Faction *fa = *(const Faction *const *)a;
   const Faction *fb = *(const Faction *const *)b;
   double         pa = system_getPresence( cur_system, fa->id );
   double         pb = system_getPresence( cur_system, fb->id );
   if ( pa != pb )
      return ( pa < pb ) ? 1 : -1;
   return 0;
}

void factions_sort( void )
{
   // The comparison reads cur_system for every pair, so without a current system the order is left
   // as it was.
   if ( cur_system == NULL ) {
      WARN( "Attempted to sort factions with no cur_system set." );
      return;
   }
   // Only the pointers move; records and ids stay the same. A stack index kept from before may now
   // mean another faction, and the player need not be first any more. Factions of equal presence
   // come in no fixed order.
   if ( array_size( faction_stack ) > 1 )
      qsort( faction_stack, array_size( faction_stack ), sizeof( Faction * ),
             faction_sortCompare );
}
