--[[
   Tasks shared by every flying profile.  The engine finds a task by its
   global name in the profile's environment, so this file defines them as
   globals there; `require` runs it in the requiring profile's environment.

   Every task takes one table as data and keeps its progress in it, so a task
   resumed after a subtask or a later control() call carries on where it was.
--]]

-- Closer than this to a goal, a pilot starts to brake for it.
local ARRIVE_MARGIN = 60

-- Ends the running task, which is a subtask when the current task has one.
local function done()
   if ai.subtaskname() ~= nil then
      ai.popsubtask()
   else
      ai.poptask()
   end
end

-- Steers toward a point, braking to a stop on it.  Returns true once stopped there.
local function approach( data, pos )
   if data.braking then
      if ai.isstopped() then
         ai.stop()
         data.braking = false
         return true
      end
      ai.brake()
      return false
   end
   local dir = ai.face( pos )
   if ai.dist( pos ) < ai.minbrakedist() + ARRIVE_MARGIN then
      data.braking = true
   elseif dir < 10 then
      ai.accel()
   end
   return false
end

-- Flies to data.pos and stops there.
function moveto( data )
   if approach( data, data.pos ) then
      done()
   end
end

-- Flies to data.planet (already the nav planet) and lands on it.  Planets
-- stay put, so its position is read once into data.pos: asking the planet
-- every frame would leave a new vector behind each time.
function land( data )
   local pos = data.pos
   if pos == nil then
      pos      = data.planet:pos()
      data.pos = pos
   end
   if not approach( data, pos ) then
      return
   end
   if not ai.canLand() then
      done()
      return
   end
   if ai.land() then
      done()
   end
   -- Otherwise we stopped short of the pad: the next call approaches again.
end

-- Flies into the jump data.jump (already the hyperspace target) and leaves.
function hyperspace( data )
   if not approach( data, data.pos ) then
      return
   end
   local err = ai.hyperspace()
   if err == nil or err ~= -1 then
      -- Gone, or it never can jump (no fuel, jumps forbidden): stop trying.
      done()
   else
      -- Not in reach of the jump yet: aim at a fresh point of it.
      data.pos = ai.sethyptarget( data.jump )
   end
end

-- Drifts between random points around data.centre until data.time runs out.
function loiter( data )
   if not data.started then
      data.started = true
      ai.settimer( 1, data.time )
   elseif ai.timeup( 1 ) then
      done()
      return
   end
   if data.goal == nil then
      data.goal = data.centre + vec2.newP( rnd.rnd() * data.radius, rnd.rnd() * 360 )
   end
   if approach( data, data.goal ) then
      data.goal = nil
   end
end

-- Fights data.target until one of the two is gone.
function attack( data )
   local t = data.target
   if not t:exists() then
      done()
      return
   end
   ai.settarget( t )
   ai.hostile( t )
   ai.combat()
   local dist  = ai.dist( t )
   local range = ai.getweaprange()
   if range <= 0 then
      range = 600
   end
   local off = ai.aim( t )
   if dist > range * 0.7 and off < 15 then
      ai.accel()
   end
   if off < 10 and dist <= range then
      ai.shoot()
      ai.shoot( true )
   end
   if data.giveup ~= nil and dist > data.giveup then
      done()
   end
end

-- Runs from data.target at full thrust, calling for help, until far enough.
function runaway( data )
   local t = data.target
   if not t:exists() or ai.dist( t ) > data.safe then
      ai.combat( false )
      done()
      return
   end
   ai.face( t, true )
   ai.accel()
   -- Calls for help at once, then again every few seconds while chased.
   if data.distress and ( not data.called or ai.timeup( 0 ) ) then
      data.called = true
      ai.settarget( t )
      ai.distress( data.distress )
      ai.settimer( 0, 10 )
   end
end

-- Keeps station near data.leader: closes in when it falls behind, matches
-- course when close.  Ends when the leader is gone.
function escort( data )
   local l = data.leader
   if not l:exists() then
      done()
      return
   end
   local d = ai.dist( l )
   if d > 250 then
      if ai.face( l ) < 15 then
         ai.accel()
      end
   elseif d < 120 and not ai.isstopped() then
      ai.brake()
   else
      ai.face( l:pos() + l:vel() )
   end
end

