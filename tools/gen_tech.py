#!/usr/bin/python3
"""Writes dat/tech.xml (what each kind of port sells) and gives every
landable planet of dat/assets/ the tech group of its kind of port, adding the
outfitter and shipyard services a port of that kind has.  Only the <tech>
element and those service flags are touched; the rest of each planet file
stays as written.  Rerunning it gives the same files.

Run from anywhere: /usr/bin/python3 tools/gen_tech.py
"""
import os
import re

DAT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dat")

GROUPS = [
    ("Basic Goods", ["Food"]),
    # Outfits, by who is allowed to sell them.
    ("Outfits: Civilian", [
        "Spark Repeater", "Hailstone Autocannon", "Spark Turret", "Pike Rocket Pod", "Pike Rocket",
        "Surge Afterburner", "Tally Flight Core", "Wren Drive", "Skin Plating", "Reactor Battery",
        "Cargo Pod", "Auxiliary Fuel Tank", "Long-Range Sensor Array", "Reverse Thruster Kit",
        "Local System Map"]),
    ("Outfits: Commercial", [
        "Hailstone Flak Turret", "Wasp Seeker Turret", "Wasp Seeker", "Meridian Systems Core",
        "Packhorse Drive", "Ribbed Plating", "Aegis Shield Capacitor", "Armour Patch Kit",
        "Heat Sink Lattice", "Reach Star Chart", "Heartland Chart"]),
    ("Outfits: Military", [
        "Lancet Pulse Cannon", "Ironhand Mass Driver", "Thunderhead Ion Cannon", "Glimmer Beam",
        "Glimmer Beam Turret", "Wasp Seeker Rack", "Wasp Seeker", "Overdrive Booster",
        "Farsight Targeting Computer", "Emergency Shield Burst"]),
    ("Outfits: Heavy Military", [
        "Breaker Siege Cannon", "Breaker Heavy Turret", "Searing Lance", "Halo Lance Turret",
        "Maul Torpedo Tube", "Maul Torpedo", "Citadel Command Core", "Colossus Drive",
        "Bastion Plating", "Gnat Hangar", "Gnat Fighter"]),
    ("Outfits: Black Market", [
        "Ironhand Mass Driver", "Thunderhead Ion Cannon", "Wasp Seeker Rack", "Wasp Seeker",
        "Maul Torpedo", "Overdrive Booster", "Drift Pilot's Chart"]),
    ("Licenses: Concord", ["Heavy Weapon License", "Capital Ship License", "Fighter Bay License"]),
    # Ships.
    ("Ships: Civilian", ["Skiff", "Packrat"]),
    ("Ships: Luxury", ["Solace"]),
    ("Ships: Freight", ["Packrat", "Drover", "Strongbox"]),
    ("Ships: Military", ["Kestrel", "Lanner", "Hammerhead"]),
    ("Ships: Capital", ["Warden", "Regent", "Aerie", "Gnat"]),
    ("Ships: Raider", ["Kestrel", "Hammerhead", "Packrat"]),
    # One group per kind of port; planets name these.
    ("Port: Frontier", ["Outfits: Civilian", "Ships: Civilian", "Frontier Chart"]),
    ("Port: Research Outpost", ["Long-Range Sensor Array", "Local System Map", "Reach Star Chart",
                                "Frontier Chart",
                                "Auxiliary Fuel Tank", "Reactor Battery"]),
    ("Port: Trade Hub", ["Outfits: Civilian", "Outfits: Commercial", "Ships: Civilian", "Ships: Freight"]),
    ("Port: Military Base", ["Outfits: Civilian", "Outfits: Military", "Licenses: Concord", "Ships: Military"]),
    ("Port: Shipyard", ["Outfits: Civilian", "Outfits: Commercial", "Outfits: Military",
                        "Outfits: Heavy Military", "Licenses: Concord", "Ships: Civilian", "Ships: Freight",
                        "Ships: Military", "Ships: Capital"]),
    ("Port: Capital", ["Outfits: Civilian", "Outfits: Commercial", "Outfits: Military", "Licenses: Concord",
                       "Ships: Civilian", "Ships: Luxury", "Ships: Military"]),
    ("Port: Raider Den", ["Outfits: Civilian", "Outfits: Black Market", "Ships: Raider"]),
    ("Port: Raider Cache", ["Outfits: Black Market", "Pike Rocket Pod", "Pike Rocket", "Surge Afterburner"]),
]

# Planet file, its kind of port, the services a port of that kind needs, and
# whether it already sold the basic goods.
PORTS = {
    "tessaly_prime.xml": ("Port: Capital", ("outfits", "shipyard")),
    "oskar_yards.xml": ("Port: Shipyard", ("outfits", "shipyard")),
    "halvard_station.xml": ("Port: Trade Hub", ("outfits", "shipyard")),
    "ciren_market.xml": ("Port: Trade Hub", ("outfits", "shipyard")),
    "farrow.xml": ("Port: Military Base", ("outfits", "shipyard")),
    "morrow.xml": ("Port: Frontier", ("outfits", "shipyard")),
    "brannock.xml": ("Port: Frontier", ("outfits", "shipyard")),
    "lumen.xml": ("Port: Research Outpost", ("outfits",)),
    "cinder_hollow.xml": ("Port: Raider Den", ("outfits", "shipyard")),
    "ember.xml": ("Port: Raider Cache", ("outfits",)),
    "dawnmark_station.xml": ("Port: Research Outpost", ("outfits",)),
}
# Ciren Market sells anything: its own group adds the black market.
EXTRA = {"ciren_market.xml": ["Outfits: Black Market"]}


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_tech():
    lines = ["<?xml version='1.0' encoding='UTF-8'?>", "<Techs>"]
    for name, items in GROUPS:
        lines.append(' <tech name="%s">' % esc(name))
        for it in items:
            lines.append("  <item>%s</item>" % esc(it))
        lines.append(" </tech>")
    lines.append("</Techs>")
    with open(os.path.join(DAT, "tech.xml"), "w") as f:
        f.write("\n".join(lines) + "\n")


def update_asset(fn, port, services):
    path = os.path.join(DAT, "assets", fn)
    text = open(path).read()
    had_goods = re.search(r"<tech>.*Basic Goods.*</tech>", text, re.S) is not None
    items = (["Basic Goods"] if had_goods else []) + [port] + EXTRA.get(fn, [])
    tech = " <tech>\n" + "".join("  <item>%s</item>\n" % esc(i) for i in items) + " </tech>\n"
    text = re.sub(r" ?<tech>.*?</tech>\n", "", text, flags=re.S)
    text = text.replace("</asset>", tech + "</asset>")
    for sv in services:
        if "<%s/>" % sv not in text:
            text = text.replace("  </services>", "   <%s/>\n  </services>" % sv)
    with open(path, "w") as f:
        f.write(text)


def main():
    write_tech()
    for fn, (port, services) in sorted(PORTS.items()):
        update_asset(fn, port, services)


if __name__ == "__main__":
    main()
