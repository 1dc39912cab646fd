#!/usr/bin/env bash
# Times --charset auto on generated 1 GiB catalogue exports (UTF-8 and CP1251): the check with and
# without auto (their difference is the detection) and the conversion itself; then how soon a
# Ctrl-C sent during the detection of the UTF-8 export ends the run.
# Usage: bench/charset.sh [BUILD_DIR] [RUNS]   (needs about 3 GiB free in $TMPDIR)
set -euo pipefail
build=${1:-build}
runs=${2:-5}
convert=$build/bin/quenlo-convert
generate=$build/bin/quenlo-bench-gen
work=${TMPDIR:-/tmp}/quenlo-bench
mkdir -p "$work"
trap 'rm -f "$work"/*.sql' EXIT

# shellcheck source=timing.sh
source "$(dirname "$0")/timing.sh"
median_of() { for _ in $(seq "$runs"); do seconds "$@"; done | median; }

printf '%-16s %10s %10s %12s %10s\n' export check_s auto_s detection_s convert_s
for encoding in utf8 cp1251; do
  input=$work/export-1G-$encoding-catalogue.txt
  [ -f "$input" ] || "$generate" 1G "$input" "$encoding" 1 catalogue
  cat "$input" >/dev/null # warm the page cache
  "$convert" --check --charset auto "$input" | grep -q "character set: ${encoding/utf8/utf8mb4}" ||
    { echo "auto did not name $encoding" >&2; exit 1; }
  check=$(median_of "$convert" --check "$input")
  auto=$(median_of "$convert" --check --charset auto "$input")
  converted=$(median_of "$convert" -d library -t books "$input" "$work/out.sql")
  printf '%-16s %10s %10s %12s %10s\n' "1G $encoding" "$check" "$auto" \
    "$(awk -v a="$auto" -v c="$check" 'BEGIN { printf "%.2f", a - c }')" "$converted"
done
echo "(medians of $runs runs; detection = auto - check)"

# A stop during the detection: the UTF-8 export's takes about 0.3 s on the build machine; Ctrl-C
# comes 0.1 s after the start, and the time from it to the end of the run is taken. The run gets
# SIGINT's default back, which a shell without job control ignores for background commands.
input=$work/export-1G-utf8-catalogue.txt
for _ in $(seq "$runs"); do
  env --default-signal=INT "$convert" -d library -t books --charset auto "$input" \
    "$work/stop.sql" 2>/dev/null &
  pid=$!
  sleep 0.1
  sent=$(date +%s.%N)
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  ended=$(date +%s.%N)
  [ "$status" -eq 130 ] || { echo "the stopped run ended with $status, not 130" >&2; exit 1; }
  awk -v s="$sent" -v e="$ended" 'BEGIN { printf "%.3f\n", e - s }'
done | median |
  xargs printf 'Ctrl-C during the detection: the run ended with 130 after %s s (median)\n'
