--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Hostile Timers">
 <trigger>none</trigger>
 <chance>0</chance>
</event>
--]]
-- Asks for a hundred thousand timers at once, each of which asks for its
-- own successor when it runs: as heavy a load of hooks as one script gets.
function create()
   local made = 0
   for _i = 1, 100000 do
      if pcall( hook.timer, 0, "tick" ) then
         made = made + 1
      end
   end
   kelv.cache().hostile_timers = made
end

function tick()
   pcall( hook.timer, 0, "tick" )
end
