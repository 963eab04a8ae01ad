--[[
   Spawning of Lantern Guild explorers: rare visitors.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   delay = 45,
}
