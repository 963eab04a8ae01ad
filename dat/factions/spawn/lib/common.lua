--[[
   Shared spawn rules.  The scheduler calls create when the player enters a
   system, spawn when the faction's timer runs out and decrease when a
   spawned ship's presence is given back.  create and spawn return the
   seconds until the next call and the pilots made, each with the presence
   it uses.

   A faction's script calls install with its fleets: each a function that
   makes the pilots of one fleet and returns them, and the presence they use.
   A faction with no fleet keeps only its timer.
--]]
local common = {}

local defaults = {
   delay  = 20, -- seconds between two spawns at full strength
   fleets = {},
}

-- Spawns come faster where the faction is stronger.
local function next_delay( p, max )
   return p.delay * 100 / math.max( max, 10 )
end

-- One fleet chosen at random, or nothing when the faction has none.
local function launch( p )
   if #p.fleets == 0 then
      return {}
   end
   local fleet = p.fleets[ rnd.rnd( 1, #p.fleets ) ]
   return fleet.make(), fleet.presence
end

-- The pilots of a fleet as the scheduler wants them.
local function booked( pilots, presence )
   local out = {}
   for _i, plt in ipairs( pilots ) do
      out[#out + 1] = { pilot = plt, presence = presence / #pilots }
   end
   return out
end

function common.install( params )
   -- Every parameter the faction leaves out comes from the defaults.
   local p = setmetatable( params or {}, { __index = defaults } )

   function create( max )
      return next_delay( p, max ), {}
   end

   function spawn( current, max )
      if current >= max then
         return next_delay( p, max ), {}
      end
      local pilots, presence = launch( p )
      return next_delay( p, max ), booked( pilots, presence or 0 )
   end

   function decrease( current, max, timer )
      return timer
   end
end

return common
