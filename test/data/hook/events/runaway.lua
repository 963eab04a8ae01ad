--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Runaway">
 <trigger>none</trigger>
</event>
--]]
-- A create that never returns, and a hook that never returns: each call is
-- stopped at its instruction budget and the rest of the game goes on.
local log = require "trace"

function create()
   if kelv.cache().spin_create then
      while true do end
   end
   hook.custom( "spin", "onspin" )
   hook.custom( "ping", "onping" )
end

function onspin()
   log( "spin" )
   while true do end
end

function onping()
   log( "runaway alive" )
end
