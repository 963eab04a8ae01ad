#!/usr/bin/env python3
"""Draws the data pack's images. Deterministic: rerunning it reproduces dat/.

Run with Debian's Python (python3-pil): /usr/bin/python3 tools/gen_art.py
"""
import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dat")


def out(path):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def save_webp(img, path):
    img.save(out(path), "WEBP", lossless=True, quality=100, method=6)


def starfield(size, rng, count, bg=(2, 3, 8)):
    img = Image.new("RGB", (size, size), bg)
    px = img.load()
    for _ in range(count):
        x, y = rng.randrange(size), rng.randrange(size)
        b = rng.randint(90, 255)
        tint = rng.choice([(1.0, 1.0, 1.0), (0.8, 0.9, 1.0), (1.0, 0.9, 0.75)])
        px[x, y] = tuple(int(b * t) for t in tint)
    return img


def nebula(size, rng, colour, blobs, blur):
    layer = Image.new("RGB", (size, size), (0, 0, 0))
    d = ImageDraw.Draw(layer)
    for _ in range(blobs):
        cx, cy = rng.randrange(size), rng.randrange(size)
        r = rng.randint(size // 12, size // 4)
        k = rng.uniform(0.25, 0.7)
        c = tuple(int(v * k) for v in colour)
        d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=c)
    return layer.filter(ImageFilter.GaussianBlur(blur))


def add(a, b):
    pa, pb = a.load(), b.load()
    w, h = a.size
    res = Image.new("RGB", (w, h))
    pr = res.load()
    for y in range(h):
        for x in range(w):
            u, v = pa[x, y], pb[x, y]
            pr[x, y] = (min(255, u[0] + v[0]), min(255, u[1] + v[1]), min(255, u[2] + v[2]))
    return res


def planet(img, cx, cy, r, base, light=(-0.6, -0.5), bands=0.0, seed=0):
    """Shaded sphere with a soft terminator and optional cloud bands."""
    rng = random.Random(seed)
    phases = [rng.uniform(0, math.tau) for _ in range(3)]
    px = img.load()
    w, h = img.size
    lx, ly = light
    lz = math.sqrt(max(0.0, 1 - lx * lx - ly * ly))
    for y in range(max(0, cy - r - 2), min(h, cy + r + 3)):
        for x in range(max(0, cx - r - 2), min(w, cx + r + 3)):
            dx, dy = (x - cx) / r, (y - cy) / r
            d2 = dx * dx + dy * dy
            if d2 > 1.0:
                # thin atmosphere glow
                d = math.sqrt(d2)
                if d < 1.06:
                    g = (1.06 - d) / 0.06 * 0.5
                    o = px[x, y]
                    px[x, y] = tuple(min(255, int(o[i] + g * base[i])) for i in range(3))
                continue
            dz = math.sqrt(1 - d2)
            lum = max(0.0, dx * lx + dy * ly + dz * lz)
            lum = 0.08 + 0.92 * lum
            band = 1.0
            if bands:
                band = 1.0 + bands * (math.sin(dy * 9 + phases[0] + 0.6 * math.sin(dx * 4 + phases[1]))
                                      + 0.5 * math.sin(dy * 23 + phases[2]))
            px[x, y] = tuple(max(0, min(255, int(base[i] * lum * band))) for i in range(3))


def loading_screens():
    scenes = [
        ("drift.webp", 11, (60, 90, 200), (150, 110, 90), 0.10,
         "The drift fields, past the last beacon."),
        ("emberline.webp", 23, (200, 70, 40), (90, 140, 170), 0.18,
         "The Emberline burns; most fly around."),
        ("harbour.webp", 37, (70, 170, 140), (200, 180, 120), 0.06,
         "Harbour worlds never sleep."),
    ]
    for name, seed, neb, pcol, bands, caption in scenes:
        rng = random.Random(seed)
        size = 512
        img = starfield(size, rng, 900)
        img = add(img, nebula(size, rng, neb, 14, 40))
        img = add(img, nebula(size, rng, tuple(v // 2 for v in neb[::-1]), 8, 25))
        r = rng.randint(110, 170)
        cx = rng.choice([rng.randint(-20, 120), rng.randint(390, 530)])
        cy = rng.randint(300, 470)
        planet(img, cx, cy, r, pcol, bands=bands, seed=seed)
        save_webp(img, "gfx/loading/" + name)
        with open(out("gfx/loading/" + name + ".txt"), "w", encoding="utf-8") as f:
            f.write(caption + "\n")


def icon():
    s = 128
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((4, 4, s - 5, s - 5), fill=(14, 22, 48, 255), outline=(110, 170, 255, 255), width=5)
    # a dart-shaped ship pointing up and to the right
    ship = [(94, 30), (58, 98), (62, 70), (34, 66)]
    d.polygon(ship, fill=(235, 240, 250, 255))
    d.line([(94, 30), (62, 70)], fill=(150, 170, 200, 255), width=3)
    d.ellipse((28, 84, 44, 100), fill=(255, 150, 60, 255))
    img.save(out("gfx/icon.png"), "PNG", optimize=True)


def vortex_cell(cs, phase, hue):
    """One frame of a swirling jump vortex."""
    img = Image.new("RGBA", (cs, cs), (0, 0, 0, 0))
    px = img.load()
    c = (cs - 1) / 2
    for y in range(cs):
        for x in range(cs):
            dx, dy = (x - c) / c, (y - c) / c
            r = math.hypot(dx, dy)
            if r >= 1.0:
                continue
            a = math.atan2(dy, dx)
            spiral = 0.5 + 0.5 * math.sin(3 * a + 9 * r - phase)
            fall = (1 - r) ** 1.3
            core = max(0.0, 1 - r * 4)
            k = min(1.0, spiral * fall * 1.4 + core)
            alpha = int(255 * min(1.0, k * 1.2))
            col = tuple(min(255, int(hue[i] * (0.4 + 0.6 * k) + 255 * core * 0.8)) for i in range(3))
            px[x, y] = col + (alpha,)
    return img


def jumppoint():
    cs = 64
    sheet = Image.new("RGBA", (cs * 4, cs * 4), (0, 0, 0, 0))
    for i in range(16):
        cell = vortex_cell(cs, i * math.tau / 16, (90, 150, 255))
        sheet.paste(cell, ((i % 4) * cs, (i // 4) * cs))
    save_webp(sheet, "gfx/planet/space/jumppoint.webp")


def jumpbuoy():
    s = 32
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.regular_polygon((16, 16, 11), 6, rotation=0, fill=(120, 130, 150, 255), outline=(200, 210, 230, 255))
    d.ellipse((12, 12, 20, 20), fill=(90, 200, 255, 255))
    d.line([(16, 2), (16, 6)], fill=(220, 230, 240, 255), width=2)
    d.line([(16, 26), (16, 30)], fill=(220, 230, 240, 255), width=2)
    save_webp(img, "gfx/planet/space/jumpbuoy.webp")


def hail():
    cs = 32
    sheet = Image.new("RGBA", (cs * 5, cs * 2), (0, 0, 0, 0))
    for i in range(10):
        cell = Image.new("RGBA", (cs, cs), (0, 0, 0, 0))
        d = ImageDraw.Draw(cell)
        # an antenna dish with waves that grow frame by frame
        d.pieslice((4, 12, 20, 28), 135, 315, fill=(200, 210, 225, 255))
        d.line([(12, 20), (20, 12)], fill=(200, 210, 225, 255), width=2)
        for k in range(3):
            r = 4 + ((i + k * 3) % 10) * 1.6
            a = int(255 * (1 - ((i + k * 3) % 10) / 10))
            d.arc((20 - r, 12 - r, 20 + r, 12 + r), 250, 380, fill=(120, 220, 140, a), width=2)
        sheet.paste(cell, ((i % 5) * cs, (i // 5) * cs))
    save_webp(sheet, "gfx/gui/hail.webp")


# Planets and stations of the start universe: (file, seed, radius, colour, bands).
PLANETS = [
    ("tessaly_prime.webp", 101, 150, (70, 120, 190), 0.12),
    ("morrow.webp", 102, 120, (150, 130, 90), 0.05),
    ("brannock.webp", 103, 135, (90, 150, 80), 0.08),
    ("lumen.webp", 104, 95, (190, 170, 230), 0.15),
    ("farrow.webp", 105, 110, (180, 100, 70), 0.10),
    ("ember.webp", 106, 85, (120, 60, 50), 0.02),
]

# Stations: (file, seed, size, hull colour, light colour).
STATIONS = [
    ("halvard_station.webp", 201, 160, (150, 160, 175), (120, 200, 255)),
    ("ciren_market.webp", 202, 140, (170, 150, 120), (255, 200, 110)),
    ("oskar_yards.webp", 203, 180, (130, 140, 150), (255, 240, 180)),
    ("cinder_hollow.webp", 204, 120, (110, 95, 90), (255, 90, 60)),
]


def space_planets():
    for name, seed, r, col, bands in PLANETS:
        size = 2 * r + 16
        img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        rgb = Image.new("RGB", (size, size), (0, 0, 0))
        planet(rgb, size // 2, size // 2, r, col, bands=bands, seed=seed)
        # alpha from the drawn disc and its glow
        mask = Image.new("L", (size, size), 0)
        ImageDraw.Draw(mask).ellipse((size // 2 - r - 6, size // 2 - r - 6,
                                      size // 2 + r + 6, size // 2 + r + 6), fill=255)
        mask = mask.filter(ImageFilter.GaussianBlur(3))
        img.paste(rgb, (0, 0), mask)
        save_webp(img, "gfx/planet/space/" + name)


def station_image(size, seed, hull, light):
    rng = random.Random(seed)
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = size // 2
    ring = size // 2 - 8
    d.ellipse((c - ring, c - ring, c + ring, c + ring), outline=hull + (255,), width=max(4, size // 18))
    spokes = rng.randint(3, 6)
    for k in range(spokes):
        a = k * math.tau / spokes + rng.uniform(0, 0.3)
        d.line([(c, c), (c + ring * math.cos(a), c + ring * math.sin(a))], fill=hull + (255,), width=max(3, size // 30))
    hub = size // 6
    d.ellipse((c - hub, c - hub, c + hub, c + hub), fill=tuple(int(v * 0.8) for v in hull) + (255,),
              outline=hull + (255,), width=3)
    for _ in range(rng.randint(8, 16)):
        a = rng.uniform(0, math.tau)
        rr = ring + rng.uniform(-2, 2)
        x, y = c + rr * math.cos(a), c + rr * math.sin(a)
        d.ellipse((x - 2, y - 2, x + 2, y + 2), fill=light + (255,))
    d.ellipse((c - 4, c - 4, c + 4, c + 4), fill=light + (255,))
    return img


def space_stations():
    for name, seed, size, hull, light in STATIONS:
        save_webp(station_image(size, seed, hull, light), "gfx/planet/space/" + name)


# The ground views of the landing window are painted by tools/gen_land.py.


def rock(size, seed, colour):
    """An irregular lit lump: a wobbly polygon shaded towards the upper left."""
    rng = random.Random(seed)
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    c = (size - 1) / 2
    n = 14
    radii = [c * rng.uniform(0.65, 0.95) for _ in range(n)]
    pts = [(c + radii[k] * math.cos(k * math.tau / n), c + radii[k] * math.sin(k * math.tau / n)) for k in range(n)]
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).polygon(pts, fill=255)
    px = img.load()
    mp = mask.load()
    for y in range(size):
        for x in range(size):
            if not mp[x, y]:
                continue
            lum = 0.45 + 0.55 * max(0.0, 1 - math.hypot(x - c * 0.6, y - c * 0.6) / (1.6 * c))
            lum *= rng.uniform(0.9, 1.05)
            px[x, y] = tuple(max(0, min(255, int(v * lum))) for v in colour) + (255,)
    d = ImageDraw.Draw(img)
    for _ in range(3):
        r = rng.uniform(size * 0.05, size * 0.12)
        x, y = rng.uniform(c * 0.6, c * 1.4), rng.uniform(c * 0.6, c * 1.4)
        d.ellipse((x - r, y - r, x + r, y + r), fill=tuple(int(v * 0.55) for v in colour) + (255,))
    return img


def asteroids():
    kinds = [("stony", (130, 120, 105)), ("metallic", (150, 150, 160))]
    for k, (name, col) in enumerate(kinds):
        for i in range(3):
            save_webp(rock(48 + 12 * i, 400 + 10 * k + i, col), "gfx/planet/space/asteroid/%s%d.webp" % (name, i))
    for i in range(3):
        save_webp(rock(16 + 4 * i, 500 + i, (110, 105, 100)), "gfx/planet/space/asteroid/debris/debris%d.webp" % i)


if __name__ == "__main__":
    icon()
    loading_screens()
    jumppoint()
    jumpbuoy()
    hail()
    space_planets()
    space_stations()
    asteroids()
