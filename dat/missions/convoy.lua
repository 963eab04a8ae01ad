--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Convoy to Tessaly">
 <avail>
  <location>Bar</location>
  <chance>70</chance>
  <planet>Ciren Market</planet>
  <priority>45</priority>
 </avail>
 <notes>Escort three Free Traders freighters from Ciren through the jump to Tessaly Prime. Raiders watch the lane on the Tessaly side.</notes>
</mission>
--]]
local fmt = require "fmt"
local jobs = require "jobs"
local danger = require "missions.lib.danger"
-- Escort a convoy of freighters from Ciren to Tessaly Prime.

local CONVOY = { "Packrat", "Packrat", "Drover" }
-- The raiders on the lane; they find the freighters as well as the escort.
local RAIDERS = { "Kestrel", "Gnat" }

-- The whole convoy brought in pays what the danger of the lane is worth,
-- shared out by the hull.
local function share()
   local whole = danger.reward( RAIDERS, start_system:jumpDist( dest_system, false, true ) or 1, CONVOY )
   return math.floor( whole / #CONVOY / 1000 + 0.5 ) * 1000
end

function create()
   start_system = system.get( "Ciren" )
   dest_system  = system.get( "Tessaly" )
   dest_planet  = planet.get( "Tessaly Prime" )
   -- The lane is ours while the offer stands: no second convoy or sweep there.
   if not danger.fits( RAIDERS, CONVOY ) or not misn.claim( dest_system ) then
      misn.finish( false )
   end
   per_ship = share()
   misn.setNPC( _( "Convoy Master" ), "trader_hauler.webp",
      _( "A weathered hauler in a Free Traders' jacket is looking for an escort." ) )
   misn.setTitle( _( "Convoy to Tessaly" ) )
   misn.setDesc( danger.label( RAIDERS, CONVOY ) .. " " .. string.format(
      _( "Escort three freighters from Ciren to %s. The convoy jumps when you take off; stay with it." ),
      dest_planet:name() ) )
   misn.setReward( string.format( _( "%s for each freighter that arrives" ), fmt.credits( per_ship ) ) )
end

function accept()
   if not tk.yesno( _( "Convoy to Tessaly" ), string.format(
      _( "\"Three ships, one jump, and the Drift raiders sitting on the Tessaly side like gulls on a wreck. Fly cover for us to %s and I pay %s a hull that makes it. Deal?\"" ),
      dest_planet:name(), fmt.credits( per_ship ) ) ) then
      misn.finish()
   end
   if not misn.accept() then
      return
   end
   misn.markerAdd( dest_system, "high", dest_planet )
   misn.osdCreate( _( "Convoy to Tessaly" ), {
      _( "Take off with the convoy" ),
      _( "Follow it through the jump to Tessaly" ),
      string.format( _( "Protect it until it lands at %s" ), dest_planet:name() ),
   } )
   alive = #CONVOY
   arrived = 0
   hook.enter( "enter" )
end

-- The freighters still afloat, by their place in CONVOY: each keeps its
-- name and hull through the jump.
local function add_convoy( place )
   if fleet == nil then
      fleet = {}
      for i = 1, alive do
         fleet[i] = i
      end
   end
   local ships = {}
   for _i, k in ipairs( fleet ) do
      local p = pilot.add( CONVOY[k], "Free Traders", place, string.format( _( "Convoy %d" ), k ),
         { ai = "trader" } )
      p:setFriendly( true )
      p:setVisplayer( true )
      p:setHilight( true )
      p:setInvincPlayer( true )
      hook.pilot( p, "death", "convoy_lost" )
      ships[k] = p
   end
   return ships
end

function enter()
   local sys = system.cur()
   if stage == nil and sys == start_system then
      -- Out of the dock together, then straight for the jump.
      stage = 1
      convoy = add_convoy( player.pos() + vec2.newP( 150, rnd.rnd() * 360 ) )
      for _i, k in ipairs( fleet ) do
         local p = convoy[k]
         p:control()
         p:hyperspace( dest_system )
      end
      misn.osdActive( 2 )
      player.msg( _( "#oThe convoy heads for the jump to Tessaly." ) )
   elseif stage == 1 and sys == dest_system then
      stage = 2
      convoy = add_convoy( start_system )
      for _i, k in ipairs( fleet ) do
         local p = convoy[k]
         p:control()
         p:land( dest_planet )
         hook.pilot( p, "land", "convoy_landed" )
      end
      -- The ambush the Convoy Master feared.
      local lane = convoy[fleet[1]]:pos() + vec2.newP( 1800, rnd.rnd() * 360 )
      for _i, ship in ipairs( RAIDERS ) do
         local r = pilot.add( ship, "Drift Raiders", lane, nil, { ai = "raider" } )
         r:setHostile( true )
      end
      misn.osdActive( 3 )
      player.msg( _( "#rRaiders on the lane! Keep them off the convoy." ) )
   elseif stage ~= nil and stage < 3 then
      player.msg( _( "#rYou left the convoy behind. The contract is void." ) )
      misn.finish( false )
   end
end

function convoy_lost( lost )
   for i, k in ipairs( fleet ) do
      if convoy[k] == lost then
         table.remove( fleet, i )
         break
      end
   end
   alive = alive - 1
   if alive <= 0 then
      player.msg( _( "#rThe whole convoy is lost." ) )
      misn.finish( false )
   end
   player.msg( string.format( _( "#rA freighter is lost. %d left." ), alive ) )
   -- The last one lost may have been the only one still in the air.
   if stage == 2 then
      check_down()
   end
end

function convoy_landed()
   arrived = arrived + 1
   check_down()
end

function check_down()
   if arrived < alive or stage ~= 2 then
      return
   end
   stage = 3
   player.msg( string.format( _( "#oThe convoy is down safe. Land at %s to be paid." ), dest_planet:name() ) )
   hook.land( "land" )
end

function land()
   if planet.cur() ~= dest_planet then
      return
   end
   -- A contract saved before the share was kept is paid at today's.
   local pay = ( per_ship or share() ) * arrived
   faction.modPlayer( "Free Traders", 2 * arrived )
   jobs.pay( pay, _( "Convoy to Tessaly" ), string.format(
      n_( "The Convoy Master pays %s for %d freighter.", "The Convoy Master pays %s for %d freighters.", arrived ),
      fmt.credits( pay ), arrived ) )
   misn.finish( true )
end
