#!/usr/bin/python3
"""Draws the faction logos of the data pack.

Each logo is drawn once at a large size from plain shapes and scaled down to
the small (64 px) and tiny (24 px) images the game loads as
"gfx/logo/<name>_small.png" and "gfx/logo/<name>_tiny.png".  Drawing uses no
randomness and no fonts, so running it again gives the same files.

Run from the repository root: /usr/bin/python3 tools/gen_factions.py
"""
import math
import os

from PIL import Image, ImageDraw

OUT = os.path.join("dat", "gfx", "logo")
BIG = 512
SIZES = {"small": 64, "tiny": 24}


def polygon(cx, cy, r, n, start=-90.0):
    """Corners of a regular polygon around (cx, cy)."""
    return [
        (cx + r * math.cos(math.radians(start + 360.0 * i / n)),
         cy + r * math.sin(math.radians(start + 360.0 * i / n)))
        for i in range(n)
    ]


def star(cx, cy, outer, inner, points):
    """Corners of a star with the given number of points."""
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = math.radians(-90.0 + 180.0 * i / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def concord(d):
    """Kelvar Concord: a blue shield bearing a white star."""
    blue, rim = (40, 90, 200, 255), (220, 230, 255, 255)
    shield = [(96, 64), (416, 64), (416, 260), (256, 460), (96, 260)]
    d.polygon(shield, fill=rim)
    inner = [(124, 92), (388, 92), (388, 250), (256, 418), (124, 250)]
    d.polygon(inner, fill=blue)
    d.polygon(star(256, 230, 110, 44, 5), fill=rim)


def traders(d):
    """Free Traders: a gold ring around a pair of crossing routes."""
    gold, dark = (235, 185, 60, 255), (90, 60, 20, 255)
    d.ellipse((48, 48, 464, 464), fill=gold)
    d.ellipse((96, 96, 416, 416), fill=dark)
    d.line((140, 372, 372, 140), fill=gold, width=40)
    d.line((140, 140, 372, 372), fill=gold, width=40)
    for x, y in ((140, 372), (372, 140), (140, 140), (372, 372)):
        d.ellipse((x - 34, y - 34, x + 34, y + 34), fill=gold)


def raiders(d):
    """Drift Raiders: a red jagged blade on black."""
    red, black = (200, 40, 40, 255), (25, 20, 20, 255)
    d.polygon(polygon(256, 256, 220, 8, start=-67.5), fill=black)
    teeth = star(256, 256, 200, 120, 9)
    d.polygon(teeth, fill=red)
    d.polygon([(256, 120), (300, 256), (256, 400), (212, 256)], fill=black)


def independent(d):
    """Independent: a grey circle with a single open ring."""
    grey, light = (110, 115, 120, 255), (225, 225, 225, 255)
    d.ellipse((56, 56, 456, 456), fill=grey)
    d.ellipse((150, 150, 362, 362), outline=light, width=36)
    d.rectangle((238, 120, 274, 200), fill=grey)


def lantern(d):
    """Lantern Guild: a violet lantern with a warm flame."""
    violet, flame = (120, 70, 170, 255), (250, 200, 90, 255)
    d.rounded_rectangle((150, 140, 362, 430), radius=40, fill=violet)
    d.rectangle((200, 80, 312, 140), fill=violet)
    d.ellipse((216, 40, 296, 100), outline=violet, width=20)
    d.polygon([(256, 190), (316, 320), (256, 390), (196, 320)], fill=flame)


LOGOS = {
    "concord": concord,
    "traders": traders,
    "raiders": raiders,
    "independent": independent,
    "lantern": lantern,
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, draw in LOGOS.items():
        img = Image.new("RGBA", (BIG, BIG), (0, 0, 0, 0))
        draw(ImageDraw.Draw(img))
        for kind, size in SIZES.items():
            small = img.resize((size, size), Image.LANCZOS)
            small.save(os.path.join(OUT, "%s_%s.png" % (name, kind)),
                       optimize=True)


if __name__ == "__main__":
    main()
