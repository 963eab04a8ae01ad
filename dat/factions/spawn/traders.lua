--[[
   Spawning of Free Traders convoys.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   delay = 20,
}
