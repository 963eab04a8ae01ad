--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Welcome to the Reach">
 <trigger>load</trigger>
 <chance>100</chance>
 <flags><unique/></flags>
 <notes>Greets a new pilot once, on the first safe frame of a new game, and puts the lanes out of the home system on the star map.</notes>
</event>
--]]
-- A new pilot's first moment in Kelvar Reach.

local welcome_text = _( "#oWelcome to Kelvar Reach, pilot. Land at a spaceport to find work in its mission computer." )
local chart_text = _( "#oYour home lanes are on the star map; outfitters sell charts of the wider Reach." )

function create()
   hook.safe( "welcome" )
end

-- Every pilot born here knows the lanes out of the home system, and where
-- they lead; hidden lanes stay hidden.
local function chart_home()
   for _i, j in ipairs( system.cur():jumps() ) do
      if not j:hidden() then
         j:setKnown( true )
         j:dest():setKnown( true )
      end
   end
end

function welcome()
   chart_home()
   player.msg( welcome_text )
   player.msg( chart_text )
   evt.finish( true )
end
