--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Never">
 <trigger>enter</trigger>
 <chance>100</chance>
 <cond>false</cond>
</event>
--]]
function create()
   error( "must not start" )
end
