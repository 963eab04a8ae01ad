--[[
   A miner: flies out to a working spot away from the planets, drifts about
   there picking up what floats by, and after its shift goes home or on.
   It runs from trouble rather than fight.
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.defend      = false
mem.fleehits    = 3
mem.distressmsg = "Mining vessel under attack!"
mem.shift       = false

control_rate = 2

-- A spot well away from the planet it is chosen near.
local function workspot()
   local p = ai.rndplanet()
   local base = ( p ~= nil ) and p:pos() or vec2.new( 0, 0 )
   return base + vec2.newP( 1500 + rnd.rnd() * 1500, rnd.rnd() * 360 )
end

function create()
   comm.setup( "miner" )
end

function control()
   local me = ai.pilot()
   comm.refresh( me )
   if common.escorting( me ) then
      return
   end
   local task = common.busy()
   if task == "runaway" then
      return
   end
   -- Loose cargo nearby is worth a detour.
   if task == "loiter" and ai.subtaskname() == nil then
      local g = ai.getgatherable( 800 )
      if g ~= nil then
         local pos = ai.gatherablepos( g )
         if pos ~= nil then
            ai.pushsubtask( "moveto", { pos = pos } )
         end
      end
      return
   end
   if task ~= nil then
      return
   end
   if not mem.shift then
      mem.shift = true
      local spot = workspot()
      ai.pushtask( "loiter", { centre = spot, radius = 600, time = 40 + rnd.rnd() * 40 } )
      ai.pushtask( "moveto", { pos = spot } )
   else
      common.leave()
   end
end
