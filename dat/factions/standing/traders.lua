--[[
   Standing with the Free Traders: easy friends, long memories for good trade.
--]]
local skel = require "factions.standing.lib.skel"

skel.install{
   friendly_at = 15,
   hostile_at  = -25,
}
