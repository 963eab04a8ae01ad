"""Shared drawing code of the fleet generators (gen_ships.py, gen_outfits.py).

A hull is modelled once as a height field seen from above: a union of
parts (ellipsoids, bevelled flat plates cut from polygons, round nozzles),
each with its own paint, shine and glow.  Every rotation frame resamples the
field turned by the frame's angle and lights it with one fixed sun from the
upper left, so the light stays put while the ship turns, as it would on a
rendered model.  Frames are drawn at twice their size and averaged down.

Nothing here is random unless the caller passes a seeded generator, so the
output is the same on every run.  Needs python3-pil and python3-numpy.
"""
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

SUPER = 2                           # supersampling factor of every frame
LIGHT = np.array([-0.45, -0.55, 0.70])
LIGHT = LIGHT / np.linalg.norm(LIGHT)
HALF = (LIGHT + np.array([0.0, 0.0, 1.0]))
HALF = HALF / np.linalg.norm(HALF)


def ensure_dir(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)


def save_image(img, path):
    """WebP lossless for everything with alpha: small and exact."""
    ensure_dir(path)
    if path.endswith(".webp"):
        img.save(path, "WEBP", lossless=True, quality=100, method=6)
    else:
        img.save(path, optimize=True)


class Part:
    """One piece of a hull.  Geometry is in hull units: x forward (the nose
    near +0.5), y to starboard, heights up; the hull's length is 1."""

    def __init__(self, kind, geom, height, colour, shine=0.25, glow=None,
                 base=0.0, bevel=0.06, engine=False):
        self.kind = kind            # "ellipse", "poly", "disc"
        self.geom = geom
        self.height = height
        self.colour = colour
        self.shine = shine
        self.glow = glow            # emissive colour, always on
        self.base = base            # height the part sits at
        self.bevel = bevel          # rounding of plate edges, hull units
        self.engine = engine        # lit only on the engine sheet


def _grid(res):
    """Hull coordinates of the centres of a res x res map over [-0.5, 0.5]."""
    c = (np.arange(res) + 0.5) / res - 0.5
    x, y = np.meshgrid(c, c)
    return x, y


def _poly_mask(points, res, blur_px):
    img = Image.new("L", (res, res), 0)
    pts = [((px + 0.5) * res, (py + 0.5) * res) for px, py in points]
    ImageDraw.Draw(img).polygon(pts, fill=255)
    hard = np.asarray(img, dtype=np.float32) / 255.0
    if blur_px > 0.5:
        soft = np.asarray(img.filter(ImageFilter.GaussianBlur(blur_px)), dtype=np.float32) / 255.0
    else:
        soft = hard
    return hard, soft


def build_maps(parts, res, details=None):
    """Height, paint, shine, glow, engine-glow and cover maps of a hull."""
    x, y = _grid(res)
    height = np.full((res, res), -1.0, dtype=np.float32)
    paint = np.zeros((res, res, 3), dtype=np.float32)
    shine = np.zeros((res, res), dtype=np.float32)
    glow = np.zeros((res, res, 3), dtype=np.float32)
    eglow = np.zeros((res, res, 3), dtype=np.float32)
    cover = np.zeros((res, res), dtype=np.float32)
    for p in parts:
        if p.kind == "ellipse":
            cx, cy, rx, ry = p.geom
            d = 1.0 - ((x - cx) / rx) ** 2 - ((y - cy) / ry) ** 2
            inside = d > 0
            h = np.where(inside, p.base + p.height * np.sqrt(np.clip(d, 0, 1)), -1.0)
            edge = np.clip(d * 8.0, 0, 1)
        elif p.kind == "disc":
            cx, cy, r = p.geom
            d = 1.0 - ((x - cx) ** 2 + (y - cy) ** 2) / (r * r)
            inside = d > 0
            # A nozzle: a raised rim around a hollow throat.
            rr = np.sqrt(np.clip(1.0 - d, 0, 1))
            h = np.where(inside, p.base + p.height * (0.4 + 0.6 * np.clip((rr - 0.55) * 4.0, 0, 1)), -1.0)
            edge = np.clip(d * 8.0, 0, 1)
        else:
            hard, soft = _poly_mask(p.geom, res, p.bevel * res * 0.5)
            inside = hard > 0.5
            prof = np.clip(soft * 2.0 - 0.6, 0, 1) ** 0.6
            h = np.where(inside, p.base + p.height * (0.25 + 0.75 * prof), -1.0)
            edge = hard
        win = inside & (h > height)
        height = np.where(win, h, height)
        paint[win] = p.colour
        shine[win] = p.shine
        if p.glow is not None:
            g = np.array(p.glow, dtype=np.float32)
            glow[win] = g
        else:
            glow[win] = 0.0
        if p.engine:
            if p.kind == "disc":
                cx, cy, r = p.geom
                d = 1.0 - ((x - cx) ** 2 + (y - cy) ** 2) / (r * r)
                eglow[win] = np.array(p.engine, dtype=np.float32) * np.clip(d[win] * 1.6, 0.35, 1.0)[:, None]
            else:
                eglow[win] = np.array(p.engine, dtype=np.float32)
        else:
            eglow[win] = 0.0
        cover = np.maximum(cover, edge)
    height = np.maximum(height, 0.0)
    if details is not None:
        details(x, y, height, paint, shine, glow, cover)
    return {"height": height, "paint": paint, "shine": shine, "glow": glow,
            "eglow": eglow, "cover": cover}


def _sample(arr, sx, sy):
    """Bilinear sample of a map at fractional pixel positions; zero outside,
    so nothing at the map's border smears out beyond it."""
    res = arr.shape[0]
    x0 = np.floor(sx).astype(np.int32)
    y0 = np.floor(sy).astype(np.int32)
    fx = (sx - x0).astype(np.float32)
    fy = (sy - y0).astype(np.float32)
    if arr.ndim == 3:
        fx = fx[..., None]
        fy = fy[..., None]

    def at(xi, yi):
        ok = (xi >= 0) & (xi < res) & (yi >= 0) & (yi < res)
        v = arr[np.clip(yi, 0, res - 1), np.clip(xi, 0, res - 1)]
        return v * (ok[..., None] if arr.ndim == 3 else ok)

    a = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx
    b = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx
    return a * (1 - fy) + b * fy


def render(maps, size, angle, span=1.0, engine=0.0, relief=1.0, halo=None):
    """One frame of size x size pixels: the hull facing `angle` (radians,
    counter-clockwise from the screen's right, y up), the hull's length
    covering `span` of the frame.  `engine` lights the engine parts (0..1);
    `halo` is a list of (x, y, radius, colour) glows drawn behind, in hull
    units, for the engine sheet.  Returns an RGBA image."""
    res = maps["height"].shape[0]
    n = size * SUPER
    c = (np.arange(n) + 0.5) / n - 0.5
    ox, oy = np.meshgrid(c, c)               # screen: x right, y down
    ox = ox / span
    oy = oy / span
    ca, sa = math.cos(angle), math.sin(angle)
    # Screen (x right, y down) to hull (x forward, y to the ship's right):
    # the nose points to (cos a, -sin a) on the image.
    hx = ox * ca - oy * sa
    hy = ox * sa + oy * ca
    px = (hx + 0.5) * res - 0.5
    py = (hy + 0.5) * res - 0.5
    h = _sample(maps["height"], px, py)
    paint = _sample(maps["paint"], px, py)
    shine = _sample(maps["shine"], px, py)
    glow = _sample(maps["glow"], px, py)
    eglow = _sample(maps["eglow"], px, py)
    cover = np.clip(_sample(maps["cover"], px, py), 0, 1)

    # Height in pixels of this frame: hull units times the frame's scale.
    hp = h * n * span * relief
    gy, gx = np.gradient(hp)
    nrm = np.stack([-gx, -gy, np.ones_like(hp)], axis=-1)
    nrm /= np.linalg.norm(nrm, axis=-1, keepdims=True)
    diff = np.clip(nrm @ LIGHT, 0, 1)
    spec = np.clip(nrm @ HALF, 0, 1) ** 28
    col = paint * (0.22 + 0.88 * diff[..., None]) + (shine * spec)[..., None] * 0.9
    col += glow + eglow * engine
    alpha = cover

    if halo:
        hcol = np.zeros_like(col)
        ha = np.zeros_like(alpha)
        # Glows fade out before the frame's edge instead of being cut by it.
        edge = 0.5 - np.maximum(np.abs(ox), np.abs(oy)) * span
        window = np.clip(edge / 0.08, 0, 1)
        for (x, y, r, colour) in halo:
            d2 = ((hx - x) ** 2 + (hy - y) ** 2) / (r * r)
            g = np.exp(-d2 * 2.2) * engine * window
            hcol += g[..., None] * np.array(colour, dtype=np.float32)
            ha = np.maximum(ha, g)
        # Glow behind the hull: only where the hull does not cover it.
        col = col * alpha[..., None] + hcol * (1 - alpha[..., None])
        alpha = np.clip(alpha + ha * (1 - alpha), 0, 1)
        col = np.where(alpha[..., None] > 1e-4, col / np.maximum(alpha[..., None], 1e-4), 0)
    col = np.clip(col, 0, 1)
    # Premultiply, average down, un-premultiply.
    pre = np.concatenate([col * alpha[..., None], alpha[..., None]], axis=-1)
    pre = pre.reshape(size, SUPER, size, SUPER, 4).mean(axis=(1, 3))
    a = pre[..., 3:4]
    rgb = np.where(a > 1e-4, pre[..., :3] / np.maximum(a, 1e-4), 0)
    out = np.concatenate([rgb, a], axis=-1)
    return Image.fromarray((np.clip(out, 0, 1) * 255 + 0.5).astype(np.uint8), "RGBA")


def sheet(frames, sx, sy):
    """Frames in sprite order (angle index i at column i mod sx, row i div sx,
    rows counted from the top) joined into one image."""
    w, h = frames[0].size
    img = Image.new("RGBA", (w * sx, h * sy), (0, 0, 0, 0))
    for i, f in enumerate(frames):
        img.paste(f, ((i % sx) * w, (i // sx) * h))
    return img


# --- collision polygons -------------------------------------------------

def _hull(points):
    """Convex hull (monotone chain), counter-clockwise."""
    pts = sorted(set(points))
    if len(pts) <= 2:
        return pts

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower = []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    upper = []
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def _simplify(poly, tol):
    """Drops hull corners that stray less than tol from the line of their
    neighbours, until none does (the outline shrinks by at most tol)."""
    pts = list(poly)
    changed = True
    while changed and len(pts) > 4:
        changed = False
        best, best_i = None, None
        for i in range(len(pts)):
            a, b, c = pts[i - 1], pts[i], pts[(i + 1) % len(pts)]
            ux, uy = c[0] - a[0], c[1] - a[1]
            ln = math.hypot(ux, uy) or 1.0
            dist = abs(ux * (b[1] - a[1]) - uy * (b[0] - a[0])) / ln
            if best is None or dist < best:
                best, best_i = dist, i
        if best < tol:
            del pts[best_i]
            changed = True
    return pts


def polygon_of(frame, threshold=128, tol=1.0):
    """Collision polygon of one frame: the convex outline of its opaque
    pixels, relative to the frame's centre, y up."""
    a = np.asarray(frame)[..., 3]
    h, w = a.shape
    solid = a >= threshold
    rows = np.nonzero(solid.any(axis=1))[0]
    if len(rows) == 0:
        return [(-1.0, -1.0), (1.0, -1.0), (1.0, 1.0), (-1.0, 1.0)]
    # The outermost pixels of each row are all the convex outline needs.
    corners = []
    for py in rows.tolist():
        xs = np.nonzero(solid[py])[0]
        for px in (int(xs[0]), int(xs[-1]) + 1):
            corners.append((px, py))
            corners.append((px, py + 1))
    hull = _hull(list(corners))
    hull = _simplify(hull, tol)
    return [(round(px - w / 2.0, 1), round(h / 2.0 - py, 1)) for px, py in hull]


def write_polygons(path, frames, tol=1.0):
    """One <polygon> per frame, in sprite order."""
    ensure_dir(path)
    lines = ["<?xml version='1.0' encoding='UTF-8'?>", "<polygons>"]
    for f in frames:
        poly = polygon_of(f, tol=tol)
        xs = ",".join("%g" % p[0] for p in poly)
        ys = ",".join("%g" % p[1] for p in poly)
        lines.append(" <polygon>")
        lines.append("  <x>%s</x>" % xs)
        lines.append("  <y>%s</y>" % ys)
        lines.append(" </polygon>")
    lines.append("</polygons>")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def xml_text(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
