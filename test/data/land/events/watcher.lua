--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Land Watcher">
 <trigger>land</trigger>
 <chance>100</chance>
</event>
--]]
-- Writes the take-off hooks it sees, in order, into the variable "seen".
local function note( what )
   var.push( "seen", ( var.peek( "seen" ) or "" ) .. what .. ( player.isLanded() and "L" or "S" ) .. ";" )
end

function create()
   hook.takeoff( "ontakeoff" )
   hook.enter( "onenter" )
end

function ontakeoff()
   note( "takeoff" )
end

function onenter()
   note( "enter" )
   evt.finish( false )
end
