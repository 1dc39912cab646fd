#!/usr/bin/env bash
# Times quenlo-convert.exe --load under wine against the Linux build's --load of the same
# generated export, into one Linux server over TCP on 127.0.0.1, in turn (Windows, Linux, ...),
# each into an emptied table; prints each run's wall seconds, the medians and their ratio, and
# checks that both tables are equal (CHECKSUM TABLE). The wine run includes wine's start.
# Usage: bench/windows-load.sh [BUILD_WINDOWS [RUNS [SIZE]]]
# (BUILD_WINDOWS: build-windows after scripts/build-windows --tests, which builds the Linux
# program in BUILD_WINDOWS/linux; the export comes from build/bin/quenlo-bench-gen.)
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_windows=$(realpath "${1:-$source_dir/build-windows}")
runs=${2:-5}
size=${3:-300M}
exe=$build_windows/bin/quenlo-convert.exe
linux=$build_windows/linux/bin/quenlo-convert
generate=$source_dir/build/bin/quenlo-bench-gen
for program in "$exe" "$linux" "$generate"; do
  [ -x "$program" ] || { echo "windows-load: $program is missing" >&2; exit 1; }
done
test_name="windows-load"
# shellcheck source=../tests/windows/wine-server.sh
source "$source_dir/tests/windows/wine-server.sh"
trap 'exit 130' INT TERM
root -e "CREATE DATABASE bench; GRANT ALL ON bench.* TO 'plain'@'127.0.0.1'" || exit 1
"$generate" "$size" export.txt
connection=(--no-defaults -h 127.0.0.1 -P "$port" -u plain "--password=pass word" -d bench)
load() { # load windows|linux: prints the wall seconds
  root -e "DROP TABLE IF EXISTS bench.$1"
  local start end
  start=$(date +%s.%N)
  case $1 in
    windows) "$source_dir/scripts/wine-run" "$exe" --load "${connection[@]}" -t windows \
      --create-table export.txt ;;
    linux) "$linux" --load --protocol=TCP "${connection[@]}" -t linux --create-table export.txt ;;
  esac 2>/dev/null || { echo "windows-load: the $1 load failed" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load windows >/dev/null
load linux >/dev/null
: >windows.times
: >linux.times
for run in $(seq "$runs"); do
  load windows >>windows.times
  load linux >>linux.times
  echo "run $run: windows $(tail -n 1 windows.times) s, linux $(tail -n 1 linux.times) s"
done
sums=$(root -e "CHECKSUM TABLE bench.windows; CHECKSUM TABLE bench.linux" | cut -f2 | sort -u | wc -l)
[ "$sums" -eq 1 ] || { echo "windows-load: the tables differ" >&2; exit 1; }
windows=$(median <windows.times)
linux=$(median <linux.times)
echo "export $(du -h export.txt | cut -f1), $(root -e "SELECT COUNT(*) FROM bench.linux") records; medians:" \
  "windows $windows s, linux $linux s, ratio $(awk -v w="$windows" -v l="$linux" 'BEGIN { printf "%.2f", w / l }')"
