-- A background that reaches for the drawing set, which backgrounds do not get.
function background() end

function renderbg( _dt )
   gfx.renderRect( 10, 10, 40, 40, colour.new( 1, 0, 0 ) )
end

function renderfg( _dt )
   gfx.renderCircle( 100, 30, 15, colour.new( 0, 0, 1 ) )
end
