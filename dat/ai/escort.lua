--[[
   A fighter or hired escort: keeps station on its leader and fights what
   the leader fights.  Left alone, it heads for the nearest way out.

   The leader's orders arrive as AI messages (from the escort keys and the
   communication window) and hold until they are done or cleared:

      e_attack (target)   fight that ship until it is gone
      e_hold              keep formation and fight nothing, not even back
      e_return            fly back to the leader; a fighter docks into its bay
      e_clear             forget the order and escort as usual
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.aggressive = true
mem.enemyclose = 2000

control_rate = 1

-- Within this of the goal a returning ship stops pushing towards it.
local DOCK_SLACK = 10

function create()
   comm.setup( "escort" )
end

-- Drops every task, so that a new order starts from nothing.
local function cleartasks()
   while ai.taskname() ~= nil do
      ai.poptask()
   end
end

local orders = {}

function orders.e_attack( target )
   if target == nil or not target:exists() then
      return
   end
   mem.order = "attack"
   cleartasks()
   ai.pushtask( "attack", { target = target } )
end

function orders.e_hold()
   mem.order = "hold"
   cleartasks()
end

function orders.e_return()
   mem.order = "return"
   cleartasks()
end

function orders.e_clear()
   mem.order = nil
   cleartasks()
end

-- Carries out the orders the leader sent since the last think; others' are ignored.
local function obey( leader )
   for _i, msg in ipairs( ai.messages() ) do
      local sender, order, data = msg[1], msg[2], msg[3]
      local fn = orders[ order ]
      if fn ~= nil and leader ~= nil and sender == leader then
         fn( data )
      end
   end
end

-- Flies onto the leader, matches its course and docks when it can (a
-- fighter into its bay; a hired escort simply stays alongside).
function dock( data )
   local l = data.leader
   if not l:exists() then
      ai.poptask()
      return
   end
   local goal = ai.follow_accurate( l, 0, 0, 1, 2 )
   local off  = ai.face( goal )
   if ai.dist( goal ) > DOCK_SLACK and off < 10 then
      ai.accel()
   end
   ai.dock( l )
end

-- Keeps the standing order going; false once there is none (any more).
local function follow_order( leader )
   if mem.order == "attack" then
      if ai.taskname() == "attack" then
         return true
      end
      -- The target is gone: back to escorting.
      mem.order = nil
      return false
   end
   if mem.order == nil then
      return false
   end
   if leader == nil or not leader:exists() then
      mem.order = nil
      return false
   end
   local want = ( mem.order == "hold" ) and "escort" or "dock"
   if ai.taskname() ~= want then
      cleartasks()
      ai.pushtask( want, { leader = leader } )
   end
   return true
end

function control()
   local me = ai.pilot()
   comm.refresh( me )
   local leader = me:leader()
   obey( leader )
   if follow_order( leader ) or common.escorting( me ) then
      return
   end
   if ai.taskname() == nil then
      common.leave( "land" )
   end
end

-- Holding or returning, a hit does not break formation.
function attacked( attacker )
   if mem.order == "hold" or mem.order == "return" then
      return
   end
   common.attacked( attacker )
end
