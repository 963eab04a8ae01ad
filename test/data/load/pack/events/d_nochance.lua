--[[
<?xml version='1.0'?><event name='Gamma'><trigger>enter</trigger></event>
--]]
function create() end
-- </event>
