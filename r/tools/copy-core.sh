#!/bin/sh
# Copies the part of the core the package builds on from the project's src/
# into the package's src/core: the run without the store (the build's
# tallyfold_run target) and the map reading. The store (SQLite), the window
# and the programs stay out. The example inputs go to inst/extdata for the
# examples and tests. A file already up to date is left alone.
#
#   sh tools/copy-core.sh PROJECT PACKAGE
set -e
from="$1/src"
to="$2/src/core"

mkdir -p "$2/inst/extdata"
for f in suitability.asc occurrences.csv presences.csv areas.csv; do
  cmp -s "$1/examples/$f" "$2/inst/extdata/$f" || cp "$1/examples/$f" "$2/inst/extdata/$f"
done

# The files of the run without the store and of the map reading, as the
# project's build lists them for its targets (src/run-files.txt,
# src/map-reading-files.txt). The package links GDAL and calls the preparation
# in place (src/maps_in_process.cpp): the module's loading stays out.
wanted=$(cat "$from/run-files.txt" "$from/map-reading-files.txt" | grep -v '^#' | tr '\n' ' ')

changed=0
for f in $wanted; do
  mkdir -p "$to/$(dirname "$f")"
  if ! cmp -s "$from/$f" "$to/$f"; then
    cp "$from/$f" "$to/$f"
    changed=1
  fi
done
# What the core no longer has goes from the copy too.
for f in $(cd "$to" && find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||'); do
  case " $wanted " in
    *" $f "*) ;;
    *) rm -f "$to/$f"; changed=1 ;;
  esac
done
# make knows no header dependencies here: after any change every object is
# built again, the package's own included.
if [ "$changed" = 1 ]; then
  find "$2/src" -name '*.o' -exec rm -f {} +
fi
