#!/usr/bin/env bash
# Drives the Windows quenlo-convert.exe under wine, for what the program does the same on
# Windows: the example byte for byte, to a file and to standard output, standard input and a slow
# pipe, refused lines, all-or-nothing replacement, skipped records and Unicode file names.
# Usage: wine-test.sh QUENLO_CONVERT_EXE SOURCE_DIR
set -uo pipefail
exe=$1
source_dir=$2
wine_run=$source_dir/scripts/wine-run
# Relative names only: the program sees them as Windows names in the scratch folder.
convert() { "$wine_run" "$exe" "$@"; }
# shellcheck source=../cli/testlib.sh
source "$source_dir/tests/cli/testlib.sh" convert "$source_dir"
cd "$work" || exit 1
# Wine hands the arguments over in the locale's encoding: UTF-8 names stay UTF-8.
export LC_ALL=C.UTF-8
cp "$source_dir/examples/books.txt" books.txt

expect_status "example to file" 0 convert -d library -t books books.txt books.sql
cmp -s books.sql "$source_dir/examples/books.sql" || fail "example: script differs from examples/books.sql"
expect_status "example to standard output" 0 convert -d library -t books books.txt -
cmp -s "$work/out" "$source_dir/examples/books.sql" || fail "example to -: CR LF changed on standard output"
convert -d library -t books - stdin.sql <books.txt >/dev/null 2>"$work/err" || fail "standard input: $(cat "$work/err")"
cmp -s stdin.sql "$source_dir/examples/books.sql" || fail "standard input: script differs"
# A pipe whose writer is slow: the reader waits for its bytes instead of taking an end.
(sleep 2; cat books.txt) | convert -d library -t books - - >piped.sql 2>"$work/err" || fail "pipe: $(cat "$work/err")"
cmp -s piped.sql "$source_dir/examples/books.sql" || fail "pipe: script differs"

# A refused line: status 1, the reason, the old script kept and no temporary file left.
printf 'old' >keep.sql
printf '1 a=1\r\n2 b=1; DROP TABLE t\r\n' >bad.txt
expect_status "refused line" 1 convert -t t bad.txt keep.sql
expect_stderr "refused line" "Line 2: not a quoted string, number, NULL, TRUE or FALSE: 2 b=1; DROP TABLE t"
expect_status "refused line to -" 1 convert -t t bad.txt -
[ -s "$work/out" ] && fail "a refused line let part of the script reach standard output"
expect_status "missing input" 1 convert -t t missing.txt keep.sql
# The reason is the system's own, not the C runtime's: wine's English words under this locale.
expect_stderr "missing input" "missing.txt\". File not found."
[ "$(cat keep.sql)" = old ] || fail "a failed run changed the existing script"

# A complete run replaces the old script; skipped records go to their file with status 3.
expect_status "replacement" 0 convert -d library -t books books.txt keep.sql
cmp -s keep.sql "$source_dir/examples/books.sql" || fail "replacement: the old script is still there"
printf '1 a=1\r\n*****\r\n2 b=1; DROP TABLE t\r\n*****\r\n3 c=3\r\n' >mixed.txt
expect_status "skip invalid" 3 convert -t t --skip-invalid rejects.txt mixed.txt mixed.sql
[ "$(cat rejects.txt)" = "$(printf '2 b=1; DROP TABLE t\r\n*****\r')" ] || fail "skip invalid: rejects file is $(od -c rejects.txt | head -3)"
grep -q "SET c=3" mixed.sql || fail "skip invalid: the good records are missing"
expect_no_temporaries

# Names beyond the ANSI code page reach the files unchanged.
cp books.txt "книги ünï.txt"
expect_status "unicode names" 0 convert -d library -t books "книги ünï.txt" "книги ünï.sql"
cmp -s "книги ünï.sql" "$source_dir/examples/books.sql" || fail "unicode names: script missing or different"

finish "Windows program"
