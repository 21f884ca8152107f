#!/usr/bin/env bash
# Installs the missing Debian packages of the given groups of debian-packages.txt
# (default: build). As root it runs apt-get; otherwise it prints the one command
# to run and fails.
set -euo pipefail
list="$(dirname "$0")/../debian-packages.txt"
groups=("${@:-build}")
missing=()
while read -r pkg group _; do
  [ -n "${pkg:-}" ] && [ "${pkg:0:1}" != "#" ] || continue
  [[ " ${groups[*]} " == *" ${group:-build} "* ]] || continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < "$list"
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Run:"
  echo "  sudo apt-get install ${missing[*]}"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
