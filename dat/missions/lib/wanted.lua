--[[
   The Drift's raiders the Concord puts a price on, by name.

   A wanted raider who dies (by the player's hand or anyone else's, for
   the bounty ends either way) stays dead for the rest of the game: no
   notice names him again.  Nor does a notice name a raider the player is
   hunting already.  Both are kept in the player's variables, which the
   save holds.

   wanted.pick() is a name to post: a raider neither dead nor hunted, or
   nothing when the Concord has no such name left.

   wanted.hunt( name ) marks a raider hunted (his notice accepted);
   wanted.release( name ) ends that (the notice paid, lapsed or dropped).

   wanted.dead( name ) records the raider dead; wanted.isDead( name ) tells
   whether he is.
--]]
local wanted = {}

-- Raiders known by a by-name alone, then the Drift's families and the
-- given names that run in them.
local KNOWN_AS = { "Old Ketch", "The Quiet Man", "Red Hallam", "Cutter Joss", "One-Eye Tibbet" }
local GIVEN    = { "Skarn", "Mira", "Tolly", "Dace", "Orla", "Brin", "Wessa", "Jory", "Halla", "Corvin" }
local FAMILY   = { "Vey", "Ashdown", "Brask", "Corran", "Mallory", "Stroud", "Fenn", "Quill", "Harrow", "Tarne" }

local DEAD   = "wanted_dead: "
local HUNTED = "wanted_hunted: "

-- Every name, always in the same order, so that the same seed posts the
-- same raider.
local function all_names()
   local out = {}
   for _i, name in ipairs( KNOWN_AS ) do
      out[#out + 1] = name
   end
   for _i, family in ipairs( FAMILY ) do
      for _j, given in ipairs( GIVEN ) do
         out[#out + 1] = given .. " " .. family
      end
   end
   return out
end

function wanted.pick()
   local free = {}
   for _i, name in ipairs( all_names() ) do
      if not wanted.isDead( name ) and var.peek( HUNTED .. name ) == nil then
         free[#free + 1] = name
      end
   end
   if #free == 0 then
      return nil
   end
   return free[ rnd.rnd( 1, #free ) ]
end

function wanted.hunt( name )
   var.push( HUNTED .. name, true )
end

function wanted.release( name )
   var.pop( HUNTED .. name )
end

function wanted.dead( name )
   var.push( DEAD .. name, true )
end

function wanted.isDead( name )
   return var.peek( DEAD .. name ) ~= nil
end

return wanted
