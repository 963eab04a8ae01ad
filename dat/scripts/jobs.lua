--[[
   Habits the pack's jobs share.

   jobs.reachable( sys ) tells whether the pilot can set a course to a
   system today: it is the current one, or the star map knows a route there.
   A job that sends the pilot somewhere picks such a place, so its marker
   leads to a route the map can fly.

   jobs.pickSystem( names ) picks one of the named systems that is
   reachable, or nothing when none is.

   jobs.destination() picks a port for a delivery: another planet the pilot
   may land on now, in a reachable system.  It returns the planet and its
   system, or nothing when there is none.

   jobs.markPort( planet, sys ) marks an accepted delivery's port on the
   map and gives the pilot its position, as a consignee gives the dock's
   coordinates: a port the ship's sensors have not found yet can then be
   targeted and landed on as soon as the pilot arrives.

   jobs.pay( amount, title, text ) pays the pilot and says so.  The text
   names what the pay is for and the amount (fmt.credits); it goes to the
   message area, and to a dialogue titled title when the pilot is landed,
   where the message area is not shown until take-off.
--]]
local jobs = {}

function jobs.reachable( sys )
   local here = system.cur()
   return sys == here or here:jumpDist( sys, false, true ) ~= nil
end

function jobs.pickSystem( names )
   local choices = {}
   for _i, name in ipairs( names ) do
      local sys = system.get( name )
      if jobs.reachable( sys ) then
         choices[ #choices + 1 ] = sys
      end
   end
   if #choices == 0 then
      return nil
   end
   return choices[ rnd.rnd( 1, #choices ) ]
end

function jobs.destination()
   local here = planet.cur()
   local choices = {}
   for _i, sys in ipairs( system.getAll() ) do
      if jobs.reachable( sys ) then
         for _j, p in ipairs( sys:planets() ) do
            if p ~= here and planet.getLandable( p:nameRaw() ) ~= nil then
               choices[ #choices + 1 ] = p
            end
         end
      end
   end
   if #choices == 0 then
      return nil
   end
   local p = choices[ rnd.rnd( 1, #choices ) ]
   return p, p:system()
end

function jobs.markPort( p, sys )
   p:setKnown( true )
   return misn.markerAdd( sys, "low", p )
end

function jobs.pay( amount, title, text )
   player.pay( amount )
   player.msg( "#o" .. text )
   if player.isLanded() then
      tk.msg( title, text )
   end
end

return jobs
