--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Parcel Run">
 <avail>
  <location>Computer</location>
  <chance>60</chance>
  <priority>60</priority>
 </avail>
 <notes>A small delivery from the planet where it is offered to another landable planet.</notes>
</mission>
--]]
local fmt = require "fmt"
local jobs = require "jobs"
-- Carry a sealed parcel to another port and collect the fee there.

local base_reward = 15000
local per_jump    = 8000

function create()
   dest_planet, dest_system = jobs.destination()
   if dest_planet == nil then
      misn.finish( false )
   end
   local jumps = system.cur():jumpDist( dest_system, false, true ) or 0
   reward = base_reward + per_jump * jumps

   misn.setTitle( fmt_title( dest_planet ) )
   misn.setDesc( string.format(
      _( "A sealed parcel needs to reach %s in the %s system. The sender pays on delivery." ),
      dest_planet:name(), dest_system:name() ) )
   misn.setReward( fmt.credits( reward ) )
   offer_marker = misn.markerAdd( dest_system, "computer", dest_planet )
end

function fmt_title( p )
   return string.format( _( "Parcel to %s" ), p:name() )
end

function accept()
   if not misn.accept() then
      return
   end
   misn.markerRm( offer_marker )
   jobs.markPort( dest_planet, dest_system )
   misn.osdCreate( _( "Parcel Run" ), {
      string.format( _( "Deliver the parcel to %s (%s)" ), dest_planet:name(), dest_system:name() ),
   } )
   hook.land( "land" )
end

function land()
   if planet.cur() ~= dest_planet then
      return
   end
   jobs.pay( reward, _( "Parcel Run" ), string.format(
      _( "The parcel is delivered to %s. The sender's fee of %s is paid." ), dest_planet:name(), fmt.credits( reward ) ) )
   misn.finish( true )
end
