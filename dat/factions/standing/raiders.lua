--[[
   Standing with the Drift Raiders: hostile to anyone who has not earned a
   place among them, and deaf to what their enemies think.
--]]
local skel = require "factions.standing.lib.skel"

skel.install{
   friendly_at    = 40,
   hostile_at     = 0,
   secondary_mult = 0.25,
   kill_cap       = 70,
   texts = {
      { 80,   _("Blood Kin") },
      { 60,   _("Crewmate") },
      { 40,   _("Fence") },
      { 20,   _("Tolerated") },
      { 0,    _("Mark") },
      { -30,  _("Prey") },
      { -100, _("Marked for Death") },
   },
}
