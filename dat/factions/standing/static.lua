--[[
   Standing of factions that scripts make during play: the standing never
   moves, and the generic thresholds decide friend and enemy.
--]]
local skel = require "factions.standing.lib.skel"

skel.install{}

function faction_hit( current )
   return current
end
