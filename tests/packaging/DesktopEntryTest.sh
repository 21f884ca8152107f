#!/usr/bin/env bash
# The desktop entry validates and says what the menu needs to show and start Rindel.
set -euo pipefail
entry=$1
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate missing (desktop-file-utils)"; exit 1; }
out=$(desktop-file-validate "$entry" 2>&1) || { echo "$out"; exit 1; }
# Hints count as failures too: the entry should be clean.
[ -z "$out" ] || { echo "$out"; exit 1; }
for line in 'Name=Rindel' 'Comment[ja]=指定色以外を任意色で塗りつぶすツール' 'Exec=Rindel' \
            'Icon=rindel' 'Type=Application' 'Terminal=false' 'MimeType=image/bmp;image/x-bmp;' \
            'Categories=Graphics;2DGraphics;RasterGraphics;'; do
  grep -qxF "$line" "$entry" || { echo "missing: $line"; exit 1; }
done
