--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Crowd">
 <trigger>enter</trigger>
 <chance>100</chance>
</event>
--]]
-- Not unique: every trigger starts another copy.
local log = require "trace"

function create()
   log( "crowd" )
   hook.timer( 0, "ontimer" )
end

function ontimer()
   log( "crowdtimer" )
end
