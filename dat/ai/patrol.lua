--[[
   A patrol: flies from waypoint to waypoint, engages any enemy of its
   faction that comes into sensor range and answers calls for help.
--]]
local common = require "ai.lib.common"

common.defaults()
mem.aggressive = true
mem.helps      = true
mem.enemyclose = 3000
mem.fleehits   = 60
mem.legs       = 0

control_rate = 2

function create()
   mem.legs = 4 + rnd.rnd( 0, 4 )
end

function control()
   common.forget()
   local task = ai.taskname()
   if task == "attack" or task == "runaway" then
      return
   end
   local enemy = common.enemyclose()
   if enemy ~= nil then
      common.fight( enemy, mem.enemyclose * 1.5 )
      return
   end
   if task ~= nil then
      return
   end
   -- After its rounds the patrol goes home or on to the next system.
   if mem.legs <= 0 then
      if common.leave() then
         return
      end
   end
   mem.legs = mem.legs - 1
   ai.pushtask( "moveto", { pos = common.waypoint() } )
end

function control_manual()
end

function refuel()
end

function attacked( attacker )
   common.attacked( attacker )
end

function distress( distressed, attacker )
   common.distress( distressed, attacker )
end
