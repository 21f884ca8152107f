"""Writes a drawn map for the PNG comparisons: fields of 8 land colours, lakes in 2
blues, roads and rivers in 6 more colours, every border blended over a pixel as an
anti-aliased drawing has it, saved by Pillow at zlib level 6 (OUT.png); its 16 colours
as a colour file (KEEP16) and its most common colour alone (KEEP1).

usage: make_drawn_map.py WIDTH HEIGHT OUT.png KEEP16 KEEP1"""
import sys

import numpy as np
from PIL import Image, ImageDraw

width, height, out, keep16, keep1 = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
rng = np.random.default_rng(23)
land = [(201, 222, 167), (186, 211, 150), (226, 231, 196), (214, 200, 160),
        (170, 196, 132), (233, 222, 180), (196, 186, 150), (150, 184, 122)]
water = [(156, 196, 226), (120, 170, 214)]
lines = [(255, 255, 255), (250, 210, 110), (230, 120, 90), (120, 120, 120), (90, 150, 210), (60, 60, 60)]
colours = land + water + lines
assert len(set(colours)) == 16

# Drawn in palette indexes, the whole map at once: a byte a pixel.
drawn = Image.new("P", (width, height), 0)
draw = ImageDraw.Draw(drawn)
area = width * height
cell = 500
for y in range(0, height, cell):
    for x in range(0, width, cell):
        draw.rectangle([x, y, x + cell, y + cell], fill=int(rng.integers(0, 8)))
for _ in range(area // 100_000):  # fields: irregular polygons
    cx, cy, r = rng.uniform(0, width), rng.uniform(0, height), rng.uniform(80, 600)
    angles = np.sort(rng.uniform(0, 2 * np.pi, 7))
    radii = r * rng.uniform(0.5, 1.0, 7)
    draw.polygon([(cx + a * np.cos(t), cy + a * np.sin(t)) for a, t in zip(radii, angles)],
                 fill=int(rng.integers(0, 8)))
for _ in range(area // 4_000_000):  # lakes
    cx, cy, rx, ry = rng.uniform(0, width), rng.uniform(0, height), rng.uniform(60, 700), rng.uniform(60, 700)
    draw.ellipse([cx - rx, cy - ry, cx + rx, cy + ry], fill=8 + int(rng.integers(0, 2)))
for _ in range(area // 500_000):  # roads and rivers: polylines across the map
    points = [(rng.uniform(0, width), rng.uniform(0, height))]
    for _ in range(12):
        x, y = points[-1]
        points.append((x + rng.uniform(-900, 900), y + rng.uniform(-900, 900)))
    draw.line(points, fill=10 + int(rng.integers(0, 6)), width=int(rng.integers(2, 12)), joint="curve")

lut = np.array(colours, dtype=np.uint16)
index = np.asarray(drawn)
pixels = np.empty((height, width, 3), dtype=np.uint8)
band = 1024
for top in range(0, height, band):
    # Each pixel averaged with its right, lower and lower-right neighbours: inside a
    # region it stays its colour, on a border it takes a blend.
    end = min(height, top + band)
    here = index[top:end]
    below = index[top + 1:end + 1] if end < height else np.vstack([index[top + 1:end], index[-1:]])
    right = np.concatenate([here[:, 1:], here[:, -1:]], axis=1)
    diagonal = np.concatenate([below[:, 1:], below[:, -1:]], axis=1)
    total = lut[here] + lut[right] + lut[below] + lut[diagonal]
    pixels[top:top + here.shape[0]] = ((total + 2) // 4).astype(np.uint8)
del index, drawn
picture = Image.fromarray(pixels, "RGB")
picture.save(out, format="PNG", compress_level=6)

# The most common of the 16, counted on a sample of rows.
sample = pixels[::max(1, height // 512)].reshape(-1, 3)
packed = (sample[:, 0].astype(np.uint32) << 16) | (sample[:, 1].astype(np.uint32) << 8) | sample[:, 2]
values, seen = np.unique(packed, return_counts=True)
order = [v for v in values[np.argsort(-seen)] if (int(v) >> 16, (int(v) >> 8) & 255, int(v) & 255) in colours]
common = order[0]
for name, keep in ((keep16, colours), (keep1, [(int(common) >> 16, (int(common) >> 8) & 255, int(common) & 255)])):
    with open(name, "wb") as f:
        for r, g, b in keep:
            f.write(b"%d,%d,%d\r\n" % (r, g, b))
