--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Border Sweep">
 <avail>
  <location>Computer</location>
  <chance>50</chance>
  <faction>Kelvar Concord</faction>
  <priority>53</priority>
 </avail>
 <notes>Clear a raider band out of a border system for the Concord, then report back.</notes>
</mission>
--]]
local fmt = require "fmt"
local jobs = require "jobs"
local danger = require "missions.lib.danger"
local holed = require "missions.lib.holed"
-- Sweep a border system clean of the raiders gathering there.

local borders = { "Vashti Drift", "Ember Reach" }
-- The bands the border sees, smallest first, as the pilot will meet them;
-- an offer sends the pilot against one its ship can stand.  A lone raider
-- is what is left of a band a patrol broke up: his ship is still holed,
-- and he is a fight a new pilot's first ship wins.
local bands   = {
   holed.band{ "Gnat" },
   { "Gnat", "Gnat" },
   { "Gnat", "Kestrel", "Gnat" },
   { "Kestrel", "Hammerhead", "Kestrel" },
}

function create()
   home_planet, home_system = planet.cur()
   band = danger.pick( bands )
   target_system = jobs.pickSystem( borders )
   if band == nil or target_system == nil or not misn.claim( target_system ) then
      misn.finish( false )
   end
   -- The pay grows with the danger of the fight.
   reward = danger.reward( band, system.cur():jumpDist( target_system, false, true ) or 1 )
   misn.setTitle( string.format( _( "Sweep %s" ), target_system:name() ) )
   local what
   if #band == 1 then
      what = string.format(
         _( "A lone raider, the last of a band a patrol broke up, is limping about the %s system on a holed drive. Fly there, destroy it and report back to %s." ),
         target_system:name(), home_planet:name() )
   else
      what = string.format(
         n_( "A raider band of %d ship is gathering in the %s system. Fly there, destroy every one of them and report back to %s.",
             "A raider band of %d ships is gathering in the %s system. Fly there, destroy every one of them and report back to %s.",
             #band ),
         #band, target_system:name(), home_planet:name() )
   end
   misn.setDesc( danger.label( band ) .. " " .. what )
   misn.setReward( string.format( _( "%s and the Concord's thanks" ), fmt.credits( reward ) ) )
   offer_marker = misn.markerAdd( target_system, "computer" )
end

function accept()
   if not misn.accept() then
      return
   end
   misn.markerRm( offer_marker )
   marker = misn.markerAdd( target_system, "high" )
   misn.osdCreate( _( "Border Sweep" ), {
      string.format( _( "Destroy the raider band in %s" ), target_system:name() ),
      string.format( _( "Report to %s (%s)" ), home_planet:name(), home_system:name() ),
   } )
   hook.enter( "enter" )
end

function enter()
   if cleared or system.cur() ~= target_system then
      return
   end
   left = 0
   local centre = player.pos() + vec2.newP( 3000, rnd.rnd() * 360 )
   for i, entry in ipairs( band ) do
      local p = pilot.add( danger.ship( entry ), "Drift Raiders", centre + vec2.newP( 200, i * 120 ), nil,
                           { ai = "raider" } )
      holed.leaveAs( p, entry )
      p:setHostile( true )
      p:setVisplayer( true )
      hook.pilot( p, "death", "raider_dead" )
      left = left + 1
   end
   player.msg( string.format( n_( "#rThe raider band is here: %d ship.", "#rThe raider band is here: %d ships.", left ), left ) )
end

function raider_dead()
   left = left - 1
   if left > 0 then
      player.msg( string.format( n_( "#o%d raider left.", "#o%d raiders left.", left ), left ) )
      return
   end
   cleared = true
   player.msg( _( "#oThe border is clear. Report back to the Concord." ) )
   misn.osdActive( 2 )
   misn.markerMove( marker, home_system, home_planet )
   hook.land( "land" )
end

function land()
   if planet.cur() ~= home_planet then
      return
   end
   faction.modPlayer( "Kelvar Concord", 3 )
   jobs.pay( reward, _( "Border Sweep" ), string.format(
      _( "Sweep reported. The Concord pays %s." ), fmt.credits( reward ) ) )
   misn.finish( true )
end
