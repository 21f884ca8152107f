#!/usr/bin/env bash
# Signals rindel-cli at random moments while it fills a 192 MB picture in place, and
# checks after each run that the picture is either byte-equal to what it was or
# fully the result, and that nothing was left beside it. A second round gives the
# picture a second name, so that it is rewritten in place from a complete copy: there
# a run killed mid-rewrite leaves the picture part-way and must leave that copy, whole,
# beside it; any other file left is a stray.
#   bench/kill-test.sh [rindel-cli] [folder]
# KILLS, INTS and TERMS set how many runs get SIGKILL, SIGINT and SIGTERM; IN_PLACE_KILLS,
# IN_PLACE_INTS and IN_PLACE_TERMS the same for the second round. The folder should be
# on a disk, not tmpfs: that is where a stray file would cost the space.
set -euo pipefail

cli=$(realpath "${1:-build/cli/rindel-cli}")
base=${2:-$(dirname "$cli")/kill-test}
kills=${KILLS:-200}
ints=${INTS:-60}
terms=${TERMS:-60}
inPlaceKills=${IN_PLACE_KILLS:-40}
inPlaceInts=${IN_PLACE_INTS:-60}
inPlaceTerms=${IN_PLACE_TERMS:-60}

mkdir -p "$base"
base=$(realpath "$base")
work="$base/work"
keep="$base/kept"
rm -rf "$work" "$keep"
mkdir -p "$work" "$keep"
trap 'rm -rf "$work" "$keep"' EXIT
echo "folder $base ($(stat -f -c %T "$base"))"

# 8000 × 8000 at 24 bits: 192 MB of pixels, rows of several colours.
python3 - "$keep/original.bmp" <<'EOF'
import struct, sys
width = height = 8000
stride = width * 3
image = stride * height
header = b"BM" + struct.pack("<IHHI", 54 + image, 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, image, 2835, 2835, 0, 0)
rows = [bytes((x * 7 + y * 13) & 0xFF for x in range(stride)) for y in range(16)]
with open(sys.argv[1], "wb") as out:
    out.write(header)
    for y in range(height):
        out.write(rows[y % 16])
EOF

# Starts rindel-cli with SIGINT at its default: a script started in the background
# hands its programs SIGINT ignored, and rindel-cli rightly leaves it so.
# A plain command, not a function: in the background its pid is rindel-cli's own.
launch=(python3 -c 'import os, signal, sys
for s in (signal.SIGINT, signal.SIGPIPE, signal.SIGXFSZ):
    signal.signal(s, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])')

args=(fill --fill 1,2,3 --in-place)
# Painting every pixel takes --all where rindel-cli asks for it.
if "$cli" fill --help 2>&1 | grep -q -- '--all'; then args+=(--all); fi

cp "$keep/original.bmp" "$work/picture.bmp"
"$cli" "${args[@]}" "$work/picture.bmp"
mv "$work/picture.bmp" "$keep/result.bmp"
if cmp -s "$keep/original.bmp" "$keep/result.bmp"; then
  echo "the fill changed nothing: no way to tell old from new" >&2
  exit 1
fi

# Puts the original at picture.bmp, under a second name too in the second round.
fresh() {
  cp "$keep/original.bmp" "$work/picture.bmp"
  if [ "$names" -eq 2 ]; then ln "$work/picture.bmp" "$work/other.bmp"; fi
}

# The shortest of three unsignalled runs, as the runs go now (the page cache warms).
measure() {
  duration=
  for ((i = 0; i < 3; i++)); do
    fresh
    local start
    start=$(date +%s.%N)
    "${launch[@]}" "$cli" "${args[@]}" "$work/picture.bmp"
    duration=$(awk -v a="$start" -v b="$(date +%s.%N)" -v d="$duration" \
      'BEGIN { t = b - a; if (d != "" && d < t) t = d; printf "%.3f", t }')
    rm -f "$work/picture.bmp" "$work/other.bmp"
  done
}

# Runs `count` fills, each signalled with `signal` after a random delay.
run() {
  local signal=$1 count=$2
  [ "$count" -gt 0 ] || return 0
  local good=0 stray=0 old=0 new=0 finished=0 mixed=0 recoverable=0 strayOld=0 strayNew=0
  measure
  for ((i = 0; i < count; i++)); do
    fresh
    local delay
    delay=$(awk -v d="$duration" -v r="$RANDOM" 'BEGIN { printf "%.4f", d * r / 32767 }')
    "${launch[@]}" "$cli" "${args[@]}" "$work/picture.bmp" 2>/dev/null &
    local pid=$!
    sleep "$delay"
    kill -s "$signal" "$pid" 2>/dev/null || true
    local status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] && finished=$((finished + 1))

    # What is left beside the picture's names; a part-way picture must have its copy.
    local left strays
    left=$(find "$work" -mindepth 1 ! -name picture.bmp ! -name other.bmp)
    strays=$(printf '%s' "$left" | grep -c . || true)
    if cmp -s "$work/picture.bmp" "$keep/original.bmp"; then
      good=$((good + 1)) old=$((old + 1)) strayOld=$((strayOld + strays))
    elif cmp -s "$work/picture.bmp" "$keep/result.bmp"; then
      good=$((good + 1)) new=$((new + 1)) strayNew=$((strayNew + strays))
    else
      mixed=$((mixed + 1))
      local copy
      for copy in $left; do
        if cmp -s "$copy" "$keep/result.bmp"; then
          recoverable=$((recoverable + 1))
          left=$(printf '%s\n' "$left" | grep -vxF "$copy" || true)
          break
        fi
      done
    fi
    stray=$((stray + $(printf '%s' "$left" | grep -c . || true)))
    rm -rf "${work:?}"/* "$work"/.[!.]* 2>/dev/null || true
  done
  echo "$signal, $names name(s): original intact $good/$count, stray files $stray" \
    "(beside a picture as before $strayOld, beside one fully new $strayNew;" \
    "as before $old, fully new $new, of which finished before the signal $finished;" \
    "part-way $mixed, with the whole result kept beside it $recoverable;" \
    "signalled within ${duration} s, one run's time)"
}

# The shell's notices of each signalled job go; the figures stay.
names=1
run KILL "$kills" 2>/dev/null
run INT "$ints" 2>/dev/null
run TERM "$terms" 2>/dev/null
names=2
run KILL "$inPlaceKills" 2>/dev/null
run INT "$inPlaceInts" 2>/dev/null
run TERM "$inPlaceTerms" 2>/dev/null
