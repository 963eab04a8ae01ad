--[[
   A calm pilot: it keeps to itself, never starts a fight and ignores calls
   for help.  It is the simplest profile a faction can fly with.
--]]
require "ai.lib.manual"

mem.aggressive = false
mem.distress   = false

control_rate = 2

-- Called every control_rate seconds while the pilot has no scripted task.
function control()
end

-- Called instead of control() while a mission holds the pilot's controls.
function control_manual()
end

-- Another pilot asked this one for fuel; an idle pilot does not share.
function refuel()
end

-- Called once when the pilot is created.
function create()
end

-- The pilot was hit; an idle pilot does not strike back yet.
function attacked( _attacker )
end
