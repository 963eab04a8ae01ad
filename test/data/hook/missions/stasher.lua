--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Stasher">
 <avail><location>None</location></avail>
</mission>
--]]
-- The first copy keeps its own mission handle in the table every script
-- shares (accepted first when kelv.cache().accept is set); a later copy puts
-- that handle in place of its own and calls the mission module with it.
local log = require "trace"

function create()
   local c = kelv.cache()
   if c.handle == nil then
      if c.accept then
         misn.accept()
         misn.setTitle( "kept" )
      end
      c.handle = __misn
      return
   end
   __misn = c.handle
   local ok = pcall( misn.setTitle, "stolen" )
   log( ok and "followed" or "refused" )
end
