--[[
<?xml version='1.0'?><mission name='Courier'><avail><priority>3</priority></avail></mission>
--]]
function create() end
-- </mission>
