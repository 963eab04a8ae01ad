--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Inspector">
 <trigger>none</trigger>
</event>
--]]
-- Reports what its environment holds.
local inspect = require "modules"

function create()
   inspect( _G, "evt", "misn" )
end
