#!/usr/bin/python3
"""Draws the editor page's two pictures: the aged-paper texture and the specimen plate.

Usage: make-page-images.py OUTPUT_DIR

Both are procedural and seeded, so every run writes the same pictures:
- paper.jpg: 800 x 600 RGBA, stored as PNG bytes (the page keeps the historical file name);
- specimen.webp: 876 x 1400 lossy WebP with alpha, shaggy ink-caps from closed scaly caps to
  one dissolving into ink, one cut lengthwise, on a transparent ground.
"""
import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

SEED = 4711


def smooth_noise(rng, size, cells, blur):
    """Low-frequency grey noise: a few random cells scaled up and blurred."""
    w, h = size
    small = Image.new("L", cells)
    small.putdata([rng.randrange(256) for _ in range(cells[0] * cells[1])])
    return small.resize((w, h), Image.BICUBIC).filter(ImageFilter.GaussianBlur(blur))


def make_paper(path):
    rng = random.Random(SEED)
    size = (800, 600)
    base = Image.new("RGB", size, (242, 228, 205))

    # Broad mottling of the sheet.
    mottling = smooth_noise(rng, size, (9, 7), 30)
    darker = Image.new("RGB", size, (222, 200, 166))
    base = Image.composite(darker, base, mottling.point(lambda v: int(v * 0.55)))

    # Water stains: soft rings and blots of a browner tone.
    stains = Image.new("L", size, 0)
    draw = ImageDraw.Draw(stains)
    for _ in range(6):
        cx, cy = rng.randrange(size[0]), rng.randrange(size[1])
        radius = rng.randrange(40, 130)
        # An irregular tide line: a wobbling closed curve, then a faint blot inside it.
        wobble = [rng.uniform(0.75, 1.2) for _ in range(7)]
        points = []
        for k in range(90):
            a = 2 * math.pi * k / 90
            f = sum(wobble[j] * math.cos((j + 1) * a + j) for j in range(3)) / 6 + 1
            points.append((cx + radius * f * math.cos(a), cy + radius * 0.8 * f * math.sin(a)))
        draw.polygon(points, fill=rng.randrange(8, 28))
        draw.line(points + points[:1], fill=rng.randrange(50, 100), width=rng.randrange(2, 6))
    # Foxing: small rust specks.
    for _ in range(140):
        cx, cy = rng.randrange(size[0]), rng.randrange(size[1])
        r = rng.uniform(0.8, 3.5)
        draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=rng.randrange(70, 170))
    stains = stains.filter(ImageFilter.GaussianBlur(3.0))
    rust = Image.new("RGB", size, (176, 128, 78))
    base = Image.composite(rust, base, stains.point(lambda v: int(v * 0.6)))

    # Darkened edges, as of a sheet handled for a century.
    vignette = Image.new("L", size, 0)
    vdraw = ImageDraw.Draw(vignette)
    for i in range(60):
        vdraw.rectangle((i, i, size[0] - 1 - i, size[1] - 1 - i), outline=int(110 * (1 - i / 60) ** 2))
    vignette = vignette.filter(ImageFilter.GaussianBlur(12))
    edge = Image.new("RGB", size, (196, 164, 120))
    base = Image.composite(edge, base, vignette)

    # Faint fibre grain, kept coarse so the file stays small.
    grain = smooth_noise(rng, size, (200, 150), 0.8).point(lambda v: 128 + (v - 128) // 10)
    base = ImageChops.overlay(base, Image.merge("RGB", (grain, grain, grain)))

    # Quantise to a modest palette: the picture is seen through translucent plates.
    rgb = base.quantize(colors=96, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).convert("RGB")
    rgba = rgb.convert("RGBA")
    rgba.save(path, format="PNG", optimize=True)


# ---------------------------------------------------------------------------------------
# The specimen plate, drawn at twice its size and reduced for smooth edges.

SCALE = 2
CAP_WHITE = (238, 232, 218, 255)
CAP_SHADE = (205, 192, 170, 255)
SCALE_BROWN = (150, 112, 74, 255)
STEM_WHITE = (240, 236, 226, 255)
STEM_SHADE = (206, 198, 182, 255)
GILL_PINK = (196, 162, 150, 255)
GILL_GREY = (110, 98, 96, 255)
INK = (48, 36, 38, 235)
OUTLINE = (92, 70, 52, 255)
SOIL = (120, 96, 64, 255)


def s(v):
    return int(round(v * SCALE))


def draw_stem(draw, x, top, bottom, width, cut=False):
    half = width / 2
    pts = [(s(x - half * 0.8), s(top)), (s(x + half * 0.8), s(top)),
           (s(x + half * 1.15), s(bottom)), (s(x - half * 1.15), s(bottom))]
    draw.polygon(pts, fill=STEM_WHITE, outline=OUTLINE)
    draw.line([(s(x + half * 0.45), s(top)), (s(x + half * 0.6), s(bottom))], fill=STEM_SHADE, width=s(3))
    # The volva-like ring a little below the cap.
    ring_y = top + (bottom - top) * 0.22
    draw.ellipse((s(x - half * 1.05), s(ring_y - 4), s(x + half * 1.05), s(ring_y + 4)), outline=OUTLINE,
                 width=s(1))
    if cut:
        # Lengthwise section: the hollow core of the stem.
        draw.polygon([(s(x - half * 0.25), s(top)), (s(x + half * 0.25), s(top)),
                      (s(x + half * 0.3), s(bottom - 6)), (s(x - half * 0.3), s(bottom - 6))],
                     fill=(226, 218, 204, 255), outline=(160, 140, 118, 255))
    draw.ellipse((s(x - half * 1.6), s(bottom - 5), s(x + half * 1.6), s(bottom + 7)), fill=SOIL)


def cap_outline(cx, top, height, width, flare):
    """A tall bell: narrow crown, straight flanks, the rim flaring by `flare`."""
    pts = []
    steps = 40
    for i in range(steps + 1):
        t = i / steps
        y = top + height * t
        half = width / 2 * (math.sin(min(1.0, t * 1.6) * math.pi / 2) ** 0.6) * (1 + flare * t ** 4)
        pts.append((cx + half, y))
    for i in range(steps, -1, -1):
        t = i / steps
        y = top + height * t
        half = width / 2 * (math.sin(min(1.0, t * 1.6) * math.pi / 2) ** 0.6) * (1 + flare * t ** 4)
        pts.append((cx - half, y))
    return pts


def draw_cap(draw, rng, cx, top, height, width, flare=0.0, ink=0.0, cut=False):
    pts = cap_outline(cx, top, height, width, flare)
    draw.polygon([(s(x), s(y)) for x, y in pts], fill=CAP_WHITE, outline=OUTLINE)
    # Shading on the right flank.
    shade = [(x, y) for x, y in pts[: len(pts) // 2] if y > top + height * 0.1]
    if shade:
        draw.line([(s(x - 6), s(y)) for x, y in shade], fill=CAP_SHADE, width=s(5))
    if cut:
        # Section: gills seen as a dark band inside the cap, the flesh pale.
        inner = cap_outline(cx, top + height * 0.12, height * 0.86, width * 0.7, flare)
        draw.polygon([(s(x), s(y)) for x, y in inner], fill=GILL_PINK, outline=(140, 110, 100, 255))
        inner2 = cap_outline(cx, top + height * 0.3, height * 0.68, width * 0.3, 0)
        draw.polygon([(s(x), s(y)) for x, y in inner2], fill=(236, 228, 214, 255))
    # Shaggy scales: small upturned brown ticks in rows.
    rows = int(height / 16)
    for r in range(rows):
        t = (r + 0.5) / rows
        y = top + height * t * 0.9
        half = width / 2 * (math.sin(min(1.0, t * 1.6) * math.pi / 2) ** 0.6) * (1 + flare * t ** 4)
        count = max(1, int(half / 9))
        for k in range(-count, count + 1):
            if cut and abs(k) < count * 0.7:
                continue
            x = cx + k * half / (count + 0.5) + rng.uniform(-2, 2)
            yy = y + rng.uniform(-3, 3)
            size = 3 + 3 * (1 - t)
            draw.line([(s(x - size), s(yy + size * 0.6)), (s(x), s(yy)), (s(x + size * 0.5), s(yy + size * 0.5))],
                      fill=SCALE_BROWN, width=s(1.4))
    # Crown patch, darker as on the real fungus.
    draw.ellipse((s(cx - width * 0.16), s(top - 2), s(cx + width * 0.16), s(top + height * 0.1)),
                 fill=(172, 132, 90, 255))
    if ink > 0:
        # The rim deliquescing: gills turned to ink, running down in uneven drips.
        rim_top = top + height * (1 - 0.3 * ink)
        rim = [(x, y) for x, y in pts if y >= rim_top]
        if len(rim) > 2:
            draw.polygon([(s(x), s(y)) for x, y in rim], fill=GILL_GREY)
        edge_y = top + height
        half = width / 2 * (1 + flare)
        edge = []
        for k in range(25):
            x = cx - half + k * 2 * half / 24
            edge.append((x, edge_y - 6 * ink + rng.uniform(-3, 5) * ink))
        draw.polygon([(s(x), s(y)) for x, y in edge] + [(s(cx + half * 0.9), s(edge_y - 14 * ink)),
                                                        (s(cx - half * 0.9), s(edge_y - 14 * ink))], fill=INK)
        for k in range(7):
            x = cx - half * 0.9 + (k + 0.5) * 1.8 * half / 7 + rng.uniform(-5, 5)
            length = rng.uniform(6, 40) * ink
            w = rng.uniform(2.5, 4.5)
            draw.line([(s(x), s(edge_y - 4)), (s(x + rng.uniform(-2, 2)), s(edge_y + length))], fill=INK, width=s(w))
            draw.ellipse((s(x - w * 0.7), s(edge_y + length - w * 0.5), s(x + w * 0.7), s(edge_y + length + w)),
                         fill=INK)


def make_specimen(path):
    rng = random.Random(SEED + 1)
    w, h = 876, 1400
    img = Image.new("RGBA", (s(w), s(h)), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)

    # From left to right and front to back: young closed caps, a mature one, the cut one,
    # and the oldest dissolving into ink. Each entry: x, cap top, cap height, cap width,
    # stem bottom, stem width, rim flare, ink, cut.
    specimens = [
        (150, 760, 170, 86, 1180, 26, 0.00, 0.0, False),
        (300, 560, 250, 118, 1230, 32, 0.05, 0.0, False),
        (470, 330, 300, 150, 1270, 38, 0.10, 0.0, True),
        (650, 240, 280, 150, 1250, 36, 0.35, 0.6, False),
        (780, 640, 190, 120, 1160, 28, 0.55, 1.0, False),
    ]
    for x, cap_top, cap_h, cap_w, stem_bottom, stem_w, flare, ink, cut in specimens:
        draw_stem(draw, x, cap_top + cap_h * 0.7, stem_bottom, stem_w, cut)
    for x, cap_top, cap_h, cap_w, stem_bottom, stem_w, flare, ink, cut in specimens:
        draw_cap(draw, rng, x, cap_top, cap_h, cap_w, flare, ink, cut)

    # Ink pooled under the oldest specimens.
    draw.ellipse((s(600), s(1240), s(840), s(1290)), fill=(28, 22, 24, 230))
    # A few loose spores of ink and grass blades at the foot of the plate.
    for _ in range(30):
        x = rng.uniform(560, 860)
        y = rng.uniform(1180, 1330)
        r = rng.uniform(1.5, 4)
        draw.ellipse((s(x - r), s(y - r), s(x + r), s(y + r)), fill=INK)
    for _ in range(26):
        x = rng.uniform(90, 850)
        lean = rng.uniform(-30, 30)
        height = rng.uniform(40, 120)
        draw.line([(s(x), s(1290)), (s(x + lean), s(1290 - height))], fill=(112, 128, 72, 255), width=s(2))

    img = img.resize((w, h), Image.LANCZOS)
    # Hand colouring is never flat: a faint wash over the drawing.
    wash = smooth_noise(rng, (w, h), (6, 10), 40).point(lambda v: 212 + v // 6)
    r, g, b, a = img.split()
    r = ImageChops.multiply(r, wash.point(lambda v: min(255, v + 30)))
    g = ImageChops.multiply(g, wash.point(lambda v: min(255, v + 12)))
    b = ImageChops.multiply(b, wash.point(lambda v: max(0, v - 20)))
    img = Image.merge("RGBA", (r, g, b, a))
    img.save(path, format="WEBP", quality=80, method=6, exact=False)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-page-images.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    make_paper(os.path.join(out, "paper.jpg"))
    make_specimen(os.path.join(out, "specimen.webp"))
    for name in ("paper.jpg", "specimen.webp"):
        print(f"make-page-images: {name} {os.path.getsize(os.path.join(out, name))} bytes")


if __name__ == "__main__":
    main()
