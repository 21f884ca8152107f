"""Every pixel to a palette colour, without dithering, as Pillow does it."""
import sys
from PIL import Image

src, palette, dst = sys.argv[1:4]
Image.open(src).convert("RGB").quantize(palette=Image.open(palette), dither=Image.Dither.NONE).save(dst)
