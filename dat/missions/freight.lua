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

-- Game seconds in a period.
local PERIOD = 100000
-- The flying the consignee allows after each take-off and each jump: a
-- small ship's crossing from a jump point to a port or to the next jump,
-- and a short fight on the way.
local FLYING = PERIOD / 2
-- What the deadline leaves beside the way itself: one other short job on
-- the way, such as a bounty in the next system, paid at a port (two
-- jumps, there and back, and one more take-off).
local SPARE_JUMPS    = 2
local SPARE_TAKEOFFS = 1

-- What a take-off and a jump cost the pilot's ship in game seconds: a
-- period each for a ship without a stat that shortens them.
local function costs()
   local pp = player.pilot()
   if pp == nil or not pp:exists() then
      return PERIOD, PERIOD
   end
   return math.floor( PERIOD * pp:shipstat( "land_delay", true ) ), pp:stats().jump_delay
end

local function takeoffs( n )
   return string.format( n_( "%d take-off", "%d take-offs", n ), n )
end

local function jump_count( n )
   if n == 0 then
      return _( "no jump" )
   end
   return string.format( n_( "%d jump", "%d jumps", n ), n )
end

function create()
   dest_planet, dest_system = jobs.destination()
   if dest_planet == nil then
      misn.finish( false )
   end
   jumps    = system.cur():jumpDist( dest_system, false, true ) or 0
   tonnes   = rnd.rnd( 8, 20 )
   reward   = 20000 + 1500 * tonnes + 12000 * jumps
   -- The way there (one take-off and its jumps) and the spare, each
   -- take-off and jump with its flying after it.
   local takeoff, jump = costs()
   local allow_takeoffs = 1 + SPARE_TAKEOFFS
   local allow_jumps    = jumps + SPARE_JUMPS
   deadline = time.get() + time.create( 0, 0, allow_takeoffs * ( takeoff + FLYING ) + allow_jumps * ( jump + FLYING ) )

   misn.setTitle( string.format( _( "Freight: %s to %s" ), fmt.mass( tonnes ), dest_planet:name() ) )
   misn.setDesc( string.format(
      _( "%s of sealed crates must reach %s in the %s system before %s: time for %s and %s, with the flying after each. The way there takes %s and %s. Late freight is refused at the dock." ),
      fmt.mass( tonnes ), dest_planet:name(), dest_system:name(), deadline:str(),
      takeoffs( allow_takeoffs ), jump_count( allow_jumps ), takeoffs( 1 ), jump_count( jumps ) ) )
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
