--[[
<?xml version='1.0' encoding='utf8'?>
<mission name="Land Decliner">
 <avail>
  <location>Computer</location>
  <chance>100</chance>
  <planet>Tessaly Prime</planet>
 </avail>
</mission>
--]]
-- A computer mission whose accept declines: the pilot said no to its question.
function create()
   misn.setTitle( "Decliner" )
   misn.setReward( "20 credits" )
   misn.setDesc( "Think about it." )
end

function accept()
end
