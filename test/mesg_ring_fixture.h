/*
 * Shared by the tests that read what the player is told: the HUD's message
 * ring with the game's default font, without a window.
 */
#pragma once

#include <gtest/gtest.h>
#include <physfs.h>
#include <stdlib.h>
#include <string.h>

#include "font.h"
#include "gui.h"

/* Mounts the pack, loads the default font and makes an empty message ring. */
inline void mesgRingStart( void )
{
   if ( !PHYSFS_isInit() )
      ASSERT_TRUE( PHYSFS_init( NULL ) );
   ASSERT_TRUE( PHYSFS_mount( KELVARAN_SOURCE_DIR "/dat", NULL, 1 ) );
   ASSERT_EQ( gl_fontInit( &gl_defFont, FONT_DEFAULT_PATH, 14, FONT_PATH_PREFIX, 0 ), 0 );
   mesg_stack     = (Mesg *)calloc( MESG_SIZE, sizeof( Mesg ) );
   gui_mesg_w     = 880;
   mesg_pointer   = 0;
   mesg_viewpoint = -1;
   gui_getMessage = 1;
}

/* Frees the ring and the font and unmounts the pack. */
inline void mesgRingStop( void )
{
   mesg_clear();
   free( mesg_stack );
   mesg_stack = NULL;
   gl_freeFont( &gl_defFont );
   PHYSFS_unmount( KELVARAN_SOURCE_DIR "/dat" );
}

/* Whether any line of the ring contains the text. */
inline bool mesgRingHas( const char *text )
{
   for ( int i = 0; i < MESG_SIZE; i++ )
      if ( mesg_stack[i].str != NULL && strstr( mesg_stack[i].str, text ) != NULL )
         return true;
   return false;
}
