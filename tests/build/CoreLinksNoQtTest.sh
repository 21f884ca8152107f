#!/usr/bin/env bash
# The build refuses a core that links Qt, however late or indirectly the link is added.
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$source/core" "$source/files" "$source/formats" "$source/runners" "$work/"

configure() { # $1: lines appended to the top-level file
  cp "$source/CMakeLists.txt" "$work/CMakeLists.txt"
  printf '%s\n' "$1" >>"$work/CMakeLists.txt"
  rm -rf "$work/build"
  cmake -S "$work" -B "$work/build" -DRINDEL_TESTS=OFF -DRINDEL_BENCH=OFF -DRINDEL_CLI=OFF \
    -DRINDEL_UI=OFF >"$work/log" 2>&1
}

status=0
configure "" || { echo "the plain core does not configure:"; cat "$work/log"; exit 1; }

qt='find_package(Qt6 REQUIRED COMPONENTS Widgets)'
cases=(
  "$qt
target_link_libraries(rindel_core PRIVATE Qt6::Widgets)"
  "$qt
add_library(rindel_between INTERFACE)
target_link_libraries(rindel_between INTERFACE Qt6::Core)
target_link_libraries(rindel_core PUBLIC rindel_between)"
)
for lines in "${cases[@]}"; do
  if configure "$lines"; then
    echo "configured although the core links Qt:"; echo "$lines"; status=1
  elif ! grep -q "rindel_core must not link Qt" "$work/log"; then
    echo "failed, but not for the core's links:"; cat "$work/log"; status=1
  fi
done
exit $status
