-- Friend from 20 up, enemy below -20; the text is the number itself.
function faction_hit( current, amount ) return current + amount end
function faction_player_friend( s ) return s >= 20 end
function faction_player_enemy( s ) return s < -20 end
function faction_standing_text( s ) return s end
function faction_standing_broad() end
