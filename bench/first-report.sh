#!/usr/bin/env bash
# How soon a run over a 1 GiB export answers its owner when the export is not in the page cache:
# time to the first report, the longest gap between reports, and the time from a stop to the end
# of the run (stopped after 1 s). Dropping the page cache needs root; without it the script says
# so and stops.
# Usage: bench/first-report.sh [BUILD_DIR] [RUNS] [SIZE]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
size=${3:-1G}
work=${TMPDIR:-/tmp}/quenlo-bench
mkdir -p "$work"
trap 'rm -f "$work"/first-report.sql' EXIT
if [ "$(id -u)" -ne 0 ] || [ ! -w /proc/sys/vm/drop_caches ]; then
  echo "bench/first-report.sh: skipped: dropping the page cache needs root" >&2
  exit 0
fi
input=$work/export-$size-utf8.txt
[ -f "$input" ] || "$build/bin/quenlo-bench-gen" "$size" "$input" utf8
for _ in $(seq "$runs"); do
  rm -f "$work/first-report.sql"
  sync
  echo 3 >/proc/sys/vm/drop_caches
  "$build/bin/quenlo-bench-first-report" "$input" "$work/first-report.sql" 1
done
