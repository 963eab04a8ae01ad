--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Runaway">
 <avail><location>None</location></avail>
</mission>
--]]
-- A create that never returns.
function create()
   while true do end
end
