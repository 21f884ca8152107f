#!/usr/bin/env bash
# Whole-process benchmarks of rindel-cli beside the tools people use today, on a
# 4000 x 3000 24-bit BMP of varied colours. Needs the bench packages of
# debian-packages.txt (make bench-cli installs them) and a built rindel-cli.
# Writes the table of medians and ratios to docs/benchmarks.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${RINDEL_CLI:-$root/build/cli/rindel-cli}
python=/usr/bin/python3 # Debian's, where python3-numpy is installed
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
convert in.bmp -fill '#FF00FF' +opaque '#000000' magick.bmp
same_pixels rindel1.bmp magick.bmp ImageMagick
"$cli" fill --fill 255,0,255 --keep-file keep256.txt -o rindel256.bmp in.bmp
"$python" "$root/bench/cli/numpy_fill.py" in.bmp numpy.bmp keep256.txt 255,0,255
same_pixels rindel256.bmp numpy.bmp NumPy

# Every command writes a new file, as cp does: replacing one would add the flush to
# disk that a safe replacement needs, which is measured by make bench.
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json one.json \
  --prepare "rm -f out.bmp out-magick.bmp out-copy.bmp" \
  -n rindel-cli "$cli fill --fill 255,0,255 --keep 0,0,0 -o out.bmp in.bmp" \
  -n imagemagick "convert in.bmp -fill '#FF00FF' +opaque '#000000' out-magick.bmp" \
  -n cp "cp in.bmp out-copy.bmp"
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json many.json \
  --prepare "rm -f out.bmp out-numpy.bmp" \
  -n rindel-cli-256 "$cli fill --fill 255,0,255 --keep-file keep256.txt -o out.bmp in.bmp" \
  -n numpy-256 "$python $root/bench/cli/numpy_fill.py in.bmp out-numpy.bmp keep256.txt 255,0,255"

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
import json, statistics, sys, datetime, platform, os
out, jobs, batch, batch_out = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
med = {}
for name in ("one", "many", "batch"):
    for r in json.load(open(name + ".json"))["results"]:
        med[r["command"]] = statistics.median(r["times"])
def ms(name): return "%.1f ms" % (med[name] * 1000)
rows = [
    ("One-colour fill vs ImageMagick", "rindel-cli", "imagemagick", "at least 5 x faster"),
    ("One-colour fill vs cp", "rindel-cli", "cp", "within 2 x of cp"),
    ("256 kept colours vs NumPy", "rindel-cli-256", "numpy-256", "at least 5 x faster"),
    ("Batch of %s, -j %s vs -j 1" % (batch, jobs), "batch-j" + jobs, "batch-j1", "speed-up"),
]
lines = ["# rindel-cli benchmarks", "",
         "Whole-process medians from `bench/cli-bench.sh` (hyperfine), 4000 x 3000 24-bit BMP of varied colours.",
         "Machine: %s, %d cores; %s." % (platform.machine(), os.cpu_count(), datetime.date.today().isoformat()), "",
         "| Comparison | rindel-cli | Peer | Ratio (peer / rindel-cli) | Goal |", "|---|---|---|---|---|"]
for title, ours, peer, goal in rows:
    lines.append("| %s | %s | %s | %.2f | %s |" % (title, ms(ours), ms(peer), med[peer] / med[ours], goal))
lines += ["", "Ratio for cp: below 1 means rindel-cli is slower than the copy; the goal is a ratio of at least 0.5.",
          "The batch wrote its results to %s." % ("a memory-backed folder" if batch_out.startswith("/dev/shm") else "the disk")]
open(out, "w").write("\n".join(lines) + "\n")
print("\n".join(lines))
PY
