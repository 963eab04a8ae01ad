--[[
   Spawning of Independent ships: local traffic.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   delay = 25,
}
