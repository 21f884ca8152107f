#!/usr/bin/env bash
# The .deb of the current build unpacks into a scratch root, its rindel-cli runs from
# there, and it depends on the Qt widgets library and the Japanese font.
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/rindel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single .deb"; ls "$work/out"; exit 1; }
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = rindel ] || { echo "package name"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "version $(dpkg-deb -f "$deb" Version)"; exit 1; }
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || { echo "section"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 fonts-noto-cjk; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || { echo "Depends lacks $needed: $depends"; exit 1; }
done
dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/Rindel usr/share/applications/rindel.desktop usr/share/man/man1/rindel-cli.1.gz \
            usr/share/icons/hicolor/scalable/apps/rindel.svg usr/share/icons/hicolor/48x48/apps/rindel.png; do
  [ -s "$work/root/$file" ] || { echo "the package lacks $file"; exit 1; }
done
printed=$("$work/root/usr/bin/rindel-cli" --version)
[ "$printed" = "rindel-cli $version" ] || { echo "--version printed: $printed"; exit 1; }
