#!/usr/bin/python3
"""Writes the pack's commodities: one XML file per commodity under
dat/commodities/ and its shop and floating-cargo images under
dat/gfx/commodity/.  Run from the repository root."""
from PIL import Image, ImageDraw

# file, name, description, base price, standard, planet-class factors,
# faction factors, population modifier, colour
COMMODITIES = [
    # Farms (Morrow's class K fields, the Independent settlements) feed the
    # stations and the capital.
    ("food", "Food", "Sealed rations, grain and kelp bricks: what keeps a station's crew fed between supply runs.",
     110, True, [("K", 0.5), ("1", 1.5), ("2", 1.6)], [("Independent", 0.6)], 0.3, (120, 170, 70)),
    # Ice cut in the Drift goes to the dry worlds.
    ("meltwater", "Meltwater Ice", "Blocks of purified comet ice, cut and bagged for stations with no water of their own.",
     70, True, [("2", 0.5), ("D", 0.7), ("K", 1.6), ("M", 1.3), ("0", 1.4), ("1", 1.3)], [], 0.2, (140, 200, 235)),
    # The big worlds' smelters undercut everyone; farms and dens pay dear.
    ("alloy", "Alloy Ingots", "Stacked ingots of refined hull alloy, stamped with the smelter's mark.",
     320, True, [("K", 1.4)], [("Independent", 1.3), ("Drift Raiders", 1.3)], -0.4, (170, 170, 185)),
    ("scrap", "Scrap Plating", "Salvaged plates and struts sold by weight to anyone who can weld.",
     140, False, [("H", 0.75)], [("Drift Raiders", 0.6), ("Free Traders", 1.3)], -0.3, (150, 110, 80)),
    ("reactor", "Reactor Pellets", "Sealed canisters of fusion pellets. Handle with shielded gloves, store far from the bridge.",
     900, False, [("P", 0.9)], [("Free Traders", 0.85), ("Drift Raiders", 1.4), ("Kelvar Concord", 1.1)], 0.1, (230, 200, 60)),
    ("medigel", "Medigel", "Sterile wound gel in sealed tubes; every clinic on the frontier runs short of it.",
     650, False, [("2", 1.2)], [("Kelvar Concord", 0.75), ("Drift Raiders", 1.3)], 0.4, (220, 90, 110)),
    ("lattice", "Circuit Lattices", "Grown crystal lattices that become navigation cores and sensor arrays.",
     780, False, [("K", 1.3)], [("Independent", 1.3), ("Lantern Guild", 1.2)], -0.3, (80, 200, 190)),
    ("resin", "Amber Resin", "Fragrant resin tapped from the ice-moss of cold moons, prized in core-world perfumery.",
     1400, False, [("P", 0.85)], [("Independent", 0.7), ("Kelvar Concord", 1.3)], 0.5, (235, 150, 40)),
]


def image(path, size, colour, crate):
    """A crate (shop image) or a round canister (floating cargo)."""
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    m = size // 8
    dark = tuple(max(0, c - 60) for c in colour) + (255,)
    light = tuple(min(255, c + 50) for c in colour) + (255,)
    if crate:
        d.rounded_rectangle([m, m * 2, size - m, size - m], radius=size // 10,
                            fill=colour + (255,), outline=dark, width=max(1, size // 32))
        d.rectangle([m * 2, m * 3, size - m * 2, m * 3 + size // 12], fill=light)
    else:
        d.ellipse([m, m, size - m, size - m], fill=colour + (255,), outline=dark,
                  width=max(1, size // 16))
    im.save(path, "WEBP", lossless=True)


def main():
    for f, name, desc, price, std, planet, faction, pop, colour in COMMODITIES:
        lines = ["<?xml version='1.0' encoding='UTF-8'?>", "<commodity>",
                 f" <name>{name}</name>", f" <description>{desc}</description>",
                 f" <price>{price}</price>"]
        if std:
            lines.append(" <standard/>")
        lines += [f" <gfx_store>{f}.webp</gfx_store>", f" <gfx_space>{f}.webp</gfx_space>",
                  f" <population_modifier>{pop}</population_modifier>"]
        lines += [f' <planet_modifier type="{t}">{v}</planet_modifier>' for t, v in planet]
        lines += [f' <faction_modifier type="{t}">{v}</faction_modifier>' for t, v in faction]
        lines.append("</commodity>")
        with open(f"dat/commodities/{f}.xml", "w") as out:
            out.write("\n".join(lines) + "\n")
        image(f"dat/gfx/commodity/{f}.webp", 128, colour, True)
        image(f"dat/gfx/commodity/space/{f}.webp", 16, colour, False)
    image("dat/gfx/commodity/_default.webp", 128, (128, 128, 140), True)
    image("dat/gfx/commodity/space/_default.webp", 16, (128, 128, 140), False)


if __name__ == "__main__":
    main()
