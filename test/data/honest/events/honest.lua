--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Honest Mod">
 <trigger>none</trigger>
 <chance>0</chance>
</event>
--]]
-- What an honest mod does with the room the game gives it, one piece of
-- work a frame, each in a call of its own: big background images, a big
-- but ordinary heap, its own files filled to their quota while it still
-- prints, and the longest texts a save holds.  Each step leaves what it
-- found in the shared cache for whoever watches.
local held = {}
local archive

local function report( key, value )
   kelv.cache().honest[key] = value
end

local function size( t )
   local w, h = t:dim()
   return string.format( "%dx%d", w, h )
end

local steps = {
   -- Three backgrounds of 4096 x 4096 in one call, as a background script
   -- opens several.
   function ()
      local s = {}
      for _i, name in ipairs{ "red", "green", "blue" } do
         s[#s + 1] = size( tex.open( "gfx/honest/nebula_" .. name .. ".png" ) )
      end
      report( "three", table.concat( s, " " ) )
   end,
   -- The largest image the game takes, in another.
   function ()
      report( "huge", size( tex.open( "gfx/honest/panorama.png" ) ) )
   end,
}

-- About 400 MiB of ordinary data, built over several calls: strings of a
-- few MiB, and tables of numbers and short strings.
for i = 1, 10 do
   steps[#steps + 1] = function ()
      local part = { strings = {}, rows = {} }
      for k = 1, 9 do
         part.strings[k] = string.rep( string.char( 64 + k ) .. tostring( i ), 2 * 1024 * 1024 )
      end
      for k = 1, 50000 do
         part.rows[k] = { k, k * 0.5, "row " .. k }
      end
      held[i] = part
   end
end
steps[#steps + 1] = function ()
   local bytes = 0
   for _i, part in ipairs( held ) do
      for _k, s in ipairs( part.strings ) do
         bytes = bytes + #s
      end
   end
   report( "held", bytes )
end

-- Its own files filled to the quota, a quarter a call.
steps[#steps + 1] = function ()
   archive = file.new( "honest_archive.bin" )
   assert( archive:open( "w" ) )
end
for _i = 1, 4 do
   steps[#steps + 1] = function ()
      local s = string.rep( "m", 1024 * 1024 )
      for _k = 1, 16 do
         assert( archive:write( s ) )
      end
   end
end
steps[#steps + 1] = function ()
   report( "full", select( 2, archive:write( "x" ) ) or "" )
   archive:close()
   print( "honest archive written" )
end

-- The longest texts a save holds, four of them.
steps[#steps + 1] = function ()
   for k = 1, 4 do
      var.push( "honest_text_" .. k, string.rep( tostring( k ), 1999000 ) )
   end
   report( "texts", 4 )
end

local step = 1
function create()
   kelv.cache().honest = {}
   hook.update( "tick" )
end

function tick()
   if step > #steps then
      return
   end
   steps[step]()
   report( "done", step )
   step = step + 1
end
