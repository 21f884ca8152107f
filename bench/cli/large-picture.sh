#!/usr/bin/env bash
# A picture larger than memory would like: a 20000 x 20000 24-bit BMP (1.2 GB) filled
# by rindel-cli to a new file and in place, each beside cp of the same file (in place:
# cp to a new name, a flush of the copy and a rename over the old file, as the safe
# replacement does), time
# and peak memory, medians of LARGE_RUNS runs; ImageMagick's mogrify as the peer where
# its policy lets it open the picture. Needs 2.4 GB and more in the scratch folder
# (TMPDIR, else /tmp), removed at the end. cli-bench.sh runs it; run alone, it measures
# only these rows. Replaces the "Large picture" section of docs/benchmarks.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${RINDEL_CLI:-$root/build/cli/rindel-cli}
python=/usr/bin/python3 # Debian's, where python3-numpy is installed
runs=${LARGE_RUNS:-5}
side=${LARGE_SIDE:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/rindel-large-picture-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$python" "$root/bench/cli/make_large_picture.py" "$side" "$side" in.bmp

# One run of a command: "name seconds peak-KiB" on the last line of times.txt. Each
# starts with nothing left to write back from the one before.
measure() {
  local name=$1
  shift
  sync
  /usr/bin/time -f "$name %e %M" -a -o times.txt "$@" > /dev/null
}
fill=(fill --fill "255,0,255" --keep "0,0,0")
: > times.txt
# How busy the machine was, at the start and at the end: other work moves these figures.
cut -d' ' -f1 /proc/loadavg > load.txt
for _ in $(seq "$runs"); do
  rm -f out.bmp copy.bmp
  measure cp cp in.bmp copy.bmp
  measure new "$cli" "${fill[@]}" -o out.bmp in.bmp
  rm -f copy.bmp
  cp in.bmp floor.bmp
  measure cp-flush sh -c 'cp in.bmp copy.bmp && sync copy.bmp && mv copy.bmp floor.bmp'
  rm -f floor.bmp
  cp in.bmp place.bmp
  measure in-place "$cli" "${fill[@]}" --in-place place.bmp
  cmp -s place.bmp out.bmp || { echo "in place and to a new file differ" >&2; exit 1; }
  rm -f place.bmp
done
# The peer: Debian's ImageMagick policy refuses pictures this wide; said so when it does.
cp in.bmp magick.bmp
if /usr/bin/time -f "mogrify %e %M" -a -o times.txt \
  mogrify -fill '#FF00FF' +opaque '#000000' magick.bmp 2> magick.err; then
  "$cli" convert magick.bmp magick24.bmp
  cmp -s <(tail -c +55 out.bmp) <(tail -c +55 magick24.bmp) ||
    { echo "mogrify: the pixels differ" >&2; exit 1; }
else
  sed -i '$d' times.txt # its time line
fi
rm -f magick.bmp magick24.bmp
cut -d' ' -f1 /proc/loadavg >> load.txt

mkdir -p "$root/docs"
"$python" - "$root/docs/benchmarks.md" "$side" "$runs" magick.err load.txt <<'PY'
import collections, datetime, os, platform, re, statistics, sys
doc, side, runs, magick_err = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
load = open(sys.argv[5]).read().split()
seen = collections.defaultdict(list)
for line in open("times.txt"):
    parts = line.split()
    if len(parts) == 3 and not line.startswith("Command"):
        seen[parts[0]].append((float(parts[1]), int(parts[2])))
t = {k: statistics.median(s for s, _ in v) for k, v in seen.items()}
m = {k: statistics.median(kb for _, kb in v) / 1024 for k, v in seen.items()}
lines = ["## Large picture", "",
         "A %d x %d 24-bit BMP (%.2f GB) filled keeping one colour (`bench/cli/large-picture.sh`), medians of %s runs" % (
             side, side, (side * side * 3 + 54) / 1e9, runs),
         "of /usr/bin/time: elapsed time and peak resident memory. In place is measured beside cp to a new name, a flush",
         "of the copy (`sync FILE`) and a rename over the old file, as the safe replacement does.",
         "Machine: %s, %d cores, shared with other work (load average %s at the start, %s at the end); %s." % (
             platform.machine(), os.cpu_count(), load[0], load[-1], datetime.date.today().isoformat()), "",
         "| Run | rindel-cli | Peak memory | Floor | Floor's time | Ratio (rindel-cli / floor) | Goal |", "|---|---|---|---|---|---|---|",
         "| To a new file | %.2f s | %.0f MB | cp | %.2f s | %.2f | at most 1.3, at most 100 MB |" % (t["new"], m["new"], t["cp"], t["new"] / t["cp"]),
         "| --in-place | %.2f s | %.0f MB | cp + flush + mv | %.2f s | %.2f | - |" % (t["in-place"], m["in-place"], t["cp-flush"], t["in-place"] / t["cp-flush"])]
if "mogrify" in t:
    lines.append("| mogrify (peer, in place) | %.2f s | %.0f MB | rindel-cli --in-place | %.2f s | %.2f | - |" % (
        t["mogrify"], m["mogrify"], t["in-place"], t["mogrify"] / t["in-place"]))
else:
    err = open(magick_err).read().strip().splitlines()
    lines += ["", "mogrify refused the picture: %s" % (err[-1].replace("`", "'") if err else "failed")]
section = "\n".join(lines) + "\n"
text = open(doc).read() if os.path.exists(doc) else "# rindel-cli benchmarks\n"
pattern = re.compile(r"^## Large picture\n.*?(?=^## |\Z)", re.S | re.M)
text = pattern.sub(lambda m: section + "\n", text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
open(doc, "w").write(text)
print(section)
PY
