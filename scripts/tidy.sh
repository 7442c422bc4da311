#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over the C++ sources, using the
# compile commands of a configured build folder (default build/).
#
#   scripts/tidy.sh [-b BUILD] [-j JOBS] [FILE...]
#
# JOBS: files checked at once (default: the cores, at most 8).
# Exits 1 when clang-tidy has anything to say.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
while (($#)); do
  case "$1" in
    -b) build=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    *) break ;;
  esac
done
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [ -z "$tidy" ]; then
  echo "tidy.sh: clang-tidy is not installed (Debian package clang-tidy)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy.sh: no $build/compile_commands.json; configure the build first" >&2
  exit 2
fi
if (($#)); then
  files=("$@")
else
  # The R package's sources are built by R, so the build's compile commands
  # do not know them.
  mapfile -t files < <(git ls-files '*.cpp' | grep -v -e '^tests/layering/' -e '^r/')
fi
report=$(printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet 2>/dev/null || true)
if grep -q 'warning:\|error:' <<<"$report"; then
  printf '%s\n' "$report"
  exit 1
fi
