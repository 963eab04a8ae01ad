--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Raider Ambush">
 <trigger>enter</trigger>
 <cond>system.cur() == system.get("Vashti Drift") or system.cur() == system.get("Ember Reach")</cond>
 <chance>35</chance>
 <notes>Drift raiders lie in wait at the border: a pair of them jumps the player soon after arrival.</notes>
</event>
--]]
-- A raider pair pounces on a pilot who strays into the border systems.

local SHIPS = { "Kestrel", "Gnat" }

function create()
   hook.timer( 3, "pounce" )
   hook.jumpout( "gone" )
   hook.land( "gone" )
end

function pounce()
   left = 0
   local from = player.pos() + vec2.newP( 1600, rnd.rnd() * 360 )
   for i, ship in ipairs( SHIPS ) do
      local p = pilot.add( ship, "Drift Raiders", from + vec2.newP( 120, 180 * i ), nil, { ai = "raider" } )
      p:setHostile( true )
      p:setVisplayer( true )
      p:setTarget( player.pilot() )
      hook.pilot( p, "death", "raider_dead" )
      left = left + 1
   end
   player.msg( _( "#rRaiders drop out of the dust: an ambush!" ) )
end

function raider_dead()
   left = left - 1
   if left <= 0 then
      player.msg( _( "#oThe ambushers are scrap." ) )
      evt.finish( true )
   end
end

function gone()
   evt.finish( false )
end
