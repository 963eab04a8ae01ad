-- Every entry point misbehaves.
function faction_hit() return "ten" end
function faction_player_friend() return "yes" end
function faction_player_enemy() error( "no enemy" ) end
function faction_standing_text() return {} end
