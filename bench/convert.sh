#!/usr/bin/env bash
# Times quenlo-convert against the floor for its job, dd copying the same file in 1 MiB blocks,
# on generated exports of 256 MiB and 1 GiB (UTF-8 and CP1251) in two shapes, and reports peak
# memory. "books": 14 long fields a record, always the same; "catalogue": 20 to 30 short fields
# a record, some left out at random, repeated ones under numbered names, as real catalogues are
# ("library", which varies more, is a shape BENCH_RUNS can name too; bench/library.sh times it).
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

# shellcheck source=timing.sh
source "$(dirname "$0")/timing.sh"

printf '%-24s %10s %10s %8s %14s\n' export convert_s dd_s ratio peak_RSS_MiB
# A run is SIZE:ENCODING[:SHAPE].
runs_default="256M:utf8 256M:cp1251 1G:utf8 1G:cp1251 1G:utf8:catalogue 1G:cp1251:catalogue"
for run in ${BENCH_RUNS:-$runs_default}; do
  IFS=: read -r size encoding shape <<<"$run"
  shape=${shape:-books}
  input=$work/export-$size-$encoding-$shape.txt
  [ -f "$input" ] || "$generate" "$size" "$input" "$encoding" 1 "$shape"
  cat "$input" >/dev/null # warm the page cache
  ratios=() converts=() dds=()
  for pair in $(seq "$runs"); do
    # The second of two gigabyte runs pays more here, so the pairs alternate their order.
    if [ $((pair % 2)) -eq 1 ]; then
      sync
      c=$(seconds "$convert" -d library -t books "$input" "$work/out.sql")
      sync
      d=$(seconds dd if="$input" of="$work/out.dd" bs=1M)
    else
      sync
      d=$(seconds dd if="$input" of="$work/out.dd" bs=1M)
      sync
      c=$(seconds "$convert" -d library -t books "$input" "$work/out.sql")
    fi
    converts+=("$c") dds+=("$d")
    ratios+=("$(awk -v c="$c" -v d="$d" 'BEGIN { printf "%.3f", c / d }')")
  done
  /usr/bin/time -f %M -o "$work/rss" "$convert" -d library -t books "$input" "$work/out.sql"
  printf '%-24s %10s %10s %8s %14s\n' "$size $encoding $shape" \
    "$(printf '%s\n' "${converts[@]}" | median)" "$(printf '%s\n' "${dds[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss")"
done
echo "(medians of $runs paired runs, alternating which goes first; ratio = convert / dd within each pair)"
