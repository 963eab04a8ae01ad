--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Frontier Fever">
 <trigger>land</trigger>
 <cond>not player.evtActive("Frontier Fever") and planet.cur() ~= planet.get("Brannock")</cond>
 <chance>20</chance>
 <flags><unique/></flags>
 <notes>The news wires report a fever on Brannock; the first pilot to sell medigel there gets a bonus from the Concord's relief fund.</notes>
</event>
--]]
-- A fever at the frontier: the news asks for medigel, the Concord pays a bonus.
local fmt = require "fmt"
local jobs = require "jobs"

local BONUS  = 30000
local TONNES = 5

local headline = _( "Fever on Brannock" )
local story = _( "A fever has broken out among the settlers of Brannock. The Concord's relief fund pays a bonus to the first pilot who sells medigel on Brannock." )

function create()
   outpost = planet.get( "Brannock" )
   local now = time.get()
   -- On the wire every port hears: a bar shows its own faction's wire
   -- beside it, and would show the story twice.
   news.add( "Generic", headline, story, now + time.create( 0, 30, 0 ), now )
   player.msg( _( "#oThe news wires report a fever on Brannock. Medigel is wanted there." ) )
   evt.save( true )
   hook.comm_sell( "sold" )
   hook.date( time.create( 0, 30, 0 ), "expired" )
end

function sold( commodity, quantity )
   if planet.cur() ~= outpost or commodity ~= "Medigel" or quantity < TONNES then
      return
   end
   faction.modPlayer( "Kelvar Concord", 2 )
   jobs.pay( BONUS, headline, string.format(
      _( "The relief fund pays a bonus of %s for the medigel." ), fmt.credits( BONUS ) ) )
   evt.finish( true )
end

function expired()
   evt.finish( false )
end
