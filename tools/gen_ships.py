#!/usr/bin/python3
"""Writes the pack's ship classes: dat/ships/<name>.xml, their sprite and
engine sheets (8 x 8 turns) and comm images under dat/gfx/ship/<base>/,
their collision polygons under dat/gfx/ship_polygon/, and OBJ/MTL models of
the ships listed in MODELS under dat/gfx/ship/3d/.

Hulls are modelled as height fields (tools/fleet_art.py) and lit by one sun
from the upper left; paint is neutral grey with one accent colour per class,
so no faction owns a hull.  Deterministic: a rerun rewrites the same files.

Run from anywhere with Debian's Python (python3-pil, python3-numpy):
    /usr/bin/python3 tools/gen_ships.py [ship name ...]
(apt-get install python3-pil python3-numpy; neither the game nor its
tests need them).  All of gen_ships.py, gen_outfits.py and gen_tech.py
together take about five minutes.
"""
import math
import os
import random
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet_art as art  # noqa: E402

DAT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dat")
SX = SY = 8
SPAN = 0.86          # share of a cell the hull's length covers
COMM = 256           # size of the comm image

# Neutral paints.
LIGHT = (0.66, 0.67, 0.68)
MID = (0.46, 0.47, 0.50)
DARK = (0.24, 0.25, 0.28)
GLASS = (0.06, 0.10, 0.18)
NOZZLE = (0.16, 0.16, 0.18)
FLAME = (0.55, 0.80, 1.25)
WARM = (1.25, 0.75, 0.35)
ACCENT = {
    "teal": (0.18, 0.46, 0.50), "ochre": (0.70, 0.53, 0.22),
    "rust": (0.58, 0.27, 0.19), "navy": (0.20, 0.28, 0.48),
    "olive": (0.38, 0.43, 0.28), "ivory": (0.86, 0.84, 0.78),
    "gold": (0.78, 0.62, 0.28), "slate": (0.32, 0.36, 0.42),
}


def sym(points):
    """A polygon symmetric about the hull's axis from its starboard half,
    given from front to back with y >= 0."""
    port = [(x, -y) for x, y in reversed(points)]
    return points + port


def plate(points, h, colour, base=0.0, bevel=0.05, shine=0.2):
    """A bevelled plate: one piece across the axis when its outline reaches
    the axis, else a mirrored pair."""
    if min(y for _x, y in points) <= 1e-6:
        return art.Part("poly", sym(points), h, colour, shine=shine, base=base, bevel=bevel)
    mirrored = [(x, -y) for x, y in reversed(points)]
    return [art.Part("poly", points, h, colour, shine=shine, base=base, bevel=bevel),
            art.Part("poly", mirrored, h, colour, shine=shine, base=base, bevel=bevel)]


def flat(items):
    """Parts lists may hold pairs from plate(): flatten them."""
    out = []
    for it in items:
        if isinstance(it, list):
            out.extend(it)
        else:
            out.append(it)
    return out


def pod(cx, cy, rx, ry, h, colour, base=0.0, shine=0.3, pair=False):
    """An ellipsoid, or two mirrored about the axis."""
    if pair:
        return [art.Part("ellipse", (cx, cy, rx, ry), h, colour, shine=shine, base=base),
                art.Part("ellipse", (cx, -cy, rx, ry), h, colour, shine=shine, base=base)]
    return [art.Part("ellipse", (cx, cy, rx, ry), h, colour, shine=shine, base=base)]


def canopy(cx, rx, ry, h, base):
    return art.Part("ellipse", (cx, 0.0, rx, ry), h, GLASS, shine=1.0, base=base,
                    glow=(0.02, 0.05, 0.10))


def nozzles(points, r, base, colour=FLAME):
    """Engine nozzles at (x, y) points, mirrored when y is not 0."""
    out = []
    for x, y in points:
        for yy in ((y, -y) if y else (0.0,)):
            out.append(art.Part("disc", (x, yy, r), 0.05, NOZZLE, shine=0.5, base=base,
                                engine=colour))
    return out


def turret(cx, cy, r, base, colour, pair=False):
    """A turret dome with its barrel pointing forward."""
    out = []
    for yy in ((cy, -cy) if pair else (cy,)):
        out.append(art.Part("poly", [(cx, yy - r * 0.18), (cx + r * 2.1, yy - r * 0.18),
                                     (cx + r * 2.1, yy + r * 0.18), (cx, yy + r * 0.18)],
                            0.02, DARK, base=base + 0.02, bevel=0.005))
        out.append(art.Part("ellipse", (cx, yy, r, r), 0.03, colour, shine=0.5, base=base))
    return out


def details_for(seed, accent, seams=6, lights=None, stripes=()):
    """Panel seams, a few raised hatches, accent stripes and running lights."""
    def details(x, y, height, paint, shine, glow, cover):
        rng = random.Random(seed)
        hull = height > 0.01
        res = x.shape[0]
        px = 1.0 / res
        for i in range(seams):
            sx = rng.uniform(-0.42, 0.38)
            m = hull & (np.abs(x - sx) < px * 0.9)
            paint[m] *= 0.72
        for i in range(seams // 2):
            sy = rng.uniform(0.03, 0.22)
            m = hull & (np.abs(np.abs(y) - sy) < px * 0.9) & (x < rng.uniform(0.0, 0.3))
            paint[m] *= 0.78
        for (x0, x1, w) in stripes:
            m = hull & (x > x0) & (x < x1) & (np.abs(y) < w)
            paint[m] = np.array(accent, dtype=np.float32) * 0.9
        for i in range(seams):
            cx, cy = rng.uniform(-0.35, 0.25), rng.uniform(0.0, 0.18)
            w, h = rng.uniform(0.02, 0.05), rng.uniform(0.015, 0.035)
            for yy in (cy, -cy):
                m = hull & (np.abs(x - cx) < w) & (np.abs(y - yy) < h)
                height[m] += 0.006
                paint[m] *= 0.9
        for (lx, ly, colour) in (lights or []):
            d = (x - lx) ** 2 + (y - ly) ** 2
            m = d < (0.012 ** 2)
            glow[m] = colour
    return details


RED = (1.2, 0.15, 0.1)
GREEN = (0.15, 1.1, 0.3)
WHITE = (1.1, 1.1, 1.0)


def nav_lights(x, y):
    return [(x, -y, RED), (x, y, GREEN)]


# --- the hulls ------------------------------------------------------------
# Each returns (parts, details, engines) where engines are (x, y, r) in hull
# units for the glow behind the nozzles and the trail mounts.

def hull_gnat():
    a = ACCENT["slate"]
    parts = [plate([(0.10, 0.0), (-0.22, 0.40), (-0.36, 0.42), (-0.30, 0.08), (-0.40, 0.0)], 0.03, MID, bevel=0.03)]
    parts += pod(0.02, 0.0, 0.44, 0.10, 0.09, LIGHT)
    parts += [plate([(-0.15, 0.36), (-0.33, 0.43), (-0.36, 0.42), (-0.20, 0.34)], 0.03, a, base=0.02, bevel=0.01)]
    parts += [canopy(0.16, 0.11, 0.05, 0.04, 0.07)]
    eng = [(-0.43, 0.0, 0.06)]
    parts += nozzles([(-0.41, 0.0)], 0.06, 0.03)
    return parts, details_for(1, a, 3, nav_lights(-0.33, 0.41)), eng


def hull_kestrel():
    a = ACCENT["rust"]
    parts = [plate([(0.20, 0.0), (0.05, 0.14), (-0.20, 0.34), (-0.32, 0.34), (-0.26, 0.10), (-0.44, 0.08), (-0.46, 0.0)], 0.035, MID, bevel=0.03)]
    parts += pod(0.0, 0.0, 0.48, 0.08, 0.09, LIGHT)
    parts += [plate([(0.30, 0.05), (0.22, 0.16), (0.16, 0.16), (0.20, 0.05)], 0.03, a, base=0.02, bevel=0.01)]
    parts += pod(-0.22, 0.11, 0.2, 0.045, 0.07, MID, pair=True)
    parts += [canopy(0.20, 0.12, 0.045, 0.035, 0.07)]
    eng = [(-0.43, 0.11, 0.045), (-0.43, -0.11, 0.045)]
    parts += nozzles([(-0.41, 0.11)], 0.045, 0.04)
    return parts, details_for(2, a, 4, nav_lights(-0.31, 0.33), [(-0.05, 0.1, 0.02)]), eng


def hull_hammerhead():
    a = ACCENT["olive"]
    parts = [plate([(0.30, 0.0), (0.30, 0.42), (0.16, 0.44), (0.12, 0.16), (-0.30, 0.22), (-0.42, 0.16), (-0.42, 0.0)], 0.05, MID, bevel=0.05)]
    parts += pod(-0.02, 0.0, 0.36, 0.14, 0.10, LIGHT)
    parts += [plate([(0.36, 0.20), (0.36, 0.36), (0.24, 0.38), (0.24, 0.20)], 0.03, DARK, base=0.04, bevel=0.01)]
    parts += [plate([(0.27, 0.44), (0.14, 0.46), (0.13, 0.40), (0.26, 0.39)], 0.02, a, base=0.045, bevel=0.01)]
    parts += [canopy(0.14, 0.10, 0.06, 0.04, 0.09)]
    eng = [(-0.45, 0.10, 0.06), (-0.45, -0.10, 0.06)]
    parts += nozzles([(-0.42, 0.10)], 0.06, 0.04)
    return parts, details_for(3, a, 6, nav_lights(0.2, 0.45), [(-0.3, 0.0, 0.03)]), eng


def hull_skiff():
    a = ACCENT["teal"]
    parts = [plate([(0.05, 0.14), (-0.18, 0.34), (-0.30, 0.34), (-0.30, 0.12)], 0.03, MID, bevel=0.03)]
    parts += pod(0.02, 0.0, 0.44, 0.17, 0.12, LIGHT)
    parts += pod(-0.12, 0.0, 0.26, 0.12, 0.05, a, base=0.09)
    parts += [canopy(0.24, 0.12, 0.08, 0.04, 0.09)]
    eng = [(-0.44, 0.09, 0.05), (-0.44, -0.09, 0.05)]
    parts += nozzles([(-0.40, 0.09)], 0.05, 0.05)
    return parts, details_for(4, a, 5, nav_lights(-0.26, 0.33)), eng


def hull_solace():
    a = ACCENT["gold"]
    iv = ACCENT["ivory"]
    parts = [plate([(-0.05, 0.10), (-0.30, 0.30), (-0.40, 0.30), (-0.34, 0.08)], 0.025, iv, bevel=0.03, shine=0.6)]
    parts += pod(0.0, 0.0, 0.49, 0.13, 0.10, iv, shine=0.7)
    parts += [plate([(0.10, 0.13), (-0.30, 0.14), (-0.30, 0.12), (0.10, 0.115)], 0.02, a, base=0.07, bevel=0.005, shine=0.9)]
    parts += [canopy(0.12, 0.22, 0.06, 0.035, 0.08)]
    eng = [(-0.47, 0.05, 0.04), (-0.47, -0.05, 0.04)]
    parts += nozzles([(-0.44, 0.05)], 0.04, 0.04, colour=(0.9, 0.85, 1.3))
    return parts, details_for(5, a, 2, nav_lights(-0.38, 0.29)), eng


def hull_packrat():
    a = ACCENT["ochre"]
    parts = [plate([(0.18, 0.0), (0.18, 0.20), (-0.36, 0.22), (-0.40, 0.16), (-0.40, 0.0)], 0.10, MID, bevel=0.04)]
    parts += pod(0.28, 0.0, 0.18, 0.14, 0.11, LIGHT)
    for i in range(3):
        cx = 0.08 - i * 0.15
        parts += [plate([(cx + 0.06, 0.02), (cx + 0.06, 0.18), (cx - 0.06, 0.18), (cx - 0.06, 0.02)], 0.04, a if i == 1 else LIGHT, base=0.08, bevel=0.01)]
    parts += [canopy(0.37, 0.06, 0.09, 0.03, 0.09)]
    eng = [(-0.46, 0.10, 0.055), (-0.46, -0.10, 0.055)]
    parts += nozzles([(-0.42, 0.10)], 0.055, 0.06, colour=WARM)
    return parts, details_for(6, a, 6, nav_lights(0.1, 0.2)), eng


def hull_drover():
    a = ACCENT["ochre"]
    parts = [plate([(0.34, 0.0), (0.34, 0.06), (-0.40, 0.06), (-0.40, 0.0)], 0.07, DARK, bevel=0.02)]
    parts += pod(0.38, 0.0, 0.11, 0.12, 0.10, LIGHT)
    parts += [canopy(0.44, 0.04, 0.08, 0.03, 0.08)]
    for i in range(5):
        cx = 0.24 - i * 0.13
        col = a if i % 2 == 0 else LIGHT
        parts += [plate([(cx + 0.055, 0.065), (cx + 0.055, 0.22), (cx - 0.055, 0.22), (cx - 0.055, 0.065)], 0.08, col, base=0.02, bevel=0.01)]
    parts += [plate([(-0.36, 0.05), (-0.36, 0.26), (-0.46, 0.26), (-0.46, 0.05)], 0.09, MID, bevel=0.02)]
    eng = [(-0.48, 0.09, 0.04), (-0.48, 0.20, 0.04), (-0.48, -0.09, 0.04), (-0.48, -0.20, 0.04)]
    parts += nozzles([(-0.46, 0.09), (-0.46, 0.20)], 0.04, 0.09, colour=WARM)
    return parts, details_for(7, a, 8, nav_lights(0.2, 0.22)), eng


def hull_strongbox():
    a = ACCENT["navy"]
    parts = [plate([(0.44, 0.0), (0.30, 0.26), (-0.34, 0.30), (-0.44, 0.18), (-0.44, 0.0)], 0.12, MID, bevel=0.08)]
    parts += [plate([(0.30, 0.0), (0.20, 0.18), (-0.30, 0.20), (-0.36, 0.0)], 0.05, LIGHT, base=0.10, bevel=0.05)]
    parts += [plate([(0.26, 0.23), (-0.30, 0.27), (-0.30, 0.24), (0.26, 0.20)], 0.02, a, base=0.11, bevel=0.005)]
    parts += [canopy(0.30, 0.06, 0.07, 0.02, 0.14)]
    parts += turret(-0.05, 0.0, 0.05, 0.15, DARK)
    eng = [(-0.48, 0.0, 0.06), (-0.48, 0.16, 0.05), (-0.48, -0.16, 0.05)]
    parts += nozzles([(-0.44, 0.0), (-0.44, 0.16)], 0.055, 0.1)
    return parts, details_for(8, a, 7, nav_lights(-0.3, 0.3)), eng


def hull_lanner():
    a = ACCENT["slate"]
    parts = [plate([(0.46, 0.0), (0.10, 0.18), (-0.30, 0.36), (-0.42, 0.34), (-0.36, 0.12), (-0.44, 0.0)], 0.06, MID, bevel=0.05)]
    parts += pod(0.02, 0.0, 0.40, 0.11, 0.11, LIGHT)
    parts += pod(-0.20, 0.26, 0.16, 0.05, 0.07, LIGHT, pair=True)
    parts += [canopy(0.22, 0.10, 0.05, 0.03, 0.10)]
    parts += turret(-0.05, 0.0, 0.045, 0.12, DARK)
    eng = [(-0.46, 0.08, 0.05), (-0.46, -0.08, 0.05)]
    parts += nozzles([(-0.42, 0.08)], 0.05, 0.06)
    return parts, details_for(9, a, 6, nav_lights(-0.38, 0.35), [(0.26, 0.34, 0.03)]), eng


def hull_warden():
    a = ACCENT["navy"]
    parts = [plate([(0.48, 0.0), (0.30, 0.10), (-0.10, 0.16), (-0.22, 0.28), (-0.42, 0.28), (-0.40, 0.12), (-0.46, 0.0)], 0.08, MID, bevel=0.05)]
    parts += [plate([(0.34, 0.0), (0.20, 0.07), (-0.30, 0.10), (-0.36, 0.0)], 0.06, LIGHT, base=0.07, bevel=0.04)]
    parts += [plate([(0.0, 0.0), (-0.05, 0.05), (-0.20, 0.06), (-0.22, 0.0)], 0.05, LIGHT, base=0.12, bevel=0.02)]
    parts += [canopy(-0.03, 0.025, 0.04, 0.015, 0.16)]
    parts += turret(0.22, 0.0, 0.035, 0.12, DARK)
    parts += turret(0.08, 0.0, 0.035, 0.12, DARK)
    parts += turret(-0.30, 0.20, 0.03, 0.09, DARK, pair=True)
    eng = [(-0.49, 0.0, 0.05), (-0.46, 0.20, 0.045), (-0.46, -0.20, 0.045)]
    parts += nozzles([(-0.45, 0.0), (-0.42, 0.20)], 0.045, 0.07)
    return parts, details_for(10, a, 9, nav_lights(-0.35, 0.28), [(0.3, 0.42, 0.03)]), eng


def hull_regent():
    a = ACCENT["navy"]
    parts = [plate([(0.48, 0.0), (0.36, 0.12), (0.10, 0.20), (-0.20, 0.22), (-0.30, 0.30), (-0.44, 0.30), (-0.46, 0.0)], 0.09, MID, bevel=0.06)]
    parts += [plate([(0.40, 0.0), (0.30, 0.08), (-0.34, 0.14), (-0.38, 0.0)], 0.06, LIGHT, base=0.08, bevel=0.05)]
    parts += [plate([(0.02, 0.0), (-0.02, 0.06), (-0.18, 0.07), (-0.20, 0.0)], 0.07, LIGHT, base=0.13, bevel=0.02)]
    parts += [plate([(-0.02, 0.08), (-0.40, 0.12), (-0.40, 0.10), (-0.02, 0.065)], 0.02, a, base=0.13, bevel=0.005)]
    parts += [canopy(-0.02, 0.02, 0.045, 0.015, 0.19)]
    parts += turret(0.28, 0.0, 0.03, 0.14, DARK)
    parts += turret(0.15, 0.0, 0.03, 0.14, DARK)
    parts += turret(0.14, 0.14, 0.028, 0.1, DARK, pair=True)
    parts += turret(-0.26, 0.22, 0.028, 0.1, DARK, pair=True)
    eng = [(-0.49, 0.07, 0.045), (-0.49, -0.07, 0.045), (-0.49, 0.22, 0.04), (-0.49, -0.22, 0.04)]
    parts += nozzles([(-0.45, 0.07), (-0.45, 0.22)], 0.045, 0.08)
    return parts, details_for(11, a, 12, nav_lights(-0.38, 0.30), [(0.32, 0.44, 0.02)]), eng


def hull_aerie():
    a = ACCENT["olive"]
    parts = [plate([(0.46, 0.0), (0.42, 0.16), (0.0, 0.20), (-0.30, 0.34), (-0.46, 0.34), (-0.46, 0.0)], 0.08, MID, bevel=0.05)]
    parts += [plate([(0.44, 0.0), (0.40, 0.12), (-0.40, 0.12), (-0.40, 0.0)], 0.02, DARK, base=0.07, bevel=0.01)]
    # The flight deck's centre line and its landing marks.
    parts += [plate([(0.40, 0.0), (0.40, 0.006), (-0.36, 0.006), (-0.36, 0.0)], 0.005, (0.85, 0.78, 0.35), base=0.09, bevel=0.002)]
    for i in range(4):
        cx = 0.30 - i * 0.18
        parts += [plate([(cx, 0.09), (cx, 0.105), (cx - 0.08, 0.105), (cx - 0.08, 0.09)], 0.005, (0.85, 0.78, 0.35), base=0.09, bevel=0.002)]
    # The island on the starboard side.
    parts += [art.Part("poly", [(0.05, 0.18), (0.05, 0.26), (-0.16, 0.28), (-0.16, 0.18)], 0.08, LIGHT, base=0.07, bevel=0.02, shine=0.3)]
    parts += [art.Part("ellipse", (-0.02, 0.22, 0.03, 0.025), 0.015, GLASS, shine=1.0, base=0.15, glow=(0.02, 0.05, 0.1))]
    parts += [plate([(-0.22, 0.24), (-0.42, 0.30), (-0.42, 0.26), (-0.22, 0.21)], 0.02, a, base=0.07, bevel=0.005)]
    parts += turret(-0.30, -0.24, 0.028, 0.09, DARK)
    parts += turret(0.30, -0.15, 0.025, 0.09, DARK)
    eng = [(-0.49, 0.08, 0.045), (-0.49, -0.08, 0.045), (-0.49, 0.24, 0.045), (-0.49, -0.24, 0.045)]
    parts += nozzles([(-0.46, 0.08), (-0.46, 0.24)], 0.045, 0.07)
    return parts, details_for(12, a, 10, nav_lights(-0.40, 0.34)), eng


# --- the classes --------------------------------------------------------

def S(kind, size, default="", prop=None, mount=None, required=False, exclusive=False):
    return (kind, size, default, prop, mount, required, exclusive)


def core(size, systems, engine, hull):
    """The three required core slots every hull has."""
    return [S("utility", size, systems, "systems", required=True, exclusive=True),
            S("structure", size, engine, "engines", required=True, exclusive=True),
            S("structure", size, hull, "hull", required=True, exclusive=True)]


SMALL_CORE = ("Tally Flight Core", "Wren Drive", "Skin Plating")
MEDIUM_CORE = ("Meridian Systems Core", "Packhorse Drive", "Ribbed Plating")
LARGE_CORE = ("Citadel Command Core", "Colossus Drive", "Bastion Plating")

SHIPS = [
    dict(name="Gnat", gfx="gnat", hull=hull_gnat, cell=40, cls="Fighter",
         fabricator="Oskar Yards", price=42000, rarity=1, license="Fighter Bay License",
         desc="A hangar-launched fighter hardly longer than a shuttle's airlock. A Gnat carries one gun, a pilot and enough air for an afternoon, and lives on the deck of the carrier that launched it.",
         move=(360, 190, 380), health=(0, 60, 0.5, 90, 3.5, 120, 5.5),
         chars=(4, 6, 100, 50, 0, 0, 2500, 2500), time_mod=0.6, rdr_scale=0.5, trail="default",
         slots=core("small", *SMALL_CORE) + [S("weapon", "small", "Spark Repeater", mount=(6, 0, 2)),
                                              S("utility", "small")]),
    dict(name="Kestrel", stats=[("jump_delay", -10)],
         gfx="kestrel", hull=hull_kestrel, cell=52, cls="Interceptor",
         fabricator="Halvard Flightworks", price=145000, rarity=1,
         desc="A long needle of an engine with a cockpit at the tip. The Kestrel outruns anything it cannot outgun and is loved by patrol pilots who like to arrive first and leave last.",
         move=(340, 170, 390), health=(5, 110, 1, 200, 5, 300, 8),
         chars=(18, 14, 350, 100, 0, 4, 3200, 3500), time_mod=0.7, rdr_scale=0.6, trail="pulse",
         slots=core("small", *SMALL_CORE) + [S("weapon", "small", "Spark Repeater", mount=(10, 5, 2)),
                                              S("weapon", "small", "Spark Repeater", mount=(10, -5, 2)),
                                              S("weapon", "small", "", "launcher", (4, 0, 1), exclusive=True),
                                              S("utility", "small", "Surge Afterburner"), S("utility", "small"),
                                              S("structure", "small")]),
    dict(name="Hammerhead", stats=[("launch_reload", 20)],
         gfx="hammerhead", hull=hull_hammerhead, cell=64, cls="Bomber",
         fabricator="Oskar Yards", price=310000, rarity=2, license="Heavy Weapon License",
         desc="A flat, wide strike craft built around two torpedo bays. The Hammerhead's broad nose hides the launch doors and takes the first hits on the way in; it turns like a barge and hits like one too.",
         move=(200, 110, 270), health=(15, 260, 2, 260, 5, 500, 12),
         chars=(45, 30, 400, 100, 0, 8, 3500, 4000), time_mod=0.9, rdr_scale=0.8, trail="flame",
         slots=core("medium", *MEDIUM_CORE) + [S("weapon", "large", "Maul Torpedo Tube", "launcher", (16, 10, 2), exclusive=True),
                                               S("weapon", "medium", "Wasp Seeker Rack", "launcher", (16, -10, 2), exclusive=True),
                                               S("weapon", "small", "Hailstone Autocannon", mount=(18, 0, 3)),
                                               S("utility", "medium"), S("utility", "small"),
                                               S("structure", "medium", "Armour Patch Kit"), S("structure", "small")]),
    dict(name="Skiff", gfx="skiff", hull=hull_skiff, cell=56, cls="Courier",
         fabricator="Tessaly Civic Works", price=52000, rarity=0,
         desc="The Reach's first ship for half its pilots: a rounded, forgiving courier with a small hold, two honest engines and a cockpit you can sleep in. Nobody brags about a Skiff, and nobody forgets theirs.",
         move=(260, 140, 310), health=(0, 120, 1, 160, 4, 260, 8),
         chars=(22, 12, 400, 100, 0, 15, 2800, 3500), time_mod=0.8, rdr_scale=0.6, trail="default",
         slots=core("small", *SMALL_CORE) + [S("weapon", "small", "Spark Repeater", mount=(12, 0, 2)),
                                              S("weapon", "small", mount=(8, 0, 2)),
                                              S("utility", "small"), S("utility", "small"),
                                              S("structure", "small", "Cargo Pod"), S("structure", "small")]),
    dict(name="Solace", stats=[("jump_delay", -25), ("land_delay", -30)],
         gfx="solace", hull=hull_solace, cell=64, cls="Yacht",
         fabricator="Lumen Atelier", price=380000, rarity=2,
         desc="A white-and-gold pleasure yacht with a lounge where other ships keep their cargo. The Solace is quick, quiet and nearly unarmed; its owners prefer to be somewhere else when trouble starts.",
         move=(300, 150, 360), health=(0, 120, 1, 280, 7, 400, 12),
         chars=(28, 24, 600, 100, 0.5, 6, 3500, 4500), time_mod=0.8, rdr_scale=0.8, trail="nebula",
         slots=core("small", *SMALL_CORE) + [S("weapon", "small", "Spark Turret", "turret", (6, 0, 4), exclusive=True),
                                              S("utility", "medium", "Aegis Shield Capacitor"), S("utility", "small", "Long-Range Sensor Array"),
                                              S("utility", "small"),
                                              S("structure", "small", "Auxiliary Fuel Tank"), S("structure", "small")]),
    dict(name="Packrat", stats=[("cargo_inertia", -10)],
         gfx="packrat", hull=hull_packrat, cell=72, cls="Light Freighter",
         fabricator="Ciren Freightwrights", price=160000, rarity=0,
         desc="A cab bolted to a row of cargo frames and two hot engines. The Packrat is how most goods cross the Reach: slowly, cheaply, and usually on time.",
         move=(150, 90, 220), health=(5, 260, 2, 200, 4, 350, 8),
         chars=(70, 20, 500, 100, 0, 60, 2800, 3500), time_mod=1.0, rdr_scale=0.9, trail="flame",
         slots=core("medium", *MEDIUM_CORE) + [S("weapon", "small", "Spark Turret", "turret", (6, 0, 6), exclusive=True),
                                               S("weapon", "small", "Hailstone Autocannon", mount=(24, 0, 3)),
                                               S("utility", "small"), S("utility", "small"),
                                               S("structure", "medium", "Cargo Pod"), S("structure", "small"),
                                               S("structure", "small")]),
    dict(name="Drover", stats=[("cargo_inertia", -25)],
         gfx="drover", hull=hull_drover, cell=128, cls="Heavy Freighter",
         fabricator="Ciren Freightwrights", price=720000, rarity=1,
         desc="Ten cargo frames slung along one long spine, with a tiny cab at the front and four engines doing their best at the back. A Drover crew measures trips in weeks and profit in tonnes.",
         move=(70, 38, 150), health=(12, 700, 4, 500, 6, 800, 14),
         chars=(340, 40, 900, 100, 0, 360, 3500, 4500), time_mod=1.4, rdr_scale=1.5, trail="flame",
         slots=core("large", *LARGE_CORE) + [S("weapon", "medium", "Hailstone Flak Turret", "turret", (10, 0, 10), exclusive=True),
                                              S("weapon", "medium", "Hailstone Flak Turret", "turret", (-30, 0, 10), exclusive=True),
                                              S("utility", "medium"), S("utility", "medium"), S("utility", "small"),
                                              S("structure", "large", "Cargo Pod"), S("structure", "medium", "Cargo Pod"),
                                              S("structure", "medium"), S("structure", "small")]),
    dict(name="Strongbox", stats=[("cargo_inertia", -15), ("armour_regen_mod", 20)],
         gfx="strongbox", hull=hull_strongbox, cell=96, cls="Armoured Transport",
         fabricator="Oskar Yards", price=540000, rarity=1,
         desc="A slab-sided transport wrapped in armour twice as thick as its cargo walls. Strongboxes carry payrolls, prisoners and reactor cores, and they are built to arrive with all three.",
         move=(110, 70, 200), health=(25, 800, 5, 450, 6, 700, 14),
         chars=(210, 36, 700, 100, 0, 120, 3500, 4000), time_mod=1.2, rdr_scale=1.2, trail="default",
         slots=core("medium", *MEDIUM_CORE) + [S("weapon", "medium", "Hailstone Flak Turret", "turret", (-4, 0, 14), exclusive=True),
                                               S("weapon", "medium", "Ironhand Mass Driver", mount=(36, 0, 4)),
                                               S("weapon", "small", "", "launcher", (30, 8, 3), exclusive=True),
                                               S("utility", "medium", "Aegis Shield Capacitor"), S("utility", "small"),
                                               S("structure", "medium", "Armour Patch Kit"), S("structure", "medium", "Cargo Pod"),
                                               S("structure", "small")]),
    dict(name="Lanner", gfx="lanner", hull=hull_lanner, cell=84, cls="Corvette",
         fabricator="Oskar Yards", price=480000, rarity=1,
         desc="An arrowhead gunship with a dorsal turret and two wing sponsons. The Lanner is the smallest ship a navy trusts alone on a picket, and the largest a crew of four can keep flying.",
         move=(190, 105, 280), health=(18, 420, 3, 420, 7, 650, 14),
         chars=(110, 45, 600, 100, 0, 15, 4000, 4500), time_mod=1.0, rdr_scale=1.0, trail="pulse",
         slots=core("medium", *MEDIUM_CORE) + [S("weapon", "medium", "Lancet Pulse Cannon", mount=(30, 10, 3)),
                                               S("weapon", "medium", "Lancet Pulse Cannon", mount=(30, -10, 3)),
                                               S("weapon", "medium", "Glimmer Beam Turret", "turret", (-4, 0, 12), exclusive=True),
                                               S("weapon", "medium", "Wasp Seeker Rack", "launcher", (-16, 22, 4), exclusive=True),
                                               S("utility", "medium", "Surge Afterburner"), S("utility", "medium"), S("utility", "small"),
                                               S("structure", "medium"), S("structure", "small")]),
    dict(name="Warden", gfx="warden", hull=hull_warden, cell=140, cls="Destroyer",
         fabricator="Oskar Yards", price=1350000, rarity=2, license="Capital Ship License",
         desc="A long, stepped warship with two spinal turrets and a battery of seekers. Wardens hold the jump points the Concord cares about, and their captains are expected to hold them alone.",
         move=(120, 62, 220), health=(28, 1400, 7, 1100, 12, 1400, 25),
         chars=(520, 110, 1100, 100, 0, 40, 5000, 5500), time_mod=1.5, rdr_scale=1.6, trail="pulse",
         slots=core("large", *LARGE_CORE) + [S("weapon", "large", "Breaker Heavy Turret", "turret", (30, 0, 14), exclusive=True),
                                              S("weapon", "medium", "Hailstone Flak Turret", "turret", (12, 0, 14), exclusive=True),
                                              S("weapon", "medium", "Lancet Pulse Cannon", mount=(62, 6, 4)),
                                              S("weapon", "medium", "Lancet Pulse Cannon", mount=(62, -6, 4)),
                                              S("weapon", "medium", "Wasp Seeker Rack", "launcher", (-40, 28, 6), exclusive=True),
                                              S("weapon", "medium", "Wasp Seeker Rack", "launcher", (-40, -28, 6), exclusive=True),
                                              S("utility", "large", "Aegis Shield Capacitor"), S("utility", "medium"), S("utility", "medium"),
                                              S("structure", "large", "Armour Patch Kit"), S("structure", "medium"), S("structure", "medium")]),
    dict(name="Regent", gfx="regent", hull=hull_regent, cell=190, cls="Cruiser",
         fabricator="Oskar Yards", price=3200000, rarity=3, license="Capital Ship License",
         desc="The Concord's flag of office: a cruiser with six turrets, a command tower and a ballroom nobody admits to. A Regent in orbit ends most arguments before anyone opens a channel.",
         move=(80, 42, 170), health=(35, 3000, 12, 2400, 22, 2600, 42),
         chars=(1400, 220, 1800, 100, 0, 90, 6000, 6500), time_mod=2.0, rdr_scale=2.2, trail="pulse",
         slots=core("large", *LARGE_CORE) + [S("weapon", "large", "Halo Lance Turret", "turret", (53, 0, 26), exclusive=True),
                                              S("weapon", "large", "Breaker Heavy Turret", "turret", (29, 0, 26), exclusive=True),
                                              S("weapon", "medium", "Hailstone Flak Turret", "turret", (27, 27, 19), exclusive=True),
                                              S("weapon", "medium", "Hailstone Flak Turret", "turret", (27, -27, 19), exclusive=True),
                                              S("weapon", "medium", "Glimmer Beam Turret", "turret", (-49, 42, 19), exclusive=True),
                                              S("weapon", "medium", "Glimmer Beam Turret", "turret", (-49, -42, 19), exclusive=True),
                                              S("weapon", "large", "Maul Torpedo Tube", "launcher", (70, 0, 8), exclusive=True),
                                              S("utility", "large", "Aegis Shield Capacitor"), S("utility", "large"), S("utility", "medium"),
                                              S("utility", "medium"),
                                              S("structure", "large", "Armour Patch Kit"), S("structure", "large"), S("structure", "medium")]),
    dict(name="Aerie", stats=[("fbay_reload", 25), ("fbay_rate", 20)],
         gfx="aerie", hull=hull_aerie, cell=224, cls="Carrier",
         fabricator="Oskar Yards", price=3800000, rarity=3, license="Capital Ship License",
         desc="A flight deck with engines. The Aerie carries little armament of its own and needs none: its hangars launch Gnats by the dozen, and its crews count victories in squadrons.",
         move=(70, 36, 160), health=(30, 2800, 10, 2600, 24, 3000, 45),
         chars=(1800, 240, 2000, 100, 0, 120, 6500, 6500), time_mod=2.0, rdr_scale=2.4, trail="default",
         slots=core("large", *LARGE_CORE) + [S("weapon", "large", "Gnat Hangar", mount=(0, 20, 10)),
                                              S("weapon", "large", "Gnat Hangar", mount=(0, -20, 10)),
                                              S("weapon", "large", "Gnat Hangar", mount=(-40, 0, 10)),
                                              S("weapon", "medium", "Hailstone Flak Turret", "turret", (-67, -54, 20), exclusive=True),
                                              S("weapon", "medium", "Glimmer Beam Turret", "turret", (67, -34, 20), exclusive=True),
                                              S("utility", "large", "Aegis Shield Capacitor"), S("utility", "large"), S("utility", "medium"),
                                              S("structure", "large", "Armour Patch Kit"), S("structure", "large"), S("structure", "medium")]),
]

# Ships that also carry a 3D model.
MODELS = ("skiff", "lanner")


def engine_halo(engines, colour=FLAME):
    return [(x - r * 0.5, y, r * 2.2, colour) for x, y, r in engines]


def flame_of(parts):
    """The colour the hull's nozzles burn with."""
    for p in parts:
        if p.kind == "disc" and p.engine:
            return p.engine
    return FLAME


def write_ship_xml(s, engines):
    cell = s["cell"]
    L = []
    w = L.append
    w("<?xml version='1.0' encoding='UTF-8'?>")
    w('<ship name="%s">' % s["name"])
    w(' <base_type>%s</base_type>' % s["name"])
    w(' <GFX sx="%d" sy="%d">%s</GFX>' % (SX, SY, s["gfx"]))
    w(' <GUI>minimal</GUI>')
    w(' <sound>engine</sound>')
    w(' <class>%s</class>' % s["cls"])
    w(' <price>%d</price>' % s["price"])
    if s.get("license"):
        w(' <license>%s</license>' % s["license"])
    w(' <time_mod>%g</time_mod>' % s["time_mod"])
    w(' <rdr_scale>%g</rdr_scale>' % s["rdr_scale"])
    w(' <fabricator>%s</fabricator>' % art.xml_text(s["fabricator"]))
    w(' <rarity>%d</rarity>' % s["rarity"])
    w(' <description>%s</description>' % art.xml_text(s["desc"]))
    # Trails start behind each engine, in sprite pixels from the centre.
    k = cell * SPAN
    for x, y, r in engines:
        w(' <trail_generator x="%g" y="%g" h="%g">%s</trail_generator>'
          % (round((x - r) * k, 1), round(-y * k, 1), round(cell * 0.04, 1), s["trail"]))
    t, tr, sp = s["move"]
    w(' <movement>')
    w('  <thrust>%g</thrust>' % t)
    w('  <turn>%g</turn>' % tr)
    w('  <speed>%g</speed>' % sp)
    w(' </movement>')
    ab, ar, arr, sh, shr, en, enr = s["health"]
    w(' <health>')
    for tag, v in (("absorb", ab), ("armour", ar), ("armour_regen", arr), ("shield", sh),
                   ("shield_regen", shr), ("energy", en), ("energy_regen", enr)):
        w('  <%s>%g</%s>' % (tag, v, tag))
    w(' </health>')
    mass, cpu, fuel, fcons, freg, cargo, rdr, rdrj = s["chars"]
    w(' <characteristics>')
    for tag, v in (("mass", mass), ("cpu", cpu), ("fuel", fuel), ("fuel_consumption", fcons),
                   ("fuel_regen", freg), ("cargo", cargo), ("rdr_range", rdr), ("rdr_jump_range", rdrj)):
        w('  <%s>%g</%s>' % (tag, v, tag))
    w(' </characteristics>')
    w(' <slots>')
    for kind, size, default, prop, mount, required, exclusive in s["slots"]:
        attrs = ' size="%s"' % size
        if prop:
            attrs += ' prop="%s"' % prop
        if exclusive:
            attrs += ' exclusive="1"'
        if required:
            attrs += ' required="1"'
        if kind == "weapon":
            mx, my, mh = mount or (0, 0, 0)
            attrs += ' x="%g" y="%g" h="%g"' % (mx, my, mh)
        w('  <%s%s>%s</%s>' % (kind, attrs, default, kind) if default else '  <%s%s/>' % (kind, attrs))
    w(' </slots>')
    if s.get("stats"):
        w(' <stats>')
        for k2, v in s["stats"]:
            w('  <%s>%g</%s>' % (k2, v, k2))
        w(' </stats>')
    w('</ship>')
    path = os.path.join(DAT, "ships", s["gfx"] + ".xml")
    art.ensure_dir(path)
    with open(path, "w") as f:
        f.write("\n".join(L) + "\n")


def write_obj(s, parts, details):
    """A triangle mesh of the hull: its height field over a grid, top and
    mirrored bottom, as part "body" painted with the hull's own paint map,
    and the nozzle discs as part "engine".  Y is up, the nose points along
    +z; one model unit is a tenth of a sprite pixel at size 1."""
    gfx = s["gfx"]
    res = 40
    maps = art.build_maps([p for p in parts if p.kind != "disc"], res)
    h = maps["height"]
    inside = maps["cover"] > 0.5
    scale = 10.0 * s["cell"] * SPAN / 2.0
    folder = os.path.join(DAT, "gfx", "ship", "3d", gfx, gfx)
    os.makedirs(folder, exist_ok=True)

    # The paint, seams and lights of the sprite, as the body's texture.
    tex = art.build_maps(parts, 256, details)
    paint = np.clip(tex["paint"] + tex["glow"], 0, 1)
    Image.fromarray((paint * 255 + 0.5).astype(np.uint8), "RGB").save(
        os.path.join(folder, gfx + "_paint.png"), optimize=True)

    verts, uvs, norms, faces_body, faces_eng = [], [], [], [], []

    def vert(hx, hy, z):
        # hull (x forward, y starboard, z up) -> model (x port, y up, z forward)
        verts.append((-hy * scale * 2, z * scale * 2, hx * scale * 2))
        return len(verts)

    def norm(n):
        norms.append(n)
        return len(norms)

    idx = {}
    gy, gx = np.gradient(h * res)
    for side, sign in (("top", 1.0), ("bottom", -1.0)):
        for j in range(res):
            for i in range(res):
                if not inside[j, i]:
                    continue
                hx = (i + 0.5) / res - 0.5
                hy = (j + 0.5) / res - 0.5
                v = vert(hx, hy, sign * max(float(h[j, i]), 0.004))
                uvs.append(((i + 0.5) / res, (j + 0.5) / res))
                n = np.array([gy[j, i], sign, -gx[j, i]]) if sign > 0 else np.array([-gy[j, i], -1.0, gx[j, i]])
                n = n / np.linalg.norm(n)
                idx[(side, i, j)] = (v, len(uvs), norm(tuple(float(c) for c in n)))
        for j in range(res - 1):
            for i in range(res - 1):
                q = [idx.get((side, i, j)), idx.get((side, i + 1, j)),
                     idx.get((side, i + 1, j + 1)), idx.get((side, i, j + 1))]
                for tri in ((0, 1, 2), (0, 2, 3)):
                    c = [q[t] for t in tri]
                    if all(c):
                        faces_body.append(c if sign > 0 else c[::-1])
    # Nozzles: a fan per disc, facing back.
    for p in parts:
        if p.kind != "disc":
            continue
        cx, cy, r = p.geom
        centre = vert(cx - r * 0.2, cy, p.base + 0.01)
        nb = norm((0.0, 0.0, -1.0))
        ring = []
        for k in range(10):
            a = 2 * math.pi * k / 10
            ring.append(vert(cx - r * 0.2, cy + r * math.cos(a), p.base + 0.01 + r * math.sin(a)))
        for k in range(10):
            faces_eng.append([(centre, nb), (ring[k], nb), (ring[(k + 1) % 10], nb)])

    flame = tuple(min(1.0, c) for c in flame_of(parts))
    with open(os.path.join(folder, gfx + ".mtl"), "w") as f:
        f.write("# %s hull materials\n" % s["name"])
        f.write("newmtl hull\nNs 40\nKa 1 1 1\nKd 1 1 1\nKs 0.35 0.35 0.35\nKe 0 0 0\nNi 1\nd 1\nillum 2\n")
        f.write("map_Kd %s_paint.png\n" % gfx)
        f.write("newmtl engine\nNs 10\nKa 0 0 0\nKd 0.2 0.2 0.22\nKs 0 0 0\nKe %.3f %.3f %.3f\nNi 1\nd 1\nillum 1\n"
                % flame)
    lines = ["# %s, generated by tools/gen_ships.py" % s["name"], "mtllib %s.mtl" % gfx]
    lines += ["v %.4f %.4f %.4f" % v for v in verts]
    lines += ["vt %.4f %.4f" % t for t in uvs]
    lines += ["vn %.4f %.4f %.4f" % n for n in norms]
    lines += ["o body", "usemtl hull"]
    lines += ["f " + " ".join("%d/%d/%d" % c for c in f) for f in faces_body]
    lines += ["o engine", "usemtl engine"]
    lines += ["f " + " ".join("%d//%d" % c for c in f) for f in faces_eng]
    with open(os.path.join(folder, gfx + ".obj"), "w") as f:
        f.write("\n".join(lines) + "\n")


def draw_ship(s):
    parts, details, engines = s["hull"]()
    parts = flat(parts)
    cell = s["cell"]
    res = cell * art.SUPER * 2
    maps = art.build_maps(parts, res, details)
    halo = engine_halo(engines, flame_of(parts))
    step = 2 * math.pi / (SX * SY)
    plain, lit = [], []
    for i in range(SX * SY):
        a = i * step
        plain.append(art.render(maps, cell, a, span=SPAN))
        lit.append(art.render(maps, cell, a, span=SPAN, engine=1.0, halo=halo))
    base = os.path.join(DAT, "gfx", "ship", s["gfx"])
    art.save_image(art.sheet(plain, SX, SY), os.path.join(base, s["gfx"] + ".webp"))
    art.save_image(art.sheet(lit, SX, SY), os.path.join(base, s["gfx"] + "_engine.webp"))
    art.write_polygons(os.path.join(DAT, "gfx", "ship_polygon", s["gfx"] + ".xml"), plain,
                       tol=max(0.75, cell / 80.0))
    cmaps = art.build_maps(parts, COMM * art.SUPER * 2, details)
    comm = art.render(cmaps, COMM, math.radians(35), span=0.92, engine=0.6, halo=halo)
    art.save_image(comm, os.path.join(base, s["gfx"] + "_comm.webp"))
    write_ship_xml(s, engines)
    if s["gfx"] in MODELS:
        write_obj(s, parts, details)


def main():
    want = set(sys.argv[1:])
    for s in SHIPS:
        if want and s["name"] not in want:
            continue
        draw_ship(s)
        print("ship", s["name"])


if __name__ == "__main__":
    main()
