--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Welcome to the Reach">
 <trigger>load</trigger>
 <chance>100</chance>
 <flags><unique/></flags>
 <notes>Greets a new pilot once, on the first safe frame of a new game.</notes>
</event>
--]]
-- A new pilot's first moment in Kelvar Reach.

local welcome_text = _( "#oWelcome to Kelvar Reach, pilot. Land at a spaceport to find work in its mission computer." )

function create()
   hook.safe( "welcome" )
end

function welcome()
   player.msg( welcome_text )
   evt.finish( true )
end
