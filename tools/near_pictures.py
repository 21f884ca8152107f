"""The guide's before and after pictures for near colours: a scan cleaned with a
tolerance, and an anti-aliased sprite snapped to its palette. Draws the two pictures,
runs rindel-cli on them, and writes both sides, enlarged without smoothing, into docs/.

usage: near_pictures.py RINDEL_CLI DOCS_DIR"""
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

cli, docs = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp()
random.seed(7)

PAPER, INK, STAMP = (238, 232, 218), (40, 40, 40), (190, 40, 40)


def enlarged(image, factor):
    return image.resize((image.width * factor, image.height * factor), Image.Resampling.NEAREST)


def run(*args):
    subprocess.run([cli, *args], check=True)


# The scan: ink and a stamp on paper, drawn at four times the size and reduced, so that
# the edges are blends; then grain, dust and JPEG's own noise.
big = Image.new("RGB", (4 * 240, 4 * 120), PAPER)
pen = ImageDraw.Draw(big)
pen.line([(60, 380), (260, 80), (420, 300), (620, 120)], fill=INK, width=14)
pen.ellipse([660, 90, 900, 330], outline=STAMP, width=22)
pen.rectangle([70, 410, 560, 440], fill=INK)
scan = big.resize((240, 120), Image.Resampling.BOX)
pixels = scan.load()
for y in range(scan.height):
    for x in range(scan.width):
        grain = random.randint(-7, 7)
        pixels[x, y] = tuple(max(0, min(255, v + grain)) for v in pixels[x, y])
for _ in range(60):
    pixels[random.randrange(scan.width), random.randrange(scan.height)] = (150, 140, 120)
scan_jpeg = os.path.join(work, "scan.jpg")
scan.save(scan_jpeg, quality=80)
scan_after = os.path.join(work, "scan-after.png")
# Dust and the blends too far from every colour become paper.
run("fill", "--fill", "%d,%d,%d" % PAPER, "--keep", "%d,%d,%d" % PAPER, "--keep", "%d,%d,%d" % INK,
    "--keep", "%d,%d,%d" % STAMP, "--tolerance", "60", "--snap", "-o", scan_after, scan_jpeg)
enlarged(Image.open(scan_jpeg).convert("RGB"), 3).save(os.path.join(docs, "near-scan-before.png"))
enlarged(Image.open(scan_after).convert("RGB"), 3).save(os.path.join(docs, "near-scan-after.png"))

# The sprite: four colours on a transparent ground, drawn large and reduced with
# smoothing, as a scaled sprite comes; its palette as a GIMP palette file.
OUTLINE, BODY, LIGHT, EYE = (50, 30, 60), (230, 120, 40), (250, 220, 90), (255, 255, 255)
big = Image.new("RGBA", (8 * 32, 8 * 32), (0, 0, 0, 0))
pen = ImageDraw.Draw(big)
pen.ellipse([16, 40, 240, 240], fill=OUTLINE)
pen.ellipse([36, 60, 220, 220], fill=BODY)
pen.ellipse([60, 80, 130, 140], fill=LIGHT)
pen.ellipse([140, 100, 190, 150], fill=EYE)
pen.ellipse([158, 114, 180, 136], fill=OUTLINE)
sprite = big.resize((32, 32), Image.Resampling.LANCZOS)
sprite_png = os.path.join(work, "sprite.png")
sprite.save(sprite_png)
palette = os.path.join(work, "sprite.gpl")
with open(palette, "w") as gpl:
    gpl.write("GIMP Palette\nName: sprite\n#\n")
    for name, c in (("outline", OUTLINE), ("body", BODY), ("light", LIGHT), ("eye", EYE)):
        gpl.write("%3d %3d %3d\t%s\n" % (*c, name))
sprite_after = os.path.join(work, "sprite-after.png")
run("remap", "--keep-file", palette, "--edges", "-o", sprite_after, sprite_png)
enlarged(Image.open(sprite_png), 8).save(os.path.join(docs, "near-sprite-before.png"))
enlarged(Image.open(sprite_after), 8).save(os.path.join(docs, "near-sprite-after.png"))


def colours(path):
    image = Image.open(path).convert("RGBA")
    return len({p[:3] for p in image.getdata() if p[3] != 0})


print("scan: %d colours before, %d after" % (colours(scan_jpeg), colours(scan_after)))
print("sprite: %d colours before, %d after" % (colours(sprite_png), colours(sprite_after)))
