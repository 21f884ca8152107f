#!/usr/bin/env bash
# PNG side by side: drawn maps of 16 colours (bench/cli/make_drawn_map.py, saved by
# Pillow at level 6) of 4000 x 3000 and 20000 x 20000 filled by rindel-cli beside a
# libvips program (bench/peers/VipsFill.cpp) and ImageMagick's +opaque; decoding and
# encoding alone beside `vips copy`; check of the large map (time, peak memory); the
# palette results' sizes beside optipng -o2 of them; and the window's execution of a
# 16000 x 16000 picture against the core fill (rindel-ui-bench).
#
# RINDEL_BEFORE_CLI and RINDEL_BEFORE_UI_BENCH, where given, are an earlier build's,
# measured in the same run by turns as a "before" column. PNG_PEERS_PICTURES names a
# folder where the maps are kept between runs (made there when missing); else they are
# made in the scratch folder and removed. Needs the bench-peers packages, a built
# rindel-cli and rindel-vips-fill, and about 4 GB of scratch space. Replaces the
# "PNG side by side" section of docs/benchmarks.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${RINDEL_CLI:-$root/build/cli/rindel-cli}
before=${RINDEL_BEFORE_CLI:-}
vipsfill=${RINDEL_VIPS_FILL:-$root/build/bench/rindel-vips-fill}
uibench=${RINDEL_UI_BENCH:-$root/build/bench/rindel-ui-bench}
beforeui=${RINDEL_BEFORE_UI_BENCH:-}
python=/usr/bin/python3 # Debian's, where python3-numpy is installed
magick=/usr/bin/convert # ImageMagick's own, never a stand-in earlier in PATH
runs=${RUNS:-10}
large_runs=${LARGE_RUNS:-3}
side=${PNG_LARGE_SIDE:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/rindel-png-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT
pictures=${PNG_PEERS_PICTURES:-$work}
mkdir -p "$pictures"
pictures=$(cd "$pictures" && pwd)
cd "$work"

for size in 4000x3000 "${side}x$side"; do
  [ -s "$pictures/map$size.png" ] && continue
  "$python" "$root/bench/cli/make_drawn_map.py" "${size%x*}" "${size#*x}" "$pictures/map$size.png.part" \
    "$pictures/keep16-$size.txt" "$pictures/keep1-$size.txt"
  mv "$pictures/map$size.png.part" "$pictures/map$size.png"
done
small=$pictures/map4000x3000.png
large=$pictures/map${side}x$side.png
keep16=$pictures/keep16-4000x3000.txt
keep1=$pictures/keep1-4000x3000.txt
large16=$pictures/keep16-${side}x$side.txt
large1=$pictures/keep1-${side}x$side.txt
keep1hex=$(printf '#%02X%02X%02X' $(tr ',\r' '  ' < "$keep1"))

fill=(fill --fill 255,0,255)
same_pixels() { # two pictures of any format: the same pixels, or the run stops
  "$cli" convert "$1" a.bmp
  "$cli" convert "$2" b.bmp
  cmp -s <(tail -c +55 a.bmp) <(tail -c +55 b.bmp) || { echo "$3: the pixels differ" >&2; exit 1; }
  rm -f a.bmp b.bmp
}
builds=(now)
[ -n "$before" ] && builds+=(before)
bin() { [ "$1" = before ] && echo "$before" || echo "$cli"; }

# The peers must give the same pixels before their times mean anything.
for b in "${builds[@]}"; do
  "$(bin "$b")" "${fill[@]}" --keep-file "$keep16" -o "$b-16.png" "$small"
  "$(bin "$b")" "${fill[@]}" --keep-file "$keep1" -o "$b-1.png" "$small"
done
"$vipsfill" "$small" vips-16.png "$keep16" 255,0,255
same_pixels now-16.png vips-16.png "libvips, 16 kept colours"
$magick "$small" -fill '#FF00FF' +opaque "$keep1hex" magick-1.png
same_pixels now-1.png magick-1.png "ImageMagick, 1 kept colour"
[ -n "$before" ] && same_pixels now-16.png before-16.png "the build before"
"$cli" "${fill[@]}" --keep-file "$large1" -o now-large.png "$large"
"$vipsfill" "$large" vips-large.png "$large1" 255,0,255
same_pixels now-large.png vips-large.png "libvips, the large map"
rm -f now-large.png vips-large.png

# The palette results beside optipng -o2 of the same files (-force: written even when
# it finds nothing smaller).
for f in "${builds[@]/%/-16.png}" "${builds[@]/%/-1.png}"; do
  optipng -quiet -o2 -force -out "opt-$f" "$f"
done
stat -c '%n %s' ./*.png > sizes.txt

commands=(-n now-16 "$cli ${fill[*]} --keep-file $keep16 -o out.png $small")
[ -n "$before" ] && commands+=(-n before-16 "$before ${fill[*]} --keep-file $keep16 -o out.png $small")
commands+=(-n vips-16 "$vipsfill $small out.png $keep16 255,0,255")
commands+=(-n now-1 "$cli ${fill[*]} --keep-file $keep1 -o out.png $small")
[ -n "$before" ] && commands+=(-n before-1 "$before ${fill[*]} --keep-file $keep1 -o out.png $small")
commands+=(-n magick-1 "$magick $small -fill '#FF00FF' +opaque '$keep1hex' out.png")
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json small.json --prepare "rm -f out.png" \
  "${commands[@]}"

# The large map: elapsed time, peak memory and CPU time of each command by turns, a
# line "name seconds peak-KiB cpu-seconds" each in times.txt.
measure() {
  local name=$1
  shift
  rm -f out.png
  sync
  /usr/bin/time -f "$name %e %M %U %S" -a -o times.txt "$@" > /dev/null
}
: > times.txt
cut -d' ' -f1 /proc/loadavg > load.txt
for _ in $(seq "$large_runs"); do
  for b in "${builds[@]}"; do
    measure "$b-large-1" "$(bin "$b")" "${fill[@]}" --keep-file "$large1" -o out.png "$large"
    measure "$b-large-convert" "$(bin "$b")" convert "$large" out.png
    # check says by its status that it found strays: the report is what counts.
    measure "$b-check" sh -c "\"\$0\" check --keep-file \"\$1\" \"\$2\" > \"\$3\"; [ \$? -le 1 ]" \
      "$(bin "$b")" "$large16" "$large" "$b-check.txt"
  done
  measure vips-large-1 "$vipsfill" "$large" out.png "$large1" 255,0,255
  measure vips-copy vips copy "$large" out.png
done
cut -d' ' -f1 /proc/loadavg >> load.txt
[ -n "$before" ] && { cmp -s now-check.txt before-check.txt || { echo "check: the reports differ" >&2; exit 1; }; }

# The window: its execution of a 16000 x 16000 picture, result drawn, beside the core fill.
window() { "$1" --benchmark_filter='^(HugeCoreFill|HugeExecution)' --benchmark_out="$2" \
  --benchmark_out_format=json > /dev/null; }
window "$uibench" ui-now.json
[ -n "$beforeui" ] && window "$beforeui" ui-before.json

mkdir -p "$root/docs"
"$python" - "$root/docs/benchmarks.md" "$side" "$runs" "$large_runs" "${before:+yes}" "${beforeui:+yes}" <<'PY'
import collections, datetime, json, os, platform, re, statistics, sys
doc, side, runs, large_runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
has_before, has_before_ui = sys.argv[5] == "yes", sys.argv[6] == "yes"
load = open("load.txt").read().split()
med = {r["command"]: statistics.median(r["times"]) for r in json.load(open("small.json"))["results"]}
seen = collections.defaultdict(list)
for line in open("times.txt"):
    parts = line.split()
    if len(parts) == 5 and not line.startswith("Command"):
        seen[parts[0]].append((float(parts[1]), int(parts[2]), float(parts[3]) + float(parts[4])))
for name, runs_of in seen.items():
    med[name] = statistics.median(s for s, _, _ in runs_of)
peak = {k: statistics.median(kb for _, kb, _ in v) / 1024 for k, v in seen.items()}
cpu = {k: statistics.median(c for _, _, c in v) for k, v in seen.items()}
size = {os.path.basename(n): int(s) for n, s in (line.split() for line in open("sizes.txt"))}

def secs(t): return "%.0f ms" % (t * 1000) if t < 1 else "%.2f s" % t
def time_of(name): return secs(med[name]) if name in med else "-"
def met(ok): return "yes" if ok else "**no**"
builds = ["before", "now"] if has_before else ["now"]
head = "| Case | " + " | ".join("rindel-cli " + b for b in builds) + " | Peer | Peer's time | Ratio (peer / rindel-cli) | Goal | Met |"
lines = ["## PNG side by side", "",
         "`bench/cli/png-peers.sh`: drawn maps of 16 colours (fields, lakes, roads and rivers, every border blended over",
         "a pixel as an anti-aliased drawing has it; `bench/cli/make_drawn_map.py`, saved by Pillow at level 6), filled",
         "keeping their 16 colours or their most common one; the libvips peer is `bench/peers/VipsFill.cpp`, a lookup",
         "pipeline (a mask of kept colours per channel value, the masks and-ed, the fill where none is left), which",
         "libvips runs on every core and writes at its defaults. The pixels of every peer are checked the same first.",
         "Medians of hyperfine (%s runs, 4000 x 3000) and of /usr/bin/time (%s runs by turns, %d x %d);" % (runs, large_runs, side, side),
         "machine: %s, %d cores, shared with other work (load average %s at the start of the large runs, %s at their end); %s." % (
             platform.machine(), os.cpu_count(), load[0], load[-1], datetime.date.today().isoformat()),
         "", head, "|" + "---|" * (len(builds) + 6)]
cases = [("4000 x 3000, 16 kept colours", "16", "libvips", "vips-16", 1.5),
         ("4000 x 3000, 1 kept colour", "1", "ImageMagick `+opaque`", "magick-1", 2.0),
         ("%d x %d, 1 kept colour" % (side, side), "large-1", "libvips", "vips-large-1", 1.2),
         ("%d x %d, decode and encode only (`convert`)" % (side, side), "large-convert", "`vips copy`", "vips-copy", None)]
for title, key, peer, peer_key, goal in cases:
    ratio = med[peer_key] / med["now-" + key]
    lines.append("| %s | %s | %s | %s | %.2f | %s | %s |" % (
        title, " | ".join(time_of(b + "-" + key) for b in builds), peer, time_of(peer_key), ratio,
        "at least %.1f" % goal if goal else "-", met(ratio >= goal) if goal else "-"))

lines += ["", "Peak memory and CPU time (user + system) of the %d x %d runs, medians:" % (side, side), "",
          "| Run | " + " | ".join("rindel-cli " + b for b in builds) + " | Peer |", "|" + "---|" * (len(builds) + 2)]
def mem(name): return "%.0f MB, CPU %.1f s" % (peak[name], cpu[name]) if name in peak else "-"
for title, key, peer_key in (("fill, 1 kept colour", "large-1", "vips-large-1"), ("`convert`", "large-convert", "vips-copy")):
    lines.append("| %s | %s | %s: %s |" % (title, " | ".join(mem(b + "-" + key) for b in builds),
                                           "libvips" if peer_key.startswith("vips-large") else "`vips copy`", mem(peer_key)))

lines += ["", "| `check --keep-file` (16 colours) of the %d x %d PNG | " % (side, side) + " | ".join(builds) + " | Goal | Met |",
          "|" + "---|" * (len(builds) + 3)]
lines.append("| time, peak memory | %s | peak memory at most 100 MB | %s |" % (
    " | ".join("%s, %.0f MB" % (time_of(b + "-check"), peak[b + "-check"]) for b in builds), met(peak["now-check"] <= 100)))

lines += ["", "| Palette result (4000 x 3000) | " + " | ".join("rindel-cli " + b for b in builds) +
          " | `optipng -o2` of it | Ratio (rindel-cli / optipng) | Goal | Met |", "|" + "---|" * (len(builds) + 5)]
for title, key in (("16 kept colours", "16"), ("1 kept colour", "1")):
    ours, opt = size["now-%s.png" % key], size["opt-now-%s.png" % key]
    lines.append("| %s | %s | %d bytes | %.2f | at most 1.1 | %s |" % (
        title, " | ".join("%d bytes" % size["%s-%s.png" % (b, key)] for b in builds), opt, ours / opt, met(ours <= 1.1 * opt)))
lines.append("")
lines.append("The peers' results for comparison: libvips (truecolour) %d bytes for 16 kept colours; ImageMagick %d bytes for 1." % (
    size["vips-16.png"], size["magick-1.png"]))

def window(path):
    found = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            found[b["run_name"]] = b["real_time"]
    return found
uis = [("before", "ui-before.json")] if has_before_ui else []
uis.append(("now", "ui-now.json"))
lines += ["", "The window's execute button on a 16000 x 16000 BMP, its result drawn (`rindel-ui-bench`, `HugeExecution`,",
          "medians of 5), against the core fill of the same picture (`HugeCoreFill`):", "",
          "| Build | core fill | first execution after the load | an execution after another | Goal | Met |",
          "|---|---|---|---|---|---|"]
for name, path in uis:
    w = window(path)
    core, first, again = w["HugeCoreFill/iterations:1/repeats:5/real_time"], w["HugeExecution/0/iterations:1/repeats:5/real_time"], \
        w["HugeExecution/1/iterations:1/repeats:5/real_time"]
    lines.append("| %s | %.1f ms | %.1f ms (%.1f x) | %.1f ms (%.1f x) | within 5 x the core fill | %s |" % (
        name, core, first, first / core, again, again / core, met(max(first, again) <= 5 * core)))

section = "\n".join(lines) + "\n"
text = open(doc).read() if os.path.exists(doc) else "# rindel-cli benchmarks\n"
pattern = re.compile(r"^## PNG side by side\n.*?(?=^## |\Z)", re.S | re.M)
text = pattern.sub(lambda m: section + "\n", text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
open(doc, "w").write(text)
print(section)
PY
