--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Offered">
 <avail>
  <location>Computer</location>
  <chance>300</chance>
  <priority>10</priority>
 </avail>
</mission>
--]]
-- Offered three times on the computer; never accepts in create.
local log = require "trace"

function create()
   log( "offer" )
   log( "hook=" .. tostring( hook.land( "onland" ) ) )
end

function accept()
   if misn.accept() then
      log( "took" )
   end
   error( "after accept" )
end
