#!/usr/bin/env bash
# cmake --install puts the module where Debian's interpreter finds its packages, under
# the prefix, and the installed copy works on its own: no build tree on the path.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
site="$prefix/lib/python3/dist-packages"
for file in rindel/__init__.py rindel/__init__.pyi rindel/py.typed rindel/dask/__init__.py \
            rindel/dask/__main__.py share; do
  [ "$file" = share ] && file=../../../share/doc/rindel/python.md
  [ -e "$site/$file" ] || { echo "missing: $file"; exit 1; }
done
cd "$prefix"
env -u PYTHONPATH PYTHONPATH="$site" /usr/bin/python3 -c '
import numpy, rindel, rindel.dask
assert rindel.__file__.startswith("'"$site"'"), rindel.__file__
image = numpy.zeros((2, 3, 3), numpy.uint8)
assert (rindel.fill(image, rindel.Table([(1, 1, 1)]), (9, 9, 9)) == 9).all()
'
env -u PYTHONPATH PYTHONPATH="$site" /usr/bin/python3 -m rindel.dask --help >/dev/null
