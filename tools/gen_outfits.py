#!/usr/bin/python3
"""Writes the pack's outfits: one XML file per outfit under dat/outfits/
(star maps under dat/outfits/maps/), their shop images under
dat/gfx/outfit/store/, the 6 x 6 space sheets of bolts and ammunition under
dat/gfx/outfit/space/ with their collision polygons under
dat/gfx/outfit/space_polygon/, and the weapon and engine sounds under
dat/snd/sounds/.

Deterministic: a rerun rewrites the same files.  Run from anywhere with
Debian's Python (python3-pil, python3-numpy):
    /usr/bin/python3 tools/gen_outfits.py
(apt-get install python3-pil python3-numpy; neither the game nor its
tests need them).  All of gen_ships.py, gen_outfits.py and gen_tech.py
together take about five minutes.
"""
import math
import os
import random
import re
import sys
import wave

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet_art as art  # noqa: E402
import gen_ships  # noqa: E402

DAT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dat")
STORE = 128
GRID = 6

# Bolt and hit colours by damage type.
HUE = {"energy": (0.35, 0.85, 1.0), "kinetic": (1.0, 0.78, 0.35),
       "ion": (0.65, 0.45, 1.0), "explosive": (1.0, 0.5, 0.2)}


# --- outfit definitions --------------------------------------------------

def bolt(name, size, mass, cpu, price, desc, gfx, dtype, pen, dmg, delay, speed, rng, falloff,
         energy, heatup, sound, turret=False, swivel=0, disable=0, license=None, rdr=None,
         length=0.7, width=0.16, typename=None):
    return dict(kind="turret bolt" if turret else "bolt", name=name, slot="weapon", size=size,
                mass=mass, cpu=cpu, price=price, desc=desc, license=license, gfx=gfx,
                prop="turret" if turret else None, typename=typename,
                spec=dict(dtype=dtype, pen=pen, dmg=dmg, disable=disable, delay=delay, speed=speed,
                          range=rng, falloff=falloff, energy=energy, heatup=heatup, sound=sound,
                          swivel=swivel, rdr=rdr, length=length, width=width))


def beam(name, size, mass, cpu, price, desc, dtype, pen, dmg, delay, warmup, duration, rng, turn,
         energy, heatup, colour, width, shader, turret=False, swivel=0, license=None):
    return dict(kind="turret beam" if turret else "beam", name=name, slot="weapon", size=size,
                mass=mass, cpu=cpu, price=price, desc=desc, license=license,
                prop="turret" if turret else None,
                spec=dict(dtype=dtype, pen=pen, dmg=dmg, delay=delay, warmup=warmup, duration=duration,
                          range=rng, turn=turn, energy=energy, heatup=heatup, colour=colour,
                          width=width, shader=shader, swivel=swivel))


def launcher(name, size, mass, cpu, price, desc, ammo, amount, delay, reload, lockon=0, arc=0,
             rdr=None, turret=False, license=None):
    return dict(kind="turret launcher" if turret else "launcher", name=name, slot="weapon", size=size,
                mass=mass, cpu=cpu, price=price, desc=desc, license=license,
                prop="turret" if turret else "launcher",
                spec=dict(ammo=ammo, amount=amount, delay=delay, reload=reload, lockon=lockon,
                          arc=arc, rdr=rdr))


def ammo(name, mass, price, desc, gfx, ai, dtype, pen, dmg, duration, speed, thrust, turn,
         resist, sound, look, license=None):
    return dict(kind="ammo", name=name, mass=mass, price=price, desc=desc, license=license, gfx=gfx,
                spec=dict(ai=ai, dtype=dtype, pen=pen, dmg=dmg, duration=duration, speed=speed,
                          thrust=thrust, turn=turn, resist=resist, sound=sound, look=look))


def mod(name, slot, size, mass, cpu, price, desc, stats, prop=None, limit=None, active=None,
        lua=None, icon="box", license=None, unique=False):
    return dict(kind="modification", name=name, slot=slot, size=size, mass=mass, cpu=cpu, price=price,
                desc=desc, prop=prop, limit=limit, license=license, icon=icon, unique=unique,
                spec=dict(stats=stats, active=active, lua=lua))


E, K, I, X = "energy", "kinetic", "ion", "explosive"

OUTFITS = [
    # Forward bolts.
    bolt("Spark Repeater", "small", 4, 4, 9000,
         "A cheap coil gun that spits bright little pellets of plasma. Every new pilot's first gun and, for many, their last; it is easy to fit, easy to feed and easy to forgive.",
         "spark", E, 10, 11, 0.3, 900, 900, 700, 3, 40, "bolt_spark", swivel=4, length=0.55, width=0.18),
    bolt("Hailstone Autocannon", "small", 6, 3, 11000,
         "A belt-fed cannon that throws a steady hail of hardened slugs. It chews armour well and shields poorly, and it never needs much power.",
         "hailstone", K, 20, 5, 0.15, 1100, 1000, 800, 1.2, 35, "bolt_autocannon", swivel=2, length=0.5, width=0.12),
    bolt("Lancet Pulse Cannon", "medium", 14, 10, 38000,
         "A focused plasma cannon in a cooled jacket. The Lancet's pulses are slower than a slug but burn through shields with a satisfying flare.",
         "lancet", E, 25, 26, 0.45, 850, 1200, 900, 9, 30, "bolt_pulse", swivel=5, length=0.75, width=0.2),
    bolt("Ironhand Mass Driver", "medium", 18, 8, 42000,
         "Magnetic rails that fling a dense slug at a third of a kilometre per second. Slow to cycle, hard to dodge and very hard to shrug off.",
         "ironhand", K, 45, 48, 0.8, 1400, 1500, 1200, 7, 28, "bolt_massdriver", swivel=1, length=0.7, width=0.13),
    bolt("Thunderhead Ion Cannon", "medium", 15, 12, 46000,
         "Throws knots of charged particles that scramble a ship's systems. It barely scratches a hull, but enough hits leave the target drifting and ready to be boarded.",
         "thunderhead", I, 15, 10, 0.6, 750, 1100, 1100, 10, 30, "bolt_ion", swivel=4, disable=25, length=0.6, width=0.26),
    bolt("Breaker Siege Cannon", "large", 45, 30, 140000,
         "A warship's main gun cut loose from its turret: a long barrel, a heavy shell and a recoil that rattles the cockpit. Sold only to licensed captains.",
         "breaker", K, 60, 150, 1.4, 1200, 2000, 1600, 30, 24, "bolt_siege", swivel=1, license="Heavy Weapon License", length=0.8, width=0.2),
    # Turreted bolts.
    bolt("Spark Turret", "small", 6, 6, 14000,
         "The Spark Repeater on a small powered ring. It tracks anything in reach and covers the blind spots of ships that cannot turn to fight.",
         "spark", E, 10, 10, 0.35, 900, 900, 700, 3.5, 40, "bolt_spark", turret=True, rdr=(900, 1200), length=0.55, width=0.18),
    bolt("Hailstone Flak Turret", "medium", 20, 14, 52000,
         "A twin-barrelled autocannon under an armoured dome. Freighter crews mount them in pairs and sleep better for it.",
         "hailstone", K, 25, 11, 0.22, 1000, 1200, 900, 3, 35, "bolt_autocannon", turret=True, rdr=(1200, 1600), length=0.5, width=0.12),
    bolt("Breaker Heavy Turret", "large", 60, 40, 190000,
         "The Breaker's siege gun in a full turret with its own magazine and crew. It turns slowly and hits like a falling moon.",
         "breaker", K, 55, 140, 1.6, 1100, 2000, 1600, 35, 24, "bolt_siege", turret=True, rdr=(2000, 2600), license="Heavy Weapon License", length=0.8, width=0.2),
    # Beams.
    beam("Glimmer Beam", "medium", 16, 14, 55000,
         "A forward-mounted laser that holds a thin, steady line on its target for three seconds at a time. The glow is pretty; the damage adds up.",
         E, 20, 40, 3, 0.5, 3, 1000, 10, 18, 25, (0.35, 0.85, 1.0), 8, "beam_default", swivel=6),
    beam("Searing Lance", "large", 40, 32, 210000,
         "A heavy cutting beam pulled from a shipyard's slipway and taught to fight. Its white-orange line slices armour like sheet tin.",
         E, 40, 120, 5, 1.0, 3, 1500, 8, 55, 20, (1.0, 0.6, 0.25), 14, "beam_wave", swivel=3, license="Heavy Weapon License"),
    beam("Glimmer Beam Turret", "medium", 22, 18, 75000,
         "The Glimmer's emitter on a fast turret ring. It sweeps to follow small craft that dance out of a gunner's sight.",
         E, 20, 34, 3, 0.5, 3, 900, 60, 18, 25, (0.35, 0.85, 1.0), 8, "beam_default", turret=True, swivel=180),
    beam("Halo Lance Turret", "large", 70, 45, 320000,
         "A cruiser's defensive lance: a fat violet beam that shreds shields and walks across anything that tries to close in.",
         E, 35, 95, 5, 1.0, 4, 1600, 35, 60, 20, (0.75, 0.45, 1.0), 16, "beam_helix", turret=True, swivel=180, license="Heavy Weapon License"),
    # Launchers.
    launcher("Pike Rocket Pod", "small", 5, 4, 12000,
             "A pod of unguided rockets that fire in a straight line and hit whatever is in front. Cheap, loud and better than nothing.",
             "Pike Rocket", 12, 0.9, 4),
    launcher("Wasp Seeker Rack", "medium", 12, 10, 48000,
             "A rack of small seeking missiles that lock on and chase their target through turns a pilot could never match.",
             "Wasp Seeker", 16, 1.5, 6, lockon=1.5, arc=60, rdr=(2500, 3200)),
    launcher("Maul Torpedo Tube", "large", 50, 25, 180000,
             "A single heavy tube and a magazine of four torpedoes, each able to gut a corvette. Locking on takes patience; the result does not.",
             "Maul Torpedo", 4, 4, 20, lockon=3, arc=40, rdr=(3500, 4500), license="Heavy Weapon License"),
    launcher("Wasp Seeker Turret", "medium", 22, 18, 90000,
             "Wasp seekers in a rotating launcher that fires to any side. Popular on freighters that would rather not turn to fight.",
             "Wasp Seeker", 20, 2, 6, lockon=2, rdr=(2500, 3200), turret=True),
    # Ammunition.
    ammo("Pike Rocket", 0.2, 200,
         "A finned rocket with a shaped charge and no brain at all.",
         "pike_rocket", "unguided", X, 20, 45, 3, 700, 0, 0, 0, "launch_rocket", "rocket"),
    ammo("Wasp Seeker", 0.5, 600,
         "A small heat-seeking missile with a nose full of shrapnel.",
         "wasp_seeker", "seek", X, 30, 70, 5, 600, 1800, 200, 30, "launch_seeker", "seeker"),
    ammo("Maul Torpedo", 4, 5000,
         "A heavy torpedo that reads its target's drive signature and follows it through any evasion.",
         "maul_torpedo", "smart", X, 65, 450, 8, 450, 900, 70, 60, "launch_torpedo", "torpedo",
         license="Heavy Weapon License"),
    # Fighters.
    dict(kind="fighter bay", name="Gnat Hangar", slot="weapon", size="large", mass=60, cpu=30, price=320000,
         license="Fighter Bay License", prop=None,
         desc="A launch deck, a rearming crew and four Gnat fighters. The hangar rebuilds lost fighters from stored frames while the carrier fights on.",
         spec=dict(ammo="Gnat Fighter", amount=4, delay=2, reload=25)),
    dict(kind="fighter", name="Gnat Fighter", mass=4, price=30000, license="Fighter Bay License",
         desc="A Gnat fighter, fuelled and armed, ready to be stowed in a carrier's hangar.",
         spec=dict(ship="Gnat")),
    # Afterburners.
    dict(kind="afterburner", name="Surge Afterburner", slot="utility", size="small", mass=6, cpu=5,
         price=25000, limit="afterburner", prop=None,
         desc="Dumps raw fuel into the exhaust for a burst of speed. It runs hot, it drinks energy, and it has saved more pilots than any gun.",
         spec=dict(thrust=80, speed=50, energy=40, mass_limit=150, heatup=10, heat_cap=400, heat_base=500,
                   sounds=("afterburner_on", "afterburner", "afterburner_off"))),
    dict(kind="afterburner", name="Overdrive Booster", slot="utility", size="medium", mass=18, cpu=12,
         price=85000, limit="afterburner", prop=None,
         desc="A bank of auxiliary combustion chambers for ships too heavy for a simple afterburner. It pushes a corvette like a courier, for a while.",
         spec=dict(thrust=60, speed=40, energy=110, mass_limit=650, heatup=14, heat_cap=450, heat_base=500,
                   sounds=("afterburner_on", "afterburner", "afterburner_off"))),
    # Core systems.
    mod("Tally Flight Core", "utility", "small", 4, 0, 12000,
        "The flight computer, reactor and shield projector of a small ship in one sealed box.",
        [("cpu_max", 30), ("energy", 80), ("energy_regen", 4), ("shield", 40), ("shield_regen", 1)],
        prop="systems", icon="chip"),
    mod("Meridian Systems Core", "utility", "medium", 12, 0, 60000,
        "The command systems of a medium hull: navigation, fire control, reactor and shield projector, with room to spare.",
        [("cpu_max", 90), ("energy", 250), ("energy_regen", 9), ("shield", 120), ("shield_regen", 2)],
        prop="systems", icon="chip"),
    mod("Citadel Command Core", "utility", "large", 40, 0, 320000,
        "A capital ship's nervous system: a reactor the size of a house and computers that could run a city.",
        [("cpu_max", 300), ("energy", 700), ("energy_regen", 22), ("shield", 400), ("shield_regen", 5)],
        prop="systems", icon="chip"),
    mod("Wren Drive", "structure", "small", 6, 0, 10000,
        "A small fusion drive with a clean burn, tuned for light ships that like to turn.",
        [("thrust", 40), ("speed", 20), ("turn", 10), ("engine_limit", 100)],
        prop="engines", icon="engine"),
    mod("Packhorse Drive", "structure", "medium", 25, 0, 55000,
        "A long-lived drive for freighters and gunships: nothing exciting, nothing broken.",
        [("thrust", 20), ("speed", 10), ("turn", 5), ("engine_limit", 550)],
        prop="engines", icon="engine"),
    mod("Colossus Drive", "structure", "large", 110, 0, 280000,
        "A capital ship's drive cluster. It does not make a cruiser nimble; it makes it move at all.",
        [("thrust", 10), ("speed", 5), ("turn", 2), ("engine_limit", 3200)],
        prop="engines", icon="engine"),
    mod("Skin Plating", "structure", "small", 8, 0, 8000,
        "Thin alloy plating over a light frame: it keeps the vacuum out and not much else.",
        [("armour", 40), ("absorb", 2)], prop="hull", icon="plate"),
    mod("Ribbed Plating", "structure", "medium", 30, 0, 45000,
        "Layered plates on a ribbed frame that spread a hit across the hull.",
        [("armour", 150), ("absorb", 5)], prop="hull", icon="plate"),
    mod("Bastion Plating", "structure", "large", 120, 0, 240000,
        "Heavy ceramic-alloy armour laid in overlapping scales, the standard of the Concord's warships.",
        [("armour", 600), ("absorb", 8)], prop="hull", icon="plate"),
    # Other modifications.
    mod("Aegis Shield Capacitor", "utility", "medium", 8, 6, 40000,
        "A capacitor bank that feeds the shield projector between hits.",
        [("shield", 120), ("shield_regen", 2), ("energy_regen_malus", 1)], icon="capacitor"),
    mod("Reactor Battery", "structure", "small", 6, 0, 9000,
        "Racks of high-density cells that store energy for long fights.",
        [("energy", 150)], icon="battery"),
    mod("Cargo Pod", "structure", "small", 4, 0, 6000,
        "A sealed cargo frame that bolts into a structure bay.",
        [("cargo", 12)], icon="crate"),
    mod("Armour Patch Kit", "structure", "medium", 20, 0, 30000,
        "Extra plates and a nano-welder that closes small breaches in flight.",
        [("armour", 120), ("armour_regen", 0.5)], icon="plate"),
    mod("Long-Range Sensor Array", "utility", "small", 3, 4, 18000,
        "A folding dish and a cooled receiver that see ships and jump points from further out.",
        [("rdr_range_mod", 25), ("rdr_jump_range_mod", 25)], icon="dish"),
    mod("Heat Sink Lattice", "utility", "small", 5, 2, 15000,
        "A lattice of radiator fins that pulls heat away from the guns.",
        [("heat_dissipation", 30), ("fwd_heat", -10)], icon="fins"),
    mod("Auxiliary Fuel Tank", "structure", "small", 6, 0, 5000,
        "A spare tank for pilots who jump further than the nearest station.",
        [("fuel", 200)], icon="tank"),
    mod("Reverse Thruster Kit", "utility", "small", 4, 2, 12000,
        "Forward-facing thrusters that let a ship brake without turning around.",
        [("misc_reverse_thrust", 1), ("thrust_mod", -3)], icon="thrusters"),
    mod("Farsight Targeting Computer", "utility", "medium", 6, 12, 60000,
        "A fire-control computer that leads targets for forward guns and turrets alike.",
        [("fwd_damage", 8), ("tur_damage", 5)], icon="lens"),
    mod("Emergency Shield Burst", "utility", "medium", 10, 8, 70000,
        "A one-shot capacitor that dumps its charge into the shields when things go badly. It needs a long rest before the next time.",
        [("shield_regen_mod", 10)], active=(5, 40), lua="outfits/lua/shield_burst.lua", icon="burst"),
    # Maps, local maps and licences.
    dict(kind="map", name="Reach Star Chart", price=15000, file="reach_chart",
         desc="A navigator's chart of the Kelvar Reach: every lane the Concord patrols, with its ports and jump points.",
         short="Shows the Concord's systems, their ports and the lanes between them.",
         systems=["Tessaly", "Morrow", "Lumen", "Farrow's Gate", "Oskar", "Quiet", "Ciren", "Brannock"]),
    dict(kind="map", name="Drift Pilot's Chart", price=22000, file="drift_chart",
         desc="A greasy datachip sold under the counter: the safe lanes through the Vashti Drift and the rocks the Raiders call home.",
         short="Shows the Vashti Drift and Ember Reach.",
         systems=["Vashti Drift", "Ember Reach"]),
    dict(kind="localmap", name="Local System Map", price=4000,
         desc="A one-use survey probe: fire it on arrival and it maps every port, jump point and rock of the system you are in."),
    dict(kind="license", name="Heavy Weapon License", price=150000,
         desc="The Concord's permit to buy and fit heavy ship weapons: siege cannons, heavy lances and torpedoes."),
    dict(kind="license", name="Capital Ship License", price=900000,
         desc="The Concord's warrant to command a destroyer, cruiser or carrier. Issued to captains with a clean record and a good reason."),
    dict(kind="license", name="Fighter Bay License", price=250000,
         desc="The permit to carry and launch armed fighters. Every Gnat in the Reach is registered against one."),
]


# --- XML ----------------------------------------------------------------

def slug(name):
    return re.sub(r"[^a-z0-9]+", "_", name.lower()).strip("_")


def general(o, w, with_slot=True):
    w(' <general>')
    if with_slot and o.get("slot"):
        w('  <slot%s>%s</slot>' % (' prop="%s"' % o["prop"] if o.get("prop") else "", o["slot"]))
        w('  <size>%s</size>' % o["size"])
    if o.get("typename"):
        w('  <typename>%s</typename>' % o["typename"])
    if o.get("license"):
        w('  <license>%s</license>' % o["license"])
    if o.get("limit"):
        w('  <limit>%s</limit>' % o["limit"])
    if o.get("unique"):
        w('  <unique/>')
    if o.get("mass"):
        w('  <mass>%g</mass>' % o["mass"])
    if o.get("cpu"):
        w('  <cpu>%g</cpu>' % o["cpu"])
    w('  <price>%d</price>' % o["price"])
    w('  <description>%s</description>' % art.xml_text(o["desc"]))
    w('  <gfx_store>%s.webp</gfx_store>' % slug(o["name"]))
    w(' </general>')


def damage(w, s, indent="  "):
    w('%s<damage>' % indent)
    w('%s <type>%s</type>' % (indent, s["dtype"]))
    w('%s <penetrate>%g</penetrate>' % (indent, s["pen"]))
    w('%s <physical>%g</physical>' % (indent, s["dmg"]))
    if s.get("disable"):
        w('%s <disable>%g</disable>' % (indent, s["disable"]))
    w('%s</damage>' % indent)


HIT_SPFX = {E: ("ExpS", "ExpS"), K: ("ExpS", "ExpS"), I: ("ExpS", "ExpS"), X: ("ExpM", "ExpM")}
HIT_SOUND = {E: "hit_energy", K: "hit_kinetic", I: "hit_energy", X: "hit_explosive"}


def projectile(w, o, s):
    """The look and sound of a bolt or a missile, and of its hits."""
    shield_fx, armour_fx = HIT_SPFX[s["dtype"]]
    w('  <gfx>%s.webp</gfx>' % o["gfx"])
    w('  <spfx_shield>%s</spfx_shield>' % shield_fx)
    w('  <spfx_armour>%s</spfx_armour>' % armour_fx)
    w('  <sound>%s</sound>' % s["sound"])
    w('  <sound_hit>%s</sound_hit>' % HIT_SOUND[s["dtype"]])


def radar(w, rdr):
    if rdr:
        w('  <rdr_range>%g</rdr_range>' % rdr[0])
        w('  <rdr_range_max>%g</rdr_range_max>' % rdr[1])


def outfit_xml(o):
    L = []
    w = L.append
    w("<?xml version='1.0' encoding='UTF-8'?>")
    w('<outfit name="%s">' % art.xml_text(o["name"]))
    kind = o["kind"]
    general(o, w, kind not in ("ammo", "fighter", "map", "localmap", "license"))
    s = o.get("spec", {})
    # Weapons keep no preferred set, so automatic sets sort them by kind
    # (guns and turrets on the primary trigger, launchers on the secondary);
    # an outfit that is switched on gets a toggled set of its own.
    attrs = ""
    if kind in ("launcher", "turret launcher"):
        attrs = ' secondary="1"'
    elif kind == "modification" and s["active"]:
        attrs = ' group="8"'
    w(' <specific type="%s"%s>' % (kind, attrs))
    if kind in ("bolt", "turret bolt"):
        projectile(w, o, s)
        w('  <delay>%g</delay>' % s["delay"])
        w('  <speed>%g</speed>' % s["speed"])
        w('  <range>%g</range>' % s["range"])
        w('  <falloff>%g</falloff>' % s["falloff"])
        w('  <energy>%g</energy>' % s["energy"])
        w('  <heatup>%g</heatup>' % s["heatup"])
        if s["swivel"]:
            w('  <swivel>%g</swivel>' % s["swivel"])
        # Anything that aims, turret or swivelling gun, tracks by radar.
        rdr = s["rdr"] or ((s["falloff"], s["range"] * 1.3) if s["swivel"] else None)
        radar(w, rdr)
        damage(w, s)
    elif kind in ("beam", "turret beam"):
        r, g, b = s["colour"]
        w('  <shader r="%g" g="%g" b="%g" a="1" width="%g">%s</shader>' % (r, g, b, s["width"], s["shader"]))
        w('  <spfx_shield>ExpS</spfx_shield>')
        w('  <spfx_armour>ExpS</spfx_armour>')
        w('  <sound_warmup>beam_warmup</sound_warmup>')
        w('  <sound>beam</sound>')
        w('  <sound_off>beam_off</sound_off>')
        w('  <delay>%g</delay>' % s["delay"])
        w('  <warmup>%g</warmup>' % s["warmup"])
        w('  <duration min="%g">%g</duration>' % (min(0.5, s["duration"]), s["duration"]))
        w('  <range>%g</range>' % s["range"])
        w('  <turn>%g</turn>' % s["turn"])
        w('  <energy>%g</energy>' % s["energy"])
        w('  <heatup>%g</heatup>' % s["heatup"])
        if s["swivel"]:
            w('  <swivel>%g</swivel>' % s["swivel"])
        damage(w, s)
    elif kind in ("launcher", "turret launcher"):
        w('  <ammo>%s</ammo>' % s["ammo"])
        w('  <amount>%d</amount>' % s["amount"])
        w('  <delay>%g</delay>' % s["delay"])
        w('  <reload_time>%g</reload_time>' % s["reload"])
        if s["lockon"]:
            w('  <lockon>%g</lockon>' % s["lockon"])
        if s["arc"] and kind == "launcher":
            w('  <arc>%g</arc>' % s["arc"])
        radar(w, s["rdr"])
    elif kind == "ammo":
        projectile(w, o, s)
        w('  <ai>%s</ai>' % s["ai"])
        w('  <duration>%g</duration>' % s["duration"])
        w('  <speed>%g</speed>' % s["speed"])
        if s["thrust"]:
            w('  <thrust>%g</thrust>' % s["thrust"])
        if s["turn"]:
            w('  <turn>%g</turn>' % s["turn"])
        if s["resist"]:
            w('  <resist>%g</resist>' % s["resist"])
        w('  <trail_generator x="%g">missile</trail_generator>'
          % round(-AMMO_CELL[s["look"]] * AMMO_LOOK[s["look"]][0] * 0.45, 1))
        damage(w, s)
    elif kind == "fighter bay":
        w('  <ammo>%s</ammo>' % s["ammo"])
        w('  <amount>%d</amount>' % s["amount"])
        w('  <delay>%d</delay>' % s["delay"])
        w('  <reload_time>%g</reload_time>' % s["reload"])
    elif kind == "fighter":
        w('  <ship>%s</ship>' % s["ship"])
    elif kind == "afterburner":
        on, loop, off = s["sounds"]
        w('  <sound_on>%s</sound_on>' % on)
        w('  <sound>%s</sound>' % loop)
        w('  <sound_off>%s</sound_off>' % off)
        for tag in ("thrust", "speed", "energy", "mass_limit", "heatup", "heat_cap", "heat_base"):
            w('  <%s>%g</%s>' % (tag, s[tag], tag))
    elif kind == "modification":
        if s["active"]:
            dur, cd = s["active"]
            w('  <active cooldown="%g">%g</active>' % (cd, dur))
        if s["lua"]:
            w('  <lua>%s</lua>' % s["lua"])
        for k, v in s["stats"]:
            w('  <%s>%g</%s>' % (k, v, k))
    elif kind == "map":
        for sysname in o["systems"]:
            sysd = UNIVERSE[sysname]
            w('  <sys name="%s">' % art.xml_text(sysname))
            for a in sysd["assets"]:
                w('   <asset>%s</asset>' % art.xml_text(a))
            for j in sysd["jumps"]:
                w('   <jump>%s</jump>' % art.xml_text(j))
            w('  </sys>')
        w('  <short_desc>%s</short_desc>' % art.xml_text(o["short"]))
    w(' </specific>')
    w('</outfit>')
    if kind == "map":
        path = os.path.join(DAT, "outfits", "maps", o["file"] + ".xml")
    else:
        sub = {"bolt": "weapons", "turret bolt": "weapons", "beam": "weapons", "turret beam": "weapons",
               "launcher": "weapons", "turret launcher": "weapons", "ammo": "ammo",
               "fighter bay": "fighters", "fighter": "fighters", "afterburner": "utility",
               "modification": "core" if o.get("prop") else "modifications",
               "localmap": "maps_local", "license": "licenses"}[kind]
        path = os.path.join(DAT, "outfits", sub, slug(o["name"]) + ".xml")
    art.ensure_dir(path)
    with open(path, "w") as f:
        f.write("\n".join(L) + "\n")


def read_universe():
    """Systems with their planets and jump targets, from dat/ssys/."""
    out = {}
    folder = os.path.join(DAT, "ssys")
    for fn in sorted(os.listdir(folder)):
        text = open(os.path.join(folder, fn)).read()
        m = re.search(r'<ssys name="([^"]*)"', text)
        if not m:
            continue
        name = m.group(1).replace("&apos;", "'").replace("&amp;", "&")
        assets = [a.replace("&apos;", "'").replace("&amp;", "&") for a in re.findall(r"<asset>([^<]*)</asset>", text)]
        jumps = [j.replace("&apos;", "'").replace("&amp;", "&") for j in re.findall(r'<jump target="([^"]*)"', text)]
        out[name] = {"assets": assets, "jumps": jumps}
    return out


UNIVERSE = {}


# --- space graphics -----------------------------------------------------

def bolt_frames(cell, colour, length, width):
    """36 turns of a glowing bolt: a white-hot core in a coloured haze."""
    frames = []
    n = cell * art.SUPER
    c = (np.arange(n) + 0.5) / n - 0.5
    ox, oy = np.meshgrid(c, c)
    col = np.array(colour, dtype=np.float32)
    for i in range(GRID * GRID):
        a = 2 * math.pi * i / (GRID * GRID)
        hx = ox * math.cos(a) - oy * math.sin(a)
        hy = ox * math.sin(a) + oy * math.cos(a)
        # Distance to the bolt's axis segment, in units of the half width.
        half = length / 2
        dx = np.maximum(np.abs(hx) - (half - width / 2), 0)
        d = np.sqrt(dx ** 2 + hy ** 2) / (width / 2)
        # Bright at the head, fading along the tail.
        head = np.clip((hx + half) / length, 0, 1)
        fade = 0.3 + 0.7 * head ** 1.5
        core = np.exp(-(d / 0.45) ** 2) * fade
        haze = np.exp(-(d / 1.0) ** 2) * 0.85 * fade
        alpha = np.clip(core + haze, 0, 1)
        rgb = col[None, None, :] * haze[..., None] + core[..., None] * 1.0
        rgb = np.where(alpha[..., None] > 1e-4, rgb / np.maximum(alpha[..., None], 1e-4), 0)
        pre = np.concatenate([np.clip(rgb, 0, 1) * alpha[..., None], alpha[..., None]], axis=-1)
        pre = pre.reshape(cell, art.SUPER, cell, art.SUPER, 4).mean(axis=(1, 3))
        al = pre[..., 3:4]
        out = np.concatenate([np.where(al > 1e-4, pre[..., :3] / np.maximum(al, 1e-4), 0), al], axis=-1)
        frames.append(Image.fromarray((np.clip(out, 0, 1) * 255 + 0.5).astype(np.uint8), "RGBA"))
    return frames


# Missile looks: (hull length in hull units of the cell, body colour, fin colour).
AMMO_LOOK = {"rocket": (0.8, (0.60, 0.58, 0.55), (0.55, 0.25, 0.18)),
             "seeker": (0.8, (0.75, 0.75, 0.72), (0.80, 0.62, 0.20)),
             "torpedo": (0.85, (0.40, 0.44, 0.48), (0.20, 0.25, 0.35))}


AMMO_CELL = {"rocket": 24, "seeker": 28, "torpedo": 40}


def missile_parts(look):
    ln, body, fin = AMMO_LOOK[look]
    parts = [art.Part("poly", gen_ships.sym([(-0.20, 0.05), (-0.40, 0.22), (-0.46, 0.22), (-0.42, 0.0)]), 0.04, fin, bevel=0.03)]
    parts += [art.Part("ellipse", (0.0, 0.0, 0.48, 0.085 if look != "torpedo" else 0.12), 0.10, body, shine=0.5)]
    parts += [art.Part("ellipse", (0.36, 0.0, 0.10, 0.05), 0.05, fin, base=0.05, shine=0.6)]
    parts += [art.Part("disc", (-0.45, 0.0, 0.06), 0.04, gen_ships.NOZZLE, base=0.02, engine=gen_ships.WARM)]
    return parts


def missile_frames(cell, look):
    parts = missile_parts(look)
    maps = art.build_maps(parts, cell * art.SUPER * 2)
    ln = AMMO_LOOK[look][0]
    halo = [(-0.5, 0.0, 0.16, gen_ships.WARM)]
    return [art.render(maps, cell, 2 * math.pi * i / (GRID * GRID), span=ln, engine=1.0, halo=halo)
            for i in range(GRID * GRID)]


def space_gfx(o):
    path = os.path.join(DAT, "gfx", "outfit", "space", o["gfx"] + ".webp")
    if os.path.exists(path) and o["gfx"] in DRAWN:
        return
    DRAWN.add(o["gfx"])
    if o["kind"] == "ammo":
        cell = AMMO_CELL[o["spec"]["look"]]
        frames = missile_frames(cell, o["spec"]["look"])
    else:
        s = o["spec"]
        cell = {"small": 24, "medium": 32, "large": 40}[o["size"]]
        frames = bolt_frames(cell, HUE[s["dtype"]], s["length"], s["width"])
    art.save_image(art.sheet(frames, GRID, GRID), path)
    art.write_polygons(os.path.join(DAT, "gfx", "outfit", "space_polygon", o["gfx"] + ".webp.xml"),
                       frames, tol=0.75)


DRAWN = set()


# --- shop images --------------------------------------------------------

PANEL = {"weapon": (0.42, 0.14, 0.12), "utility": (0.12, 0.22, 0.42), "structure": (0.14, 0.34, 0.20),
         None: (0.28, 0.28, 0.32)}


def panel(tint):
    """A dark rounded tile with a soft vignette in the slot's colour."""
    n = STORE
    c = (np.arange(n) + 0.5) / n - 0.5
    x, y = np.meshgrid(c, c)
    r = np.sqrt(x ** 2 + (y + 0.15) ** 2)
    t = np.array(tint, dtype=np.float32)
    rgb = 0.06 + t[None, None, :] * np.clip(0.9 - r * 1.3, 0.15, 1.0)[..., None] * 0.55
    img = Image.fromarray((np.clip(rgb, 0, 1) * 255).astype(np.uint8), "RGB").convert("RGBA")
    mask = Image.new("L", (n, n), 0)
    ImageDraw.Draw(mask).rounded_rectangle((1, 1, n - 2, n - 2), radius=14, fill=255)
    img.putalpha(mask)
    ImageDraw.Draw(img).rounded_rectangle((1, 1, n - 2, n - 2), radius=14,
                                          outline=tuple(int(min(255, v * 255 * 1.4 + 40)) for v in tint) + (255,), width=2)
    return img


L_, M_, D_ = gen_ships.LIGHT, gen_ships.MID, gen_ships.DARK


def P(kind, geom, h, colour, **kw):
    return art.Part(kind, geom, h, colour, **kw)


def rect(x0, y0, x1, y1, h, colour, base=0.0, bevel=0.03, shine=0.3, glow=None):
    return P("poly", [(x0, y0), (x1, y0), (x1, y1), (x0, y1)], h, colour, base=base, bevel=bevel,
             shine=shine, glow=glow)


def icon_parts(o):
    """The object a shop image shows, as hull parts (x forward)."""
    kind = o["kind"]
    glowc = tuple(v * 1.1 for v in HUE.get(o.get("spec", {}).get("dtype", E), HUE[E]))
    if kind in ("bolt", "turret bolt"):
        big = {"small": 0.0, "medium": 0.03, "large": 0.06}[o["size"]]
        parts = []
        if kind == "turret bolt":
            parts.append(P("ellipse", (-0.12, 0.0, 0.26, 0.26), 0.14, M_, shine=0.5))
            base = 0.12
        else:
            parts.append(rect(-0.40, -0.16 - big, 0.02, 0.16 + big, 0.12, M_))
            base = 0.06
        barrels = 2 if o["spec"]["dtype"] == K and kind == "turret bolt" else 1
        for b in range(barrels):
            yy = 0.0 if barrels == 1 else (-0.07 if b == 0 else 0.07)
            parts.append(rect(-0.05, yy - 0.035 - big / 3, 0.44, yy + 0.035 + big / 3, 0.05, D_, base=base, bevel=0.01, shine=0.6))
            parts.append(P("ellipse", (0.42, yy, 0.03, 0.05 + big / 3), 0.02, glowc, base=base + 0.02, glow=tuple(v * 0.6 for v in glowc)))
        parts.append(rect(-0.30, -0.10, -0.12, 0.10, 0.03, L_, base=base + 0.05, bevel=0.01))
        dtype = o["spec"]["dtype"]
        if dtype == E:
            # Coil rings along the barrel.
            for k in range(3):
                x0 = 0.08 + k * 0.09
                parts.append(rect(x0, -0.06 - big / 3, x0 + 0.03, 0.06 + big / 3, 0.07, (0.75, 0.55, 0.25),
                                  base=base, bevel=0.008, shine=0.9))
        elif dtype == K:
            # An ammunition drum on the breech.
            parts.append(P("ellipse", (-0.20, 0.20 + big, 0.12, 0.10), 0.10, (0.36, 0.37, 0.40), base=0.02, shine=0.4))
        else:
            # A charged orb in a cage at the muzzle.
            parts.append(P("ellipse", (0.30, 0.0, 0.08, 0.08), 0.08, glowc, base=base, glow=tuple(v * 0.7 for v in glowc), shine=1.0))
        return parts, math.radians(35)
    if kind in ("beam", "turret beam"):
        parts = []
        if kind == "turret beam":
            parts.append(P("ellipse", (-0.12, 0.0, 0.26, 0.26), 0.14, M_, shine=0.5))
        else:
            parts.append(rect(-0.40, -0.15, 0.10, 0.15, 0.12, M_))
        col = o["spec"]["colour"]
        parts.append(rect(0.0, -0.06, 0.36, 0.06, 0.06, D_, base=0.1, bevel=0.02, shine=0.6))
        parts.append(P("ellipse", (0.38, 0.0, 0.06, 0.09), 0.05, col, base=0.12, glow=tuple(v * 0.9 for v in col), shine=1.0))
        return parts, math.radians(35)
    if kind in ("launcher", "turret launcher"):
        parts = [rect(-0.38, -0.30, 0.30, 0.30, 0.14, M_)]
        if kind == "turret launcher":
            parts = [P("ellipse", (-0.05, 0.0, 0.36, 0.36), 0.16, M_, shine=0.5)]
        n = {"small": 2, "medium": 3, "large": 1}[o["size"]]
        r = 0.22 / n if n > 1 else 0.16
        for i in range(n):
            for j in range(n if n > 1 else 1):
                cy = (i - (n - 1) / 2) * 2.2 * r
                cx = 0.12 - j * 0.0
                if j > 0:
                    continue
                parts.append(P("disc", (cx + 0.1, cy, r), 0.05, D_, base=0.12))
        return parts, math.radians(90 + 35)
    if kind == "ammo":
        return missile_parts(o["spec"]["look"]), math.radians(35)
    if kind == "fighter bay":
        parts = [rect(-0.42, -0.34, 0.42, 0.34, 0.12, M_)]
        parts.append(rect(-0.20, -0.24, 0.40, 0.24, 0.02, D_, base=0.1, bevel=0.01))
        for i in range(4):
            parts.append(rect(0.28 - i * 0.14, -0.005, 0.34 - i * 0.14, 0.005, 0.01, (0.9, 0.8, 0.3), base=0.12, bevel=0.002))
        return parts, math.radians(35)
    if kind == "fighter":
        parts, _d, _e = gen_ships.hull_gnat()
        return parts, math.radians(35)
    if kind == "afterburner":
        parts = [rect(-0.05, -0.22, 0.40, 0.22, 0.10, M_)]
        parts.append(P("disc", (-0.10, 0.0, 0.24), 0.10, D_, base=0.04, engine=gen_ships.WARM, glow=(0.6, 0.3, 0.1)))
        return parts, math.radians(180 + 35)
    icon = o.get("icon")
    if icon == "chip":
        parts = [rect(-0.34, -0.34, 0.34, 0.34, 0.06, D_, bevel=0.02)]
        for i in range(7):
            v = -0.3 + i * 0.1
            for side in (-1, 1):
                parts.append(rect(v - 0.02, side * 0.34, v + 0.02, side * 0.42, 0.02, (0.75, 0.62, 0.3), bevel=0.005, shine=0.9))
                parts.append(rect(side * 0.34, v - 0.02, side * 0.42, v + 0.02, 0.02, (0.75, 0.62, 0.3), bevel=0.005, shine=0.9))
        parts.append(rect(-0.16, -0.16, 0.16, 0.16, 0.03, (0.2, 0.6, 0.7), base=0.05, glow=(0.05, 0.25, 0.3), shine=0.8))
        return parts, math.radians(0)
    if icon == "engine":
        parts = [rect(-0.10, -0.30, 0.40, 0.30, 0.16, M_)]
        parts.append(P("disc", (-0.18, 0.0, 0.28), 0.12, D_, base=0.05, engine=gen_ships.FLAME, glow=(0.15, 0.3, 0.5)))
        return parts, math.radians(180 + 30)
    if icon == "plate":
        parts = [rect(-0.36, -0.36, 0.36, 0.36, 0.08, M_, bevel=0.06)]
        for i in (-0.27, 0.27):
            for j in (-0.27, 0.27):
                parts.append(P("ellipse", (i, j, 0.03, 0.03), 0.02, L_, base=0.07, shine=0.8))
        parts.append(rect(-0.22, -0.22, 0.22, 0.22, 0.03, L_, base=0.06, bevel=0.04))
        return parts, math.radians(20)
    if icon == "capacitor":
        parts = [P("ellipse", (0.0, 0.0, 0.40, 0.20), 0.16, (0.25, 0.40, 0.70), shine=0.7)]
        parts.append(rect(-0.02, -0.21, 0.06, 0.21, 0.18, L_, bevel=0.01))
        return parts, math.radians(35)
    if icon == "battery":
        parts = [rect(-0.36, -0.26, 0.30, 0.26, 0.14, D_)]
        for i in range(4):
            parts.append(rect(-0.30 + i * 0.15, -0.22, -0.20 + i * 0.15, 0.22, 0.02, (0.3, 0.7, 0.35), base=0.13, bevel=0.01, glow=(0.05, 0.2, 0.05)))
        return parts, math.radians(20)
    if icon == "crate":
        parts = [rect(-0.34, -0.30, 0.34, 0.30, 0.16, (0.62, 0.50, 0.25), bevel=0.04)]
        parts.append(rect(-0.34, -0.03, 0.34, 0.03, 0.02, D_, base=0.15, bevel=0.005))
        return parts, math.radians(20)
    if icon == "dish":
        parts = [P("ellipse", (0.0, 0.0, 0.34, 0.34), 0.08, L_, shine=0.7)]
        parts.append(P("disc", (0.0, 0.0, 0.16), 0.05, M_, base=0.05))
        parts.append(P("ellipse", (0.0, 0.0, 0.04, 0.04), 0.10, (0.9, 0.3, 0.2), base=0.06, glow=(0.4, 0.1, 0.05)))
        return parts, math.radians(20)
    if icon == "fins":
        parts = [rect(-0.36, -0.10, 0.36, 0.10, 0.08, D_)]
        for i in range(7):
            v = -0.30 + i * 0.1
            parts.append(rect(v - 0.02, -0.36, v + 0.02, 0.36, 0.12, (0.70, 0.45, 0.35), bevel=0.01, shine=0.8))
        return parts, math.radians(20)
    if icon == "tank":
        parts = [P("ellipse", (0.0, 0.0, 0.42, 0.20), 0.16, (0.70, 0.55, 0.20), shine=0.8)]
        parts.append(rect(-0.12, -0.21, -0.06, 0.21, 0.17, D_, bevel=0.01))
        parts.append(rect(0.10, -0.21, 0.16, 0.21, 0.17, D_, bevel=0.01))
        return parts, math.radians(35)
    if icon == "thrusters":
        parts = [rect(-0.30, -0.30, 0.10, 0.30, 0.10, M_)]
        for yy in (-0.16, 0.16):
            parts.append(P("disc", (0.16, yy, 0.12), 0.06, D_, base=0.04, engine=gen_ships.FLAME, glow=(0.1, 0.2, 0.35)))
        return parts, math.radians(35)
    if icon == "lens":
        parts = [rect(-0.34, -0.24, 0.20, 0.24, 0.12, M_)]
        parts.append(P("ellipse", (0.24, 0.0, 0.14, 0.14), 0.08, (0.7, 0.1, 0.1), base=0.05, glow=(0.5, 0.05, 0.05), shine=1.0))
        return parts, math.radians(35)
    if icon == "burst":
        parts = [P("ellipse", (0.0, 0.0, 0.30, 0.30), 0.18, (0.30, 0.55, 0.95), shine=0.9, glow=(0.1, 0.2, 0.4))]
        for k in range(8):
            a = 2 * math.pi * k / 8
            parts.append(P("poly", [(0.32 * math.cos(a - 0.12), 0.32 * math.sin(a - 0.12)),
                                    (0.46 * math.cos(a), 0.46 * math.sin(a)),
                                    (0.32 * math.cos(a + 0.12), 0.32 * math.sin(a + 0.12))],
                           0.04, (0.6, 0.8, 1.0), bevel=0.01, glow=(0.3, 0.5, 0.8)))
        return parts, 0.0
    parts = [rect(-0.34, -0.30, 0.34, 0.30, 0.12, M_)]
    return parts, math.radians(20)


def flat_icon(o):
    """Maps, local maps and licences: drawn flat."""
    img = panel(PANEL[None])
    d = ImageDraw.Draw(img)
    rng = random.Random(o["name"])
    n = STORE
    if o["kind"] == "license":
        d.rounded_rectangle((18, 32, n - 18, n - 32), radius=8, fill=(214, 206, 180, 255), outline=(120, 100, 60, 255), width=2)
        d.ellipse((28, 46, 62, 80), fill=(170, 40, 40, 255), outline=(110, 20, 20, 255), width=2)
        d.ellipse((37, 55, 53, 71), outline=(235, 200, 120, 255), width=2)
        for i in range(4):
            d.line((70, 48 + i * 9, n - 28, 48 + i * 9), fill=(90, 80, 60, 255), width=2)
    elif o["kind"] == "localmap":
        cx = cy = n // 2
        for r in (46, 32, 18):
            d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=(90, 220, 140, 255), width=2)
        d.line((cx, cy, cx + 40, cy - 22), fill=(160, 255, 190, 255), width=3)
        for _ in range(6):
            a, r = rng.uniform(0, 6.28), rng.uniform(8, 44)
            x, y = cx + r * math.cos(a), cy + r * math.sin(a)
            d.ellipse((x - 3, y - 3, x + 3, y + 3), fill=(220, 255, 220, 255))
    else:
        d.rounded_rectangle((14, 14, n - 14, n - 14), radius=6, fill=(18, 30, 58, 255), outline=(120, 150, 210, 255), width=2)
        pts = [(rng.uniform(26, n - 26), rng.uniform(26, n - 26)) for _ in range(len(o.get("systems", [])) + 2)]
        for a, b in zip(pts, pts[1:]):
            d.line((a, b), fill=(110, 150, 220, 255), width=2)
        for x, y in pts:
            d.ellipse((x - 4, y - 4, x + 4, y + 4), fill=(240, 235, 200, 255))
        for _ in range(40):
            x, y = rng.uniform(18, n - 18), rng.uniform(18, n - 18)
            d.point((x, y), fill=(200, 210, 255, 255))
    return img


def store_image(o):
    path = os.path.join(DAT, "gfx", "outfit", "store", slug(o["name"]) + ".webp")
    if o["kind"] in ("map", "localmap", "license"):
        art.save_image(flat_icon(o), path)
        return
    parts, angle = icon_parts(o)
    parts = gen_ships.flat(parts)
    maps = art.build_maps(parts, STORE * art.SUPER * 2)
    # Small outfits sit smaller on their tile than large ones.
    span = {"small": 0.78, "medium": 0.90, "large": 0.96}.get(o.get("size"), 0.90)
    obj = art.render(maps, STORE, angle, span=span, engine=1.0)
    tint = PANEL.get(o.get("slot"), PANEL[None])
    img = panel(tint)
    shadow = Image.new("RGBA", obj.size, (0, 0, 0, 0))
    shadow.putalpha(obj.getchannel("A").point(lambda v: v * 0.6))
    shadow = shadow.filter(ImageFilter.GaussianBlur(4))
    img.alpha_composite(shadow, (4, 6))
    img.alpha_composite(obj)
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle((1, 1, STORE - 2, STORE - 2), radius=14, fill=255)
    img.putalpha(Image.fromarray(np.minimum(np.asarray(img.getchannel("A")), np.asarray(mask))))
    art.save_image(img, path)


# --- sounds -------------------------------------------------------------

RATE = 22050


def write_wav(name, samples):
    path = os.path.join(DAT, "snd", "sounds", name + ".wav")
    art.ensure_dir(path)
    s = np.clip(samples, -1, 1)
    peak = np.max(np.abs(s)) or 1.0
    s = s / peak * 0.8
    data = (s * 32767).astype("<i2").tobytes()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def tone(dur, f0, f1, kind="sine", decay=8.0, attack=0.004):
    t = np.arange(int(dur * RATE)) / RATE
    f = f0 * (f1 / f0) ** (t / dur)
    ph = 2 * np.pi * np.cumsum(f) / RATE
    if kind == "saw":
        v = 2 * ((ph / (2 * np.pi)) % 1.0) - 1
    elif kind == "square":
        v = np.sign(np.sin(ph))
    else:
        v = np.sin(ph)
    env = np.minimum(t / attack, 1.0) * np.exp(-t * decay)
    return v * env


def noise(dur, rng, decay=6.0, lowpass=0.5, attack=0.002):
    n = int(dur * RATE)
    v = rng.standard_normal(n)
    # One-pole low-pass: lowpass near 0 is dark, near 1 is bright.
    out = np.empty(n)
    acc = 0.0
    for i in range(n):
        acc += lowpass * (v[i] - acc)
        out[i] = acc
    t = np.arange(n) / RATE
    return out * np.minimum(t / attack, 1.0) * np.exp(-t * decay)


def mix(*parts):
    n = max(len(p) for p in parts)
    out = np.zeros(n)
    for p in parts:
        out[:len(p)] += p
    return out


def make_sounds():
    rng = np.random.default_rng(7)
    write_wav("bolt_spark", mix(tone(0.18, 2400, 600, "saw", 22), 0.3 * noise(0.08, rng, 40, 0.6)))
    write_wav("bolt_autocannon", mix(0.8 * noise(0.12, rng, 30, 0.35), tone(0.10, 180, 90, "sine", 30)))
    write_wav("bolt_pulse", mix(tone(0.30, 900, 220, "square", 14) * 0.5, tone(0.3, 1800, 300, "sine", 12) * 0.5))
    write_wav("bolt_massdriver", mix(tone(0.35, 120, 45, "sine", 9), 0.6 * noise(0.25, rng, 14, 0.2), tone(0.05, 3000, 1500, "saw", 60) * 0.3))
    write_wav("bolt_ion", mix(tone(0.4, 300, 1200, "saw", 8) * 0.5, tone(0.4, 310, 1250, "saw", 8) * 0.5))
    write_wav("bolt_siege", mix(tone(0.7, 90, 30, "sine", 5), 0.8 * noise(0.6, rng, 6, 0.15)))
    write_wav("beam_warmup", mix(tone(0.6, 200, 900, "saw", 1.5) * 0.6))
    write_wav("beam", mix(tone(1.0, 440, 440, "saw", 0.3, 0.02) * 0.4, tone(1.0, 443, 443, "saw", 0.3, 0.02) * 0.4,
                          0.2 * noise(1.0, rng, 0.3, 0.3, 0.02)))
    write_wav("beam_off", mix(tone(0.3, 600, 150, "saw", 10) * 0.6))
    write_wav("launch_rocket", mix(0.9 * noise(0.45, rng, 7, 0.4), tone(0.2, 140, 70, "sine", 15)))
    write_wav("launch_seeker", mix(0.7 * noise(0.4, rng, 8, 0.55), tone(0.35, 800, 1600, "sine", 8) * 0.3))
    write_wav("launch_torpedo", mix(0.9 * noise(0.9, rng, 4, 0.2), tone(0.6, 70, 40, "sine", 4)))
    write_wav("hit_energy", mix(0.6 * noise(0.15, rng, 25, 0.8), tone(0.12, 1200, 300, "sine", 25) * 0.5))
    write_wav("hit_kinetic", mix(0.9 * noise(0.12, rng, 35, 0.45), tone(0.08, 400, 150, "square", 40) * 0.3))
    write_wav("hit_explosive", mix(noise(0.6, rng, 7, 0.25), tone(0.4, 80, 35, "sine", 7)))
    write_wav("afterburner_on", mix(0.9 * noise(0.5, rng, 4, 0.3, 0.05), tone(0.5, 60, 120, "saw", 4) * 0.3))
    write_wav("afterburner", mix(noise(1.0, rng, 0.0, 0.25, 0.02)))
    write_wav("afterburner_off", mix(0.8 * noise(0.4, rng, 9, 0.2), tone(0.3, 120, 50, "saw", 9) * 0.3))


# --- main ---------------------------------------------------------------

def main():
    UNIVERSE.update(read_universe())
    for o in OUTFITS:
        outfit_xml(o)
        store_image(o)
        if o["kind"] in ("bolt", "turret bolt", "ammo"):
            space_gfx(o)
    make_sounds()
    print("outfits", len(OUTFITS))


if __name__ == "__main__":
    main()
