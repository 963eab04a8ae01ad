--[[
   A merchant: crosses the system to land or to jump on, never looks for a
   fight, runs and calls for help when shot at.
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.defend      = false
mem.distressmsg = "Under attack! Requesting assistance!"
mem.safe        = 4000

control_rate = 2

function create()
   comm.setup( "trader" )
end

-- Idle traders pick a way out; a finished run starts the next one.
function control()
   local me = ai.pilot()
   comm.refresh( me )
   if common.escorting( me ) then
      return
   end
   common.travel( 0.6 )
end
