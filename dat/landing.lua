--[[
   Landing permission.  The engine calls the planet's landing function
   (by default "land") with the planet and expects five results: whether
   landing is allowed, the message, and a bribe price with its two
   messages.  Until factions decide, every port lets the player in.
--]]

function land( _planet )
   return true, _("Permission to land granted.")
end
