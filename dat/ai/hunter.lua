--[[
   A hunter: seeks out the hostiles of its faction wherever they are in the
   system and hunts them down; with nothing to hunt it sweeps the jumps and
   moves on.
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.aggressive = true
mem.helps      = true
mem.enemyclose = math.huge -- the whole system is its hunting ground
mem.fleehits   = 80

control_rate = 1

function create()
   comm.setup( "hunter" )
   mem.legs = 3 + rnd.rnd( 0, 2 )
end

-- The next jump to sweep, or any waypoint in a system without one.
local function sweep()
   local j = ai.rndhyptarget()
   return ( j ~= nil ) and j:pos() or common.waypoint()
end

function control()
   local me = ai.pilot()
   comm.refresh( me )
   if common.escorting( me ) then
      return
   end
   common.rounds( common.unbribed( ai.getenemy() ), sweep, "jump" )
end
