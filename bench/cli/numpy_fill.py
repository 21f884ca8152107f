"""The fill as a NumPy script would do it: every pixel whose colour is not in the
colour file takes the fill colour. Reads and writes 24-bit uncompressed BMP."""
import sys

import numpy as np

from bmp24 import keep_keys, pixel_keys, read_bmp, write_bmp

src, dst, keep_file = sys.argv[1], sys.argv[2], sys.argv[3]
fill_r, fill_g, fill_b = (int(v) for v in sys.argv[4].split(","))

data, offset, rows, pixels = read_bmp(src)
keep = keep_keys(keep_file)
pixels[~np.isin(pixel_keys(pixels), np.array(keep, np.uint32))] = (fill_b, fill_g, fill_r)
write_bmp(dst, data, offset, rows)
