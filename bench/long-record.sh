#!/usr/bin/env bash
# Times one record far longer than the blocks an export is read in (default 128 MiB of 256 KiB
# lines) converted on one processor and on all of them, which must stay near each other: the
# end of such a record is looked for once in each block, not again in every block before it.
# Usage: bench/long-record.sh [BUILD_DIR] [RUNS] [MIB]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
mib=${3:-128}
convert=$build/bin/quenlo-convert
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-long.XXXXXX")
trap 'rm -rf "$work"' EXIT

awk -v lines="$((mib * 4))" 'BEGIN {
  value = sprintf("%262144s", ""); gsub(/ /, "x", value)
  for (i = 0; i < lines; i++) printf "%d f%d='\''%s'\''\n", i + 1, i, value
  print "*****"
}' >"$work/long.txt"

# shellcheck source=timing.sh
source "$(dirname "$0")/timing.sh"

one=() all=()
for _ in $(seq "$runs"); do
  one+=("$(seconds taskset -c 0 "$convert" -t books "$work/long.txt" "$work/out.sql")")
  all+=("$(seconds "$convert" -t books "$work/long.txt" "$work/out.sql")")
done
o=$(printf '%s\n' "${one[@]}" | median)
a=$(printf '%s\n' "${all[@]}" | median)
echo "one record of $mib MiB: one processor $o s, all of them $a s" \
  "($(awk -v o="$o" -v a="$a" 'BEGIN { printf "%.2f", (o > 0) ? a / o : 0 }') x)"
