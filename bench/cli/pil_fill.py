"""The fill as a Pillow and NumPy script would do it: every pixel whose colour is not
in the colour file takes the fill colour; written as PNG at zlib level 6."""
import sys

import numpy as np
from PIL import Image

src, dst, keep_file = sys.argv[1], sys.argv[2], sys.argv[3]
fill = [int(v) for v in sys.argv[4].split(",")]

pixels = np.array(Image.open(src).convert("RGB"))
keep = []
for line in open(keep_file):
    r, g, b = (int(v) for v in line.strip().split(","))
    keep.append(r << 16 | g << 8 | b)
packed = pixels[..., 0].astype(np.uint32) << 16 | pixels[..., 1].astype(np.uint32) << 8 | pixels[..., 2]
pixels[~np.isin(packed, np.array(keep, np.uint32))] = fill
Image.fromarray(pixels, "RGB").save(dst, compress_level=6)
