#!/usr/bin/env bash
# Rindel --help and --version answer without a display, on standard output, with status
# 0; an unknown option is refused with status 2 before any window is made.
set -uo pipefail
program=$1
version=$2
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@"; }

for option in --help -h; do
  out=$(run "$option" 2>/dev/null) || { echo "$option: status $?"; exit 1; }
  grep -qF '使い方：Rindel [ファイル...]' <<<"$out" || { echo "$option: no usage line: $out"; exit 1; }
  grep -qxF '読める形式：BMP、PNG、GIF、WebP、TIFF、JPEG' <<<"$out" || { echo "$option: no formats line: $out"; exit 1; }
done
out=$(run --version 2>/dev/null) || { echo "--version: status $?"; exit 1; }
[ "$out" = "Rindel バージョン $version" ] || { echo "--version printed: $out"; exit 1; }

# Refused on the offscreen platform, so that no display is needed to be refused.
err=$(QT_QPA_PLATFORM=offscreen "$program" --no-such-option 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || { echo "unknown option: status $status"; exit 1; }
grep -qF '不明なオプションです：--no-such-option' <<<"$err" || { echo "unknown option said: $err"; exit 1; }
