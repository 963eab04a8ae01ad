--[[
<?xml version='1.0'?><event name='Delta'><chance>5</chance><trigger/></event>
--]]
function create() end
-- </event>
