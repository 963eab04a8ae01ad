-- Two back images (added far one last) and one front image in a colour.
function background ()
   local t = tex.open( "gfx/bkg/sun_amber.webp" )
   first = bkg.image( t, 0, 0, 0.5, 1 )
   second = bkg.image( t, 10, 20, 0.1, 2, false )
   third = bkg.image( t, 0, 0, 0, 1, colour.new( 1, 0, 0 ), true )
end
