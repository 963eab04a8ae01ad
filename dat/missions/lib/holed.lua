--[[
   A raider whose ship a Concord patrol shot up, out again before it is
   mended: his drive is holed (per cent of its speed, turn and thrust
   lost) and so is his plating (per cent of his armour left).  He can no
   longer dance round a pilot's forward guns as his kind do, and a pilot
   new to fighting, who looks up from the controls twice a second, still
   brings him down.

   holed.leave( p ) leaves the raider p so, as he comes into the system.
--]]
local holed = {}

local DRIVE  = 30
local ARMOUR = 50

function holed.leave( p )
   p:intrinsicSet( { speed_mod = -DRIVE, turn_mod = -DRIVE, thrust_mod = -DRIVE } )
   p:setHealth( ARMOUR, 100 )
end

return holed
