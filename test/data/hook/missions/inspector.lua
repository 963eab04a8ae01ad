--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Inspector">
 <avail><location>None</location></avail>
</mission>
--]]
-- Accepts itself and reports what its environment holds.
local inspect = require "modules"

function create()
   misn.accept()
   inspect( _G, "misn", "evt" )
end
