--[[
   Equipment of Kelvar Concord pilots: the Authority fits its ships fully.
--]]
require "factions.equip.generic"

function equip( p )
   equip_generic( p, 1 )
end
