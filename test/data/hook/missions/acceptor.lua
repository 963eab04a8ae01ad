--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Acceptor">
 <flags><unique/></flags>
 <avail><location>None</location></avail>
</mission>
--]]
-- Accepts itself at once and listens on a few stacks.
local log = require "trace"

function create()
   kept = 5
   box = { __save = true, 1, 2 }
   log( "create" )
   if misn.accept() then
      log( "accepted" )
   end
   misn.setTitle( "Acceptor title" )
   hook.custom( "ping", "onping", "arg" )
   hook.custom( "stop", "onstop" )
   hook.custom( "boom", "onboom" )
   hook.custom( "nest", "onnest" )
end

function onping( a, arg )
   log( "ping:" .. tostring( a ) .. ":" .. tostring( arg ) )
end

function onboom()
   log( "boom" )
   error( "kaboom" )
end

-- A hook made by a hook function does not run in the same raise.
function onnest()
   log( "nest" )
   hook.custom( "nest", "onnest" )
end

function onstop()
   log( "stop" )
   misn.finish( true )
end
