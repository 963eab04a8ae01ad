--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Syntax">
 <trigger>none</trigger>
</event>
--]]
function create(
