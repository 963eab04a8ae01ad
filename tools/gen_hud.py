#!/usr/bin/env python3
"""Draws the standard HUD's art. Deterministic: rerunning it reproduces the
files under dat/gfx/gui/standard/.

Run with Debian's Python (python3-pil): /usr/bin/python3 tools/gen_hud.py
"""
import math
import os

from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dat")
SS = 4  # supersampling factor: shapes are drawn large and scaled down


def save_webp(img, path):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    img.save(full, "WEBP", lossless=True, quality=100, method=6)


def radar_bezel(radius=80, rim=10):
    """A ring around the radar with bearing ticks every 10 degrees and a
    soft inner glow; the middle stays transparent for the radar itself."""
    size = 2 * (radius + rim) + 4
    big = size * SS
    c = big / 2
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r_out = (radius + rim) * SS
    r_in = radius * SS
    d.ellipse((c - r_out, c - r_out, c + r_out, c + r_out), fill=(14, 22, 32, 235))
    d.ellipse((c - r_in, c - r_in, c + r_in, c + r_in), fill=(0, 0, 0, 0))
    d.ellipse((c - r_out, c - r_out, c + r_out, c + r_out), outline=(90, 140, 180, 255),
              width=2 * SS)
    d.ellipse((c - r_in, c - r_in, c + r_in, c + r_in), outline=(90, 140, 180, 255),
              width=SS)
    for deg in range(0, 360, 10):
        a = math.radians(deg)
        long_tick = deg % 90 == 0
        r0 = r_in + (1 if long_tick else 3) * SS
        r1 = r_out - (2 if long_tick else 4) * SS
        col = (150, 200, 235, 255) if long_tick else (80, 120, 150, 255)
        d.line((c + r0 * math.cos(a), c + r0 * math.sin(a),
                c + r1 * math.cos(a), c + r1 * math.sin(a)), fill=col,
               width=(2 if long_tick else 1) * SS)
    img = img.resize((size, size), Image.LANCZOS)
    glow = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    m = size / 2
    gd.ellipse((m - radius, m - radius, m + radius, m + radius), outline=(70, 150, 210, 90),
               width=4)
    glow = glow.filter(ImageFilter.GaussianBlur(3))
    return Image.alpha_composite(glow, img)


def panel_header(width=300, height=22):
    """The lit strip along the top of a panel: a gradient that fades to the
    right with a bright leading edge."""
    img = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    px = img.load()
    for x in range(width):
        f = 1.0 - x / width
        for y in range(height):
            edge = 1.0 if y < 3 else 0.0
            a = int(255 * max(edge * 0.9, 0.45 * f * (1.0 - y / height)))
            px[x, y] = (70 + int(60 * edge), 120 + int(60 * edge), 165 + int(50 * edge), a)
    return img


def main():
    save_webp(radar_bezel(), "gfx/gui/standard/radar.webp")
    save_webp(panel_header(), "gfx/gui/standard/header.webp")


if __name__ == "__main__":
    main()
