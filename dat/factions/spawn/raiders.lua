--[[
   Spawning of Drift Raiders: few, and far between.  Lone fighters probe the
   border; packs led by a corvette or a bomber hold the Drift itself.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   faction = "Drift Raiders",
   delay   = 35,
   fleets  = {
      { weight = 3, ships = { "Gnat", "Gnat" }, presence = 20 },
      { weight = 3, ships = { "Kestrel" }, presence = 20 },
      { weight = 2, ships = { "Kestrel", "Gnat", "Gnat" }, presence = 40, min = 40 },
      { weight = 2, ships = { "Lanner", "Kestrel" }, presence = 70, min = 80 },
      { weight = 1, ships = { "Hammerhead", "Gnat", "Gnat" }, presence = 70, min = 100 },
      { weight = 0.5, ships = { "Warden", "Lanner", "Kestrel", "Kestrel" }, presence = 210, min = 180 },
   },
}
