--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Freight Contract">
 <avail>
  <location>Computer</location>
  <chance>70</chance>
  <priority>55</priority>
 </avail>
 <notes>A load of crates for another port, paid on delivery if it arrives before the deadline. Late freight is refused and the contract lapses.</notes>
</mission>
--]]
local fmt = require "fmt"
local jobs = require "jobs"
-- Haul sealed crates to another port before the consignee's deadline.

local CARGO_NAME = _( "Sealed Crates" )
local CARGO_DESC = _( "Bonded crates under a consignee's seal. Their contents are none of your business." )

function create()
   dest_planet, dest_system = jobs.destination()
   if dest_planet == nil then
      misn.finish( false )
   end
   jumps    = system.cur():jumpDist( dest_system, false, true ) or 0
   tonnes   = rnd.rnd( 8, 20 )
   reward   = 20000 + 1500 * tonnes + 12000 * jumps
   -- Two periods a jump and three to spare: enough for a pilot who does not dawdle.
   deadline = time.get() + time.create( 0, 2 * jumps + 3, 0 )

   misn.setTitle( string.format( _( "Freight: %s to %s" ), fmt.mass( tonnes ), dest_planet:name() ) )
   misn.setDesc( string.format(
      _( "%s of sealed crates must reach %s in the %s system before %s. Late freight is refused at the dock." ),
      fmt.mass( tonnes ), dest_planet:name(), dest_system:name(), deadline:str() ) )
   misn.setReward( fmt.credits( reward ) )
   offer_marker = misn.markerAdd( dest_system, "computer", dest_planet )
end

function accept()
   if player.pilot():cargoFree() < tonnes then
      tk.msg( _( "Not enough room" ), string.format(
         _( "You need %s of free cargo space for this contract." ), fmt.mass( tonnes ) ) )
      misn.finish()
   end
   if not misn.accept() then
      return
   end
   local crates = misn.cargoNew( CARGO_NAME, CARGO_DESC )
   cargo_id = misn.cargoAdd( crates, tonnes )
   misn.markerRm( offer_marker )
   jobs.markPort( dest_planet, dest_system )
   misn.osdCreate( _( "Freight Contract" ), {
      string.format( _( "Deliver %s of crates to %s (%s)" ), fmt.mass( tonnes ), dest_planet:name(), dest_system:name() ),
      string.format( _( "Before %s" ), deadline:str() ),
   } )
   hook.land( "land" )
   hook.date( time.create( 0, 0, 1000 ), "tick" )
end

function tick()
   if time.get() > deadline then
      player.msg( string.format( _( "#rThe freight contract to %s has lapsed." ), dest_planet:name() ) )
      misn.cargoRm( cargo_id )
      misn.finish( false )
   end
end

function land()
   if planet.cur() ~= dest_planet then
      return
   end
   misn.cargoRm( cargo_id )
   faction.modPlayer( "Free Traders", 1 )
   jobs.pay( reward, _( "Freight Contract" ), string.format(
      _( "The crates are signed for at %s. You are paid %s." ), dest_planet:name(), fmt.credits( reward ) ) )
   misn.finish( true )
end

function abort()
   misn.cargoRm( cargo_id )
end
