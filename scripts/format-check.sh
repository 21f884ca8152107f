#!/usr/bin/env bash
# Fails when a C++ file is not as clang-format (.clang-format) would write it: every
# tracked file, or with a commit given, those changed since it.
set -euo pipefail
cd "$(dirname "$0")/.."
base="${1:-}"
if [ -n "$base" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
[ ${#files[@]} -eq 0 ] && exit 0
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "Not formatted as .clang-format says; run: clang-format -i <file>" >&2
  exit 1
fi
