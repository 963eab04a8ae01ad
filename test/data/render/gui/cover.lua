-- A HUD that is one opaque red panel over the whole screen.
local red = nil
function create()
   red = colour.new( 1, 0, 0, 1 )
end
function render( dt, dt_mod )
   local w, h = gfx.dim()
   gfx.renderRect( 0, 0, w, h, red )
end
