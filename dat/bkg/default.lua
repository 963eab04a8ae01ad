--[[
   The default space background: a few far galaxies and a faint cloud that
   drift very slowly against the stars.  Positions are world coordinates; the
   move factor scales them, so far objects (small move) barely shift when the
   ship flies across the system.
--]]

-- What may appear, with how far away it is (move) and how large.
local distant = {
   { file = "gfx/bkg/galaxy_blue.webp", move = 0.010, scale = { 0.8, 1.4 } },
   { file = "gfx/bkg/galaxy_gold.webp", move = 0.014, scale = { 0.7, 1.2 } },
}
local clouds = {
   { file = "gfx/bkg/cloud_blue.webp", move = 0.006, scale = { 2.0, 3.5 } },
   { file = "gfx/bkg/cloud_rose.webp", move = 0.006, scale = { 2.0, 3.5 } },
}

-- Places one image somewhere within the part of the sky the ship can see.
local function place( item, spread, alpha )
   local t = tex.open( item.file )
   local x = rnd.uniform( -spread, spread ) / item.move
   local y = rnd.uniform( -spread, spread ) / item.move
   local s = rnd.uniform( item.scale[1], item.scale[2] )
   local col = colour.new( 1, 1, 1, alpha )
   bkg.image( t, x, y, item.move, s, col )
end

function background ()
   place( clouds[ rnd.rnd( 1, #clouds ) ], 500, 0.35 )
   for i = 1, rnd.rnd( 1, 2 ) do
      place( distant[ rnd.rnd( 1, #distant ) ], 600, 0.9 )
   end
end
