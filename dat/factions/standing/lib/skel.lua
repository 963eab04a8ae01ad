--[[
   Shared rules of the faction standing scripts.

   A faction's script calls install with its own thresholds; install defines
   the entry points the engine calls in that script's environment:
   faction_hit, faction_player_friend, faction_player_enemy,
   faction_standing_text and faction_standing_broad.
--]]
local skel = {}

-- Names of the standing, from the highest threshold down; the first whose
-- threshold the standing reaches is used.
skel.texts = {
   { 90,   _("Hero") },
   { 70,   _("Ally") },
   { 50,   _("Trusted") },
   { 30,   _("Friend") },
   { 10,   _("Liked") },
   { 0,    _("Neutral") },
   { -15,  _("Disliked") },
   { -30,  _("Unwelcome") },
   { -50,  _("Enemy") },
   { -100, _("Nemesis") },
}

local defaults = {
   friendly_at    = 20,  -- the faction treats the player as a friend from here up
   hostile_at     = -20, -- and as an enemy below this
   secondary_mult = 0.5, -- share of a change passed on through allies and enemies
   kill_cap       = 50,  -- killing the faction's enemies raises the standing no further
   texts          = skel.texts,
}

-- The new standing after a change of amount from source.
local function hit( p, current, amount, source, secondary )
   if secondary then
      amount = amount * p.secondary_mult
   end
   -- Gains from fighting stop at the cap; losses never do.
   if amount > 0 and (source == "kill" or source == "distress") then
      if current >= p.kill_cap then
         return current
      end
      return math.min( current + amount, p.kill_cap )
   end
   return current + amount
end

local function text_of( p, standing )
   for _i, t in ipairs( p.texts ) do
      if standing >= t[1] then
         return t[2]
      end
   end
   return p.texts[#p.texts][2]
end

function skel.install( params )
   -- Every parameter the faction leaves out comes from the defaults.
   local p = setmetatable( params or {}, { __index = defaults } )

   function faction_hit( current, amount, source, secondary )
      return hit( p, current, amount, source, secondary )
   end

   function faction_player_friend( standing )
      return standing >= p.friendly_at
   end

   function faction_player_enemy( standing )
      return standing < p.hostile_at
   end

   function faction_standing_text( standing )
      return text_of( p, standing )
   end

   -- override: -1 the other side is hostile, 1 friendly, 0 neither.
   function faction_standing_broad( standing, bribed, override )
      if bribed then
         return _("Bribed")
      elseif override < 0 or (override == 0 and standing < p.hostile_at) then
         return _("Hostile")
      elseif override > 0 or standing >= p.friendly_at then
         return _("Friendly")
      end
      return _("Neutral")
   end
end

return skel
