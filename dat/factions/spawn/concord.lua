--[[
   Spawning of Kelvar Concord patrols: steady and frequent.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   delay = 15,
}
