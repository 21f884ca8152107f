"""The small-files fill as a Python script would do it: a multiprocessing pool of one
process per core, each filling whole 24-bit uncompressed BMPs with NumPy as
numpy_fill.py does. Arguments: keep file, R,G,B, output folder, processes, inputs."""
import multiprocessing
import os
import sys

import numpy as np

keep = None
fill = None
out_dir = None


def start(keep_file, fill_text, folder):
    global keep, fill, out_dir
    keys = []
    for line in open(keep_file):
        r, g, b = (int(v) for v in line.strip().split(","))
        keys.append(b | g << 8 | r << 16)
    keep = np.unique(np.array(keys, np.uint32))
    r, g, b = (int(v) for v in fill_text.split(","))
    fill = (b, g, r)
    out_dir = folder


def paint(src):
    data = open(src, "rb").read()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = abs(int.from_bytes(data[22:26], "little", signed=True))
    stride = (width * 3 + 3) & ~3
    rows = np.frombuffer(data, np.uint8, count=stride * height, offset=offset).reshape(height, stride).copy()
    pixels = rows[:, : width * 3].reshape(height, width, 3)
    packed = pixels[..., 0].astype(np.uint32) | pixels[..., 1].astype(np.uint32) << 8 | pixels[..., 2].astype(np.uint32) << 16
    # The sorted kept colours are searched: no sort per file, whatever the table's length.
    found = keep[np.minimum(np.searchsorted(keep, packed), len(keep) - 1)] == packed
    pixels[~found] = fill
    with open(os.path.join(out_dir, os.path.basename(src)), "wb") as f:
        f.write(data[:offset])
        f.write(rows.tobytes())


if __name__ == "__main__":
    keep_file, fill_text, folder, processes = sys.argv[1:5]
    inputs = sys.argv[5:]
    with multiprocessing.Pool(int(processes), start, (keep_file, fill_text, folder)) as pool:
        pool.map(paint, inputs, chunksize=max(1, len(inputs) // (int(processes) * 8)))
