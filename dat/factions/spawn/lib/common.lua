--[[
   Shared spawn rules.  The scheduler calls create when the player enters a
   system, spawn when the faction's timer runs out and decrease when a
   spawned ship's presence is given back.  create and spawn return the
   seconds until the next call and the pilots made, each with the presence
   it uses.

   A faction's script calls install with its name and its fleets.  A fleet
   is a table with:
      weight   how often it is picked, relative to the others (default 1)
      ships    the ship class names; the first leads, the others escort it
      presence how much of the faction's presence the whole fleet uses
      ai       an AI profile other than the faction's default (optional)
      min      the least presence the system must hold for the fleet to
               appear at all (optional; keeps capital ships out of backwaters)

   A faction may also pass allowed( fleet, place, kind, entering ): whether
   that fleet may come in at that place (what pilot.choosePoint returned),
   entering being true for the fleets already out as the player arrives.
   A fleet drawn that may not come in where it was sent gives way to one
   drawn from those that may, or to none.
--]]
local common = {}

local defaults = {
   delay   = 20,  -- seconds between two spawns at full strength
   fleets  = {},
   initial = 0.5, -- share of the presence filled at once on entering
}

-- Spawns come faster where the faction is stronger.
local function next_delay( p, max )
   return p.delay * 100 / math.max( max, 10 )
end

-- The fleets that fit in the room left and the system's strength.
local function candidates( p, room, max )
   local out = {}
   for _i, f in ipairs( p.fleets ) do
      if f.presence <= room and ( f.min or 0 ) <= max then
         out[#out + 1] = f
      end
   end
   return out
end

-- A fleet by weight; the draw never runs past the last fleet.
function common.pick( fleets )
   local total = 0
   for _i, f in ipairs( fleets ) do
      total = total + ( f.weight or 1 )
   end
   if #fleets == 0 or total <= 0 then
      return nil
   end
   local r = rnd.rnd() * total
   for _i, f in ipairs( fleets ) do
      r = r - ( f.weight or 1 )
      if r < 0 then
         return f
      end
   end
   return fleets[#fleets]
end

-- The next fleet for the room left and where it comes in (the whole fleet
-- the same way: one jump or one planet), or nothing.  The draws are the
-- same as without a rule wherever the rule lets the first fleet in.
local function choose( p, room, max, entering )
   local fleets = candidates( p, room, max )
   local fleet  = common.pick( fleets )
   if fleet == nil then
      return nil
   end
   local place, kind = pilot.choosePoint( p.faction )
   if p.allowed ~= nil and not p.allowed( fleet, place, kind, entering ) then
      local allowed = {}
      for _i, f in ipairs( fleets ) do
         if p.allowed( f, place, kind, entering ) then
            allowed[#allowed + 1] = f
         end
      end
      fleet = common.pick( allowed )
   end
   return fleet, place
end

-- Makes the pilots of a fleet as the scheduler wants them: the fleet's
-- presence is shared out over its ships.
local function launch( p, fleet, place )
   local params = fleet.ai and { ai = fleet.ai } or nil
   local share  = math.ceil( fleet.presence / #fleet.ships )
   local out    = {}
   local leader
   for i, ship in ipairs( fleet.ships ) do
      local plt = pilot.add( ship, p.faction, place, nil, params )
      if i == 1 then
         leader = plt
      elseif plt.setLeader ~= nil then
         plt:setLeader( leader )
      end
      out[#out + 1] = { pilot = plt, presence = share }
   end
   return out
end

-- Adds fleets until the room is used up or nothing fits.
local function fill( p, room, max, out )
   while room > 0 do
      local fleet, place = choose( p, room, max, true )
      if fleet == nil then
         break
      end
      for _i, e in ipairs( launch( p, fleet, place ) ) do
         out[#out + 1] = e
      end
      room = room - fleet.presence
   end
   return out
end

function common.install( params )
   -- Every parameter the faction leaves out comes from the defaults.
   local p = setmetatable( params or {}, { __index = defaults } )

   function create( max )
      local out = {}
      if p.faction ~= nil then
         fill( p, max * p.initial, max, out )
      end
      return next_delay( p, max ), out
   end

   function spawn( current, max )
      if p.faction == nil or current >= max then
         return next_delay( p, max ), {}
      end
      -- One fleet at a time keeps arrivals spread out.
      local fleet, place = choose( p, max - current, max, false )
      if fleet == nil then
         return next_delay( p, max ), {}
      end
      return next_delay( p, max ), launch( p, fleet, place )
   end

   function decrease( current, max, timer )
      -- Losses are replaced a little sooner, never at once.
      return math.min( timer, next_delay( p, max ) )
   end
end

return common
