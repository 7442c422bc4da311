#!/bin/sh
# Copies the part of the core the package builds on from the project's src/
# into the package's src/core: the memory run, its summary and the map
# preparation, and of the many-model layer the manifest, the summary line, the
# models' seeds and the selection. The store (SQLite), the window and the
# programs stay out. The
# example inputs go to inst/extdata for the examples and tests. A file already
# up to date is left alone.
#
#   sh tools/copy-core.sh PROJECT PACKAGE
set -e
from="$1/src"
to="$2/src/core"

mkdir -p "$2/inst/extdata"
for f in suitability.asc occurrences.csv presences.csv areas.csv; do
  cmp -s "$1/examples/$f" "$2/inst/extdata/$f" || cp "$1/examples/$f" "$2/inst/extdata/$f"
done

# Every header of these folders but those of SQLite's own interface; the
# sources below them.
header_dirs="common import analysis store maps"
# The window's engine writes the store: it stays out with the store engine.
# The programs load GDAL as a module; the package links it and calls the
# preparation in place (src/maps_in_process.cpp), so the module's loading
# stays out.
sources=$(cd "$from" && ls common/*.cpp import/*.cpp analysis/*.cpp maps/*.cpp store/StoreFiles.cpp |
  grep -v -e '^analysis/StoreEngine.cpp$' -e '^analysis/StoredMemoryEngine.cpp$' \
          -e '^import/LoadCsvTable.cpp$' -e '^common/LoadModule.cpp$' -e '^maps/LoadMapModule.cpp$' -e '^maps/MapModule.cpp$' | tr '\n' ' ')
models="models/Manifest models/ModelSeed models/Selection models/SummaryTable"
for m in $models; do sources="$sources $m.cpp $m.h"; done

wanted=""
for d in $header_dirs; do
  for h in $(cd "$from" && ls "$d"/*.h); do
    grep -q '#include <sqlite3.h>' "$from/$h" || wanted="$wanted $h"
  done
done
wanted="$wanted $sources"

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
