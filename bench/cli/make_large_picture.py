"""Writes a large 24-bit bottom-up BMP of varied colours with black patches, as
make_picture.py does, a band of rows at a time so that its memory stays small
whatever the picture's size."""
import sys

import numpy as np

from bmp24 import bmp_header

width, height, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
header, stride = bmp_header(width, height)
band = max(1, (8 << 20) // stride)
rng = np.random.default_rng(7)
with open(out, "wb") as f:
    f.write(header)
    for top in range(height, 0, -band):  # bottom row first
        first = max(0, top - band)
        y, x = np.mgrid[first:top, 0:width]
        blue = (x * 255 // max(width - 1, 1)).astype(np.uint8)
        green = (y * 255 // max(height - 1, 1)).astype(np.uint8)
        red = ((x ^ y) & 0xFF).astype(np.uint8) ^ rng.integers(0, 4, size=x.shape, dtype=np.uint8)
        pixels = np.stack([blue, green, red], axis=-1)
        pixels[((x // 97) + (y // 89)) % 5 == 0] = 0
        rows = np.zeros((top - first, stride), np.uint8)
        rows[:, : width * 3] = pixels.reshape(top - first, width * 3)
        f.write(rows[::-1].tobytes())
