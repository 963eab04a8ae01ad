--[[
<?xml version='1.0'?><event name='Zeta'><trigger>enter</trigger><chance>50</chance><priority>60</priority></event>
--]]
function create() end
-- </event>
