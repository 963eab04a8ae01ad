--[[
<?xml version='1.0'?><mission name='Wrong'/>
--]]
function create() end
-- </event>
