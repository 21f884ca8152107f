"""The share of pixels of each result that is exactly the nearest colour of the list (the
smallest RGB distance, the first listed on a tie), worked out with NumPy."""
import sys
import numpy as np
from PIL import Image

source, colours_file, results = sys.argv[1], sys.argv[2], sys.argv[3:]
colours = np.array([[int(v) for v in line.split(",")] for line in open(colours_file) if line.strip()],
                   dtype=np.float64)
pixels = np.asarray(Image.open(source).convert("RGB"), dtype=np.float64).reshape(-1, 3)
nearest = np.empty((pixels.shape[0], 3), dtype=np.uint8)
norms = (colours ** 2).sum(axis=1)
for start in range(0, pixels.shape[0], 250_000):
    chunk = pixels[start:start + 250_000]
    # Exact in float64: every term is an integer far below 2^53.
    d = (chunk ** 2).sum(axis=1)[:, None] - 2 * chunk @ colours.T + norms[None, :]
    nearest[start:start + len(chunk)] = colours[np.argmin(d, axis=1)].astype(np.uint8)
for result in results:
    got = np.asarray(Image.open(result).convert("RGB")).reshape(-1, 3)
    share = np.all(got == nearest, axis=1).mean() * 100
    print("%s %.2f" % (result, share))
