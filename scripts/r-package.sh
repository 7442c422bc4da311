#!/usr/bin/env bash
# The R package in r/, made self-contained: its own files, the core's sources
# it builds on and the example inputs, in a folder of its own.
#
#   scripts/r-package.sh stage DIR   the package's folder DIR, ready for R CMD INSTALL
#   scripts/r-package.sh build DIR   stage, then R CMD build: DIR/tallyfold_<version>.tar.gz
#   scripts/r-package.sh check DIR   build, then R CMD check --as-cran --no-manual on the
#                                    tarball (the PDF manual needs LaTeX)
#   scripts/r-package.sh test BUILD  stage in BUILD/r-package, install into BUILD/r-library
#                                    and run the testthat suite against BUILD/tallyfold-run
#
# A stage that is already there is brought up to date: installing again
# compiles only what changed.
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd)"

stage() {
  local to="$1"
  mkdir -p "$to"
  (cd "$project/r" && find . -type f ! -path './src/core/*' ! -path './inst/extdata/*' ! -name '*.o' \
      ! -name '*.so' ! -name Makevars) | while read -r f; do
    mkdir -p "$to/$(dirname "$f")"
    cmp -s "$project/r/$f" "$to/$f" || cp -p "$project/r/$f" "$to/$f"
  done
  sh "$project/r/tools/copy-core.sh" "$project" "$to"
}

case "${1:-}" in
  stage)
    stage "$2"
    ;;
  build)
    stage "$2/tallyfold"
    (cd "$2" && MAKEFLAGS="-j${JOBS:-4}" R CMD build tallyfold)
    ;;
  check)
    mkdir -p "$2"
    # As the test's build: no debug information to strip afterwards.
    printf 'CXX20FLAGS = -O2\n' > "$2/r-makevars"
    export R_MAKEVARS_USER="$(cd "$2" && pwd)/r-makevars"
    "$0" build "$2"
    # Without the network the check cannot ask CRAN what it knows of the
    # package: those checks are left out rather than failed.
    (cd "$2" && MAKEFLAGS="-j${JOBS:-4}" _R_CHECK_CRAN_INCOMING_REMOTE_=false \
       R CMD check --as-cran --no-manual tallyfold_*.tar.gz)
    # Fails on every ERROR, WARNING and NOTE but the one no package can
    # help: without the network the check cannot verify the current time.
    log="$2/tallyfold.Rcheck/00check.log"
    status=$(grep '^Status:' "$log")
    case "$status" in
      "Status: OK") ;;
      "Status: 1 NOTE")
        grep -q '^\* checking for future file timestamps \.\.\. NOTE$' "$log" ||
          { echo "R CMD check --as-cran: $status, see $log" >&2; exit 1; } ;;
      *) echo "R CMD check --as-cran: $status, see $log" >&2; exit 1 ;;
    esac
    ;;
  test)
    build="$(cd "$2" && pwd)"
    stage "$build/r-package"
    mkdir -p "$build/r-library"
    # Without debug information the test's build takes a third less time.
    printf 'CXX20FLAGS = -O2\n' > "$build/r-makevars"
    R_MAKEVARS_USER="$build/r-makevars" MAKEFLAGS="-j${JOBS:-4}" \
      R CMD INSTALL --no-test-load --library="$build/r-library" "$build/r-package" \
      > "$build/r-install.log" 2>&1 || { cat "$build/r-install.log"; exit 1; }
    cd "$build/r-package/tests"
    TALLYFOLD_RUN="$build/tallyfold-run" R_LIBS="$build/r-library" Rscript testthat.R
    ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
