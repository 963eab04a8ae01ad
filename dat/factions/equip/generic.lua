--[[
   Equipment of spawned pilots.  Every ship class comes with a working
   fitting; this adds what suits the ship's role to its free slots, more of
   it the richer the faction.  Factions with a script of their own call
   equip_generic with a budget of their own.
--]]

-- Extras for each hull's free slots, best first.  A slot that cannot take
-- an outfit (size, CPU) is simply left empty.
local roles = {
   ["Gnat"]       = { "Heat Sink Lattice" },
   ["Kestrel"]    = { "Pike Rocket Pod", "Reactor Battery", "Long-Range Sensor Array" },
   ["Skiff"]      = { "Spark Repeater", "Cargo Pod", "Surge Afterburner" },
   ["Solace"]     = { "Reverse Thruster Kit", "Reactor Battery" },
   ["Packrat"]    = { "Cargo Pod", "Cargo Pod", "Reactor Battery", "Heat Sink Lattice" },
   ["Drover"]     = { "Auxiliary Fuel Tank", "Armour Patch Kit", "Aegis Shield Capacitor",
                      "Long-Range Sensor Array" },
   ["Strongbox"]  = { "Pike Rocket Pod", "Reactor Battery", "Heat Sink Lattice" },
   ["Hammerhead"] = { "Reactor Battery", "Farsight Targeting Computer", "Heat Sink Lattice" },
   ["Lanner"]     = { "Armour Patch Kit", "Reactor Battery", "Farsight Targeting Computer",
                      "Heat Sink Lattice" },
   ["Warden"]     = { "Armour Patch Kit", "Reactor Battery", "Farsight Targeting Computer",
                      "Emergency Shield Burst" },
   ["Regent"]     = { "Ribbed Plating", "Overdrive Booster", "Farsight Targeting Computer",
                      "Emergency Shield Burst" },
   ["Aerie"]      = { "Armour Patch Kit", "Farsight Targeting Computer", "Emergency Shield Burst" },
}

-- How many of a ship's extras a pilot gets: budget 1 is all of them.
local function count_for( list, budget )
   return math.floor( #list * math.max( 0, math.min( budget, 1 ) ) + 0.5 )
end

function equip_generic( p, budget )
   budget = budget or 0.6
   -- Older packs may lack these calls: the ship's own fitting is then kept.
   if p.ship == nil or p.outfitAdd == nil then
      return
   end
   local shp = p:ship()
   if shp == nil or shp.name == nil then
      return
   end
   local list = roles[ shp:name() ]
   if list == nil then
      return
   end
   for i = 1, count_for( list, budget ) do
      p:outfitAdd( list[i], 1 )
   end
end
