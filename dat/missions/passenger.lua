--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Passage">
 <avail>
  <location>Computer</location>
  <chance>60</chance>
  <priority>56</priority>
 </avail>
 <notes>One or a few travellers who want a berth to another port of the Reach.</notes>
</mission>
--]]
local fmt = require "fmt"
local jobs = require "jobs"
-- Carry travellers to another port.  They take one tonne of space each for
-- their berths and luggage.

local travellers = {
   { _( "a retired pilot and her daughter" ), 2 },
   { _( "three mine surveyors" ), 3 },
   { _( "a Concord clerk on leave" ), 1 },
   { _( "a pair of honeymooners" ), 2 },
   { _( "a travelling hymn choir" ), 4 },
}

function create()
   dest_planet, dest_system = jobs.destination()
   if dest_planet == nil then
      misn.finish( false )
   end
   local pick = travellers[rnd.rnd( 1, #travellers )]
   who, berths = pick[1], pick[2]
   local jumps = system.cur():jumpDist( dest_system, false, true ) or 0
   reward = 12000 + 5000 * berths + 9000 * jumps

   misn.setTitle( string.format( _( "Passage to %s" ), dest_planet:name() ) )
   misn.setDesc( string.format(
      _( "Book passage for %s to %s in the %s system. Their berths take %s of cargo space." ),
      who, dest_planet:name(), dest_system:name(), fmt.mass( berths ) ) )
   misn.setReward( fmt.credits( reward ) )
   offer_marker = misn.markerAdd( dest_system, "computer", dest_planet )
end

function accept()
   if player.pilot():cargoFree() < berths then
      tk.msg( _( "No room for passengers" ), string.format(
         _( "The travellers need %s of free space for their berths." ), fmt.mass( berths ) ) )
      misn.finish()
   end
   if not misn.accept() then
      return
   end
   local c = misn.cargoNew( _( "Passengers" ), _( "Travellers in makeshift berths." ) )
   cargo_id = misn.cargoAdd( c, berths )
   misn.markerRm( offer_marker )
   jobs.markPort( dest_planet, dest_system )
   misn.osdCreate( _( "Passage" ), {
      string.format( _( "Fly %s to %s (%s)" ), who, dest_planet:name(), dest_system:name() ),
   } )
   hook.land( "land" )
end

function land()
   if planet.cur() ~= dest_planet then
      return
   end
   misn.cargoRm( cargo_id )
   jobs.pay( reward, _( "Passage" ), string.format(
      _( "Your passengers disembark at %s and pay their fare of %s." ), dest_planet:name(), fmt.credits( reward ) ) )
   misn.finish( true )
end

function abort()
   misn.cargoRm( cargo_id )
end
