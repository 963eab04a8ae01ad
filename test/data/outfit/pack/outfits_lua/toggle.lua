function ontoggle( p, po, on )
   return true
end
cooldown = 3
