--[[
   Spawning of Lantern Guild explorers: rare visitors, fast and well armed;
   now and then a carrier with its wing.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   faction = "Lantern Guild",
   delay   = 45,
   fleets  = {
      { weight = 3, ships = { "Solace" }, presence = 25, ai = "civilian" },
      { weight = 3, ships = { "Kestrel", "Kestrel" }, presence = 40 },
      { weight = 2, ships = { "Lanner" }, presence = 50, min = 50 },
      { weight = 0.3, ships = { "Aerie", "Kestrel", "Kestrel" }, presence = 260, min = 200 },
   },
}
