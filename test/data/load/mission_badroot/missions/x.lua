--[[
<?xml version='1.0'?><event name='x'/>
--]]
-- </mission>
