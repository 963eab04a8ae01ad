--[[
   The fallback profile: a pilot flown by it drifts and does nothing.
   Pilots whose profile cannot be found get this one.
--]]

mem.idle = true

control_rate = 2

-- Decides what the pilot does next; a dummy pilot keeps doing nothing.
function control()
end

-- Used while a mission holds the controls: nothing to do either.
function control_manual()
end

-- Another pilot asked for fuel: a dummy pilot has none to give.
function refuel()
end

-- Created: nothing to prepare.
function create()
end
