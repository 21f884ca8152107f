"""The small-files fill as a Python script would do it: a multiprocessing pool of one
process per core, each filling whole 24-bit uncompressed BMPs with NumPy as
numpy_fill.py does. Arguments: keep file, R,G,B, output folder, processes, inputs."""
import multiprocessing
import os
import sys

import numpy as np

from bmp24 import keep_keys, pixel_keys, read_bmp, write_bmp

keep = None
fill = None
out_dir = None


def start(keep_file, fill_text, folder):
    global keep, fill, out_dir
    keep = np.unique(np.array(keep_keys(keep_file), np.uint32))
    r, g, b = (int(v) for v in fill_text.split(","))
    fill = (b, g, r)
    out_dir = folder


def paint(src):
    data, offset, rows, pixels = read_bmp(src)
    packed = pixel_keys(pixels)
    # The sorted kept colours are searched: no sort per file, whatever the table's length.
    found = keep[np.minimum(np.searchsorted(keep, packed), len(keep) - 1)] == packed
    pixels[~found] = fill
    write_bmp(os.path.join(out_dir, os.path.basename(src)), data, offset, rows)


if __name__ == "__main__":
    keep_file, fill_text, folder, processes = sys.argv[1:5]
    inputs = sys.argv[5:]
    with multiprocessing.Pool(int(processes), start, (keep_file, fill_text, folder)) as pool:
        pool.map(paint, inputs, chunksize=max(1, len(inputs) // (int(processes) * 8)))
