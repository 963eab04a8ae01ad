#!/usr/bin/env python3
"""Draws the star-map decorator pictures into dat/gfx/map/, writes the
decorator list dat/map.xml from the systems of dat/ssys/, and writes the
regional star-map outfits dat/outfits/maps/map_region_*.xml with their shop
picture. Deterministic: rerunning it reproduces the files byte for byte.

Run with Debian's Python (python3-pil): /usr/bin/python3 tools/gen_map.py
"""
import math
import os
import random
import xml.etree.ElementTree as ET

from PIL import Image, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
DAT = os.environ.get("MAP_DAT") or os.path.join(HERE, "..", "dat")
MAPGFX = os.path.join(DAT, "gfx", "map")
STORE = os.path.join(DAT, "gfx", "outfit", "store")
MAPS = os.path.join(DAT, "outfits", "maps")


def clamp(v):
    return max(0, min(255, int(v)))


def cloud(size, colours, seed, blobs=70, blur=18):
    """A soft nebula: overlapping translucent blobs, blurred, faded at the rim."""
    rnd = random.Random(seed)
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img, "RGBA")
    c = size / 2
    for i in range(blobs):
        ang = rnd.uniform(0, 2 * math.pi)
        dist = abs(rnd.gauss(0, size * 0.17))
        x = c + math.cos(ang) * dist
        y = c + math.sin(ang) * dist * 0.7
        r = rnd.uniform(size * 0.05, size * 0.16)
        col = colours[i % len(colours)]
        draw.ellipse((x - r, y - r, x + r, y + r), fill=col + (rnd.randint(30, 70),))
    img = img.filter(ImageFilter.GaussianBlur(blur))
    # Fade towards the rim so no edge shows on the map.
    px = img.load()
    for yy in range(size):
        for xx in range(size):
            d = math.hypot(xx - c, yy - c) / c
            f = max(0.0, 1.0 - d) ** 1.5
            r, g, b, a = px[xx, yy]
            px[xx, yy] = (r, g, b, clamp(a * f * 2.2))
    return img


def dust_band(size, colour, seed):
    """A long dust lane crossing the picture diagonally."""
    rnd = random.Random(seed)
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img, "RGBA")
    for i in range(140):
        t = rnd.uniform(-0.45, 0.45)
        x = size / 2 + t * size
        y = size / 2 + t * size * 0.45 + rnd.gauss(0, size * 0.05)
        r = rnd.uniform(size * 0.02, size * 0.07)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=colour + (rnd.randint(25, 60),))
    img = img.filter(ImageFilter.GaussianBlur(10))
    px = img.load()
    c = size / 2
    for yy in range(size):
        for xx in range(size):
            d = math.hypot(xx - c, (yy - c) * 1.6) / c
            f = max(0.0, 1.0 - d)
            r, g, b, a = px[xx, yy]
            px[xx, yy] = (r, g, b, clamp(a * f * 2.5))
    return img


def core_glow(size, colour):
    """A bright round glow with faint spiral arms."""
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    px = img.load()
    c = size / 2
    for yy in range(size):
        for xx in range(size):
            dx, dy = xx - c, yy - c
            d = math.hypot(dx, dy) / c
            if d >= 1:
                continue
            ang = math.atan2(dy, dx)
            arm = 0.5 + 0.5 * math.cos(2 * ang - 9 * d)
            a = (1 - d) ** 3 * 255 + arm * (1 - d) ** 1.5 * 70
            px[xx, yy] = colour + (clamp(a),)
    return img.filter(ImageFilter.GaussianBlur(2))


def store_picture(size=128):
    """The shop picture of a regional chart: a folded map with a route."""
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img, "RGBA")
    panels = [(14, 22, 50, 106), (50, 18, 86, 102), (86, 22, 114, 106)]
    shades = [(40, 62, 96), (52, 78, 118), (40, 62, 96)]
    for (x0, y0, x1, y1), s in zip(panels, shades):
        d.polygon([(x0, y0), (x1, y0 - 4 if x0 == 50 else y0 + 4), (x1, y1 - 4 if x0 == 50 else y1 + 4), (x0, y1)],
                  fill=s + (255,), outline=(150, 180, 220, 255))
    pts = [(26, 90), (44, 64), (66, 72), (82, 44), (102, 36)]
    d.line(pts, fill=(90, 140, 255, 255), width=3)
    for x, y in pts:
        d.ellipse((x - 4, y - 4, x + 4, y + 4), fill=(230, 210, 90, 255))
    return img


def read_systems():
    systems = {}
    ssys = os.path.join(DAT, "ssys")
    for name in sorted(os.listdir(ssys)):
        if not name.endswith(".xml"):
            continue
        root = ET.parse(os.path.join(ssys, name)).getroot()
        pos = (float(root.find("pos/x").text), float(root.find("pos/y").text))
        assets = [a.text for a in root.findall("assets/asset")]
        jumps = [(j.get("target"), [c.tag for c in j]) for j in root.findall("jumps/jump")]
        systems[root.get("name")] = (pos, assets, jumps)
    return systems


def centre(systems, names):
    xs = [systems[n][0][0] for n in names]
    ys = [systems[n][0][1] for n in names]
    return sum(xs) / len(xs), sum(ys) / len(ys)


def write_xml(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    systems = read_systems()
    os.makedirs(MAPGFX, exist_ok=True)

    # Pictures: each placed over the systems it belongs to.  Picture
    # coordinates grow downwards while the map's y grows upwards, so the
    # images are flipped on save.
    decorators = [
        ("drift_nebula.png", cloud(384, [(200, 70, 60), (230, 130, 60), (150, 40, 90)], 11),
         ["Vashti Drift", "Ember Reach"], 150),
        ("gate_dust.png", dust_band(384, (120, 100, 200), 23), ["Farrow's Gate", "Quiet", "Oskar"], 160),
        ("lumen_glow.png", core_glow(256, (150, 200, 255)), ["Lumen"], 90),
        ("heart_haze.png", cloud(448, [(60, 120, 200), (70, 160, 170), (90, 90, 190)], 37, blobs=90, blur=24),
         ["Tessaly", "Ciren", "Morrow"], 170),
    ]
    lines = ["<?xml version='1.0' encoding='UTF-8'?>",
             "<!-- Star-map decorators: pictures the map shows behind the systems near",
             "     them once one of those systems is known.  Written by tools/gen_map.py. -->",
             "<map>"]
    for fname, img, near, radius in decorators:
        img.transpose(Image.FLIP_TOP_BOTTOM).save(os.path.join(MAPGFX, fname), "PNG", optimize=True)
        x, y = centre(systems, [n for n in near if n in systems])
        lines += [" <decorator>",
                  f"  <image>{fname}</image>",
                  f"  <x>{x:.0f}</x>",
                  f"  <y>{y:.0f}</y>",
                  f"  <detection_radius>{radius}</detection_radius>",
                  "  <auto_fade>1</auto_fade>",
                  " </decorator>"]
    lines.append("</map>")
    write_xml(os.path.join(DAT, "map.xml"), "\n".join(lines) + "\n")

    os.makedirs(STORE, exist_ok=True)
    store_picture().save(os.path.join(STORE, "map_region_chart.png"), "PNG", optimize=True)

    regions = [
        ("map_region_heartland.xml", "Heartland Chart", 4500,
         "A navigation chart of the settled heart of the Concord: Tessaly and its neighbours, "
         "with their stations and the lanes between them.",
         "Charts the heartland systems.",
         ["Tessaly", "Ciren", "Brannock", "Morrow", "Vashti Drift"]),
        ("map_region_frontier.xml", "Frontier Chart", 7000,
         "A chart of the eastern frontier compiled from survey logs: Oskar's yards, Farrow's Gate, "
         "the Lumen observatory and the empty reach of Quiet.",
         "Charts the eastern frontier.",
         ["Oskar", "Farrow's Gate", "Lumen", "Quiet"]),
    ]
    for fname, oname, price, desc, short, names in regions:
        names = [n for n in names if n in systems]
        out = ["<?xml version='1.0' encoding='UTF-8'?>",
               f'<outfit name="{oname}">',
               " <general>",
               "  <rarity>1</rarity>",
               f"  <price>{price}</price>",
               f"  <description>{desc}</description>",
               "  <gfx_store>map_region_chart.png</gfx_store>",
               " </general>",
               ' <specific type="map">',
               f"  <short_desc>{short}</short_desc>"]
        for n in names:
            pos, assets, jumps = systems[n]
            out.append(f'  <sys name="{n}">')
            for a in assets:
                out.append(f"   <asset>{a}</asset>")
            for target, flags in jumps:
                # Charts show ordinary lanes only: hidden routes stay to be found.
                if "hidden" in flags or "exitonly" in flags:
                    continue
                out.append(f"   <jump>{target}</jump>")
            out.append("  </sys>")
        out += [" </specific>", "</outfit>"]
        write_xml(os.path.join(MAPS, fname), "\n".join(out) + "\n")


if __name__ == "__main__":
    main()
