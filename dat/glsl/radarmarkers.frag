/* Every kind of radar marker, chosen per marker by its kind (the order of
 * the kinds is the engine's).  A program made for one kind defines
 * RADAR_MARKER_KIND to it and draws only that kind's shape. */
#define MARKER_BATCH 1
#include "lib/marker.glsl"
#include "lib/radar_shapes.glsl"

/* The coverage of the shape of kind k. */
float radar_marker( int k, vec2 p, float r )
{
   if ( k == 0 )
      return radar_pilot( p, r );
   else if ( k == 1 )
      return radar_player( p, r );
   else if ( k == 2 )
      return radar_blink( p, r );
   else if ( k == 3 )
      return radar_hilight( p, r, dt );
   else if ( k == 4 )
      return radar_planet( p, r, parami );
   else if ( k == 5 )
      return radar_jump( p, r );
   else
      return radar_asteroid( p, r );
}

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r();
#ifdef RADAR_MARKER_KIND
   /* A software rasteriser runs every branch a fragment might take, so a
    * program made for one kind leaves only that kind's shape in. */
   colour_out = marker_colour( radar_marker( RADAR_MARKER_KIND, p, r ) );
#else
   colour_out = marker_colour( radar_marker( kind, p, r ) );
#endif
}
