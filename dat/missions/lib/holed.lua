--[[
   A raider whose ship a Concord patrol shot up, out again before it is
   mended: his drive is holed (per cent of its speed, turn and thrust
   lost) and so is his plating (per cent of his armour left).  He can no
   longer dance round a pilot's forward guns as his kind do, and a pilot
   new to fighting, who looks up from the controls twice a second, still
   brings him down.

   holed.leave( p ) leaves the raider p so, as he comes into the system.

   holed.leaveAs( p, entry ) leaves p so when the entry of a band it was
   made from (below) says it is holed.

   holed.is( p ) tells whether the pilot p flies so.

   holed.band( band ) is a band (a list of ship names) as the pilot meets
   it with every ship holed: a list of { ship = name, holed = true }, the
   form the danger helper weighs.

   holed.WORTH is the share of a ship's worth in a fight that is left to
   it holed.
--]]
local holed = {}

local DRIVE  = 30
local ARMOUR = 50

-- Half his plating and a slow drive leave a raider some seven tenths of
-- what he was worth: a holed Gnat is a fight a Skiff wins easily, a holed
-- Kestrel still one it cannot stand.
holed.WORTH = 0.7

function holed.leave( p )
   p:intrinsicSet( { speed_mod = -DRIVE, turn_mod = -DRIVE, thrust_mod = -DRIVE } )
   p:setHealth( ARMOUR, 100 )
end

function holed.leaveAs( p, entry )
   if type( entry ) == "table" and entry.holed then
      holed.leave( p )
   end
end

function holed.is( p )
   -- Read back as a percentage from the multiplier it was stored as.
   return p:intrinsicGet( "speed_mod" ) <= 1 - DRIVE
end

function holed.band( band )
   local out = {}
   for i, name in ipairs( band ) do
      out[i] = { ship = name, holed = true }
   end
   return out
end

return holed
