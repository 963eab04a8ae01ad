--[[
   Spawning of Drift Raiders: few, and far between.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   delay = 35,
}
