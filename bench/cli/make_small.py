"""Writes the small-files batch: count 24-bit BMPs of width x height in folder, each of
its own random colours with black patches (the colour the one-colour fill keeps), and
a colour file of 65,536 colours (black and colours of the pictures among them)."""
import sys

import numpy as np

from bmp24 import bmp_header

count, width, height = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
folder, keep_file = sys.argv[4], sys.argv[5]

rng = np.random.default_rng(11)
header, stride = bmp_header(width, height)
y, x = np.mgrid[0:height, 0:width]
black = ((x // 4) + (y // 4)) % 3 == 0
seen = []
for i in range(count):
    pixels = rng.integers(0, 256, size=(height, width, 3), dtype=np.uint8)
    pixels[black] = 0
    rows = np.zeros((height, stride), np.uint8)
    rows[:, : width * 3] = pixels.reshape(height, width * 3)
    with open("%s/%05d.bmp" % (folder, i), "wb") as f:
        f.write(header + rows.tobytes())
    if len(seen) < 1024:
        seen.append(pixels[0, 1])

keys = {0}
for b, g, r in seen:
    keys.add(int(b) | int(g) << 8 | int(r) << 16)
keys.update(int(k) for k in rng.choice(1 << 24, 70000, replace=False))
with open(keep_file, "wb") as f:
    for k in sorted(keys)[:65536]:
        f.write(b"%d,%d,%d\r\n" % ((k >> 16) & 255, (k >> 8) & 255, k & 255))
