--[[
   The player's own profile: the player steers, so the AI only acts while a
   mission holds the controls and gives the ship orders of its own.
--]]

require "ai.lib.manual"

control_rate = 2

-- The player flies the ship: nothing to decide.
function control()
end

-- A mission holds the controls: the orders it queued are carried out by the engine.
function control_manual()
end

-- The player decides on fuel requests through the interface.
function refuel()
end

-- Nothing to set up: the player outfits the ship.
function create()
end
