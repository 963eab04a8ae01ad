#!/usr/bin/python3
"""Writes the marks the shops draw over item images: the rarity marks
dat/gfx/overlays/rarity_1.webp .. rarity_5.webp (a corner band with one
pip per rarity step, coloured from common green to legendary red) and
dat/gfx/overlays/active.webp (the badge of the ship being flown).

Deterministic: a rerun rewrites the same files.  Needs python3-pil:
    /usr/bin/python3 tools/gen_overlays.py
"""
import os

from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dat", "gfx", "overlays")
SIZE = 128
SS = 4  # Supersampling for smooth edges.

RARITY = {
    1: (92, 200, 110),
    2: (70, 150, 240),
    3: (175, 95, 235),
    4: (245, 160, 45),
    5: (235, 70, 70),
}


def canvas():
    return Image.new("RGBA", (SIZE * SS, SIZE * SS), (0, 0, 0, 0))


def finish(img, name):
    img = img.resize((SIZE, SIZE), Image.LANCZOS)
    img.save(os.path.join(OUT, name), "WEBP", lossless=True, quality=100, method=6)


def rarity(n, colour):
    img = canvas()
    d = ImageDraw.Draw(img)
    s = SS
    # A band across the top-left corner, dark edged so it reads on any hull.
    band = [(0, 0), (44 * s, 0), (0, 44 * s)]
    d.polygon(band, fill=(10, 12, 16, 215))
    inner = [(0, 0), (40 * s, 0), (0, 40 * s)]
    d.polygon(inner, fill=colour + (235,))
    shade = tuple(int(c * 0.55) for c in colour)
    d.polygon([(0, 0), (16 * s, 0), (0, 16 * s)], fill=shade + (255,))
    # One pip per step along the band's diagonal.
    for i in range(n):
        t = (i + 0.5) / max(n, 1)
        cx = (4 + 20 * t) * s
        cy = (24 - 20 * t) * s
        r = 2.6 * s
        d.ellipse([cx - r - s, cy - r - s, cx + r + s, cy + r + s], fill=(10, 12, 16, 230))
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(255, 255, 255, 255))
    finish(img, "rarity_%d.webp" % n)


def active():
    img = canvas()
    d = ImageDraw.Draw(img)
    s = SS
    # A round badge with a tick in the top-right corner, and a bright frame.
    cx, cy, r = (SIZE - 16) * s, 16 * s, 11 * s
    d.ellipse([cx - r - 2 * s, cy - r - 2 * s, cx + r + 2 * s, cy + r + 2 * s], fill=(8, 20, 12, 230))
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(70, 210, 110, 255))
    tick = [(cx - 6 * s, cy), (cx - 2 * s, cy + 5 * s), (cx + 6 * s, cy - 5 * s)]
    d.line(tick, fill=(255, 255, 255, 255), width=3 * s, joint="curve")
    d.rectangle([s, s, (SIZE - 1) * s, (SIZE - 1) * s], outline=(70, 210, 110, 200), width=2 * s)
    finish(img, "active.webp")


def main():
    os.makedirs(OUT, exist_ok=True)
    for n, colour in RARITY.items():
        rarity(n, colour)
    active()


if __name__ == "__main__":
    main()
