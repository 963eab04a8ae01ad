--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Take-off Grace">
 <trigger>load</trigger>
 <chance>100</chance>
 <notes>A loaded game (or a new one) is saved on its pad: the first departure from it is left in peace, so that a raider ambush can never meet a pilot at the very take-off the save will bring them back to.</notes>
</event>
--]]
-- Lives from a load until just after the next departure; the enter events
-- of that departure see it running (the raider ambush waits for it).

function create()
   hook.enter( "departed" )
   hook.land( "over" )
end

-- The departure's enter events have been tried by the time this timer runs.
function departed()
   hook.timer( 1, "over" )
end

function over()
   evt.finish( true )
end
