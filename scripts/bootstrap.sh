#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, then configures and builds
# into build/. Safe to run again.
#
#   scripts/bootstrap.sh [--dev]
set -euo pipefail
cd "$(dirname "$0")/.."

# file: CPack's Debian generator reads the programs with it. help2man: the man
# pages, from each program's --help. The R packages build and test the R
# package in r/ (codetools for R CMD check's code analysis; knitr, rmarkdown
# and pandoc build its vignette; sf is one form of its records; devscripts'
# checkbashisms, tidy and qpdf are what R CMD check --as-cran looks for). Boost's
# rationals are the exact engine's test reference.
packages=(build-essential cmake pkg-config file libsqlite3-dev qt6-base-dev qt6-svg-dev
          libgdal-dev gdal-bin
          r-base-dev r-cran-rcpp r-cran-testthat r-cran-terra r-cran-codetools
          r-cran-knitr r-cran-rmarkdown r-cran-sf pandoc devscripts tidy qpdf
          libgtest-dev libgmock-dev libbenchmark-dev libboost-dev libcli11-dev xvfb xauth
          fonts-urw-base35 fonts-dejavu-core help2man)
# --dev adds the formatter and the linter (scripts/format.sh, scripts/tidy.sh).
if [ "${1:-}" = "--dev" ]; then
  packages+=(clang-format clang-tidy)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # On a machine just booted another install may hold the package manager's
  # lock: wait for it (up to ten minutes) instead of failing at once.
  wait_lock=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get "${wait_lock[@]}" update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYFOLD_WERROR=ON
cmake --build build -j "$(nproc)"
