"""Writes the PNG benchmark pictures: a map of 16 colours in 50-pixel blocks with 5 %
of its pixels a random colour (map.png, saved by Pillow at zlib level 6), its 16
colours as a colour file (keep16.txt) and the first alone (keep1.txt), and a
photograph-like JPEG of the same size (photo.jpg)."""
import sys

import numpy as np
from PIL import Image

width, height, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(11)
colours = rng.integers(0, 256, size=(16, 3), dtype=np.uint8)
blocks = rng.integers(0, 16, size=((height + 49) // 50, (width + 49) // 50))
index = np.repeat(np.repeat(blocks, 50, axis=0), 50, axis=1)[:height, :width]
pixels = colours[index]
noise = rng.random((height, width)) < 0.05
pixels[noise] = rng.integers(0, 256, size=(int(noise.sum()), 3), dtype=np.uint8)
Image.fromarray(pixels, "RGB").save(folder + "/map.png", compress_level=6)
for name, keep in (("keep16.txt", colours), ("keep1.txt", colours[:1])):
    with open(folder + "/" + name, "wb") as f:
        for r, g, b in keep:
            f.write(b"%d,%d,%d\r\n" % (r, g, b))

# Smooth gradients and a little grain, as a photograph has after JPEG.
y, x = np.mgrid[0:height, 0:width].astype(np.float32)
photo = np.stack([128 + 100 * np.sin(x / 370 + y / 530), 128 + 90 * np.cos(x / 610 - y / 290),
                  128 + 80 * np.sin((x + y) / 450)], axis=-1)
photo += rng.normal(0, 6, size=photo.shape)
Image.fromarray(np.clip(photo, 0, 255).astype(np.uint8), "RGB").save(folder + "/photo.jpg", quality=90)
