#!/usr/bin/env bash
# The conversion on the "library" shape of quenlo-bench-gen (records that differ in which fields
# they carry, repeat and in their order, as a library system exports them), three ways:
#   - instructions (valgrind --tool=callgrind) on a 16 MiB export, this build against BASE_BUILD_DIR
#     (an older build, such as the one before names were checked), the figure to trust on a busy
#     machine;
#   - wall time at SIZE against dd copying the same file in 1 MiB blocks to a file beside the
#     script (the floor for the job, as in bench/convert.sh), with every core and pinned to two
#     (taskset -c 0,1), in pairs that take turns going first, page cache warm, each timed command
#     after a sync; the medians of each pair's ratio;
#   - peak resident memory (/usr/bin/time -f %M) of a conversion at SIZE.
# Usage: bench/library.sh [BUILD_DIR] [BASE_BUILD_DIR|-] [RUNS] [SIZE] [ENCODINGS]
#   ENCODINGS: "utf8 cp1251" by default; BASE_BUILD_DIR "-" leaves the comparison out.
# Needs valgrind, taskset and about 3 × SIZE free in $TMPDIR per encoding.
set -euo pipefail
build=${1:-build}
base=${2:--}
runs=${3:-7}
size=${4:-1G}
encodings=${5:-utf8 cp1251}
generate=$build/bin/quenlo-bench-gen
work=${TMPDIR:-/tmp}/quenlo-bench
mkdir -p "$work"
trap 'rm -f "$work"/library-*.sql "$work"/library.dd "$work"/library.callgrind' EXIT

# shellcheck source=timing.sh
source "$(dirname "$0")/timing.sh"

# instructions BUILD INPUT: what one conversion of INPUT executes, all threads together.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/library.callgrind" \
    "$1/bin/quenlo-convert" -d library -t books "$2" "$work/library-cg.sql" 2>&1 >/dev/null |
    awk '/refs:/ { gsub(",", "", $NF); print $NF }'
}

# ratios PIN INPUT: prints "convert_s dd_s ratio", the medians of $runs pairs, PIN being a
# taskset core list or "all".
ratios() {
  local pin=$1 input=$2 pair c d
  local -a prefix=() converts=() dds=() ratios=()
  [ "$pin" = all ] || prefix=(taskset -c "$pin")
  for pair in $(seq "$runs"); do
    if [ $((pair % 2)) -eq 1 ]; then
      sync
      c=$(seconds "${prefix[@]}" "$build/bin/quenlo-convert" -d library -t books "$input" \
        "$work/library-out.sql")
      sync
      d=$(seconds "${prefix[@]}" dd if="$input" of="$work/library.dd" bs=1M)
    else
      sync
      d=$(seconds "${prefix[@]}" dd if="$input" of="$work/library.dd" bs=1M)
      sync
      c=$(seconds "${prefix[@]}" "$build/bin/quenlo-convert" -d library -t books "$input" \
        "$work/library-out.sql")
    fi
    converts+=("$c") dds+=("$d")
    ratios+=("$(awk -v c="$c" -v d="$d" 'BEGIN { printf "%.3f", c / d }')")
  done
  printf '%s %s %s\n' "$(printf '%s\n' "${converts[@]}" | median)" \
    "$(printf '%s\n' "${dds[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)"
}

echo "cores: $(nproc); load at the start:$(uptime | sed 's/.*load average://')"
printf '%-8s %14s %14s %7s\n' "16 MiB" instructions base_instr ratio
for encoding in $encodings; do
  small=$work/export-16M-$encoding-library.txt
  [ -f "$small" ] || "$generate" 16M "$small" "$encoding" 1 library
  mine=$(instructions "$build" "$small")
  if [ "$base" = - ]; then
    printf '%-8s %14s\n' "$encoding" "$mine"
  else
    theirs=$(instructions "$base" "$small")
    printf '%-8s %14s %14s %7s\n' "$encoding" "$mine" "$theirs" \
      "$(awk -v m="$mine" -v t="$theirs" 'BEGIN { printf "%.3f", m / t }')"
  fi
done

printf '%-14s %-5s %10s %8s %8s %14s\n' "$size" cores convert_s dd_s ratio peak_RSS_MiB
for encoding in $encodings; do
  input=$work/export-$size-$encoding-library.txt
  [ -f "$input" ] || "$generate" "$size" "$input" "$encoding" 1 library
  cat "$input" >/dev/null # warm the page cache
  /usr/bin/time -f %M -o "$work/rss" "$build/bin/quenlo-convert" -d library -t books "$input" \
    "$work/library-out.sql"
  rss=$(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss")
  for pin in all 0,1; do
    read -r c d r < <(ratios "$pin" "$input")
    printf '%-14s %-5s %10s %8s %8s %14s\n' "$encoding" "$pin" "$c" "$d" "$r" "$rss"
  done
done
echo "load at the end:$(uptime | sed 's/.*load average://')"
echo "(medians of $runs paired runs, alternating which goes first; ratio = convert / dd within each pair)"
