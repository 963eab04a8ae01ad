--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Lantern Survey">
 <flags><unique/></flags>
 <avail>
  <location>Bar</location>
  <chance>100</chance>
  <planet>Oskar Yards</planet>
  <priority>40</priority>
 </avail>
 <notes>First of the Lantern Guild's chain: carry a survey beacon into the empty Quiet and hold station while it takes its readings. Leads to "Lost Surveyor" and, in the end, to Dawnmark Station.</notes>
</mission>
--]]
local fmt = require "fmt"
local jobs = require "jobs"
-- Hold station in the Quiet while a Lantern Guild beacon takes its readings.

local HOLD = 30 -- seconds on station

function create()
   quiet       = system.get( "Quiet" )
   home_planet = planet.get( "Oskar Yards" )
   home_system = system.get( "Oskar" )
   misn.setNPC( _( "Lantern Scholar" ), "lantern_scholar.webp",
      _( "A scholar of the Lantern Guild, surrounded by charts of the empty Quiet." ) )
   misn.setTitle( _( "Lantern Survey" ) )
   misn.setDesc( _( "Carry a Lantern Guild survey beacon into the Quiet and hold station there while it reads the void." ) )
   reward = 45000
   misn.setReward( fmt.credits( reward ) )
end

function accept()
   if not tk.yesno( _( "Lantern Survey" ), _( "\"Nobody goes to the Quiet, and that is why the Guild wants it read. Take our beacon there, keep it still for half a minute, bring it back. Will you?\"" ) ) then
      misn.finish()
   end
   if not misn.accept() then
      return
   end
   local beacon = misn.cargoNew( _( "Survey Beacon" ), _( "A Lantern Guild beacon humming quietly to itself." ) )
   cargo_id = misn.cargoAdd( beacon, 1 )
   marker = misn.markerAdd( quiet, "plot" )
   misn.osdCreate( _( "Lantern Survey" ), {
      _( "Fly to the Quiet" ),
      string.format( n_( "Hold station for %d second", "Hold station for %d seconds", HOLD ), HOLD ),
      string.format( _( "Return the beacon to %s" ), home_planet:name() ),
   } )
   hook.enter( "enter" )
end

function enter()
   if done_reading or system.cur() ~= quiet then
      return
   end
   misn.osdActive( 2 )
   player.msg( _( "#oThe beacon wakes and starts its readings. Stay in the system." ) )
   -- A pilot who jumped out and back starts the count again.
   hook.rm( reading_timer )
   reading_timer = hook.timer( HOLD, "readings" )
end

function readings()
   if system.cur() ~= quiet then
      return
   end
   done_reading = true
   misn.osdActive( 3 )
   misn.markerMove( marker, home_system, home_planet )
   player.msg( string.format( _( "#oReadings complete. Bring the beacon back to %s." ), home_planet:name() ) )
   hook.land( "land" )
end

function land()
   if planet.cur() ~= home_planet then
      return
   end
   misn.cargoRm( cargo_id )
   faction.modPlayer( "Lantern Guild", 3 )
   shiplog.create( "lantern", _( "Lantern Guild" ) )
   shiplog.append( "lantern", _( "Carried a Lantern Guild survey beacon into the Quiet. The Guild is curious about the empty system." ) )
   jobs.pay( reward, _( "Lantern Survey" ), string.format(
      _( "The Guild pays %s for the readings." ), fmt.credits( reward ) ) )
   misn.finish( true )
end

function abort()
   misn.cargoRm( cargo_id )
end
