-- Traces the modules of the calling script's environment that it lacks
-- ("-name") or has though it should not ("+name").
local log = require "trace"

local every = { "hook", "camera", "tex", "bkg", "music", "audio", "tk",
   "colour", "transform", "kelv", "var", "time", "player", "pilot" }

return function( env, own, other )
   local wrong = {}
   for _, name in ipairs( every ) do
      if type( rawget( env, name ) ) ~= "table" then
         wrong[#wrong + 1] = "-" .. name
      end
   end
   if type( rawget( env, own ) ) ~= "table" then
      wrong[#wrong + 1] = "-" .. own
   end
   if rawget( env, other ) ~= nil then
      wrong[#wrong + 1] = "+" .. other
   end
   log( own .. " modules:" .. table.concat( wrong, " " ) )
end
