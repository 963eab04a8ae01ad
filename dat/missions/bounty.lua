--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Bounty">
 <avail>
  <location>Computer</location>
  <chance>50</chance>
  <faction>Kelvar Concord</faction>
  <priority>52</priority>
 </avail>
 <notes>The Concord posts a bounty on a named Drift raider hiding in one of the border systems.</notes>
</mission>
--]]
local fmt = require "fmt"
local jobs = require "jobs"
local danger = require "missions.lib.danger"
local holed = require "missions.lib.holed"
local wanted = require "missions.lib.wanted"
-- Hunt down a named raider in a border system and collect the Concord's bounty.

local hideout = { "Vashti Drift", "Ember Reach" }
-- What a wanted raider flies, holed as the pilot will find it; a notice
-- names one the pilot's ship can stand.
local hulls   = { holed.band{ "Gnat" }, holed.band{ "Kestrel" }, holed.band{ "Hammerhead" } }
-- How far from the pilot the raider shows himself: within his sensors'
-- reach even in the Drift's debris, and well beyond his guns'.
local ARRIVES_AT = 2000

function create()
   home_planet, home_system = planet.cur()
   local hull = danger.pick( hulls )
   target_system = jobs.pickSystem( hideout )
   target_name = wanted.pick()
   if hull == nil or target_system == nil or target_name == nil or not misn.claim( target_system ) then
      misn.finish( false )
   end
   target_ship = danger.ship( hull[1] )
   -- The price on his head is what the danger of the hunt is worth.
   reward = danger.reward( hull, system.cur():jumpDist( target_system, false, true ) or 1 )

   misn.setTitle( string.format( _( "Bounty: %s" ), target_name ) )
   misn.setDesc( danger.label( hull ) .. " " .. string.format(
      _( "The Concord wants the raider %s, last seen in the %s system flying a %s that a patrol left holed. The bounty is paid on proof of the kill." ),
      target_name, target_system:name(), _( target_ship ) ) )
   misn.setReward( fmt.credits( reward ) )
   offer_marker = misn.markerAdd( target_system, "computer" )
end

function accept()
   if not misn.accept() then
      return
   end
   wanted.hunt( target_name )
   misn.markerRm( offer_marker )
   marker = misn.markerAdd( target_system, "high" )
   misn.osdCreate( _( "Bounty" ), {
      string.format( _( "Find and destroy %s in the %s system" ), target_name, target_system:name() ),
      string.format( _( "Collect the bounty at %s (%s)" ), home_planet:name(), home_system:name() ),
   } )
   hook.enter( "enter" )
end

-- The wanted raider runs dark: under a transponder of his own the border's
-- patrols and traders take him for nobody, and his own kind leave him to
-- settle his score.  Only the pilot holding the notice knows him, so the
-- kill is there for the pilot to make, not for the first patrol he meets.
local function running_dark()
   return faction.dynAdd( "Drift Raiders", "Wanted Raider", _( "Raiders" ),
                          { clear_allies = true, clear_enemies = true } )
end

function enter()
   if killed or system.cur() ~= target_system then
      return
   end
   -- He has been waiting for whoever took the notice, and comes out of
   -- hiding near enough to see the pilot: the hunt is short, and the
   -- Drift's own bands have little time to join it.
   local pos = player.pos() + vec2.newP( ARRIVES_AT, rnd.rnd() * 360 )
   -- Fitted out as the raider he is, then under his own colours.
   target = pilot.add( target_ship, "Drift Raiders", pos, target_name, { ai = "raider" } )
   -- He went into hiding when a patrol shot up his ship, and comes out
   -- of it before it is mended.
   holed.leave( target )
   target:setFaction( running_dark() )
   target:setHostile( true )
   target:setVisplayer( true )
   target:setHilight( true )
   hook.pilot( target, "death", "target_dead" )
   player.msg( string.format( _( "#rYour sensors pick up %s's ship." ), target_name ) )
end

-- Whether the kill is the player's: the player's own fire, or that of a ship
-- flying under the player (escorts, fighters).
local function by_player( killer )
   local pp = player.pilot()
   if killer == nil or pp == nil then
      return false
   end
   if killer == pp then
      return true
   end
   return killer:exists() and killer:leader( true ) == pp
end

function target_dead( _target, killer )
   wanted.dead( target_name )
   -- The bounty is paid on proof of the player's kill; a patrol that gets
   -- there first collects nothing for the player.
   if not by_player( killer ) then
      player.msg( string.format( _( "#r%s was shot down by someone else. The bounty lapses." ),
                                 target_name ) )
      wanted.release( target_name )
      misn.finish( false )
      return
   end
   killed = true
   player.msg( string.format( _( "#o%s is dead. Collect the bounty at %s." ), target_name, home_planet:name() ) )
   misn.osdActive( 2 )
   misn.markerMove( marker, home_system, home_planet )
   hook.land( "land" )
end

function land()
   if planet.cur() ~= home_planet then
      return
   end
   faction.modPlayer( "Kelvar Concord", 2 )
   jobs.pay( reward, _( "Bounty" ), string.format(
      _( "The Concord pays %s for %s." ), fmt.credits( reward ), target_name ) )
   wanted.release( target_name )
   misn.finish( true )
end

-- A notice dropped: the raider is free to be posted again, unless he died.
function abort()
   wanted.release( target_name )
end
