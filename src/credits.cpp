/*
 * The credits crawl.
 *
 * The text is cut into commands once; while it scrolls, a ring of as many
 * line slots as fit on the screen holds the wrapped lines, the oldest at
 * the top.  Each time the scroll offset passes a line height the oldest
 * slot is refilled from the line iterator (or by running the next command)
 * and the offset drops back by one line.  Image fades are driven by the
 * distance scrolled, not by time, so they stop when the text stops.
 */
#include "credits.h"

#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "array.h"
#include "conf.h"
#include "gettext.h"
#include "input.h"
#include "log.h"
#include "music.h"
#include "opengl.h"
#include "opengl_render.h"
#include "qdata.h"
#include "qorv.h"
#include "sound.h"

#define INTRO_FONT_LIST                                                        \
   N_( "Cabin-SemiBold.otf,NanumBarunGothicBold.ttf,SourceCodePro-Semibold.ttf" )
#define INTRO_WRAP      720  /* Width of the text column. */
#define INTRO_SPEED     16.  /* Default scroll speed, pixels per second. */
#define INTRO_FRAME_MS  25   /* At most 40 frames per second. */
#define INTRO_FADE_RATE 0.1  /* Alpha per pixel scrolled. */

/* Splits buf into lines and each line into a command. */
static void intro_parse( IntroState *st )
{
   st->cmds = array_create( IntroCmd );
   if ( st->buf == NULL )
      return;
   char *p = st->buf;
   while ( *p != '\0' ) {
      char *eol  = strchr( p, '\n' );
      char *next = NULL;
      if ( eol != NULL ) {
         *eol = '\0';
         if ( eol > p && eol[-1] == '\r' )
            eol[-1] = '\0';
         next = eol + 1;
      }
      IntroCmd cmd;
      if ( strncmp( p, "[fadein ", 8 ) == 0 ) {
         size_t len = strlen( p );
         p[len - 1] = '\0'; /* The closing bracket. */
         cmd.type   = INTRO_FADEIN;
         cmd.text   = p + 8;
         st->has_side_gfx = 1;
      } else if ( strncmp( p, "[fadeout]", 9 ) == 0 ) {
         cmd.type = INTRO_FADEOUT;
         cmd.text = NULL;
      } else {
         cmd.type = INTRO_TEXT;
         cmd.text = ( p[0] != '\0' ) ? _( p ) : p;
      }
      array_push_back( &st->cmds, cmd );
      if ( next == NULL )
         break;
      p = next;
   }
}

void intro_stateInit( IntroState *st, char *buf, const Font *font,
                      int screen_w, int screen_h )
{
   memset( st, 0, sizeof( *st ) );
   st->buf      = buf;
   st->font     = font;
   st->screen_w = screen_w;
   st->screen_h = screen_h;
   intro_parse( st );

   st->lh     = (int)ceil( 1.3 * font->h );
   st->nlines = (int)( (double)screen_h / st->lh + 1.5 );
   st->lines  = (char **)calloc( st->nlines, sizeof( char * ) );
   st->offset = st->lh;
   st->vel    = INTRO_SPEED;
   /* Nothing to give out until the first text command: an empty text
    * would still yield one blank line, and a pack without credits must
    * draw nothing at all. */
   gl_printLineIteratorInit( &st->iter, font, "", INTRO_WRAP );
   st->iter.dead = 1;
}

static void intro_imageFree( IntroImage *img )
{
   gl_freeTexture( img->tex );
   memset( img, 0, sizeof( *img ) );
}

void intro_stateFree( IntroState *st )
{
   for ( int i = 0; i < st->nlines; i++ )
      free( st->lines[i] );
   free( st->lines );
   intro_imageFree( &st->side_image );
   intro_imageFree( &st->transition );
   array_free( st->cmds );
   free( st->buf );
   memset( st, 0, sizeof( *st ) );
}

/* Loads an image into img with its place beside the text; 0, or -1 when it cannot be loaded. */
static int intro_imageLoad( const IntroState *st, IntroImage *img,
                            const char *path )
{
   Texture *tex = gl_newImage( path, 0 );
   if ( tex == NULL || tex->w <= 0. )
      return -1;
   img->tex = tex;
   img->w   = std::min( tex->w, 300. );
   img->h   = img->w * tex->h / tex->w;
   img->x   = st->screen_w / 2 - 520;
   img->y   = ( st->screen_h - img->h ) / 2.;
   img->c   = 0.;
   return 0;
}

static void intro_fade_image_out( IntroImage *img )
{
   img->c         = 0.99;
   img->fade_rate = -INTRO_FADE_RATE;
}

/* Starts fading an image in, or queues it behind the one shown. */
static void intro_fade_image_in( IntroState *st, const char *path )
{
   if ( st->side_image.tex == NULL ) {
      /* An image that cannot be loaded is skipped. */
      if ( intro_imageLoad( st, &st->side_image, path ) == 0 )
         st->side_image.fade_rate = INTRO_FADE_RATE;
      return;
   }
   if ( st->transition.tex != NULL ) {
      WARN( "Intro scrolling too fast!" );
      intro_imageFree( &st->transition );
   }
   if ( intro_imageLoad( st, &st->transition, path ) != 0 )
      return;
   st->transition.fade_rate = INTRO_FADE_RATE;
   if ( st->side_image.fade_rate >= 0. )
      intro_fade_image_out( &st->side_image );
   else
      /* Wait until the one going out is gone. */
      st->transition.fade_rate = 0.;
}

/* Fills the oldest slot with the next screen line, running commands as needed. */
static void intro_nextLine( IntroState *st )
{
   char **slot = &st->lines[st->line_index];
   for ( ;; ) {
      if ( gl_printLineIteratorNext( &st->iter ) ) {
         free( *slot );
         *slot = strndup( st->iter.text + st->iter.l_begin,
                          st->iter.l_end - st->iter.l_begin );
         break;
      }
      if ( st->cmd_index >= array_size( st->cmds ) ) {
         free( *slot );
         *slot = NULL;
         break;
      }
      const IntroCmd *cmd = &st->cmds[st->cmd_index++];
      switch ( cmd->type ) {
      case INTRO_TEXT:
         gl_printLineIteratorInit( &st->iter, st->font, cmd->text,
                                   INTRO_WRAP );
         break;
      case INTRO_FADEIN:
         intro_fade_image_in( st, cmd->text );
         break;
      case INTRO_FADEOUT:
         if ( st->side_image.tex != NULL )
            intro_fade_image_out( &st->side_image );
         else
            WARN_AS( "intro_display", "Tried to fade out without an image." );
         break;
      }
   }
   st->offset -= st->lh;
   st->line_index = ( st->line_index + 1 ) % st->nlines;
}

/* Advances the fades by the distance scrolled. */
static void intro_fade( IntroState *st, double delta )
{
   IntroImage *cur = &st->side_image;
   if ( cur->tex == NULL || cur->c >= 1. )
      return;
   cur->c += cur->fade_rate * delta;
   if ( st->transition.tex != NULL && st->transition.fade_rate > 0. )
      st->transition.c += st->transition.fade_rate * delta;

   if ( cur->c > 1. ) {
      cur->c         = 1.;
      cur->fade_rate = 0.;
   } else if ( cur->c < 0. ) {
      intro_imageFree( cur );
      if ( st->transition.tex != NULL ) {
         *cur           = st->transition;
         cur->fade_rate = INTRO_FADE_RATE;
         memset( &st->transition, 0, sizeof( st->transition ) );
      }
   }
}

void intro_scroll( IntroState *st, double delta )
{
   st->offset += delta;
   while ( st->offset >= st->lh )
      intro_nextLine( st );
   intro_fade( st, delta );
}

int intro_key( IntroState *st, SDL_Keycode key )
{
   switch ( key ) {
   case SDLK_ESCAPE:
      return 1;
   case SDLK_DOWN:
      st->vel = std::max( 0., st->vel - 8. );
      break;
   case SDLK_UP:
      st->vel = std::min( 100., st->vel + 8. );
      break;
   case SDLK_SPACE:
   case SDLK_RETURN:
      st->offset += 100.;
      break;
   case SDLK_BACKSPACE:
      st->offset -= 100.;
      break;
   default:
      st->vel = INTRO_SPEED;
      break;
   }
   return 0;
}

int intro_textX( const IntroState *st )
{
   return st->screen_w / 2 - ( st->has_side_gfx ? 200 : 360 );
}

static void intro_drawImage( const IntroImage *img )
{
   Colour c = { 1., 1., 1., (float)img->c };
   gl_blitScale( img->tex, img->x, img->y, img->w, img->h, &c );
}

int intro_render( const IntroState *st )
{
   int    drawn = 0;
   double x     = intro_textX( st );
   double y     = st->screen_h - st->lh + st->offset;
   for ( int i = 0; i < st->nlines; i++ ) {
      const char *line = st->lines[( st->line_index + i ) % st->nlines];
      if ( line != NULL ) {
         gl_printRaw( st->font, x, y, &cWhite, 0., line );
         drawn = 1;
      }
      y -= st->lh;
   }
   if ( st->side_image.tex != NULL )
      intro_drawImage( &st->side_image );
   if ( st->transition.tex != NULL && st->transition.c > 0. )
      intro_drawImage( &st->transition );
   return drawn;
}

void intro_display( void )
{
   Font font;
   if ( gl_fontInit( &font, _( INTRO_FONT_LIST ), conf.font_size_intro,
                     FONT_PATH_PREFIX, 0 ) != 0 )
      return;

   size_t     len;
   char      *buf = qdata_read( "AUTHORS", &len );
   IntroState st;
   intro_stateInit( &st, buf, &font, gl_screen.logical_w, gl_screen.logical_h );

   music_choose( "credits" );
   /* A key held when the crawl began must not repeat into the menu after it. */
   repeat_key  = -1;
   Uint32 last = qorv_ticks();

   while ( !quit ) {
      Uint32 now = qorv_ticks();
      intro_scroll( &st, (double)( now - last ) * st.vel * 0.001 );

      glClear( GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT );
      if ( !music_disabled )
         music_update( 0. );
      int drawn = intro_render( &st );

      gl_swap();
      Uint32 took = qorv_ticks() - now;
      if ( took < INTRO_FRAME_MS )
         qorv_sleepFor( (double)( INTRO_FRAME_MS - took ) / 1000. );

      SDL_Event event;
      int       stop = 0;
      while ( SDL_PollEvent( &event ) ) {
         if ( event.type == SDL_QUIT )
            quit = 1;
         else if ( event.type == SDL_WINDOWEVENT &&
                   event.window.event == SDL_WINDOWEVENT_RESIZED )
            qorv_resize();
         else if ( event.type == SDL_KEYDOWN )
            stop |= intro_key( &st, event.key.keysym.sym );
      }
      /* The frame's start, not its end: the time spent drawing and waiting
       * is what the next frame scrolls by. */
      last = now;
      if ( stop || !drawn )
         break;
   }

   intro_stateFree( &st );
   gl_freeFont( &font );
}
