"""What the benchmark scripts share: a 24-bit uncompressed BMP's headers, its rows as
an array, the colour file's colours as packed keys, and the pixels' keys in the same
packing."""
import numpy as np


def bmp_header(width, height):
    """The headers of a bottom-up 24-bit BMP of width x height, and its row stride."""
    stride = (width * 3 + 3) & ~3
    size = stride * height
    header = b"BM" + (54 + size).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    header += (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little")
    header += (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4)
    header += size.to_bytes(4, "little") + bytes(16)
    return header, stride


def read_bmp(src):
    """The file's bytes, where its rows start, its rows (a copy to paint) and their pixels."""
    data = open(src, "rb").read()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = abs(int.from_bytes(data[22:26], "little", signed=True))
    stride = (width * 3 + 3) & ~3
    rows = np.frombuffer(data, np.uint8, count=stride * height, offset=offset).reshape(height, stride).copy()
    return data, offset, rows, rows[:, : width * 3].reshape(height, width, 3)


def write_bmp(dst, data, offset, rows):
    with open(dst, "wb") as f:
        f.write(data[:offset])
        f.write(rows.tobytes())


def keep_keys(keep_file):
    keys = []
    for line in open(keep_file):
        r, g, b = (int(v) for v in line.strip().split(","))
        keys.append(b | g << 8 | r << 16)
    return keys


def pixel_keys(pixels):
    return pixels[..., 0].astype(np.uint32) | pixels[..., 1].astype(np.uint32) << 8 | pixels[..., 2].astype(np.uint32) << 16
