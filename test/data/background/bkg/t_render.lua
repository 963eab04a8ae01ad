-- Every render callback fails with its own name so the warnings can be told apart.
function background ()
end
function renderbg ( dt )
   error( "bg " .. dt )
end
function renderfg ( dt )
   error( "fg " .. dt )
end
function renderov ( dt )
   error( "ov " .. dt )
end
