--[[
   A fighter or hired escort: keeps station on its leader and fights what
   the leader fights.  Left alone, it heads for the nearest way out.
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.aggressive = true
mem.enemyclose = 2000

control_rate = 1

function create()
   comm.setup( "escort" )
end

function control()
   comm.refresh()
   if common.escorting() then
      return
   end
   if ai.taskname() == nil then
      common.leave( "land" )
   end
end
