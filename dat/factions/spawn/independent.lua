--[[
   Spawning of Independent ships: local traffic, miners and the odd yacht.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   faction = "Independent",
   delay   = 25,
   fleets  = {
      { weight = 4, ships = { "Skiff" }, presence = 10 },
      { weight = 3, ships = { "Packrat" }, presence = 20, ai = "trader" },
      { weight = 2, ships = { "Packrat" }, presence = 20, ai = "miner" },
      { weight = 1, ships = { "Solace" }, presence = 25 },
      { weight = 1, ships = { "Gnat", "Gnat" }, presence = 20, ai = "patrol" },
   },
}
