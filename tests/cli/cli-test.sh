#!/usr/bin/env bash
# Drives quenlo-convert as a user does and checks its exit codes, messages and files.
# Usage: cli-test.sh QUENLO_CONVERT SOURCE_DIR
set -uo pipefail
# shellcheck source=testlib.sh
source "$(dirname "$0")/testlib.sh"

# The bundled example converts to the bundled script, to a file and to standard output.
expect_status "example to file" 0 "$convert" -d library -t books "$source_dir/examples/books.txt" "$work/books.sql"
cmp -s "$work/books.sql" "$source_dir/examples/books.sql" || fail "example: script differs from examples/books.sql"
[ -s "$work/err" ] && fail "example: a successful run without a terminal prints nothing, got: $(cat "$work/err")"
expect_status "example to standard output" 0 "$convert" --database=library --table=books "$source_dir/examples/books.txt" -
cmp -s "$work/out" "$source_dir/examples/books.sql" || fail "example to -: output differs from examples/books.sql"

# Usage errors: status 2 and a pointer to --help.
expect_status "no arguments" 2 "$convert"
expect_stderr "no arguments" "the table name is missing"
expect_status "unknown option" 2 "$convert" --frobnicate -t t a b
expect_stderr "unknown option" "unknown option '--frobnicate'"
expect_status "missing output" 2 "$convert" -t t "$source_dir/examples/books.txt"
expect_status "option without value" 2 "$convert" "$source_dir/examples/books.txt" out -t

# Conversion failures: status 1, the reason on standard error, nothing written.
printf 'old' >"$work/keep.sql"
expect_status "missing input" 1 "$convert" -t t "$work/missing.txt" "$work/keep.sql"
expect_stderr "missing input" "quenlo-convert: Cannot open file \"$work/missing.txt\". No such file or directory"
printf '1 a=1\r\n2 b=1; DROP TABLE t\r\n' >"$work/bad.txt"
expect_status "refused line" 1 "$convert" -t t "$work/bad.txt" "$work/keep.sql"
expect_stderr "refused line" "Line 2: not a quoted string, number, NULL, TRUE or FALSE: 2 b=1; DROP TABLE t"
expect_status "blank table" 1 "$convert" -t '  ' "$source_dir/examples/books.txt" "$work/keep.sql"
expect_stderr "blank table" "the table name is blank"
expect_status "invalid table" 1 "$convert" -t 'books; DROP TABLE x' "$source_dir/examples/books.txt" "$work/keep.sql"
expect_stderr "invalid table" 'Invalid table name "books; DROP TABLE x"'
[ "$(cat "$work/keep.sql")" = old ] || fail "a failed run changed the existing script"
expect_no_temporaries

# Ctrl-C: status 130, a message, nothing written and no temporary file left. The signal is sent
# as soon as the program has set up its handler, long before it can finish this input.
awk 'BEGIN { for (i = 1; i <= 1500000; i++) printf "1 a=%d\n*****\n", i }' >"$work/many.txt"
"${stoppable[@]}" -t t "$work/many.txt" "$work/many.sql" 2>"$work/err" &
pid=$!
wait_ready "$pid" || fail "Ctrl-C: the program never got ready"
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 130 ] || fail "Ctrl-C: exit status $status, expected 130"
expect_stderr "Ctrl-C" "interrupted"
[ -e "$work/many.sql" ] && fail "Ctrl-C: a script was written"
expect_no_temporaries "Ctrl-C"

# A pipe as the input is read once, its lines uncounted.
printf '1 a=1\n*****\n1 a=2\n' | "$convert" -t t /dev/stdin "$work/piped.sql" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "piped input: exit status $status, expected 0"
[ "$(cat "$work/piped.sql")" = "$(printf 'INSERT INTO t\r\n  SET a=1;\r\nINSERT INTO t\r\n  SET a=2;\r')" ] ||
  fail "piped input: wrong script"

finish program
