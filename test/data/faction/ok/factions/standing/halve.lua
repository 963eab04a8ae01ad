-- Every change lands halved; remembers how it was called.
function faction_hit( current, amount, source, secondary, f )
   last = string.format( "%s %s %s", source, tostring( secondary ), f:nameRaw() )
   return current + amount / 2
end
function faction_player_friend( s ) return s >= 50 end
function faction_player_enemy( s ) return s <= -50 end
function faction_standing_text( s ) return "halved " .. s end
function faction_standing_broad( s, bribed, override )
   return string.format( "%s %d", tostring( bribed ), override )
end
