--[[
<?xml version='1.0'?><event><trigger>load</trigger><chance>100</chance></event>
--]]
function create() end
-- </event>
