/*
 * The whole program on the real data pack: at the main menu, a ship's
 * sprite sheet drawn once and then left undrawn for over a minute of game
 * time gives its pixels back and is decoded again when next drawn, while
 * the menu's logo, drawn every frame, keeps its pixels all along.
 */
#include <gtest/gtest.h>

#include "game_harness.h"
#include "menu.h"
#include "opengl_tex.h"
#include "qorv.h"
#include "ship.h"

namespace {

struct Seen {
   Texture *sheet, *logo;
   int      sheetDrawn, sheetDropped, sheetAgain, logoKept;
} seen;

/* The logo the menu shows today (it depends on the date), a new reference. */
Texture *menuLogo( void )
{
   const char *logos[] = { "gfx/kelvaran.png", "gfx/kelvaran-red.png",
                           "gfx/kelvaran-rainbow.png", "gfx/kelvaran-aro.png" };
   for ( const char *l : logos ) {
      Texture *t = gl_texExists( l, 1, 1 );
      if ( t != NULL && t->texture != 0 )
         return t;
      gl_freeTexture( t );
   }
   return NULL;
}

void script( void )
{
   switch ( game.stage ) {
   case 0: /* The menu is up and has drawn its logo. */
      if ( menu_isOpen( MENU_MAIN ) && game.frames > game_seconds( 1. ) ) {
         const Ship *s = ship_get( "Skiff" );
         if ( s == NULL || s->gfx_space == NULL ) {
            game_fail( "no Skiff sheet in the pack" );
            return;
         }
         seen.sheet      = s->gfx_space;
         seen.logo       = menuLogo();
         seen.sheetDrawn = gl_texGL( seen.sheet ) != 0;
         game_nextStage();
      }
      break;
   case 1: /* Over a minute later, nothing has drawn the sheet. */
      if ( game.frames > game_seconds( 62. ) ) {
         seen.sheetDropped = seen.sheet->texture == 0 && seen.sheet->pending != NULL;
         seen.logoKept     = seen.logo != NULL && seen.logo->texture != 0;
         seen.sheetAgain   = gl_texGL( seen.sheet ) != 0 && seen.sheet->pending == NULL;
         gl_freeTexture( seen.logo );
         quit = 1;
      }
      break;
   }
}

TEST( GameImages, UndrawnSheetsGiveTheirPixelsBackAtTheMenu )
{
   GameFrameStep step( 7 ); /* A minute at the menu in few frames. */
   seen = Seen{};
   game_run( script );
   ASSERT_STREQ( game_failure(), "" );
   EXPECT_TRUE( seen.sheetDrawn );
   EXPECT_TRUE( seen.sheetDropped );
   EXPECT_TRUE( seen.sheetAgain );
   EXPECT_TRUE( seen.logoKept );
}

} // namespace
