#!/usr/bin/python3
"""Draws the Kelvaran title logo and its seasonal variants into dat/gfx/.

The wordmark is the game's name in the pack's Cabin face, spaced out, filled
with a vertical gradient, edged with a dark outline and a soft glow, and
crossed by an orbit arc with a small moon.  The variants only change the fill:

  kelvaran.png          blue-to-cyan, the everyday logo
  kelvaran-red.png      red, for April
  kelvaran-rainbow.png  the six-stripe rainbow, for June
  kelvaran-aro.png      the aromantic flag's five stripes, for its week in February

Everything is computed from fixed numbers, so the output is the same on every
run.  Run with /usr/bin/python3 from the repository root (or anywhere: paths
are taken relative to this file).
"""

import os

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT = os.path.join(ROOT, "dat", "fonts", "Cabin-SemiBold.otf")
OUT = os.path.join(ROOT, "dat", "gfx")

WORD = "KELVARAN"
W, H = 640, 160          # final size
SS = 3                   # supersampling factor for smooth edges
TRACKING = 0.12          # extra space between letters, in ems


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def gradient_fill(size, top, bottom):
    """A vertical two-colour gradient."""
    w, h = size
    img = Image.new("RGBA", size)
    px = img.load()
    for y in range(h):
        c = lerp(top, bottom, y / max(1, h - 1)) + (255,)
        for x in range(w):
            px[x, y] = c
    return img


def stripe_fill(size, colours, box):
    """Horizontal stripes of equal height across the text's own box, with a
    light sheen so flat flag colours still read as a surface."""
    w, h = size
    top, bottom = box
    img = Image.new("RGBA", size)
    draw = ImageDraw.Draw(img)
    n = len(colours)
    span = bottom - top
    for i, c in enumerate(colours):
        y0 = top + span * i / n
        y1 = top + span * (i + 1) / n
        if i == 0:
            y0 = 0
        if i == n - 1:
            y1 = h
        draw.rectangle([0, int(round(y0)), w, int(round(y1))], fill=c + (255,))
    sheen = Image.new("L", size, 0)
    sd = ImageDraw.Draw(sheen)
    for y in range(top, top + span // 3):
        sd.line([0, y, w, y], fill=int(60 * (1 - (y - top) / (span / 3))))
    white = Image.new("RGBA", size, (255, 255, 255, 255))
    img = Image.composite(white, img, sheen)
    return img


def text_mask(font):
    """The tracked wordmark as an alpha mask, with its ink box."""
    w, h = W * SS, H * SS
    mask = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(mask)
    advances = [font.getlength(ch) for ch in WORD]
    track = font.size * TRACKING
    total = sum(advances) + track * (len(WORD) - 1)
    x = (w - total) / 2
    y = 0
    for ch, adv in zip(WORD, advances):
        draw.text((x, y), ch, font=font, fill=255)
        x += adv + track
    # Centre the ink itself: the font's ascent leaves room for accents that
    # capitals never use.
    bbox = mask.getbbox()
    dx = (w - (bbox[0] + bbox[2])) // 2
    dy = (h - (bbox[1] + bbox[3])) // 2
    mask = ImageChops.offset(mask, dx, dy)
    bbox = (bbox[0] + dx, bbox[1] + dy, bbox[2] + dx, bbox[3] + dy)
    return mask, bbox


def orbit_layers(bbox):
    """The orbit arc (split into the part behind and in front of the letters)
    and its moon, as masks."""
    w, h = W * SS, H * SS
    x0, y0, x1, y1 = bbox
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2 + (y1 - y0) * 0.05
    rx = min((x1 - x0) * 0.56, w / 2 - 6 * SS)
    ry = min((y1 - y0) * 0.75, h / 2 - 6 * SS)
    ellipse = [cx - rx, cy - ry, cx + rx, cy + ry]
    stroke = max(2, int(3.2 * SS))
    back = Image.new("L", (w, h), 0)
    front = Image.new("L", (w, h), 0)
    # The upper half of the ring passes behind the word, the lower in front,
    # so it reads as tilted towards the viewer.
    ImageDraw.Draw(back).arc(ellipse, 190, 350, fill=200, width=stroke)
    ImageDraw.Draw(front).arc(ellipse, 10, 170, fill=255, width=stroke)
    moon = Image.new("L", (w, h), 0)
    mx, my, mr = cx + rx * 0.86, cy + ry * 0.5, 7.5 * SS
    ImageDraw.Draw(moon).ellipse([mx - mr, my - mr, mx + mr, my + mr], fill=255)
    return back, front, moon


def compose(fill, ring_colour, glow_colour):
    font = ImageFont.truetype(FONT, int(H * SS * 0.50))
    mask, bbox = text_mask(font)
    back, front, moon = orbit_layers(bbox)
    size = (W * SS, H * SS)

    if callable(fill):
        fill = fill(size, (bbox[1], bbox[3]))

    img = Image.new("RGBA", size, (0, 0, 0, 0))

    # Soft glow under everything.
    glow_mask = ImageChops.lighter(mask, front).filter(
        ImageFilter.GaussianBlur(9 * SS))
    glow = Image.new("RGBA", size, glow_colour + (0,))
    glow.putalpha(glow_mask.point(lambda v: int(v * 0.75)))
    img = Image.alpha_composite(img, glow)

    ring = Image.new("RGBA", size, ring_colour + (255,))
    img.paste(ring, (0, 0), back)

    # Dark outline: the mask grown by a few pixels.
    outline_mask = mask.filter(ImageFilter.MaxFilter(2 * (2 * SS) + 1))
    dark = Image.new("RGBA", size, (8, 12, 24, 255))
    img.paste(dark, (0, 0), outline_mask)

    img.paste(fill, (0, 0), mask)

    # A thin highlight along the top of each letter.
    shifted = ImageChops.offset(mask, 0, 2 * SS)
    rim = ImageChops.subtract(mask, shifted).point(lambda v: v // 2)
    img.paste(Image.new("RGBA", size, (255, 255, 255, 255)), (0, 0), rim)

    # The front half of the ring, with a dark gap where it crosses letters.
    gap = front.filter(ImageFilter.MaxFilter(2 * SS + 1))
    gap = ImageChops.multiply(gap, mask)
    img.paste(dark, (0, 0), gap)
    img.paste(ring, (0, 0), front)
    img.paste(Image.new("RGBA", size, (255, 255, 255, 255)), (0, 0), moon)

    return img.resize((W, H), Image.LANCZOS)


VARIANTS = {
    "kelvaran.png": (
        lambda size, box: gradient_fill(size, (150, 215, 255), (40, 90, 200)),
        (120, 200, 255), (40, 110, 255)),
    "kelvaran-red.png": (
        lambda size, box: gradient_fill(size, (255, 140, 130), (170, 20, 30)),
        (255, 120, 110), (230, 30, 40)),
    "kelvaran-rainbow.png": (
        lambda size, box: stripe_fill(size, [
            (228, 3, 3), (255, 140, 0), (255, 237, 0),
            (0, 128, 38), (36, 64, 142), (115, 41, 130)], box),
        (235, 235, 235), (200, 120, 255)),
    "kelvaran-aro.png": (
        lambda size, box: stripe_fill(size, [
            (61, 165, 66), (167, 211, 121), (255, 255, 255),
            (169, 169, 169), (40, 40, 40)], box),
        (167, 211, 121), (61, 165, 66)),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (fill, ring, glow) in VARIANTS.items():
        img = compose(fill, ring, glow)
        img.save(os.path.join(OUT, name), optimize=True)
        print("wrote", os.path.join("dat", "gfx", name))


if __name__ == "__main__":
    main()
