#!/usr/bin/env bash
# Times quenlo-convert.exe --load under wine against the Linux build's --load of the same
# generated export, into one Linux server over TCP on 127.0.0.1, in turn (Windows, Linux, ...),
# each into an emptied table; prints each run's wall seconds, the medians and their ratio, and
# checks that both tables are equal (CHECKSUM TABLE). The wine run includes wine's start. Where
# the loading window and its driver are built, the window's load under wine (on an Xvfb display,
# started, filled and clicked by the driver, closed after the load) takes its turn too, against
# quenlo-convert.exe --load.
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
load_exe=$build_windows/bin/quenlo-load.exe
driver=$build_windows/bin/quenlo-load-window-driver.exe
for program in "$exe" "$linux" "$generate"; do
  [ -x "$program" ] || { echo "windows-load: $program is missing" >&2; exit 1; }
done
kinds=(windows linux)
if [ -f "$load_exe" ] && [ -f "$driver" ] && command -v Xvfb >/dev/null; then
  kinds+=(window)
else
  echo "windows-load: no loading window or driver built; its load is left out"
fi
test_name="windows-load"
# The window's driver runs in a prefix of its own on a display of its own.
export WINEPREFIX=$build_windows/wine-bench
# shellcheck source=../tests/windows/wine-server.sh
source "$source_dir/tests/windows/wine-server.sh"
xvfb=
bench_cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  server_cleanup
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM
root -e "CREATE DATABASE bench; GRANT ALL ON bench.* TO 'plain'@'127.0.0.1';
  CREATE DATABASE library; GRANT ALL ON library.* TO 'plain'@'127.0.0.1'" || exit 1
"$generate" "$size" export.txt
if [[ " ${kinds[*]} " == *" window "* ]]; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s display ] && break
    sleep 0.1
  done
  QUENLO_WINE_DISPLAY=:$(cat display)
  export QUENLO_WINE_DISPLAY
fi
folder="Z:${work//\//\\}"
connection=(--no-defaults -h 127.0.0.1 -P "$port" -u plain "--password=pass word" -d bench)
load() { # load windows|linux|window: prints the wall seconds
  root -e "DROP TABLE IF EXISTS bench.$1; DROP TABLE IF EXISTS library.$1"
  local start end
  start=$(date +%s.%N)
  case $1 in
    windows) "$source_dir/scripts/wine-run" "$exe" --load "${connection[@]}" -t windows \
      --create-table export.txt ;;
    linux) "$linux" --load --protocol=TCP "${connection[@]}" -t linux --create-table export.txt ;;
    # The window loads into library.window: the driver's fields name that database.
    window) "$source_dir/scripts/wine-run" "$driver" "$load_exe" "$folder" "$port" load \
      "$folder\\export.txt" window >/dev/null ;;
  esac 2>/dev/null || { echo "windows-load: the $1 load failed" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for kind in "${kinds[@]}"; do
  load "$kind" >/dev/null
  : >"$kind.times"
done
for run in $(seq "$runs"); do
  line="run $run:"
  for kind in "${kinds[@]}"; do
    load "$kind" >>"$kind.times"
    line+=" $kind $(tail -n 1 "$kind.times") s"
  done
  echo "$line"
done
tables="CHECKSUM TABLE bench.windows; CHECKSUM TABLE bench.linux"
[[ " ${kinds[*]} " == *" window "* ]] && tables+="; CHECKSUM TABLE library.window"
sums=$(root -e "$tables" | cut -f2 | sort -u | wc -l)
[ "$sums" -eq 1 ] || { echo "windows-load: the tables differ" >&2; exit 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
windows=$(median <windows.times)
linux=$(median <linux.times)
echo "export $(du -h export.txt | cut -f1), $(root -e "SELECT COUNT(*) FROM bench.linux") records; medians:" \
  "windows $windows s, linux $linux s, ratio $(ratio "$windows" "$linux")"
if [[ " ${kinds[*]} " == *" window "* ]]; then
  window=$(median <window.times)
  echo "the window under wine $window s, quenlo-convert.exe --load under wine $windows s," \
    "ratio $(ratio "$window" "$windows")"
fi
