--[[
<?xml version='1.0' encoding='utf8'?>
<event name="Spaceport Patrons">
 <trigger>land</trigger>
 <chance>100</chance>
 <notes>Seats a few locals in every spaceport bar: people of the port's faction who share a tip about the trade lanes when approached. They leave when the pilot takes off.</notes>
</event>
--]]
-- The regulars of Kelvar Reach's spaceport bars.

local MIN_PATRONS = 1
local MAX_PATRONS = 3
-- Behind mission givers, who come first in the bar.
local PRIORITY = 100

-- Who drinks where: each port's crowd.
local crowd_of = {
   ["Tessaly Prime"] = "concord",
   ["Morrow's Rest"] = "concord",
   ["Farrow Outpost"] = "concord",
   ["Oskar Yards"] = "concord",
   ["Halvard Station"] = "traders",
   ["Ciren Market"] = "traders",
   ["Cinder Hollow"] = "raiders",
   ["Ember Den"] = "raiders",
   ["Brannock"] = "settlers",
   ["Lumen Observatory"] = "lantern",
   ["Dawnmark Station"] = "lantern",
}

local people = {
   concord = {
      { _("Concord Officer"), "concord_officer.webp", _("An officer of the Lane Authority nurses a cup of tea, uniform buttoned to the collar.") },
      { _("Assembly Clerk"), "concord_clerk.webp", _("A clerk of the Concord Assembly reads tariff schedules over a late supper.") },
      { _("Off-Duty Pilot"), "spacer_pilot.webp", _("A courier pilot waits for a berth, tapping the table in time with the docking chimes.") },
   },
   traders = {
      { _("Cargo Broker"), "trader_broker.webp", _("A broker of the Free Traders' Compact watches the Tally Board without blinking.") },
      { _("Freight Hauler"), "trader_hauler.webp", _("A hauler with a scratched visor on his brow counts credit chips into neat stacks.") },
      { _("Dock Mechanic"), "spacer_mechanic.webp", _("A mechanic still in her work overalls eats standing up, between two shifts.") },
   },
   raiders = {
      { _("Cutthroat"), "raider_cutthroat.webp", _("A raider with a fresh scar sharpens a knife that does not need sharpening.") },
      { _("Lookout"), "raider_lookout.webp", _("A one-eyed lookout of the Drift keeps her back to the wall and her eye on the door.") },
      { _("Dock Mechanic"), "spacer_mechanic.webp", _("A mechanic trades spare parts for drinks, no questions asked.") },
   },
   settlers = {
      { _("Farmer"), "settler_farmer.webp", _("A farmer in a sun-faded cap talks harvest prices with anyone who will listen.") },
      { _("Settlement Elder"), "settler_elder.webp", _("A grey-bearded elder of the settlements plays cards against himself.") },
      { _("Off-Duty Pilot"), "spacer_pilot.webp", _("A young pilot in a borrowed flight jacket looks for work.") },
   },
   lantern = {
      { _("Guild Navigator"), "lantern_navigator.webp", _("A navigator of the Lantern Guild studies a star chart through a tinted visor.") },
      { _("Guild Scholar"), "lantern_scholar.webp", _("A scholar of the Guild annotates an old survey log in careful handwriting.") },
   },
}

local backgrounds = {
   concord = "gfx/portraits/backgrounds/lantern_room.webp",
   traders = "gfx/portraits/backgrounds/tally_board.webp",
   raiders = "gfx/portraits/backgrounds/ember_den.webp",
   settlers = "gfx/portraits/backgrounds/settlers_hall.webp",
   lantern = "gfx/portraits/backgrounds/observatory_lounge.webp",
}

-- What the locals know: tips about where goods sell.
local tips = {
   _("\"Ice from the Drift sells for a good deal more at Tessaly. Most haulers won't fly the Vashti lanes, so the ones who do get paid.\""),
   _("\"Resin from Brannock's moss fetches half again as much on Tessaly Prime. The perfumers there can't get enough of it.\""),
   _("\"Tessaly's foundries turn out alloy cheaper than anyone. Ciren's shipwrights pay well for it.\""),
   _("\"Buy low, sell one jump away. Prices drift over the periods, so check the exchange's map before you load up.\""),
   _("\"Medigel is cheap out in the Drift and dear in the Concord clinics. Just don't ask where the raiders got it.\""),
   _("\"Hold the Shift key at the exchange and you trade 100\194\160kt at a time. Ctrl makes it 50.\""),
   _("\"Stations pay double for food. Farms are the cheapest place to fill a hold with it.\""),
}

local patrons = {}

function create()
   local here = planet.cur()
   local crowd = crowd_of[ here:nameRaw() ]
   if crowd == nil or here:services().bar == nil then
      evt.finish( false )
      return
   end
   local choices = people[ crowd ]
   local count = math.min( rnd.rnd( MIN_PATRONS, MAX_PATRONS ), #choices )
   for _i, index in ipairs( rnd.permutation( #choices ) ) do
      if count <= 0 then
         break
      end
      local who = choices[ index ]
      local id = evt.npcAdd( "approach", who[1], who[2], who[3], PRIORITY, backgrounds[ crowd ] )
      patrons[ id ] = who[1]
      count = count - 1
   end
   hook.takeoff( "leave" )
end

function approach( id )
   tk.msg( patrons[ id ] or _("Patron"), tips[ rnd.rnd( 1, #tips ) ] )
end

function leave()
   evt.finish( false )
end
