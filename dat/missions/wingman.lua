--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Wingman for Hire">
 <avail>
  <location>Bar</location>
  <cond>not player.misnActive("Wingman for Hire")</cond>
  <chance>100</chance>
  <priority>50</priority>
 </avail>
 <notes>A freelance fighter pilot between contracts flies at the player's wing for a fee: she follows the player from system to system, fights what the player fights and takes the escort orders, until her contract runs out or her ship is lost.</notes>
</mission>
--]]
local fmt = require "fmt"
local danger = require "missions.lib.danger"
-- A pilot for hire: a cheap escort for a pilot who has no hangar of fighters.

local FEE     = 12000
local PERIODS = 12
local SHIP    = "Kestrel"
local NAME    = _( "Tamsin Orrel" )
-- What she has put into her Kestrel beside its guns and afterburner: rockets
-- for a second punch, a battery to keep the afterburner lit while she gets
-- clear, and a heat sink so the guns keep up in a long fight.
local FITTING = { "Pike Rocket Pod", "Reactor Battery", "Heat Sink Lattice" }

-- The escort keys as the player has them bound.
local function order_keys()
   return kelv.keyGet( "e_attack" ), kelv.keyGet( "e_hold" ),
          kelv.keyGet( "e_return" ), kelv.keyGet( "e_clear" )
end

function create()
   misn.setNPC( _( "Pilot for Hire" ), "spacer_wingman.webp",
      _( "A fighter pilot in a patched flight suit nurses a drink. Her jacket says she is between contracts." ) )
   misn.setTitle( _( "Wingman for Hire" ) )
   misn.setDesc( string.format(
      n_( "%s flies her %s at your wing for %d period: she follows you from system to system, fights what you fight and takes your escort orders.",
          "%s flies her %s at your wing for %d periods: she follows you from system to system, fights what you fight and takes your escort orders.",
          PERIODS ),
      NAME, _( SHIP ), PERIODS ) )
   misn.setReward( _( "An escort at your wing" ) )
end

function accept()
   local attack, hold, back, clear = order_keys()
   if not tk.yesno( _( "Pilot for Hire" ), string.format(
      n_( "\"%s. My %s is fuelled, armed and paid off, and I'm between contracts. For %s I fly at your wing for %d period: I stay on your tail, fight what you fight and take your orders. %s sends me at your target, %s holds me in formation, %s calls me back and %s lets me off the leash. Deal?\"",
          "\"%s. My %s is fuelled, armed and paid off, and I'm between contracts. For %s I fly at your wing for %d periods: I stay on your tail, fight what you fight and take your orders. %s sends me at your target, %s holds me in formation, %s calls me back and %s lets me off the leash. Deal?\"",
          PERIODS ),
      NAME, _( SHIP ), fmt.credits( FEE ), PERIODS, attack, hold, back, clear ) ) then
      misn.finish()
   end
   if player.credits() < FEE then
      tk.msg( _( "Pilot for Hire" ), string.format(
         _( "\"%s up front, friend. Come back when you have it.\"" ), fmt.credits( FEE ) ) )
      misn.finish()
   end
   if not misn.accept() then
      return
   end
   player.pay( -FEE )
   danger.hire( NAME, SHIP )
   ends = time.get() + time.create( 0, PERIODS, 0 )
   misn.osdCreate( _( "Wingman for Hire" ), {
      string.format( _( "%s flies at your wing until %s" ), NAME, ends:str() ),
      string.format( _( "Orders: attack (%s), hold (%s), return (%s), clear (%s)" ), attack, hold, back, clear ),
   } )
   hook.enter( "join" )
   hook.date( time.create( 0, 0, 1000 ), "tick" )
   tk.msg( _( "Pilot for Hire" ), string.format(
      _( "You pay %s. \"I'll be off the pad right behind you,\" %s says, and finishes her drink." ),
      fmt.credits( FEE ), NAME ) )
end

-- She takes off and jumps with the player: in every system the player
-- enters, she comes in right alongside.
function join()
   local pp = player.pilot()
   -- Counted at every join too, so that a contract from an older save counts once she flies.
   danger.hire( NAME, SHIP )
   wing = pilot.add( SHIP, "Player", pp:pos() + vec2.newP( 120, rnd.rnd() * 360 ), NAME,
      { ai = "escort", noequip = true } )
   for _i, o in ipairs( FITTING ) do
      wing:outfitAdd( o )
   end
   wing:setHealth( 100, 100 )
   wing:setEnergy( 100 )
   wing:setLeader( pp )
   wing:setVisplayer( true )
   hook.pilot( wing, "death", "lost" )
end

function lost()
   danger.dismiss()
   player.msg( string.format( _( "#r%s's ship is lost. Her contract dies with it." ), NAME ) )
   misn.finish( false )
end

-- The contract runs out: she says so and goes her own way.
function tick()
   if time.get() < ends then
      return
   end
   player.msg( string.format( _( "#o%s's contract is up. She peels off with a wave of her wings." ), NAME ) )
   release()
   misn.finish( true )
end

function release()
   danger.dismiss()
   if wing ~= nil and wing:exists() then
      wing:setLeader( nil )
   end
end

function abort()
   release()
end
