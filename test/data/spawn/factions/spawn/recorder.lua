-- Records every call of the scheduler; the test sets what it returns.
calls     = {}
timer     = 5
pilots    = nil
dec_timer = 2

local function note( s )
   calls[#calls + 1] = s
end

function create( max )
   note( string.format( "create %g", max ) )
   return timer, pilots
end

function spawn( current, max )
   note( string.format( "spawn %g %g", current, max ) )
   return timer, pilots
end

function decrease( current, max, t )
   note( string.format( "decrease %g %g %g", current, max, t ) )
   return dec_timer
end
