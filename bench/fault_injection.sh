#!/usr/bin/env bash
# Short memory and a full disk, tried again and again at random, against the
# built programs and the R package. Every try is a child process; the kit
# counts how each ended and stops at the first that breaks a rule:
#
#   memory  a run under an address-space limit (ulimit -v) of 30 MB to 2 GB,
#           drawn log-uniform, on 1,000,000 classes of one cell and 500
#           presences: the single run (every core, or --threads 1), the
#           manifest (every core, or --threads 1) and R's partial_roc(). No
#           try may end by a signal or say "bad_alloc"; one that fails says
#           "Not enough memory"; one that finishes writes the bytes of a run
#           without a limit.
#   disk    a run with --coordinates (memory engine on 1 or 4 threads, store
#           engine, or the manifest) on a 4 MiB tmpfs that another process
#           fills at a random moment: a try that fails exits with 1 and
#           leaves the results and coordinates files ending on one whole pass
#           (the same bytes as a run on a roomy disk, up to that pass), or no
#           file. Needs root for the mount; skipped otherwise.
#
#   bench/fault_injection.sh BUILD [memory-tries] [disk-tries]
#
# BUILD is the build folder (tallyfold-run, and r-library for R once the
# r_package test has installed it there).
set -uo pipefail
build="$(cd "${1:?the build folder}" && pwd)"
memory_tries="${2:-40}"
disk_tries="${3:-40}"
run="$build/tallyfold-run"
work="$(mktemp -d /tmp/tallyfold-faults-XXXXXX)"
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
RANDOM=$$
fail() {
  echo "BROKEN: $*" >&2
  exit 1
}

# The inputs of both halves.
awk 'BEGIN { print "Class,Pixels"; for (c = 1; c <= 1000000; c++) print c ",1" }' > "$work/big-areas.csv"
awk 'BEGIN { print "Id,Value"; for (p = 1; p <= 500; p++) print p "," int((p * 1999.7) % 1000000) + 1 }' \
  > "$work/big-points.csv"
awk 'BEGIN { print "Class,Pixels"; for (c = 1; c <= 1000; c++) print c ",10" }' > "$work/areas.csv"
awk 'BEGIN { print "Id,Value"; for (p = 1; p <= 20; p++) print p "," (p <= 18 ? 1000 : 1) }' > "$work/points.csv"
printf 'name,presences,areas\nm,%s,%s\n' "$work/big-points.csv" "$work/big-areas.csv" > "$work/big-models.csv"
printf 'name,presences,areas\nm,%s,%s\n' "$work/points.csv" "$work/areas.csv" > "$work/models.csv"
cat > "$work/run.R" <<'EOF'
suppressMessages(library(tallyfold))
cat("package loaded\n")
end <- tryCatch({
  areas <- read.csv(commandArgs(TRUE)[1])
  points <- read.csv(commandArgs(TRUE)[2])
  partial_roc(presences = points$Value, areas = data.frame(class = areas$Class, pixels = areas$Pixels),
              iterations = 20, seed = 3)
  "done"
}, error = function(e) conditionMessage(e))
cat(end, "\n")
cat("R goes on\n")
EOF

# ---- memory
"$run" --presences "$work/big-points.csv" --areas "$work/big-areas.csv" --out "$work/reference.csv" \
  --iterations 20 --seed 3 --threads 1 >/dev/null 2>&1 || fail "the reference run"
declare -A ends=()
for ((try = 1; try <= memory_tries; try++)); do
  # Log-uniform from 30 MB to 2 GB, in KiB.
  limit=$(awk -v r="$RANDOM" 'BEGIN { printf "%d", 30000 * exp(log(2000000 / 30000) * r / 32767) }')
  front=$((RANDOM % 5))
  out="$work/m$try"
  rm -rf "$out" "$out.csv"
  case $front in
    0 | 1)
      threads=(); [ $front = 1 ] && threads=(--threads 1)
      (ulimit -v "$limit"; exec "$run" --presences "$work/big-points.csv" --areas "$work/big-areas.csv" \
        --out "$out.csv" --iterations 20 --seed 3 "${threads[@]}") > "$out.log" 2>&1
      status=$?
      name="single/${threads[1]:-cores}"
      ;;
    2 | 3)
      threads=(); [ $front = 3 ] && threads=(--threads 1)
      (ulimit -v "$limit"; exec "$run" --manifest "$work/big-models.csv" --out-dir "$out" --iterations 20 \
        --seed 3 "${threads[@]}") > "$out.log" 2>&1
      status=$?
      [ -f "$out/summary.csv" ] && cat "$out/summary.csv" >> "$out.log"
      name="manifest/${threads[1]:-cores}"
      ;;
    4)
      if [ ! -d "$build/r-library/tallyfold" ]; then
        try=$((try - 1))
        continue
      fi
      (ulimit -v "$limit"; R_LIBS="$build/r-library" exec Rscript --vanilla "$work/run.R" "$work/big-areas.csv" \
        "$work/big-points.csv") > "$out.log" 2>&1
      status=$?
      name="R"
      ;;
  esac
  # R that cannot start under the limit (it may crash doing so) says nothing
  # of the package.
  if [ "$name" = R ] && ! grep -q "package loaded" "$out.log"; then
    ends["R: R did not start"]=$((${ends["R: R did not start"]:-0} + 1))
    continue
  fi
  [ "$status" -ge 128 ] && fail "$name at $limit KiB ended by signal $((status - 128)): $(tail -3 "$out.log")"
  grep -q "bad_alloc" "$out.log" && fail "$name at $limit KiB: $(grep bad_alloc "$out.log")"
  if [ "$name" = R ]; then
    grep -q "R goes on" "$out.log" || fail "R at $limit KiB did not go on: $(tail -3 "$out.log")"
    result=$(sed -n 2p "$out.log" | cut -c1-26)
  elif [ "$status" = 0 ]; then
    if [ "${name%/*}" = single ]; then
      cmp -s "$out.csv" "$work/reference.csv" || fail "$name at $limit KiB finished with other bytes"
    fi
    result="done$(grep -q 'goes on with fewer' "$out.log" && echo ' on fewer threads')"
  else
    grep -q "Not enough memory\|out of memory\|cannot allocate" "$out.log" ||
      fail "$name at $limit KiB exited $status without a memory message: $(tail -3 "$out.log")"
    result="short of memory"
  fi
  ends["$name: $result"]=$((${ends["$name: $result"]:-0} + 1))
done
echo "memory: $memory_tries tries"
for key in "${!ends[@]}"; do echo "  ${ends[$key]}  $key"; done | sort -k2

# ---- disk
if [ "$(id -u)" != 0 ] || ! mkdir -p "$work/fs" || ! mount -t tmpfs -o size=4m tmpfs "$work/fs" 2>/dev/null; then
  echo "disk: skipped (no tmpfs mount without root)"
  exit 0
fi
mounted="$work/fs"
"$run" --presences "$work/points.csv" --areas "$work/areas.csv" --out "$work/whole.res" \
  --coordinates "$work/whole.coord" --iterations 200 --seed 5 >/dev/null 2>&1 || fail "the roomy run"
# Whole: the results file is the roomy one's first lines, the coordinates file
# its blocks up to the same pass.
check_whole() {
  local res="$1" coord="$2" what="$3"
  [ ! -e "$res" ] && [ ! -e "$coord" ] && return 0
  local size lines pass next
  size=$(stat -c %s "$res")
  cmp -s -n "$size" "$res" "$work/whole.res" || fail "$what: the results file is not the roomy run's start"
  [ "$size" -gt 0 ] && [ "$(tail -c 2 "$res" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    fail "$what: the results file does not end with a whole line"
  lines=$(wc -l < "$res")
  pass=$((lines - 2))
  next=$(grep -b "^IterationNo" "$work/whole.coord" | sed -n "$((pass + 2))p" | cut -d: -f1)
  [ -z "$next" ] && next=$(stat -c %s "$work/whole.coord")
  [ "$(stat -c %s "$coord")" = "$next" ] && cmp -s -n "$next" "$coord" "$work/whole.coord" ||
    fail "$what: the coordinates file does not end with pass $pass"
}
declare -A disk=()
for ((try = 1; try <= disk_tries; try++)); do
  rm -rf "$work/fs/"* "$work/fs/".[!.]* 2>/dev/null
  kind=$((RANDOM % 4))
  # Another program takes 3.2 to 4.0 MiB of the 4 at a random moment.
  fill=$((3300 + RANDOM % 800))
  # Late enough for the check before the run to pass, mostly: the store
  # engine and the manifest start slower.
  span=(0.012 0.012 0.15 0.06)
  delay=$(awk -v r="$RANDOM" -v s="${span[$kind]}" 'BEGIN { printf "%.4f", s * r / 32767 }')
  (sleep "$delay"; dd if=/dev/zero of="$work/fs/filler" bs=1k count="$fill" 2>/dev/null) &
  filler=$!
  case $kind in
    0 | 1 | 2)
      engine=(--threads 1)
      [ $kind = 1 ] && engine=(--threads 4)
      [ $kind = 2 ] && engine=(--engine store)
      "$run" --presences "$work/points.csv" --areas "$work/areas.csv" --out "$work/fs/res.csv" \
        --coordinates "$work/fs/coord.csv" --iterations 200 --seed 5 "${engine[@]}" > "$work/d.log" 2>&1
      status=$?
      name="single ${engine[*]}"
      ;;
    3)
      "$run" --manifest "$work/models.csv" --out-dir "$work/fs/out" --coordinates --iterations 200 \
        > "$work/d.log" 2>&1
      status=$?
      name="manifest"
      ;;
  esac
  wait "$filler"
  [ "$status" -ge 128 ] && fail "$name ended by signal $((status - 128))"
  if [ $kind = 3 ]; then
    # The manifest's seed is its own: its files are whole when they hold as
    # many results lines as blocks, each line ended.
    for res in "$work/fs/out/"*.results.csv; do
      [ -e "$res" ] || continue
      coord="${res%.results.csv}.coordinates.csv"
      [ "$(grep -c '^IterationNo,' "$res")" = 1 ] && [ "$(($(wc -l < "$res") - 1))" = "$(grep -c '^IterationNo, ' "$coord")" ] ||
        fail "manifest: $res and its coordinates differ in passes"
    done
    ls -a "$work/fs/out" 2>/dev/null | grep -q "\.part" && fail "manifest: a part file is left"
  else
    check_whole "$work/fs/res.csv" "$work/fs/coord.csv" "$name"
  fi
  if [ "$status" = 0 ]; then
    result="done"
  elif grep -q "would need" "$work/d.log"; then
    result="refused before the run"
  elif grep -q "end at pass" "$work/d.log"; then
    result="cut back to a whole pass"
  else
    result="failed, files whole or none"
  fi
  [ "$status" = 0 ] || [ "$status" = 1 ] || fail "$name exited $status"
  disk["$name: $result"]=$((${disk["$name: $result"]:-0} + 1))
done
echo "disk: $disk_tries tries"
for key in "${!disk[@]}"; do echo "  ${disk[$key]}  $key"; done | sort -k2
