--[[
<?xml version='1.0'?><event name='Alpha'><trigger>none</trigger><priority>10</priority></event>
--]]
function create() end
-- </event>
