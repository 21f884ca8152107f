"""The fill as a NumPy script would do it: every pixel whose colour is not in the
colour file takes the fill colour. Reads and writes 24-bit uncompressed BMP."""
import sys

import numpy as np

src, dst, keep_file = sys.argv[1], sys.argv[2], sys.argv[3]
fill_r, fill_g, fill_b = (int(v) for v in sys.argv[4].split(","))

data = open(src, "rb").read()
offset = int.from_bytes(data[10:14], "little")
width = int.from_bytes(data[18:22], "little", signed=True)
height = abs(int.from_bytes(data[22:26], "little", signed=True))
stride = (width * 3 + 3) & ~3
rows = np.frombuffer(data, np.uint8, count=stride * height, offset=offset).reshape(height, stride).copy()
pixels = rows[:, : width * 3].reshape(height, width, 3)

keep = []
for line in open(keep_file):
    r, g, b = (int(v) for v in line.strip().split(","))
    keep.append(b | g << 8 | r << 16)
packed = pixels[..., 0].astype(np.uint32) | pixels[..., 1].astype(np.uint32) << 8 | pixels[..., 2].astype(np.uint32) << 16
pixels[~np.isin(packed, np.array(keep, np.uint32))] = (fill_b, fill_g, fill_r)

with open(dst, "wb") as f:
    f.write(data[:offset])
    f.write(rows.tobytes())
