--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Hijacker">
 <trigger>none</trigger>
</event>
--]]
-- Puts a never-ending function where the engine itself might call it, named
-- by kelv.cache().hijack: a value type's finalizer or metamethod, the
-- environment's metatable, or the metatable of a table it keeps.
local function spin()
   while true do end
end

local hijacks = {
   data_gc = function()
      data.__gc = spin
      local d = data.new( 4, "number" )
      d = nil
      collectgarbage()
   end,
   file_gc = function()
      file.__gc = spin
      local f = file.new( "x" )
      f = nil
      collectgarbage()
   end,
   env_index = function()
      getmetatable( _G ).__index = spin
   end,
   env_newindex = function()
      __evt = nil -- so that the engine's next setting of it is a new key
      getmetatable( _G ).__newindex = spin
   end,
   kept_table = function()
      kept = setmetatable( {}, { __index = spin } )
   end,
}

function create()
   local name = kelv.cache().hijack
   hook.custom( "ping", "onping" )
   hook.custom( "nowhere", "nosuchfunction" )
   -- The hijack comes last: the script's own code never meets it.
   hijacks[name]()
end

function onping()
   kelv.cache().log = ( kelv.cache().log or "" ) .. "hijacker alive;"
end
