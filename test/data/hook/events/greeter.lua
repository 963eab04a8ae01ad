--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Greeter">
 <trigger>load</trigger>
 <chance>100</chance>
 <flags><unique/></flags>
</event>
--]]
-- Saved with the game; listens on "ping" and ends on "stop".
local log = require "trace"

function create()
   evt.save()
   greeting = "hello"
   log( "greet" )
   hook.custom( "ping", "onping" )
   hook.custom( "stop", "onstop" )
   hook.custom( "boom", "onboom" )
   hook.date( time.fromnumber( 1000 ), "ondate", "d" )
end

function onping()
   log( "evping:" .. greeting )
end

function ondate( arg )
   log( "date:" .. arg )
end

function onboom()
   log( "evboom" )
   error( "kaboom" )
end

function onstop()
   log( "evstop" )
   evt.finish( true )
end
