--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Hail Answers">
 <trigger>load</trigger>
 <chance>100</chance>
 <flags><unique/></flags>
 <notes>Runs for the whole game: a pilot the player hails answers over the channel with the greeting its AI picked (mem.comm_greet, or mem.comm_threat when it is hostile).</notes>
</event>
--]]
-- Ships answer a hail in their own voice before the channel opens.

function create()
   evt.save( true )
   hook.hail( "answer" )
end

function answer( p )
   if p == nil or not p:exists() then
      return
   end
   -- Pilots flown without an AI have no memory, and nothing to say.
   local ok, mem = pcall( p.memory, p )
   if not ok or type( mem ) ~= "table" then
      return
   end
   -- A pilot out for the player's blood threatens instead of greeting.
   local line = p:hostile() and mem.comm_threat or mem.comm_greet
   if type( line ) == "string" then
      p:comm( line, true )
   end
end
