--[[
   How dangerous a fight is for the pilot, shared by every job that sends
   the pilot against raiders.

   A ship's worth in a fight is read from its price: what a yard asks for a
   hull and the guns, plating and engines on it grows with what it takes
   to bring it down and how hard it hits back.  A band is worth the sum of
   its ships as they launch (hull and stock outfits); the pilot is worth the
   hull, everything fitted to it now, the ships flying at its wing and a
   hired wingman whose contract runs, whether she is in space yet or not
   (after a load or on the pad she has not taken off, and the same offer
   must read the same).

   A band is a list of its ships as the pilot will meet them: a ship's
   name, or { ship = name, holed = true } for one a patrol left holed,
   which is worth what holing leaves it (missions.lib.holed).
   danger.ship( entry ) is the name of the ship an entry of a band stands
   for.

   danger.bandWorth( band ) and danger.pilotWorth( alone ) are those
   figures in credits (alone: the pilot's ship by itself, no wing).

   danger.level( band, allies, alone ) compares a band (a list of ship
   names) with the pilot and, when given, the ships the job puts on the
   pilot's side (a list of ship names, such as a convoy): 1 low,
   2 moderate, 3 high, 4 deadly.

   danger.fits( band, allies ) tells whether a job against that band may
   be offered: one that would be deadly for the pilot's ship alone waits
   until the ship can stand it, whoever flies at its wing.

   danger.pick( bands ) picks one of the bands that fits, or nothing when
   none does.

   danger.strongest( bands, most, foes ) is the strongest of the bands
   whose level, weighed together with the ships `foes` (a band, or none),
   is at most `most`, or nothing when none is: a fight the pilot did not
   ask for (an ambush) is sized to what the pilot flies and to the fight
   the pilot is already in.

   danger.joined( band, foes ) is a band and the foes it would fight
   beside (a band, or none), as one band.

   danger.foesNear( radius ) is the ships hostile to the pilot within that
   distance of it, as a band (holed ones marked so).

   danger.quarries() is the ships set against the pilot anywhere in the
   system, as a band: a job's quarry, made hostile to the pilot on
   purpose, comes for the pilot wherever it waits, unlike a port's crews,
   who are hostile only by their faction's standing.

   danger.hire( name, ship ) counts a hired wingman (her pilot's name and
   her ship's class) with the pilot from then on, saved with the game;
   danger.dismiss() stops counting her when her contract ends.

   danger.label( band, allies ) is the line an offer opens with
   ("Danger: low.").

   danger.reward( band, jumps, allies ) is what a job against that band,
   so many jumps from where it is offered, pays the pilot: it rises with
   the danger the label reads, and the least dangerous fight pays more
   than the best-paid haul over the same jumps.
--]]
local holed = require "missions.lib.holed"
local danger = {}

-- Band worth over pilot worth at which each level ends.  A starting
-- Skiff (97 k¢ fitted) stands one Gnat (81 k¢) but not two, nor a Kestrel;
-- a holed Gnat is a low danger to it.
local LIMITS = { 0.6, 1.0, 1.5 }
local NAMES  = { _( "low" ), _( "moderate" ), _( "high" ), _( "deadly" ) }

-- What a fight pays at each level, from where it is offered and for each
-- jump to it.  A freight contract, the best-paid haul, pays at most 50 k¢
-- and 12 k¢ a jump: a low fight pays more than that, and each level more
-- than every fight of the level below over the same jumps.
local PAY = {
   { 60000, 15000 },
   { 100000, 20000 },
   { 160000, 25000 },
   { 240000, 30000 },
}

function danger.ship( entry )
   return type( entry ) == "table" and entry.ship or entry
end

-- A band's ship (a hull by name or handle, with its stock outfits, or an
-- entry for a holed one).
local function ship_worth( entry )
   local worth = ship.price( danger.ship( entry ) )
   if type( entry ) == "table" and entry.holed then
      worth = worth * holed.WORTH
   end
   return worth
end

-- The hired wingman is kept in the player's variables, which the save
-- holds: her ship is in space only from the first take-off of a session.
local HIRED_NAME = "danger_hired_name"
local HIRED_SHIP = "danger_hired_ship"

function danger.hire( name, shipname )
   var.push( HIRED_NAME, name )
   var.push( HIRED_SHIP, shipname )
end

function danger.dismiss()
   var.pop( HIRED_NAME )
   var.pop( HIRED_SHIP )
end

-- The pilot's ship as fitted now, whoever flies under it, and a hired
-- wingman counted once whether she flies yet or not; alone, the ship as
-- fitted by itself.
function danger.pilotWorth( alone )
   local pp = player.pilot()
   -- No ship, or one just destroyed (the death view goes on spawning).
   if pp == nil or not pp:exists() then
      return 0
   end
   local _buy, base = pp:ship():price()
   local worth = base
   for _i, o in ipairs( pp:outfits() ) do
      worth = worth + o:price()
   end
   if alone then
      return worth
   end
   local hired = var.peek( HIRED_NAME )
   local hired_ship = var.peek( HIRED_SHIP )
   for _i, f in ipairs( pp:followers() ) do
      if hired_ship == nil or f:name() ~= hired then
         worth = worth + ship_worth( f:ship() )
      end
   end
   if hired_ship ~= nil then
      worth = worth + ship_worth( hired_ship )
   end
   return worth
end

function danger.bandWorth( band )
   local worth = 0
   for _i, name in ipairs( band ) do
      worth = worth + ship_worth( name )
   end
   return worth
end

function danger.level( band, allies, alone )
   local mine = danger.pilotWorth( alone ) + danger.bandWorth( allies or {} )
   if mine <= 0 then
      return #NAMES
   end
   local ratio = danger.bandWorth( band ) / mine
   for i, limit in ipairs( LIMITS ) do
      if ratio <= limit then
         return i
      end
   end
   return #NAMES
end

-- A fight the pilot's own ship could not stand alone is never offered nor
-- let near, wing or no wing: ships at the pilot's wing come out of a jump
-- apart from it and join the fight late, and a raider's Kestrel outruns
-- and outranges a Skiff with a wingman as much as one without.
function danger.fits( band, allies )
   return danger.level( band, allies, true ) < #NAMES
end

function danger.pick( bands )
   local fitting = {}
   for _i, band in ipairs( bands ) do
      if danger.fits( band ) then
         fitting[ #fitting + 1 ] = band
      end
   end
   if #fitting == 0 then
      return nil
   end
   return fitting[ rnd.rnd( 1, #fitting ) ]
end

function danger.joined( band, foes )
   local out = {}
   for _i, s in ipairs( band ) do
      out[#out + 1] = s
   end
   for _i, s in ipairs( foes or {} ) do
      out[#out + 1] = s
   end
   return out
end

function danger.strongest( bands, most, foes )
   local best, best_worth
   for _i, band in ipairs( bands ) do
      local worth = danger.bandWorth( band )
      if danger.level( danger.joined( band, foes ) ) <= most and ( best == nil or worth > best_worth ) then
         best, best_worth = band, worth
      end
   end
   return best
end

-- A ship in space as a band's entry.
local function as_met( p )
   if holed.is( p ) then
      return { ship = p:ship(), holed = true }
   end
   return p:ship()
end

function danger.foesNear( radius )
   local pp = player.pilot()
   local out = {}
   if pp == nil or not pp:exists() then
      return out
   end
   for _i, p in ipairs( pilot.get() ) do
      if p ~= pp and p:exists() and p:hostile() and p:pos():dist( pp:pos() ) <= radius then
         out[#out + 1] = as_met( p )
      end
   end
   return out
end

function danger.quarries()
   local pp = player.pilot()
   local out = {}
   for _i, p in ipairs( pilot.get() ) do
      if p ~= pp and p:exists() and p:hostile() and p:flags().hostile then
         out[#out + 1] = as_met( p )
      end
   end
   return out
end

function danger.label( band, allies )
   return string.format( _( "Danger: %s." ), NAMES[ danger.level( band, allies ) ] )
end

function danger.reward( band, jumps, allies )
   local pay = PAY[ danger.level( band, allies ) ]
   return pay[1] + pay[2] * jumps
end

return danger
