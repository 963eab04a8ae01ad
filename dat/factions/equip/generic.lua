--[[
   Equipment of pilots whose faction has no equipment script of its own.
   Pilots keep the outfits their ship class comes with.
--]]

function equip_generic( p )
end
