--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Failing">
 <trigger>none</trigger>
</event>
--]]
-- Its create fails after it set a hook: nothing of it may stay behind.
local log = require "trace"

function create()
   hook.custom( "ping", "onping" )
   error( "cannot start" )
end

function onping()
   log( "failing still runs" )
end
