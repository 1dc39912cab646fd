#!/usr/bin/env bash
# Times records of many distinct columns (default 40,000) converted to one INSERT a record and to
# multi-row statements, which must stay within 2 x of each other, and how soon a stop is answered
# in the middle of such records, which is at the next record's end.
# Usage: bench/wide-record.sh [BUILD_DIR] [RUNS] [COLUMNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
columns=${3:-40000}
convert=$build/bin/quenlo-convert
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-wide.XXXXXX")
trap 'rm -rf "$work"' EXIT

# records RECORDS: that many records, each setting the same COLUMNS columns.
records() {
  awk -v records="$1" -v columns="$columns" 'BEGIN {
    for (r = 0; r < records; r++) {
      for (i = 0; i < columns; i++) printf "#%d f%05d='\''value %d'\''\n", i, i, r
      print "*****"
    }
  }'
}
records 1 >"$work/one.txt"
records 100 >"$work/many.txt"

# shellcheck source=timing.sh
source "$(dirname "$0")/timing.sh"

plain=() extended=()
for _ in $(seq "$runs"); do
  plain+=("$(seconds "$convert" -t books "$work/one.txt" "$work/out.sql")")
  extended+=("$(seconds "$convert" -t books --extended-insert "$work/one.txt" "$work/out.sql")")
done
p=$(printf '%s\n' "${plain[@]}" | median)
e=$(printf '%s\n' "${extended[@]}" | median)
echo "one record of $columns columns: plain $p s, --extended-insert $e s" \
  "($(awk -v p="$p" -v e="$e" 'BEGIN { printf "%.2f", (p > 0) ? e / p : 0 }') x)"

# How soon a stop is answered: the longest gap between two reports of a run stopped after 0.3 s
# (a stop is answered at the next report).
for _ in $(seq "$runs"); do
  "$build/bin/quenlo-bench-first-report" "$work/many.txt" "$work/out.sql" 0.3 --extended-insert
done
