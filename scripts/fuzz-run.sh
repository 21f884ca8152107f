#!/usr/bin/env bash
# Runs every fuzz target in a fuzz build for the given seconds, seeded with the
# committed regression inputs (and, for the decoders, the BMP and PNG conformance
# corpora; the dispatch by content gets both).
# Every input that crashed, leaked, timed out or ran out of memory is kept in
# fuzz-crashes/ at the project's root (or $RINDEL_FUZZ_CRASHES), its path printed on a
# line of its own, and the run fails once every target has had its turn.
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
suite=${RINDEL_BMPSUITE_DIR:-$root/../shared/bmpsuite}
pngsuite=${RINDEL_PNGSUITE_DIR:-$root/../shared/pngsuite}
crashes=${RINDEL_FUZZ_CRASHES:-$root/fuzz-crashes}
mkdir -p "$crashes" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

failed=0
targets=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  targets=$((targets + 1))
  name=$(basename "$target")
  subject=${name#fuzz_}
  corpus="$work/$subject"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/tests/data/fuzz/$subject" ] && seeds+=("$root/tests/data/fuzz/$subject")
  if { [ "$subject" = bmp ] || [ "$subject" = sniff ] || [ "$subject" = picturecolours ] ||
    [ "$subject" = rowreading ] || [ "$subject" = picturehead ]; } &&
    [ -d "$suite" ]; then
    for d in g q b x; do [ -d "$suite/$d" ] && seeds+=("$suite/$d"); done
  fi
  { [ "$subject" = png ] || [ "$subject" = sniff ] || [ "$subject" = picturecolours ] ||
    [ "$subject" = rowreading ] || [ "$subject" = picturehead ]; } &&
    [ -d "$pngsuite/png" ] &&
    seeds+=("$pngsuite/png")
  echo "== $name for ${seconds}s"
  # The inputs go straight to the folder that outlives this script.
  before="$work/$name.before"
  ls -1 "$crashes" >"$before"
  "$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -rss_limit_mb=4096 \
    -artifact_prefix="$crashes/$name-" -print_final_stats=1 >"$work/$name.log" 2>&1
  status=$?
  tail -n 25 "$work/$name.log"
  [ "$status" -eq 0 ] && continue
  failed=1
  echo "$name failed (status $status); inputs kept:"
  kept=$(ls -1 "$crashes" | grep -vxF -f "$before")
  if [ -z "$kept" ]; then
    echo "(none written; the log above says why)"
    continue
  fi
  while IFS= read -r file; do echo "$crashes/$file"; done <<<"$kept"
  while IFS= read -r file; do
    echo "--- $crashes/$file"
    od -A x -t x1z "$crashes/$file" | head -20
  done <<<"$kept"
done
if [ "$targets" -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz"
  exit 1
fi
exit "$failed"
