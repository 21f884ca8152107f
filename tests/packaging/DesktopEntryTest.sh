#!/usr/bin/env bash
# The desktop entry validates and says what the menu needs to show and start Rindel, and
# what a file manager needs to offer "Rindel で開く" for every picture format it reads.
set -euo pipefail
entry=$1
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate missing (desktop-file-utils)"; exit 1; }
out=$(desktop-file-validate "$entry" 2>&1) || { echo "$out"; exit 1; }
# Hints count as failures too: the entry should be clean.
[ -z "$out" ] || { echo "$out"; exit 1; }
# %F: the files chosen, as local paths, all in one start, so several open as a batch.
for line in 'Name=Rindel' 'Comment[ja]=指定色以外を任意色で塗りつぶすツール' 'Exec=Rindel %F' \
            'Icon=rindel' 'Type=Application' 'Terminal=false' \
            'MimeType=image/png;image/gif;image/webp;image/tiff;image/jpeg;image/bmp;' \
            'Categories=Graphics;2DGraphics;RasterGraphics;'; do
  grep -qxF "$line" "$entry" || { echo "missing: $line"; exit 1; }
done
[ "$(grep -c '^Exec=' "$entry")" -eq 1 ] || { echo "more than one Exec line"; exit 1; }
# A type the MIME database does not know is never matched by a file manager.
types=/usr/share/mime/types
if [ -r "$types" ]; then
  IFS=';' read -ra listed <<<"$(sed -n 's/^MimeType=//p' "$entry")"
  for type in "${listed[@]}"; do
    grep -qxF "$type" "$types" || { echo "unknown MIME type: $type"; exit 1; }
  done
fi
