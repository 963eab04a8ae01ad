--[[
   Standing with the Kelvar Concord: slow to trust, quick to condemn.
--]]
local skel = require "factions.standing.lib.skel"

skel.install{
   friendly_at = 25,
   hostile_at  = -15,
}
