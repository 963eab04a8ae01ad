--[[
   Spawning of Kelvar Concord patrols: steady and frequent.  Light pickets
   everywhere; destroyers and cruisers only where the Concord is strong.
--]]
local common = require "factions.spawn.lib.common"

common.install{
   faction = "Kelvar Concord",
   delay   = 15,
   fleets  = {
      { weight = 4, ships = { "Kestrel" }, presence = 20 },
      { weight = 3, ships = { "Kestrel", "Gnat", "Gnat" }, presence = 40 },
      { weight = 2, ships = { "Lanner" }, presence = 50, min = 60 },
      { weight = 2, ships = { "Lanner", "Kestrel", "Kestrel" }, presence = 90, min = 100 },
      { weight = 1, ships = { "Hammerhead", "Kestrel" }, presence = 70, min = 100 },
      { weight = 1, ships = { "Warden", "Lanner", "Kestrel" }, presence = 190, min = 200 },
      { weight = 0.5, ships = { "Regent", "Warden", "Lanner", "Lanner" }, presence = 440, min = 350 },
   },
}
