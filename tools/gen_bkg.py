#!/usr/bin/env python3
"""Draws the space-background images into dat/gfx/bkg/ and the special-effect
sprite sheets into dat/gfx/spfx/. Deterministic: rerunning it reproduces the
files byte for byte.

Run with Debian's Python (python3-pil): /usr/bin/python3 tools/gen_bkg.py
"""
import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter

GFX = os.environ.get("BKG_GFX") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dat", "gfx")
ROOT = os.path.join(GFX, "bkg")
SPFX = os.path.join(GFX, "spfx")


def save(img, name, root=ROOT):
    os.makedirs(root, exist_ok=True)
    img.save(os.path.join(root, name), "WEBP", lossless=True, quality=100, method=6)


def clamp(v):
    return max(0, min(255, int(v)))


def glow(size, colour, core, falloff):
    """A round glow: a white-hot core fading through the colour to nothing."""
    img = Image.new("RGBA", (size, size))
    px = img.load()
    c = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c) / c
            if d >= 1.0:
                continue
            a = (1.0 - d) ** falloff
            hot = max(0.0, 1.0 - d / core) if core > 0 else 0.0
            rgb = [colour[i] * (1.0 - hot) + 255 * hot for i in range(3)]
            px[x, y] = (clamp(rgb[0]), clamp(rgb[1]), clamp(rgb[2]), clamp(255 * a))
    return img


def galaxy(size, rng, colour, arms, tilt):
    """A small spiral galaxy seen at a slant: dots along logarithmic arms."""
    img = Image.new("RGBA", (size, size))
    px = img.load()
    c = size / 2.0
    for _ in range(size * 40):
        arm = rng.randrange(arms)
        t = rng.random() ** 0.7
        ang = arm * 2 * math.pi / arms + t * 3.2 + rng.gauss(0, 0.25)
        r = t * c * 0.9
        x = r * math.cos(ang)
        y = r * math.sin(ang) * tilt
        ix, iy = int(c + x), int(c + y)
        if 0 <= ix < size and 0 <= iy < size:
            p = px[ix, iy]
            k = 70 * (1.0 - t * 0.7)
            px[ix, iy] = (clamp(p[0] + colour[0] * k / 255), clamp(p[1] + colour[1] * k / 255),
                          clamp(p[2] + colour[2] * k / 255), clamp(p[3] + k))
    img = img.filter(ImageFilter.GaussianBlur(1.2))
    core = glow(size // 3, (255, 235, 200), 0.3, 2.0)
    img.alpha_composite(core, (size // 2 - size // 6, size // 2 - size // 6))
    return img


# Density (of 255) below which a cloud is clear.  PIL's Gaussian blur is
# made of box blurs, so a blob's faintest tail stops along the straight
# sides of a square; kept, that tail draws straight up-and-down edges once
# the image is magnified against black.  Above this floor the density's
# outline follows the blobs.
CLOUD_FLOOR = 6


def cloud(size, rng, colour, blobs, blur):
    """A soft cloud of overlapping blobs, its alpha following its density."""
    dens = Image.new("L", (size, size), 0)
    px = dens.load()
    c = size / 2.0
    for _ in range(blobs):
        ang = rng.uniform(0, 2 * math.pi)
        dist = abs(rng.gauss(0, 0.22)) * size
        bx, by = c + dist * math.cos(ang), c + dist * math.sin(ang)
        r = rng.uniform(0.05, 0.16) * size
        k = rng.uniform(12, 40)
        x0, x1 = max(0, int(bx - r)), min(size, int(bx + r) + 1)
        y0, y1 = max(0, int(by - r)), min(size, int(by + r) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = math.hypot(x - bx, y - by) / r
                if d < 1.0:
                    px[x, y] = clamp(px[x, y] + k * (1.0 - d * d))
    dens = dens.filter(ImageFilter.GaussianBlur(blur))
    img = Image.new("RGBA", (size, size))
    out = img.load()
    dp = dens.load()
    for y in range(size):
        for x in range(size):
            v = max(0, dp[x, y] - CLOUD_FLOOR) * 255.0 / (255 - CLOUD_FLOOR)
            # Fade the square's edge so no border ever shows.
            e = min(x, y, size - 1 - x, size - 1 - y) / (size * 0.1)
            a = v * min(1.0, e)
            out[x, y] = (colour[0], colour[1], colour[2], clamp(a))
    return img


# Sprite sheets of effects: 6 columns by 5 rows, frames in reading order.
COLS, ROWS = 6, 5


def sheet(frames):
    w, h = frames[0].size
    img = Image.new("RGBA", (w * COLS, h * ROWS))
    for i, f in enumerate(frames):
        img.paste(f, ((i % COLS) * w, (i // COLS) * h))
    return img


# Fireball colours from hot to cold; the last is smoke.
FIRE = [(255, 250, 225), (255, 200, 90), (255, 120, 30), (190, 50, 20), (70, 50, 45)]


def fire(heat):
    x = (1.0 - heat) * (len(FIRE) - 1)
    i = min(int(x), len(FIRE) - 2)
    f = x - i
    return tuple(FIRE[i][k] * (1 - f) + FIRE[i + 1][k] * f for k in range(3))


def explosion_frame(size, t, puffs):
    """One frame of a fireball at time t in [0, 1): it swells, cools from
    white through orange to red and smoke, and fades out.  Drawn
    premultiplied on black and blurred, then the alpha is taken back out so
    the soft edges do not darken."""
    img = Image.new("RGB", (size, size))
    draw = ImageDraw.Draw(img)
    c = size / 2.0
    heat = max(0.0, 1.0 - 1.25 * t)
    fade = (1.0 - t) ** 1.2
    grow = 0.35 + 0.65 * math.sqrt(t)
    for (ang, dist, rad, hot) in puffs:
        d = dist * c * grow
        r = rad * c * grow
        x, y = c + d * math.cos(ang), c + d * math.sin(ang)
        col = fire(max(0.0, min(1.0, heat * hot)))
        k = fade * (0.55 + 0.45 * heat)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=tuple(clamp(v * k) for v in col))
    img = img.filter(ImageFilter.GaussianBlur(max(1.0, size / 30.0)))
    out = Image.new("RGBA", (size, size))
    pi, po = img.load(), out.load()
    for y in range(size):
        for x in range(size):
            r, g, b = pi[x, y]
            a = max(r, g, b)
            if a > 0:
                po[x, y] = (clamp(r * 255 / a), clamp(g * 255 / a), clamp(b * 255 / a), a)
    return out


def explosion(size, rng):
    puffs = [(rng.uniform(0, 2 * math.pi), rng.uniform(0.0, 0.45), rng.uniform(0.25, 0.45),
              rng.uniform(0.8, 1.2)) for _ in range(11)]
    return sheet([explosion_frame(size, i / (COLS * ROWS), puffs) for i in range(COLS * ROWS)])


def debris(size, rng):
    """A small tumbling rock: one jagged outline turned a little each frame."""
    pts = [(rng.uniform(0.5, 0.95), 2 * math.pi * k / 7) for k in range(7)]
    shade = rng.randint(90, 140)
    frames = []
    for i in range(COLS * ROWS):
        rot = 2 * math.pi * i / (COLS * ROWS)
        img = Image.new("RGBA", (size, size))
        draw = ImageDraw.Draw(img)
        c = size / 2.0
        poly = [(c + r * c * 0.8 * math.cos(a + rot), c + r * c * 0.8 * math.sin(a + rot))
                for r, a in pts]
        draw.polygon(poly, fill=(shade, shade - 10, shade - 25, 255))
        frames.append(img)
    return sheet(frames)


# Explosion names and their frame sizes in pixels.
EXPLOSIONS = [("ExpS", 48), ("ExpM", 72), ("ExpL", 100), ("Exp200", 128), ("Exp300", 160),
              ("Exp400", 192), ("Exp500", 224), ("Exp600", 256)]


def main():
    rng = random.Random(0x6B6B67)
    save(galaxy(128, rng, (190, 200, 255), 2, 0.45), "galaxy_blue.webp")
    save(galaxy(96, rng, (255, 210, 170), 3, 0.7), "galaxy_gold.webp")
    save(cloud(256, rng, (120, 150, 255), 40, 10), "cloud_blue.webp")
    save(cloud(256, rng, (255, 120, 150), 40, 10), "cloud_rose.webp")
    save(glow(96, (255, 200, 140), 0.12, 3.0), "sun_amber.webp")
    save(glow(96, (150, 190, 255), 0.12, 3.0), "sun_azure.webp")
    for name, size in EXPLOSIONS:
        save(explosion(size, rng), name.lower() + ".webp", SPFX)
    for i in range(3):
        save(debris(16 + 4 * i, rng), "debris%d.webp" % i, SPFX)


if __name__ == "__main__":
    main()
