--[[
<?xml version='1.0'?><event name='Broken'>
--]]
function create() end
-- </event>
