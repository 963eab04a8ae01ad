--[[
   Emergency Shield Burst: switched on, the capacitor empties into the
   shields; then it needs its cooldown before it can fire again.
--]]
local boost = 0.5 -- share of the shield restored by one burst

function init( p, po )
   mem = mem or {}
   mem.ready = true
end

function ontoggle( p, po, on )
   if not on then
      return false
   end
   if mem == nil or not mem.ready then
      return false
   end
   mem.ready = false
   return true, boost
end

function cooldown( p, po, done )
   if done and mem ~= nil then
      mem.ready = true
   end
end
