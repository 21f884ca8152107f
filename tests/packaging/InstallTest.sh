#!/usr/bin/env bash
# cmake --install into a scratch prefix puts down the programs, the menu entry, the icons
# and the man page where a desktop looks for them.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(bin/Rindel bin/rindel-cli share/applications/rindel.desktop
          share/icons/hicolor/scalable/apps/rindel.svg share/man/man1/rindel-cli.1.gz)
for size in 16 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/rindel.png")
done
status=0
for file in "${expected[@]}"; do
  [ -s "$prefix/$file" ] || { echo "missing: $file"; status=1; }
done
for program in bin/Rindel bin/rindel-cli; do
  [ -x "$prefix/$program" ] || { echo "not executable: $program"; status=1; }
done
# Each PNG really is a picture of its own size, not a copy of one size.
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/rindel.png"
  [ -s "$png" ] || continue
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width $height" = "$size $size" ] || { echo "$png is ${width}x$height"; status=1; }
done
gzip -t "$prefix/share/man/man1/rindel-cli.1.gz" || status=1
"$prefix/bin/rindel-cli" --version >/dev/null || { echo "installed rindel-cli does not run"; status=1; }
exit $status
