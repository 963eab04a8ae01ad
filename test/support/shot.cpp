/*
 * Comparing drawn pictures with reference pictures of the same scene.
 */
#include "shot.h"

#include <SDL2/SDL_image.h>
#include <stdlib.h>

#include <algorithm>

#include "testutil.h"

::testing::AssertionResult shot_looksAsBefore( const unsigned char *px, int w, int h,
                                               const char *name, const char *ref, int tolerance,
                                               int maxBad, int minLit )
{
   // Saved ahead of every check, so a failure over the reference itself still leaves the drawn
   // picture to look at when KELVARAN_SHOT_DIR is set.
   testutil_saveShot( px, w, h, name );
   SDL_Surface *img = IMG_Load( ref );
   if ( img == NULL )
      return ::testing::AssertionFailure() << ref << ": " << IMG_GetError();
   // On a little-endian host this format lies in memory as R, G, B, A, the byte order of px, so
   // channel c means the same in both.
   SDL_Surface *rgba = SDL_ConvertSurfaceFormat( img, SDL_PIXELFORMAT_ABGR8888, 0 );
   SDL_FreeSurface( img );
   if ( rgba == NULL )
      return ::testing::AssertionFailure() << ref << ": " << SDL_GetError();
   if ( rgba->w != w || rgba->h != h ) {
      SDL_FreeSurface( rgba );
      return ::testing::AssertionFailure() << ref << " is not " << w << " × " << h;
   }
   int lit = 0, bad = 0, worst = 0;
   for ( int y = 0; y < h; y++ ) {
      // Row 0 of px is the bottom one and pairs with reference row h - 1; pitch is used because
      // SDL may pad rows.
      const unsigned char *r =
         (const unsigned char *)rgba->pixels + (size_t)( h - 1 - y ) * rgba->pitch;
      const unsigned char *g = &px[(size_t)y * w * 4];
      for ( int x = 0; x < w; x++ ) {
         int diff = 0;
         // Alpha is ignored, and channels don't add up: differences of 3, 10 and 0 give 10.
         for ( int c = 0; c < 3; c++ )
            diff = std::max( diff, abs( r[x * 4 + c] - g[x * 4 + c] ) );
         lit += ( r[x * 4] | r[x * 4 + 1] | r[x * 4 + 2] ) != 0;
         bad += diff > tolerance;
         worst = std::max( worst, diff );
      }
   }
   SDL_FreeSurface( rgba );
   ::testing::Test::RecordProperty( "worst", worst );
   ::testing::Test::RecordProperty( "bad", bad );
   // A black reference would match a black drawing perfectly, so too few lit pixels fail first.
   if ( lit < minLit )
      return ::testing::AssertionFailure() << ref << " shows only " << lit << " lit pixels";
   if ( bad > maxBad )
      return ::testing::AssertionFailure()
             << bad << " pixels differ from " << ref << " by more than " << tolerance
             << " (worst " << worst << ")";
   return ::testing::AssertionSuccess();
}
