function background ()
   this is not lua
end
