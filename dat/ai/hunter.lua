--[[
   A hunter: seeks out the hostiles of its faction wherever they are in the
   system and hunts them down; with nothing to hunt it sweeps the jumps and
   moves on.
--]]
local common = require "ai.lib.common"

common.defaults()
mem.aggressive = true
mem.helps      = true
mem.enemyclose = math.huge -- the whole system is its hunting ground
mem.fleehits   = 80
mem.sweeps     = 0

control_rate = 1

function create()
   mem.sweeps = 3 + rnd.rnd( 0, 2 )
end

function control()
   common.forget()
   local task = ai.taskname()
   if task == "attack" or task == "runaway" then
      return
   end
   local enemy = ai.getenemy()
   if enemy ~= nil then
      if task ~= nil then
         ai.poptask()
      end
      common.fight( enemy )
      return
   end
   if task ~= nil then
      return
   end
   if mem.sweeps <= 0 and common.leave( "jump" ) then
      return
   end
   mem.sweeps = mem.sweeps - 1
   local j = ai.rndhyptarget()
   local pos = ( j ~= nil ) and j:pos() or common.waypoint()
   ai.pushtask( "moveto", { pos = pos } )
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
