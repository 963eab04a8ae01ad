--[[
   Decisions shared by the flying profiles: where to go, whom to fight and
   when to run.  Profiles set their tastes in mem at their top level; these
   functions read them for the pilot currently thinking.
--]]
require "ai.lib.tasks"
require "ai.lib.manual"
require "ai.lib.comm" -- the refuel task

local common = {}

-- The defaults every profile starts from; a profile overrides what it needs.
function common.defaults()
   mem.aggressive  = false   -- attacks enemies it sees on its own
   mem.enemyclose  = 3000    -- how near an enemy must be to be noticed
   mem.defend      = true    -- strikes back when attacked
   mem.helps       = false   -- answers calls for help
   mem.distressmsg = nil     -- what it says when calling for help
   mem.fleehits    = 25      -- hits taken (recently) before running away
   mem.safe        = 3500    -- how far from a pursuer it feels safe
   mem.hits        = 0
   mem.legs        = 0       -- legs of duty flown before leaving
end

-- The current task's name, or nil when idle.
function common.task()
   return ai.taskname()
end

-- Flies to a landable planet when there is one, else out through a random jump.
-- prefer: "land" or "jump" to try that first.  Returns false when neither works.
function common.leave( prefer )
   local function tryland()
      local p = ai.landplanet()
      if p == nil then
         return false
      end
      ai.pushtask( "land", { planet = p, pos = p:pos() } )
      return true
   end
   local function tryjump()
      local j = ai.rndhyptarget()
      if j == nil then
         return false
      end
      ai.pushtask( "hyperspace", { jump = j, pos = ai.sethyptarget( j ) } )
      return true
   end
   if prefer == "jump" then
      return tryjump() or tryland()
   end
   return tryland() or tryjump()
end

-- A random point worth visiting: a planet or a jump of the system.
function common.waypoint()
   if rnd.rnd() < 0.5 then
      local p = ai.rndplanet()
      if p ~= nil then
         return p:pos() + vec2.newP( 300 + rnd.rnd() * 500, rnd.rnd() * 360 )
      end
   end
   local j = ai.rndhyptarget()
   if j ~= nil then
      return j:pos()
   end
   return vec2.newP( rnd.rnd() * 5000, rnd.rnd() * 360 )
end

-- t, unless it is nil or has paid this pilot to leave it alone.
function common.unbribed( t )
   if t ~= nil and ai.isbribed( t ) then
      return nil
   end
   return t
end

-- The nearest enemy within mem.enemyclose, or nil.
function common.enemyclose()
   local e = common.unbribed( ai.getenemy() )
   if e ~= nil and ai.dist( e ) <= mem.enemyclose then
      return e
   end
   return nil
end

-- Starts a fight with t unless already fighting.
function common.fight( t, giveup )
   if ai.taskname() == "attack" then
      return
   end
   ai.pushtask( "attack", { target = t, giveup = giveup } )
end

-- Starts running from t unless already running; a fight in progress is given up.
function common.flee( t )
   local task = ai.taskname()
   if task == "runaway" then
      return
   end
   if task == "attack" then
      ai.poptask()
   end
   ai.pushtask( "runaway", { target = t, safe = mem.safe, distress = mem.distressmsg } )
end

-- The usual answer to a hit: fight back, or run once hurt enough.
function common.attacked( attacker )
   mem.hits = mem.hits + 1
   if not mem.defend or mem.hits >= mem.fleehits then
      common.flee( attacker )
   elseif ai.taskname() ~= "runaway" then
      common.fight( attacker, mem.enemyclose * 1.5 )
   end
end

-- Hits heal over time: a pilot forgets old damage when judging whether to run.
function common.forget()
   if mem.hits > 0 then
      mem.hits = mem.hits - 1
   end
end

-- The usual answer to a call for help.
function common.distress( distressed, attacker )
   if not mem.helps or attacker == nil or not attacker:exists() then
      return
   end
   if ai.isally( distressed ) and not ai.isally( attacker ) then
      common.fight( attacker, mem.enemyclose * 2 )
   end
end

-- Flies on through the system: lands with chance landshare, else jumps out.
function common.travel( landshare )
   common.forget()
   if ai.taskname() == nil then
      common.leave( ( rnd.rnd() < landshare ) and "land" or "jump" )
   end
end

-- The pilot's leader while it is still here, else nil: a leader that
-- landed, jumped or died is let go, and the escort goes its own way.
function common.liveLeader( me )
   local leader = me:leader()
   if leader ~= nil and not leader:exists() then
      me:setLeader( nil )
      return nil
   end
   return leader
end

-- Keeps station on the pilot's leader and fights what the leader fights.
-- Returns false when the pilot has no leader (any more): it is on its own.
-- me: the pilot's handle when the caller has one already.
function common.escorting( me )
   me           = me or ai.pilot()
   local leader = common.liveLeader( me )
   if leader == nil then
      return false
   end
   local task, fighting = common.busy()
   if fighting then
      return true
   end
   local t = leader:target()
   t = common.unbribed( t )
   if t ~= nil and t ~= me and t:exists() and ai.isenemy( t ) then
      common.fight( t, mem.enemyclose * 2 )
      return true
   end
   if task ~= "escort" then
      ai.pushtask( "escort", { leader = leader } )
   end
   return true
end

-- The current task, and whether it is a fight or a flight that must not be disturbed.
function common.busy()
   common.forget()
   local task = ai.taskname()
   return task, ( task == "attack" or task == "runaway" )
end

-- A round of duty: fight the enemy given (nil for none), else fly to the next
-- point from nextpoint(); after mem.legs legs leave the system (prefer as in leave).
function common.rounds( enemy, nextpoint, prefer )
   local task, fighting = common.busy()
   if fighting then
      return
   end
   if enemy ~= nil then
      common.fight( enemy, mem.enemyclose * 1.5 )
      return
   end
   if task ~= nil then
      return
   end
   if mem.legs <= 0 and common.leave( prefer ) then
      return
   end
   mem.legs = mem.legs - 1
   ai.pushtask( "moveto", { pos = nextpoint() } )
end

--[[
   Entry points every profile gets unless it defines its own after the
   require: these pilots obey a mission's orders without extra steering,
   fight or flee as their mem says and help as they may.  refuel, the task
   of selling fuel to the player, comes from the comm library.
--]]
function create()
end

function control_manual()
end

function attacked( attacker )
   common.attacked( attacker )
end

function distress( distressed, attacker )
   common.distress( distressed, attacker )
end

return common
