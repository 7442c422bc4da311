#!/usr/bin/env bash
# Writes each program page's "Options" block in docs/ anew from the program's
# --help (the test manual_pages holds them to each other):
#
#   scripts/manual-options.sh [BUILD]     (default build/)
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$project/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# page: the command whose --help it shows
while read -r page command; do
  # shellcheck disable=SC2086 # the command's words
  QT_QPA_PLATFORM=offscreen $command > "$work/help"
  awk -v help="$work/help" '
    /^## Options$/ { options = 1 }
    options && /^```text$/ { print; while ((getline l < help) > 0) print l; skip = 1; next }
    skip && /^```$/ { skip = 0; options = 0 }
    !skip { print }
  ' "$project/docs/$page" > "$work/page"
  cp "$work/page" "$project/docs/$page"
done <<EOF_PAGES
tallyfold-run.md $build/tallyfold-run --help
manifest.md $build/tallyfold-run --manifest m.csv --help
tallyfold-prepare.md $build/tallyfold-prepare --help
tallyfold-merge-summaries.md $build/tallyfold-merge-summaries --help
window.md $build/tallyfold --help
EOF_PAGES
