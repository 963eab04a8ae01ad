--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Lander">
 <trigger>none</trigger>
</event>
--]]
local log = require "trace"

function create()
   hook.land( "onland" )
   log( "taken:" .. tostring( evt.claim( "crate" ) ) )
end

function onland()
   log( "lander" )
end
