--[[
   Music chooser: the engine calls choose(situation) with "load", "credits",
   "ambient", "combat", "land" or "idle" and this script picks a track from
   snd/music/ and starts it through the music module.
--]]
local tracks = {
   load     = { "drift" },
   credits  = { "harbour" },
   ambient  = { "drift", "harbour" },
   combat   = { "skirmish" },
   land     = { "harbour" },
}

-- The last situation other than "idle", so the end of a track keeps its mood.
local mood = "ambient"

local function pick( list, avoid )
   local choices = {}
   for _i, name in ipairs( list ) do
      if name ~= avoid then
         choices[#choices + 1] = name
      end
   end
   if #choices == 0 then
      return list[1]
   end
   return choices[ math.random( #choices ) ]
end

local function contains( list, name )
   for _i, n in ipairs( list ) do
      if n == name then
         return true
      end
   end
   return false
end

function choose( situation )
   if situation ~= "idle" and tracks[situation] ~= nil then
      mood = situation
   end
   local list = tracks[mood]
   local current = music.current()
   -- A fitting track that already plays keeps playing; "idle" means it ended.
   if situation ~= "idle" and music.isPlaying() and contains( list, current ) then
      return
   end
   music.load( pick( list, current ) )
   music.play()
end
