"""Writes a colour file's colours as the palette pictures the peers remap to: an RGB
picture one pixel high (ImageMagick -remap) and a palette picture (Pillow quantize)."""
import sys
from PIL import Image

colours = [tuple(int(v) for v in line.split(",")) for line in open(sys.argv[1]) if line.strip()]
rgb = Image.new("RGB", (len(colours), 1))
rgb.putdata(colours)
rgb.save(sys.argv[2])
pal = Image.new("P", (1, 1))
flat = [v for c in colours for v in c]
# Pillow pads a short palette with black, which would be one more colour to pick.
flat += list(colours[0]) * (256 - len(colours))
pal.putpalette(flat)
pal.save(sys.argv[3])
