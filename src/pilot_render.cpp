/*
 * Drawing a pilot (its ship, lit engines and the trails that pass in front of
 * it), the hail icon and broadcast text above it, and its engine trails.
 */
#include "pilot.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "array.h"
#include "colour.h"
#include "font.h"
#include "gui.h"
#include "object.h"
#include "opengl.h"
#include "opengl_render.h"
#include "rng.h"
#include "ship.h"
#include "space.h"
#include "spfx.h"

/* Vertical offsets on the sprite are foreshortened by the view's tilt. */
#define TRAIL_TILT 0.7071067811865476
/* Seconds each hail icon frame stays on. */
#define HAIL_FRAME_TIME 0.1
/* The broadcast text fades over its last seconds. */
#define COMM_MSG_FADE 5.

/* An emitter meant for nebulae gives no trail in a clear system. */
static int pilot_trailActive( const TrailMount *m )
{
   if ( m->trail_spec == NULL )
      return 0;
   if ( !m->trail_spec->nebula )
      return 1;
   return ( cur_system != NULL && cur_system->nebu_density > 0. );
}

/* The ship shrinks while landing and grows at take-off. */
double pilot_renderScale( const Pilot *p )
{
   if ( pilot_isFlag( p, PILOT_DEAD ) || pilot_isFlag( p, PILOT_HIDE ) )
      return 1.;
   double delay = ( p->landing_delay > 0. ) ? p->landing_delay : 1.;
   if ( pilot_isFlag( p, PILOT_LANDING ) )
      return std::clamp( p->ptimer / delay, 0., 1. );
   if ( pilot_isFlag( p, PILOT_TAKEOFF ) )
      return std::clamp( 1. - p->ptimer / delay, 0., 1. );
   return 1.;
}

/* Per frame: set while pilots_render draws, which draws the trails over
 * the ships late. */
static int pilot_trailsLater = 0;

/* The box on screen the ship's body is drawn within: a model within its
 * radius of its position, a sprite in its cell; 0 without either. */
static int pilot_bodyBox( const Pilot *p, double scale, double b[4] )
{
   const Ship    *s   = p->ship;
   const Texture *gfx = s->gfx_space;
   double         z   = gl_cameraZoom(), x, y;
   if ( s->model != NULL ) {
      gl_gameToScreenCoords( &x, &y, p->solid->pos.x, p->solid->pos.y );
      double r = s->model->radius * scale * s->model_size * z / 10.;
      b[0]     = x - r;
      b[1]     = y - r;
      b[2]     = x + r;
      b[3]     = y + r;
      return 1;
   }
   if ( gfx == NULL )
      return 0;
   gl_gameToScreenCoords( &x, &y, p->solid->pos.x - 0.5 * scale * gfx->sw,
                          p->solid->pos.y - 0.5 * scale * gfx->sh );
   double W = scale * z * gfx->sw, H = scale * z * gfx->sh;
   b[0]     = fmin( x, x + W );
   b[1]     = fmin( y, y + H );
   b[2]     = fmax( x, x + W );
   b[3]     = fmax( y, y + H );
   return 1;
}

/* A ship's model waiting in the queue of runs: what drawing its body and
 * its lit engines takes. */
typedef struct PilotModelDraw {
   const Object *model;
   double        x, y, dir, scale;
   float         glow;
} PilotModelDraw;

/* Draws a run of models in the order they came. */
static void pilot_modelRunDraw( const GLuint key[2], const void *verts, size_t bytes,
                                const GLuint *indices, int nindices )
{
   (void)key;
   (void)indices;
   (void)nindices;
   const PilotModelDraw *d = (const PilotModelDraw *)verts;
   for ( size_t i = 0; i < bytes / sizeof( PilotModelDraw ); i++ ) {
      object_renderPart( d[i].model, d[i].x, d[i].y, d[i].dir, "body", 1.f, d[i].scale );
      object_renderPart( d[i].model, d[i].x, d[i].y, d[i].dir, "engine", d[i].glow,
                         d[i].scale );
   }
}

static const GlRunKind pilot_modelKind = { pilot_modelRunDraw };

/* Queues a ship's model with the sprites and trails, in the box b it is
 * drawn within: it goes over what it covers that came before it, and what
 * comes after it and meets it goes over it, without drawing the rest. */
static void pilot_queueModel( const Pilot *p, double scale, const double b[4] )
{
   GlBox          box = { b[0] - 1., b[1] - 1., b[2] + 1., b[3] + 1. };
   GlRun         *run = gl_runQueue( &pilot_modelKind, 0, 0, &box );
   size_t         before;
   PilotModelDraw d   = { p->ship->model, p->solid->pos.x, p->solid->pos.y, p->solid->dir,
                          scale, (float)p->engine_glow };
   memcpy( gl_runVerts( run, sizeof( d ), &before ), &d, sizeof( d ) );
}

void pilot_render( Pilot *p, double dt )
{
   (void)dt;
   if ( pilot_isFlag( p, PILOT_NORENDER ) || p->ship == NULL )
      return;
   const Ship *s     = p->ship;
   double      scale = pilot_renderScale( p );
   double      b[4];
   int         boxed = pilot_bodyBox( p, scale, b );
   /* A frame drawn in parts draws every ship in each part: one whose body
    * cannot reach the part draws nothing there, but its trails may. */
   int         body  = !boxed || gl_clipBaseReaches( b[0] - 1., b[1] - 1., b[2] - b[0] + 2.,
                                                    b[3] - b[1] + 2. );
   if ( body && s->model != NULL && pilot_trailsLater )
      pilot_queueModel( p, scale * s->model_size, b );
   else if ( body && s->model != NULL ) {
      object_renderSolidPart( s->model, p->solid, "body", 1.f,
                              scale * s->model_size );
      object_renderSolidPart( s->model, p->solid, "engine", (float)p->engine_glow,
                              scale * s->model_size );
   } else if ( body && s->gfx_space != NULL && scale > 0. )
      gl_blitSpriteInterpolateScale( s->gfx_space, s->gfx_engine,
                                     1. - p->engine_glow, p->solid->pos.x,
                                     p->solid->pos.y, scale, scale, p->tsx,
                                     p->tsy, NULL );

   /* Trails passing over the ship; the rest were drawn with the back effects. */
   int k = 0;
   for ( int i = 0; i < array_size( s->trails ); i++ ) {
      if ( !pilot_trailActive( &s->trails[i] ) )
         continue;
      if ( k < array_size( p->trails ) && p->trails[k]->ontop ) {
         if ( pilot_trailsLater )
            spfx_trail_drawLater( p->trails[k] );
         else
            spfx_trail_draw( p->trails[k] );
      }
      k++;
   }
}

/*
 * A crowded system has a trail over nearly every ship seen from behind, and
 * drawing each ship's sprite and trail as it comes costs a draw each.  The
 * sprites, the models and the trails over the ships are queued instead, in
 * one queue of runs that keeps whatever overlaps in the order it came, and
 * drawn together when the pilots are done (or before another drawing would
 * cover them): what does not overlap looks the same in either order.
 */
void pilots_render( double dt )
{
   gl_spriteBatchBegin();
   pilot_trailsLater = 1;
   for ( int i = 0; i < array_size( pilot_stack ); i++ ) {
      Pilot *p = pilot_stack[i];
      if ( pilot_isFlag( p, PILOT_HIDE ) || p->render == NULL )
         continue;
      /* Someone else's drawing may cover anything. */
      if ( p->render != pilot_render )
         gl_runFlush();
      p->render( p, dt );
   }
   pilot_trailsLater = 0;
   gl_spriteBatchEnd();
}

/*
 * Pilots' words are drawn in groups: each group's backing boxes first, in
 * one draw, then its texts in one print batch, instead of a box and a text
 * draw per pilot.
 * A group holds only words whose reach (the box and the glyphs around it)
 * is clear of every other's in it, so drawing its boxes before its texts
 * gives the pixels drawing them in turn did; words that would overlap one
 * of the group, and anything else drawn meanwhile (a hail icon), draw the
 * group first, so overlapping words keep their order.
 */
typedef struct PilotWords_ {
   double x, y; /* the text's pen */
   double w;    /* its width */
   Colour c;
   int    text; /* offset of its copy in pilot_wordsText */
} PilotWords;

/* Whole run, emptied by each drawn group: the words waiting and copies of
 * their texts (a pilot may drop its message before the group is drawn). */
static PilotWords *pilot_words     = NULL;
static char       *pilot_wordsText = NULL;

/* Whole run: a group's backing boxes, drawn by one call, as four corners
 * each (x, y, z, w in clip space) and the buffers they go through. */
static GLfloat       *pilot_boxCorners = NULL;
static GlBatchVbo     pilot_boxVbo     = { 0, NULL };
static GlShapeIndices pilot_boxIdx     = { gl_quadTriangles, 6, {}, 0 };

/* Adds the box (x, y, w, h) to the boxes: its corners in the order of the
 * unit square's strip, placed as the solid program places the square under
 * the matrix a box drawn alone has, so that each covers the same pixels. */
static void pilot_boxAdd( double x, double y, double w, double h )
{
   Matrix4 H = gl_view_matrix;
   gl_Matrix4_Translate( &H, x, y );
   gl_Matrix4_Scale( &H, w, h );
   static const GLfloat corners[4][2] = { { 0.f, 0.f }, { 1.f, 0.f }, { 0.f, 1.f }, { 1.f, 1.f } };
   for ( const auto &k : corners ) {
      GLfloat out[4];
      gl_Matrix4_Vertex( &H, k[0], k[1], out );
      for ( GLfloat f : out )
         array_push_back( &pilot_boxCorners, f );
   }
}

/* Draws the boxes added in one colour and empties them. */
static void pilot_boxFlush( const Colour *c )
{
   int n = array_size( pilot_boxCorners ) / 16;
   if ( n == 0 )
      return;
   Matrix4 I = gl_Matrix4_Identity();
   glUseProgram( shaders.solid.program );
   glUniform4f( shaders.solid.color, c->r, c->g, c->b, c->a );
   gl_Matrix4_Uniform( shaders.solid.projection, &I );
   const GlBatchAttrib attribs[] = { { shaders.solid.vertex, 4, 0 } };
   gl_drawShapes( &pilot_boxVbo, &pilot_boxIdx, GL_TRIANGLES, pilot_boxCorners, n,
                  4 * sizeof( GLfloat ), attribs, 1 );
   glUseProgram( 0 );
   array_erase( &pilot_boxCorners, array_begin( pilot_boxCorners ),
                array_end( pilot_boxCorners ) );
}

/* Whether two words' reaches, margin around their boxes, meet. */
static int pilot_wordsMeet( const PilotWords *a, const PilotWords *b, double margin )
{
   double h = gl_defFont.h;
   return a->x - margin < b->x + b->w + margin && b->x - margin < a->x + a->w + margin &&
          a->y - margin < b->y + h + margin && b->y - margin < a->y + h + margin;
}

void pilot_renderOverlayFlush( void )
{
   int n = array_size( pilot_words );
   if ( n == 0 )
      return;
   if ( pilot_boxCorners == NULL )
      pilot_boxCorners = array_create( GLfloat );
   for ( int i = 0; i < n; i++ ) {
      const PilotWords *w = &pilot_words[i];
      pilot_boxAdd( w->x - 2., w->y - 2., w->w + 4., gl_defFont.h + 4. );
   }
   pilot_boxFlush( &cTransBack );
   gl_printBatchBegin();
   for ( int i = 0; i < n; i++ )
      gl_printRaw( &gl_defFont, pilot_words[i].x, pilot_words[i].y, &pilot_words[i].c, -1.,
                   &pilot_wordsText[pilot_words[i].text] );
   gl_printBatchEnd();
   array_erase( &pilot_words, array_begin( pilot_words ), array_end( pilot_words ) );
   array_erase( &pilot_wordsText, array_begin( pilot_wordsText ), array_end( pilot_wordsText ) );
}

void pilot_renderOverlayFree( void )
{
   array_free( pilot_words );
   pilot_words = NULL;
   array_free( pilot_wordsText );
   pilot_wordsText = NULL;
   array_free( pilot_boxCorners );
   pilot_boxCorners = NULL;
   gl_batchVboFree( &pilot_boxVbo );
   gl_shapeIndicesFree( &pilot_boxIdx );
}

void pilot_renderOverlay( Pilot *p, double dt )
{
   if ( pilot_isFlag( p, PILOT_NORENDER ) )
      return;
   const Texture *ship_gfx = ( p->ship != NULL ) ? p->ship->gfx_space : NULL;
   double         sw = ( ship_gfx != NULL ) ? ship_gfx->sw : 0.;
   double         sh = ( ship_gfx != NULL ) ? ship_gfx->sh : 0.;

   const Texture *ico = gui_ico_hail;
   if ( pilot_isFlag( p, PILOT_HAILING ) && ico != NULL ) {
      int cols  = std::max( 1, (int)ico->sx );
      int cells = std::max( 1, cols * (int)ico->sy );
      p->htimer -= dt;
      if ( p->htimer < 0. ) {
         p->htimer   = HAIL_FRAME_TIME;
         p->hail_pos = ( p->hail_pos + 1 ) % cells;
      }
      pilot_renderOverlayFlush();
      gl_blitSprite( ico, p->solid->pos.x + ico->sw * 0.25 + sw * 0.4,
                     p->solid->pos.y + ico->sh * 0.25 + sh * 0.4,
                     p->hail_pos % cols, p->hail_pos / cols, NULL );
   }

   if ( p->comm_msg == NULL )
      return;
   p->comm_msg_timer -= dt;
   if ( p->comm_msg_timer < 0. ) {
      free( p->comm_msg );
      p->comm_msg = NULL;
      return;
   }
   double x, y;
   gl_gameToScreenCoords( &x, &y, p->solid->pos.x, p->solid->pos.y );
   y += sh * 0.4;
   x -= p->comm_msg_width * 0.5;
   /* Most of a crowded system talks off screen: its words are not drawn,
    * though their time runs on.  The margin covers glyphs reaching past
    * the backing box. */
   double margin = gl_defFont.h;
   if ( x + p->comm_msg_width + margin < 0. || x - margin > gl_screen.vp_w ||
        y + gl_defFont.h + margin < 0. || y - margin > gl_screen.vp_h )
      return;
   Colour c = cWhite;
   if ( p->comm_msg_timer < COMM_MSG_FADE )
      c.a = (float)( p->comm_msg_timer * 0.2 );
   PilotWords words = { x, y, (double)p->comm_msg_width, c, 0 };
   for ( int i = 0; i < array_size( pilot_words ); i++ )
      if ( pilot_wordsMeet( &pilot_words[i], &words, margin ) ) {
         pilot_renderOverlayFlush();
         break;
      }
   if ( pilot_words == NULL ) {
      pilot_words     = array_create( PilotWords );
      pilot_wordsText = array_create( char );
   }
   words.text = array_size( pilot_wordsText );
   for ( const char *ch = p->comm_msg;; ch++ ) {
      array_push_back( &pilot_wordsText, *ch );
      if ( *ch == '\0' )
         break;
   }
   array_push_back( &pilot_words, words );
}

void pilot_init_trails( Pilot *p )
{
   if ( p->trails == NULL )
      p->trails = array_create( struct Trail_ * );
   const Ship *s = p->ship;
   for ( int i = 0; s != NULL && i < array_size( s->trails ); i++ ) {
      if ( !pilot_trailActive( &s->trails[i] ) )
         continue;
      array_push_back( &p->trails, spfx_trail_create( s->trails[i].trail_spec ) );
   }
   array_shrink( &p->trails );
}

/* Which style of its type the newest trail point takes. */
static int pilot_trailMode( const Pilot *p, int force )
{
   if ( force )
      return MODE_NONE;
   if ( pilot_isFlag( p, PILOT_HYPERSPACE ) || pilot_isFlag( p, PILOT_HYP_END ) )
      return MODE_JUMPING;
   if ( pilot_isFlag( p, PILOT_AFTERBURNER ) )
      return MODE_AFTERBURN;
   return ( p->engine_glow > 0. ) ? MODE_GLOW : MODE_IDLE;
}

void pilot_sample_trails( Pilot *p, int force )
{
   const Ship *s = p->ship;
   if ( s == NULL || array_size( p->trails ) == 0 )
      return;
   int    mode = pilot_trailMode( p, force );
   double c    = cos( p->solid->dir );
   double sn   = sin( p->solid->dir );
   double px   = p->solid->pos.x;
   double py   = p->solid->pos.y;

   int k = 0;
   for ( int i = 0; i < array_size( s->trails ) && k < array_size( p->trails ); i++ ) {
      const TrailMount *m = &s->trails[i];
      if ( !pilot_trailActive( m ) )
         continue;
      Trail *t = p->trails[k++];

      /* Seen from above and behind, a ship heading up the screen hides the
       * part of its trail that lies behind it. */
      if ( m->always_over )
         t->ontop = 1;
      else if ( !m->always_under && sn > 0. && trail_size( t ) > 0 ) {
         const TrailPoint *old = &trail_at( t, t->iread );
         t->ontop = ( ( old->x - px ) * c + ( old->y - py ) * sn < 0. );
      } else
         t->ontop = 0;

      double x = px + m->x * c - m->y * sn;
      double y = py + ( m->x * sn + m->y * c + m->h ) * TRAIL_TILT;
      if ( mode != MODE_NONE && t->spec->style[mode].scale <= 0.f )
         continue;
      spfx_trail_sample( t, x, y, mode );
   }
}
