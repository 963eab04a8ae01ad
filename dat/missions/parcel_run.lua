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
-- Carry a sealed parcel to another port and collect the fee there.

local base_reward = 15000
local per_jump    = 8000

function create()
   local here = planet.cur()
   dest_planet, dest_system = planet.getLandable( true )
   if dest_planet == nil or dest_planet == here then
      misn.finish( false )
   end
   local jumps = system.cur():jumpDist( dest_system ) or 0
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
   misn.markerAdd( dest_system, "low", dest_planet )
   misn.osdCreate( _( "Parcel Run" ), {
      string.format( _( "Deliver the parcel to %s (%s)" ), dest_planet:name(), dest_system:name() ),
   } )
   hook.land( "land" )
end

function land()
   if planet.cur() ~= dest_planet then
      return
   end
   player.pay( reward )
   player.msg( string.format( _( "#oThe parcel is delivered to %s." ), dest_planet:name() ) )
   misn.finish( true )
end
