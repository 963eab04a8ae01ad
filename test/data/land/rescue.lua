-- Tells the test it ran.
function rescue()
   error( "rescue ran" )
end
