--[[
   Landing permission.  The engine calls the planet's landing function
   (by default "land") with the planet and takes five results: whether
   landing is allowed, what the tower says, and, when refused, either a
   bribe price with the offer and the acceptance texts, or one text saying
   why no bribe will help.
--]]
local fmt = require "fmt"

-- The player's standing with the planet's owner, or nil when it cannot be
-- told (an unowned planet, or no standings to ask).
local function standing( pnt )
   local ok, st = pcall( function ()
      local fct = pnt:faction()
      if fct == nil then
         return nil
      end
      return fct:playerStanding()
   end )
   if not ok then
      return nil
   end
   return st
end

-- The price of looking the other way grows with the grudge.
local function bribe_price( st )
   return math.floor( 1000 + 150 * math.abs( st ) )
end

-- Ordinary ports: friends and neutrals land, the disliked may pay their way,
-- enemies are turned away.
function land( pnt )
   local st = standing( pnt )
   if st == nil or st >= 0 then
      return true, _("Permission to land granted.")
   elseif st > -30 then
      local price = bribe_price( st )
      return false, _("Landing request denied."), price,
         string.format( _("\"For %s we could lose your file.\""), fmt.credits( price ) ),
         _("\"Welcome. We never saw you.\"")
   end
   return false, _("Landing request denied. Leave this space."),
      _("\"Your money is no good here.\"")
end

-- Raider dens let in anyone who is not hunting them, for a fee when in
-- doubt.
function land_raider( pnt )
   local st = standing( pnt )
   if st == nil or st >= -10 then
      return true, _("\"Come in. Keep your hands where we can see them.\"")
   end
   local price = bribe_price( st ) * 2
   return false, _("\"Turn around.\""), price,
      string.format( _("\"%s and we forget your face.\""), fmt.credits( price ) ),
      _("\"Docking clamp open. Be quick.\"")
end
