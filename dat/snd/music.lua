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
   if #list == 1 then
      return list[1]
   end
   local choices = {}
   for _i, name in ipairs( list ) do
      if name ~= avoid then
         choices[#choices + 1] = name
      end
   end
   return choices[ rnd.rnd( 1, #choices ) ]
end

local function start( name )
   music.load( name )
   music.play()
end

function choose( situation )
   if situation ~= "idle" and tracks[situation] ~= nil then
      mood = situation
   end
   local list = tracks[mood]
   if situation == "combat" and music.isPlaying() then
      -- Already fighting to the combat track: let it run.
      local current = music.current()
      if current == list[1] then
         return
      end
   end
   local current = music.isPlaying() and music.current() or nil
   if situation == "idle" or current ~= pick( list ) then
      start( pick( list, current ) )
   end
end
