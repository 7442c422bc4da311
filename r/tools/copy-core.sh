#!/bin/sh
# Copies the part of the core the package builds on from the project's src/
# into the package: the memory run, its summary, the class-table checks and
# the map preparation. The store (SQLite), the window and the programs stay
# out. A file already up to date is left alone, so a rebuild compiles only
# what changed.
#
#   sh tools/copy-core.sh PROJECT_SRC DESTINATION
set -e
from="$1"
to="$2"

# Every header of these folders but those of SQLite's own interface; the
# sources below them.
header_dirs="common import analysis store maps"
sources=$(cd "$from" && ls common/*.cpp import/*.cpp analysis/*.cpp maps/*.cpp store/StoreFiles.cpp |
  grep -v -e '^analysis/StoreEngine.cpp$' -e '^import/LoadCsvTable.cpp$' \
          -e '^maps/LoadMapModule.cpp$' -e '^maps/MapModule.cpp$' | tr '\n' ' ')

wanted=""
for d in $header_dirs; do
  for h in $(cd "$from" && ls "$d"/*.h); do
    grep -q '#include <sqlite3.h>' "$from/$h" || wanted="$wanted $h"
  done
done
wanted="$wanted $sources"

for f in $wanted; do
  mkdir -p "$to/$(dirname "$f")"
  cmp -s "$from/$f" "$to/$f" || cp "$from/$f" "$to/$f"
done
# What the core no longer has goes from the copy too.
for f in $(cd "$to" && find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||'); do
  case " $wanted " in
    *" $f "*) ;;
    *) rm -f "$to/$f" ;;
  esac
done
