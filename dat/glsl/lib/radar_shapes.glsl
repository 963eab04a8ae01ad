/* The coverage of each radar marker's shape at p (pixels from its centre),
 * r being the marker's radius in pixels; shared by the one-marker shaders
 * and the batch that draws every radar marker of a frame at once. */

/* A pilot: a filled triangle pointing along its heading (+x). */
float radar_pilot( vec2 p, float r )
{
   r -= 0.5;
   float d = sd_triangle( p, vec2( r, 0.0 ), vec2( -r * 0.7, r * 0.7 ),
                          vec2( -r * 0.7, -r * 0.7 ) );
   return sdf_alpha( d );
}

/* The player: an outlined chevron pointing along its heading (+x) with a
 * filled tip, distinct from the other pilots' solid triangles. */
float radar_player( vec2 p, float r )
{
   r -= 1.0;
   vec2  tip  = vec2( r, 0.0 );
   vec2  back1 = vec2( -r * 0.8, r * 0.75 );
   vec2  back2 = vec2( -r * 0.8, -r * 0.75 );
   vec2  notch = vec2( -r * 0.35, 0.0 );
   float outline = min( min( sd_segment( p, tip, back1 ), sd_segment( p, tip, back2 ) ),
                        min( sd_segment( p, back1, notch ), sd_segment( p, back2, notch ) ) ) - 1.0;
   float core    = sd_triangle( p, tip, vec2( r * 0.2, r * 0.3 ), vec2( r * 0.2, -r * 0.3 ) );
   return sdf_alpha( min( outline, core ) );
}

/* Blinking target mark: four arcs of a ring with gaps at the diagonals
 * (the caller blinks it by drawing it only part of the time). */
float radar_blink( vec2 p, float r )
{
   float d = sd_ring( p, r - 1.5, 0.75 );
   /* Cut gaps at 45, 135, 225 and 315 degrees. */
   float a   = atan( p.y, p.x );
   float gap = abs( mod( a + M_PI / 4.0, M_PI / 2.0 ) - M_PI / 4.0 );
   d = max( d, ( 0.35 - gap ) * length( p ) );
   return sdf_alpha( d );
}

/* Mission highlight: a soft glowing ring pulsing with the time t. */
float radar_hilight( vec2 p, float r, float t )
{
   float pulse = 0.75 + 0.25 * sin( t * 4.0 );
   float glow  = exp( -abs( length( p ) - r * 0.7 * pulse ) / max( r * 0.12, 1.0 ) );
   return glow * sdf_alpha( sd_circle( p, r - 0.5 ) );
}

/* A planet: a ring; one that can be landed on (land not 0) also gets a
 * filled centre. */
float radar_planet( vec2 p, float r, int land )
{
   float d = sd_ring( p, r - 1.0, 0.75 );
   if ( land != 0 )
      d = min( d, sd_circle( p, r * 0.45 ) );
   return sdf_alpha( d );
}

/* A jump point: an outlined arrow head pointing along +x. */
float radar_jump( vec2 p, float r )
{
   r -= 1.0;
   vec2  a  = vec2( r, 0.0 );
   vec2  b  = vec2( -r * 0.6, r * 0.8 );
   vec2  c  = vec2( -r * 0.6, -r * 0.8 );
   float t  = sd_triangle( p, a, b, c );
   float d  = abs( t ) - 0.75;
   /* A notch in the back edge makes the direction readable when small. */
   d = max( d, -sd_circle( p - vec2( -r * 0.6, 0.0 ), r * 0.25 ) );
   return sdf_alpha( d );
}

/* An asteroid: a small lumpy filled rock. */
float radar_asteroid( vec2 p, float r )
{
   r -= 0.5;
   float a = atan( p.y, p.x );
   float bumps = 0.12 * sin( 3.0 * a + 1.3 ) + 0.08 * sin( 5.0 * a + 0.4 );
   float d = length( p ) - r * ( 0.8 + bumps );
   return sdf_alpha( d );
}
