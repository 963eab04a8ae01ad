/*
 * Saved games read back: restoring a game from its file, the list of the
 * saved games in "saves/" and the load window.
 *
 * The list and the restore read the same files the same way: only files of
 * the write directory are listed (a pack mounted for reading cannot slip a
 * file into the list), and each entry keeps the path that was parsed.  The
 * list reads each file only up to its player element, so that a long game
 * costs the main menu no more than a short one.
 */
#include "load.h"

#include <SDL2/SDL.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "array.h"
#include "claim.h"
#include "dialogue.h"
#include "economy.h"
#include "event.h"
#include "faction.h"
#include "gettext.h"
#include "gui.h"
#include "hook.h"
#include "land.h"
#include "log.h"
#include "map.h"
#include "menu.h"
#include "mission.h"
#include "news.h"
#include "opengl.h"
#include "outfit.h"
#include "pilot_outfit.h"
#include "player.h"
#include "player_save.h"
#include "qlua_var.h"
#include "qfile.h"
#include "qorv.h"
#include "qstring.h"
#include "qtime.h"
#include "qxml.h"
#include "save.h"
#include "semver.h"
#include "shiplog.h"
#include "space.h"
#include "tk/widget/button.h"
#include "tk/widget/list.h"
#include "tk/widget/text.h"
#include "toolkit.h"
#include "unidiff.h"

#define SAVE_DIR    "saves"
#define LOAD_WIDTH  720
#define LOAD_HEIGHT 600
#define LOAD_BUTTON_W 213
#define LOAD_BUTTON_H 30

static char load_error[512]; /* Per restore: why it was refused. */

const char *load_lastError( void )
{
   return load_error;
}

/* ==================================================================== */
/* Restoring                                                            */
/* ==================================================================== */

/*
 * Everything that would end the restore halfway is checked here, before
 * the running game is touched: the root, one player element with sane
 * numbers, a ship and a planet that can be had.
 */
static int load_check( xmlNodePtr root )
{
   if ( !xml_isNode( root, "qorv_save" ) ) {
      snprintf( load_error, sizeof( load_error ), "%s", _( "it is not a saved game" ) );
      return -1;
   }
   xmlNodePtr player_node = NULL;
   for ( xmlNodePtr n = root->children; n != NULL; n = n->next ) {
      if ( !xml_isNode( n, "player" ) )
         continue;
      if ( player_node != NULL ) {
         snprintf( load_error, sizeof( load_error ), "%s",
                   _( "it holds more than one player" ) );
         return -1;
      }
      player_node = n;
   }
   if ( player_node == NULL ) {
      snprintf( load_error, sizeof( load_error ), "%s", _( "it holds no player" ) );
      return -1;
   }
   /* A game whose pilot name no save file can bear would lose all the
    * progress made after loading it. */
   char *name = xml_nodeProp( player_node, "name" );
   int   ok   = save_nameUsable( name );
   free( name );
   if ( !ok ) {
      snprintf( load_error, sizeof( load_error ), "%s",
                _( "its pilot's name cannot be used for a save file" ) );
      return -1;
   }
   return player_checkSave( player_node, load_error, sizeof( load_error ) );
}

/* Moves every fitted outfit to storage and fits the slots' defaults. */
static void load_sanitizeShip( Pilot *ship )
{
   for ( int i = 0; i < array_size( ship->outfits ); i++ ) {
      PilotOutfitSlot *s = ship->outfits[i];
      if ( s->outfit != NULL ) {
         player_addOutfit( s->outfit, 1 );
         pilot_rmOutfitRaw( ship, s );
      }
      if ( s->sslot->outfit != NULL )
         pilot_addOutfitRaw( ship, s->sslot->outfit, s );
   }
   pilot_calcStats( ship );
}

static void load_sanitizeShips( void )
{
   WARN( _( "New save data detected. Sanitizing ships for slots" ) );
   load_sanitizeShip( player.p );
   /* A pilot who never bought a second ship has no stored-ship array. */
   if ( array_size( player_stack ) == 0 )
      return;
   PlayerShip_t *ships = (PlayerShip_t *)array_copy( PlayerShip_t, player_stack );
   if ( array_size( ships ) > 0 )
      qsort( ships, array_size( ships ), sizeof( PlayerShip_t ), player_shipsCompare );
   for ( int i = 0; i < array_size( ships ); i++ )
      load_sanitizeShip( ships[i].p );
   array_free( ships );
}

/* Reads the player and its siblings in file order; the planet to land on. */
static Planet *load_player( xmlNodePtr root )
{
   player.speed = 1.;
   map_clear();
   player.last_played = player.date_created = player.session_start = time( NULL );
   Planet *pnt = NULL;
   for ( xmlNodePtr n = root->children; n != NULL; n = n->next ) {
      if ( xml_isNode( n, "player" ) )
         pnt = player_parse( n );
      else
         player_parseSibling( n );
   }
   player.session_start = time( NULL );
   return pnt;
}

/* The HUD the restored game shows, or the ship's own when that fails. */
static void load_hud( void )
{
   const char *name = gui_pick();
   gui_cleanup();
   if ( name != NULL && gui_load( name ) != 0 ) {
      gui_cleanup();
      if ( player.p->ship->gui != NULL )
         gui_load( player.p->ship->gui );
   }
   if ( gui_isLoaded() ) {
      gui_doFunc( "update_cargo" );
      gui_doFunc( "update_ship" );
   }
}

/*
 * A big save takes a while to read: now and then (never for a small one)
 * the loading screen shows how much is read, and a quit asked for in the
 * meantime stops the reading before anything of the running game is gone.
 */
#define LOAD_FRAME_MS 100

static Uint32 load_frameAt = 0; /* Per restore: when the last frame was shown. */

static void load_progress( double done )
{
   Uint32 now = SDL_GetTicks();
   if ( now - load_frameAt < LOAD_FRAME_MS )
      return;
   load_frameAt = now;
   if ( gl_screen.window != NULL )
      loadscreen_render( done, _( "Loading Saved Game…" ) );
   else
      load_pollQuit();
}

/* The first element of that name among the root's children, or null. */
static xmlNodePtr load_childOf( xmlNodePtr root, const char *name )
{
   for ( xmlNodePtr n = root->children; n != NULL; n = n->next )
      if ( xml_isNode( n, name ) )
         return n;
   return NULL;
}

/* The bytes an element takes as the save's writer writes it: indented by
 * one blank a level and ended by a line feed, its texts and attribute
 * values with the writer's escapes.  The form a file holds them in does
 * not count: neither compression, nor a text kept in CDATA, nor its own
 * indentation.  Text beside elements inside an element is read by no one
 * and never written again. */
static int64_t load_writtenLen( xmlNodePtr n, int depth )
{
   const int64_t name = (int64_t)strlen( (const char *)n->name );
   int64_t       len  = depth + 1 + name + 1; /* "<name" and the line feed after the element */
   for ( xmlAttrPtr a = n->properties; a != NULL; a = a->next ) {
      len += 1 + (int64_t)strlen( (const char *)a->name ) + 3; /* ' name=""' */
      for ( xmlNodePtr c = a->children; c != NULL; c = c->next )
         if ( c->content != NULL )
            len += (int64_t)xml_writtenLen( (const char *)c->content,
                                            strlen( (const char *)c->content ), 1 );
   }
   int64_t inner = 0, text = 0;
   int     elems = 0;
   for ( xmlNodePtr c = n->children; c != NULL; c = c->next ) {
      if ( c->type == XML_ELEMENT_NODE ) {
         elems++;
         inner += load_writtenLen( c, depth + 1 );
      } else if ( ( c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ) &&
                  c->content != NULL )
         text += (int64_t)xml_writtenLen( (const char *)c->content,
                                          strlen( (const char *)c->content ), 0 );
   }
   if ( elems > 0 ) /* ">", a line feed, the children, the indented "</name>" */
      return len + 2 + inner + depth + 3 + name;
   if ( text > 0 ) /* ">text</name>" */
      return len + 1 + text + 3 + name;
   return len + 2; /* "/>" */
}

int load_gameInternal( const char *file, const char *version )
{
   load_error[0] = '\0';
   int cmp       = ( version != NULL ) ? qorv_versionCompare( version ) : 0;
   if ( file == NULL || !save_exists( file ) ) {
      snprintf( load_error, sizeof( load_error ), "%s",
                _( "Saved game file seems to have been deleted." ) );
      WARN( "%s", load_error );
      return -1;
   }
   char why[sizeof( load_error )];
   load_frameAt    = SDL_GetTicks();
   xmlDocPtr  doc  = load_xml_read( file, 0, load_progress, why, sizeof( why ) );
   xmlNodePtr root = ( doc != NULL ) ? xmlDocGetRootElement( doc ) : NULL;
   if ( root == NULL ) {
      if ( why[0] != '\0' )
         snprintf( load_error, sizeof( load_error ), _( "Saved game '%s' cannot be loaded: %s." ),
                   file, why );
      else
         snprintf( load_error, sizeof( load_error ), _( "Saved game '%s' invalid!" ), file );
      WARN( "%s", load_error );
      xmlFreeDoc( doc );
      return -1;
   }
   /* The XML declaration and the root, as written. */
   int64_t again = (int64_t)strlen( "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" ) +
                   load_writtenLen( root, 0 );
   if ( again > LOAD_SAVE_MAX )
      snprintf( load_error, sizeof( load_error ),
                _( "it would take %ld bytes to save again, more than the %ld a saved game "
                   "may take" ),
                (long)again, (long)LOAD_SAVE_MAX );
   if ( again > LOAD_SAVE_MAX || load_check( root ) != 0 ) {
      snprintf( why, sizeof( why ), "%s", load_error );
      snprintf( load_error, sizeof( load_error ), _( "Saved game '%s' cannot be loaded: %s." ),
                file, why );
      WARN( "%s", load_error );
      xmlFreeDoc( doc );
      return -1;
   }

   player_cleanup();
   player_message( _( "Welcome to %s!" ), APPNAME );
   player_message( "v%s", KELVARAN_VERSION );
   diff_load( root );
   for ( xmlNodePtr n = root->children; n != NULL; n = n->next )
      if ( xml_isNode( n, "mission_cargo" ) )
         for ( xmlNodePtr c = n->children; c != NULL; c = c->next )
            if ( xml_isNode( c, "cargo" ) )
               missions_loadTempCommodity( c );
   pfaction_load( root );

   missions_cleanup();
   array_free( events_done );
   events_done = NULL;
   Planet *pnt = load_player( root );
   if ( pnt == NULL ) {
      /* The check makes this unreachable but for a pack without planets. */
      snprintf( load_error, sizeof( load_error ), _( "Saved game '%s' invalid!" ), file );
      player_cleanup();
      xmlFreeDoc( doc );
      return -1;
   }
   player.loaded_version = strdup( version != NULL ? version : KELVARAN_VERSION );
   if ( cmp < -1 )
      load_sanitizeShips();

   var_load( root );
   xmlNodePtr misn = load_childOf( root, "missions" );
   if ( misn != NULL && misn->children != NULL )
      missions_parseActive( misn->children );
   /* These two walk the siblings from the node they are given. */
   events_loadActive( root->children );
   news_loadArticles( root );
   hook_load( root->children );
   space_sysLoad( root );
   if ( !econ_initialised )
      economy_initialiseCommodityPrices();
   xmlNodePtr log = load_childOf( root, "shiplog" );
   shiplog_load( log != NULL ? log : root );
   claim_activateAll();

   events_checkHooks();
   events_trigger( EVENT_TRIGGER_LOAD );
   player_addEscorts();
   if ( !landed )
      land( pnt, 1 );
   load_hud();

   xmlFreeDoc( doc );
   save_loaded = 1;
   save_forgetSize();
   return 0;
}

/* ==================================================================== */
/* The list of saved games                                              */
/* ==================================================================== */

SaveInfo *load_saves = NULL; /* Per refresh. */

/* A listed file: its name and modification time. */
typedef struct SaveFile_ {
   char   *name;
   int64_t mtime;
} SaveFile;

/* Whether a name ends in suffix and is longer than it. */
static int load_endsWith( const char *name, const char *suffix )
{
   size_t n = strlen( name ), s = strlen( suffix );
   return n > s && strcmp( &name[n - s], suffix ) == 0;
}

/* Newest first; equal times by name. */
static int load_compareFiles( const void *pa, const void *pb )
{
   const SaveFile *a = (const SaveFile *)pa, *b = (const SaveFile *)pb;
   if ( a->mtime != b->mtime )
      return ( a->mtime > b->mtime ) ? -1 : 1;
   return strcmp( a->name, b->name );
}

/* Stores a copy of a text in a field, warning when it replaces one. */
static void load_setField( char **field, const char *node, const char *value )
{
   if ( value == NULL )
      return;
   if ( *field != NULL ) {
      WARN_AS( "load_load", "Node '%s' already loaded and being replaced from '%s' to '%s'",
               node, *field, value );
      free( *field );
   }
   *field = strdup( value );
}

/* Fills an entry from a save's root; the player's name attribute stands in for a missing annotation. */
static void load_parseHeader( SaveInfo *info, xmlNodePtr root )
{
   for ( xmlNodePtr node = root->children; node != NULL; node = node->next ) {
      if ( xml_isNode( node, "version" ) ) {
         for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
            if ( xml_isNode( cur, "qorv" ) )
               load_setField( &info->version, "qorv", xml_get( cur ) );
            else if ( xml_isNode( cur, "data" ) )
               load_setField( &info->data, "data", xml_get( cur ) );
            else if ( xml_isNode( cur, "player_name" ) )
               load_setField( &info->player_name, "player_name", xml_get( cur ) );
            else if ( xml_isNode( cur, "annotation" ) )
               load_setField( &info->name, "annotation", xml_get( cur ) );
         }
      } else if ( xml_isNode( node, "player" ) ) {
         if ( info->name == NULL )
            info->name = xml_nodeProp( node, "name" );
         for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
            if ( xml_isNode( cur, "location" ) )
               load_setField( &info->planet, "location", xml_get( cur ) );
            else if ( xml_isNode( cur, "location_system" ) )
               load_setField( &info->system, "location_system", xml_get( cur ) );
            else if ( xml_isNode( cur, "credits" ) && xml_get( cur ) != NULL )
               info->credits = (int64_t)strtoll( xml_get( cur ), NULL, 10 );
            else if ( xml_isNode( cur, "time" ) ) {
               double rem;
               int    bad, any;
               /* The list shows whole seconds only. */
               GameTime t = player_parseTime( cur, &rem, &bad, &any );
               info->date = t - t % QTIME_SECOND;
            } else if ( xml_isNode( cur, "ship" ) ) {
               free( info->ship_name );
               free( info->ship_model );
               info->ship_name  = xml_nodeProp( cur, "name" );
               info->ship_model = xml_nodeProp( cur, "model" );
            }
         }
      }
   }
   if ( info->player_name == NULL && info->name != NULL )
      info->player_name = strdup( info->name );
}

/* Keeps a listed entry of "saves/" that names a saved game, a backup or
 * a snapshot, when it is a regular file. */
static void load_listEntry( const char *name, const struct stat *st, void *data )
{
   SaveFile **files = (SaveFile **)data;
   if ( !load_endsWith( name, ".qs" ) && !load_endsWith( name, ".qs.backup" ) &&
        !load_endsWith( name, ".qs.snapshot" ) )
      return;
   if ( !S_ISREG( st->st_mode ) ) {
      WARN_AS( "load_enumerateCallback", _( "Save '%s' is not a regular file, skipping." ),
               ( std::string( SAVE_DIR "/" ) + name ).c_str() );
      return;
   }
   array_push_back( files, ( SaveFile{ strdup( name ), (int64_t)st->st_mtime } ) );
}

/* Lists the save files of "saves/" in the write directory (or where the
 * player's link to it leads) with their modification times.  Only the
 * write directory's own files: those are the ones loading opens. */
static SaveFile *load_listFiles( void )
{
   SaveFile *files = array_create( SaveFile );
   char      dir[QFILE_PATH_MAX];
   if ( qfile_writePath( dir, SAVE_DIR ) >= 0 && qfile_listDir( dir, load_listEntry, &files ) != 0 &&
        errno != ENOENT )
      WARN_AS( "load_enumerateCallback", "Cannot list '%s': %s", dir, qfile_why( errno ) );
   qsort( files, array_size( files ), sizeof( SaveFile ), load_compareFiles );
   /* A save comes before its own backup even when the backup is newer. */
   for ( int i = 0; i + 1 < array_size( files ); i++ ) {
      if ( !load_endsWith( files[i].name, ".qs.backup" ) )
         continue;
      size_t base = strlen( files[i].name ) - strlen( ".qs.backup" );
      if ( strncmp( files[i].name, files[i + 1].name, base ) == 0 ) {
         SaveFile t   = files[i];
         files[i]     = files[i + 1];
         files[i + 1] = t;
      }
   }
   return files;
}

int load_refresh( void )
{
   load_free();
   load_saves     = array_create( SaveInfo );
   SaveFile *list = load_listFiles();
   for ( int i = 0; i < array_size( list ); i++ ) {
      char path[PATH_MAX];
      snprintf( path, sizeof( path ), SAVE_DIR "/%s", list[i].name );
      free( list[i].name );
      /* Only what the list shows is read: the header before the rest of the game. */
      char      why[256];
      xmlDocPtr doc = load_xml_read( path, 1, NULL, why, sizeof( why ) );
      if ( doc == NULL ) {
         WARN_AS( "load_load", "Unable to parse save path '%s'.", path );
         if ( why[0] != '\0' )
            WARN_AS( "load_load", _( "Saved game '%s' cannot be loaded: %s." ), path, why );
         continue;
      }
      xmlNodePtr root = xmlDocGetRootElement( doc );
      if ( root == NULL ) {
         WARN_AS( "load_load", "Unable to get child node of save '%s'.", path );
         xmlFreeDoc( doc );
         continue;
      }
      SaveInfo *info = &array_grow( &load_saves );
      *info          = SaveInfo{};
      info->path     = strdup( path );
      load_parseHeader( info, root );
      xmlFreeDoc( doc );
   }
   int empty = ( array_size( list ) == 0 );
   array_free( list );
   return empty;
}

void load_free( void )
{
   for ( int i = 0; i < array_size( load_saves ); i++ ) {
      SaveInfo *s = &load_saves[i];
      free( s->name );
      free( s->player_name );
      free( s->path );
      free( s->version );
      free( s->data );
      free( s->planet );
      free( s->system );
      free( s->ship_name );
      free( s->ship_model );
   }
   array_free( load_saves );
   load_saves = NULL;
}

/* ==================================================================== */
/* The load window                                                      */
/* ==================================================================== */

static void load_menu_update( unsigned int wid, const char *str );
static void load_menu_load( unsigned int wid, const char *str );
static void load_menu_delete( unsigned int wid, const char *str );
static void load_menu_close( unsigned int wid, const char *str );

/* The selected entry, or null while "None" is shown. */
static const SaveInfo *load_selected( unsigned int wid )
{
   int pos = toolkit_getListPos( wid, "lstSaves" );
   if ( pos < 0 || pos >= array_size( load_saves ) )
      return NULL;
   return &load_saves[pos];
}

void load_describe( const SaveInfo *s, char *buf, size_t len )
{
   char date[64], credits[ECON_CRED_STRLEN];
   qtime_prettyBuf( date, sizeof( date ), s->date, 3 );
   credits2str( credits, s->credits, 2 );
   size_t l = 0;
   l += scnprintf( &buf[l], len - l, _( "#nName:#0 %s" ), s->name != NULL ? s->name : "" );
   l += scnprintf( &buf[l], len - l, "\n\n" );
   l += scnprintf( &buf[l], len - l, _( "#nVersion:#0 %s" ),
                   s->version != NULL ? s->version : "" );
   l += scnprintf( &buf[l], len - l, "\n\n" );
   l += scnprintf( &buf[l], len - l, _( "#nDate:#0 %s" ), date );
   l += scnprintf( &buf[l], len - l, "\n\n" );
   l += scnprintf( &buf[l], len - l, _( "#nPlanet:#0 %s" ), s->planet != NULL ? s->planet : "" );
   l += scnprintf( &buf[l], len - l, "\n\n" );
   if ( s->system != NULL ) {
      l += scnprintf( &buf[l], len - l, _( "#nSystem:#0 %s" ), s->system );
      l += scnprintf( &buf[l], len - l, "\n\n" );
   }
   l += scnprintf( &buf[l], len - l, _( "#nCredits:#0 %s" ), credits );
   l += scnprintf( &buf[l], len - l, "\n\n" );
   l += scnprintf( &buf[l], len - l, _( "#nShip Name:#0 %s" ),
                   s->ship_name != NULL ? s->ship_name : "" );
   l += scnprintf( &buf[l], len - l, "\n\n" );
   scnprintf( &buf[l], len - l, _( "#nShip Model:#0 %s" ),
              s->ship_model != NULL ? s->ship_model : "" );
}

static void load_menu_update( unsigned int wid, const char *str )
{
   (void)str;
   const SaveInfo *s = load_selected( wid );
   if ( s == NULL ) {
      window_modifyText( wid, "txtPilot", NULL );
      return;
   }
   char buf[1024];
   load_describe( s, buf, sizeof( buf ) );
   window_modifyText( wid, "txtPilot", buf );
}

void load_loadGameMenu( void )
{
   load_refresh();
   unsigned int wid = window_createFlags( "wdwLoadGameMenu", _( "Load Game" ), -1, -1,
                                          LOAD_WIDTH, LOAD_HEIGHT, 0 );
   window_setAccept( wid, load_menu_load );
   window_setCancel( wid, load_menu_close );

   int    n     = array_size( load_saves );
   char **items = (char **)malloc( sizeof( char * ) * ( n > 0 ? n : 1 ) );
   for ( int i = 0; i < n; i++ ) {
      const SaveInfo *s     = &load_saves[i];
      const char     *label = ( s->name != NULL ) ? s->name : "";
      if ( load_endsWith( s->path, ".qs.backup" ) ) {
         size_t len = strlen( label ) + 32;
         items[i]   = (char *)malloc( len );
         snprintf( items[i], len, _( "%s #r(Backup)#0" ), label );
      } else
         items[i] = strdup( label );
   }
   if ( n == 0 )
      items[n++] = strdup( _( "None" ) );
   window_addText( wid, -20, -40, 330, LOAD_HEIGHT - 110, 0, "txtPilot", NULL, NULL, NULL );
   window_addList( wid, 20, -40, 330, LOAD_HEIGHT - 110, "lstSaves", items, n, 0,
                   load_menu_update, load_menu_load );
   window_addButtonKey( wid, 20, 20, LOAD_BUTTON_W, LOAD_BUTTON_H, "btnLoad", _( "&Load" ),
                        load_menu_load, SDLK_l );
   window_addButtonKey( wid, 253, 20, LOAD_BUTTON_W, LOAD_BUTTON_H, "btnDelete", _( "Delete" ),
                        load_menu_delete, 0 );
   window_addButtonKey( wid, -20, 20, LOAD_BUTTON_W, LOAD_BUTTON_H, "btnBack", _( "&Back" ),
                        load_menu_close, SDLK_b );
   menu_open |= MENU_LOAD;
   load_menu_update( wid, NULL );
}

static void load_menu_close( unsigned int wid, const char *str )
{
   (void)str;
   window_destroy( wid );
   menu_open &= ~MENU_LOAD;
}

static void load_menu_load( unsigned int wid, const char *str )
{
   (void)str;
   const SaveInfo *sel = load_selected( wid );
   if ( sel == NULL )
      return;
   /* The entry goes with the list when a save below refreshes it. */
   char       *path    = strdup( sel->path );
   char       *version = ( sel->version != NULL ) ? strdup( sel->version ) : NULL;
   const char *label   = toolkit_getList( wid, "lstSaves" );
   if ( sel->player_name != NULL && sel->name != NULL &&
        strcmp( sel->name, sel->player_name ) != 0 &&
        !dialogue_YesNo( _( "Load Snapshot" ),
                         _( "Warning: After loading a snapshot, automatic saving will continue, "
                            "which will erase any progress which is not saved to a "
                            "snapshot.\n\nAre you sure you want to load '%s'?" ),
                         label ) )
      goto done;
   if ( version != NULL && qorv_versionCompare( version ) < -1 &&
        !dialogue_YesNo( _( "Save game version mismatch" ),
                         _( "Save game '%s' version is newer than Kelvaran version:\n   Save "
                            "version: #r%s#0\n   Kelvaran version: %s\nAre you sure you want to "
                            "load this game? It may lose data." ),
                         label, version, KELVARAN_VERSION ) )
      goto done;
   {
      if ( landed && !player_isFlag( PLAYER_NOSAVE ) )
         save_allTold();
      window_destroy( wid );
      menu_open &= ~MENU_LOAD;
      int closed = 0; /* 1 small menu, 2 death menu. */
      if ( menu_isOpen( MENU_DEATH ) ) {
         menu_death_close();
         closed = 2;
      }
      if ( menu_isOpen( MENU_SMALL ) ) {
         menu_small_close();
         closed = 1;
      }
      int ret;
      if ( menu_isOpen( MENU_MAIN ) ) {
         menu_main_close();
         ret = load_gameInternal( path, version );
         if ( ret != 0 )
            menu_main();
      } else {
         ret = load_gameInternal( path, version );
         if ( ret != 0 && closed == 1 )
            menu_small_open();
         else if ( ret != 0 && closed == 2 )
            menu_death();
      }
      if ( ret != 0 ) {
         load_loadGameMenu();
         dialogue_alert( "%s", load_lastError() );
      }
   }
done:
   free( path );
   free( version );
}

static void load_menu_delete( unsigned int wid, const char *str )
{
   (void)str;
   const SaveInfo *sel = load_selected( wid );
   if ( sel == NULL )
      return;
   if ( !dialogue_YesNo( _( "Permanently Delete?" ),
                         _( "Are you sure you want to permanently delete '%s'?" ),
                         toolkit_getList( wid, "lstSaves" ) ) )
      return;
   char host[QFILE_PATH_MAX];
   if ( qfile_writePath( host, sel->path ) < 0 || qfile_remove( host ) != 0 ) {
      char why[512];
      snprintf( why, sizeof( why ), _( "Cannot delete '%s': %s" ), sel->path,
                qfile_why( errno ) );
      WARN( "%s", why );
      dialogue_alert( "%s", why );
      return;
   }
   load_menu_close( wid, NULL );
   load_loadGameMenu();
}
