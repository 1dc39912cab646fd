#!/usr/bin/env bash
# quenlo-convert stopped by signals, fed by named pipes whose writer lingers, and watched on a
# terminal. Usage: streams-test.sh QUENLO_CONVERT SOURCE_DIR
set -uo pipefail
# shellcheck source=testlib.sh
source "$(dirname "$0")/testlib.sh"

# A writer that sends one record (or the text given) and then keeps the pipe open, as a slow
# export does; it is ended by its process id. The run is waiting on it when the signal comes.
mkfifo "$work/fifo"
start_writer() {
  (printf '%b' "${1:-1 a=1\n*****\n}"; exec sleep 60) >"$work/fifo" &
  writer=$!
}

# Every stop signal, sent twice as an impatient user does: the clean-up finishes, the old
# script stays, no temporary file is left, and the status is 128 + the signal's number.
for entry in INT:130 TERM:143 HUP:129 QUIT:131; do
  sig=${entry%:*} want=${entry#*:}
  printf 'old' >"$work/keep.sql"
  start_writer
  "${stoppable[@]}" -t t --skip-invalid "$work/rejects.txt" "$work/fifo" "$work/keep.sql" 2>"$work/err" &
  pid=$!
  wait_ready "$pid" || fail "SIG$sig: the program never got ready"
  kill -"$sig" "$pid"
  kill -"$sig" "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  [ "$status" -eq "$want" ] || fail "SIG$sig: exit status $status, expected $want ($(cat "$work/err"))"
  expect_stderr "SIG$sig" "interrupted; nothing was written"
  [ "$(cat "$work/keep.sql")" = old ] || fail "SIG$sig: the old script was replaced"
  [ -e "$work/rejects.txt" ] && fail "SIG$sig: a rejects file was written"
  expect_no_temporaries "SIG$sig"
done

# A stop signal ignored when the program starts stays ignored: by trap '' SIG, by nohup, and
# SIGINT and SIGQUIT in a background command of a shell without job control. The others still
# stop the run.
for entry in "trap HUP:INT:130" "trap TERM:QUIT:131" "background INT QUIT:HUP:129" "nohup HUP:TERM:143"; do
  IFS=: read -r how sig want <<<"$entry"
  read -r how ignored <<<"$how"
  printf 'old' >"$work/keep.sql"
  start_writer
  case $how in
    trap) (trap '' "$ignored" && exec "${stoppable[@]}" -t t "$work/fifo" "$work/keep.sql") 2>"$work/err" & ;;
    nohup) env --default-signal=INT,QUIT nohup "$convert" -t t "$work/fifo" "$work/keep.sql" 2>"$work/err" & ;;
    background) "$convert" -t t "$work/fifo" "$work/keep.sql" 2>"$work/err" & ;;
  esac
  pid=$!
  wait_ready "$pid" || fail "$how $ignored: the program never got ready"
  for signal in $ignored; do
    kill -"$signal" "$pid"
  done
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || fail "$how $ignored: the run stopped on an ignored signal"
  kill -"$sig" "$pid"
  wait "$pid"
  status=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  [ "$status" -eq "$want" ] || fail "$how $ignored, then SIG$sig: exit status $status, expected $want ($(cat "$work/err"))"
  [ "$(cat "$work/keep.sql")" = old ] || fail "$how $ignored: the old script was replaced"
done

# A pipe that no writer has opened yet: a stop is answered at once, not when a writer comes.
printf 'old' >"$work/keep.sql"
"${stoppable[@]}" -t t "$work/fifo" "$work/keep.sql" 2>"$work/err" &
pid=$!
wait_ready "$pid" || fail "pipe without a writer: the program never got ready"
sleep 0.2
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 130 ] || fail "pipe without a writer: exit status $status, expected 130"
[ "$(cat "$work/keep.sql")" = old ] || fail "pipe without a writer: the old script was replaced"

# ended_within SECONDS PID: waits for PID to end, up to SECONDS, and sets $status; 255 and a
# killed process when it did not end in time.
ended_within() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$2" 2>/dev/null; then
    kill -KILL "$2"
    wait "$2" 2>/dev/null
    status=255
  else
    wait "$2"
    status=$?
  fi
}

# A named pipe as OUTPUT that no reader has opened: the finished script waits for one, and every
# stop signal is answered at once, with nothing written.
mkfifo "$work/out-fifo"
printf '1 a=1\n*****\n' >"$work/one.txt"
for entry in INT:130 TERM:143 HUP:129 QUIT:131; do
  sig=${entry%:*} want=${entry#*:}
  "${stoppable[@]}" -t t --skip-invalid "$work/rejects.txt" "$work/one.txt" "$work/out-fifo" 2>"$work/err" &
  pid=$!
  wait_ready "$pid" || fail "OUTPUT a pipe without a reader, SIG$sig: the program never got ready"
  sleep 0.3
  kill -"$sig" "$pid"
  ended_within 5 "$pid"
  [ "$status" -eq "$want" ] || fail "OUTPUT a pipe without a reader, SIG$sig: exit status $status, expected $want"
  expect_stderr "OUTPUT a pipe without a reader, SIG$sig" "interrupted; nothing was written"
  [ -e "$work/rejects.txt" ] && fail "OUTPUT a pipe without a reader, SIG$sig: a rejects file was written"
done
# With a reader, the pipe gets the whole script.
"$convert" -t t "$work/one.txt" "$work/one.sql"
cat "$work/out-fifo" >"$work/got" &
reader=$!
expect_status "OUTPUT a pipe with a reader" 0 "$convert" -t t "$work/one.txt" "$work/out-fifo"
wait "$reader"
cmp -s "$work/got" "$work/one.sql" || fail "OUTPUT a pipe with a reader: script differs"

# A stop while the spooled script is being sent to a reader that stopped reading, through a named
# pipe as OUTPUT and through standard output: answered at once, the rest never sent.
awk 'BEGIN { for (i = 1; i <= 100000; i++) printf "1 a=%d\n*****\n", i }' >"$work/long.txt"
for destination in named stdout; do
  rm -f "$work/got"
  # The reader takes one byte and keeps the pipe open without reading more.
  (head -c 1 >"$work/got" && exec sleep 60) <"$work/out-fifo" &
  reader=$!
  if [ "$destination" = named ]; then
    "${stoppable[@]}" -t t "$work/long.txt" "$work/out-fifo" 2>"$work/err" &
  else
    "${stoppable[@]}" -t t "$work/long.txt" - >"$work/out-fifo" 2>"$work/err" &
  fi
  pid=$!
  for _ in $(seq 100); do
    [ -s "$work/got" ] && break
    sleep 0.05
  done
  [ -s "$work/got" ] || fail "slow reader, $destination: nothing was sent"
  sleep 0.2
  kill -TERM "$pid"
  ended_within 5 "$pid"
  kill "$reader" 2>/dev/null
  wait "$reader" 2>/dev/null
  [ "$status" -eq 143 ] || fail "slow reader, $destination: exit status $status, expected 143 ($(cat "$work/err"))"
  expect_stderr "slow reader, $destination" "interrupted. Sending \""
  expect_stderr "slow reader, $destination" "bytes; the rest was not written"
done
expect_no_temporaries "pipes as OUTPUT"

# A refused line, and an error on the output, end the run while the writer still writes: the
# reading does not wait for the writer. timeout tells a hang from an end.
for case in refused-line missing-folder; do
  if [ "$case" = refused-line ]; then
    start_writer '1 a=1\n2 b=NOW()\n'
    timeout 20 "$convert" -t t "$work/fifo" "$work/out.sql" 2>"$work/err"
  else
    start_writer
    timeout 20 "$convert" -t t "$work/fifo" "$work/no/such/out.sql" 2>"$work/err"
  fi
  status=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  [ "$status" -eq 1 ] || fail "pipe, $case: exit status $status, expected 1 ($(cat "$work/err"))"
done

# On a terminal the progress is redrawn a few times a second, not for every record.
awk 'BEGIN { for (i = 1; i <= 300000; i++) printf "1 a=%d\n*****\n", i }' >"$work/many.txt"
if script -qec "true" /dev/null >/dev/null 2>&1; then
  for source in file pipe; do
    if [ "$source" = file ]; then
      command="'$convert' -t t '$work/many.txt' '$work/many.sql'"
    else
      command="cat '$work/many.txt' | '$convert' -t t - '$work/many.sql'"
    fi
    script -qec "$command" "$work/typescript" >/dev/null </dev/null
    redraws=$(tr -cd '\r' <"$work/typescript" | wc -c)
    # Ten a second over a run of a second or two, and the lines the terminal ends with CR LF.
    [ "$redraws" -lt 200 ] || fail "progress from a $source: $redraws redraws"
    grep -q 'records,' "$work/typescript" || fail "progress from a $source: no summary"
  done
else
  echo "no pseudo-terminal here: progress not checked"
fi

# A pipe copied for --create-table is stopped as the conversion is: nothing written, no spool
# file and no temporary file left.
printf 'old' >"$work/keep.sql"
start_writer
TMPDIR=$work "${stoppable[@]}" --create-table -t t "$work/fifo" "$work/keep.sql" 2>"$work/err" &
pid=$!
wait_ready "$pid" || fail "create table: the program never got ready"
kill -INT "$pid"
wait "$pid"
status=$?
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
[ "$status" -eq 130 ] || fail "create table: exit status $status, expected 130 ($(cat "$work/err"))"
[ "$(cat "$work/keep.sql")" = old ] || fail "create table: the old script was replaced"
[ -z "$(find "$work" -name 'quenlo-spool*')" ] || fail "create table: a spool file was left"
expect_no_temporaries "create table"

finish stream
