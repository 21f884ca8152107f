#!/usr/bin/env bash
# The man page renders without a single warning, and names every option the program has.
set -euo pipefail
page=$1
cli=$2
command -v groff >/dev/null || { echo "groff missing (groff-base)"; exit 1; }
warnings=$(LC_ALL=C.UTF-8 groff -k -Tutf8 -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1)
grep -q 'rindel-cli' <<<"$rendered" || { echo "man -l shows no page"; exit 1; }
# Every long option of the help, so the page cannot fall behind the program.
options=$("$cli" --help; "$cli" fill --help) || true
grep -q -- '--fill' <<<"$options" || { echo "no help from $cli"; exit 1; }
for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$options" | sort -u); do
  grep -qF -- "$option" <<<"$rendered" || { echo "the page lacks $option"; exit 1; }
done
# The page's header carries the version the program prints.
version=$("$cli" --version)
grep -q "^\.TH RINDEL-CLI 1 \"[^\"]*\" \"$version\"" "$page" || { echo "the page is not for $version"; exit 1; }
