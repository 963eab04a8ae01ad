--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Land Taker">
 <avail>
  <location>Computer</location>
  <chance>100</chance>
  <planet>Tessaly Prime</planet>
 </avail>
</mission>
--]]
-- A computer mission that is taken at once.
function create()
   misn.setTitle( "Taker" )
   misn.setReward( "10 credits" )
   misn.setDesc( "Carry a crate." )
   misn.markerAdd( "Morrow", "computer" )
end

function accept()
   misn.accept()
end
