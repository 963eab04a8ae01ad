#!/usr/bin/env python3
"""Paints the spaceport art of the data pack: planet and station exteriors
for the landing window, bar patrons' portraits, bar backgrounds, the news
portrait and the bar's exclamation overlay.

Everything is drawn from seeded noise and shapes, then given a painted
finish (flattened colour patches, brush grain, a soft vignette), so reruns
reproduce dat/ byte for byte.

Run with Debian's Python (python3-pil, python3-numpy):
    /usr/bin/python3 tools/gen_land.py
"""
import random

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from gen_art import save_webp  # the same pack root and image format


# ---------------------------------------------------------------- helpers


def fbm(w, h, rng, octaves=5, base=4):
    """Fractal value noise in [0, 1], shape (h, w)."""
    acc = np.zeros((h, w), np.float32)
    amp, total = 1.0, 0.0
    for o in range(octaves):
        n = base * 2 ** o
        grid = rng.random((n + 1, n + 1)).astype(np.float32)
        layer = Image.fromarray((grid * 255).astype(np.uint8)).resize((w, h), Image.BICUBIC)
        acc += amp * np.asarray(layer, np.float32) / 255.0
        total += amp
        amp *= 0.5
    return acc / total


def ridge(w, rng, base, rough, octaves=6):
    """A 1D skyline of heights around base (pixels)."""
    xs = np.zeros(w, np.float32)
    amp = rough
    for o in range(octaves):
        n = 3 * 2 ** o
        pts = rng.random(n + 2) * 2 - 1
        xs += amp * np.interp(np.linspace(0, n, w), np.arange(n + 2), pts)
        amp *= 0.5
    return base + xs


def lerp(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def to_img(arr):
    return Image.fromarray(np.clip(arr, 0, 255).astype(np.uint8))


def painted(img, rng, mode=5, grain=0.07):
    """The painted finish: flat patches, brush grain along strokes, vignette."""
    img = img.filter(ImageFilter.ModeFilter(mode)).filter(ImageFilter.SMOOTH)
    w, h = img.size
    a = np.asarray(img.convert("RGB"), np.float32)
    # Strokes: noise stretched sideways, so the grain runs like brush hair.
    g = fbm(w // 6 + 1, h, rng, octaves=4, base=8)
    g = np.asarray(Image.fromarray((g * 255).astype(np.uint8)).resize((w, h), Image.BICUBIC), np.float32) / 255.0
    a *= (1.0 + grain * (g[..., None] - 0.5) * 2)
    yy, xx = np.mgrid[0:h, 0:w]
    d = np.hypot((xx - w / 2) / (w / 2), (yy - h / 2) / (h / 2))
    a *= (1.0 - 0.28 * np.clip(d - 0.55, 0, 1))[..., None]
    return to_img(a).filter(ImageFilter.UnsharpMask(radius=2, percent=40, threshold=2))


def sky(w, h, top, bottom, rng, clouds=(255, 255, 255), cover=0.5, sun=None):
    t = np.linspace(0, 1, h, dtype=np.float32)[:, None, None]
    a = np.array(top, np.float32) * (1 - t) + np.array(bottom, np.float32) * t
    a = np.repeat(a, w, axis=1)
    if sun is not None:
        sx, sy, sr, scol = sun
        yy, xx = np.mgrid[0:h, 0:w]
        d = np.hypot(xx - sx, yy - sy)
        glow = np.exp(-(d / (sr * 4)) ** 2)[..., None] * 0.6
        disc = np.clip((sr - d) / 2, 0, 1)[..., None]
        a = a * (1 - glow) + np.array(scol, np.float32) * glow
        a = a * (1 - disc) + np.array((255, 250, 235), np.float32) * disc
    if cover > 0:
        n = fbm(w, h, rng, octaves=5, base=3)
        # Clouds lie in bands that thin towards the horizon.
        band = np.clip((n - (1 - cover)) * 3, 0, 1) * (0.9 - 0.5 * t[..., 0])
        a = a * (1 - band[..., None] * 0.7) + np.array(clouds, np.float32) * band[..., None] * 0.7
    return a


def land_layer(a, heights, colour, haze, hazecol, rng, texture=0.12):
    """Fills below a skyline with colour, hazed towards the sky colour."""
    h, w, _ = a.shape
    yy = np.arange(h)[:, None]
    mask = yy >= heights[None, :]
    n = fbm(w, h, rng, octaves=4, base=6)
    col = np.array(lerp(colour, hazecol, haze), np.float32)
    shade = (1 + texture * (n - 0.5) * 2)[..., None]
    depth = np.clip((yy - heights[None, :]) / 120.0, 0, 1)[..., None]
    fill = col * shade * (1 - 0.25 * depth)
    a[mask] = fill[mask]
    return a


# ---------------------------------------------------------------- exteriors

W = H = 400


def ext_city(rng, nrng, pal):
    a = sky(W, H, pal["top"], pal["horizon"], nrng, pal["cloud"], 0.45, (300, 110, 16, pal["sun"]))
    a = land_layer(a, ridge(W, nrng, 250, 18), pal["far"], 0.6, pal["horizon"], nrng)
    img = to_img(a)
    d = ImageDraw.Draw(img)
    light = (255, 214, 140)
    for layer, (haze, count) in enumerate(((0.55, 16), (0.25, 14), (0.0, 10))):
        col = lerp(pal["near"], pal["horizon"], haze)
        base = 262 + layer * 8
        for _ in range(count):
            bw = rng.randint(12, 30)
            bh = rng.randint(40, 150 - layer * 20)
            x = rng.randint(-10, W - 10)
            d.rectangle((x, base - bh, x + bw, base + 20), fill=col)
            if rng.random() < 0.4:
                d.polygon([(x, base - bh), (x + bw // 2, base - bh - rng.randint(8, 24)), (x + bw, base - bh)], fill=col)
            for _ in range(bh // 14):
                wx = rng.randint(x + 2, x + bw - 3)
                wy = rng.randint(base - bh + 4, base)
                d.rectangle((wx, wy, wx + 3, wy + 4), fill=lerp(light, col, haze))
    # The sea in front, catching the sky.
    a = np.asarray(img, np.float32)
    sea_y = 300
    refl = a[sea_y - 1::-1][: H - sea_y]
    a[sea_y:] = refl * 0.45 + np.array(pal["sea"], np.float32) * 0.55
    n = fbm(W, H - sea_y, nrng, octaves=3, base=12)
    a[sea_y:] *= (0.9 + 0.2 * n)[..., None]
    return a


def ext_domes(rng, nrng, pal):
    a = sky(W, H, pal["top"], pal["horizon"], nrng, pal["cloud"], 0.35, (90, 80, 22, pal["sun"]))
    a = land_layer(a, ridge(W, nrng, 225, 35), pal["far"], 0.65, pal["horizon"], nrng)
    a = land_layer(a, ridge(W, nrng, 262, 16), pal["mid"], 0.3, pal["horizon"], nrng)
    img = to_img(a)
    d = ImageDraw.Draw(img)
    glass = pal["glass"]
    for _ in range(7):
        r = rng.randint(18, 52)
        x = rng.randint(r, W - r)
        y = rng.randint(280, 310)
        d.pieslice((x - r, y - r, x + r, y + r), 180, 360, fill=lerp(glass, pal["near"], 0.35))
        d.pieslice((x - r + 5, y - r + 5, x + r - 5, y + r - 5), 200, 260, fill=lerp(glass, (255, 255, 255), 0.35))
        d.rectangle((x - r, y, x + r, y + 6), fill=pal["near"])
        for k in range(3):
            lx = x - r // 2 + k * r // 2
            d.ellipse((lx - 2, y - 6, lx + 2, y - 2), fill=(255, 220, 150))
    d.rectangle((0, 318, W, H), fill=pal["near"])
    a = np.asarray(img, np.float32)
    n = fbm(W, H, nrng, octaves=5, base=8)
    a[318:] *= (0.85 + 0.3 * n[318:])[..., None]
    return a


def ext_fields(rng, nrng, pal):
    a = sky(W, H, pal["top"], pal["horizon"], nrng, pal["cloud"], 0.6, (320, 70, 18, pal["sun"]))
    a = land_layer(a, ridge(W, nrng, 235, 25), pal["far"], 0.6, pal["horizon"], nrng)
    a = land_layer(a, ridge(W, nrng, 262, 10), pal["mid"], 0.2, pal["horizon"], nrng)
    img = to_img(a)
    d = ImageDraw.Draw(img)
    # Strips of crops converging on the horizon.
    for k in range(-8, 9):
        x0 = W / 2 + k * 12
        x1 = W / 2 + k * 90
        col = pal["near"] if k % 2 else lerp(pal["near"], pal["field2"], 0.6)
        d.polygon([(x0, 268), (x0 + 12, 268), (x1 + 90, H), (x1, H)], fill=col)
    # A farmstead.
    d.rectangle((290, 240, 330, 268), fill=pal["house"])
    d.polygon([(284, 240), (310, 222), (336, 240)], fill=lerp(pal["house"], (60, 30, 20), 0.5))
    d.rectangle((340, 226, 348, 268), fill=pal["house"])
    d.ellipse((332, 214, 356, 230), fill=pal["house"])
    return np.asarray(img, np.float32)


def ext_mine(rng, nrng, pal):
    """A dry mining world: pale dunes, a pit head with its winding tower and
    ore heaps, and a sealed dome town behind the workings."""
    a = sky(W, H, pal["top"], pal["horizon"], nrng, pal["cloud"], 0.25, (70, 60, 20, pal["sun"]))
    a = land_layer(a, ridge(W, nrng, 228, 30), pal["far"], 0.6, pal["horizon"], nrng)
    img = to_img(a)
    d = ImageDraw.Draw(img)
    # The dome town on the far dunes, its lights already on.
    for _ in range(5):
        r = rng.randint(10, 22)
        x = rng.randint(20, 170)
        y = rng.randint(236, 244)
        d.pieslice((x - r, y - r, x + r, y + r), 180, 360, fill=lerp(pal["glass"], pal["far"], 0.5))
        d.pieslice((x - r + 3, y - r + 3, x + r - 3, y + r - 3), 200, 250, fill=lerp(pal["glass"], (255, 255, 255), 0.3))
        d.ellipse((x - 2, y - 5, x + 2, y - 1), fill=(255, 220, 150))
    a = np.asarray(img, np.float32).copy()
    a = land_layer(a, ridge(W, nrng, 262, 14), pal["mid"], 0.25, pal["horizon"], nrng, texture=0.18)
    img = to_img(a)
    d = ImageDraw.Draw(img)
    # Spoil heaps of dark ore beside the workings.
    for x, r in ((250, 46), (320, 34), (372, 28)):
        d.polygon([(x - r, 292), (x - r // 4, 292 - r * 0.8), (x + r // 5, 292 - r * 0.85), (x + r, 292)], fill=pal["ore"])
        d.polygon([(x - r // 4, 292 - r * 0.8), (x + r // 5, 292 - r * 0.85), (x + r // 2, 292 - r * 0.4)], fill=lerp(pal["ore"], (255, 255, 255), 0.18))
    # The winding tower: two legs, a brace, the sheave wheel on top.
    tx, top, foot = 300, 150, 292
    steel = pal["steel"]
    d.line([(tx - 30, foot), (tx - 6, top)], fill=steel, width=6)
    d.line([(tx + 30, foot), (tx + 6, top)], fill=steel, width=6)
    d.line([(tx + 30, foot), (tx + 78, foot - 70)], fill=steel, width=5)
    for y in range(top + 25, foot, 28):
        k = (y - top) / (foot - top)
        d.line([(tx - 6 - 24 * k, y), (tx + 6 + 24 * k, y)], fill=steel, width=3)
    d.ellipse((tx - 20, top - 22, tx + 20, top + 18), outline=steel, width=5)
    d.line([(tx, top - 2), (tx + 82, foot - 64)], fill=lerp(steel, (0, 0, 0), 0.4), width=2)
    # The engine house and a conveyor running down to the heaps.
    d.rectangle((tx + 62, foot - 74, tx + 96, foot), fill=pal["house"])
    d.rectangle((tx + 70, foot - 60, tx + 78, foot - 52), fill=(255, 200, 120))
    d.line([(tx - 36, foot - 10), (170, 292)], fill=steel, width=4)
    d.line([(tx - 36, foot - 4), (170, 298)], fill=lerp(steel, (0, 0, 0), 0.3), width=2)
    # The near dunes with a haul track cut through them.
    d.rectangle((0, 300, W, H), fill=pal["near"])
    d.polygon([(150, 300), (196, 300), (120, H), (20, H)], fill=lerp(pal["near"], pal["ore"], 0.35))
    a = np.asarray(img, np.float32).copy()
    n = fbm(W, H, nrng, octaves=5, base=8)
    a[300:] *= (0.85 + 0.3 * n[300:])[..., None]
    return a


def ext_hangar(rng, nrng, pal):
    """A docking bay seen from inside, space and the planet beyond."""
    a = np.zeros((H, W, 3), np.float32)
    a[:] = (4, 6, 14)
    yy, xx = np.mgrid[0:H, 0:W]
    n = fbm(W, H, nrng, octaves=5, base=3)
    neb = np.clip(n - 0.45, 0, 1)[..., None] * 2.2
    a += neb * np.array(pal["nebula"], np.float32)
    stars = nrng.random((H, W)) > 0.996
    a[stars] = (230, 230, 245)
    # The planet below the bay door.
    cx, cy, r = 200, 470, 260
    d = np.hypot(xx - cx, yy - cy)
    disc = d < r
    shade = np.clip(1.1 - (d / r) ** 3, 0, 1)
    pn = fbm(W, H, nrng, octaves=5, base=5)
    pcol = np.array(pal["planet"], np.float32) * (0.7 + 0.6 * pn)[..., None]
    a[disc] = (pcol * shade[..., None])[disc]
    rim = np.exp(-((d - r) / 8) ** 2)[..., None]
    a += rim * np.array(pal["rim"], np.float32) * 0.8
    img = to_img(a)
    dr = ImageDraw.Draw(img)
    frame = pal["frame"]
    dark = lerp(frame, (0, 0, 0), 0.45)
    dr.rectangle((0, 0, W, 70), fill=dark)
    dr.rectangle((0, 300, W, H), fill=frame)
    dr.polygon([(0, 70), (40, 70), (0, 300)], fill=dark)
    dr.polygon([(W, 70), (W - 40, 70), (W, 300)], fill=dark)
    for x in (W // 3, 2 * W // 3):
        dr.line([(x, 70), (x - 10, 300)], fill=lerp(dark, frame, 0.3), width=7)
    for x in range(20, W, 45):
        dr.ellipse((x - 4, 58, x + 4, 66), fill=(255, 214, 150))
        dr.ellipse((x - 3, 306, x + 3, 312), fill=(120, 200, 255))
    # Deck plating.
    for y in range(318, H, 16):
        dr.line([(0, y), (W, y)], fill=lerp(frame, (0, 0, 0), 0.2), width=1)
    return np.asarray(img, np.float32)


def ext_observatory(rng, nrng, pal):
    a = sky(W, H, pal["top"], pal["horizon"], nrng, pal["cloud"], 0.0)
    n = fbm(W, H, nrng, octaves=5, base=3)
    band = np.exp(-((np.mgrid[0:H, 0:W][0] - np.mgrid[0:H, 0:W][1] * 0.5 - 40) / 70.0) ** 2)
    a += (band * np.clip(n - 0.3, 0, 1) * 1.8)[..., None] * np.array(pal["cloud"], np.float32)
    stars = nrng.random((H, W)) > 0.993
    a[stars] = (240, 240, 255)
    a = land_layer(a, ridge(W, nrng, 250, 45), pal["far"], 0.45, pal["horizon"], nrng)
    a = land_layer(a, ridge(W, nrng, 300, 14), pal["near"], 0.0, pal["horizon"], nrng)
    img = to_img(a)
    d = ImageDraw.Draw(img)
    x, y = 250, 232
    d.rectangle((x - 24, y, x + 24, y + 40), fill=pal["house"])
    d.pieslice((x - 30, y - 30, x + 30, y + 30), 180, 360, fill=lerp(pal["house"], (255, 255, 255), 0.25))
    d.rectangle((x - 4, y - 30, x + 4, y - 8), fill=(20, 20, 30))
    d.ellipse((x - 60, y - 70, x + 60, y - 50), outline=(255, 230, 160), width=2)
    d.line([(x, y - 30), (x + 110, y - 160)], fill=(255, 235, 180), width=3)
    return np.asarray(img, np.float32)


def ext_outpost(rng, nrng, pal):
    """Scrap-built shacks under a harsh sky (frontier outposts and dens)."""
    a = sky(W, H, pal["top"], pal["horizon"], nrng, pal["cloud"], 0.5, (120, 120, 26, pal["sun"]))
    a = land_layer(a, ridge(W, nrng, 230, 40), pal["far"], 0.55, pal["horizon"], nrng)
    a = land_layer(a, ridge(W, nrng, 275, 12), pal["near"], 0.0, pal["horizon"], nrng)
    img = to_img(a)
    d = ImageDraw.Draw(img)
    for _ in range(9):
        bw, bh = rng.randint(26, 60), rng.randint(20, 50)
        x, y = rng.randint(-10, W - 20), rng.randint(268, 300)
        col = lerp(pal["house"], pal["near"], rng.random() * 0.5)
        d.rectangle((x, y - bh, x + bw, y + 10), fill=col)
        d.polygon([(x - 4, y - bh), (x + bw + 4, y - bh - rng.randint(0, 12)), (x + bw + 4, y - bh + 4), (x - 4, y - bh + 6)], fill=lerp(col, (0, 0, 0), 0.3))
        if rng.random() < 0.7:
            wx = x + bw // 3
            d.rectangle((wx, y - bh // 2, wx + 6, y - bh // 2 + 5), fill=(255, 180, 90))
    for _ in range(3):
        x = rng.randint(20, W - 20)
        d.line([(x, 300), (x + rng.randint(-8, 8), 150 + rng.randint(0, 60))], fill=(40, 30, 30), width=3)
    return np.asarray(img, np.float32)


EXTERIORS = [
    # file, seed, painter, palette
    ("tessaly_prime.webp", 701, ext_city, dict(top=(32, 62, 130), horizon=(236, 186, 150), cloud=(255, 222, 205), sun=(255, 200, 150), far=(90, 110, 140), near=(36, 48, 70), sea=(40, 70, 120))),
    ("halvard_station.webp", 702, ext_hangar, dict(nebula=(60, 90, 150), planet=(120, 150, 190), rim=(150, 200, 255), frame=(84, 90, 104))),
    ("morrow.webp", 703, ext_mine, dict(top=(120, 150, 190), horizon=(246, 222, 178), cloud=(255, 244, 225), sun=(255, 236, 190), far=(214, 190, 150), mid=(226, 204, 162), near=(236, 216, 176), glass=(170, 205, 225), ore=(86, 72, 66), steel=(70, 66, 66), house=(120, 100, 84))),
    ("ciren_market.webp", 704, ext_hangar, dict(nebula=(150, 90, 50), planet=(190, 140, 90), rim=(255, 200, 140), frame=(110, 92, 74))),
    ("cinder_hollow.webp", 705, ext_outpost, dict(top=(40, 14, 16), horizon=(190, 80, 40), cloud=(120, 50, 40), sun=(255, 120, 60), far=(70, 40, 38), near=(44, 28, 26), house=(90, 70, 60))),
    ("oskar_yards.webp", 706, ext_hangar, dict(nebula=(70, 120, 120), planet=(90, 110, 120), rim=(160, 230, 230), frame=(96, 100, 108))),
    ("lumen.webp", 707, ext_observatory, dict(top=(10, 8, 30), horizon=(70, 50, 110), cloud=(150, 120, 200), far=(50, 44, 80), near=(28, 24, 44), house=(150, 150, 170))),
    ("brannock.webp", 708, ext_fields, dict(top=(70, 120, 200), horizon=(215, 230, 225), cloud=(255, 255, 255), sun=(255, 245, 210), far=(100, 130, 130), mid=(80, 130, 70), near=(70, 120, 50), field2=(150, 170, 70), house=(140, 90, 60))),
    ("farrow.webp", 709, ext_outpost, dict(top=(110, 60, 40), horizon=(235, 160, 110), cloud=(250, 210, 170), sun=(255, 220, 170), far=(140, 90, 70), near=(100, 62, 44), house=(130, 110, 90))),
    ("ember.webp", 710, ext_outpost, dict(top=(24, 10, 8), horizon=(140, 50, 24), cloud=(90, 40, 30), sun=(255, 100, 40), far=(60, 30, 24), near=(36, 20, 16), house=(70, 56, 50))),
    ("dawnmark_station.webp", 712, ext_hangar, dict(nebula=(120, 100, 60), planet=(200, 170, 110), rim=(255, 230, 160), frame=(96, 88, 80))),
]


def exteriors():
    for name, seed, painter, pal in EXTERIORS:
        rng = random.Random(seed)
        nrng = np.random.default_rng(seed)
        a = painter(rng, nrng, pal)
        save_webp(painted(to_img(a), nrng), "gfx/planet/exterior/" + name)


# ---------------------------------------------------------------- portraits

PW, PH = 256, 192

SKINS = [(236, 196, 160), (206, 156, 116), (160, 110, 76), (110, 72, 50), (196, 176, 210), (150, 200, 180)]
HAIRS = [(40, 30, 24), (90, 60, 30), (200, 170, 110), (160, 60, 30), (220, 220, 225), (30, 40, 70)]
# Clothing by faction: main, trim.
OUTFITS = {
    "concord": ((40, 70, 140), (220, 200, 120)),
    "traders": ((120, 80, 40), (230, 180, 90)),
    "raiders": ((60, 40, 40), (200, 60, 40)),
    "independent": ((70, 100, 70), (200, 190, 150)),
    "lantern": ((90, 70, 120), (255, 210, 120)),
    "spacer": ((80, 86, 96), (150, 200, 230)),
}


def portrait(seed, outfit, feature, woman=False):
    """Head and shoulders with alpha, lit from the upper left by bar light.

    A woman's face is a narrower oval under long hair with a side-swept
    fringe, with finer arched brows, lashes, fuller tinted lips and a warm
    cheek; the other portraits draw exactly as before."""
    rng = random.Random(seed)
    nrng = np.random.default_rng(seed)
    S = 2  # Drawn twice as large, then reduced, for smooth edges.
    img = Image.new("RGBA", (PW * S, PH * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    skin = rng.choice(SKINS)
    hair = rng.choice(HAIRS)
    main, trim = OUTFITS[outfit]
    cx = PW * S // 2 + rng.randint(-10, 10) * S
    # Shoulders and collar.
    sw = rng.randint(86, 104) * S
    top = 132 * S
    d.rounded_rectangle((cx - sw, top, cx + sw, PH * S + 40), radius=40 * S, fill=main)
    d.polygon([(cx - 22 * S, top - 4 * S), (cx, top + 30 * S), (cx + 22 * S, top - 4 * S)], fill=lerp(skin, (0, 0, 0), 0.15))
    d.line([(cx - sw + 20 * S, top + 14 * S), (cx - 24 * S, top + 2 * S)], fill=trim, width=4 * S)
    d.line([(cx + sw - 20 * S, top + 14 * S), (cx + 24 * S, top + 2 * S)], fill=trim, width=4 * S)
    if outfit == "concord":
        d.ellipse((cx - 60 * S, top + 26 * S, cx - 44 * S, top + 42 * S), fill=trim)
    # Neck and head.
    d.rectangle((cx - 15 * S, 104 * S, cx + 15 * S, top + 8 * S), fill=lerp(skin, (0, 0, 0), 0.2))
    if woman:
        hw, hh = rng.randint(30, 33) * S, rng.randint(45, 48) * S
    else:
        hw, hh = rng.randint(34, 42) * S, rng.randint(44, 50) * S
    hy = 78 * S
    style = 3 if woman else rng.randrange(4)
    if woman:  # long hair falling past the jaw onto the shoulders
        d.rounded_rectangle((cx - hw - 14 * S, hy - hh + 2 * S, cx + hw + 14 * S, top + 22 * S), radius=34 * S, fill=hair)
        d.ellipse((cx - hw - 26 * S, top - 4 * S, cx - hw + 6 * S, top + 30 * S), fill=hair)
        d.ellipse((cx + hw - 6 * S, top - 4 * S, cx + hw + 26 * S, top + 30 * S), fill=hair)
        # The neck in front of the hair that falls behind it.
        d.rectangle((cx - 13 * S, 104 * S, cx + 13 * S, top + 8 * S), fill=lerp(skin, (0, 0, 0), 0.2))
        d.polygon([(cx - 22 * S, top - 4 * S), (cx, top + 30 * S), (cx + 22 * S, top - 4 * S)], fill=lerp(skin, (0, 0, 0), 0.15))
    elif style == 3:  # long hair behind the head
        d.rounded_rectangle((cx - hw - 8 * S, hy - hh + 4 * S, cx + hw + 8 * S, hy + hh + 24 * S), radius=30 * S, fill=hair)
    if woman:  # a softer jaw: the oval narrows towards the chin
        d.ellipse((cx - hw, hy - hh, cx + hw, hy + hh * 0.6), fill=skin)
        d.ellipse((cx - hw * 0.78, hy - hh * 0.2, cx + hw * 0.78, hy + hh), fill=skin)
    else:
        d.ellipse((cx - hw, hy - hh, cx + hw, hy + hh), fill=skin)
    # Hair on top.
    if woman:
        d.chord((cx - hw - 4 * S, hy - hh - 7 * S, cx + hw + 4 * S, hy + hh * 0.3), 180, 360, fill=hair)
        # The fringe sweeps across the brow from her right to her left.
        d.polygon([(cx - hw - 2 * S, hy - hh * 0.3), (cx - hw * 0.2, hy - hh - 2 * S),
                   (cx + hw + 3 * S, hy - hh * 0.55), (cx + hw + 2 * S, hy - 6 * S),
                   (cx + hw * 0.35, hy - hh * 0.5), (cx - hw * 0.45, hy - hh * 0.42)], fill=hair)
    elif style in (0, 3):
        d.chord((cx - hw - 3 * S, hy - hh - 6 * S, cx + hw + 3 * S, hy + hh * 0.4), 180, 360, fill=hair)
    elif style == 1:
        d.chord((cx - hw, hy - hh - 2 * S, cx + hw, hy + 6 * S), 190, 350, fill=hair)
    # style 2: bald or shaved.
    # Eyes, brows, nose, mouth.
    ey = hy - 4 * S
    if woman:  # one colour for both eyes, and a warm cheek under each, painted first
        iris = rng.choice([(60, 90, 140), (70, 50, 30), (60, 110, 70), (40, 40, 40)])
        for sx in (-1, 1):
            bx = cx + sx * 19 * S
            d.ellipse((bx - 8 * S, ey + 12 * S, bx + 8 * S, ey + 22 * S), fill=lerp(skin, (215, 110, 110), 0.22))
    for sx in (-1, 1):
        ex = cx + sx * 15 * S
        if woman:
            d.ellipse((ex - 7 * S, ey - 4 * S, ex + 7 * S, ey + 4 * S), fill=(245, 240, 235))
            d.ellipse((ex - 3 * S, ey - 3 * S, ex + 3 * S, ey + 3 * S), fill=iris)
            # Lashes along the upper lid, flicked up at the outer corner.
            d.arc((ex - 7 * S, ey - 5 * S, ex + 7 * S, ey + 5 * S), 195, 345, fill=(30, 20, 20), width=2 * S)
            d.line([(ex + sx * 6 * S, ey - 2 * S), (ex + sx * 10 * S, ey - 5 * S)], fill=(30, 20, 20), width=2 * S)
            # A fine, arched brow.
            d.arc((ex - 9 * S, ey - 15 * S, ex + 9 * S, ey - 3 * S), 200, 340, fill=lerp(hair, (0, 0, 0), 0.35), width=2 * S)
            continue
        d.ellipse((ex - 6 * S, ey - 3 * S, ex + 6 * S, ey + 4 * S), fill=(245, 240, 235))
        d.ellipse((ex - 3 * S, ey - 3 * S, ex + 3 * S, ey + 3 * S), fill=rng.choice([(60, 90, 140), (70, 50, 30), (60, 110, 70), (40, 40, 40)]))
        d.line([(ex - 8 * S, ey - 10 * S), (ex + 8 * S, ey - 11 * S + sx * S)], fill=lerp(hair, (0, 0, 0), 0.3), width=3 * S)
    d.line([(cx, ey + 4 * S), (cx - 4 * S, ey + 20 * S), (cx + 2 * S, ey + 21 * S)], fill=lerp(skin, (0, 0, 0), 0.3), width=2 * S)
    mood = rng.randrange(3)
    my = ey + 32 * S
    if woman:  # fuller lips, tinted, in a small smile
        lip = (176, 72, 86)
        d.chord((cx - 11 * S, my - 4 * S, cx + 11 * S, my + 7 * S), 0, 180, fill=lip)
        d.polygon([(cx - 11 * S, my + 1 * S), (cx - 5 * S, my - 4 * S), (cx, my - 2 * S),
                   (cx + 5 * S, my - 4 * S), (cx + 11 * S, my + 1 * S)], fill=lerp(lip, (0, 0, 0), 0.12))
        d.line([(cx - 11 * S, my + 1 * S), (cx + 11 * S, my + 1 * S)], fill=(110, 40, 50), width=1 * S)
    elif mood == 0:
        d.arc((cx - 12 * S, my - 8 * S, cx + 12 * S, my + 6 * S), 20, 160, fill=(120, 50, 50), width=3 * S)
    else:
        d.line([(cx - 11 * S, my), (cx + 11 * S, my - (mood - 1) * 2 * S)], fill=(120, 50, 50), width=3 * S)
    if feature == "beard":
        d.chord((cx - hw + 4 * S, hy - 2 * S, cx + hw - 4 * S, hy + hh + 12 * S), 0, 180, fill=hair)
        d.line([(cx - 11 * S, my), (cx + 11 * S, my)], fill=(90, 40, 40), width=3 * S)
    elif feature == "visor":
        d.rounded_rectangle((cx - hw - 2 * S, ey - 9 * S, cx + hw + 2 * S, ey + 8 * S), radius=6 * S, fill=(60, 200, 220, 230))
    elif feature == "scar":
        d.line([(cx + 10 * S, ey - 16 * S), (cx + 24 * S, ey + 16 * S)], fill=(150, 70, 70), width=3 * S)
    elif feature == "patch":
        d.ellipse((cx + 8 * S, ey - 8 * S, cx + 22 * S, ey + 8 * S), fill=(20, 20, 20))
        d.line([(cx - hw, ey - 18 * S), (cx + hw, ey + 2 * S)], fill=(20, 20, 20), width=2 * S)
    elif feature == "cap":
        d.chord((cx - hw - 4 * S, hy - hh - 8 * S, cx + hw + 4 * S, hy - 6 * S), 180, 360, fill=main)
        d.rectangle((cx - hw - 4 * S, hy - hh * 0.55, cx + hw + 16 * S, hy - hh * 0.45), fill=lerp(main, (0, 0, 0), 0.3))
    img = img.resize((PW, PH), Image.LANCZOS)
    # Light from the upper left, shadow to the lower right.
    a = np.asarray(img, np.float32)
    yy, xx = np.mgrid[0:PH, 0:PW]
    light = 1.15 - 0.45 * np.clip((xx - PW * 0.3) / PW + (yy - PH * 0.2) / PH, 0, 1)
    a[..., :3] *= light[..., None]
    rgb = painted(Image.fromarray(np.clip(a[..., :3], 0, 255).astype(np.uint8)), nrng, mode=3, grain=0.05)
    alpha = Image.fromarray(a[..., 3].astype(np.uint8))
    res = rgb.convert("RGBA")
    res.putalpha(alpha)
    return res


PORTRAITS = [
    ("concord_officer.webp", 801, "concord", "cap"),
    ("concord_clerk.webp", 802, "concord", None),
    ("trader_broker.webp", 803, "traders", "beard"),
    ("trader_hauler.webp", 804, "traders", "visor"),
    ("raider_cutthroat.webp", 805, "raiders", "scar"),
    ("raider_lookout.webp", 806, "raiders", "patch"),
    ("settler_farmer.webp", 807, "independent", "cap"),
    ("settler_elder.webp", 808, "independent", "beard"),
    ("lantern_navigator.webp", 809, "lantern", "visor"),
    ("lantern_scholar.webp", 810, "lantern", None),
    ("spacer_mechanic.webp", 811, "spacer", "scar"),
    ("spacer_pilot.webp", 812, "spacer", None),
]
# Portraits of characters the texts call "she".
WOMEN = [
    ("spacer_wingman.webp", 813, "spacer", None),
]


def portraits():
    for name, seed, outfit, feature in PORTRAITS:
        save_webp(portrait(seed, outfit, feature), "gfx/portraits/" + name)
    for name, seed, outfit, feature in WOMEN:
        save_webp(portrait(seed, outfit, feature, woman=True), "gfx/portraits/" + name)


def bar_background(seed, warm, accent):
    """A bar's back wall, out of focus: shelves, bottles and lamp bokeh."""
    rng = random.Random(seed)
    nrng = np.random.default_rng(seed)
    img = Image.new("RGB", (PW, PH), lerp(warm, (0, 0, 0), 0.75))
    d = ImageDraw.Draw(img)
    for y in (40, 80, 120):
        d.rectangle((0, y, PW, y + 5), fill=lerp(warm, (0, 0, 0), 0.45))
        x = rng.randint(0, 10)
        while x < PW:
            bw, bh = rng.randint(6, 12), rng.randint(14, 30)
            col = rng.choice([accent, warm, (90, 160, 120), (160, 60, 60), (200, 200, 220)])
            d.rectangle((x, y - bh, x + bw, y), fill=lerp(col, (0, 0, 0), 0.35))
            x += bw + rng.randint(2, 8)
    d.rectangle((0, 150, PW, PH), fill=lerp(warm, (0, 0, 0), 0.55))
    img = img.filter(ImageFilter.GaussianBlur(3))
    a = np.asarray(img, np.float32)
    yy, xx = np.mgrid[0:PH, 0:PW]
    for _ in range(14):
        bx, by, br = rng.uniform(0, PW), rng.uniform(0, 150), rng.uniform(6, 18)
        col = np.array(rng.choice([accent, warm, (255, 230, 190)]), np.float32)
        disc = np.clip((br - np.hypot(xx - bx, yy - by)) / 2.5, 0, 1) * rng.uniform(0.25, 0.55)
        a = a * (1 - disc[..., None]) + col * disc[..., None]
    return painted(to_img(a), nrng, mode=3, grain=0.05)


BACKGROUNDS = [
    ("lantern_room.webp", 901, (200, 130, 60), (255, 190, 90)),
    ("tally_board.webp", 902, (90, 110, 140), (120, 220, 255)),
    ("ember_den.webp", 903, (150, 50, 30), (255, 110, 50)),
    ("settlers_hall.webp", 904, (130, 100, 60), (210, 230, 150)),
    ("observatory_lounge.webp", 905, (70, 60, 120), (200, 160, 255)),
]


def backgrounds():
    for name, seed, warm, accent in BACKGROUNDS:
        save_webp(bar_background(seed, warm, accent), "gfx/portraits/backgrounds/" + name)


def news_portrait():
    """A newsreader's screen: the bar's news entry."""
    rng = random.Random(950)
    nrng = np.random.default_rng(950)
    img = bar_background(951, (60, 70, 90), (120, 200, 255))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((28, 22, PW - 28, PH - 30), radius=10, fill=(18, 22, 30))
    d.rounded_rectangle((36, 30, PW - 36, PH - 38), radius=6, fill=(20, 60, 110))
    for k in range(5):
        y = 52 + k * 20
        d.rectangle((52, y, 52 + rng.randint(90, 150), y + 8), fill=(150, 210, 255))
    d.rectangle((36, PH - 62, PW - 36, PH - 38), fill=(200, 60, 50))
    d.rectangle((46, PH - 56, 120, PH - 44), fill=(255, 230, 210))
    d.rectangle((PW / 2 - 20, PH - 30, PW / 2 + 20, PH - 14), fill=(30, 30, 36))
    return painted(img, nrng, mode=3, grain=0.04)


def exclamation():
    """A yellow badge with "!" in the top right corner of a portrait cell."""
    S = 4
    img = Image.new("RGBA", (PW * S, PH * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r = 22 * S
    cx, cy = PW * S - r - 8 * S, r + 8 * S
    d.ellipse((cx - r - 3 * S, cy - r - 3 * S, cx + r + 3 * S, cy + r + 3 * S), fill=(40, 24, 0, 200))
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(255, 200, 40, 255))
    d.ellipse((cx - r + 6 * S, cy - r + 4 * S, cx + r - 14 * S, cy - 2 * S), fill=(255, 236, 150, 255))
    d.rounded_rectangle((cx - 4 * S, cy - 15 * S, cx + 4 * S, cy + 5 * S), radius=3 * S, fill=(50, 30, 0, 255))
    d.ellipse((cx - 4 * S, cy + 9 * S, cx + 4 * S, cy + 17 * S), fill=(50, 30, 0, 255))
    return img.resize((PW, PH), Image.LANCZOS)


if __name__ == "__main__":
    exteriors()
    portraits()
    backgrounds()
    save_webp(news_portrait(), "gfx/portraits/news.webp")
    save_webp(exclamation(), "gfx/overlays/portrait_exclamation.webp")
