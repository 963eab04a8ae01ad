-- Appends a word to the trace the campaign tests read.
return function( s )
   local c = kelv.cache()
   c.log = ( c.log or "" ) .. s .. ";"
end
