#!/usr/bin/env bash
# Runs every fuzz target in a fuzz build for the given seconds, seeded with the
# committed regression inputs (and, for the decoder, the BMP conformance corpus).
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
suite=${RINDEL_BMPSUITE_DIR:-$root/../shared/bmpsuite}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  subject=${name#fuzz_}
  corpus="$work/$subject"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/tests/data/fuzz/$subject" ] && seeds+=("$root/tests/data/fuzz/$subject")
  if [ "$subject" = bmp ] && [ -d "$suite" ]; then
    for d in g q b x; do [ -d "$suite/$d" ] && seeds+=("$suite/$d"); done
  fi
  echo "== $name for ${seconds}s"
  # Crashes land in the work folder; a crash fails the run.
  "$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -rss_limit_mb=4096 \
    -artifact_prefix="$work/" -print_final_stats=1 2>&1 | tail -n 25
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "$name failed (status $status); inputs kept:"
    ls -l "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
    for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -f "$f" ] && { echo "--- $f"; xxd "$f" | head -20; }
    done
    exit 1
  fi
done
