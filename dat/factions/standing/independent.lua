--[[
   Standing with the independent settlements: the generic rules.
--]]
local skel = require "factions.standing.lib.skel"

skel.install{}
