#!/usr/bin/env bash
# Times a whole run through the desktop window (quenlo-bench-window, driven without a person on
# Qt's offscreen platform) against quenlo-convert on the same generated 1 GiB export, both
# writing a new script file on disk. The window's target: at most 1.05 times the command line's
# wall time and processor time, medians of paired runs.
# Usage: bench/window.sh [BUILD_DIR] [RUNS] [SIZE]   (needs about 3 GiB free in $TMPDIR)
set -euo pipefail
build=${1:-build}
runs=${2:-7}
size=${3:-1G}
convert=$build/bin/quenlo-convert
window=$build/bin/quenlo-bench-window
generate=$build/bin/quenlo-bench-gen
work=${TMPDIR:-/tmp}/quenlo-bench
# Scripts go to a disk file, as a user's do. Each timed command writes a new file: its own script
# of the run before is removed just before it starts, then a sync, so that neither waits on the
# disk for what the other wrote, nor pays for dropping an old script. Removing both at the start
# of a pair instead would hand the second command memory that the first one's file gave back
# seconds before; on a virtual machine that returns free memory to its host, touching that again
# costs the second command up to half a second of system time, whichever program it is.
out=$work
mkdir -p "$work"
trap 'rm -f "$work"/window-*' EXIT
export QT_QPA_PLATFORM=offscreen

# shellcheck source=timing.sh
source "$(dirname "$0")/timing.sh"

# Wall seconds of one run of a command, from /usr/bin/time; a failed run stops the script. What
# the command prints is kept in $work/window-out, its processor seconds (user and system) in
# $work/window-cpu: on a shared machine they vary far less than wall time.
seconds() {
  if ! /usr/bin/time -f '%e %U %S' -o "$work/window-time" "$@" >"$work/window-out" \
    2>"$work/window-err"; then
    cat "$work/window-err" >&2
    exit 1
  fi
  tail -n 1 "$work/window-time" | awk '{ print $2 + $3 >"'"$work/window-cpu"'"; print $1 }'
}

input=$work/export-$size-utf8.txt
if [ ! -f "$input" ]; then
  if [ -x "$generate" ]; then
    "$generate" "$size" "$input" utf8
  else
    # Without the generator: one small record repeated up to the size.
    record=$'001 id=1\r\n200 title=\'История России\'\r\n700 author=\'O\'\'Brien, Pat\'\r\n*****\r\n'
    bytes=$(numfmt --from=iec "$size")
    yes "$record" | tr -d '\n' | head -c "$bytes" >"$input.part" || true
    mv "$input.part" "$input"
  fi
fi
cat "$input" >/dev/null # warm the page cache

# One run of the command line or of the window, each into its own new script file.
convert_run() {
  rm -f "$out/window-cli.sql"
  sync
  seconds "$convert" -d library -t books "$input" "$out/window-cli.sql"
}
window_run() {
  rm -f "$out/window-ui.sql"
  sync
  seconds "$window" "$input" "$out/window-ui.sql" books library
}

# One pair not counted, so that every counted run has a script of the run before to remove.
convert_run >/dev/null
window_run >/dev/null

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
windows=() runs_only=() converts=() ratios=() run_ratios=() cpu_ratios=()
for i in $(seq "$runs"); do
  # Each goes first in every other pair, so that neither gains from the order.
  if [ $((i % 2)) -eq 1 ]; then
    c=$(convert_run)
    cc=$(cat "$work/window-cpu")
  fi
  w=$(window_run)
  r=$(cat "$work/window-out")
  wc=$(cat "$work/window-cpu")
  if [ $((i % 2)) -eq 0 ]; then
    c=$(convert_run)
    cc=$(cat "$work/window-cpu")
  fi
  cmp -s "$out/window-cli.sql" "$out/window-ui.sql" || { echo "scripts differ" >&2; exit 1; }
  converts+=("$c") windows+=("$w") runs_only+=("$r")
  ratios+=("$(ratio "$w" "$c")") run_ratios+=("$(ratio "$r" "$c")")
  cpu_ratios+=("$(ratio "$wc" "$cc")")
  echo "pair $i: convert ${c} s (cpu $cc), window ${w} s (run $r, cpu $wc)" >&2
done
m() { printf '%s\n' "$@" | median; }
printf '%-12s %10s %10s %8s %10s %10s %10s\n' export convert_s window_s ratio run_s run_ratio \
  cpu_ratio
printf '%-12s %10s %10s %8s %10s %10s %10s\n' "$size utf8" "$(m "${converts[@]}")" \
  "$(m "${windows[@]}")" "$(m "${ratios[@]}")" "$(m "${runs_only[@]}")" "$(m "${run_ratios[@]}")" \
  "$(m "${cpu_ratios[@]}")"
echo "(medians of $runs paired runs; ratio = window program / convert within each pair, target"
echo " <= 1.05; run = the conversion inside the window alone, without the application's start;"
echo " cpu = user and system seconds of the whole programs)"
