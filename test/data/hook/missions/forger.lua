--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Forger">
 <avail><location>None</location></avail>
</mission>
--]]
-- Puts values of its own where the engine keeps its handle of the mission,
-- then calls the mission module: each call must refuse, never follow them.
local log = require "trace"

function create()
   local forged = {
      time.fromnumber( 0x414141414140 ), -- as many bytes as a pointer
      vec2.new( 1, 2 ),
      data.new( 2, "number" ),
   }
   for _, v in ipairs( forged ) do
      __misn = v
      local ok = pcall( misn.setTitle, "forged" )
      log( ok and "followed" or "refused" )
   end
end
