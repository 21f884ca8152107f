#!/usr/bin/env bash
# Many small files: 10,000 24-bit BMPs of 16 x 16 filled into a new folder by
# rindel-cli at -j 1, 2, 4 and all cores, beside cp of the same files, a NumPy +
# multiprocessing pool and ImageMagick's mogrify, with one kept colour and with a
# 65,536-row colour file. cli-bench.sh runs it last; run alone, it measures only these
# rows. Replaces the "Many small files" section of docs/benchmarks.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${RINDEL_CLI:-$root/build/cli/rindel-cli}
python=/usr/bin/python3 # Debian's, where python3-numpy is installed
runs=${SMALL_RUNS:-5}
count=${SMALL_COUNT:-10000}
jobs=$(nproc)
# On the disk, as cp writes: the folder's own changes are most of what a small file costs.
work=$(mktemp -d "${TMPDIR:-/tmp}/rindel-small-files-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir small out
"$python" "$root/bench/cli/make_small.py" "$count" 16 16 small keep65536.txt
echo 0,0,0 > keep1.txt
# From inside the folder, short names: one command line of hyperfine's holds them all
# (each argument is at most 128 KiB), and hyperfine -N runs no shell to expand a pattern.
cd small
inputs=$(echo *.bmp)

# The peers must give the same files before their times mean anything.
"$cli" fill --fill 255,0,255 --keep-file ../keep65536.txt -j "$jobs" --out-dir ../out $inputs
mkdir ../numpy
"$python" "$root/bench/cli/numpy_pool_fill.py" ../keep65536.txt 255,0,255 ../numpy "$jobs" $inputs
diff -r ../out ../numpy > /dev/null || { echo "NumPy pool: the files differ" >&2; exit 1; }
rm -rf ../out ../numpy && mkdir ../out ../magick
"$cli" fill --fill 255,0,255 --keep 0,0,0 -j "$jobs" --out-dir ../out $inputs
mogrify -path ../magick -fill '#FF00FF' +opaque '#000000' 00000.bmp
"$cli" convert ../magick/00000.bmp ../magick.bmp
cmp -s <(tail -c +55 ../out/00000.bmp) <(tail -c +55 ../magick.bmp) ||
  { echo "mogrify: the pixels differ" >&2; exit 1; }

fresh="find ../out -mindepth 1 -delete"
one=(--fill 255,0,255 --keep 0,0,0 --out-dir ../out)
many=(--fill 255,0,255 --keep-file ../keep65536.txt --out-dir ../out)
pool="$python $root/bench/cli/numpy_pool_fill.py"
hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json ../small1.json --prepare "$fresh" \
  -n small-j1 "$cli fill ${one[*]} -j 1 $inputs" \
  -n small-j2 "$cli fill ${one[*]} -j 2 $inputs" \
  -n small-j4 "$cli fill ${one[*]} -j 4 $inputs" \
  -n small-jall "$cli fill ${one[*]} -j $jobs $inputs" \
  -n small-cp "cp $inputs ../out" \
  -n small-numpy "$pool ../keep1.txt 255,0,255 ../out $jobs $inputs"
hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json ../small65536.json --prepare "$fresh" \
  -n small65536-j1 "$cli fill ${many[*]} -j 1 $inputs" \
  -n small65536-j2 "$cli fill ${many[*]} -j 2 $inputs" \
  -n small65536-j4 "$cli fill ${many[*]} -j 4 $inputs" \
  -n small65536-jall "$cli fill ${many[*]} -j $jobs $inputs" \
  -n small65536-numpy "$pool ../keep65536.txt 255,0,255 ../out $jobs $inputs"
# One process on one core, as mogrify works: a few runs say enough.
hyperfine -N --style basic --runs 3 --export-json ../smallmagick.json --prepare "$fresh" \
  -n small-mogrify "mogrify -path ../out -fill '#FF00FF' +opaque '#000000' $inputs"
cd ..

mkdir -p "$root/docs"
"$python" - "$root/docs/benchmarks.md" "$jobs" "$count" <<'PY'
import datetime, json, os, platform, re, statistics, sys
doc, jobs, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
med, cpu = {}, {}
for name in ("small1", "small65536", "smallmagick"):
    for r in json.load(open(name + ".json"))["results"]:
        med[r["command"]] = statistics.median(r["times"])
        cpu[r["command"]] = r["user"] + r["system"]
def ms(name): return "%.0f ms" % (med[name] * 1000)
lines = ["## Many small files", "",
         "%d 24-bit BMPs of 16 x 16 filled into a new folder on the disk (`bench/cli/small-files.sh`), medians of hyperfine;" % count,
         "the NumPy + multiprocessing pool runs %s processes; mogrify is one process. Machine: %s, %d cores; %s." % (jobs, platform.machine(), os.cpu_count(), datetime.date.today().isoformat()), "",
         "| Kept colours | -j 1 | -j 2 | -j 4 | -j %s | cp | NumPy pool | mogrify | -j 1 / -j %s (goal at least 3) | -j %s / cp (goal at most 2) |" % (jobs, jobs, jobs),
         "|---|---|---|---|---|---|---|---|---|---|"]
for title, key, magick in (("1", "small", "small-mogrify"), ("65,536", "small65536", None)):
    cp = med["small-cp"]
    lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %.2f | %.2f |" % (
        title, ms(key + "-j1"), ms(key + "-j2"), ms(key + "-j4"), ms(key + "-jall"), ms("small-cp"),
        ms(key + "-numpy"), ms(magick) if magick else "-", med[key + "-j1"] / med[key + "-jall"], med[key + "-jall"] / cp))
lines += ["", "CPU time of the same runs (user + system, means):", "",
          "| Kept colours | -j 1 | -j 2 | -j 4 | -j %s |" % jobs, "|---|---|---|---|---|"]
for title, key in (("1", "small"), ("65,536", "small65536")):
    lines.append("| %s | %s |" % (title, " | ".join("%.0f ms" % (cpu[key + j] * 1000) for j in ("-j1", "-j2", "-j4", "-jall"))))
lines.append("")
lines.append("The 65,536-row table beside one kept colour, at -j %s: %.2f (the table is compiled once per run, not per file)." % (
    jobs, med["small65536-jall"] / med["small-jall"]))
section = "\n".join(lines) + "\n"
text = open(doc).read() if os.path.exists(doc) else "# rindel-cli benchmarks\n"
pattern = re.compile(r"^## Many small files\n.*?(?=^## |\Z)", re.S | re.M)
text = pattern.sub(lambda m: section + "\n", text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
open(doc, "w").write(text)
print(section)
PY
