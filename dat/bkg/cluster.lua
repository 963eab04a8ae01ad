--[[
   A system inside an open star cluster: many small suns at several depths,
   the nearest in front of the dust.
--]]

local suns = { "gfx/bkg/sun_amber.webp", "gfx/bkg/sun_azure.webp" }

function background ()
   local cloud = tex.open( "gfx/bkg/cloud_blue.webp" )
   bkg.image( cloud, 0, 0, 0.005, 5.0, colour.new( 1, 1, 1, 0.25 ) )
   for i = 1, 14 do
      local t = tex.open( suns[ rnd.rnd( 1, #suns ) ] )
      local move = rnd.uniform( 0.01, 0.05 )
      local x = rnd.uniform( -700, 700 ) / move
      local y = rnd.uniform( -450, 450 ) / move
      local near = move > 0.04
      bkg.image( t, x, y, move, move * 12, near )
   end
end
