/*
 * Outfits: the readers of each kind's part of "specific", the summaries
 * shown in shops, and the map step that fills star maps from
 * "outfits/maps/".
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <physfs.h>

#include "array.h"
#include "collision.h"
#include "gettext.h"
#include "load.h"
#include "log.h"
#include "opengl.h"
#include "opengl_shader.h"
#include "opengl_tex.h"
#include "outfit_priv.h"
#include "qdata.h"
#include "qstring.h"
#include "qxml.h"
#include "sound.h"
#include "spfx.h"

// Path pattern handed to xml_parseTextureGrid for the sheets of bolts and ammunition, and for the
// graphic at the end of a bolt.
#define OUTFIT_GFX_SPACE "gfx/outfit/space/%s"
// Gives 6 * 6 = 36 frames, so a sheet that keeps the default grid needs 36 collision polygons.
#define OUTFIT_SPRITE_GRID 6 /* Default columns and rows of a projectile sheet. */

/* The no-break space the summaries put between a figure and its unit. */
#define NBSP "\u00a0"

/* ------------------------------------------------------------------ */
/* Shared pieces                                                       */
/* ------------------------------------------------------------------ */

/* A sound by the element's text; an empty element leaves the field. */
static void outfit_readSound( int *field, xmlNodePtr node )
{
   // The weapon and afterburner readers preset their sound fields to -1, so an empty element looks
   // the same as an absent one to the checks that follow.
   const char *name = xml_get( node );
   if ( name != NULL )
      *field = sound_get( name );
}

/* A special effect by the element's text; an empty element leaves the field. */
static void outfit_readSpfx( int *field, xmlNodePtr node )
{
   // As with sounds, the field keeps its preset -1 here, which the later checks take to mean that
   // no effect was given.
   const char *name = xml_get( node );
   if ( name != NULL )
      *field = spfx_get( name );
}

/* Starts a new summary buffer. */
static char *outfit_newSummary( Outfit *o )
{
   // The old buffer goes first, so a repeated call does not leak. A length counted for the old
   // buffer is void afterwards, and appending must start again from 0. The terminator makes the
   // summary a valid empty string even if nothing is appended.
   free( o->summary );
   o->summary    = (char *)malloc( OUTFIT_SUMMARY_MAX );
   o->summary[0] = '\0';
   return o->summary;
}

/* Appends formatted text to the summary; returns the new length. */
#define SUMMARY( l, ... )                                                      \
   ( l += scnprintf( &o->summary[l], OUTFIT_SUMMARY_MAX - ( l ), __VA_ARGS__ ) )

// A null pointer or an outfit of another type gives 0, and the type is tested before u.amm is
// touched because the union may hold another kind's data. Example: ai is -1 when no element was
// read, which differs from 0, so the result is 1.
int outfit_ammoGuided( const Outfit *ammo )
{
   /* Only ammunition stated "unguided" flies straight: without an "ai"
    * element (or with an unknown one) it counts as guided. */
   return ammo != NULL && ammo->type == OUTFIT_TYPE_AMMO && ammo->u.amm.ai != AMMO_AI_UNGUIDED;
}

/* Reads a "damage" element. */
static void outfit_parseDamage( Damage *dmg, xmlNodePtr parent )
{
   *dmg      = Damage{};
   // The record was cleared just before, so a second "damage" element replaces the first
   // completely instead of merging with it. This type holds unless a "type" child overrides it.
   dmg->type = dtype_get( "normal" );
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      // Read as a percentage and turned into a fraction after the loop.
      if ( xml_isNode( node, "penetrate" ) )
         dmg->penetration = xml_getFloat( node );
      else if ( xml_isNode( node, "physical" ) )
         dmg->damage = xml_getFloat( node );
      else if ( xml_isNode( node, "disable" ) )
         dmg->disable = xml_getFloat( node );
      else if ( xml_isNode( node, "type" ) ) {
         // An empty element is given -1 so that it takes the same fallback as a name dtype_get
         // does not know.
         const char *name = xml_get( node );
         dmg->type        = ( name != NULL ) ? dtype_get( name ) : -1;
         if ( dmg->type < 0 ) {
            // Type 0 stands in, so that no negative index is left for dtype_calcDamage when the
            // summary is written.
            dmg->type = 0;
            WARN( "Unknown damage type '%s'", name != NULL ? name : "" );
         }
      } else
         WARN( "Damage has unknown node '%s'", (const char *)node->name );
   }
   // From percent to fraction: 25 becomes 0.25, and the summaries multiply by 100 again to show
   // it. Done after the loop, so repeated "penetrate" elements cannot scale it twice.
   dmg->penetration *= 0.01;
}

/* Sets the blow-up flags from a "blowup" attribute. */
static void outfit_parseBlowup( Outfit *o, xmlNodePtr node )
{
   // The attribute sits on "range" for bolts and on "duration" for ammunition, the elements that
   // end a projectile's life. The string belongs to this function and is freed at the end.
   char *s = xml_nodeProp( node, "blowup" );
   if ( s == NULL )
      return;
   // The match is exact and case matters. Any other text only warns and leaves both flags as they
   // were.
   if ( strcmp( s, "armour" ) == 0 )
      o->flags |= OUTFIT_PROP_WEAP_BLOWUP_ARMOUR;
   else if ( strcmp( s, "shield" ) == 0 )
      o->flags |= OUTFIT_PROP_WEAP_BLOWUP_SHIELD;
   else
      WARN( "Outfit '%s' has invalid blowup property: '%s'", outfit_name( o ), s );
   free( s );
}

/* A projectile sheet: the texture, its grid, and the file name for the polygons. */
typedef struct OutfitGfx_ {
   // Borrowed from xml_get and never freed here, unlike the strings that xml_nodeProp returns.
   const char *name; /* Element text, or null when no graphic was named. */
   int         sx, sy;
} OutfitGfx;

// Loads the sheet a "gfx" or "gfx_end" element names and records its name and grid in gfx. The
// caller releases the texture it held before, since this function only returns the new one.
static Texture *outfit_parseGfx( OutfitGfx *gfx, xmlNodePtr node, unsigned int flags )
{
   gfx->name = xml_get( node );
   // The default grid is set first and passed by address, so that a sheet with another grid can
   // replace it and the polygon check then sees the real numbers.
   gfx->sx   = OUTFIT_SPRITE_GRID;
   gfx->sy   = OUTFIT_SPRITE_GRID;
   return xml_parseTextureGrid( node, OUTFIT_GFX_SPACE, &gfx->sx, &gfx->sy, flags );
}

/* Loads the polygons of a projectile and checks there is one per frame of
 * its sheet, whatever grid the sheet has. */
static void outfit_loadPolygons( Outfit *o, const OutfitGfx *gfx, int bolt,
                                 const char *func )
{
   // Without a graphic there is nothing to look up. The callers report the missing element
   // themselves.
   if ( gfx->name == NULL )
      return;
   outfit_loadPLG( o, gfx->name, bolt );
   // The bolt argument must agree with the outfit's type: blt and amm share storage in the union,
   // so the wrong choice would read another kind's bytes as a pointer.
   const CollPoly *polygons = bolt ? o->u.blt.polygons : o->u.amm.polygons;
   int             n        = array_size( polygons );
   // An 8 by 8 sheet needs 64 polygons, for example. A mismatch only warns and the outfit stays
   // loaded with what was read.
   if ( n != gfx->sx * gfx->sy )
      WARN_AS( func,
               "Outfit '%s': the number of collision polygons is wrong.\n"
               "                     npolygon = %i and sx*sy = %i",
               outfit_name( o ), n, gfx->sx * gfx->sy );
}

/* One test of the data read: when bad holds, the element is missing or invalid. */
typedef struct OutfitCheck_ {
   // Evaluated when the table is built, so each table has to come after the reading loop and after
   // the defaults its tests depend on.
   int         bad;
   const char *what;
} OutfitCheck;

/* Warns, naming func, about every element whose check failed. */
static void outfit_warnChecks( const Outfit *o, const char *func, const OutfitCheck *checks,
                               size_t n )
{
   // Goes through the table in order and reports each failure separately. Nothing is rejected: the
   // outfit keeps its values whatever is missing.
   for ( size_t i = 0; i < n; i++ )
      if ( checks[i].bad )
         OUTFIT_MISSING( func, o, checks[i].what );
}

/* The CPU line, when the outfit uses any. */
static int outfit_descCPU( const Outfit *o, int l )
{
   // With a figure of zero l comes back unchanged, so callers can assign the result without
   // testing the CPU themselves.
   if ( o->cpu != 0. )
      SUMMARY( l, _( "%.0f TFLOPS CPU Usage\n" ), fabs( o->cpu ) );
   return l;
}

/* The penetration, shield, armour and knockback lines of a shot's damage. */
static int outfit_descDamage( const Outfit *o, int l, const Damage *dmg, double delay )
{
   // The penetration is already a fraction here, which means outfit_parseDamage must have run:
   // 0.25 is shown as 25%.
   if ( dmg->penetration > 0. )
      SUMMARY( l, _( "%G%% Penetration\n" ), dmg->penetration * 100. );
   if ( dmg->damage > 0. ) {
      double ds, da, kb;
      // The shield and armour figures come from the damage type and not straight from the raw
      // damage, so each is tested by itself and a type that does nothing to one of them drops that
      // line.
      dtype_calcDamage( &ds, &da, 1., &kb, dmg, NULL );
      // Damage is per shot and the rate spreads it over the delay: 12 GJ every 0.5 s is shown as
      // 24 GW.
      if ( ds > 0. )
         SUMMARY( l, _( "%.2f GW Shield Damage [%.1f GJ/shot]\n" ), ds / delay, ds );
      if ( da > 0. )
         SUMMARY( l, _( "%.2f GW Armor Damage [%.1f GJ/shot]\n" ), da / delay, da );
      if ( kb > 0. )
         SUMMARY( l, _( "%G%% Knockback\n" ), kb * 100. );
   }
   return l;
}

/* The radar lines and, for a non-turret, the swivel line. */
static int outfit_descRadar( const Outfit *o, int l, double rdr, double rdr_max,
                             double swivel )
{
   // These lines begin with a line break instead of ending with one. The text before them must
   // therefore not end in a break, and the finished summary has none at its end.
   if ( rdr > 0. )
      SUMMARY( l, _( "\n%G mAU Radar Optimal Range" ), rdr );
   if ( rdr_max > 0. )
      SUMMARY( l, _( "\n%G mAU Radar Maximum Range" ), rdr_max );
   // The swivel is stored in radians and shown in degrees (the factor is 180/pi). Turrets are left
   // out because a bolt turret's swivel is set to pi and would show up as 180 degrees.
   if ( !outfit_isTurret( o ) && swivel != 0. )
      SUMMARY( l, _( "\n%G° Swivel" ), swivel * 57.29577951308232 );
   return l;
}

/* Takes a child the kind does not know as a stat modifier, or warns. */
static void outfit_statOrWarn( Outfit *o, xmlNodePtr node, const char *func )
{
   // Has to be the last branch of a reader's chain, so that elements the kind knows itself are
   // never offered as stat modifiers.
   if ( !outfit_addStat( o, node ) )
      OUTFIT_UNKNOWN( func, o, node );
}

/* ------------------------------------------------------------------ */
/* Weapons                                                             */
/* ------------------------------------------------------------------ */

static void outfit_parseSBolt( Outfit *o, xmlNodePtr parent )
{
   // The stages depend on each other: elements are read, units converted, defaults and heat
   // derived, then the summary is written, the values checked and the polygons loaded. Moving the
   // summary or checks earlier would make them see raw or incomplete figures.
   BoltSpec *b = &o->u.blt;
   // A negative value marks the optimal range as not given, because 0 is a value a file could
   // state.
   b->falloff  = -1.;
   b->lockon   = 1.;
   b->sound = b->sound_hit = -1;
   b->spfx_armour = b->spfx_shield = -1;
   // The name stays null until a "gfx" element is read, which the check for a missing graphic and
   // outfit_loadPolygons both rely on.
   OutfitGfx gfx                   = {};
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "speed" ) )
         b->speed = xml_getFloat( node );
      else if ( xml_isNode( node, "delay" ) )
         b->delay = xml_getFloat( node );
      else if ( xml_isNode( node, "ew_lockon" ) )
         b->lockon = xml_getFloat( node );
      else if ( xml_isNode( node, "energy" ) )
         b->energy = xml_getFloat( node );
      else if ( xml_isNode( node, "heatup" ) )
         b->heatup = xml_getFloat( node );
      else if ( xml_isNode( node, "rdr_range" ) )
         b->rdr_range = xml_getFloat( node );
      else if ( xml_isNode( node, "rdr_range_max" ) )
         b->rdr_range_max = xml_getFloat( node );
      else if ( xml_isNode( node, "swivel" ) )
         b->swivel = xml_getFloat( node );
      else if ( xml_isNode( node, "range" ) ) {
         // One element carries two things: the distance as its text and the optional blow-up
         // behaviour as an attribute.
         outfit_parseBlowup( o, node );
         b->range = xml_getFloat( node );
      } else if ( xml_isNode( node, "falloff" ) )
         b->falloff = xml_getFloat( node );
      else if ( xml_isNode( node, "gfx" ) ) {
         // Should the element occur twice, the sheet from the first one is released before the
         // pointer is overwritten.
         gl_freeTexture( b->gfx_space );
         b->gfx_space = outfit_parseGfx( &gfx, node, TEX_COLLISION | TEX_MIPMAPS );
         // The flag follows the return value of xml_getFinite, not a test of the number as in the
         // ammunition reader.
         if ( xml_getFinite( node, "spin", &b->spin ) )
            o->flags |= OUTFIT_PROP_WEAP_SPIN;
      } else if ( xml_isNode( node, "gfx_end" ) ) {
         // A separate record, so that the end graphic does not overwrite the name and grid in gfx.
         // Those belong to the flying projectile and decide which polygons are loaded and how many
         // are expected.
         OutfitGfx end;
         gl_freeTexture( b->gfx_end );
         // Loaded without TEX_COLLISION, since only the flying sheet is matched against collision
         // polygons.
         b->gfx_end = outfit_parseGfx( &end, node, TEX_MIPMAPS );
      } else if ( xml_isNode( node, "spfx_shield" ) )
         outfit_readSpfx( &b->spfx_shield, node );
      else if ( xml_isNode( node, "spfx_armour" ) )
         outfit_readSpfx( &b->spfx_armour, node );
      else if ( xml_isNode( node, "sound" ) )
         outfit_readSound( &b->sound, node );
      else if ( xml_isNode( node, "sound_hit" ) )
         outfit_readSound( &b->sound_hit, node );
      else if ( xml_isNode( node, "damage" ) )
         outfit_parseDamage( &b->dmg, node );
      else
         outfit_statOrWarn( o, node, "outfit_parseSBolt" );
   }

   // Without a stated optimal range the whole range is optimal: a range of 800 gives a falloff of
   // 800. This waits until the loop is over because "range" may follow "falloff" in the file.
   if ( b->falloff < 0. )
      b->falloff = b->range;
   // Degrees to radians. The turret value below is in radians already, so it has to be set after
   // this line or it would be scaled down too.
   b->swivel *= M_PI / 180.;
   // A turret turns half a circle to either side, whatever swivel its file states.
   if ( outfit_isTurret( o ) )
      b->swivel = M_PI;
   // Chosen so that steady fire fills the heat capacity in heatup seconds. With a delay of 0.5 and
   // a heatup of 10, each shot adds 1/20 of the capacity, and the 20 shots take 10 s.
   b->heat = outfit_heatCapacity( o->mass ) * b->delay / b->heatup;
   // The size is taken from the mass only when the file gave none, so the mass must have been read
   // before this reader runs.
   if ( o->slot.size == OUTFIT_SLOT_SIZE_NA )
      outfit_setDefaultSize( o );

   outfit_newSummary( o );
   int l = 0;
   SUMMARY( l, "%s\n", outfit_typeName( o ) );
   l = outfit_descCPU( o, l );
   l = outfit_descDamage( o, l, &b->dmg, b->delay );
   if ( b->dmg.disable > 0. )
      SUMMARY( l, _( "%.2f GW Disable [%G GJ/shot]\n" ), b->dmg.disable / b->delay,
               b->dmg.disable );
   if ( b->energy > 0. )
      SUMMARY( l, _( "%.1f GW Energy Usage [%G GJ/shot]\n" ), b->energy / b->delay,
               b->energy );
   // The delay is the time between shots, so 0.25 s is shown as 4.0 shots per second.
   SUMMARY( l, _( "%.1f RPS Fire Rate\n" ), 1. / b->delay );
   SUMMARY( l, _( "%G mAU Range [%G" NBSP "mAU Optimal Range]\n" ), b->range, b->falloff );
   SUMMARY( l, _( "%G mAU/s Speed\n" ), b->speed );
   // Deliberately without a closing line break, because outfit_descRadar puts one before each line
   // it adds.
   SUMMARY( l, _( "%G s Heat Up" ), b->heatup );
   l = outfit_descRadar( o, l, b->rdr_range, b->rdr_range_max, b->swivel );

   static const char *func = "outfit_parseSBolt";
   // Tests the name and not the texture, so the warning is about the element and not about whether
   // the image could be loaded.
   if ( gfx.name == NULL )
      OUTFIT_MISSING( func, o, "gfx" );
   if ( b->spfx_shield == -1 )
      OUTFIT_MISSING( func, o, "spfx_shield" );
   if ( b->spfx_armour == -1 )
      OUTFIT_MISSING( func, o, "spfx_armour" );
   if ( sound_disabled && b->sound == -1 )
      OUTFIT_MISSING( func, o, "sound" );
   // The falloff row can only fail for a stated value, since the default equals the range. The
   // radar rows apply to turrets and swivelling guns only; a fixed gun without swivel may leave
   // both ranges out.
   const OutfitCheck checks[] = {
      { o->mass == 0., "mass" },
      { b->delay == 0., "delay" },
      { b->speed == 0., "speed" },
      { b->range == 0., "range" },
      { b->dmg.damage == 0., "damage" },
      { b->energy == 0., "energy" },
      { o->cpu <= 0., "cpu" },
      { b->falloff > b->range, "falloff" },
      { b->heatup == 0., "heatup" },
      { ( b->swivel > 0. || outfit_isTurret( o ) ) && b->rdr_range == 0., "rdr_range" },
      { ( b->swivel > 0. || outfit_isTurret( o ) ) && b->rdr_range_max == 0.,
        "rdr_range_max" },
   };
   outfit_warnChecks( o, func, checks, sizeof( checks ) / sizeof( checks[0] ) );
   // Comes after the loop because it needs the grid as the "gfx" element left it; the 1 selects
   // the bolt's polygons in the union.
   outfit_loadPolygons( o, &gfx, 1, func );
}

// Reads a beam. Damage and energy are rates per second here, so the figures need no division by a
// delay as those of bolts do; the delay is the pause between two beams and enters only the
// averages.
static void outfit_parseSBeam( Outfit *o, xmlNodePtr parent )
{
   BeamSpec *b = &o->u.bem;
   b->spfx_armour = b->spfx_shield = -1;
   b->sound_warmup = b->sound = b->sound_off = -1;
   // Only remembered during the loop. The style is resolved afterwards, when the driver's
   // abilities have been checked.
   const char *shader                        = NULL;
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "range" ) )
         b->range = xml_getFloat( node );
      else if ( xml_isNode( node, "turn" ) )
         b->turn = xml_getFloat( node );
      else if ( xml_isNode( node, "energy" ) )
         b->energy = xml_getFloat( node );
      else if ( xml_isNode( node, "delay" ) )
         b->delay = xml_getFloat( node );
      else if ( xml_isNode( node, "warmup" ) )
         b->warmup = xml_getFloat( node );
      else if ( xml_isNode( node, "heatup" ) )
         b->heatup = xml_getFloat( node );
      else if ( xml_isNode( node, "swivel" ) )
         b->swivel = xml_getFloat( node );
      else if ( xml_isNode( node, "duration" ) ) {
         // A missing "min" means the beam has no minimum duration. A negative one is kept and
         // reported by the checks.
         b->min_duration = xml_propFloat( node, "min", 0. );
         b->duration     = xml_getFloat( node );
      } else if ( xml_isNode( node, "damage" ) )
         outfit_parseDamage( &b->dmg, node );
      else if ( xml_isNode( node, "shader" ) ) {
         // Colour channels and width are attributes and fall back to 0 when absent; a width of 0
         // is reported below as a missing "shader width".
         shader      = xml_get( node );
         b->colour.r = xml_propFloat( node, "r", 0. );
         b->colour.g = xml_propFloat( node, "g", 0. );
         b->colour.b = xml_propFloat( node, "b", 0. );
         b->colour.a = xml_propFloat( node, "a", 0. );
         b->width    = xml_propFloat( node, "width", 0. );
         // Runs once all channels are read. A repeated "shader" element rewrites the channels
         // first, so no colour is converted twice.
         col_gammaToLinear( &b->colour );
      } else if ( xml_isNode( node, "spfx_armour" ) )
         outfit_readSpfx( &b->spfx_armour, node );
      else if ( xml_isNode( node, "spfx_shield" ) )
         outfit_readSpfx( &b->spfx_shield, node );
      else if ( xml_isNode( node, "sound_warmup" ) )
         outfit_readSound( &b->sound_warmup, node );
      else if ( xml_isNode( node, "sound" ) )
         outfit_readSound( &b->sound, node );
      else if ( xml_isNode( node, "sound_off" ) )
         outfit_readSound( &b->sound_off, node );
      else
         outfit_statOrWarn( o, node, "outfit_parseSBeam" );
   }

   b->swivel *= M_PI / 180.;
   // The file gives degrees per second, and the field holds radians per second: 90 becomes about
   // 1.57.
   b->turn *= M_PI / 180.;
   // Heat per second of firing, without the delay factor a bolt has: with a heatup of 8, each
   // second adds an eighth of the capacity.
   b->heat = outfit_heatCapacity( o->mass ) / b->heatup;
   // Without subroutine support or without a beam program there is nothing to search, and the
   // field keeps the value it had on entry, 0 in a zeroed record.
   if ( shader != NULL && ( gl_screen.caps & OPENGL_SUBROUTINES ) &&
        shaders.beam.program != 0 ) {
      /* By name, as trail types are: asking the driver would build the
       * beam program at load, long before (if ever) a beam is drawn. */
      b->shader = shaders_subroutinePlace( shaders.beam.program, shader );
      // An unknown style leaves the negative place in the field. The outfit still loads, so
      // whoever uses the field has to expect that value.
      if ( b->shader < 0 )
         WARN( "Beam outfit '%s' has unknown shader function '%s'", outfit_name( o ),
               shader );
   }
   if ( o->slot.size == OUTFIT_SLOT_SIZE_NA )
      outfit_setDefaultSize( o );

   // Averages a rate over a full cycle of firing and cooling. With a duration of 3 and a delay of
   // 1 the beam fires three quarters of the time, so 100 GW is shown as 75 GW on average.
   auto avg = [b]( double x ) { return x * b->duration / ( b->duration + b->delay ); };
   outfit_newSummary( o );
   int l = 0;
   SUMMARY( l, "%s\n", outfit_typeName( o ) );
   l = outfit_descCPU( o, l );
   // The damage lines are written here and not by outfit_descDamage, which would divide by the
   // delay and label the figures as per shot.
   if ( b->dmg.penetration > 0. )
      SUMMARY( l, _( "%G%% Penetration\n" ), b->dmg.penetration * 100. );
   if ( b->dmg.damage > 0. ) {
      double ds, da, kb;
      dtype_calcDamage( &ds, &da, 1., &kb, &b->dmg, NULL );
      if ( ds > 0. )
         SUMMARY( l, _( "%.2f GW Shield Damage [%.0f" NBSP "GW avg.]\n" ), ds, avg( ds ) );
      if ( da > 0. )
         SUMMARY( l, _( "%.2f GW Armor Damage [%.0f" NBSP "GW avg.]\n" ), da, avg( da ) );
      if ( kb > 0. )
         SUMMARY( l, _( "%G%% Knockback\n" ), kb * 100. );
   }
   if ( b->dmg.disable > 0. )
      SUMMARY( l, _( "%G GW Disable [%.0f" NBSP "GW avg.]\n" ), b->dmg.disable,
               avg( b->dmg.disable ) );
   SUMMARY( l, _( "%G GW Energy Usage [%.0f" NBSP "GW avg.]\n" ), b->energy,
            avg( b->energy ) );
   SUMMARY( l, _( "%G s Duration\n" ), b->duration );
   SUMMARY( l, _( "%G s Cooldown\n" ), b->delay );
   SUMMARY( l, _( "%G mAU Range\n" ), b->range );
   SUMMARY( l, _( "%G s Heat Up" ), b->heatup );
   // The style is that of outfit_descRadar, with the break in front, because the heat line above
   // ends without one.
   if ( !outfit_isTurret( o ) && b->swivel > 0. )
      SUMMARY( l, _( "\n%G° Swivel" ), b->swivel * 57.29577951308232 );

   static const char *func = "outfit_parseSBeam";
   // A warm-up sound is asked for only when the beam has a warm-up. Two rows say "duration"
   // because the minimum is an attribute of that same element.
   const OutfitCheck checks[] = {
      { b->width == 0., "shader width" },
      { b->spfx_shield == -1, "spfx_shield" },
      { b->spfx_armour == -1, "spfx_armour" },
      { sound_disabled && b->warmup > 0. && b->sound_warmup == -1, "sound_warmup" },
      { sound_disabled && b->sound == -1, "sound" },
      { sound_disabled && b->sound_off == -1, "sound_off" },
      { b->delay == 0., "delay" },
      { b->duration == 0., "duration" },
      { b->min_duration < 0., "duration" },
      { b->range == 0., "range" },
      { b->turn == 0., "turn" },
      { b->energy == 0., "energy" },
      { o->cpu <= 0., "cpu" },
      { b->dmg.damage == 0., "damage" },
      { b->heatup == 0., "heatup" },
   };
   outfit_warnChecks( o, func, checks, sizeof( checks ) / sizeof( checks[0] ) );
}

// Reads a launcher's own figures and the name of its ammunition. No summary is written here, since
// it needs the ammunition's speed, damage and guidance; outfit_launcherDesc adds it once the
// ammunition is linked and expects the summary to be null until then.
static void outfit_parseSLauncher( Outfit *o, xmlNodePtr parent )
{
   LauncherSpec *l = &o->u.lau;
   // Only a fixed launcher has "arc" and "swivel" of its own. On a turret launcher these elements
   // fall through to the stat reader.
   int           own = ( o->type == OUTFIT_TYPE_LAUNCHER );
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "delay" ) )
         l->delay = xml_getFloat( node );
      else if ( xml_isNode( node, "ammo" ) )
         outfit_setText( &l->ammo_name, node, "outfit_parseSLauncher" );
      else if ( xml_isNode( node, "amount" ) )
         l->amount = xml_getInt( node );
      else if ( xml_isNode( node, "reload_time" ) )
         l->reload_time = xml_getFloat( node );
      else if ( xml_isNode( node, "lockon" ) )
         l->lockon = xml_getFloat( node );
      else if ( xml_isNode( node, "rdr_range" ) )
         l->rdr_range = xml_getFloat( node );
      else if ( xml_isNode( node, "rdr_range_max" ) )
         l->rdr_range_max = xml_getFloat( node );
      else if ( own && xml_isNode( node, "arc" ) )
         l->arc = xml_getFloat( node );
      else if ( own && xml_isNode( node, "swivel" ) )
         l->swivel = xml_getFloat( node );
      else
         outfit_statOrWarn( o, node, "outfit_parseSLauncher" );
   }
   // The file gives the full arc in degrees and the field keeps half of it in radians, hence 360
   // and not 180: an arc of 90 becomes 45 degrees, about 0.785.
   l->arc *= M_PI / 360.;
   l->swivel *= M_PI / 180.;
   if ( o->slot.size == OUTFIT_SLOT_SIZE_NA )
      outfit_setDefaultSize( o );

   // The type is tested as well because a turret launcher never has its swivel read, so that field
   // cannot show that it turns.
   const int tracking = ( l->swivel > 0. || o->type == OUTFIT_TYPE_TURRET_LAUNCHER );
   // The lock-on time and the arc are absent from this table: whether they are needed depends on
   // the ammunition, so outfit_launcherDesc checks them.
   const OutfitCheck checks[] = {
      { l->ammo_name == NULL, "ammo" },
      { l->delay == 0., "delay" },
      { o->cpu <= 0., "cpu" },
      { l->amount == 0, "amount" },
      { l->reload_time == 0., "reload_time" },
      { tracking && l->rdr_range == 0., "rdr_range" },
      { tracking && l->rdr_range_max == 0., "rdr_range_max" },
   };
   for ( const auto &c : checks )
      if ( c.bad )
         WARN( "Outfit '%s' missing '%s' element", outfit_name( o ), c.what );
}

// Writes the summary of a launcher or turret launcher and finishes its checks. It must run after
// the ammunition is linked, and only for those two types, because it reads u.lau without testing
// the type. A null ammunition link is allowed.
void outfit_launcherDesc( Outfit *o )
{
   const LauncherSpec *la   = &o->u.lau;
   const Outfit       *ammo = la->ammo;
   int                 guided = outfit_ammoGuided( ammo );
   // Unguided rounds need no lock-on, arc or radar figures for their own sake, so these are asked
   // for only with guided ammunition.
   if ( guided ) {
      if ( la->lockon == 0. )
         OUTFIT_MISSING( "outfit_launcherDesc", o, "lockon" );
      if ( o->type == OUTFIT_TYPE_LAUNCHER && la->arc == 0. )
         OUTFIT_MISSING( "outfit_launcherDesc", o, "arc" );
      // Turret launchers and launchers with a swivel had their radar ranges checked when they were
      // read. Only the remaining case is tested here, so no warning appears twice.
      if ( o->type == OUTFIT_TYPE_LAUNCHER && la->swivel == 0. ) {
         if ( la->rdr_range == 0. )
            OUTFIT_MISSING( "outfit_launcherDesc", o, "rdr_range" );
         if ( la->rdr_range_max == 0. )
            OUTFIT_MISSING( "outfit_launcherDesc", o, "rdr_range_max" );
      }
   }
   // An existing text is kept. A second call for the same launcher therefore changes nothing and
   // only warns.
   if ( o->summary != NULL ) {
      WARN( "Outfit '%s' already has a short description", outfit_name( o ) );
      return;
   }

   outfit_newSummary( o );
   int l = 0;
   SUMMARY( l, "%s (%s)\n", outfit_typeName( o ), guided ? _( "Seeker" ) : _( "Unguided" ) );
   l = outfit_descCPU( o, l );
   if ( la->lockon > 0. )
      SUMMARY( l, _( "%G s Lock-on\n" ), la->lockon );
   /* Without its ammunition a launcher can only tell its own figures. */
   const AmmoSpec *a = ( ammo != NULL && ammo->type == OUTFIT_TYPE_AMMO ) ? &ammo->u.amm : NULL;
   // The pointer is null when the link failed or leads to something that is not ammunition. In
   // both cases the union part must not be read as ammunition.
   if ( a != NULL ) {
      SUMMARY( l, n_( "Holds %d %s:\n", "Holds %d %s:\n", la->amount ), la->amount,
               _( outfit_name( ammo ) ) );
      // The damage belongs to the round, but the pace is the launcher's: a round of 100 GJ every 4
      // s is shown as 25 GW.
      l = outfit_descDamage( o, l, &a->dmg, la->delay );
      if ( a->dmg.disable > 0. )
         SUMMARY( l, _( "%.1f GW Disable [%G GJ/shot]\n" ), a->dmg.disable / la->delay,
                  a->dmg.disable );
      if ( a->energy > 0. )
         SUMMARY( l, _( "%.1f GW Energy Usage [%G GJ/shot]\n" ), a->energy / la->delay,
                  a->energy );
   }
   SUMMARY( l, _( "%.1f RPS Fire Rate\n" ), 1. / la->delay );
   SUMMARY( l, _( "%.1f s/round Reload Time" ), la->reload_time );
   // The reload line ends without a break, so one is added only when more lines follow. The
   // summary then ends cleanly with or without ammunition.
   if ( a != NULL ) {
      SUMMARY( l, "\n" );
      // The range is not stored but follows from the flight: 300 mAU/s for 5 s gives 1500 mAU.
      SUMMARY( l, _( "%.0f mAU Range [%G duration]\n" ), a->speed * a->duration, a->duration );
      SUMMARY( l, _( "%G mAU/s Maximum Speed" ), a->speed );
   }
   // The swivel is passed as 0 for a turret launcher, which suppresses that line. The returned
   // length is dropped because nothing is appended after this.
   outfit_descRadar( o, l, la->rdr_range, la->rdr_range_max,
                     ( o->type == OUTFIT_TYPE_LAUNCHER ) ? la->swivel : 0. );
}

// Reads ammunition, which is carried by a launcher and never fitted in a slot itself. For this
// reason the slot is cleared, a CPU figure is reported, and children it does not know are reported
// at once without being tried as ship stats.
static void outfit_parseSAmmo( Outfit *o, xmlNodePtr parent )
{
   static const char *func = "outfit_parseSAmmo";
   AmmoSpec          *a    = &o->u.amm;
   o->slot.type            = OUTFIT_SLOT_NA;
   o->slot.size            = OUTFIT_SLOT_SIZE_NA;
   a->sound = a->sound_hit = -1;
   a->spfx_armour = a->spfx_shield = -1;
   // Set explicitly because the zero of a fresh record would mean unguided.
   a->ai                           = AMMO_AI_NONE;
   OutfitGfx gfx                   = {};
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "duration" ) ) {
         // For ammunition the blow-up attribute is on "duration", since its life is limited by
         // time and not by a range.
         outfit_parseBlowup( o, node );
         a->duration = xml_getFloat( node );
      } else if ( xml_isNode( node, "resist" ) )
         a->resist = xml_getFloat( node );
      else if ( xml_isNode( node, "thrust" ) )
         a->thrust = xml_getFloat( node );
      else if ( xml_isNode( node, "turn" ) )
         a->turn = xml_getFloat( node );
      else if ( xml_isNode( node, "speed" ) )
         a->speed = xml_getFloat( node );
      else if ( xml_isNode( node, "energy" ) )
         a->energy = xml_getFloat( node );
      else if ( xml_isNode( node, "gfx" ) ) {
         // Releases the sheet of an earlier "gfx" element, if there was one.
         gl_freeTexture( a->gfx_space );
         a->gfx_space = outfit_parseGfx( &gfx, node, TEX_COLLISION | TEX_MIPMAPS );
         a->spin      = xml_propFloat( node, "spin", 0. );
         // A spin of 0, stated or absent, leaves the flag alone, so such a projectile does not
         // count as spinning.
         if ( a->spin != 0. )
            o->flags |= OUTFIT_PROP_WEAP_SPIN;
      } else if ( xml_isNode( node, "spfx_armour" ) )
         outfit_readSpfx( &a->spfx_armour, node );
      else if ( xml_isNode( node, "spfx_shield" ) )
         outfit_readSpfx( &a->spfx_shield, node );
      else if ( xml_isNode( node, "sound" ) )
         outfit_readSound( &a->sound, node );
      else if ( xml_isNode( node, "sound_hit" ) )
         outfit_readSound( &a->sound_hit, node );
      else if ( xml_isNode( node, "damage" ) )
         outfit_parseDamage( &a->dmg, node );
      else if ( xml_isNode( node, "trail_generator" ) ) {
         // An empty element asks for the trail named "default". Leaving the element out altogether
         // keeps trail_spec as it was, null in a zeroed record.
         const char *trail = xml_get( node );
         a->trail_spec     = trailSpec_getRaw( trail != NULL ? trail : "default" );
         a->trail_x_offset = xml_propFloat( node, "x", 0. );
      } else if ( xml_isNode( node, "ai" ) ) {
         // The three names are matched exactly. An empty or unknown one warns and leaves ai
         // unchanged, so normally at AMMO_AI_NONE, which counts as guided.
         const char *ai = xml_get( node );
         if ( ai != NULL && strcmp( ai, "unguided" ) == 0 )
            a->ai = AMMO_AI_UNGUIDED;
         else if ( ai != NULL && strcmp( ai, "seek" ) == 0 )
            a->ai = AMMO_AI_SEEK;
         else if ( ai != NULL && strcmp( ai, "smart" ) == 0 )
            a->ai = AMMO_AI_SMART;
         else
            WARN_AS( func, "Ammo '%s' has unknown ai type '%s'.", outfit_name( o ),
                     ai != NULL ? ai : "" );
      } else
         OUTFIT_UNKNOWN( func, o, node );
   }
   // Degrees per second to radians per second.
   a->turn *= M_PI / 180.;
   // The summary stays an empty string rather than null: the figures of a round are shown in the
   // summary of its launcher.
   outfit_newSummary( o );

   // Thrust and turn are demanded of guided rounds only. That includes rounds without an "ai"
   // element, so forgetting it can bring up these two warnings as well.
   const int guided = outfit_ammoGuided( o );
   const OutfitCheck checks[] = {
      { o->mass == 0., "mass" },
      { gfx.name == NULL, "gfx" },
      { a->spfx_shield == -1, "spfx_shield" },
      { a->spfx_armour == -1, "spfx_armour" },
      { sound_disabled && a->sound == -1, "sound" },
      { guided && a->thrust == 0., "thrust" },
      { guided && a->turn == 0., "turn" },
      { a->speed == 0., "speed" },
      { a->duration == 0., "duration" },
      { a->dmg.damage == 0., "damage" },
   };
   outfit_warnChecks( o, func, checks, sizeof( checks ) / sizeof( checks[0] ) );
   if ( o->cpu != 0. )
      OUTFIT_SHOULDNOT( func, o, "cpu" );
   // The 0 selects the ammunition's polygons; the grid must be the one the "gfx" element left in
   // gfx.
   outfit_loadPolygons( o, &gfx, 0, func );
}

/* ------------------------------------------------------------------ */
/* Fighters, afterburners, modifications, maps and licences            */
/* ------------------------------------------------------------------ */

static void outfit_parseSFighterBay( Outfit *o, xmlNodePtr parent )
{
   // Reads a fighter bay. The fighters are named as ammunition, and the name is kept so that the
   // outfit can be linked when all of them are read.
   static const char *func = "outfit_parseSFighterBay";
   FighterBaySpec    *b    = &o->u.bay;
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "delay" ) )
         b->delay = xml_getFloat( node ); /* Half a second is half a second. */
      else if ( xml_isNode( node, "reload_time" ) )
         b->reload_time = xml_getFloat( node );
      else if ( xml_isNode( node, "ammo" ) )
         outfit_setText( &b->ammo_name, node, func );
      else if ( xml_isNode( node, "amount" ) )
         b->amount = xml_getInt( node );
      else
         outfit_statOrWarn( o, node, func );
   }
   if ( o->slot.size == OUTFIT_SLOT_SIZE_NA )
      outfit_setDefaultSize( o );

   // Unlike a launcher's, this summary can be written before linking, because it needs only the
   // name of the fighter and none of its figures.
   outfit_newSummary( o );
   // The launch rate is the inverse of the delay: a delay of 2 s is shown as 0.50. An absent
   // fighter name is printed as empty text, since a null must not reach the %s.
   scnprintf( o->summary, OUTFIT_SUMMARY_MAX,
              _( "%s\n%.0f TFLOPS CPU Usage\n%.2f LPS Launch Rate\n%.1f "
                 "s/fighter Rebuild Time\nHolds %d %s" ),
              outfit_typeName( o ), fabs( o->cpu ), 1. / b->delay, b->reload_time,
              b->amount, b->ammo_name != NULL ? _( b->ammo_name ) : "" );

   const OutfitCheck checks[] = {
      { b->delay == 0., "delay" },
      { b->reload_time == 0., "reload_time" },
      { o->cpu <= 0., "cpu" },
      { b->ammo_name == NULL, "ammo" },
      { b->amount == 0, "amount" },
   };
   outfit_warnChecks( o, func, checks, sizeof( checks ) / sizeof( checks[0] ) );
}

/* Makes an outfit that is never fitted and starts its summary with its type name. */
static void outfit_setUnfitted( Outfit *o, int summary )
{
   // Overrides whatever slot was read before, so the default size by mass is never needed for
   // these kinds.
   o->slot.type = OUTFIT_SLOT_NA;
   o->slot.size = OUTFIT_SLOT_SIZE_NA;
   // Star maps pass 0 and so keep a null summary. The map step relies on this to tell whether a
   // map file supplied a description.
   if ( summary )
      scnprintf( outfit_newSummary( o ), OUTFIT_SUMMARY_MAX, "%s", outfit_typeName( o ) );
}

// The ship is stored by name only and is not looked up here, so a name that matches no ship goes
// unnoticed at this point.
static void outfit_parseSFighter( Outfit *o, xmlNodePtr parent )
{
   static const char *func = "outfit_parseSFighter";
   outfit_setUnfitted( o, 1 );
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "ship" ) )
         outfit_setText( &o->u.ftr.ship, node, func );
      else
         OUTFIT_UNKNOWN( func, o, node );
   }
   if ( o->u.ftr.ship == NULL )
      OUTFIT_MISSING( func, o, "ship" );
   if ( o->cpu != 0. )
      OUTFIT_SHOULDNOT( func, o, "cpu" );
}

// Reads an afterburner. Thrust and speed stay in the file's units until the summary has been
// written and are turned into fractions only then.
static void outfit_parseSAfterburner( Outfit *o, xmlNodePtr parent )
{
   AfterburnerSpec *a = &o->u.afb;
   a->sound_on = a->sound = a->sound_off = -1;
   a->thrust = a->speed = 1.;
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "sound_on" ) )
         outfit_readSound( &a->sound_on, node );
      else if ( xml_isNode( node, "sound" ) )
         outfit_readSound( &a->sound, node );
      else if ( xml_isNode( node, "sound_off" ) )
         outfit_readSound( &a->sound_off, node );
      else if ( xml_isNode( node, "thrust" ) )
         a->thrust = xml_getFloat( node );
      else if ( xml_isNode( node, "speed" ) )
         a->speed = xml_getFloat( node );
      else if ( xml_isNode( node, "energy" ) )
         a->energy = xml_getFloat( node );
      else if ( xml_isNode( node, "mass_limit" ) )
         a->mass_limit = xml_getFloat( node );
      else if ( xml_isNode( node, "heatup" ) )
         a->heatup = xml_getFloat( node );
      else if ( xml_isNode( node, "heat_cap" ) )
         a->heat_cap = xml_getFloat( node );
      else if ( xml_isNode( node, "heat_base" ) )
         a->heat_base = xml_getFloat( node );
      else
         outfit_statOrWarn( o, node, "outfit_parseSAfterburner" );
   }

   /* A figure that hurts the ship is marked in red. */
   auto mark = []( int bad ) { return bad ? 'B' : 'G'; };
   // Puts a star before a harmful figure, so that it stands out without the colour too.
   auto pre  = []( int bad ) { return bad ? "* " : ""; };
   outfit_newSummary( o );
   int l = 0;
   SUMMARY( l, _( "%s\nActivated Outfit\n" ), outfit_typeName( o ) );
   l = outfit_descCPU( o, l );
   if ( o->limit != NULL )
      SUMMARY( l, _( "%s (limit 1 per ship)\n" ), _( o->limit ) );
   SUMMARY( l, _( "%G kt Mass Limit\n" ), a->mass_limit );
   // The letter after # switches the colour and #0 ends it. A thrust of 50 gives "#G+50 mAU/s²
   // Acceleration#0".
   SUMMARY( l, _( "#%c%s%+G mAU/s² Acceleration#0\n" ), mark( a->thrust < 0. ),
            pre( a->thrust < 0. ), a->thrust );
   SUMMARY( l, _( "#%c%s%+G%% Maximum Speed#0\n" ), mark( a->speed < 0. ),
            pre( a->speed < 0. ), a->speed );
   // The test is the other way round from the two above, since using energy is the harmful
   // direction: 20 gives "#B* +20 GW Energy Usage#0".
   SUMMARY( l, _( "#%c%s%+G GW Energy Usage#0\n" ), mark( a->energy > 0. ),
            pre( a->energy > 0. ), a->energy );
   SUMMARY( l, _( "%G s Heat Up" ), a->heatup );

   // Has to follow the summary, which prints the unscaled figures: 50 is shown as +50 and then
   // stored as 0.5.
   a->thrust *= 0.01;
   a->speed *= 0.01;
   // Heat per second of use, such that the capacity is reached after heatup seconds.
   a->heat = outfit_heatCapacity( o->mass ) / a->heatup;
   if ( o->slot.size == OUTFIT_SLOT_SIZE_NA )
      outfit_setDefaultSize( o );

   const OutfitCheck checks[] = {
      { a->thrust == 0., "thrust" },  { a->speed == 0., "speed" },
      { a->energy == 0., "energy" },  { o->cpu <= 0., "cpu" },
      { a->mass_limit == 0., "mass_limit" }, { a->heatup == 0., "heatup" },
   };
   outfit_warnChecks( o, "outfit_parseSAfterburner", checks, sizeof( checks ) / sizeof( checks[0] ) );
}

/* Loads a modification's script and keeps references to its functions. */
static void outfit_parseSModLua( Outfit *o, xmlNodePtr node )
{
   // Needs the environment and the references preset to QLUA_NOREF by outfit_parseSMod. A failure
   // at any step leaves them at that value, so the modification loads as one without a script.
   ModificationSpec *m    = &o->u.mod;
   const char       *path = xml_get( node );
   if ( path == NULL )
      return;
   // A second "lua" element replaces the first, whose environment is released here.
   if ( m->env != QLUA_NOREF )
      qlua_freeEnv( m->env );
   m->env = QLUA_NOREF;
   // This array and the names below are parallel: entry i of one belongs to entry i of the other.
   // A new script function has to be added to both at the same position.
   int *refs[] = { &m->ref_init,     &m->ref_cleanup,     &m->ref_update,
                   &m->ref_ontoggle, &m->ref_onhit,       &m->ref_outofenergy,
                   &m->ref_cooldown };
   static const char *names[] = { "init",  "cleanup",     "update",  "ontoggle",
                                  "onhit", "outofenergy", "cooldown" };
   // Reset before the file is read, so that a failing script cannot leave references to functions
   // of an earlier one.
   for ( int *r : refs )
      *r = QLUA_NOREF;

   size_t len;
   char  *buf = qdata_read( path, &len );
   if ( buf == NULL ) {
      WARN_AS( "outfit_parseSMod", "Outfit '%s' failed to read Lua '%s'!", outfit_name( o ),
               path );
      return;
   }
   char chunk[PATH_MAX];
   // A leading @ tells Lua that the chunk comes from a file, so its error messages quote the path.
   scnprintf( chunk, sizeof( chunk ), "@%s", path );
   // The environment is filled with the standard modules before the script runs, because the
   // script's top level may use them already.
   m->env = qlua_newEnv( 1 );
   qlua_loadStandard( m->env );
   // The height of the stack is remembered and restored on both paths below, so neither return
   // values nor an error message stay on the shared Lua stack.
   int top = lua_gettop( qorvL );
   if ( qlua_dobufenv( m->env, buf, len, chunk ) != 0 ) {
      WARN_AS( "outfit_parseSMod", "Outfit '%s' Lua error:\n%s", outfit_name( o ),
               lua_tostring( qorvL, -1 ) );
      // Only after the warning: the error message lives on the stack and is gone once the stack is
      // cut back.
      lua_settop( qorvL, top );
      // Whatever the script defined before it failed is given up with its environment.
      qlua_freeEnv( m->env );
      m->env = QLUA_NOREF;
   } else {
      lua_settop( qorvL, top );
      // Running the script has defined its functions, so they can be looked up by name now. The
      // type is passed along, so that only functions are asked for.
      for ( size_t i = 0; i < sizeof( names ) / sizeof( names[0] ); i++ )
         *refs[i] = qlua_refenvtype( m->env, names[i], LUA_TFUNCTION );
   }
   free( buf );
}

static void outfit_parseSMod( Outfit *o, xmlNodePtr parent )
{
   ModificationSpec *m = &o->u.mod;
   // A zeroed record would not do, since 0 is not the mark for an absent reference and
   // outfit_parseSModLua would try to free environment 0.
   m->env = m->ref_init = m->ref_cleanup = m->ref_update = m->ref_ontoggle =
      m->ref_onhit = m->ref_outofenergy = m->ref_cooldown = QLUA_NOREF;
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      if ( xml_isNode( node, "active" ) ) {
         // The presence of the element alone makes the modification active, whatever its text
         // says.
         m->active   = 1;
         m->duration = xml_getFloat( node );
         // A duration of 0 means that it runs until switched off, which is stored as infinity so
         // that a countdown never ends.
         if ( m->duration == 0. )
            m->duration = INFINITY;
         m->cooldown = xml_propFloat( node, "cooldown", 0. );
      } else if ( xml_isNode( node, "lua" ) )
         outfit_parseSModLua( o, node );
      else
         outfit_statOrWarn( o, node, "outfit_parseSMod" );
   }
   if ( o->slot.size == OUTFIT_SLOT_SIZE_NA )
      outfit_setDefaultSize( o );

   outfit_newSummary( o );
   int l = 0;
   // A script with an "ontoggle" function counts as activated too, even without an "active"
   // element. The summary therefore has to wait until the script is loaded.
   SUMMARY( l, "%s%s", outfit_typeName( o ),
            ( m->active || m->ref_ontoggle != QLUA_NOREF ) ? _( "\nActivated Outfit" ) : "" );
   // Not left to outfit_descCPU, because here the break stands before each line and the summary
   // must not end with one.
   if ( o->cpu != 0. )
      SUMMARY( l, _( "\n%.0f TFLOPS CPU Usage" ), fabs( o->cpu ) );
   if ( o->limit != NULL )
      SUMMARY( l, _( "\n%s (limit 1 per ship)" ), _( o->limit ) );
}

/* Local maps and licences: bought, never fitted, no figures of their own. */
static void outfit_parseSPlain( Outfit *o, xmlNodePtr parent, const char *func )
{
   // The two kinds differ only in func, the name shown in warnings. Since they have no data of
   // their own, each child element is reported as unknown.
   outfit_setUnfitted( o, 1 );
   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next )
      if ( node->type == XML_ELEMENT_NODE )
         OUTFIT_UNKNOWN( func, o, node );
   if ( o->mass != 0. )
      OUTFIT_SHOULDNOT( func, o, "mass" );
   if ( o->cpu != 0. )
      OUTFIT_SHOULDNOT( func, o, "cpu" );
}

/* A new, empty map record. */
static MapSpec *outfit_newMap( void )
{
   // Zeroed, so the map does not reveal everything by default. The arrays are created at once,
   // even for maps that get no contents. outfit_freeMap is the counterpart.
   MapSpec *map = (MapSpec *)calloc( 1, sizeof( MapSpec ) );
   map->systems = array_create( StarSystem * );
   map->jumps   = array_create( JumpPoint );
   map->assets  = array_create( Planet * );
   return map;
}

// The type must be settled before this call, as it decides which member of the union is filled.
// Name, mass, CPU and slot are used by the readers and should be read before it as well.
void outfit_parseKind( Outfit *o, xmlNodePtr specific )
{
   switch ( o->type ) {
   case OUTFIT_TYPE_BOLT:
   case OUTFIT_TYPE_TURRET_BOLT:
      outfit_parseSBolt( o, specific );
      break;
   case OUTFIT_TYPE_BEAM:
   case OUTFIT_TYPE_TURRET_BEAM:
      outfit_parseSBeam( o, specific );
      break;
   case OUTFIT_TYPE_LAUNCHER:
   case OUTFIT_TYPE_TURRET_LAUNCHER:
      outfit_parseSLauncher( o, specific );
      break;
   case OUTFIT_TYPE_AMMO:
      outfit_parseSAmmo( o, specific );
      break;
   case OUTFIT_TYPE_FIGHTER_BAY:
      outfit_parseSFighterBay( o, specific );
      break;
   case OUTFIT_TYPE_FIGHTER:
      outfit_parseSFighter( o, specific );
      break;
   case OUTFIT_TYPE_AFTERBURNER:
      outfit_parseSAfterburner( o, specific );
      break;
   case OUTFIT_TYPE_MODIFICATION:
      outfit_parseSMod( o, specific );
      break;
   case OUTFIT_TYPE_MAP:
      /* The contents come with the map step, once the universe exists. */
      outfit_setUnfitted( o, 0 );
      // Maps are the one kind whose part of the union is a pointer to a separate record, owned by
      // the outfit.
      o->u.map = outfit_newMap();
      break;
   case OUTFIT_TYPE_LOCALMAP:
      outfit_parseSPlain( o, specific, "outfit_parseSLocalMap" );
      break;
   case OUTFIT_TYPE_LICENSE:
      outfit_parseSPlain( o, specific, "outfit_parseSLicense" );
      break;
   // A type without a reader leaves the union untouched.
   default:
      break;
   }
}

/* ------------------------------------------------------------------ */
/* The map step                                                        */
/* ------------------------------------------------------------------ */

void outfit_freeMap( MapSpec *map )
{
   // Null is accepted, so callers need not test whether a record exists.
   if ( map == NULL )
      return;
   // Only the arrays go. The systems and planets they point to belong to the universe, while the
   // jump points are copies stored in the array itself.
   array_free( map->systems );
   array_free( map->jumps );
   array_free( map->assets );
   free( map );
}

/* Reads one "sys" element of a map. */
static void outfit_parseSMapSys( Outfit *o, xmlNodePtr node )
{
   // The name is a copy owned by this function. It is freed on both paths, and on the failing one
   // only after the warning has used it.
   MapSpec    *map  = o->u.map;
   char       *name = xml_nodeProp( node, "name" );
   StarSystem *sys  = ( name != NULL ) ? system_get( name ) : NULL;
   // An unknown system drops the whole element: its assets and jumps are not read, since jumps can
   // only be looked up within a system.
   if ( sys == NULL ) {
      WARN_AS( "outfit_parseSMap", "Map '%s' has invalid system '%s'", outfit_name( o ),
               name != NULL ? name : "" );
      free( name );
      return;
   }
   free( name );
   // The system is recorded before its children, so a broken asset or jump below costs only that
   // entry.
   array_push_back( &map->systems, sys );
   for ( xmlNodePtr cur = node->children; cur != NULL; cur = cur->next ) {
      if ( cur->type != XML_ELEMENT_NODE )
         continue;
      const char *text = xml_get( cur );
      if ( xml_isNode( cur, "asset" ) ) {
         // Empty text is treated as an invalid name and never passed to the lookup.
         Planet *p = ( text != NULL ) ? planet_get( text ) : NULL;
         if ( p == NULL )
            WARN_AS( "outfit_parseSMap", "Map '%s' has invalid asset '%s'",
                     outfit_name( o ), text != NULL ? text : "" );
         else
            array_push_back( &map->assets, p );
      } else if ( xml_isNode( cur, "jump" ) ) {
         // The search is limited to this system, so the same text may name different jumps under
         // different "sys" elements. The point found is copied into the map, and later changes to
         // the original do not reach the copy.
         JumpPoint *jp = ( text != NULL ) ? jump_get( text, sys ) : NULL;
         if ( jp == NULL )
            WARN_AS( "outfit_parseSMap", "Map '%s' has invalid jump point '%s'",
                     outfit_name( o ), text != NULL ? text : "" );
         else
            array_push_back( &map->jumps, *jp );
      } else
         OUTFIT_UNKNOWN( "outfit_parseSMap", o, cur );
   }
}

/* Reads one "specific" element of a map file into its map. */
static void outfit_parseSMap( Outfit *o, xmlNodePtr parent )
{
   static const char *func = "outfit_parseSMap";
   o->slot.type            = OUTFIT_SLOT_NA;
   o->slot.size            = OUTFIT_SLOT_SIZE_NA;
   // Each "specific" element starts from an empty record. With two of them in one file, the
   // systems, jumps and assets of the last one remain.
   outfit_freeMap( o->u.map );
   o->u.map     = outfit_newMap();
   MapSpec *map = o->u.map;

   for ( xmlNodePtr node = parent->children; node != NULL; node = node->next ) {
      if ( node->type != XML_ELEMENT_NODE )
         continue;
      // A request to quit stops the reading early, but the steps after the loop still run, so the
      // map is left incomplete yet valid to free.
      if ( load_pollQuit() )
         break;
      if ( xml_isNode( node, "sys" ) )
         outfit_parseSMapSys( o, node );
      else if ( xml_isNode( node, "short_desc" ) ) {
         // The text is copied into the outfit's own buffer, so it outlives the document. An empty
         // element still counts as a description and gives an empty summary.
         const char *text = xml_get( node );
         scnprintf( outfit_newSummary( o ), OUTFIT_SUMMARY_MAX, "%s",
                    text != NULL ? text : "" );
      } else if ( xml_isNode( node, "all" ) )
         map->all = 1;
      else
         OUTFIT_UNKNOWN( func, o, node );
   }
   // No more entries will follow, so the spare room of the arrays can be given back.
   array_shrink( &map->systems );
   array_shrink( &map->jumps );
   array_shrink( &map->assets );
   // Falls back to the type name when no description has been set, which works because
   // outfit_parseKind leaves a star map's summary null.
   if ( o->summary == NULL )
      scnprintf( outfit_newSummary( o ), OUTFIT_SUMMARY_MAX, "%s", outfit_typeName( o ) );
   if ( o->mass != 0. )
      OUTFIT_SHOULDNOT( func, o, "mass" );
   if ( o->cpu != 0. )
      OUTFIT_SHOULDNOT( func, o, "cpu" );
}

/* Applies one map file to the outfit it names. */
static void outfit_parseMapFile( const char *file )
{
   xmlDocPtr doc = xml_parsePhysFS( file );
   // A file that cannot be parsed is skipped with a warning, and the remaining map files are still
   // applied.
   if ( doc == NULL ) {
      WARN_AS( "outfit_mapParse", "%s file is invalid xml!", file );
      return;
   }
   xmlNodePtr root = xmlDocGetRootElement( doc );
   if ( root == NULL ) {
      WARN_AS( "outfit_mapParse", "Malformed '%s' file: does not contain elements",
               OUTFIT_DATA_PATH );
      xmlFreeDoc( doc );
      return;
   }
   // The outfit is found by the name on the root element; the name of the file plays no part.
   char         *name = xml_nodeProp( root, "name" );
   const Outfit *o    = ( name != NULL ) ? outfit_get( name ) : NULL;
   free( name );
   // An unknown name has been warned about by outfit_get already. The type test matters because
   // u.map is a valid pointer only for maps; an outfit of another type is passed over without a
   // message.
   if ( o != NULL && o->type == OUTFIT_TYPE_MAP ) {
      // The look-up returns a const pointer, but the record itself lives in the modifiable
      // outfit_stack, so the cast lets the map be filled in place.
      for ( xmlNodePtr node = root->children; node != NULL; node = node->next )
         if ( xml_isNode( node, "specific" ) )
            outfit_parseSMap( (Outfit *)o, node );
   }
   // Nothing in the map points into the document: names were resolved to pointers or copies, and
   // the summary is a copy.
   xmlFreeDoc( doc );
}

// Must run after outfit_load, which creates the outfits the files refer to, and after the systems,
// planets and jumps exist. Problems in single files only cause warnings, so the result is 0 in any
// case.
int outfit_mapParse( void )
{
   char **files = PHYSFS_enumerateFiles( OUTFIT_MAP_PATH );
   // The list ends with a null entry, and a null list is passed over. Entries are not filtered by
   // extension, so everything in the directory is tried as a map file.
   for ( char **f = files; f != NULL && *f != NULL; f++ ) {
      char path[PATH_MAX];
      // PhysFS returns bare file names, so the directory is put in front. No separator is added,
      // which means OUTFIT_MAP_PATH has to end with a slash.
      scnprintf( path, sizeof( path ), "%s%s", OUTFIT_MAP_PATH, *f );
      outfit_parseMapFile( path );
   }
   // Releases the list together with its strings, so no name from it may be kept beyond this
   // point.
   PHYSFS_freeList( files );
   return 0;
}
