/* Signed distances (negative inside) of the shapes the markers are made of. */
float sd_circle( vec2 p, float r )
{
   return length( p ) - r;
}

/* A ring of radius r and half-thickness w. */
float sd_ring( vec2 p, float r, float w )
{
   return abs( length( p ) - r ) - w;
}

/* A box of half-size b centred on the origin. */
float sd_box( vec2 p, vec2 b )
{
   vec2 d = abs( p ) - b;
   return length( max( d, 0.0 ) ) + min( max( d.x, d.y ), 0.0 );
}

/* A segment from a to b (add a thickness by subtracting it). */
float sd_segment( vec2 p, vec2 a, vec2 b )
{
   vec2  pa = p - a, ba = b - a;
   float h  = clamp( dot( pa, ba ) / dot( ba, ba ), 0.0, 1.0 );
   return length( pa - ba * h );
}

/* Any triangle (p0, p1, p2). */
float sd_triangle( vec2 p, vec2 p0, vec2 p1, vec2 p2 )
{
   vec2  e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
   vec2  v0 = p - p0, v1 = p - p1, v2 = p - p2;
   vec2  pq0 = v0 - e0 * clamp( dot( v0, e0 ) / dot( e0, e0 ), 0.0, 1.0 );
   vec2  pq1 = v1 - e1 * clamp( dot( v1, e1 ) / dot( e1, e1 ), 0.0, 1.0 );
   vec2  pq2 = v2 - e2 * clamp( dot( v2, e2 ) / dot( e2, e2 ), 0.0, 1.0 );
   float s   = sign( e0.x * e2.y - e0.y * e2.x );
   vec2  d   = min( min( vec2( dot( pq0, pq0 ), s * ( v0.x * e0.y - v0.y * e0.x ) ),
                         vec2( dot( pq1, pq1 ), s * ( v1.x * e1.y - v1.y * e1.x ) ) ),
                    vec2( dot( pq2, pq2 ), s * ( v2.x * e2.y - v2.y * e2.x ) ) );
   return -sqrt( d.x ) * sign( d.y );
}

/* The part of a ring between the angles a1 and a2 (radians, counter-clockwise). */
float sd_arc( vec2 p, float r, float w, float a1, float a2 )
{
   float a   = mod( atan( p.y, p.x ) - a1, 6.28318530718 );
   float len = mod( a2 - a1, 6.28318530718 );
   if ( a <= len )
      return abs( length( p ) - r ) - w;
   vec2 e1 = r * vec2( cos( a1 ), sin( a1 ) );
   vec2 e2 = r * vec2( cos( a2 ), sin( a2 ) );
   return min( length( p - e1 ), length( p - e2 ) ) - w;
}
