--[[
   Standing with the Lantern Guild: welcoming to any traveller, rarely hostile.
--]]
local skel = require "factions.standing.lib.skel"

skel.install{
   friendly_at = 10,
   hostile_at  = -40,
}
