"""A picture converted to PNG by Pillow at zlib level 6."""
import sys

from PIL import Image

Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], compress_level=6)
