--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Land Giver">
 <avail>
  <location>Bar</location>
  <chance>100</chance>
  <planet>Tessaly Prime</planet>
  <priority>10</priority>
 </avail>
</mission>
--]]
-- A bar character whose offer is declined the first time and taken the second.
asked = 0

function create()
   misn.setNPC( "Giver", "trader_broker.webp", "Wants a pilot." )
end

function accept()
   asked = asked + 1
   if asked > 1 then
      misn.accept()
   end
end
