--[[
   A fighter or hired escort: keeps station on its leader and fights what
   threatens the leader.  Left alone, it heads for the nearest way out.

   The leader's orders arrive as AI messages (from the escort keys and the
   communication window) and hold until they are done or cleared:

      e_attack (target)   fight that ship until it is gone
      e_hold              keep formation and fight nothing, not even back
      e_return            fly back to the leader; a fighter docks into its bay
      e_clear             forget the order and escort as usual

   Without an order an escort picks its own fights, and picks them as a wing
   pilot does: the ship the leader is shooting at, then whatever is shooting
   at the leader or at itself, and nothing far from the leader.  Hurt, it
   breaks off, runs for the leader's side with its afterburner (weaving, so
   a pursuer's aim is spoiled), keeps the leader between itself and the
   pursuer, and comes back into the fight once its shield has recovered.
--]]
local common = require "ai.lib.common"
local comm   = require "ai.lib.comm"

common.defaults()
mem.aggressive = true
mem.enemyclose = 2000
-- Fights are picked among enemies this near the leader, and one that drifts
-- farther from the leader than guard * 1.5 is left to go.
mem.guard      = 2000
-- Breaks off when the shield falls below breakshield (percent), or, once the
-- armour is below armourwary, below wary; returns at rejoin, or rejoinwary.
mem.breakshield = 30
mem.armourwary  = 60
mem.wary        = 60
mem.rejoin      = 75
mem.rejoinwary  = 95

control_rate = 1

-- Within this of the goal a returning ship stops pushing towards it.
local DOCK_SLACK = 10
-- The toggled weapon set holding afterburners.
local AFTERBURNER_SET = 2
-- A pursuer within this makes a breaking-off escort run and weave.
local PURSUIT = 1500
-- A new target must be this much better (in the score's units, about a
-- distance) before an escort leaves the one it is fighting.
local SWITCH_MARGIN = 500

function create()
   comm.setup( "escort" )
end

-- Drops every task, so that a new order starts from nothing.
local function cleartasks()
   while ai.taskname() ~= nil do
      ai.poptask()
   end
end

local function afterburner( on )
   if ai.hasafterburner() then
      ai.weapset( AFTERBURNER_SET, on )
   end
end

-- Whether the escort should be out of the fight: its shield is nearly gone,
-- or its armour has been hurt and the shield is no longer full enough to
-- stake it again.
local function hurt( me )
   local armour, shield = me:health()
   if armour < mem.armourwary then
      return shield < mem.wary
   end
   return shield < mem.breakshield
end

-- Whether the escort has recovered enough to fight again.
local function recovered( me )
   local armour, shield = me:health()
   if armour < mem.armourwary then
      return shield >= mem.rejoinwary
   end
   return shield >= mem.rejoin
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

--[[
   How much a wing pilot wants to fight t: lower is better, in units of
   distance.  The leader's own target comes first (two guns on one ship end
   a fight soonest), then ships shooting at the leader or at the escort,
   then the nearest; a ship already worn down is worth finishing.
--]]
local function threat_score( me, leader, t )
   local score = ai.dist( t )
   local aim   = t:target()
   if t == leader:target() then
      score = score - 1200
   end
   if aim == leader then
      score = score - 900
   elseif aim == me then
      score = score - 600
   end
   local armour, shield = t:health()
   return score - 4 * ( 200 - armour - shield )
end

-- The enemy of the leader most worth fighting, with its score; nil when
-- none is near the leader.
local function pick_threat( me, leader )
   local best, best_score
   for _i, t in ipairs( pilot.getHostiles( leader, mem.guard, true ) ) do
      t = common.unbribed( t )
      if t ~= nil and t ~= me and t:exists() and ai.isenemy( t ) then
         local s = threat_score( me, leader, t )
         if best == nil or s < best_score then
            best, best_score = t, s
         end
      end
   end
   return best, best_score
end

--[[
   Breaking off: runs for the far side of the leader from the nearest enemy,
   afterburner lit and weaving while one is close behind, and simply keeps
   formation once none is.  Ends when the shield has recovered (the caller
   then picks a fight again) or the leader is gone.
--]]
function fallback( data )
   local me = ai.pilot()
   local l  = data.leader
   if not l:exists() or recovered( me ) then
      afterburner( false )
      ai.poptask()
      return
   end
   local e = ai.getenemy()
   if e == nil or not e:exists() or ai.dist( e ) > PURSUIT then
      afterburner( false )
      escort( data )
      return
   end
   local lpos    = l:pos()
   local away    = lpos - e:pos()
   local _d, dir = away:polar()
   local goal    = lpos + vec2.newP( 400, dir )
   data.weave    = ( data.weave or 0 ) + 1
   local swing   = ( data.weave % 60 < 30 ) and 35 or -35
   local _g, gdir = ( goal - ai.pilot():pos() ):polar()
   -- Weaving only while the chaser is close: a steady offset from afar
   -- would only carry her round the leader instead of to the guns beside it.
   if ai.dist( goal ) > 300 and ai.dist( e ) < 600 then
      gdir = gdir + swing
   end
   if ai.rotate( gdir ) < 40 then
      ai.accel()
   end
   afterburner( ai.dist( goal ) > 300 and me:energy() > 15 )
end

local function break_off( me, leader )
   if ai.taskname() == "fallback" then
      return
   end
   cleartasks()
   ai.combat( false )
   ai.pushtask( "fallback", { leader = leader } )
end

-- The shared fight, broken off when the escort is hurt.
local fight = attack
function attack( data )
   local me     = ai.pilot()
   local leader = me:leader()
   if leader ~= nil and leader:exists() and mem.order ~= "attack" and hurt( me ) then
      break_off( me, leader )
      return
   end
   fight( data )
end

--[[
   Escorting without orders: in formation, into the best fight near the
   leader, out of it when hurt.  Returns false when there is no leader (any
   more): the escort is on its own.
--]]
local function wing( me )
   local leader = common.liveLeader( me )
   if leader == nil then
      return false
   end
   common.forget()
   local task = ai.taskname()
   if task == "fallback" then
      return true
   end
   if hurt( me ) then
      break_off( me, leader )
      return true
   end
   local t, score = pick_threat( me, leader )
   if task == "attack" then
      local cur = ai.taskdata().target
      local gone = cur == nil or not cur:exists() or cur:pos():dist( leader:pos() ) > mem.guard * 1.5
      if not gone and ( t == nil or t == cur or
                        threat_score( me, leader, cur ) <= score + SWITCH_MARGIN ) then
         return true
      end
      ai.poptask()
      task = ai.taskname()
   end
   if t ~= nil then
      ai.pushtask( "attack", { target = t } )
      return true
   end
   if task ~= "escort" then
      cleartasks()
      ai.pushtask( "escort", { leader = leader } )
   end
   return true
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
   if follow_order( leader ) or wing( me ) then
      return
   end
   common.forget()
   if ai.taskname() == nil then
      common.leave( "land" )
   end
end

-- Holding or returning, a hit does not break formation.  Otherwise a hurt
-- escort breaks off at once; a healthy one answers the hit when it has no
-- fight of its own (the next pick weighs the attacker).
function attacked( attacker )
   if mem.order == "hold" or mem.order == "return" then
      return
   end
   local me     = ai.pilot()
   local leader = me:leader()
   if leader == nil or not leader:exists() then
      common.attacked( attacker )
      return
   end
   if mem.order ~= "attack" and hurt( me ) then
      break_off( me, leader )
      return
   end
   local task = ai.taskname()
   if task ~= "attack" and task ~= "fallback" and attacker ~= nil and attacker:exists() then
      cleartasks()
      ai.pushtask( "attack", { target = attacker } )
   end
end
