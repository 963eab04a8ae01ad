--[[
   Texts the pack's scripts share with the engine's own screens.

   fmt.credits( n ) writes an amount of credits as the landing and ship
   computer screens do: a scale suffix from a thousand up (k¢, M¢, …) with
   at most two decimals, trailing zeros dropped, and a no-break space before
   the unit, so a reward reads "80 k¢" right beside "Money: 12.34 k¢".

   fmt.mass( n ) writes a mass or an amount of cargo in kilotonnes as the
   cargo hold and the exchange do: "14 kt", with the same no-break space.
--]]
local fmt = {}

local NBSP  = "\194\160"
local UNITS = {
   { 1e18, "E¢" }, { 1e15, "P¢" }, { 1e12, "T¢" },
   { 1e9, "G¢" }, { 1e6, "M¢" }, { 1e3, "k¢" },
}

-- "12.50" -> "12.5", "80.00" -> "80".
local function trim( s )
   s = s:gsub( "(%.%d-)0+$", "%1" )
   return ( s:gsub( "%.$", "" ) )
end

function fmt.credits( n )
   local a = math.abs( n )
   for _, u in ipairs( UNITS ) do
      -- The unit is used from the first amount that rounds to 1 of it at
      -- two decimals (a thousand exactly for k¢, where no cents are shown).
      local from = ( u[1] > 1e3 ) and u[1] * ( 1 - 5e-4 ) or u[1]
      if a >= from then
         return trim( string.format( "%.2f", n / u[1] ) ) .. NBSP .. u[2]
      end
   end
   return string.format( "%d", math.floor( n + 0.5 ) ) .. NBSP .. "¢"
end

function fmt.mass( n )
   n = math.floor( n + 0.5 )
   return string.format( n_( "%d\194\160kt", "%d\194\160kt", n ), n )
end

return fmt
