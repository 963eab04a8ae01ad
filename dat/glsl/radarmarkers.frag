/* Every kind of radar marker, chosen per marker by its kind (the order of
 * the kinds is the engine's). */
#define MARKER_BATCH 1
#include "lib/marker.glsl"
#include "lib/radar_shapes.glsl"

void main( void )
{
   vec2  p = marker_px();
   float r = marker_r();
   float a;
   if ( kind == 0 )
      a = radar_pilot( p, r );
   else if ( kind == 1 )
      a = radar_player( p, r );
   else if ( kind == 2 )
      a = radar_blink( p, r );
   else if ( kind == 3 )
      a = radar_hilight( p, r, dt );
   else if ( kind == 4 )
      a = radar_planet( p, r, parami );
   else if ( kind == 5 )
      a = radar_jump( p, r );
   else
      a = radar_asteroid( p, r );
   colour_out = marker_colour( a );
}
