function faction_hit( current ) return current end
function faction_player_friend( s ) return s >= 20 end
function faction_player_enemy( s ) return s < -20 end
