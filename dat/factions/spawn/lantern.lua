--[[
   Spawning of Lantern Guild explorers: rare visitors, fast and well armed;
   now and then a carrier with its wing.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   faction = "Lantern Guild",
   delay   = 45,
   fleets  = {
      { weight = 3, ships = { "Solace" }, presence = 10, ai = "civilian" },
      { weight = 3, ships = { "Kestrel", "Kestrel" }, presence = 20 },
      { weight = 2, ships = { "Lanner" }, presence = 30, min = 50 },
      { weight = 0.3, ships = { "Aerie", "Kestrel", "Kestrel" }, presence = 140, min = 200 },
   },
}
