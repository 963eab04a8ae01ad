--[[
   Passenger liners and yachts: they go about their business between
   planets and jumps and never fire a shot, even when hit; they run and call
   for help instead.
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.defend      = false
mem.fleehits    = 1
mem.distressmsg = "Civilian vessel under fire! Help us!"
mem.safe        = 5000

control_rate = 2

function create()
   comm.setup( "civilian" )
end

-- Mostly landing: civilians are on their way home or to a holiday.
function control()
   local me = ai.pilot()
   comm.refresh( me )
   if common.escorting( me ) then
      return
   end
   common.travel( 0.8 )
end

-- Civilians never strike back, whoever shoots.
function attacked( attacker )
   common.flee( attacker )
end
