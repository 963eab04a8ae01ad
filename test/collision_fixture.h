/*
 * Sprite sheets that carry only a collision map, drawn as text, for the
 * collision and projectile tests.
 */
#pragma once

#include <math.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "opengl_tex.h"

namespace {

/* A sprite sheet with only a collision map, built from rows of text drawn
 * top row first ('#' opaque), cut into sx x sy cells. */
struct MaskTex {
   MaskTex( const MaskTex & )            = delete;
   MaskTex &operator=( const MaskTex & ) = delete;
   Texture tex{};
   std::vector<uint8_t> bits;
   MaskTex( std::vector<std::string> rows, int sx = 1, int sy = 1 )
   {
      int w = (int)rows[0].size(), h = (int)rows.size();
      bits.assign( ( w * h + 7 ) / 8, 0 );
      for ( int y = 0; y < h; y++ )
         for ( int x = 0; x < w; x++ )
            if ( rows[y][x] == '#' )
               bits[( y * w + x ) / 8] |= 1u << ( ( y * w + x ) % 8 );
      tex.name      = (char *)"mask";
      tex.w         = w;
      tex.h         = h;
      tex.sx        = sx;
      tex.sy        = sy;
      tex.sw        = w / sx;
      tex.sh        = h / sy;
      tex.collision = bits.data();
   }
};

/* A round opaque disc of diameter n in an n x n image. */
inline std::vector<std::string> disc( int n )
{
   std::vector<std::string> rows( n, std::string( n, '.' ) );
   double                   r = 0.5 * n;
   for ( int y = 0; y < n; y++ )
      for ( int x = 0; x < n; x++ )
         if ( hypot( x + 0.5 - r, y + 0.5 - r ) <= r )
            rows[y][x] = '#';
   return rows;
}

} // namespace
