#!/usr/bin/env bash
# Times quenlo-convert against the floor for its job, dd copying the same file in 1 MiB blocks,
# on generated exports of 256 MiB and 1 GiB (UTF-8 and CP1251), and reports peak memory.
# Usage: bench/convert.sh [BUILD_DIR] [RUNS]   (needs about 5 GiB free in $TMPDIR)
# Each timed command starts after a sync, so that neither waits on the disk for what the other
# wrote: a gigabyte takes this machine's disk seconds to write out, longer than either command.
set -euo pipefail
build=${1:-build}
runs=${2:-7}
convert=$build/bin/quenlo-convert
generate=$build/bin/quenlo-bench-gen
work=${TMPDIR:-/tmp}/quenlo-bench
mkdir -p "$work"
trap 'rm -f "$work"/*.sql "$work"/*.dd' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Wall seconds of one run of a command, from /usr/bin/time.
seconds() { /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }

printf '%-18s %10s %10s %8s %14s\n' export convert_s dd_s ratio peak_RSS_MiB
for run in ${BENCH_RUNS:-256M:utf8 256M:cp1251 1G:utf8 1G:cp1251}; do
  size=${run%%:*} encoding=${run##*:}
  input=$work/export-$size-$encoding.txt
  [ -f "$input" ] || "$generate" "$size" "$input" "$encoding"
  cat "$input" >/dev/null # warm the page cache
  ratios=() converts=() dds=()
  for _ in $(seq "$runs"); do
    sync
    c=$(seconds "$convert" -d library -t books "$input" "$work/out.sql")
    sync
    d=$(seconds dd if="$input" of="$work/out.dd" bs=1M)
    converts+=("$c") dds+=("$d")
    ratios+=("$(awk -v c="$c" -v d="$d" 'BEGIN { printf "%.3f", c / d }')")
  done
  /usr/bin/time -f %M -o "$work/rss" "$convert" -d library -t books "$input" "$work/out.sql"
  printf '%-18s %10s %10s %8s %14s\n' "$size $encoding" \
    "$(printf '%s\n' "${converts[@]}" | median)" "$(printf '%s\n' "${dds[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss")"
done
echo "(medians of $runs paired runs; ratio = convert / dd within each pair)"
