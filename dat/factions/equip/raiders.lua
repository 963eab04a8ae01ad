--[[
   Equipment of Drift Raiders pilots: the generic fitting.
--]]
require "factions.equip.generic"

function equip( p )
   equip_generic( p )
end
