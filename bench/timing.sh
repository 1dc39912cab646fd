# shellcheck shell=bash disable=SC2154 # $work is set by the script that sources this file
# What the benchmarks time with (sourced by them, after they set $work).

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Wall seconds of one run of a command, from /usr/bin/time.
seconds() { /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }
