--[[
   The orders a mission gives a ship it holds under manual control
   (pilot.moveto, pilot.face, pilot.land and the rest).  The engine queues
   them under these names and hands each its order's data: a point, a pilot,
   a jump, or a planet with a landing point.  Required by every flying
   profile, so the functions become globals of the requiring profile.

   An order's progress lives in mem.order, dropped when the order is done,
   since the data itself is a bare point or ship.
--]]
require "ai.lib.tasks"

-- Closer than this to a goal, a ship starts to brake for it.
local ARRIVE_MARGIN = 60
-- How far a ship that only passes through a point may miss it.
local PASS_RADIUS = 100
-- How far behind its leader a following ship keeps.
local FOLLOW_DIST = 200
-- How far a ship runs before it feels safe.
local RUNAWAY_SAFE = 5000

-- The state of the running order.
local function state()
   mem.order = mem.order or {}
   return mem.order
end

local function finished()
   mem.order = nil
   ai.poptask()
end

-- Flies to a point and brakes on it: true once stopped there.
local function arrive( st, pos )
   if st.braking then
      if ai.isstopped() then
         ai.stop()
         return true
      end
      ai.brake()
      return false
   end
   local dir = math.abs( ai.face( pos ) )
   if ai.dist( pos ) < ai.minbrakedist() + ARRIVE_MARGIN then
      st.braking = true
   elseif dir < 10 then
      ai.accel()
   end
   return false
end

-- Flies to a point; stops on it when asked to, else only passes through.
local function fly( pos, stop )
   if stop then
      if arrive( state(), pos ) then
         finished()
      end
   elseif ai.dist( pos ) < PASS_RADIUS then
      finished()
   elseif math.abs( ai.face( pos ) ) < 10 then
      ai.accel()
   end
end

function __moveto_precise( pos ) fly( pos, true ) end
function __moveto_nobrake( pos ) fly( pos, false ) end
function __moveto_nobrake_raw( pos ) fly( pos, false ) end

-- Turns to a point or a ship, then the order is done.
function __face( target )
   if type( target ) ~= "userdata" or ( target.exists ~= nil and not target:exists() ) then
      finished()
      return
   end
   if math.abs( ai.face( target ) ) < 1 then
      finished()
   end
end

-- Keeps facing a point or a ship until the order is cleared.
function __face_towards( target )
   if target.exists ~= nil and not target:exists() then
      finished()
      return
   end
   ai.face( target )
end

function brake()
   ai.brake()
   if ai.isstopped() then
      ai.stop()
      finished()
   end
end

-- Stays close behind a leader for as long as it flies.
local function trail( leader, dist )
   if not leader:exists() then
      finished()
      return
   end
   local dir = math.abs( ai.face( leader ) )
   if ai.dist( leader ) > dist and dir < 10 then
      ai.accel()
   end
end

function follow( leader ) trail( leader, FOLLOW_DIST ) end
function follow_accurate( leader ) trail( leader, FOLLOW_DIST / 2 ) end

function attack_forced( target )
   attack( { target = target } )
end

local function flee( threat )
   local st = state()
   st.target = threat
   st.safe   = RUNAWAY_SAFE
   runaway( st )
end

function __runaway( threat ) flee( threat ) end
function __runaway_nojump( threat ) flee( threat ) end

-- Collects the nearest floating cargo, then the order is done.
function gather()
   local g = ai.getgatherable()
   if g == nil then
      finished()
      return
   end
   local pos = ai.gatherablepos( g )
   if pos == nil then
      finished()
      return
   end
   ai.face( pos )
   ai.accel()
end

function localjump()
   ai.localjump()
   finished()
end

-- Flies into the jump towards the order's system (the nearest usable one without).
local function jump( where )
   local st = state()
   if st.pos == nil then
      st.jump = where or ai.nearhyptarget()
      if st.jump == nil then
         finished()
         return
      end
      st.pos = ai.sethyptarget( st.jump )
   end
   -- A jump starts from a stop: a ship that coasts in brakes on the way
   -- out of reach, and its jump is aborted.
   if not arrive( st, st.pos ) then
      return
   end
   local err = ai.hyperspace()
   if err ~= nil and err ~= -1 then
      -- It never can jump (no fuel, jumps forbidden): stop trying.
      finished()
      return
   end
   -- Out of reach, or the jump began: the engine flies a jump itself and
   -- lets the ship think again only when it was aborted.  Either way the
   -- order stands: in again, to a fresh point of the jump.
   st.pos     = ai.sethyptarget( st.jump )
   st.braking = nil
end

function __hyperspace( where ) jump( where ) end
function __hyperspace_shoot( where ) jump( where ) end

-- Lands on the order's planet (already the nav planet), or the nearest one.
local function landing( data )
   local st = state()
   if st.planet == nil then
      if data ~= nil then
         st.planet, st.pos = data[1], data[2]
      else
         st.planet = ai.landplanet()
         if st.planet == nil then
            finished()
            return
         end
         st.pos = st.planet:pos()
      end
   end
   if not arrive( st, st.pos ) then
      return
   end
   if not ai.canLand() or ai.land() then
      finished()
      return
   end
   -- Stopped short of the pad, off the edge of the planet: make for its middle.
   st.pos     = st.planet:pos()
   st.braking = nil
end

function __land( data ) landing( data ) end
function __land_shoot( data ) landing( data ) end
