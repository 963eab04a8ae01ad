--[[
<?xml version='1.0'?><mission name='Oops'>
--]]
function create() end
-- </mission>
