--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Raider Ambush">
 <trigger>enter</trigger>
 <cond>(system.cur() == system.get("Vashti Drift") or system.cur() == system.get("Ember Reach")) and not player.evtActive("Take-off Grace")</cond>
 <chance>35</chance>
 <notes>Drift raiders lie in wait at the border: soon after arrival the player's sensors catch them coming, and a band sized to the player's ship and wing, and to whatever is already on the player's tail, jumps the player from a distance a pilot can still flee. Never on the first departure after a load: that pad is where the save stands; never where a job's quarry waits for the player: that fight is the job's, and its offer said how dangerous it is.</notes>
</event>
--]]
-- A raider band pounces on a pilot who strays into the border systems.
-- The pilot hears them coming first and they drop out of the dust well
-- beyond gun range: a ship that turns for the pad or the jump at the
-- warning gets away, whatever it flies.
local danger = require "missions.lib.danger"

-- The bands that lie in wait, weakest first.  They size up their prey:
-- the strongest band that is still a fair fight for the pilot's ship and
-- wing comes, so a lone Skiff meets one Gnat and a Lanner with a wingman a
-- full band.
local BANDS = {
   { "Gnat" },
   { "Gnat", "Gnat" },
   { "Kestrel" },
   { "Kestrel", "Gnat" },
   { "Kestrel", "Gnat", "Gnat" },
}
-- The most dangerous an ambush may be: moderate (2).
local MOST = 2
-- Foes this near the pilot are in the fight the ambush would join (the
-- crews of a den, a band already closing): a raider's hunting reach.
local IN_THE_FIGHT = 4000
-- Seconds from arrival to the warning, and from the warning to the raiders.
local WARN_AFTER   = 2
local POUNCE_AFTER = 5
-- How far from the pilot they appear: some twelve seconds of a Kestrel's
-- flight, more than twice the reach of any raider's guns.
local DISTANCE = 4500

function create()
   hook.timer( WARN_AFTER, "warn" )
   hook.jumpout( "gone" )
   hook.land( "gone" )
end

function warn()
   -- A job's quarry waits for the pilot here (a wanted raider, a band to
   -- sweep): the pilot came for that fight, as its offer weighed it, and
   -- the raiders leave the pilot to it.  The quarry may be far off by
   -- now: a ship comes out of a jump fast and is carried well past where
   -- the quarry showed itself.
   if #danger.quarries() > 0 then
      evt.finish( false )
      return
   end
   -- Sized when they are heard: the wing has come in with the pilot by
   -- then, and so has whatever is already on the pilot's tail.
   band = danger.strongest( BANDS, MOST, danger.foesNear( IN_THE_FIGHT ) )
   if band == nil then
      evt.finish( false )
      return
   end
   player.msg( _( "#rEngine flares in the dust: raiders closing in! Land or jump out before they arrive." ) )
   hook.timer( POUNCE_AFTER, "pounce" )
end

function pounce()
   left = 0
   local from = player.pos() + vec2.newP( DISTANCE, rnd.rnd() * 360 )
   for i, ship in ipairs( band ) do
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
