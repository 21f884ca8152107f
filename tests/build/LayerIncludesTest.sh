#!/usr/bin/env bash
# The build refuses, naming the file and line, an include that reaches a layer not
# under its own, Qt under the windows, and includes that go round in a circle; and it
# refuses them before the layer is compiled.
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of what the check reads, so that a planted include touches no real file.
for folder in core files formats runners cli python ui app scripts; do
  if [ -d "$source/$folder" ]; then cp -r "$source/$folder" "$work/"; fi
done
cp "$source/CMakeLists.txt" "$work/"
cmake -S "$work" -B "$work/build" -DRINDEL_TESTS=OFF -DRINDEL_BENCH=OFF -DRINDEL_CLI=OFF \
  -DRINDEL_UI=OFF -DRINDEL_PYTHON=OFF >"$work/log" 2>&1 ||
  { echo "the copy does not configure:"; cat "$work/log"; exit 1; }
if ! cmake --build "$work/build" --target rindel_layer_includes >"$work/log" 2>&1; then
  echo "the layers as they are fail the check:"; cat "$work/log"; exit 1
fi

status=0
# file | line planted as its second line | what the failed build must say
cases=(
  'core/Bitmap.cpp|#include "formats/BmpReader.h"|core/Bitmap.cpp:2: core/ may not include "formats/BmpReader.h"'
  'files/SafeFile.cpp|#include "runners/BatchRun.h"|files/SafeFile.cpp:2: files/ may not include "runners/BatchRun.h"'
  'formats/PngRead.cpp|#include "ui/Zoom.h"|formats/PngRead.cpp:2: formats/ may not include "ui/Zoom.h"'
  'runners/BatchRun.cpp|#include "cli/Streams.h"|runners/BatchRun.cpp:2: runners/ may not include "cli/Streams.h"'
  'runners/BatchRun.cpp|#include "support/TempDir.h"|runners/BatchRun.cpp:2: runners/ may not include "support/TempDir.h"'
  'ui/document/Document.cpp|#include "ui/platform/Style.h"|ui/document/Document.cpp:2: ui/document/ may not include "ui/platform/Style.h"'
  'ui/uMain.cpp|#include "cli/Commands.h"|ui/uMain.cpp:2: ui/ may not include "cli/Commands.h"'
  'formats/PngRead.cpp|#include <QImage>|formats/PngRead.cpp:2: formats/ is under the windows and may not include Qt'"'"'s <QImage>'
  'ui/document/Document.cpp|#include <QtCore/QString>|ui/document/Document.cpp:2: ui/document/ is under the windows'
  'core/Rgb.h|#include "core/ColourText.h"|include circle among core/ColourText, core/Messages, core/Rgb: core/'
  'formats/Codecs.h|#include "formats/FormatTable.h"|include circle among formats/Codecs, formats/FormatTable: formats/Codecs.h:2 includes formats/FormatTable'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  cp "$work/$file" "$work/kept"
  sed -i "1a $line" "$work/$file"
  # The layer's own library: the check must stop it before anything is compiled.
  if cmake --build "$work/build" --target rindel_core >"$work/log" 2>&1; then
    echo "built although $file includes $line"; status=1
  elif ! grep -qF -- "$expected" "$work/log"; then
    echo "failed, but without \"$expected\":"; cat "$work/log"; status=1
  elif grep -q "Building CXX" "$work/log"; then
    echo "compiled before refusing $file's $line:"; cat "$work/log"; status=1
  fi
  mv "$work/kept" "$work/$file"
done

exit $status
