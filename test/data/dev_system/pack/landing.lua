function land( pnt ) return true, "Welcome." end
