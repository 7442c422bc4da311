#!/usr/bin/env bash
# Makes the manual's pictures anew from a build, so that they show what the
# programs draw today:
#
#   scripts/make-pictures.sh [BUILD]     (default build/)
#
# docs/window.png and docs/window-from-a-map.png: the window and its "From a
# map…" dialog drawn offscreen with their start values (as a user named "user"
# would see them on Linux); docs/plot.png: tallyfold-run --plot on the example
# pair; docs/r-plot.png: plot() of the R package on the map example (needs the
# package installed in BUILD/r-library, as the r_package test installs it).
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$project/build}" && pwd)"
cd "$project"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

HOME=/home/user QT_QPA_PLATFORM=offscreen "$build/tools/tallyfold-docpictures" \
  --window docs/window.png --map-dialog docs/window-from-a-map.png \
  --map examples/suitability.asc --records examples/occurrences.csv 2>/dev/null

"$build/tallyfold-run" --presences examples/presences.csv --areas examples/areas.csv \
  --out "$work/results.csv" --coordinates "$work/coordinates.csv" --seed 1 --plot "$work/plot.png" >/dev/null 2>&1
mv "$work/plot.png" docs/plot.png

R_LIBS="$build/r-library" Rscript -e '
  suppressMessages(library(tallyfold))
  x <- partial_roc(model = terra::rast("examples/suitability.asc"),
                   occurrences = read.csv("examples/occurrences.csv"), seed = 1)
  png(commandArgs(TRUE)[1], width = 1400, height = 650, res = 120)
  plot(x)
  invisible(dev.off())' "$work/r-plot.png"
mv "$work/r-plot.png" docs/r-plot.png
echo "docs/window.png docs/window-from-a-map.png docs/plot.png docs/r-plot.png"
