--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Dawnmark Station Opens">
 <trigger>land</trigger>
 <cond>player.misnDone("Lost Surveyor")</cond>
 <chance>100</chance>
 <flags><unique/></flags>
 <notes>Once the pilot has brought the Lantern Surveyor's crew home ("Lost Surveyor", the end of the Guild's chain), the Lantern Guild opens Dawnmark Station in the Quiet on the next landing; the news wires and the ship log tell of it.</notes>
</event>
--]]
-- The Lantern Guild lights a station in the empty Quiet.

local DIFF = "Dawnmark Station Opens"
local headline = _("Dawnmark Station Opens in the Quiet")
local story = _("The Lantern Guild has towed a survey platform into the Quiet and opened it to all pilots. Dawnmark Station offers fuel, a bar and a market, and a new express lane to Lumen.")
local log_title = _("Dawnmark Station")
local log_entry = _("The Lantern Guild opened Dawnmark Station in the Quiet, with an express lane to Lumen. Worth a visit.")

function create()
   diff.apply( DIFF )
   local now = time.get()
   local lasts = time.create( 0, 40, 0 )
   -- On the wire every port hears: a bar shows its own faction's wire
   -- beside it, and would show the story twice.
   news.add( "Generic", headline, story, now + lasts, now )
   shiplog.create( "dawnmark", log_title )
   shiplog.append( "dawnmark", log_entry )
   evt.finish( true )
end
