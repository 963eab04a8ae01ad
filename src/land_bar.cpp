/*
 * The spaceport bar tab.  Entry 0 of the portrait array is the news; entry
 * i + 1 is bar character i of npc_array, so the array is rebuilt whenever
 * the characters change.
 */
#include "land_bar.h"

#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "colour.h"
#include "dialogue.h"
#include "font.h"
#include "gettext.h"
#include "land.h"
#include "mission.h"
#include "news.h"
#include "npc.h"
#include "opengl_tex.h"
#include "toolkit.h"

#define BAR_NEWS_PORTRAIT "gfx/portraits/news.webp"
#define BAR_EXCLAMATION   "gfx/overlays/portrait_exclamation.webp"
/* Characters below this priority carry the exclamation mark. */
#define BAR_PRIORITY_NOTE 51

// Loaded by the first bar_genList of a landing and kept across rebuilds. Cells take their own
// reference through bar_dup, so this one is held until bar_close lets it go.
static Texture *mission_portrait = NULL; /* Per landing. */

/* Height of the planet's bar description. */
static int bar_descHeight( void )
{
   // A missing planet, a null text and an empty text all give 0, so a result above 0 tells
   // bar_open that the description can be read.
   if ( land_planet == NULL || land_planet->bar_description == NULL ||
        land_planet->bar_description[0] == '\0' )
      return 0;
   return gl_printHeightRaw( &gl_smallFont, 516,
                             _( land_planet->bar_description ) );
}

// The right-hand column is stacked below the bar description, so D shifts everything under it:
// with D = 60 the name starts 140 below the top and the character's text 350 below.
void bar_open( unsigned int wid )
{
   int W, H;
   window_dimWindow( wid, &W, &H );
   land_generated |= LAND_GEN_BAR;
   window_setClose( wid, bar_close );
   window_setAccept( wid, bar_approach );
   int D = bar_descHeight();

   window_addButtonKey( wid, -10, 20, 263, 40, "btnCloseBar", _( "&Take Off" ),
                        land_buttonTakeoff, SDLK_t );
   window_addButtonKey( wid, -283, 20, 263, 40, "btnApproach", _( "&Approach" ),
                        bar_approach, SDLK_a );
   window_addText( wid, W - 536, -40, 516, D, 0, "txtDescription",
                   &gl_smallFont, NULL,
                   D > 0 ? _( land_planet->bar_description ) : NULL );
   window_addText( wid, W - 536, -D - 80, 516, gl_defFont.h, 1, "txtPortrait",
                   &gl_defFont, NULL, NULL );
   // D cancels out at the lower end: the text stops 140 above the window's bottom whatever the
   // description's height, which keeps it clear of the buttons.
   window_addText( wid, W - 516, -D - 290, 476, H - D - 430, 0, "txtMission",
                   &gl_smallFont, NULL, NULL );
   // Comes after the buttons and texts because bar_genList ends in bar_update, which modifies
   // them.
   if ( window_wget( wid ) != NULL )
      bar_genList( wid );
   window_setFocus( wid, "iarMissions" );
}

/* A new reference to the texture, or null. */
static Texture *bar_dup( const Texture *t )
{
   return ( t != NULL ) ? gl_dupTexture( t ) : NULL;
}

/* Fills the cell of character i. */
static void bar_cell( GridCell *cell, int i )
{
   NPC           *npc = &npc_array[i];
   const Texture *bkg = npc_getBackground( i );
   *cell              = GridCell{};
   cell->label        = strdup( npc->name );
   cell->background   = cBlack;
   // Two slots are enough: at most the portrait and the exclamation mark are stacked on the image.
   Texture *layers[2];
   int      n = 0;
   // With a background, that becomes the image and the portrait the first layer; without one the
   // portrait is the image itself. A character with background, portrait and priority 50 gets two
   // layers, portrait then mark; at priority 51 only the portrait.
   if ( bkg != NULL ) {
      cell->image = bar_dup( bkg );
      if ( npc->portrait != NULL )
         layers[n++] = bar_dup( npc->portrait );
   } else
      cell->image = bar_dup( npc->portrait );
   if ( npc->priority < BAR_PRIORITY_NOTE ) {
      Texture *note = gl_newImage( BAR_EXCLAMATION, 0 );
      if ( note != NULL )
         layers[n++] = note;
   }
   // The local array ends with this function, so the cell gets a heap copy. Without layers the
   // pointer stays null and the count 0.
   if ( n > 0 ) {
      cell->layers = (Texture **)malloc( sizeof( Texture * ) * n );
      memcpy( cell->layers, layers, sizeof( Texture * ) * n );
      cell->layer_count = n;
   }
}

void bar_genList( unsigned int wid )
{
   if ( wid == 0 )
      wid = land_getWid( LAND_WINDOW_BAR );
   if ( wid == 0 )
      return;
   Window *wdw     = window_wget( wid );
   int     focused = ( wdw != NULL ) ? wdw->focused : -1;
   int     pos     = -1;
   // The selection has to be read before the old array is destroyed. On the first build pos stays
   // -1 and nothing is restored.
   if ( widget_exists( wid, "iarMissions" ) ) {
      pos = toolkit_getImageArrayPos( wid, "iarMissions" );
      window_destroyWidget( wid, "iarMissions" );
   }
   // Sorting must precede the filling of the cells, as entry i + 1 stands for npc_array[i]; a
   // later sort would make a click reach a different character.
   npc_sort();
   if ( mission_portrait == NULL )
      mission_portrait = gl_newImage( BAR_NEWS_PORTRAIT, 0 );

   int       n     = array_size( npc_array ) + 1;
   GridCell *cells = (GridCell *)calloc( n, sizeof( GridCell ) );
   cells[0].image      = bar_dup( mission_portrait );
   cells[0].label      = strdup( _( "News" ) );
   cells[0].background = cBlack;
   for ( int i = 0; i + 1 < n; i++ )
      bar_cell( &cells[i + 1], i );

   int W, H;
   window_dimWindow( wid, &W, &H );
   window_addImageArray( wid, 20, -40, W - 576, H - 60, "iarMissions", 128, 96,
                         cells, n, bar_update, bar_approach, bar_approach );
   if ( pos >= 0 )
      toolkit_setImageArrayPos( wid, "iarMissions", pos );
   // Runs after the position is restored, because it reads the selection back from the array to
   // fill the right-hand side.
   bar_update( wid, NULL );
   if ( wdw != NULL && focused >= 0 ) {
      wdw->focused = focused;
      toolkit_focusSanitize( wdw );
   }
}

void bar_update( unsigned int wid, const char *name )
{
   (void)name;
   if ( !widget_exists( wid, "iarMissions" ) )
      return;
   int W, H;
   window_dimWindow( wid, &W, &H );
   int D   = bar_descHeight();
   int pos = toolkit_getImageArrayPos( wid, "iarMissions" );
   int i   = pos - 1;
   // Entry 3 is character 2, while entry 0 gives i = -1. A position past the last character is
   // treated as the news too.
   if ( pos <= 0 || i >= array_size( npc_array ) ) {
      // The news takes the place of the portrait, so both images go. An earlier news widget is
      // removed as well before a new one is added.
      if ( widget_exists( wid, "cstNews" ) )
         window_destroyWidget( wid, "cstNews" );
      if ( widget_exists( wid, "imgPortrait" ) )
         window_destroyWidget( wid, "imgPortrait" );
      if ( widget_exists( wid, "imgPortraitBG" ) )
         window_destroyWidget( wid, "imgPortraitBG" );
      window_disableButton( wid, "btnApproach" );
      window_modifyText( wid, "txtPortrait", NULL );
      window_modifyText( wid, "txtMission", NULL );
      news_widget( wid, W - 516, -D - 80, 476, H - D - 160 );
      return;
   }
   if ( widget_exists( wid, "cstNews" ) )
      window_destroyWidget( wid, "cstNews" );
   /* The portrait hangs just below the name and clears the description
    * ("txtMission" starts 290 below the bar text), so neither covers the other. */
   int py = -D - 80 - gl_defFont.h - 10;
   // Both images share one rectangle and are created only when absent; moving from one character
   // to another just swaps their textures.
   if ( !widget_exists( wid, "imgPortraitBG" ) )
      window_addImage( wid, W - 378, py, 200, 150, "imgPortraitBG", NULL, 1 );
   if ( !widget_exists( wid, "imgPortrait" ) )
      window_addImage( wid, W - 378, py, 200, 150, "imgPortrait", NULL, 1 );
   window_enableButton( wid, "btnApproach" );
   window_modifyText( wid, "txtPortrait", npc_array[i].name );
   window_modifyImage( wid, "imgPortrait", npc_array[i].portrait, 200, 150 );
   window_modifyImage( wid, "imgPortraitBG", npc_getBackground( i ), 200, 150 );
   window_modifyText( wid, "txtMission", npc_array[i].desc );
}

void bar_approach( unsigned int wid, const char *name )
{
   (void)name;
   int pos = toolkit_getImageArrayPos( wid, "iarMissions" );
   // The array's own callbacks and the window's accept key lead here as well, so disabling the
   // button is not enough to keep the news from being approached.
   if ( pos <= 0 )
      return;
   // Taken before the approach, to detect afterwards whether characters came or went.
   int n = array_size( npc_array );
   // Only mission givers need a free mission slot; other characters can be approached with a full
   // list.
   if ( pos - 1 < n && npc_array[pos - 1].type == NPC_TYPE_GIVER &&
        !mission_hasFreeSlot() ) {
      dialogue_alert( "%s", _( "You have too many active missions." ) );
      return;
   }
   npc_approach( pos - 1 );
   // The approach may have ended the landing; without a planet there is no bar left to refresh.
   if ( land_planet == NULL )
      return;
   bar_genList( wid );
   // After a change in number the old position may belong to someone else, so the selection
   // returns to the news: with 4 characters reduced to 3, entry 3 is not kept.
   if ( array_size( npc_array ) != n )
      toolkit_setImageArrayPos( wid, "iarMissions", 0 );
   mission_sysMark();
   // Comes last, since taking off ends the landing that the steps above still work on.
   if ( land_takeoff )
      takeoff( 0 );
}

void bar_close( unsigned int wid, const char *name )
{
   (void)wid;
   (void)name;
   // While the landing window is rebuilt, each close only uses up one pending count and the news
   // texture survives for the new tab.
   if ( land_regen > 0 ) {
      land_regen--;
      return;
   }
   gl_freeTexture( mission_portrait );
   // Cleared so that the next bar_genList loads the picture again instead of using a released one.
   mission_portrait = NULL;
}

void bar_regen( void )
{
   // Callable at any time: it does nothing in flight, while the landing window is still being
   // built, or on a planet without a bar.
   if ( landed && land_loaded && land_getWid( LAND_WINDOW_BAR ) != 0 )
      bar_genList( land_getWid( LAND_WINDOW_BAR ) );
}
