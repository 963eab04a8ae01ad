--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Canvas Slip">
 <trigger>none</trigger>
 <chance>0</chance>
</event>
--]]
-- A mod author's ordinary mistake: a glow drawn into a canvas every frame,
-- whose drawing fails on its third frame between selecting the canvas and
-- going back to the screen.
local glow
local frames = 0

function create()
   glow = canvas.new( 128, 128 )
   hook.renderfg( "draw" )
end

function draw()
   frames = frames + 1
   canvas.set( glow )
   glow:clear( colour.new( 0, 0.2, 0.4, 0.5 ) )
   if frames == 3 then
      local beacon
      beacon.pulse() -- the mistake: nothing was ever put there
   end
   canvas.set()
   gfx.renderTex( glow:getTex(), 20, 20 )
end
