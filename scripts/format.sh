#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the tree's .clang-format.
#
#   scripts/format.sh            format every tracked source in place
#   scripts/format.sh FILE...    format only these
#   scripts/format.sh --check    change nothing; list the files that would
#                                change and exit 1 if there are any
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "format.sh: clang-format is not installed (Debian package clang-format)" >&2
  exit 2
fi

check=false
if [ "${1:-}" = "--check" ]; then
  check=true
  shift
fi
if (($#)); then
  files=("$@")
else
  # RcppExports.cpp is written by Rcpp::compileAttributes, as Rcpp writes it.
  mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v -e '^tests/layering/' -e '^r/src/RcppExports.cpp$')
fi

if $check; then
  unformatted=()
  for f in "${files[@]}"; do
    "$format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
  done
  if ((${#unformatted[@]})); then
    printf '%s\n' "${unformatted[@]}"
    exit 1
  fi
  exit 0
fi
"$format" --style=file -i "${files[@]}"
