#!/usr/bin/env bash
# Times --check against the conversion of the same export, and takes the peak memory of the
# check, the plain conversion, --transaction --extended-insert and --create-table, on generated
# UTF-8 exports of both shapes ("books" and "catalogue", as bench/convert.sh makes them).
# Usage: bench/check.sh [BUILD_DIR] [RUNS] [SIZE]   (needs about 2 × SIZE × 2 free in $TMPDIR)
# Whole runs, page cache warm, in pairs that take turns going first; the script is written to a
# new file in $TMPDIR (the one of the run before removed first), each timed command after a sync.
set -euo pipefail
build=${1:-build}
runs=${2:-7}
size=${3:-1G}
convert=$build/bin/quenlo-convert
generate=$build/bin/quenlo-bench-gen
work=${TMPDIR:-/tmp}/quenlo-bench
mkdir -p "$work"
trap 'rm -f "$work"/check-bench.sql' EXIT

source "$(dirname "$0")/timing.sh"

# timed COMMAND...: wall seconds of one run, after a sync and with no script left from before.
timed() {
  rm -f "$work/check-bench.sql"
  sync
  seconds "$@"
}

# peak COMMAND...: the peak resident set of one run, in MiB.
peak() {
  rm -f "$work/check-bench.sql"
  /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.1f", $1 / 1024 }' "$work/time"
}

printf '%-16s %9s %11s %7s   %s\n' export check_s convert_s ratio \
  "peak MiB: check, convert, --transaction --extended-insert, --create-table"
for shape in books catalogue; do
  input=$work/export-$size-utf8-$shape.txt
  [ -f "$input" ] || "$generate" "$size" "$input" utf8 1 "$shape"
  cat "$input" >/dev/null # warm the page cache
  checks=() converts=() ratios=()
  for pair in $(seq "$runs"); do
    if ((pair % 2)); then
      check=$(timed "$convert" --check "$input")
      converted=$(timed "$convert" -t books "$input" "$work/check-bench.sql")
    else
      converted=$(timed "$convert" -t books "$input" "$work/check-bench.sql")
      check=$(timed "$convert" --check "$input")
    fi
    checks+=("$check") converts+=("$converted")
    ratios+=("$(awk -v a="$check" -v b="$converted" 'BEGIN { printf "%.3f", a / b }')")
  done
  printf '%-16s %9s %11s %7s   %s, %s, %s, %s\n' "$size $shape" \
    "$(printf '%s\n' "${checks[@]}" | median)" "$(printf '%s\n' "${converts[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(peak "$convert" --check "$input")" \
    "$(peak "$convert" -t books "$input" "$work/check-bench.sql")" \
    "$(peak "$convert" -t books --transaction --extended-insert "$input" "$work/check-bench.sql")" \
    "$(peak "$convert" -t books --create-table "$input" "$work/check-bench.sql")"
  echo "  ratios of the $runs pairs: ${ratios[*]}"
done
echo "(medians; ratio = check ÷ conversion within each pair)"
