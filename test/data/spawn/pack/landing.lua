function land( pnt ) return true, "Welcome." end
function land_zero( pnt ) return 0, 42 end
function land_bribe( pnt ) return false, "No.", 500.7, "Pay up.", "Thanks." end
function land_text( pnt ) return false, "No.", "Not for sale." end
function land_badmsg( pnt ) return true, {} end
function land_badbribe( pnt ) return false, "No.", 10, {}, {} end
function land_error( pnt ) error( "tower on fire" ) end
function land_handle( pnt ) return pnt:name() == "Port", "ok" end
