--[[
   Save updater: asked while a saved game is restored about every ship or
   outfit name the game no longer knows.

   Each function returns the name (or handle) of what replaces the item,
   a number of credits refunded per item, or nothing to drop it.  Add an
   entry here whenever a ship or an outfit of the pack is renamed or
   removed, so that old saved games keep what their pilots paid for.
--]]

-- Old outfit name -> new outfit name.
local outfit_renames = {}
-- Old outfit name -> credits refunded per item.
local outfit_refunds = {}
-- Old ship name -> new ship name.
local ship_renames = {}
-- Old ship name -> credits refunded.
local ship_refunds = {}

local function answer( renames, refunds, name )
   local new = renames[name]
   if new then
      return new
   end
   return refunds[name]
end

function outfit( name )
   return answer( outfit_renames, outfit_refunds, name )
end

function ship( name )
   return answer( ship_renames, ship_refunds, name )
end
