"""Writes the benchmark picture: a 24-bit bottom-up BMP of varied colours with
black patches (the colour the one-colour fill keeps), and a colour file of 256
colours taken from it."""
import sys

import numpy as np

width, height = int(sys.argv[1]), int(sys.argv[2])
out, keep_file = sys.argv[3], sys.argv[4]

y, x = np.mgrid[0:height, 0:width]
rng = np.random.default_rng(7)
blue = (x * 255 // max(width - 1, 1)).astype(np.uint8)
green = (y * 255 // max(height - 1, 1)).astype(np.uint8)
red = ((x ^ y) & 0xFF).astype(np.uint8) ^ rng.integers(0, 4, size=(height, width), dtype=np.uint8)
pixels = np.stack([blue, green, red], axis=-1)
pixels[((x // 97) + (y // 89)) % 5 == 0] = 0  # black patches

stride = (width * 3 + 3) & ~3
rows = np.zeros((height, stride), np.uint8)
rows[:, : width * 3] = pixels.reshape(height, width * 3)
image = rows[::-1].tobytes()  # bottom row first
header = b"BM" + (54 + len(image)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
header += (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little")
header += (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4)
header += len(image).to_bytes(4, "little") + bytes(16)
with open(out, "wb") as f:
    f.write(header + image)

flat = pixels.reshape(-1, 3)
picks = flat[rng.choice(len(flat), 4096, replace=False)]
keys = np.unique(picks[:, 0].astype(np.uint32) | picks[:, 1].astype(np.uint32) << 8 | picks[:, 2].astype(np.uint32) << 16)[:256]
with open(keep_file, "wb") as f:
    for k in keys:
        f.write(b"%d,%d,%d\r\n" % ((k >> 16) & 255, (k >> 8) & 255, k & 255))
