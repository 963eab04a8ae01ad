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


if __name__ == "__main__":
    icon()
    loading_screens()
    jumppoint()
    jumpbuoy()
    hail()
