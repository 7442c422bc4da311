#!/usr/bin/env bash
# Writes the figures of docs/benchmarks.md anew from bench/'s programs: every
# block between
#
#   <!-- bench: PROGRAM ARGS... -->
#   ...
#   <!-- /bench -->
#
# is replaced by what `BUILD/bench/PROGRAM ARGS...` prints, and the block
# between <!-- machine --> and <!-- /machine --> by the machine, the commit and
# the load average before and after. No figure of the page is typed by hand.
#
#   scripts/bench-page.sh [BUILD]     (default build/; takes tens of minutes)
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$project/build}" && pwd)"
page="${PAGE:-$project/docs/benchmarks.md}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
before="$(load)"
out="$work/page.md"
: > "$out"
skipping=0
while IFS= read -r line; do
  if [[ "$line" =~ ^'<!-- bench: '(.*)' -->'$ ]]; then
    command="${BASH_REMATCH[1]}"
    printf '%s\n```text\n' "$line" >> "$out"
    echo "bench-page: $command" >&2
    # shellcheck disable=SC2086 # the arguments are the page's, split as written
    (cd "$work" && "$build/bench/"$command) >> "$out" 2>/dev/null
    printf '```\n' >> "$out"
    skipping=1
  elif [[ "$line" == '<!-- machine -->' ]]; then
    printf '%s\n' "$line" >> "$out"
    skipping=1
  elif [[ "$line" == '<!-- /bench -->' || "$line" == '<!-- /machine -->' ]]; then
    skipping=0
    printf '%s\n' "$line" >> "$out"
  elif ((skipping == 0)); then
    printf '%s\n' "$line" >> "$out"
  fi
done < "$page"
after="$(load)"
cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
memory="$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
commit="$(git -C "$project" rev-parse --short HEAD)"
{
  echo "Measured on $(date -u +%Y-%m-%d) at commit $commit: $cpu, $(nproc) cores, $memory;"
  echo "load average (1, 5, 15 minutes) $before before and $after after."
} > "$work/machine"
# The machine's lines go where the marker is.
awk -v file="$work/machine" '
  { print }
  $0 == "<!-- machine -->" { while ((getline l < file) > 0) print l }
' "$out" > "$page"
echo "bench-page: $page" >&2
