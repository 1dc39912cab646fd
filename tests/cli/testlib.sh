# shellcheck shell=bash
# Shared by the program tests: sourced with the program and the source folder as $1 and $2.
# Gives $convert, $source_dir, a scratch folder $work removed at exit, and the checks below.
convert=$1
# shellcheck disable=SC2034 # for the tests that source this file
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_status NAME STATUS COMMAND...: runs the command, keeps its output in $work/out and
# $work/err, and checks its exit status.
expect_status() {
  local name=$1 want=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit status $got, expected $want ($(head -c 300 "$work/err"))"
}

expect_stderr() {
  grep -qF -- "$2" "$work/err" || fail "$1: standard error lacks '$2': $(head -c 300 "$work/err")"
}

# expect_no_temporaries [NAME]: no temporary file of the program is left in $work.
expect_no_temporaries() {
  local leftovers
  leftovers=$(find "$work" -name '*.tmp')
  [ -z "$leftovers" ] || fail "${1:+$1: }temporary files left behind: $leftovers"
}

# A shell without job control starts background commands with SIGINT and SIGQUIT ignored, and
# the program keeps signals that it finds ignored: "${stoppable[@]}" ... & runs it in the
# background as a terminal's job would run, taking every stop signal.
# shellcheck disable=SC2034,SC2054 # for the tests; the comma is env's
stoppable=(env --default-signal=INT,QUIT "$convert")

# wait_ready PID: waits until the program runs as PID and holds the stop signals back for the
# thread that takes them, so that a signal sent now reaches the program's own clean-up.
wait_ready() {
  local key value
  # SIGHUP, SIGINT, SIGQUIT and SIGTERM: whichever the program takes.
  local stop_signals=$(((1 << 0) | (1 << 1) | (1 << 2) | (1 << 14)))
  for _ in $(seq 1000); do
    if [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$(readlink -f "$convert")" ]; then
      while read -r key value; do
        [ "$key" = SigBlk: ] && (((0x$value & stop_signals) != 0)) && return 0
      done <"/proc/$1/status"
    fi
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

# finish WHAT: the script's exit status, with a summary.
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
  echo "all $1 checks passed"
}
