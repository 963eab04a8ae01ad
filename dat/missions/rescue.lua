--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Lost Surveyor">
 <flags><unique/></flags>
 <avail>
  <location>Bar</location>
  <chance>100</chance>
  <planet>Oskar Yards</planet>
  <done>Lantern Survey</done>
  <priority>40</priority>
 </avail>
 <notes>The Guild's own survey ship went dark in the Quiet. Board the disabled ship, take off its crew and bring them home; the Guild then opens Dawnmark Station.</notes>
</mission>
--]]
local fmt = require "fmt"
local jobs = require "jobs"
-- Board a disabled Lantern Guild ship in the Quiet and bring its crew home.

function create()
   quiet       = system.get( "Quiet" )
   home_planet = planet.get( "Oskar Yards" )
   home_system = system.get( "Oskar" )
   misn.setNPC( _( "Lantern Navigator" ), "lantern_navigator.webp",
      _( "A Lantern Guild navigator keeps glancing at a silent comm unit." ) )
   misn.setTitle( _( "Lost Surveyor" ) )
   misn.setDesc( _( "The Guild's survey ship went dark in the Quiet. Find it, board it and bring its crew back to Oskar Yards." ) )
   reward = 70000
   misn.setReward( fmt.credits( reward ) )
end

function accept()
   if not tk.yesno( _( "Lost Surveyor" ), _( "\"After your readings we sent our own ship to the Quiet. It stopped talking two days ago. Its crew is four people I would like to see again. Will you go?\"" ) ) then
      misn.finish()
   end
   if not misn.accept() then
      return
   end
   marker = misn.markerAdd( quiet, "plot" )
   misn.osdCreate( _( "Lost Surveyor" ), {
      _( "Find the survey ship in the Quiet" ),
      _( "Board it and take off its crew" ),
      string.format( _( "Bring the crew to %s" ), home_planet:name() ),
   } )
   hook.enter( "enter" )
end

function enter()
   if rescued or system.cur() ~= quiet then
      return
   end
   local pos = player.pos() + vec2.newP( 2500, rnd.rnd() * 360 )
   wreck = pilot.add( "Aerie", "Lantern Guild", pos, _( "Lantern Surveyor" ), { ai = "idle" } )
   wreck:disable()
   wreck:setInvincible( true )
   wreck:setVisplayer( true )
   wreck:setHilight( true )
   hook.pilot( wreck, "board", "boarded" )
   misn.osdActive( 2 )
   player.msg( _( "#oA dark hull drifts on your sensors: the Lantern Surveyor." ) )
end

function boarded()
   rescued = true
   local crew = misn.cargoNew( _( "Rescued Crew" ), _( "Four cold and grateful Lantern Guild surveyors." ) )
   cargo_id = misn.cargoAdd( crew, 1 )
   player.msg( _( "#oThe surveyors climb aboard, shaken but alive." ) )
   player.unboard()
   misn.osdActive( 3 )
   misn.markerMove( marker, home_system, home_planet )
   hook.land( "land" )
end

function land()
   if planet.cur() ~= home_planet then
      return
   end
   misn.cargoRm( cargo_id )
   faction.modPlayer( "Lantern Guild", 5 )
   shiplog.create( "lantern", _( "Lantern Guild" ) )
   shiplog.append( "lantern", _( "Rescued the crew of the Lantern Surveyor from the Quiet. The Guild speaks of building a station there." ) )
   jobs.pay( reward, _( "Lost Surveyor" ), string.format(
      _( "The Guild pays %s and will not forget this." ), fmt.credits( reward ) ) )
   misn.finish( true )
end

function abort()
   if cargo_id ~= nil then
      misn.cargoRm( cargo_id )
   end
end
