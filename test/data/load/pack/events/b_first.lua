--[[
<?xml version='1.0'?><event name='Beta'><trigger>land</trigger><trigger>bogus</trigger><chance>25</chance><priority>10</priority><flags><unique/><odd/></flags><cond>true</cond><cond>false</cond><notes>x</notes></event>
--]]
function create() end
-- </event>
