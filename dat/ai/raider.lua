--[[
   A raider: prowls the system for prey, preferring ships smaller and weaker
   than itself (traders above all, and the player when hostile to it), and
   breaks off to escape once it has taken a beating.
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.aggressive = true
mem.enemyclose = 4000
mem.fleehits   = 20
mem.safe       = 5000

control_rate = 2

-- The best victim in range: light, weak and poorly armed beats near.
local function prey()
   local t = common.unbribed( ai.getenemy_heuristic( 0.8, 0.8, 0.8, 3e6 ) )
   if t ~= nil and ai.dist( t ) <= mem.enemyclose then
      return t
   end
   return nil
end

function create()
   comm.setup( "raider" )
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
   if task == "attack" then
      -- A raider that has been beaten up leaves the system to lick its wounds.
      if mem.hits >= mem.fleehits then
         ai.poptask()
         common.leave( "jump" )
      end
      return
   end
   local t = prey()
   if t ~= nil then
      if task ~= nil then
         ai.poptask()
      end
      common.fight( t, mem.enemyclose * 1.5 )
      return
   end
   if task == nil then
      ai.pushtask( "moveto", { pos = common.waypoint() } )
   end
end
