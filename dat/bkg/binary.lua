--[[
   A system near a close pair of stars: both suns hang far behind the dust,
   one amber and one azure, over a faint rose cloud.
--]]

function background ()
   local amber = tex.open( "gfx/bkg/sun_amber.webp" )
   local azure = tex.open( "gfx/bkg/sun_azure.webp" )
   local cloud = tex.open( "gfx/bkg/cloud_rose.webp" )
   bkg.image( cloud, 0, 0, 0.004, 4.0, colour.new( 1, 1, 1, 0.3 ) )
   bkg.image( amber, 9000, 6000, 0.02, 1.6 )
   bkg.image( azure, 14000, 4500, 0.02, 0.9 )
end
