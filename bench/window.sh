#!/usr/bin/env bash
# Times a conversion through the desktop window (quenlo-bench-window, driven without a person on
# Qt's offscreen platform) against quenlo-convert on the same generated 256 MiB export.
# The window's target: at most 1.25 times the command line's time.
# Usage: bench/window.sh [BUILD_DIR] [RUNS] [SIZE]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
size=${3:-256M}
convert=$build/bin/quenlo-convert
window=$build/bin/quenlo-bench-window
generate=$build/bin/quenlo-bench-gen
work=${TMPDIR:-/tmp}/quenlo-bench
mkdir -p "$work"
trap 'rm -f "$work"/window-*' EXIT
export QT_QPA_PLATFORM=offscreen

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Wall seconds of one run of a command, from /usr/bin/time; a failed run stops the script.
seconds() {
  if ! /usr/bin/time -f %e -o "$work/window-time" "$@" >/dev/null 2>"$work/window-err"; then
    cat "$work/window-err" >&2
    exit 1
  fi
  tail -n 1 "$work/window-time"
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

windows=() converts=() ratios=()
for _ in $(seq "$runs"); do
  c=$(seconds "$convert" -d library -t books "$input" "$work/window-cli.sql")
  w=$(seconds "$window" "$input" "$work/window-ui.sql" books library)
  cmp -s "$work/window-cli.sql" "$work/window-ui.sql" || { echo "scripts differ" >&2; exit 1; }
  converts+=("$c") windows+=("$w")
  ratios+=("$(awk -v w="$w" -v c="$c" 'BEGIN { printf "%.3f", w / c }')")
done
printf '%-12s %10s %10s %8s\n' export convert_s window_s ratio
printf '%-12s %10s %10s %8s\n' "$size utf8" "$(printf '%s\n' "${converts[@]}" | median)" \
  "$(printf '%s\n' "${windows[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)"
echo "(medians of $runs paired runs; ratio = window / convert within each pair; target <= 1.25)"
