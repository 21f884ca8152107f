#!/usr/bin/env bash
# The build refuses a layer that links Qt under the windows, or links a layer not under
# it, however late or indirectly the link is added.
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$source/core" "$source/files" "$source/formats" "$source/runners" "$source/scripts" "$work/"

configure() { # $1: lines appended to the top-level file
  cp "$source/CMakeLists.txt" "$work/CMakeLists.txt"
  printf '%s\n' "$1" >>"$work/CMakeLists.txt"
  rm -rf "$work/build"
  cmake -S "$work" -B "$work/build" -DRINDEL_TESTS=OFF -DRINDEL_BENCH=OFF -DRINDEL_CLI=OFF \
    -DRINDEL_UI=OFF -DRINDEL_PYTHON=OFF >"$work/log" 2>&1
}

status=0
configure "" || { echo "the plain layers do not configure:"; cat "$work/log"; exit 1; }

qt='find_package(Qt6 REQUIRED COMPONENTS Widgets)'
# lines appended | what the refusal must say
cases=(
  "$qt
target_link_libraries(rindel_core PRIVATE Qt6::Widgets)|rindel_core must not link Qt"
  "$qt
add_library(rindel_between INTERFACE)
target_link_libraries(rindel_between INTERFACE Qt6::Core)
target_link_libraries(rindel_core PUBLIC rindel_between)|rindel_core must not link Qt"
  "$qt
target_link_libraries(rindel_runners PRIVATE Qt6::Core)|rindel_runners must not link Qt"
  "target_link_libraries(rindel_files PUBLIC rindel_formats)|rindel_files must not link rindel_formats: files/ stands on rindel_core only"
  "add_library(rindel_between INTERFACE)
target_link_libraries(rindel_between INTERFACE rindel_runners)
target_link_libraries(rindel_core PRIVATE rindel_between)|rindel_core must not link rindel_runners"
)
for entry in "${cases[@]}"; do
  lines=${entry%|*}
  expected=${entry##*|}
  if configure "$lines"; then
    echo "configured although:"; echo "$lines"; status=1
  # CMake wraps its messages: compare with the lines joined.
  elif ! tr -s ' \n' '  ' <"$work/log" | grep -qF "$expected"; then
    echo "failed, but without \"$expected\":"; cat "$work/log"; status=1
  fi
done
exit $status
