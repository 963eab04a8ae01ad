--[[
   Equipment of Drift Raiders pilots: whatever they could steal, which is
   rarely everything.
--]]
require "factions.equip.generic"

function equip( p )
   equip_generic( p, 0.2 + 0.6 * rnd.rnd() )
end
