/*
 * Loading and unloading of all game data, and the loading screen.
 *
 * Every per-file loop polls the event queue before each item so that a
 * quit request during loading skips the rest of every remaining loop; the
 * fixed steps between the loops still run.
 */
#include "load.h"

#include <limits.h>
#if defined( __GLIBC__ )
#include <malloc.h>
#endif
#include <stdlib.h>
#include <string.h>

#include <SDL2/SDL.h>
#include <physfs.h>

#include "ai.h"
#include "array.h"
#include "background.h"
#include "camera.h"
#include "colour.h"
#include "commodity.h"
#include "conf.h"
#include "claim.h"
#include "damagetype.h"
#include "economy.h"
#include "event.h"
#include "faction.h"
#include "gettext.h"
#include "gui.h"
#include "land.h"
#include "log.h"
#include "map.h"
#include "mat4.h"
#include "mission.h"
#include "npc.h"
#include "object.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "opengl_vbo.h"
#include "outfit.h"
#include "pilot.h"
#include "player.h"
#include "qdata.h"
#include "qorv.h"
#include "qstring.h"
#include "qxml.h"
#include "render.h"
#include "rng.h"
#include "player_save.h"
#include "save.h"
#include "ship.h"
#include "shipstats.h"
#include "slots.h"
#include "space.h"
#include "spfx.h"
#include "tech.h"
#include "unidiff.h"
#include "weapon.h"

#include "font.h"
#include "opengl_render.h"
#include "opengl_tex.h"
#include "qlua.h"

#define LOADING_DIR "gfx/loading/"
#define LOADING_SIZE 512.
#define LOADING_FONT_SIZE 24
#define LOADING_STARS 1000
#define LOADING_STEPS 16.
#define GUI_PATH "gui/"
#define PILOT_CAPACITY 128
/* The default font list (translatable: a catalogue may name other files). */
#define LOADING_FONT_LIST                                                      \
   "Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,SourceCodePro-Semibold.ttf"
#define LOADING_FONT_PREFIX "fonts/"

char **gui_list = NULL; /* Per game data load. */

/* The loading screen (from loadscreen_load to loadscreen_unload). */
static Texture *loading = NULL;
static Font loading_font;
static int  loading_font_ok = 0;
static char  *loading_txt = NULL;
static double loading_r   = 0.;

/* A quit during loading ends the judging of the pack's images too: the
 * judge gives up the file it is on rather than hold the game's end. */
static void load_quit( void )
{
   quit = 1;
   gl_texJudgeEnd();
}

int load_pollQuit( void )
{
   SDL_Event event;
   while ( SDL_PollEvent( &event ) )
      if ( event.type == SDL_QUIT )
         load_quit();
   return quit;
}

const char *load_scriptHeader( const char *buf, size_t *len )
{
   const char *start = strstr( buf, "<?xml " );
   if ( start == NULL )
      return NULL;
   const char *end = strstr( start, "--]]" );
   if ( end == NULL )
      return NULL;
   *len = (size_t)( end - start );
   return start;
}

int load_hasExtension( const char *name, const char *ext )
{
   const char *dot = strrchr( name, '.' );
   return dot != NULL && strcmp( dot + 1, ext ) == 0;
}

void load_xmlDir( const char *dir, const char *rootname, const char *func,
                  void ( *parse )( void *root, void *data ), void *data )
{
   char **files = qdata_listRecursive( dir );
   for ( int i = 0; i < array_size( files ); i++ ) {
      if ( load_pollQuit() )
         break;
      if ( !load_hasExtension( files[i], "xml" ) )
         continue;
      xmlDocPtr doc = xml_parsePhysFS( files[i] );
      if ( doc == NULL )
         continue;
      xmlNodePtr root = xmlDocGetRootElement( doc );
      if ( root == NULL )
         WARN_AS( func, "Malformed %s file: does not contain elements",
                  files[i] );
      else if ( rootname == NULL || xml_isNode( root, rootname ) )
         parse( root, data );
      xmlFreeDoc( doc );
   }
   qdata_listFree( files );
}

/* A loading-screen image counts when its name (not starting there) has its last full stop before "webp". */
static int loadscreen_isImage( const char *name )
{
   const char *dot = strrchr( name, '.' );
   return dot != NULL && dot != name && strcmp( dot + 1, "webp" ) == 0;
}

void loadscreen_load( void )
{
   /* Loading builds its programs one after another, and memory is low then:
    * the compiler's library stays until loading is done. */
   shaders_holdCompiler( 1 );
   char **files = PHYSFS_enumerateFiles( LOADING_DIR );
   char **found = array_create( char * );
   for ( char **f = files; f != NULL && *f != NULL; f++ )
      if ( loadscreen_isImage( *f ) )
         array_push_back( &found, *f );

   if ( array_size( found ) == 0 ) {
      WARN( "No loading screens found!" );
      array_free( found );
      PHYSFS_freeList( files );
      return;
   }

   loading_font_ok = ( gl_fontInit( &loading_font, _( LOADING_FONT_LIST ),
                                    LOADING_FONT_SIZE, LOADING_FONT_PREFIX,
                                    0 ) == 0 );
   cam_setZoom( fmin( conf.zoom_near, conf.zoom_far ) );

   const char *pick = found[RNG( 0, array_size( found ) - 1 )];
   char        path[4096];
   scnprintf( path, sizeof( path ), LOADING_DIR "%s", pick );
   loading = gl_newImage( path, 0 );
   loading_r = RNGF();
   scnprintf( path, sizeof( path ), LOADING_DIR "%s.txt", pick );
   if ( PHYSFS_exists( path ) ) {
      size_t len;
      loading_txt = qdata_read( path, &len );
   }
   background_initStars( LOADING_STARS );
   background_initDust();

   array_free( found );
   PHYSFS_freeList( files );
}

void loadscreen_unload( void )
{
   gl_freeTexture( loading );
   loading = NULL;
   if ( loading_font_ok )
      gl_freeFont( &loading_font );
   loading_font_ok = 0;
   free( loading_txt );
   loading_txt = NULL;
#if defined( __GLIBC__ )
   /* What the loading screen held is freed after loading's own trim. */
   malloc_trim( 0 );
#endif
}

/* The progress bar: the progress-bar shader over its rectangle. */
static void loadscreen_renderBar( double x, double y, double w, double h,
                                  double done )
{
   const SimpleShader *shd = &shaders.progressbar;
   if ( shd->program == 0 )
      return;
   glUseProgram( shd->program );
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x, y );
   gl_Matrix4_Scale( &H, w, h );
   gl_Matrix4_Uniform( shd->projection, &H );
   glUniform2f( shd->dimensions, (GLfloat)w, (GLfloat)h );
   glUniform4f( shd->color, cWhite.r, cWhite.g, cWhite.b, cWhite.a );
   glUniform1f( shd->paramf, (GLfloat)loading_r );
   glUniform2f( shd->paramv, (GLfloat)done, 0.f );
   glEnableVertexAttribArray( shd->vertex );
   gl_vboActivateAttribOffset( gl_squareVBO, shd->vertex, 2, GL_FLOAT, 0 );
   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   glDisableVertexAttribArray( shd->vertex );
   glUseProgram( 0 );
}

/* Prints a line in the default font at (x, y), outlined. */
static void loadscreen_printMessage( double x, double y, const char *msg )
{
   gl_printRaw( &gl_defFont, x, y, &cWhite, -1., msg );
}

void loadscreen_render( double done, const char *msg )
{
   double W = gl_screen.logical_w;
   double H = gl_screen.logical_h;
   double x = ( W - LOADING_SIZE ) / 2.;
   double y = ( H - LOADING_SIZE ) / 2.;

   /* New glyphs are made before the frame draws anything: adding one to an
    * atlas the frame already drew from costs a software renderer a copy of
    * the whole atlas. */
   gl_printWidthRaw( &gl_defFont, msg );

   glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
   background_renderStars( 1 );

   if ( loading != NULL )
      gl_blitScale( loading, x, y, LOADING_SIZE, LOADING_SIZE, NULL );
   if ( loading_txt != NULL && loading_font_ok ) {
      double tw = gl_printWidthRaw( &loading_font, loading_txt );
      gl_printRaw( &loading_font, x + LOADING_SIZE - tw, y + 20., &cWhite, 1.,
                   loading_txt );
   }

   double bw = 0.4 * W;
   double bh = 0.025 * H;
   double bx = ( W - bw ) / 2.;
   double by = y - bh - gl_defFont.h - 9.;
   loadscreen_renderBar( bx, by, bw, bh, done );

   SDL_Event event;
   while ( SDL_PollEvent( &event ) ) {
      if ( event.type != SDL_QUIT )
         continue;
      load_quit();
      loadscreen_printMessage( bx, by + bh + 3., _( "Quitting load sequence…" ) );
      gl_swap();
      qorv_resize();
      return;
   }
   loadscreen_printMessage( bx, by + bh + 3.,
                            quit ? _( "Quitting load sequence…" ) : msg );
   gl_swap();
   qorv_resize();
}

void load_guiList( void )
{
   char **files = PHYSFS_enumerateFiles( GUI_PATH );
   if ( files == NULL )
      ERR_AS( "player_guiInit", "Failed to enumerate files in '%s'.",
              GUI_PATH );
   gui_list = array_create( char * );
   for ( char **f = files; *f != NULL; f++ ) {
      const char *lua = strstr( *f, ".lua" );
      if ( lua == NULL || lua[4] != '\0' )
         continue;
      array_push_back( &gui_list, strndup( *f, (size_t)( lua - *f ) ) );
   }
   PHYSFS_freeList( files );
}

static void load_universe( void )
{
   planets_load();
   if ( asteroidTypes_load() >= 0 && systems_load() >= 0 )
      space_load();
}

/*
 * Builds every program the game draws with: the whole shader table, the
 * copy of the kept sky, and the programs made for one style or kind of a
 * table's shader (markers, jump, trails, beams, model materials): every
 * marker and jump style, and the trail and beam styles and the material
 * variants the loaded data uses.  A pack shader that does not build
 * stops the game here, at start-up, rather than in flight where the player
 * would lose the game since the last save; and no frame afterwards stops
 * to build one.  It runs while the loading screen holds the compiler's
 * library, which each build would otherwise make again.
 */
static void load_buildPrograms( void )
{
   shaders_buildAll();
   render_skyReady();
   gui_programsReady();
   spfx_trailProgramsReady();
   weapon_programsReady();
   object_programsReady();
}

void load_all( void )
{
   static const double step = 1. / LOADING_STEPS;
   /* Loading builds every program in a row: the compiler's library stays
    * until it is done (the loading screen, when there is one, holds it
    * already), or each build would make it again. */
   shaders_holdCompiler( 1 );
   /* Most catalogue images are not shown for a long while, if ever: they
    * wait for their first draw instead of filling memory now. */
   int ahead = gl_texDecodeAhead( 0 );
   /* Their files' bodies are judged beside the loading, so that a broken
    * one is refused as its catalogue loads it. */
   gl_texJudgeStart();

   sp_load();
   loadscreen_render( 1. * step, _( "Loading Commodities…" ) );
   commodity_load();
   loadscreen_render( 2. * step, _( "Loading Special Effects…" ) );
   spfx_load();
   loadscreen_render( 3. * step, _( "Loading Damage Types…" ) );
   dtype_load();
   loadscreen_render( 4. * step, _( "Loading Outfits…" ) );
   outfit_load();
   loadscreen_render( 5. * step, _( "Loading Ships…" ) );
   ss_check();
   ships_load();
   loadscreen_render( 6. * step, _( "Loading Factions…" ) );
   factions_load();
   loadscreen_render( 7. * step, _( "Loading Events…" ) );
   events_load();
   loadscreen_render( 8. * step, _( "Loading Missions…" ) );
   missions_load();
   loadscreen_render( 9. * step, _( "Loading AI…" ) );
   ai_load();
   loadscreen_render( 11. * step, _( "Loading Techs…" ) );
   tech_load();
   loadscreen_render( 12. * step, _( "Loading the Universe…" ) );
   load_universe();
   loadscreen_render( 13. * step, _( "Loading the UniDiffs…" ) );
   diff_loadAvailable();
   loadscreen_render( 14. * step, _( "Populating Maps…" ) );
   outfit_mapParse();
   loadscreen_render( 15. * step, _( "Initializing Details…" ) );
   load_guiList();
   background_initDefault();
   map_load();
   if ( pilot_stack == NULL )
      pilot_stack = array_create_size( Pilot *, PILOT_CAPACITY );
   if ( wfrontLayer == NULL )
      wfrontLayer = array_create( Weapon * );
   if ( wbackLayer == NULL )
      wbackLayer = array_create( Weapon * );
   player_initSound();
   load_buildPrograms();
   loadscreen_render( 1., _( "Loading Completed!" ) );
   gl_texDecodeAhead( ahead );
   shaders_holdCompiler( 0 );
#if defined( __GLIBC__ )
   /* The files, parse trees and scratch buffers of loading are freed, and
    * the compiler's library with them; give their pages back rather than
    * keep them for the whole run. */
   malloc_trim( 0 );
#endif
}

void unload_all( void )
{
   gl_texJudgeStop();
   player_cleanup();
   /* Running missions own objective lists of the HUD: they end before the
    * HUD frees its lists. */
   missions_cleanup();
   player_updaterFree();

   for ( int i = 0; i < array_size( gui_list ); i++ )
      free( gui_list[i] );
   array_free( gui_list );
   gui_list = NULL;

   gui_exit();
   weapon_clear();
   weapon_exit();
   pilots_free();
   player.p = NULL;
   land_cleanup();
   load_free();
   background_free();
   diff_free();
   economy_destroy();

   space_exit();
   tech_free();
   ships_free();
   outfit_free();
   spfx_free();
   dtype_free();
   npc_clear();
   missions_free();
   events_cleanup();
   claim_clear();
   factions_free();
   commodity_free();
   sp_cleanup();
}
