/*
 * Special effects and trails.
 *
 * Effect instances are kept by value in one array per layer and removed in
 * place, so adding one allocates only when a layer grows.  Trails are
 * rings of points that grow by doubling and never shrink: a steady trail
 * reaches its size after one lifetime of its points.
 */
#include "spfx.h"

#include <assert.h>
#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "array.h"
#include "camera.h"
#include "input.h"
#include "log.h"
#include "opengl.h"
#include "opengl_render.h"
#include "opengl_shader.h"
#include "opengl_tex.h"
#include "opengl_vbo.h"
#include "qdata.h"
#include "qorv.h"
#include "qxml.h"
#include "render.h"
#include "rng.h"

#define SPFX_XML_ID "spfx"
#define SPFX_GFX_PATH "gfx/spfx/%s"
#define SPFX_DEFAULT_SX 6
#define SPFX_DEFAULT_SY 5
#define TRAIL_XML_PATH "trails.xml"
/* A new trail point is left each time the previous one lost this much life. */
#define TRAIL_POINT_LIFE 0.95f
/* Spring of the screen shake: stiffness and damping per unit of time. */
#define SHAKE_K 0.02
#define SHAKE_B 0.021213203435596427
#define SHAKE_DECAY 0.3
#define SHAKE_STEP 400.
/* The shake pass runs late in the game layer. */
#define SHAKE_PRIORITY 99

/* One effect type. */
typedef struct SpfxBase_ {
   char    *name;
   double   ttl;  /* seconds an instance lives */
   double   anim; /* seconds of one animation cycle */
   Texture *gfx;  /* sprite sheet, or null */
   double   size; /* edge of the shader quad, world units */
   GLint    program; /* -1 for a sprite animation */
   GLint    vertex, projection, u_time, u_r, u_size;
} SpfxBase;

/* A point or velocity of an effect: the components alone, as a Vec2's
 * length and angle are never read of one and would cost two more cache
 * lines of every effect each step in a crowded system, and a hypot and an
 * atan2 each. */
typedef struct SpfxXY_ {
   double x, y;
} SpfxXY;

/* One running effect. */
typedef struct Spfx_ {
   SpfxXY pos, vel;
   int    lastframe; /* frame last drawn, kept while paused */
   int    effect;
   double timer; /* life left, seconds */
   float  time;  /* seconds since creation */
   float  r;     /* random number of the instance */
} Spfx;

Trail **trail_spfx_stack = NULL; /* Per data load. */

static SpfxBase  *spfx_effects      = NULL; /* Per data load. */
static Spfx      *spfx_stack_front  = NULL; /* Per data load. */
static Spfx      *spfx_stack_middle = NULL;
static Spfx      *spfx_stack_back   = NULL;
static TrailSpec *trail_spec_stack  = NULL; /* Per data load. */

/* One vertex of the trail batch, as "trail.vert" reads it. */
typedef struct TrailVertex_ {
   GLfloat x, y, w;                      /* homogeneous screen position */
   GLfloat col[4];                       /* colour at this end of the segment */
   GLfloat across, life, dist, style;    /* 0 or 1 across; life; pixels along */
   GLfloat dt, r;                        /* the trail's age and random number */
} TrailVertex;

/* The segments of the trail being added to the batch, four corners each
 * (emptied as it joins a run; the storage and the buffers are kept per data
 * load, so a steady frame allocates nothing). */
static std::vector<TrailVertex> trail_batch;
static GlBatchVbo               trail_batch_vbo = {};
/* Two triangles a segment (per data load). */
static GlShapeIndices trail_indices = { gl_quadTriangles, 6, {}, 0 };

/* The styles of "trail.frag", in the order of the trail_func subroutines. */
#define TRAIL_STYLES 7

/* Where a trail's segments lie on the screen. */
typedef GlBox TrailBox;

/*
 * The trails waiting to be drawn are queued in runs of one style each, in
 * the queue of runs the sprites share (gl_runQueue): trails that do not
 * overlap give the same pixels in either order, so the picture is that of
 * drawing every trail in turn, with one draw per run instead of per trail
 * or per change of style.
 */

/* A point or offset on the screen. */
typedef SpfxXY TrailXY;

/* The trail being emitted, by its points from the oldest: each point on
 * the screen, and the normal and length of the segment that ends at it
 * coming from the next older point (seg_ok 0 where the two coincide).
 * Per trail; the storage is kept per data load. */
static std::vector<TrailXY>       trail_pts;
static std::vector<TrailXY>       trail_segNormal;
static std::vector<double>        trail_segLen;
static std::vector<unsigned char> trail_segOk;

static void trail_screenFree( void )
{
   trail_pts       = std::vector<TrailXY>();
   trail_segNormal = std::vector<TrailXY>();
   trail_segLen    = std::vector<double>();
   trail_segOk     = std::vector<unsigned char>();
}

/* A trail program made for one style, with its locations. */
typedef struct TrailProgram_ {
   SpfxStyleProgram sp;
   GLint            vertex, colour, param, trail, projection, nebu_col;
} TrailProgram;

static TrailProgram trail_programs[TRAIL_STYLES]; /* Per data load, made by loading. */
/* The colour nebula trails take on (spfx_trail_setNebulaColour); whole
 * run, as the program of every style keeps it. */
static GLfloat trail_nebuCol[3] = { 0.f, 0.f, 0.f };

/* Every style program made, of any module (per data load: spfx_free
 * deletes them). */
static SpfxStyleProgram **spfx_stylePrograms = NULL;

static void trail_drawBack( void );

/* Screen shake (per data load). */
static double         shake_force_mod  = 0.;
static double         shake_force_mean = 0.;
static float          shake_force_ang  = 0.f;
static Vec2           shake_pos;
static Vec2           shake_vel;
static unsigned char *shake_noise      = NULL;
static LuaShader      shake_shader;
static unsigned int   shake_shader_pp_id = 0;

/* Joystick rumble (per data load). */
static int               haptic_rumble = -1;
static SDL_HapticEffect  haptic_rumbleEffect;
static double            haptic_lastUpdate = 0.;

static Spfx **spfx_layer( int layer )
{
   switch ( layer ) {
   case SPFX_LAYER_FRONT:
      return &spfx_stack_front;
   case SPFX_LAYER_MIDDLE:
      return &spfx_stack_middle;
   case SPFX_LAYER_BACK:
      return &spfx_stack_back;
   default:
      return NULL;
   }
}

/* Sets the uniforms listed under "uniforms" in the program, which is current. */
static void spfx_setUniforms( const SpfxBase *effect, xmlNodePtr parent )
{
   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      const char *name = (const char *)node->name;
      GLint       loc  = glGetUniformLocation( effect->program, name );
      if ( loc < 0 ) {
         WARN( _( "SPFX '%s' is trying to set uniform '%s' not in shader!" ),
               effect->name, name );
         continue;
      }
      static const char *comp[] = { "x", "y", "z", "w" };
      int                n      = 1;
      for ( int i = 3; i > 0; i-- ) {
         char *a = xml_nodeProp( node, comp[i] );
         free( a );
         if ( a != NULL ) {
            n = i + 1;
            break;
         }
      }
      char *isint = xml_nodeProp( node, "int" );
      int   asint = ( isint != NULL && strtol( isint, NULL, 10 ) != 0 );
      free( isint );
      double v[4] = { 0., 0., 0., 0. };
      for ( int i = 0; i < 4; i++ )
         v[i] = asint ? xml_propInt( node, comp[i], 0 ) : xml_propFloat( node, comp[i], 0. );
      if ( asint ) {
         GLint iv[4] = { (GLint)v[0], (GLint)v[1], (GLint)v[2], (GLint)v[3] };
         switch ( n ) {
         case 1: glUniform1iv( loc, 1, iv ); break;
         case 2: glUniform2iv( loc, 1, iv ); break;
         case 3: glUniform3iv( loc, 1, iv ); break;
         default: glUniform4iv( loc, 1, iv ); break;
         }
      } else {
         GLfloat fv[4] = { (GLfloat)v[0], (GLfloat)v[1], (GLfloat)v[2],
                           (GLfloat)v[3] };
         switch ( n ) {
         case 1: glUniform1fv( loc, 1, fv ); break;
         case 2: glUniform2fv( loc, 1, fv ); break;
         case 3: glUniform3fv( loc, 1, fv ); break;
         default: glUniform4fv( loc, 1, fv ); break;
         }
      }
   } while ( xml_nextNode( node ) );
}

/* Stores a shader file name, warning when one was already given. */
static void spfx_setShaderName( char **dst, xmlNodePtr node )
{
   char *name = xml_getStrd( node );
   if ( *dst != NULL ) {
      WARN_AS( "spfx_base_parse",
               _( "Node '%s' already loaded and being replaced from '%s' to "
                  "'%s'" ),
               (const char *)node->name, *dst, name != NULL ? name : "" );
      free( *dst );
   }
   *dst = name;
}

/* Fills an effect type from one file under "spfx/"; -1 when it cannot be parsed. */
static int spfx_base_parse( SpfxBase *effect, const char *filename )
{
   xmlDocPtr doc = xml_parsePhysFS( filename );
   if ( doc == NULL )
      return -1;
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( !xml_isNode( root, SPFX_XML_ID ) )
      ERR( _( "Malformed '%s' file: missing root element '%s'" ), filename,
           SPFX_XML_ID );

   memset( effect, 0, sizeof( *effect ) );
   effect->program = -1;
   effect->name    = xml_nodeProp( root, "name" );
   if ( effect->name == NULL )
      effect->name = strdup( "" );
   char      *vert = NULL, *frag = NULL;
   xmlNodePtr uniforms = NULL;
   xmlNodePtr node     = root->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "anim" ) )
         effect->anim = xml_getFloat( node );
      else if ( xml_isNode( node, "ttl" ) )
         effect->ttl = xml_getFloat( node );
      else if ( xml_isNode( node, "gfx" ) ) {
         gl_freeTexture( effect->gfx );
         effect->gfx = xml_parseTexture( node, SPFX_GFX_PATH, SPFX_DEFAULT_SX,
                                         SPFX_DEFAULT_SY, 0 );
      } else if ( xml_isNode( node, "shader" ) ) {
         xmlNodePtr cur = node->children;
         do {
            xml_onlyNodes( cur );
            if ( xml_isNode( cur, "vert" ) )
               spfx_setShaderName( &vert, cur );
            else if ( xml_isNode( cur, "frag" ) )
               spfx_setShaderName( &frag, cur );
            else if ( xml_isNode( cur, "size" ) )
               effect->size = xml_getFloat( cur );
            else if ( xml_isNode( cur, "uniforms" ) )
               uniforms = cur;
         } while ( xml_nextNode( cur ) );
      } else
         WARN_AS( "spfx_base_parse", _( "SPFX '%s' has unknown node '%s'." ),
                  effect->name, (const char *)node->name );
   } while ( xml_nextNode( node ) );

   effect->anim *= 0.001;
   effect->ttl *= 0.001;
   if ( effect->ttl == 0. )
      effect->ttl = effect->anim;

   if ( vert != NULL && frag != NULL ) {
      GLuint prog        = gl_program_vert_frag( vert, frag );
      effect->program    = (GLint)prog;
      effect->vertex     = glGetAttribLocation( prog, "vertex" );
      effect->projection = glGetUniformLocation( prog, "projection" );
      effect->u_r        = glGetUniformLocation( prog, "u_r" );
      effect->u_time     = glGetUniformLocation( prog, "u_time" );
      effect->u_size     = glGetUniformLocation( prog, "u_size" );
      if ( uniforms != NULL ) {
         glUseProgram( prog );
         spfx_setUniforms( effect, uniforms );
         glUseProgram( 0 );
      }
   }

#define MELEMENT( cond, elem )                                                 \
   if ( cond )                                                                 \
      WARN_AS( "spfx_base_parse", _( "SPFX '%s' missing/invalid '%s' element" ), \
               effect->name, elem )
   MELEMENT( effect->anim == 0., "anim" );
   MELEMENT( effect->ttl == 0., "ttl" );
   MELEMENT( effect->gfx == NULL && ( vert == NULL || frag == NULL ),
             "gfx or shader" );
   MELEMENT( effect->program >= 0 && effect->size <= 0., "shader/size" );
#undef MELEMENT

   free( vert );
   free( frag );
   xmlFreeDoc( doc );
   return 0;
}

static void spfx_hapticInit( void )
{
   if ( haptic == NULL )
      return;
   memset( &haptic_rumbleEffect, 0, sizeof( haptic_rumbleEffect ) );
   SDL_HapticPeriodic *p = &haptic_rumbleEffect.periodic;
   p->type               = SDL_HAPTIC_SINE;
   p->length             = 1000;
   p->period             = 200;
   p->magnitude          = 16384;
   p->fade_length        = 1000;
   haptic_rumble         = SDL_HapticNewEffect( haptic, &haptic_rumbleEffect );
   if ( haptic_rumble < 0 )
      WARN( _( "Unable to upload haptic effect: %s." ), SDL_GetError() );
}

int spfx_load( void )
{
   spfx_effects = array_create( SpfxBase );
   char **files = qdata_listRecursive( "spfx/" );
   for ( int i = 0; i < array_size( files ); i++ ) {
      size_t l = strlen( files[i] );
      if ( l < 4 || strcmp( files[i] + l - 4, ".xml" ) != 0 )
         continue;
      SpfxBase effect;
      if ( spfx_base_parse( &effect, files[i] ) == 0 )
         array_push_back( &spfx_effects, effect );
   }
   qdata_listFree( files );
   if ( array_size( spfx_effects ) > 0 )
      array_shrink( &spfx_effects );

   trailSpec_load();

   /* The locations are copied when the first shake needs the program. */
   memset( &shake_shader, 0, sizeof( shake_shader ) );
   shake_shader.program = shaders.shake.program;

   spfx_hapticInit();

   shake_noise = (unsigned char *)malloc( 256 );
   for ( int i = 0; i < 256; i++ )
      shake_noise[i] = (unsigned char)i;
   for ( int i = 255; i > 0; i-- ) {
      int           j = rng_scale( randfp(), 0, 255 );
      unsigned char t = shake_noise[i];
      shake_noise[i]  = shake_noise[j];
      shake_noise[j]  = t;
   }

   spfx_stack_front  = array_create( Spfx );
   spfx_stack_middle = array_create( Spfx );
   spfx_stack_back   = array_create( Spfx );
   return 0;
}

void spfx_free( void )
{
   spfx_clear();
   array_free( spfx_stack_front );
   array_free( spfx_stack_middle );
   array_free( spfx_stack_back );
   spfx_stack_front = spfx_stack_middle = spfx_stack_back = NULL;
   for ( int i = 0; i < array_size( spfx_effects ); i++ ) {
      free( spfx_effects[i].name );
      gl_freeTexture( spfx_effects[i].gfx );
      if ( spfx_effects[i].program >= 0 )
         glDeleteProgram( (GLuint)spfx_effects[i].program );
   }
   array_free( spfx_effects );
   spfx_effects = NULL;
   free( shake_noise );
   shake_noise = NULL;
   array_free( trail_spfx_stack );
   trail_spfx_stack = NULL;
   for ( int i = 0; i < array_size( trail_spec_stack ); i++ )
      free( trail_spec_stack[i].name );
   array_free( trail_spec_stack );
   trail_spec_stack = NULL;
   trail_batch = std::vector<TrailVertex>();
   gl_batchVboFree( &trail_batch_vbo );
   gl_shapeIndicesFree( &trail_indices );
   trail_screenFree();
   for ( int i = 0; i < array_size( spfx_stylePrograms ); i++ ) {
      SpfxStyleProgram *sp = spfx_stylePrograms[i];
      if ( sp->program != 0 && sp->context == gl_screen.context )
         glDeleteProgram( sp->program );
      *sp = SpfxStyleProgram{};
   }
   array_free( spfx_stylePrograms );
   spfx_stylePrograms = NULL;
   if ( haptic != NULL && haptic_rumble >= 0 )
      SDL_HapticDestroyEffect( haptic, haptic_rumble );
   haptic_rumble = -1;
}

int spfx_get( const char *name )
{
   for ( int i = 0; i < array_size( spfx_effects ); i++ )
      if ( strcmp( spfx_effects[i].name, name ) == 0 )
         return i;
   return -1;
}

int spfx_count( void )
{
   return array_size( spfx_effects );
}

void spfx_add( int effect, double x, double y, double vx, double vy,
               int layer )
{
   if ( effect < 0 || effect >= array_size( spfx_effects ) ) {
      WARN( _( "Trying to add spfx with invalid effect!" ) );
      return;
   }
   Spfx **stack = spfx_layer( layer );
   if ( stack == NULL ) {
      WARN( _( "Invalid SPFX layer." ) );
      return;
   }
   const SpfxBase *base = &spfx_effects[effect];
   /* The first effect of its kind in a while shows once its sheet is
    * decoded on the pool, rather than stop the frame to decode it. */
   gl_texPrepare( base->gfx );
   Spfx           *s    = &array_grow( stack );
   memset( s, 0, sizeof( *s ) );
   s->pos.x  = x;
   s->pos.y  = y;
   s->vel.x  = vx;
   s->vel.y  = vy;
   s->effect = effect;
   /* Effects with a longer life than one cycle end at a random phase. */
   s->timer = ( base->ttl == base->anim ) ? base->ttl
                                          : base->ttl + base->anim * randfp();
   s->time  = 0.f;
   s->r     = (float)randfp();
}

int spfx_layerCount( int layer )
{
   Spfx **stack = spfx_layer( layer );
   return ( stack != NULL ) ? array_size( *stack ) : 0;
}

/* Half the width and height, in world units, of what spfx_render draws of
 * an effect: the shader's square or the sprite's cell. */
static void spfx_halfSize( const SpfxBase *base, double *hw, double *hh )
{
   *hw = *hh = 0.;
   if ( base->program >= 0 )
      *hw = *hh = 0.5 * base->size;
   else if ( base->gfx != NULL ) {
      *hw = 0.5 * base->gfx->sw;
      *hh = 0.5 * base->gfx->sh;
   }
}

void spfx_layerBoxes( int layer, SpfxBoxFn add, void *data )
{
   Spfx **stack = spfx_layer( layer );
   if ( stack == NULL )
      return;
   for ( int i = 0; i < array_size( *stack ); i++ ) {
      const Spfx *s = &( *stack )[i];
      double      hw, hh;
      spfx_halfSize( &spfx_effects[s->effect], &hw, &hh );
      add( data, s->pos.x - hw, s->pos.y - hh, s->pos.x + hw, s->pos.y + hh );
   }
}

/* Whether what spfx_render draws of an effect can reach the part of the
 * screen a frame drawn in parts is drawing (always without parts). */
static int spfx_reachesPart( const Spfx *s, const SpfxBase *base )
{
   double hw, hh, x0, y0, x1, y1;
   spfx_halfSize( base, &hw, &hh );
   gl_gameToScreenCoords( &x0, &y0, s->pos.x - hw, s->pos.y - hh );
   gl_gameToScreenCoords( &x1, &y1, s->pos.x + hw, s->pos.y + hh );
   /* A box without numbers is left to the drawing's own tests. */
   if ( !( x0 <= x1 && y0 <= y1 ) )
      return 1;
   return gl_clipBaseReaches( x0 - 1., y0 - 1., x1 - x0 + 2., y1 - y0 + 2. );
}

static void spfx_updateLayer( Spfx **stack, double dt )
{
   Spfx *l = *stack;
   int   n = 0;
   for ( int i = 0; i < array_size( l ); i++ ) {
      Spfx *s = &l[i];
      s->timer -= dt;
      if ( s->timer < 0. )
         continue;
      s->time += (float)dt;
      s->pos.x = s->pos.x + dt * s->vel.x;
      s->pos.y = s->pos.y + dt * s->vel.y;
      if ( n != i )
         l[n] = *s;
      n++;
   }
   if ( n < array_size( l ) )
      array_erase( stack, &l[n], array_end( l ) );
}

/* The fields a trail keeps ahead of its points. */
static TrailCold *trail_cold( const Trail *t )
{
   return (TrailCold *)t->point_ringbuf - 1;
}

/* Empties a trail's cover box. */
static void trail_coverClear( Trail *t )
{
   t->cover[0] = t->cover[1] = HUGE_VALF;
   t->cover[2] = t->cover[3] = -HUGE_VALF;
}

/* Grows a trail's cover box over a point; a coordinate that is not a number
 * is passed over, and a box without numbers leaves the culling to the
 * segments. */
static void trail_coverAdd( Trail *t, float x, float y )
{
   t->cover[0] = fminf( t->cover[0], x );
   t->cover[1] = fminf( t->cover[1], y );
   t->cover[2] = fmaxf( t->cover[2], x );
   t->cover[3] = fmaxf( t->cover[3], y );
}

/*
 * Looking at every point of every trail each frame to cull its drawing
 * costs a crowded system more than anything else the culling does.  So a
 * trail keeps a cover box that sampling grows and that still holds the
 * points that died since it was last made: only when the oldest live point
 * passes a multiple of half the ring's capacity (the step's deaths moved
 * it from the counter from) is it made again from the live ones, at most
 * a ring's worth of points once each half ring of deaths, which costs a
 * point about what its sampling did.  A larger box culls less but never
 * wrongly, for trail_emit still tests each segment it draws.
 */
static void trail_coverRemake( Trail *t, size_t from )
{
   size_t half = ( trail_capacity( t ) + 1 ) / 2;
   if ( from / half == t->iread / half )
      return;
   trail_coverClear( t );
   for ( size_t i = t->iread; i < t->iwrite; i++ )
      trail_coverAdd( t, trail_at( t, i ).x, trail_at( t, i ).y );
}

/*
 * Aging every point of every trail each step costs a crowded system more
 * than any other part of the trails' upkeep: their rings lie all over
 * memory, and in the step only the oldest point's life and the sampled
 * head matter.  So a point keeps its life as of the step of its stamp, and
 * the steps' lengths since are logged: its life now is its stored one less
 * each step's share, taken in the same order and the same float arithmetic
 * as aging it every step did, so it is bit for bit the same.  A trail is
 * brought up to date (settled) when it is drawn, and at the latest when
 * the log would run out under its oldest stamp.
 */
#define TRAIL_STEPS 64 /* steps logged; a trail is settled after half */
static uint16_t trail_clock = 0;            /* aging steps done (modulo 2^16) */
static double   trail_steps[TRAIL_STEPS]; /* dt of step k at k % TRAIL_STEPS */

/* A life as of the step from, aged by every step since. */
static float trail_age( const Trail *t, float life, uint16_t from )
{
   for ( uint16_t k = from; k != trail_clock; ) {
      k++;
      life -= (float)( trail_steps[k % TRAIL_STEPS] / t->spec->ttl );
   }
   return life;
}

float spfx_trail_life( const Trail *t, size_t i )
{
   const TrailPoint *p = &trail_at( t, i );
   return trail_age( t, p->life, p->stamp );
}

/* Brings every live point's stored life up to date.  Only the points
 * change, not what they mean: a drawn const trail may be settled. */
static void trail_settle( const Trail *t )
{
   for ( size_t i = t->iread; i < t->iwrite; i++ ) {
      TrailPoint *p = &trail_at( t, i );
      p->life       = trail_age( t, p->life, p->stamp );
      p->stamp      = trail_clock;
   }
}

/* The oldest live point's life now, kept in the trail between steps: every
 * step ages every trail, so a life kept is as of the step before (the
 * oldest point is the same as long as nothing made the life not a number;
 * taken from the point again, it would be the same). */
static float trail_oldestLife( Trail *t )
{
   if ( isnan( t->old_life ) ) {
      const TrailPoint *p = &trail_at( t, t->iread );
      t->old_life         = trail_age( t, p->life, p->stamp );
   } else
      t->old_life = trail_age( t, t->old_life, (uint16_t)( trail_clock - 1 ) );
   return t->old_life;
}

#define TRAIL_AHEAD_RECORD 16
#define TRAIL_AHEAD_POINT  8
/* Ages every trail's points and frees released trails that ran empty. */
static void spfx_trail_update( double dt )
{
   for ( int i = array_size( trail_spfx_stack ) - 1; i >= 0; i-- ) {
      /* The trails lie all over memory: each is asked for well ahead (a
       * turn is short), and once its record is in, the point after its
       * oldest: the record keeps the oldest's life, so the next one is the
       * first point the turn reads when the oldest runs out. */
      if ( i >= TRAIL_AHEAD_RECORD )
         __builtin_prefetch( trail_spfx_stack[i - TRAIL_AHEAD_RECORD] );
      if ( i >= TRAIL_AHEAD_POINT ) {
         const Trail *a = trail_spfx_stack[i - TRAIL_AHEAD_POINT];
         if ( trail_size( a ) > 0 )
            __builtin_prefetch( &trail_at( a, a->iread + 1 ) );
      }
      Trail *t = trail_spfx_stack[i];
      if ( trail_size( t ) > 0 ) {
         float  d    = (float)( dt / t->spec->ttl );
         size_t from = t->iread;
         while ( t->iread < t->iwrite && trail_oldestLife( t ) < d ) {
            t->iread++;
            t->old_life = NAN;
         }
         if ( (uint16_t)( trail_clock - t->since ) >= TRAIL_STEPS / 2 ) {
            trail_settle( t );
            t->since = trail_clock;
         }
         trail_coverRemake( t, from );
      } else
         t->since = trail_clock;
      t->dt += dt;
      if ( trail_size( t ) == 0 && trail_cold( t )->refcount <= 0 ) {
         free( trail_cold( t ) );
         free( t );
         trail_spfx_stack[i] = array_back( trail_spfx_stack );
         array_erase( &trail_spfx_stack, array_end( trail_spfx_stack ) - 1,
                      array_end( trail_spfx_stack ) );
      }
   }
   trail_clock++;
   trail_steps[trail_clock % TRAIL_STEPS] = dt;
}

/* One octave of 1-D gradient noise over the shake permutation. */
static double spfx_shakeNoise( double w )
{
   int    i   = (int)floor( w );
   double f   = w - i;
   int    p0  = shake_noise[( ( i % 256 ) + 256 ) % 256];
   int    p1  = shake_noise[( ( ( i + 1 ) % 256 ) + 256 ) % 256];
   double g0  = ( p0 % 8 ) + 1;
   double g1  = ( p1 % 8 ) + 1;
   if ( p0 & 8 )
      g0 = -g0;
   if ( p1 & 8 )
      g1 = -g1;
   double a = 1. - f * f, b = 1. - ( f - 1. ) * ( f - 1. );
   return ( f * g0 * a * a * a * a + ( f - 1. ) * g1 * b * b * b * b ) * 0.25;
}

/*
 * The shake is a damped spring pushed around by noise while it has
 * strength; once the strength has decayed the spring settles and the pass
 * goes away.
 */
static void spfx_updateShake( double dt )
{
   if ( shake_shader_pp_id == 0 )
      return;
   double ax, ay;
   int    forced = 0;
   if ( shake_force_mod > 0. ) {
      shake_force_mod -= SHAKE_DECAY * dt;
      if ( shake_force_mod < 0. )
         shake_force_mod = 0.;
      else {
         forced = 1;
         shake_force_ang += (float)dt;
         double a = spfx_shakeNoise( shake_force_ang * 0.5 ) * 5. * M_PI;
         ax       = shake_force_mod * cos( a );
         ay       = shake_force_mod * sin( a );
      }
   }
   shake_force_mean =
      ( 1. - 2. * dt ) * shake_force_mean + 2. * dt * shake_force_mod;
   if ( !forced ) {
      if ( fabs( hypot( shake_pos.x, shake_pos.y ) ) < 0.01 &&
           fabs( hypot( shake_vel.x, shake_vel.y ) ) < 0.01 ) {
         render_postprocessRm( shake_shader_pp_id );
         shake_shader_pp_id = 0;
         if ( fabs( shake_force_ang ) > 1000. )
            shake_force_ang = (float)randfp();
         return;
      }
      ax = ay = 0.;
   }
   ax += -SHAKE_K * shake_pos.x - SHAKE_B * shake_vel.x;
   ay += -SHAKE_K * shake_pos.y - SHAKE_B * shake_vel.y;
   double k = SHAKE_STEP * dt;
   vect_cset( &shake_vel, shake_vel.x + k * ax, shake_vel.y + k * ay );
   vect_cset( &shake_pos, shake_pos.x + k * shake_vel.x,
              shake_pos.y + k * shake_vel.y );

   if ( shaders.shake.program == 0 )
      return;
   double w = gl_screen.logical_w, h = gl_screen.logical_h;
   glUseProgram( shaders.shake.program );
   glUniform2f( shaders.shake.shake_pos, (GLfloat)( shake_pos.x / w ),
                (GLfloat)( shake_pos.y / h ) );
   glUniform2f( shaders.shake.shake_vel, (GLfloat)( shake_vel.x / w ),
                (GLfloat)( shake_vel.y / h ) );
   glUniform1f( shaders.shake.shake_force, (GLfloat)shake_force_mean );
   glUseProgram( 0 );
}

void spfx_update( double dt, double real_dt )
{
   spfx_updateLayer( &spfx_stack_front, dt );
   spfx_updateLayer( &spfx_stack_middle, dt );
   spfx_updateLayer( &spfx_stack_back, dt );
   spfx_trail_update( dt );
   if ( haptic_lastUpdate > 0. )
      haptic_lastUpdate -= real_dt;
   spfx_updateShake( dt );
}

static void spfx_hapticRumble( double mod )
{
   if ( haptic == NULL || haptic_rumble < 0 || haptic_lastUpdate > 0. )
      return;
   SDL_HapticStopEffect( haptic, haptic_rumble );
   SDL_HapticPeriodic *p = &haptic_rumbleEffect.periodic;
   p->magnitude          = (Sint16)( 32767 * mod );
   p->length             = (Uint32)( mod * 10000. / 3. );
   p->fade_length        = ( p->length < 1000 ) ? (Uint16)p->length : 1000;
   if ( SDL_HapticUpdateEffect( haptic, haptic_rumble, &haptic_rumbleEffect ) <
        0 ) {
      WARN( _( "Failed to update haptic effect: %s." ), SDL_GetError() );
      return;
   }
   SDL_HapticRunEffect( haptic, haptic_rumble, 1 );
   haptic_lastUpdate += 0.1;
}

void spfx_shake( double mod )
{
   shake_force_mod = fmin( shake_force_mod + mod, 1. );
   if ( shake_shader_pp_id != 0 && mod <= 1. / 3. )
      spfx_hapticRumble( shake_force_mod );
   if ( shake_shader_pp_id == 0 && shake_shader.program != 0 ) {
      shake_shader.program            = shaders_ready( shaders.shake.program );
      shake_shader.VertexPosition     = shaders.shake.VertexPosition;
      shake_shader.ClipSpaceFromLocal = shaders.shake.ClipSpaceFromLocal;
      shake_shader.MainTex            = shaders.shake.MainTex;
      shake_shader.VertexTexCoord     = -1;
      shake_shader_pp_id =
         render_postprocessAdd( &shake_shader, PP_LAYER_GAME, SHAKE_PRIORITY );
   }
}

double spfx_shakeStrength( void )
{
   return shake_force_mod;
}

int spfx_shakeActive( void )
{
   return shake_shader_pp_id != 0;
}

void spfx_clear( void )
{
   shake_force_mod  = 0.;
   shake_force_mean = 0.;
   vect_reset( &shake_pos );
   vect_reset( &shake_vel );
   if ( shake_shader_pp_id != 0 )
      render_postprocessRm( shake_shader_pp_id );
   shake_shader_pp_id = 0;
   for ( int i = 0; i < array_size( trail_spfx_stack ); i++ ) {
      Trail *t = trail_spfx_stack[i];
      assert( "trail->refcount == 0" && trail_cold( t )->refcount == 0 );
      free( trail_cold( t ) );
      free( t );
   }
   if ( array_size( trail_spfx_stack ) > 0 )
      array_erase( &trail_spfx_stack, array_begin( trail_spfx_stack ),
                   array_end( trail_spfx_stack ) );
}

/* The animation frame of a sprite effect, kept while the game is paused. */
static int spfx_frame( Spfx *s, const SpfxBase *base )
{
   int n = (int)( base->gfx->sx * base->gfx->sy );
   if ( paused )
      return s->lastframe;
   double m     = 1. - fmod( s->timer, base->anim ) / base->anim;
   int    frame = ( m > 1. ) ? n : (int)( n * m );
   /* A whole number of cycles left would name one frame past the last. */
   if ( frame >= n )
      frame = n - 1;
   s->lastframe = frame;
   return frame;
}

static void spfx_renderShader( const Spfx *s, const SpfxBase *base )
{
   double sz = base->size, px, py;
   gl_gameToScreenCoords( &px, &py, s->pos.x - sz / 2., s->pos.y - sz / 2. );
   double f = camera_Z * sz;
   if ( px < -f || px > gl_screen.logical_w + f || py < -f ||
        py > gl_screen.logical_h + f )
      return;
   glUseProgram( (GLuint)base->program );
   Matrix4 P = gl_view_matrix;
   gl_Matrix4_Translate( &P, px, py );
   gl_Matrix4_Scale( &P, f, f );
   gl_Matrix4_Uniform( base->projection, &P );
   glEnableVertexAttribArray( base->vertex );
   gl_vboActivateAttribOffset( gl_squareVBO, base->vertex, 2, GL_FLOAT, 0 );
   glUniform1f( base->u_time, s->time );
   glUniform1f( base->u_r, s->r );
   glUniform1f( base->u_size, (GLfloat)sz );
   glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
   glDisableVertexAttribArray( base->vertex );
   glUseProgram( 0 );
}

void spfx_render( int layer, double dt )
{
   (void)dt;
   Spfx **stack = spfx_layer( layer );
   if ( stack == NULL )
      return;
   if ( layer == SPFX_LAYER_BACK )
      trail_drawBack();
   /* The sprite effects of a busy fight, explosions mostly, are drawn in
    * as few calls as their sheets and overlaps allow. */
   gl_spriteBatchBegin();
   Spfx *l = *stack;
   for ( int i = array_size( l ) - 1; i >= 0; i-- ) {
      Spfx           *s    = &l[i];
      const SpfxBase *base = &spfx_effects[s->effect];
      if ( !spfx_reachesPart( s, base ) )
         continue;
      if ( base->program >= 0 ) {
         gl_spriteBatchFlush();
         spfx_renderShader( s, base );
      } else if ( base->gfx != NULL ) {
         int frame = spfx_frame( s, base );
         int cols  = (int)base->gfx->sx;
         gl_blitSprite( base->gfx, s->pos.x, s->pos.y, frame % cols,
                        frame / cols, NULL );
      }
   }
   gl_spriteBatchEnd();
}

/*
 * Trails.
 */

static const char *trail_modes[MODE_MAX] = { "idle", "glow", "afterburn",
                                             "jumping", "none" };

static void trailSpec_parse( TrailSpec *tc, xmlNodePtr parent )
{
   xmlNodePtr node = parent->children;
   do {
      xml_onlyNodes( node );
      if ( xml_isNode( node, "thickness" ) ) {
         tc->thickness = (float)xml_getFloat( node );
         continue;
      }
      if ( xml_isNode( node, "ttl" ) ) {
         tc->ttl = xml_getFloat( node );
         continue;
      }
      if ( xml_isNode( node, "nebula" ) ) {
         tc->nebula = xml_getInt( node );
         continue;
      }
      if ( xml_isNode( node, "type" ) ) {
         const char *type = xml_get( node );
         if ( type != NULL && ( gl_screen.caps & OPENGL_SUBROUTINES ) &&
              shaders.trail.program != 0 ) {
            /* By name in the table's list: asking the driver for the
             * subroutine's index would build the shared trail program at
             * load, megabytes of compiled code that only a system with a
             * nebula needs (for its colour). */
            int k = shaders_subroutinePlace( shaders.trail.program, type );
            if ( k < 0 )
               WARN( _( "Trail '%s' has unknown type '%s'" ), tc->name, type );
            else
               tc->type = (unsigned int)k;
         }
         continue;
      }
      int m;
      for ( m = 0; m < MODE_MAX; m++ )
         if ( xml_isNode( node, trail_modes[m] ) )
            break;
      if ( m == MODE_MAX ) {
         WARN( _( "Trail '%s' has unknown node '%s'." ), tc->name,
               (const char *)node->name );
         continue;
      }
      TrailStyle *st      = &tc->style[m];
      float      *field[] = { &st->col.r, &st->col.g, &st->col.b, &st->col.a,
                              &st->scale };
      const char *attr[]  = { "r", "g", "b", "a", "scale" };
      for ( int k = 0; k < 5; k++ )
         *field[k] = (float)xml_propFloat( node, attr[k], *field[k] );
      col_gammaToLinear( &st->col );
   } while ( xml_nextNode( node ) );

   if ( tc->thickness == 0.f )
      WARN( _( "Trail '%s' missing '%s' element" ), tc->name, "thickness" );
   if ( tc->ttl == 0. )
      WARN( _( "Trail '%s' missing '%s' element" ), tc->name, "ttl" );
}

/* A new trail type with every style's scale at 1. */
static TrailSpec *trailSpec_new( xmlNodePtr node )
{
   TrailSpec *tc = &array_grow( &trail_spec_stack );
   memset( tc, 0, sizeof( *tc ) );
   for ( int m = 0; m < MODE_MAX; m++ )
      tc->style[m].scale = 1.f;
   tc->name = xml_nodeProp( node, "name" );
   if ( tc->name == NULL )
      tc->name = strdup( "" );
   return tc;
}

void trailSpec_load( void )
{
   trail_spec_stack = array_create( TrailSpec );
   xmlDocPtr  doc   = xml_parsePhysFS( TRAIL_XML_PATH );
   xmlNodePtr root  = ( doc != NULL ) ? xmlDocGetRootElement( doc ) : NULL;
   if ( !xml_isNode( root, "Trail_types" ) ) {
      WARN( _( "Malformed '%s' file: missing root element 'Trail_types'" ),
            TRAIL_XML_PATH );
      if ( doc != NULL )
         xmlFreeDoc( doc );
      return;
   }

   xmlNodePtr node = root->children;
   do {
      xml_onlyNodes( node );
      if ( !xml_isNode( node, "trail" ) )
         continue;
      TrailSpec *tc       = trailSpec_new( node );
      char      *inherits = xml_nodeProp( node, "inherits" );
      if ( inherits == NULL )
         trailSpec_parse( tc, node );
      free( inherits );
   } while ( xml_nextNode( node ) );

   /* Inheriting types copy their parent as it stands at this point. */
   node = root->children;
   do {
      xml_onlyNodes( node );
      if ( !xml_isNode( node, "trail" ) )
         continue;
      char *inherits = xml_nodeProp( node, "inherits" );
      if ( inherits == NULL )
         continue;
      char            *name   = xml_nodeProp( node, "name" );
      const TrailSpec *parent = trailSpec_getRaw( inherits );
      TrailSpec *tc = (TrailSpec *)trailSpec_getRaw( name != NULL ? name : "" );
      if ( parent != NULL && tc != NULL ) {
         char *own = tc->name;
         *tc       = *parent;
         tc->name  = own;
         trailSpec_parse( tc, node );
      } else
         WARN( _( "Trail '%s' that inherits from '%s' has missing reference!" ),
               name != NULL ? name : "", inherits );
      free( name );
      free( inherits );
   } while ( xml_nextNode( node ) );

   for ( int i = 0; i < array_size( trail_spec_stack ); i++ )
      for ( int m = 0; m < MODE_MAX; m++ )
         trail_spec_stack[i].style[m].scale *= trail_spec_stack[i].thickness;
   if ( array_size( trail_spec_stack ) > 0 )
      array_shrink( &trail_spec_stack );
   xmlFreeDoc( doc );
}

const TrailSpec *trailSpec_getRaw( const char *name )
{
   for ( int i = 0; i < array_size( trail_spec_stack ); i++ )
      if ( strcmp( trail_spec_stack[i].name, name ) == 0 )
         return &trail_spec_stack[i];
   WARN( _( "Trail type '%s' not found in stack" ), name );
   return NULL;
}

/* Every step ages every trail and samples most of them, reading and
 * writing nearly all of each record: aligned to a line, a record takes one
 * line, and what a step does not read lies ahead of the points. */
static_assert( sizeof( Trail ) <= 64, "a trail record fits a line" );
static_assert( sizeof( TrailCold ) % 16 == 0, "the points stay aligned" );

Trail *spfx_trail_create( const TrailSpec *spec )
{
   Trail     *t    = (Trail *)array_allocLined( sizeof( Trail ) );
   TrailCold *cold = (TrailCold *)calloc( 1, sizeof( TrailCold ) + sizeof( TrailPoint ) );
   t->spec          = spec;
   t->capacity_log2 = 0;
   t->point_ringbuf = (TrailPoint *)( cold + 1 );
   cold->refcount   = 1;
   cold->r          = (float)randfp();
   t->old_life      = NAN;
   t->since         = trail_clock;
   trail_coverClear( t );
   if ( trail_spfx_stack == NULL )
      trail_spfx_stack = array_create( Trail * );
   array_push_back( &trail_spfx_stack, t );
   return t;
}

/* Doubles the ring, keeping the live points at contiguous counters. */
static void spfx_trail_grow( Trail *t )
{
   size_t     old  = trail_capacity( t );
   TrailCold *cold = (TrailCold *)realloc( trail_cold( t ),
                                           sizeof( TrailCold ) + 2 * old * sizeof( TrailPoint ) );
   t->point_ringbuf = (TrailPoint *)( cold + 1 );
   t->capacity_log2++;
   size_t start = t->iread % old;
   /* The slots before start hold the newest points: move them behind. */
   memcpy( &t->point_ringbuf[old], &t->point_ringbuf[0],
           start * sizeof( TrailPoint ) );
   t->iwrite = start + ( t->iwrite - t->iread );
   t->iread    = start;
   t->old_life = NAN; /* Taken from the oldest point again. */
}

void spfx_trail_sample( Trail *t, double x, double y, int mode )
{
   if ( mode != MODE_NONE && t->spec->style[mode].col.a <= 0.f )
      return;
   TrailPoint p = { (float)x, (float)y, 1.f, (int16_t)mode, trail_clock };
   /* A moved head leaves its old place in the box: sampling only grows it. */
   trail_coverAdd( t, p.x, p.y );
   if ( trail_size( t ) > 0 ) {
      trail_at( t, t->iwrite - 1 ) = p;
      if ( trail_size( t ) == 1 )
         t->old_life = NAN; /* The oldest point was replaced. */
   }
   if ( mode != MODE_NONE && trail_size( t ) >= 2 &&
        spfx_trail_life( t, t->iwrite - 2 ) >= TRAIL_POINT_LIFE )
      return;
   if ( trail_size( t ) == trail_capacity( t ) )
      spfx_trail_grow( t );
   trail_at( t, t->iwrite ) = p;
   t->iwrite++;
}

void spfx_trail_remove( Trail *t )
{
   if ( t != NULL )
      trail_cold( t )->refcount--;
}

/* Screen position of a trail point. */
static TrailXY trail_screen( const TrailPoint *p )
{
   TrailXY v;
   gl_gameToScreenCoords( &v.x, &v.y, p->x, p->y );
   return v;
}

/* Unit normal of the screen segment a→b (left of its direction) and its
 * length, or 0 when the two points coincide. */
static int trail_normal( TrailXY a, TrailXY b, TrailXY *n, double *len )
{
   double dx = b.x - a.x, dy = b.y - a.y, L = hypot( dx, dy );
   *len      = L;
   if ( L < 1e-9 )
      return 0;
   n->x = -dy / L;
   n->y = dx / L;
   return 1;
}

/* The offset to a ribbon's edge at a point where two segments of normals
 * n1 and n2 meet: along their bisector, lengthened so that both segments
 * keep their width, but never past twice it (a hairpin keeps its own
 * normal instead). */
static TrailXY trail_miter( TrailXY n1, TrailXY n2, double half )
{
   TrailXY   m   = { n1.x + n2.x, n1.y + n2.y };
   double len = hypot( m.x, m.y );
   if ( len < 1e-6 )
      return TrailXY{ n1.x * half, n1.y * half };
   m.x /= len;
   m.y /= len;
   double c = m.x * n1.x + m.y * n1.y; /* cos of half the turn. */
   double k = half / fmax( c, 0.5 );
   return TrailXY{ m.x * k, m.y * k };
}

/* The projective map of the unit square onto the quad c[0..3] (images of
 * (0,0), (1,0), (1,1), (0,1)); 0 when the quad is not convex.  Drawn
 * through it, the square's coordinates reach the fragments undistorted, so
 * neighbouring segments share their edges exactly. */
static int trail_quadMap( const TrailXY c[4], Matrix4 *H )
{
   /* A convex quad turns the same way at every corner. */
   double cross[4];
   for ( int i = 0; i < 4; i++ ) {
      TrailXY a = c[i], b = c[( i + 1 ) % 4], d = c[( i + 2 ) % 4];
      cross[i] = ( b.x - a.x ) * ( d.y - b.y ) - ( b.y - a.y ) * ( d.x - b.x );
   }
   for ( int i = 1; i < 4; i++ )
      if ( cross[i] * cross[0] <= 0. )
         return 0;
   double dx1 = c[1].x - c[2].x, dx2 = c[3].x - c[2].x, dx3 = c[0].x - c[1].x + c[2].x - c[3].x;
   double dy1 = c[1].y - c[2].y, dy2 = c[3].y - c[2].y, dy3 = c[0].y - c[1].y + c[2].y - c[3].y;
   double det = dx1 * dy2 - dx2 * dy1;
   if ( fabs( det ) < 1e-12 )
      return 0;
   double g = ( dx3 * dy2 - dx2 * dy3 ) / det;
   double h = ( dx1 * dy3 - dx3 * dy1 ) / det;
   *H       = gl_Matrix4_Identity();
   H->m[0]  = c[1].x - c[0].x + g * c[1].x; /* column u */
   H->m[1]  = c[1].y - c[0].y + g * c[1].y;
   H->m[3]  = g;
   H->m[4]  = c[3].x - c[0].x + h * c[3].x; /* column v */
   H->m[5]  = c[3].y - c[0].y + h * c[3].y;
   H->m[7]  = h;
   H->m[12] = c[0].x; /* translation */
   H->m[13] = c[0].y;
   H->m[15] = 1.;
   return 1;
}

/* The trail shader's style number of a type (the plain style without subroutines). */
static GLfloat trail_style( const TrailSpec *spec )
{
   if ( !( gl_screen.caps & OPENGL_SUBROUTINES ) )
      return 0.f;
   return (GLfloat)spec->type;
}

/* Appends the four corners of one segment, in the order of the unit
 * square's strip, (0,0) (1,0) (0,1) (1,1) (trail_runDraw draws the triangles
 * 0 1 2 and 2 1 3 of them): H maps the unit square (u along the segment
 * from q to p, v across) to the screen; ends 0 and 1 are q, p. */
static void trail_emitQuad( const Matrix4 *H, const TrailStyle *st[2],
                            const float life[2], const double dist[2],
                            GLfloat style, const Trail *t )
{
   const float *m = H->m;
   float        r = trail_cold( t )->r;
   for ( int k = 0; k < 4; k++ ) {
      int          u = k & 1, v = k >> 1;
      TrailVertex *o = &trail_batch.emplace_back();
      o->x           = m[0] * u + m[4] * v + m[12];
      o->y           = m[1] * u + m[5] * v + m[13];
      o->w           = m[3] * u + m[7] * v + m[15];
      o->col[0]      = st[u]->col.r;
      o->col[1]      = st[u]->col.g;
      o->col[2]      = st[u]->col.b;
      o->col[3]      = st[u]->col.a;
      o->across      = (GLfloat)v;
      o->life        = life[u];
      o->dist        = (GLfloat)dist[u];
      o->style       = style;
      o->dt          = (GLfloat)t->dt;
      o->r           = r;
   }
}

/* Whether the box around the segment a-b grown by pad lies outside the view,
 * or outside the part of it a frame drawn in parts is drawing. */
static int trail_offScreen( TrailXY a, TrailXY b, double pad )
{
   double x0 = fmin( a.x, b.x ) - pad, x1 = fmax( a.x, b.x ) + pad;
   double y0 = fmin( a.y, b.y ) - pad, y1 = fmax( a.y, b.y ) + pad;
   if ( x1 < 0. || x0 > gl_screen.vp_w || y1 < 0. || y0 > gl_screen.vp_h )
      return 1;
   /* A box without numbers is left to the segment's own tests, as above. */
   return x0 <= x1 && y0 <= y1 && !gl_clipBaseReaches( x0, y0, x1 - x0, y1 - y0 );
}

/* The widest half-width any style of a trail type draws, in world units. */
static double trail_reach( const TrailSpec *spec )
{
   double scale = 0.;
   for ( int m = 0; m < MODE_MAX; m++ )
      scale = fmax( scale, fabs( spec->style[m].scale ) );
   return scale;
}

double spfx_trail_reach( const Trail *t )
{
   return trail_reach( t->spec );
}

/* The box a trail's drawing culls it by: its cover box (see
 * spfx_trail_update), grown by the widest half-width any of its styles
 * draws (a joint reaches twice that); 0 when the points cannot be boxed. */
static int trail_cullBox( const Trail *t, double box[4], double *reach )
{
   double scale = trail_reach( t->spec );
   /* A point the box cannot hold (not a number) leaves it to the segments. */
   if ( !( t->cover[0] <= t->cover[2] && t->cover[1] <= t->cover[3] ) || !isfinite( scale ) )
      return 0;
   for ( int i = 0; i < 4; i++ )
      box[i] = t->cover[i];
   *reach = scale;
   return 1;
}

/* Whether every segment of a trail lies off screen by the test trail_emit
 * makes of each: a box of all its points, grown by the widest any of its
 * styles draws, holds every segment's own grown box.  Most trails of a
 * crowded system are far away, and this look costs far less than placing
 * each segment on the screen. */
static int trail_wholeOffScreen( const Trail *t )
{
   double box[4], reach;
   if ( !trail_cullBox( t, box, &reach ) )
      return 0;
   double pad = 2. * reach * fabs( camera_Z ) + 1.;
   if ( !isfinite( pad ) )
      return 0;
   TrailXY a, b;
   gl_gameToScreenCoords( &a.x, &a.y, box[0], box[1] );
   gl_gameToScreenCoords( &b.x, &b.y, box[2], box[3] );
   return trail_offScreen( a, b, pad );
}

/* Adds every drawn segment of a trail to the batch. */
static void trail_emit( const Trail *t )
{
   const TrailSpec *spec  = t->spec;
   GLfloat          style = trail_style( spec );
   if ( trail_wholeOffScreen( t ) )
      return;
   trail_settle( t );

   /* Each point is placed on the screen once, and each segment's normal
    * found once, though a segment's quad reads its neighbours' too. */
   size_t n = trail_size( t );
   trail_pts.resize( n );
   trail_segNormal.resize( n );
   trail_segLen.resize( n );
   trail_segOk.resize( n );
   for ( size_t k = 0; k < n; k++ )
      trail_pts[k] = trail_screen( &trail_at( t, t->iread + k ) );
   for ( size_t k = 1; k < n; k++ )
      trail_segOk[k] = (unsigned char)trail_normal( trail_pts[k], trail_pts[k - 1],
                                                    &trail_segNormal[k], &trail_segLen[k] );

   /* Segment i runs from point i (q, newer) to point i - 1 (p, older).  At
    * a point shared by two drawn segments both end on the same mitred edge,
    * so the ribbon bends without gaps or doubled overlaps. */
   auto drawn = [t]( size_t i ) {
      return i > t->iread && i < t->iwrite && trail_at( t, i - 1 ).mode != MODE_NONE &&
             trail_at( t, i ).mode != MODE_NONE;
   };

   double total = 0.;
   for ( size_t i = t->iread + 1; i < t->iwrite; i++ ) {
      if ( !drawn( i ) )
         continue;
      size_t            k  = i - t->iread;
      const TrailPoint *p  = &trail_at( t, i - 1 );
      const TrailPoint *q  = &trail_at( t, i );
      TrailXY           sq = trail_pts[k], sp = trail_pts[k - 1];
      if ( !trail_segOk[k] )
         continue;
      TrailXY n = trail_segNormal[k];
      double  L = trail_segLen[k];
      const TrailStyle *stq = &spec->style[q->mode];
      const TrailStyle *stp = &spec->style[p->mode];
      double            hq  = stq->scale * camera_Z, hp = stp->scale * camera_Z;
      /* A segment wholly off screen draws nothing: the ships far away leave
       * most of a crowded system's trails there.  Its quad stays within
       * twice the larger half-width of its ends (a mitre is at most that
       * long), and it still counts in the distance along the ribbon. */
      if ( trail_offScreen( sq, sp, 2. * fmax( hq, hp ) + 1. ) ) {
         total += L;
         continue;
      }

      /* The neighbours: segment i + 1 (newer) meets this one at q, segment
       * i - 1 (older) at p. */
      TrailXY oq = { n.x * hq, n.y * hq }, op = { n.x * hp, n.y * hp };
      if ( drawn( i + 1 ) && trail_segOk[k + 1] )
         oq = trail_miter( trail_segNormal[k + 1], n, hq );
      if ( drawn( i - 1 ) && trail_segOk[k - 1] )
         op = trail_miter( n, trail_segNormal[k - 1], hp );

      Matrix4 H;
      TrailXY c[4] = { { sq.x - oq.x, sq.y - oq.y },
                       { sp.x - op.x, sp.y - op.y },
                       { sp.x + op.x, sp.y + op.y },
                       { sq.x + oq.x, sq.y + oq.y } };
      if ( !trail_quadMap( c, &H ) ) {
         /* A fold at a sharp turn: the plain rectangle of the segment. */
         H = gl_Matrix4_Identity();
         gl_Matrix4_Translate( &H, sq.x, sq.y );
         gl_Matrix4_Rotate2d( &H, atan2( sp.y - sq.y, sp.x - sq.x ) );
         gl_Matrix4_Scale( &H, L, hq + hp );
         gl_Matrix4_Translate( &H, 0., -0.5 );
      }
      const TrailStyle *st[2]   = { stq, stp };
      const float       life[2] = { q->life, p->life };
      const double      dist[2] = { total, total + L };
      trail_emitQuad( &H, st, life, dist, style, t );
      total += L;
   }
}

/* Lists a style record among those spfx_free forgets (once, though it may be
 * made again in a new context). */
static void spfx_styleListed( SpfxStyleProgram *sp )
{
   if ( spfx_stylePrograms == NULL )
      spfx_stylePrograms = array_create( SpfxStyleProgram * );
   for ( int i = 0; i < array_size( spfx_stylePrograms ); i++ )
      if ( spfx_stylePrograms[i] == sp )
         return;
   array_push_back( &spfx_stylePrograms, sp );
}

void spfx_styleLeave( SpfxStyleProgram *sp )
{
   if ( sp->context != gl_screen.context ) {
      *sp         = SpfxStyleProgram{};
      sp->context = gl_screen.context;
   }
   if ( sp->program != 0 || sp->failed )
      return;
   sp->shared = 1;
   /* The next data load decides again. */
   spfx_styleListed( sp );
}

int spfx_styleProgram( SpfxStyleProgram *sp, const char *vert, const char *frag,
                       const char *macro, int style, const char *subUniform,
                       const char *subDefault )
{
   /* A name from a context since closed means nothing in this one. */
   if ( sp->context != gl_screen.context ) {
      *sp         = SpfxStyleProgram{};
      sp->context = gl_screen.context;
   }
   if ( sp->program != 0 || sp->failed || sp->shared )
      return ( sp->program != 0 ) ? 0 : -1;
   int  subs = ( gl_screen.caps & OPENGL_SUBROUTINES ) != 0;
   char prefix[256];
   snprintf( prefix, sizeof( prefix ), "#version 140\n\n%s#define %s %d\n",
             subs ? "#define HAS_GL_ARB_shader_subroutine 1\n" : "", macro, style );
   sp->program = gl_program_make( gl_shader_compileFile( GL_VERTEX_SHADER, vert, prefix ),
                                  gl_shader_compileFile( GL_FRAGMENT_SHADER, frag, prefix ) );
   if ( sp->program == 0 ) {
      WARN( "The program of style %d of \"%s\" could not be made.", style, frag );
      sp->failed = 1;
      return -1;
   }
   spfx_styleListed( sp );
   /* The style's code calls no subroutine, but a uniform the compiler kept
    * still needs a valid value to draw. */
   if ( subs && subUniform != NULL &&
        glGetSubroutineUniformLocation( sp->program, GL_FRAGMENT_SHADER, subUniform ) >= 0 ) {
      sp->sub    = glGetSubroutineIndex( sp->program, GL_FRAGMENT_SHADER, subDefault );
      sp->hasSub = ( sp->sub != GL_INVALID_INDEX );
   }
   return 1;
}

void spfx_styleChoose( const SpfxStyleKind *kind, void *own, int style, void *out )
{
   char             *rec  = (char *)own + (size_t)style * kind->size;
   SpfxStyleProgram *sp   = (SpfxStyleProgram *)rec;
   GLint            *locs = (GLint *)( rec + kind->locs );
   int               made = spfx_styleProgram( sp, kind->vert, kind->frag, kind->macro, style,
                                               kind->subUniform, kind->subDefault );
   int               n    = 0;
   for ( int i = 0; kind->attribs[i] != NULL; i++, n++ )
      if ( made > 0 )
         locs[n] = glGetAttribLocation( sp->program, kind->attribs[i] );
   for ( int i = 0; kind->uniforms[i] != NULL; i++, n++ )
      if ( made > 0 )
         locs[n] = glGetUniformLocation( sp->program, kind->uniforms[i] );
   if ( made >= 0 ) {
      memcpy( out, rec, kind->size );
      return;
   }

   /* The shared entry: program, the same n locations, then (for a kind
    * with subroutines) the subroutine uniform and the style subroutines.
    * Its locations are valid once built. */
   const GLint *shd = (const GLint *)kind->shared;
   GLuint       program;
   memcpy( &program, shd, sizeof( program ) );
   shaders_ready( program );
   SpfxStyleProgram all = {};
   all.program          = program;
   if ( kind->subUniform != NULL ) {
      all.hasSub = ( gl_screen.caps & OPENGL_SUBROUTINES ) && shd[1 + n] >= 0;
      memcpy( &all.sub, &shd[2 + n + ( kind->styleSubs ? style : 0 )], sizeof( all.sub ) );
   }
   memset( out, 0, kind->size );
   memcpy( out, &all, sizeof( all ) );
   memcpy( (char *)out + kind->locs, shd + 1, n * sizeof( GLint ) );
}

/*
 * Each program holds the driver's compiled code (about a megabyte on a
 * software renderer) for the whole run, and a pack draws with a few of the
 * styles its shaders offer: loading makes the programs of the styles the
 * loaded data names, and leaves every other style to the shared program,
 * built with the table, which gives the same pixels.  So no frame builds
 * one, whatever a script asks for later.
 */
void spfx_styleBuildAll( const SpfxStyleKind *kind, void *own, int styles, unsigned used )
{
   std::vector<char> out( kind->size );
   for ( int style = 0; style < styles; style++ ) {
      SpfxStyleProgram *sp = (SpfxStyleProgram *)( (char *)own + (size_t)style * kind->size );
      if ( !( used & ( 1u << style ) ) ) {
         spfx_styleLeave( sp );
         continue;
      }
      sp->shared = 0;
      spfx_styleChoose( kind, own, style, out.data() );
      if ( sp->failed )
         shaders_linkFatal( kind->vert, kind->frag );
   }
}

void spfx_styleProgramUse( const SpfxStyleProgram *sp )
{
   glUseProgram( sp->program );
   if ( sp->hasSub )
      glUniformSubroutinesuiv( GL_FRAGMENT_SHADER, 1, &sp->sub );
}

/* The trail programs: the style comes with the vertices, so the program
 * of every style draws any of them with its first subroutine. */
static const SpfxStyleKind trail_kind = {
   "trail.vert", "trail.frag", "TRAIL_STYLE", "trail_func", "trail_default",
   { "vertex", "colour", "param", "trail", NULL }, { "projection", "nebu_col", NULL },
   sizeof( TrailProgram ), offsetof( TrailProgram, vertex ), &shaders.trail, 0,
};

/* The program that draws a style: its own, or the one of every style. */
static TrailProgram trail_programFor( int style )
{
   TrailProgram tp;
   spfx_styleChoose( &trail_kind, trail_programs, style, &tp );
   return tp;
}

void spfx_trail_ready( const TrailSpec *spec )
{
   if ( spec != NULL && shaders.trail.program != 0 )
      trail_programFor( (int)trail_style( spec ) );
}

void spfx_trailProgramsReady( void )
{
   /* Without subroutines every trail is drawn in the first style. */
   int      styles = ( gl_screen.caps & OPENGL_SUBROUTINES ) ? TRAIL_STYLES : 1;
   unsigned used   = 0;
   for ( int i = 0; i < array_size( trail_spec_stack ); i++ ) {
      int style = (int)trail_style( &trail_spec_stack[i] );
      if ( style >= 0 && style < styles )
         used |= 1u << style;
   }
   spfx_styleBuildAll( &trail_kind, trail_programs, styles, used );
}

/* The screen box of the segments in trail_batch, a pixel wider all round
 * for the edge pixels a quad touches. */
static TrailBox trail_batchBox( void )
{
   TrailBox b = { HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL };
   for ( const TrailVertex &c : trail_batch ) {
      const TrailVertex *v = &c;
      if ( v->w <= 0.f ) /* not a point of the plane: assume it is anywhere */
         return TrailBox{ -HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL };
      double x = v->x / v->w, y = v->y / v->w;
      b.x0     = fmin( b.x0, x - 1. );
      b.y0     = fmin( b.y0, y - 1. );
      b.x1     = fmax( b.x1, x + 1. );
      b.y1     = fmax( b.y1, y + 1. );
   }
   return b;
}

/* Draws a run of trails of one style (key[0]), four corners a segment. */
static void trail_runDraw( const GLuint key[2], const void *verts, size_t bytes,
                           const GLuint *indices, int nindices )
{
   (void)indices;
   (void)nindices;
   TrailProgram tp = trail_programFor( (int)key[0] );
   /* The styles come with the vertices; a subroutine uniform only needs a
    * valid value. */
   spfx_styleProgramUse( &tp.sp );
   if ( tp.nebu_col >= 0 )
      glUniform3fv( tp.nebu_col, 1, trail_nebuCol );
   gl_Matrix4_Uniform( tp.projection, &gl_view_matrix );
   const GlBatchAttrib attribs[] = { { tp.vertex, 3, offsetof( TrailVertex, x ) },
                                     { tp.colour, 4, offsetof( TrailVertex, col ) },
                                     { tp.param, 4, offsetof( TrailVertex, across ) },
                                     { tp.trail, 2, offsetof( TrailVertex, dt ) } };
   gl_drawShapes( &trail_batch_vbo, &trail_indices, GL_TRIANGLES, verts,
                  (int)( bytes / ( 4 * sizeof( TrailVertex ) ) ), sizeof( TrailVertex ), attribs,
                  sizeof( attribs ) / sizeof( attribs[0] ) );
}

static const GlRunKind trail_runKind = { trail_runDraw };

/* Moves the segments of the trail just emitted (of that style) into the
 * queue of runs. */
static void trail_queue( int style )
{
   if ( trail_batch.empty() )
      return;
   TrailBox box   = trail_batchBox();
   GlRun   *run   = gl_runQueue( &trail_runKind, (GLuint)style, 0, &box );
   size_t   bytes = trail_batch.size() * sizeof( TrailVertex ), before;
   memcpy( gl_runVerts( run, bytes, &before ), trail_batch.data(), bytes );
   trail_batch.clear();
}

/* Every trail of the back layer, in as few draws as their styles and
 * overlaps allow. */
static void trail_drawBack( void )
{
   if ( shaders.trail.program == 0 )
      return;
   /* A crowded system has thousands of trails, most of them culled after a
    * look at their records: the records of the trails a few ahead are
    * fetched meanwhile. */
   const int ahead = 8, n = array_size( trail_spfx_stack );
   for ( int i = 0; i < n; i++ ) {
      if ( i + ahead < n ) {
         __builtin_prefetch( trail_spfx_stack[i + ahead] );
      }
      const Trail *t = trail_spfx_stack[i];
      if ( !t->ontop && trail_size( t ) > 0 ) {
         trail_emit( t );
         trail_queue( (int)trail_style( t->spec ) );
      }
   }
   gl_runFlush();
}

void spfx_trail_setNebulaColour( const Colour *c )
{
   trail_nebuCol[0] = c->r;
   trail_nebuCol[1] = c->g;
   trail_nebuCol[2] = c->b;
   /* The program of every style draws with it too. */
   if ( shaders.trail.program != 0 ) {
      glUseProgram( shaders.trail.program );
      glUniform3f( shaders.trail.nebu_col, c->r, c->g, c->b );
      glUseProgram( 0 );
   }
}

void spfx_trail_drawLater( const Trail *t )
{
   if ( trail_size( t ) == 0 || shaders.trail.program == 0 )
      return;
   trail_emit( t );
   trail_queue( (int)trail_style( t->spec ) );
}

void spfx_trail_draw( const Trail *t )
{
   spfx_trail_drawLater( t );
   gl_runFlush();
}
