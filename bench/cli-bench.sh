#!/usr/bin/env bash
# Whole-process benchmarks of rindel-cli beside the tools people use today, on a
# 4000 x 3000 24-bit BMP of varied colours, and on PNG and JPEG pictures of that size
# beside Pillow and ImageMagick. Needs the bench packages of
# debian-packages.txt (make bench-cli installs them) and a built rindel-cli.
# Writes the table of medians and ratios at the top of docs/benchmarks.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${RINDEL_CLI:-$root/build/cli/rindel-cli}
python=/usr/bin/python3 # Debian's, where python3-numpy is installed
magick=/usr/bin/convert # ImageMagick's own, never a stand-in earlier in PATH
runs=${RUNS:-10}
batch=${BATCH:-200}
jobs=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/rindel-cli-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$python" "$root/bench/cli/make_picture.py" 4000 3000 in.bmp keep256.txt

pixels() { tail -c +55 "$1"; } # rows after the 54-byte headers
same_pixels() {
  "$cli" convert "$2" "$2.24.bmp"
  cmp -s <(pixels "$1") <(pixels "$2.24.bmp") || { echo "$3: the pixels differ" >&2; exit 1; }
}

# The peers must give the same pixels before their times mean anything.
"$cli" fill --fill 255,0,255 --keep 0,0,0 -o rindel1.bmp in.bmp
$magick in.bmp -fill '#FF00FF' +opaque '#000000' magick.bmp
same_pixels rindel1.bmp magick.bmp ImageMagick
"$cli" fill --fill 255,0,255 --keep-file keep256.txt -o rindel256.bmp in.bmp
"$python" "$root/bench/cli/numpy_fill.py" in.bmp numpy.bmp keep256.txt 255,0,255
same_pixels rindel256.bmp numpy.bmp NumPy

# Every command writes a new file, as cp does: replacing one would add the flush to
# disk that a safe replacement needs, which is measured by make bench.
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json one.json \
  --prepare "rm -f out.bmp out-magick.bmp out-copy.bmp" \
  -n rindel-cli "$cli fill --fill 255,0,255 --keep 0,0,0 -o out.bmp in.bmp" \
  -n imagemagick "$magick in.bmp -fill '#FF00FF' +opaque '#000000' out-magick.bmp" \
  -n cp "cp in.bmp out-copy.bmp"
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json many.json \
  --prepare "rm -f out.bmp out-numpy.bmp" \
  -n rindel-cli-256 "$cli fill --fill 255,0,255 --keep-file keep256.txt -o out.bmp in.bmp" \
  -n numpy-256 "$python $root/bench/cli/numpy_fill.py in.bmp out-numpy.bmp keep256.txt 255,0,255"

# PNG: a map of 16 colours with 5 % noise, filled keeping its 16 colours (Pillow + NumPy)
# or one (ImageMagick's +opaque takes one); and a JPEG photograph written as PNG.
"$python" "$root/bench/cli/make_map.py" 4000 3000 .
keep1=$(printf '#%02X%02X%02X' $(tr ',\r' '  ' < keep1.txt))
"$cli" fill --fill 255,0,255 --keep-file keep16.txt -o rindel16.png map.png
"$python" "$root/bench/cli/pil_fill.py" map.png pil16.png keep16.txt 255,0,255
"$cli" convert rindel16.png rindel16.bmp
same_pixels rindel16.bmp pil16.png Pillow
"$cli" fill --fill 255,0,255 --keep-file keep1.txt -o rindel1.png map.png
$magick map.png -fill '#FF00FF' +opaque "$keep1" magick1.png
"$cli" convert rindel1.png rindel1.bmp
same_pixels rindel1.bmp magick1.png ImageMagick-PNG
"$cli" convert photo.jpg rindel-photo.png
"$python" "$root/bench/cli/pil_convert.py" photo.jpg pil-photo.png
"$cli" convert rindel-photo.png rindel-photo.bmp
same_pixels rindel-photo.bmp pil-photo.png Pillow-JPEG
stat -c '%n %s' rindel16.png pil16.png rindel1.png magick1.png rindel-photo.png pil-photo.png > sizes.txt
hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json png.json \
  --prepare "rm -f out16.png out-pil16.png out1.png out-magick1.png out-photo.png out-pil-photo.png" \
  -n rindel-png-16 "$cli fill --fill 255,0,255 --keep-file keep16.txt -o out16.png map.png" \
  -n pil-png-16 "$python $root/bench/cli/pil_fill.py map.png out-pil16.png keep16.txt 255,0,255" \
  -n rindel-png-1 "$cli fill --fill 255,0,255 --keep-file keep1.txt -o out1.png map.png" \
  -n magick-png-1 "$magick map.png -fill '#FF00FF' +opaque '$keep1' out-magick1.png" \
  -n rindel-jpeg-png "$cli convert photo.jpg out-photo.png" \
  -n pil-jpeg-png "$python $root/bench/cli/pil_convert.py photo.jpg out-pil-photo.png"

# Near colours: maps drawn in 16 and in 256 colours with anti-aliased borders, saved as
# JPEG at quality 90 (bench/near/NoisyMap.h). Every tool reads the JPEG; Pillow's decoder
# must give the pixels ours gives, so that the nearest colours are worked out on the
# pixels every tool saw.
noisymap=${RINDEL_NOISY_MAP:-$root/build/bench/rindel-noisy-map}
"$noisymap" 4000 3000 16 noisy16.jpg keep-noisy16.txt
"$noisymap" 4000 3000 256 noisy256.jpg keep-noisy256.txt
"$cli" convert noisy256.jpg noisy256.png
"$python" -c 'import sys, numpy as np; from PIL import Image
a, b = (np.asarray(Image.open(f).convert("RGB")) for f in sys.argv[1:3])
sys.exit(0 if (a == b).all() else "Pillow decodes the JPEG to other pixels")' noisy256.jpg noisy256.png
"$python" "$root/bench/cli/palette_png.py" keep-noisy256.txt remap-rgb.png remap-pal.png
"$cli" remap --keep-file keep-noisy256.txt -o rindel-remap.png noisy256.jpg
$magick noisy256.jpg +dither -remap remap-rgb.png magick-remap.png
"$python" "$root/bench/cli/pil_remap.py" noisy256.jpg remap-pal.png pil-remap.png
"$python" "$root/bench/cli/nearest_check.py" noisy256.png keep-noisy256.txt \
  rindel-remap.png magick-remap.png pil-remap.png > agreement.txt
hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json near.json \
  --prepare "rm -f out-near.png out-magick-near.png out-pil-near.png" \
  -n exact-fill-16 "$cli fill --fill 255,0,255 --keep-file keep-noisy16.txt -o out-near.png noisy16.jpg" \
  -n tolerance-fill-16 "$cli fill --fill 255,0,255 --keep-file keep-noisy16.txt --tolerance 20 -o out-near.png noisy16.jpg" \
  -n remap-rgb-256 "$cli remap --keep-file keep-noisy256.txt -o out-near.png noisy256.jpg" \
  -n remap-ciede2000-256 "$cli remap --keep-file keep-noisy256.txt --metric ciede2000 -o out-near.png noisy256.jpg" \
  -n magick-remap-256 "$magick noisy256.jpg +dither -remap remap-rgb.png out-magick-near.png" \
  -n pil-remap-256 "$python $root/bench/cli/pil_remap.py noisy256.jpg remap-pal.png out-pil-near.png"

# The batch reads links to one file and, where there is a memory-backed folder, writes
# there: 200 results are 7.2 GB, and on a disk the run would measure its writeback.
mkdir -p batch
out=out
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  out=$(mktemp -d /dev/shm/rindel-cli-bench-XXXXXX)
  trap 'rm -rf "$work" "$out"' EXIT
else
  mkdir -p out
fi
for i in $(seq -w 1 "$batch"); do ln in.bmp "batch/p$i.bmp"; done
inputs=$(echo batch/*.bmp) # hyperfine -N runs no shell to expand a pattern
hyperfine -N --style basic --warmup 1 --runs 3 --export-json batch.json --prepare "find $out -name *.bmp -delete" \
  -n "batch-j1" "$cli fill --fill 255,0,255 --keep 0,0,0 -j 1 --out-dir $out $inputs" \
  -n "batch-j$jobs" "$cli fill --fill 255,0,255 --keep 0,0,0 -j $jobs --out-dir $out $inputs"

mkdir -p "$root/docs"
"$python" - "$root/docs/benchmarks.md" "$jobs" "$batch" "$out" <<'PY'
import json, statistics, sys, datetime, platform, os, re
out, jobs, batch, batch_out = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
med = {}
for name in ("one", "many", "png", "batch", "near"):
    for r in json.load(open(name + ".json"))["results"]:
        med[r["command"]] = statistics.median(r["times"])
def ms(name): return "%.1f ms" % (med[name] * 1000)
rows = [
    ("One-colour fill vs ImageMagick", "rindel-cli", "imagemagick", "at least 5 x faster"),
    ("One-colour fill vs cp", "rindel-cli", "cp", "within 2 x of cp"),
    ("256 kept colours vs NumPy", "rindel-cli-256", "numpy-256", "at least 5 x faster"),
    ("Batch of %s, -j %s vs -j 1" % (batch, jobs), "batch-j" + jobs, "batch-j1", "speed-up"),
    ("PNG fill, 16 kept colours vs Pillow + NumPy", "rindel-png-16", "pil-png-16", "at least 5 x faster"),
    ("PNG fill, 1 kept colour vs ImageMagick", "rindel-png-1", "magick-png-1", "at least 2 x faster"),
    ("JPEG to PNG vs Pillow", "rindel-jpeg-png", "pil-jpeg-png", "at least 2 x faster"),
    ("Remap to 256 colours vs ImageMagick +dither -remap", "remap-rgb-256", "magick-remap-256", "at least 10 x faster"),
    ("Remap to 256 colours vs Pillow quantize(dither=NONE)", "remap-rgb-256", "pil-remap-256", "at least 3 x faster"),
    ("Tolerance fill (16 colours, rgb T = 20) vs the exact fill", "tolerance-fill-16", "exact-fill-16", "at least 0.67 (within 1.5 x)"),
    ("CIEDE2000 remap vs RGB remap (256 colours)", "remap-ciede2000-256", "remap-rgb-256", "at least 0.33 (within 3 x)"),
]
size = dict(line.split() for line in open("sizes.txt"))
sizes = [
    ("PNG fill, 16 kept colours vs Pillow (level 6)", "rindel16.png", "pil16.png", "at most 1.10"),
    ("PNG fill, 1 kept colour vs ImageMagick", "rindel1.png", "magick1.png", "-"),
    ("JPEG to PNG vs Pillow (level 6)", "rindel-photo.png", "pil-photo.png", "-"),
]
lines = ["# rindel-cli benchmarks", "",
         "Whole-process medians from `bench/cli-bench.sh` (hyperfine), 4000 x 3000 pictures: a 24-bit BMP of varied colours;",
         "for PNG, a map of 16 colours in 50-pixel blocks with 5 % random-colour noise, and a JPEG photograph (quality 90);",
         "for near colours, maps drawn in 16 and 256 colours with anti-aliased borders, saved as JPEG (quality 90); results written as PNG.",
         "Machine: %s, %d cores; %s." % (platform.machine(), os.cpu_count(), datetime.date.today().isoformat()), "",
         "| Comparison | rindel-cli | Peer | Ratio (peer / rindel-cli) | Goal |", "|---|---|---|---|---|"]
for title, ours, peer, goal in rows:
    lines.append("| %s | %s | %s | %.2f | %s |" % (title, ms(ours), ms(peer), med[peer] / med[ours], goal))
lines += ["", "| Output size | rindel-cli | Peer | Ratio (rindel-cli / peer) | Goal |", "|---|---|---|---|---|"]
for title, ours, peer, goal in sizes:
    lines.append("| %s | %d bytes | %d bytes | %.2f | %s |" % (title, int(size[ours]), int(size[peer]), int(size[ours]) / int(size[peer]), goal))
agreement = dict(line.split() for line in open("agreement.txt"))
lines += ["", "| Remap to 256 colours | Pixels that are exactly their nearest colour |", "|---|---|"]
for title, name in (("rindel-cli remap", "rindel-remap.png"), ("ImageMagick +dither -remap", "magick-remap.png"),
                    ("Pillow quantize(dither=NONE)", "pil-remap.png")):
    lines.append("| %s | %s %% |" % (title, agreement[name]))
lines += ["", "Ratio for cp: below 1 means rindel-cli is slower than the copy; the goal is a ratio of at least 0.5.",
          "The batch wrote its results to %s." % ("a memory-backed folder" if batch_out.startswith("/dev/shm") else "the disk")]
# The page's other sections are written by other runs: only the part above them is replaced.
head = "\n".join(lines) + "\n"
text = open(out).read() if os.path.exists(out) else ""
rest = re.search(r"^## ", text, re.M)
open(out, "w").write(head + ("\n" + text[rest.start():] if rest else ""))
print(head)
PY

# Many small files: their own script, which replaces its own section of the page.
bash "$root/bench/cli/small-files.sh"

# A picture of 1.2 GB, streamed: its own script and section; 2.4 GB of scratch space.
bash "$root/bench/cli/large-picture.sh"

# PNG beside libvips, ImageMagick and optipng: its own script and section, where the
# bench packages brought libvips and so the peer program was built; 4 GB of scratch space.
if [ -x "${RINDEL_VIPS_FILL:-$root/build/bench/rindel-vips-fill}" ]; then
  bash "$root/bench/cli/png-peers.sh"
else
  echo "PNG side by side skipped: no rindel-vips-fill (libvips-dev is a bench package)" >&2
fi
