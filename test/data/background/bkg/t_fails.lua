function background ()
   error( "no sky today" )
end
