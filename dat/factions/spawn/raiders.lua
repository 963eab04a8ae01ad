--[[
   Spawning of Drift Raiders: few, and far between.  Lone fighters probe the
   border; packs led by a corvette or a bomber hold the Drift itself.

   The bands size up the pilot as the ambushers do.  Those already out when
   the pilot arrives are ones its ship and wing can stand; a band too strong
   for it comes in only once the pilot is there, and only far enough off
   that it has to find the pilot first, so a small ship is never run down
   the moment it arrives.  While a job's quarry waits for the pilot in the
   system, no band comes in that would make that fight one the pilot's
   ship could not stand: they leave the pilot to the fight it came for.
--]]
local common = require "factions.spawn.lib.common"
local danger = require "missions.lib.danger"

-- How far from the pilot a band it cannot stand may come in: beyond a
-- raider's hunting reach, with room to spare.
local FAR = 6000

-- Where a fleet comes in, as pilot.choosePoint gave it.
local function position( place, kind )
   if kind == "planet" then
      return place:pos()
   elseif kind == "system" then
      local jp = jump.get( system.cur(), place )
      return jp ~= nil and jp:pos() or nil
   end
   return place
end

local function allowed( fleet, place, kind, entering )
   -- No pilot to size up yet (a new game's system is made before its ship).
   if player.ship() == nil then
      return true
   end
   local quarries = danger.quarries()
   if #quarries > 0 and not danger.fits( danger.joined( fleet.ships, quarries ) ) then
      return false
   end
   if danger.fits( fleet.ships ) then
      return true
   end
   -- As the pilot arrives, and while the system runs unseen before the
   -- pilot shows in it (its ship hidden), the ship is not yet where it
   -- will come in, and a band out by then has had time to fly anywhere.
   local pp = player.pilot()
   if entering or not pp:exists() then
      return false
   end
   local pos = position( place, kind )
   return pos ~= nil and pos:dist( pp:pos() ) > FAR
end

common.install{
   faction = "Drift Raiders",
   delay   = 35,
   allowed = allowed,
   fleets  = {
      { weight = 3, ships = { "Gnat", "Gnat" }, presence = 20 },
      { weight = 3, ships = { "Kestrel" }, presence = 20 },
      { weight = 2, ships = { "Kestrel", "Gnat", "Gnat" }, presence = 40, min = 40 },
      { weight = 2, ships = { "Lanner", "Kestrel" }, presence = 70, min = 80 },
      { weight = 1, ships = { "Hammerhead", "Gnat", "Gnat" }, presence = 70, min = 100 },
      { weight = 0.5, ships = { "Warden", "Lanner", "Kestrel", "Kestrel" }, presence = 210, min = 180 },
   },
}
