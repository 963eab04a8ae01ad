--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Restricted">
 <avail>
  <location>Computer</location>
  <chance>100</chance>
  <planet>Nowhere</planet>
  <cond>true</cond>
  <done>Acceptor</done>
 </avail>
</mission>
--]]
function create()
end
