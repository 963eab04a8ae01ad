--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Carrier">
 <avail><location>None</location></avail>
</mission>
--]]
-- Accepts itself; the tests carry cargo and show objectives through it.
function create()
   misn.accept()
end
