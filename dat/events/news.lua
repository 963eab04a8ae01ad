--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Spaceport News">
 <trigger>land</trigger>
 <chance>100</chance>
 <notes>Keeps every faction's news wire stocked: each landing tops up the articles that have run out, so the bar always has something to scroll.</notes>
</event>
--]]
-- The news wires of Kelvar Reach.  Each faction reports in its own voice;
-- "Generic" news is heard at every spaceport.

local ARTICLES_PER_WIRE = 2
-- How long a story runs: ten to thirty periods.
local MIN_PERIODS = 10
local MAX_PERIODS = 30

-- A list, not a table keyed by faction: the wires are stocked in this order
-- every time, so the same seed draws the same stories and lifetimes.  A walk
-- with pairs() would follow the string hash, which the Lua runtime seeds
-- afresh in every state.
local wires = {
   { faction = "Generic", stories = {
      { _("Solar Weather Advisory"), _("Flare activity along the Tessaly lanes is expected to peak this cycle. Pilots are advised to keep shields charged and jump plans short.") },
      { _("Freight Rates Climb"), _("Haulers report record bids on the Tally Board as the harvest convoys leave Morrow. Independent captains with empty holds are in demand.") },
      { _("Beacon Network Ageing"), _("Half the navigation beacons in the Reach are older than the pilots who rely on them, a survey of the outer lanes warns.") },
      { _("Medigel Shortage Spreads"), _("Clinics from Ciren to Brannock report dwindling stocks of wound gel. Suppliers blame the raider blockade of the Vashti lanes.") },
   } },
   { faction = "Kelvar Concord", stories = {
      { _("Concord Patrols Doubled"), _("The Authority has ordered two patrol wings to every lane that touches Tessaly. \"The Reach will be safe to cross,\" the Lane Marshal said.") },
      { _("New Recruits Sworn In"), _("Three hundred cadets took the oath at Concord Watch today, the largest class since the founding of the Authority.") },
      { _("Tariff Reform Debated"), _("The Concord Assembly is split over a proposal to halve docking tariffs for registered traders. A vote is expected within the cycle.") },
   } },
   { faction = "Free Traders", stories = {
      { _("Compact Opens New Berths"), _("Halvard Station has added forty berths to its ring. Members of the Compact dock free for the first ten periods.") },
      { _("Convoy Insurance Offered"), _("The Compact now insures convoys of three ships or more against raider losses. Premiums are posted on every Tally Board.") },
      { _("Guild Ledger Audited"), _("An independent audit of the Compact's ledger found every credit accounted for, to the relief of members and the surprise of critics.") },
   } },
   { faction = "Drift Raiders", stories = {
      { _("Fat Convoys on the Vashti Run"), _("Word in the Den: a Compact convoy hauls reactor cores through the Drift next period. Bring friends and bring cutters.") },
      { _("Concord Cutter Scrapped"), _("The crew of the Grinning Widow claim another Concord cutter. Its plating is on sale at Cinder Hollow, cheap.") },
      { _("Ember Den Stands"), _("The Concord promised to burn out the Den a cycle ago. The Den is still here. The promise is not.") },
   } },
   { faction = "Independent", stories = {
      { _("Brannock Harvest Festival"), _("The settlements of Brannock celebrate a record harvest with three days of music and one very long night of cards.") },
      { _("Settlers Vote for Self-Rule"), _("Independent settlements have again refused to join the Concord. \"We keep our own lights on,\" said one council elder.") },
      { _("Water Rights Dispute Settled"), _("After six cycles of argument, the ice haulers of the outer belt have agreed to share the Lumen claim.") },
   } },
   { faction = "Lantern Guild", stories = {
      { _("Guild Charts the Quiet"), _("Lantern surveyors have mapped a new approach through the Quiet. Their charts go on sale to members only.") },
      { _("A Light Relit"), _("The Guild has restored the old beacon at Lumen Observatory, dark for forty cycles. Pilots report it can be seen from three systems away.") },
      { _("Scholarship for Navigators"), _("The Guild will train ten young navigators at its own expense this cycle. Applications close when the lantern is lit.") },
   } },
   { faction = "Derelict", stories = {
      { _("Signal From the Wrecks"), _("A looping transmission, decades old, still broadcasts from the hulks drifting beyond Ember Reach. No one answers it.") },
      { _("Salvage Rights Unclaimed"), _("The derelict fleet has no owner and no crew. Its log buoys repeat the same date, over and over.") },
   } },
}

-- Publishes one article of a wire, tagged so the wire can find it again.
local function publish( faction, story, now )
   local lasts = time.create( 0, rnd.rnd( MIN_PERIODS, MAX_PERIODS ), 0 )
   local article = news.add( faction, story[1], story[2], now + lasts, now )
   if article ~= nil then
      news.bind( article, "wire: " .. faction )
   end
end

-- Tops a wire up to ARTICLES_PER_WIRE stories, none of them twice.
local function stock( faction, stories, now )
   local running = {}
   for _i, article in ipairs( news.get( "wire: " .. faction ) ) do
      running[ article:title() ] = true
   end
   local missing = ARTICLES_PER_WIRE - #news.get( "wire: " .. faction )
   for _i, index in ipairs( rnd.permutation( #stories ) ) do
      if missing <= 0 then
         break
      end
      local story = stories[ index ]
      if not running[ story[1] ] then
         publish( faction, story, now )
         missing = missing - 1
      end
   end
end

function create()
   local now = time.get()
   for _i, wire in ipairs( wires ) do
      stock( wire.faction, wire.stories, now )
   end
   evt.finish()
end
