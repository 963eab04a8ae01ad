--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Claimer">
 <trigger>none</trigger>
 <priority>90</priority>
</event>
--]]
-- Claims the current system, so its "land" hook runs before the others.
local log = require "trace"

function create()
   log( "free:" .. tostring( evt.claim( Beta, true ) ) )
   log( "claim:" .. tostring( evt.claim( { Beta, "crate" } ) ) )
   hook.land( "onland" )
end

function onland()
   log( "claimer" )
end
