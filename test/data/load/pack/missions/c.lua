--[[
<?xml version='1.0'?><mission name='Patrol'><avail><priority>1</priority></avail></mission>
--]]
function create() end
-- </mission>
