function background ()
   error( {} )
end
