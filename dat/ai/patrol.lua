--[[
   A patrol: flies from waypoint to waypoint, engages any enemy of its
   faction that comes into sensor range and answers calls for help.
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.aggressive = true
mem.helps      = true
mem.enemyclose = 3000
mem.fleehits   = 60

control_rate = 2

function create()
   comm.setup( "patrol" )
   mem.legs = 4 + rnd.rnd( 0, 4 )
end

-- After its rounds the patrol goes home or on to the next system.
function control()
   local me = ai.pilot()
   comm.refresh( me )
   if common.escorting( me ) then
      return
   end
   common.rounds( common.enemyclose(), common.waypoint )
end
