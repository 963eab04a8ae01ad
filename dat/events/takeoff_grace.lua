--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Take-off Grace">
 <trigger>load</trigger>
 <chance>100</chance>
 <notes>A loaded game (or a new one) is saved on its pad: the first departure from it is left in peace, so that neither a raider ambush nor the ships of a hostile port waiting at its pad can meet a pilot at the very take-off the save will bring them back to. The grace gives a pilot time to fly clear: it ends a minute after take-off, at the next landing or at the jump out.</notes>
</event>
--]]
-- Lives from a load until the first departure has had its chance to get
-- away; the enter events of that departure see it running (the raider
-- ambush waits for it).  Ships hostile to the pilot by their faction's
-- standing alone (a port's own crews, not a job's quarry) hold their fire
-- while it lasts, those that launch during it included, and turn on the
-- pilot again when it ends.

-- Seconds after take-off the grace lasts: time for a small ship to cross
-- the system from its pad to a jump point.
local GRACE = 60
-- How often ships arriving during the grace are looked over.
local LOOK_EVERY = 0.5

function create()
   hook.enter( "departed" )
   hook.land( "over" )
   hook.jumpout( "over" )
end

function departed()
   -- A second arrival (the pilot was carried on) is no take-off from the pad.
   if calmed ~= nil then
      over()
      return
   end
   calmed = {}
   calm()
   hook.timer( GRACE, "over" )
end

-- Whether a ship would fire on the pilot only because of its faction's
-- standing: one a job set on the pilot keeps its orders.
local function hostile_by_standing( p )
   return p:hostile() and not p:flags().hostile
end

function calm()
   local pp = player.pilot()
   for _i, p in ipairs( pilot.get() ) do
      if p ~= pp and p:exists() and hostile_by_standing( p ) then
         p:setHostile( false )
         -- One already coming for the pilot breaks off.
         if p:target() == pp then
            p:taskClear()
         end
         calmed[ #calmed + 1 ] = p
      end
   end
   hook.timer( LOOK_EVERY, "calm" )
end

-- Whether a ship calmed by the grace is still as the grace left it: not
-- made a friend since, and of a faction still the pilot's enemy.
local function still_calmed( p, player_faction )
   if not p:exists() or p:hostile() then
      return false
   end
   local f = p:flags()
   return f.bribed and not f.friendly and not f.hostile
      and p:faction():areEnemies( player_faction )
end

function over()
   local player_faction = faction.get( "Player" )
   for _i, p in ipairs( calmed or {} ) do
      if still_calmed( p, player_faction ) then
         p:setHostile( true )
      end
   end
   evt.finish( true )
end
