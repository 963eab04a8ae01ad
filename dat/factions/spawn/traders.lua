--[[
   Spawning of Free Traders convoys: freighters alone on safe lanes, heavy
   haulers under guard.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   faction = "Free Traders",
   delay   = 20,
   fleets  = {
      { weight = 4, ships = { "Packrat" }, presence = 20 },
      { weight = 2, ships = { "Skiff" }, presence = 10 },
      { weight = 2, ships = { "Drover" }, presence = 40, min = 60 },
      { weight = 2, ships = { "Drover", "Kestrel" }, presence = 60, min = 80 },
      { weight = 1, ships = { "Strongbox", "Kestrel", "Kestrel" }, presence = 90, min = 100,
        ai = "trader" },
      { weight = 1, ships = { "Drover", "Packrat", "Packrat", "Lanner" }, presence = 130, min = 140 },
   },
}
