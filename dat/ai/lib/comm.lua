--[[
   What a pilot says when the player hails it, and the deals it makes over
   the channel.  The communication window reads them from the pilot's mem:

      comm_greet, comm_threat     the line it answers a hail with, friendly or hostile
                                  (unquoted: the channel quotes it)
      bribe                       price for leaving the player alone (hostile only)
      bribe_prompt, bribe_paid    the offer and the thanks
      bribe_no                    why no money will do
      refuel                      price of a jump's worth of fuel
      refuel_msg, refuel_paid     the offer and the answer once paid
      refuel_cannot, refuel_no    why it cannot, or will not, sell

   A profile calls comm.setup with its voice in create and comm.refresh in
   control, so prices follow the pilot's fleet and fuel.  The refuel task the
   window pushes when the player buys fuel lives here too.
--]]

local comm = {}

-- A unit of fuel at a spaceport; ships in space charge a multiple of it.
local FUEL_UNIT_PRICE = 8
-- A jump's worth of fuel, when the player's own need cannot be read.
local JUMP_FUEL = 100
-- Bribes are rounded to this.
local BRIBE_STEP = 100

--[[
   The voices.  bribe is the share of the fleet's worth asked for looking
   the other way (false: never takes money); refuses the chance that a pilot
   of this voice takes no money at all; incorruptible the factions whose
   pilots of this voice never do, with their answer; refuel the markup on
   fuel (false: sells none).  Texts are lists: each pilot picks one line for
   good.
--]]
local voices = {
   patrol = {
      greet = {
         _("This is the patrol. Keep your transponder on and your weapons cold."),
         _("Patrol wing, reading you clear. Safe flying, pilot."),
         _("Lanes are quiet for now. Let's keep them that way."),
      },
      threat = { _("You are in violation. Power down or be fired upon.") },
      bribe = 0.09,
      refuses = 0.3,
      bribe_no = { _("\"Keep your money. You'll answer for what you did.\"") },
      -- Patrols of these factions answer to a code no money can bend.
      incorruptible = {
         ["Kelvar Concord"] = {
            _("\"The Concord does not sell its law. Power down your weapons.\""),
            _("\"Attempting to bribe an officer of the Concord? That goes in your file.\""),
         },
      },
      bribe_prompt = { _("\"This never happened, understood? It will cost you.\"") },
      bribe_paid   = { _("\"Move along, and don't let me see you again.\"") },
      refuel = 1.5,
      refuel_msg    = { _("\"We can spare you a jump's worth from the patrol reserve.\"") },
      refuel_paid   = { _("\"Hold your course, we're coming alongside.\"") },
      refuel_cannot = { _("\"Negative. Our reserve is down to what we need to get home.\"") },
   },
   trader = {
      greet = {
         _("Fair winds, captain. Looking to trade?"),
         _("Good day! Prices are better at the next port, I promise you."),
         _("Hauling full and flying careful. What can I do for you?"),
      },
      threat = { _("Stay back! We are armed and the patrol is on its way!") },
      bribe = 0.05,
      refuses = 0.1,
      bribe_no     = { _("\"We don't deal with pirates. The Compact will hear of this.\"") },
      bribe_prompt = { _("\"Everything has a price, even a grudge. Cover our losses and we part friends.\"") },
      bribe_paid   = { _("\"A pleasure doing business. No hard feelings.\"") },
      refuel = 2.5,
      refuel_msg    = { _("\"Fuel? We carry spare for the long runs. Not cheap, mind.\"") },
      refuel_paid   = { _("\"Credit cleared. Matching your course now.\"") },
      refuel_cannot = { _("\"Tanks are nearly dry, friend. I can't spare a drop.\"") },
   },
   civilian = {
      greet = {
         _("Oh! Hello. We're just passing through, please don't shoot."),
         _("Y-yes? Is something wrong? We haven't done anything."),
         _("Please keep your distance, our pilot is nervous enough."),
      },
      threat = { _("Please, we have children aboard! Leave us alone!") },
      bribe = 0.03,
      refuses = 0.05,
      bribe_no     = { _("\"We have nothing! Leave us alone!\"") },
      bribe_prompt = { _("\"We'll forget all about it, we swear. Only... we'd need something for our trouble.\"") },
      bribe_paid   = { _("\"Th-thank you. We're leaving now.\"") },
      refuel = 1.2,
      refuel_msg    = { _("\"We... we could spare a little fuel. If you're sure you'll go afterwards.\"") },
      refuel_paid   = { _("\"All right, all right. Coming over. Slowly.\"") },
      refuel_cannot = { _("\"We barely have enough to get home, I'm sorry!\"") },
   },
   miner = {
      greet = {
         _("Mining crew. Mind the rocks and we'll mind our business."),
         _("Long shift, pilot. What do you want?"),
      },
      threat = { _("Come any closer and you get a mining laser in the cockpit.") },
      bribe = 0.04,
      refuses = 0.2,
      bribe_no     = { _("\"Not one credit of our ore money is going to you.\"") },
      bribe_prompt = { _("\"Fine. Pay for the lost shift and we call it even.\"") },
      bribe_paid   = { _("\"Even. Now get out of our field.\"") },
      refuel = 1.5,
      refuel_msg    = { _("\"We run heavy on fuel for the drills. A jump's worth, for a fair price.\"") },
      refuel_paid   = { _("\"Cutting the drills. Hold still.\"") },
      refuel_cannot = { _("\"Drills ate the reserve. Nothing to spare.\"") },
   },
   raider = {
      greet = {
         _("Nice ship. Be a shame if something happened to it."),
         _("You're a long way from a patrol, little one."),
         _("Keep talking. I'm counting your cargo pods."),
      },
      threat = { _("Your cargo or your life. Maybe both.") },
      bribe = 0.06,
      refuses = 0.25,
      bribe_no = {
         _("\"Money? I'll take it off your wreck.\""),
         _("\"Not for all the money in the Reach. Start praying.\""),
      },
      bribe_prompt = {
         _("\"Clever one, aren't you. Pay the toll and we'll look for softer meat.\""),
         _("\"Everyone pays the Drift. Pay up and you fly on in one piece.\""),
      },
      bribe_paid = {
         _("\"Smart choice. Now get lost before I change my mind.\""),
         _("\"Toll paid. Fly on, and fly fast.\""),
      },
      refuel = false,
      refuel_no = { _("\"You paid to live, not for a tow. Don't push your luck.\"") },
   },
   hunter = {
      greet = {
         _("The Lantern sees far. State your business."),
         _("We hunt what hides in the dark. Do not make us hunt you."),
      },
      threat = { _("Your light goes out today.") },
      bribe = 0.1,
      refuses = 0.4,
      bribe_no     = { _("\"The Guild has marked you. No purse is deep enough.\"") },
      bribe_prompt = { _("\"The Guild has costs. Cover them, and the light passes over you.\"") },
      bribe_paid   = { _("\"The light passes over you. This time.\"") },
      refuel = 4,
      refuel_msg    = { _("\"Guild fuel is for Guild work. For you, at a price.\"") },
      refuel_paid   = { _("\"Hold position. We come to you.\"") },
      refuel_cannot = { _("\"Our tanks serve the hunt. None to spare.\"") },
   },
   escort = {
      greet = {
         _("On station. Talk to my leader if you want something."),
         _("Escort wing. Keep clear of the formation."),
      },
      threat = { _("Break off or we open fire.") },
      bribe = 0.07,
      refuses = 0.5,
      bribe_no     = { _("\"I don't break formation for money.\"") },
      bribe_prompt = { _("\"The boss doesn't need to know. For a price.\"") },
      bribe_paid   = { _("\"Never saw you.\"") },
      refuel = 2,
      refuel_msg    = { _("\"I can spare a jump from the wing's reserve.\"") },
      refuel_paid   = { _("\"Breaking formation to come alongside.\"") },
      refuel_cannot = { _("\"Wing reserve is empty.\"") },
   },
}

-- A pilot that took a bribe and was crossed again answers this.
local CROSSED = _("\"You had your chance. Now you pay in blood.\"")
-- A pilot that has fuel for less than the way home answers this.
local LOW_FUEL = _("\"Sorry, we're running low ourselves.\"")

local function pick( list )
   if list == nil or #list == 0 then
      return nil
   end
   return list[ rnd.rnd( 1, #list ) ]
end

-- The name of a pilot's faction, or nil when it cannot be told.
local function faction_name( p )
   local ok, name = pcall( function () return p:faction():nameRaw() end )
   return ok and name or nil
end

-- What the pilot and everyone flying with it are worth.
local function fleet_worth( me )
   local worth = me:value()
   for _i, f in ipairs( me:followers() ) do
      worth = worth + f:value()
   end
   return worth
end

-- The toll asked of the player: a share of the fleet's worth, rounded.
function comm.bribe_price( me )
   local v     = voices[ mem.voice ]
   local price = fleet_worth( me ) * v.bribe * mem.greed
   return math.max( BRIBE_STEP, math.floor( price / BRIBE_STEP + 0.5 ) * BRIBE_STEP )
end

-- The player's handle, made on first use: it names the player's ship
-- whichever that is, so one serves every price asked (a fresh one for each
-- would be garbage left behind every control).
local player_ship

-- A jump's worth of fuel for the player, at the voice's markup.
function comm.refuel_price()
   local need = JUMP_FUEL
   player_ship = player_ship or player.pilot()
   if player_ship:exists() then
      -- The player's own reading of that ship, without a table of stats.
      local _fuel, consumption = player.fuel()
      need = consumption
   end
   local v = voices[ mem.voice ]
   return math.floor( need * FUEL_UNIT_PRICE * v.refuel * mem.greed + 0.5 )
end

-- Picks the pilot's lines and its mood for good; called from create.
function comm.setup( voice )
   local v = voices[ voice ]
   if v == nil then
      return
   end
   local me   = ai.pilot()
   mem.voice  = voice
   mem.greed  = 0.8 + 0.4 * rnd.rnd()
   mem.comm_greet = pick( v.greet )
   mem.comm_threat = pick( v.threat )
   local code = v.incorruptible and v.incorruptible[ faction_name( me ) ]
   if code then
      mem.bribe_no = pick( code )
   elseif not v.bribe or rnd.rnd() < v.refuses then
      mem.bribe_no = pick( v.bribe_no )
   else
      mem.bribe        = comm.bribe_price( me )
      mem.bribe_prompt = pick( v.bribe_prompt )
      mem.bribe_paid   = pick( v.bribe_paid )
      mem.bribe_open   = true
   end
   if v.refuel then
      mem.refuel        = comm.refuel_price()
      mem.refuel_msg    = pick( v.refuel_msg )
      mem.refuel_paid   = pick( v.refuel_paid )
      mem.refuel_cannot = pick( v.refuel_cannot )
   else
      mem.refuel_no = pick( v.refuel_no )
   end
   comm.refresh()
end

-- Keeps prices in step with the fleet and the tanks; called from control
-- with the pilot's handle when the caller has one already.
function comm.refresh( me )
   local v = voices[ mem.voice ]
   if v == nil then
      return
   end
   me = me or ai.pilot()
   if mem.bribe_open then
      if mem.bribe == nil then
         -- Paid once: whoever crosses it after that gets no second deal.
         mem.bribe_open = false
         mem.bribe_no   = CROSSED
      else
         mem.bribe = comm.bribe_price( me )
      end
   end
   if v.refuel then
      local st = me:stats()
      -- It keeps enough for two jumps of its own before it sells any.  A
      -- refusal some script gave it stays.
      if st.fuel < 2 * st.fuel_consumption then
         mem.refuel_no = mem.refuel_no or LOW_FUEL
      elseif mem.refuel_no == LOW_FUEL then
         mem.refuel_no = nil
      end
      mem.refuel    = comm.refuel_price()
   end
end

--[[
   The task the communication window pushes when the player has paid for
   fuel: the pilot flies to the player, matches speed within reach, and the
   engine moves the fuel once the two have been docked long enough.  The
   task ends when the transfer is over or the player is gone.
--]]

-- How fast the last stretch to the other ship is crept.
local CREEP_SPEED = 20

function refuel( target )
   local me = ai.pilot()
   if target == nil or not target:exists() or not me:flags().refueling then
      mem.refuelling = nil
      ai.poptask()
      return
   end
   local st = mem.refuelling or {}
   mem.refuelling = st
   ai.settarget( target )
   if st.docked then
      return -- the engine holds the two together while the fuel flows
   end
   if ai.refuel() then
      st.docked = true
      return
   end
   local dir = math.abs( ai.face( target ) )
   if st.braking then
      if ai.isstopped() then
         st.braking = false
      else
         ai.brake()
      end
   elseif ai.dist( target ) > ai.minbrakedist( target ) + 150 then
      if dir < 10 then
         ai.accel()
      end
   elseif ( me:vel() - target:vel() ):mod() > 2 * CREEP_SPEED then
      st.braking = true
   elseif -ai.relvel( target ) < CREEP_SPEED and dir < 10 then
      -- Closing too slowly, or drifting past: a touch of thrust toward it.
      ai.accel()
   end
end

return comm
