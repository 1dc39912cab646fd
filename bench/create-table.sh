#!/usr/bin/env bash
# Times --create-table, which reads the export twice and checks that both readings took the same
# bytes, against a build without that check (such as one of the commit before it), on generated
# 256 MiB exports of both shapes; the ratio is the check's cost.
# Usage: bench/create-table.sh BUILD_DIR BASE_BUILD_DIR [RUNS] [SIZE]
#   (needs about 1.5 GiB free in $TMPDIR)
set -euo pipefail
build=$1
base=$2
runs=${3:-15}
size=${4:-256M}
generate=$build/bin/quenlo-bench-gen
work=${TMPDIR:-/tmp}/quenlo-bench
mkdir -p "$work"
trap 'rm -f "$work"/*.sql' EXIT

source "$(dirname "$0")/timing.sh"

printf '%-22s %10s %10s %8s\n' export create_s base_s ratio
for shape in books catalogue; do
  input=$work/export-$size-utf8-$shape.txt
  [ -f "$input" ] || "$generate" "$size" "$input" utf8 1 "$shape" >/dev/null
  cat "$input" >/dev/null # warm the page cache
  ratios=() creates=() bases=()
  for pair in $(seq "$runs"); do
    # The pairs alternate their order, so that neither pays for going second.
    if [ $((pair % 2)) -eq 1 ]; then
      sync
      c=$(seconds "$build/bin/quenlo-convert" --create-table -t books "$input" "$work/out.sql")
      sync
      b=$(seconds "$base/bin/quenlo-convert" --create-table -t books "$input" "$work/base.sql")
    else
      sync
      b=$(seconds "$base/bin/quenlo-convert" --create-table -t books "$input" "$work/base.sql")
      sync
      c=$(seconds "$build/bin/quenlo-convert" --create-table -t books "$input" "$work/out.sql")
    fi
    creates+=("$c") bases+=("$b")
    ratios+=("$(awk -v c="$c" -v b="$b" 'BEGIN { printf "%.3f", c / b }')")
  done
  if ! cmp -s "$work/out.sql" "$work/base.sql"; then
    echo "the two builds wrote other scripts" >&2
    exit 1
  fi
  printf '%-22s %10s %10s %8s\n' "$size utf8 $shape" "$(printf '%s\n' "${creates[@]}" | median)" \
    "$(printf '%s\n' "${bases[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)"
done
echo "(medians of $runs paired runs, alternating which goes first;" \
  "ratio = build / base within each pair)"
