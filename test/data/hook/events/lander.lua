--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Lander">
 <trigger>none</trigger>
</event>
--]]
local function log( s )
   local c = kelv.cache()
   c.log = ( c.log or "" ) .. s .. ";"
end

function create()
   hook.land( "onland" )
   log( "taken:" .. tostring( evt.claim( "crate" ) ) )
end

function onland()
   log( "lander" )
end
