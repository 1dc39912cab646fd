#!/usr/bin/env bash
# Drives quenlo-convert's --check, --skip-invalid and --charset as a user does.
# Usage: options-test.sh QUENLO_CONVERT SOURCE_DIR
set -uo pipefail
# shellcheck source=testlib.sh
source "$(dirname "$0")/testlib.sh"

# expect_file NAME FILE EXPECTED: the file holds exactly the bytes printf makes of EXPECTED.
expect_file() {
  printf "$3" >"$work/expected"
  cmp -s "$2" "$work/expected" || fail "$1: $2 holds $(od -c "$2" | head -20)"
}

# An export with a bad record in the middle and one at the end without a final line break,
# lines ending in CR LF; the second record also sets a column twice.
printf '1 a=1\r\n2 b=NOW()\r\n3 c=\x01\r\n*****\r\n1 a=2\r\n2 A=3\r\n*****\r\n1 a=4\r\n*****\r\n1 a=5\r\n2 b='"'"'x'"'"'y' >"$work/bad.txt"

# --check: every problem as LINE: REASON: TEXT, then the summary; status 1.
expect_status "check bad export" 1 "$convert" --check "$work/bad.txt"
expect_file "check bad export" "$work/out" \
  '2: not a quoted string, number, NULL, TRUE or FALSE: 2 b=NOW()\n'\
'3: no value after '"'"'='"'"': 3 c=\\x01\n'\
'6: column '"'"'A'"'"' is set again; first set on line 5: 2 A=3\n'\
'11: text after the closing apostrophe: 2 b='"'"'x'"'"'y\n'\
'11 lines, 4 records, 8 field lines: 3 refused lines (in 2 records), 1 column set again\n'
[ -s "$work/err" ] && fail "check bad export: standard error not empty: $(cat "$work/err")"

expect_status "check clean export" 0 "$convert" --check --charset auto "$source_dir/examples/books.txt"
grep -q ': no problems$' "$work/out" || fail "check clean export: no 'no problems' summary: $(cat "$work/out")"
grep -qx 'character set: utf8mb4' "$work/out" || fail "check clean export: character set not shown"
expect_status "check with output" 2 "$convert" --check "$work/bad.txt" "$work/out.sql"
expect_status "check with rejects" 2 "$convert" --check --skip-invalid "$work/r.txt" "$work/bad.txt"
expect_status "check missing file" 1 "$convert" --check "$work/missing.txt"
expect_stderr "check missing file" "Cannot open file \"$work/missing.txt\""

# --skip-invalid: the good records are converted, the bad ones copied unchanged, each closed
# by "*****" in the export's own line break; status 3.
expect_status "skip invalid" 3 "$convert" -t t --skip-invalid "$work/rejects.txt" "$work/bad.txt" "$work/out.sql"
expect_file "skip invalid script" "$work/out.sql" \
  'INSERT INTO t\r\n  SET a=4;\r\n'
expect_file "skip invalid rejects" "$work/rejects.txt" \
  '1 a=1\r\n2 b=NOW()\r\n3 c=\001\r\n*****\r\n1 a=2\r\n2 A=3\r\n*****\r\n1 a=5\r\n2 b='"'"'x'"'"'y\r\n*****\r\n'
expect_stderr "skip invalid" "skipped the record at line 1: line 2: not a quoted string, number, NULL, TRUE or FALSE: 2 b=NOW()"
expect_stderr "skip invalid" "skipped the record at line 5: line 6: column 'A' is set again; first set on line 5: 2 A=3"
expect_stderr "skip invalid" "skipped the record at line 10: line 11: text after the closing apostrophe"
expect_stderr "skip invalid" "3 records skipped, copied to $work/rejects.txt"
# The rejects are an export of their own: checked again they show the same refusals.
expect_status "check rejects" 1 "$convert" --check "$work/rejects.txt"
grep -q '^2: not a quoted string' "$work/out" || fail "check rejects: $(cat "$work/out")"

# Lone LF breaks are kept, and a last record without a break gets one before "*****".
printf '1 a=1\n*****\n1 a=x' >"$work/lf.txt"
expect_status "skip invalid LF" 3 "$convert" -t t --skip-invalid "$work/rejects.txt" "$work/lf.txt" -
expect_file "skip invalid LF" "$work/rejects.txt" '1 a=x\r\n*****\r\n'
printf '1 a=1\n*****\n1 a=x\n2 b=1' >"$work/lf.txt"
expect_status "skip invalid LF" 3 "$convert" -t t --skip-invalid "$work/rejects.txt" "$work/lf.txt" -
expect_file "skip invalid LF" "$work/rejects.txt" '1 a=x\n2 b=1\n*****\n'

# Nothing to skip: status 0 and an empty rejects file, so no stale one is left.
expect_status "nothing skipped" 0 "$convert" -t t --skip-invalid "$work/rejects.txt" "$source_dir/examples/books.txt" "$work/out.sql"
[ -e "$work/rejects.txt" ] && [ ! -s "$work/rejects.txt" ] || fail "nothing skipped: rejects file not empty"
cmp -s "$work/out.sql" <("$convert" -t t "$source_dir/examples/books.txt" -) || fail "nothing skipped: script differs"

# A failed run leaves an existing rejects file as it was.
printf 'old' >"$work/rejects.txt"
expect_status "skip invalid failed run" 1 "$convert" -t ' ' --skip-invalid "$work/rejects.txt" "$work/bad.txt" "$work/out.sql"
[ "$(cat "$work/rejects.txt")" = old ] || fail "a failed run changed the rejects file"
expect_status "rejects is the input" 2 "$convert" -t t --skip-invalid "$work/bad.txt" "$work/bad.txt" "$work/out.sql"
expect_status "rejects is the output" 2 "$convert" -t t --skip-invalid "$work/./out.sql" "$work/bad.txt" "$work/out.sql"
expect_no_temporaries

# --charset auto: the line comes first, before USE; the data bytes are never changed.
for sample in cp1251 cp866; do
  input="$source_dir/tests/data/charset-$sample.txt"
  expect_status "auto $sample" 0 "$convert" -d lib -t books --charset auto "$input" "$work/$sample.sql"
  "$convert" -d lib -t books "$input" "$work/plain.sql"
  cmp -s "$work/$sample.sql" <(printf 'SET NAMES %s;\r\n' "$sample"; cat "$work/plain.sql") ||
    fail "auto $sample: not the plain script after SET NAMES $sample: $(head -c 40 "$work/$sample.sql" | od -c)"
done
expect_status "auto UTF-8" 0 "$convert" -t books --charset auto "$source_dir/examples/books.txt" -
[ "$(head -n 1 "$work/out")" = "$(printf 'SET NAMES utf8mb4;\r')" ] || fail "auto UTF-8: $(head -n 1 "$work/out")"
printf '1 a=1\n' >"$work/ascii.txt"
expect_status "auto ASCII" 0 "$convert" -t books --charset auto "$work/ascii.txt" -
expect_file "auto ASCII" "$work/out" 'INSERT INTO books\r\n  SET a=1;\r\n'
expect_status "named charset" 0 "$convert" -t books --charset=latin1 "$work/ascii.txt" -
expect_file "named charset" "$work/out" 'SET NAMES latin1;\r\nINSERT INTO books\r\n  SET a=1;\r\n'

# What cannot be told or cannot work is refused before anything is written.
printf '1 a='"'"'\xA9 2024'"'"'\n' >"$work/unclear.txt"
expect_status "auto cannot tell" 1 "$convert" -t books --charset auto "$work/unclear.txt" "$work/unclear.sql"
expect_stderr "auto cannot tell" "Cannot tell the character set of file \"$work/unclear.txt\""
expect_stderr "auto cannot tell" "--charset NAME"
[ -e "$work/unclear.sql" ] && fail "auto cannot tell: a script was written"
# Telling reads the export once more: a pipe would be left empty for the conversion.
printf '1 a=1\n' | "$convert" -t books --charset auto /dev/stdin "$work/piped.sql" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "auto from a pipe: exit status $status, expected 1"
expect_stderr "auto from a pipe" "it can be read only once; name it with --charset NAME"
[ -e "$work/piped.sql" ] && fail "auto from a pipe: a script was written"
for name in sjis big5 GBK gb18030 cp932; do
  expect_status "refused $name" 2 "$convert" -t books --charset "$name" "$work/ascii.txt" -
  expect_stderr "refused $name" "Character set \"$name\" refused: a backslash or apostrophe byte"
done
expect_status "charset name with a blank" 2 "$convert" -t books --charset 'utf8; DROP' "$work/ascii.txt" -
for name in default foo utf8 UTF8; do
  expect_status "not a character set: $name" 2 "$convert" -t books --charset "$name" "$work/ascii.txt" -
  expect_stderr "not a character set: $name" "'quenlo-convert --list-charsets' lists the accepted names"
done
# utf8 is refused for what it is, an alias whose meaning differs, with the names to use instead.
expect_status "utf8" 2 "$convert" -t books --charset utf8 "$work/ascii.txt" -
expect_stderr "utf8" 'Character set "utf8" refused: an ambiguous alias'
expect_stderr "utf8" "name utf8mb4, or utf8mb3"
grep -q "not a character set that both" "$work/err" && fail "utf8: refused as unknown: $(cat "$work/err")"
expect_status "upper case charset" 0 "$convert" -t books --charset KOI8R "$work/ascii.txt" -
for name in Auto AUTO; do
  expect_status "charset $name" 0 "$convert" -t books --charset "$name" "$work/ascii.txt" -
  expect_file "charset $name" "$work/out" 'INSERT INTO books\r\n  SET a=1;\r\n'
  expect_status "check with charset $name" 0 "$convert" --check --charset "$name" "$source_dir/examples/books.txt"
  grep -qx 'character set: utf8mb4' "$work/out" || fail "check with charset $name: $(cat "$work/out")"
done

# An empty value, as an unset shell variable gives, is a usage error rather than the option left
# out: no SET NAMES, no rejects file, the default statement size or values run together would
# each pass unnoticed. A blank database only leaves out the USE line.
for option in --charset --skip-invalid --join-repeated --max-statement; do
  for form in separate inline; do
    args=("$option" '')
    [ "$form" = inline ] && args=("$option=")
    expect_status "empty $option, $form" 2 "$convert" -t books --extended-insert "${args[@]}" "$work/ascii.txt" "$work/empty.sql"
    if [ "$option" = --join-repeated ]; then
      expect_stderr "empty $option, $form" "option '$option' needs a separator that is not empty"
    else
      expect_stderr "empty $option, $form" "option '$option' needs a value that is not empty"
    fi
    [ -e "$work/empty.sql" ] && fail "empty $option, $form: a script was written"
  done
done
expect_status "empty database" 0 "$convert" -d '' -t books "$work/ascii.txt" -
expect_file "empty database" "$work/out" 'INSERT INTO books\r\n  SET a=1;\r\n'
expect_status "list charsets" 0 "$convert" --list-charsets
grep -qx cp1251 "$work/out" && grep -qx utf8mb4 "$work/out" && ! grep -qx gbk "$work/out" ||
  fail "list charsets: $(tr '\n' ' ' <"$work/out")"

# A record that sets a column twice converts only with --join-repeated: its values become one.
printf '1 title='"'"'War'"'"'\n2 author='"'"'Ilf'"'"'\n3 Author='"'"'Petrov'"'"'\n*****\n1 title='"'"'x'"'"'\n' >"$work/two.txt"
expect_status "repeated column refused" 1 "$convert" -t books "$work/two.txt" "$work/two.sql"
expect_stderr "repeated column refused" "Line 3: column 'Author' is set again; first set on line 2: 3 Author='Petrov'"
[ -e "$work/two.sql" ] && fail "repeated column refused: a script was written"
expect_status "repeated column joined" 0 "$convert" -t books --join-repeated '; ' "$work/two.txt" -
expect_file "repeated column joined" "$work/out" \
  'INSERT INTO books\r\n  SET title='"'"'War'"'"', author='"'"'Ilf; Petrov'"'"';\r\nINSERT INTO books\r\n  SET title='"'"'x'"'"';\r\n'
expect_status "check with join" 2 "$convert" --check --join-repeated , "$work/two.txt"

# Names the server would read as keywords or numbers are quoted, each part of db.table apart.
printf '1 order=1\n2 `key`=2\n3 1e5=3\n4 title=4\n' >"$work/names.txt"
expect_status "reserved names" 0 "$convert" -d Select -t group.index "$work/names.txt" -
expect_file "reserved names" "$work/out" \
  'USE `Select`;\r\nINSERT INTO `group`.`index`\r\n  SET `order`=1, `key`=2, `1e5`=3, title=4;\r\n'

# A byte order mark is no part of the first line.
printf '\xEF\xBB\xBF*****\n1 a=1\n' >"$work/bom.txt"
expect_status "byte order mark" 0 "$convert" -t books "$work/bom.txt" -
expect_file "byte order mark" "$work/out" 'INSERT INTO books\r\n  SET a=1;\r\n'

# A byte order mark before a skipped first record is left out of REJECTS and of the messages:
# the rejects are converted again, and the message names the line as the export shows it.
while IFS='|' read -r export rejects message; do
  printf "$export" >"$work/bom.txt"
  expect_status "byte order mark, skipped: $export" 3 "$convert" -t books --skip-invalid "$work/rejects.txt" "$work/bom.txt" "$work/bom.sql"
  expect_file "byte order mark, skipped: $export" "$work/rejects.txt" "$rejects"
  expect_stderr "byte order mark, skipped: $export" "skipped the record at line 1: $message"
  LC_ALL=C grep -q $'\xEF\xBB\xBF' "$work/err" && fail "byte order mark, skipped: $export: the mark is in the message"
  expect_status "byte order mark, check: $export" 1 "$convert" --check "$work/bom.txt"
  LC_ALL=C grep -q $'\xEF\xBB\xBF' "$work/out" && fail "byte order mark, check: $export: the mark is in the report"
done <<'EOF'
\xEF\xBB\xBF1 a=NOW()\n*****\n1 a=1\n|1 a=NOW()\n*****\n|line 1: not a quoted string, number, NULL, TRUE or FALSE: 1 a=NOW()
\xEF\xBB\xBF1 a=NOW()\r\n2 b=1\r\n*****\r\n1 a=1\r\n|1 a=NOW()\r\n2 b=1\r\n*****\r\n|line 1: not a quoted string
\xEF\xBB\xBF1 a=1\n2 A=2\n*****\n1 a=1\n|1 a=1\n2 A=2\n*****\n|line 2: column 'A' is set again; first set on line 1: 2 A=2
\xEF\xBB\xBF1 a='x'y|1 a='x'y\r\n*****\r\n|line 1: text after the closing apostrophe: 1 a='x'y
EOF

# A report lost on a full standard output is a failure, with a message.
for args in "--help" "--version" "--check $source_dir/examples/books.txt"; do
  # shellcheck disable=SC2086
  "$convert" $args >/dev/full 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$args to a full output: exit status $status, expected 1"
  expect_stderr "$args to a full output" "Cannot write standard output. No space left on device"
done

# Control bytes in names and options are shown as \xNN, as in line texts.
expect_status "control byte in an option" 2 "$convert" $'--tab\x1b[2Jle' t a b
expect_stderr "control byte in an option" "unknown option '--tab\x1B[2Jle'"
# A mistyped option is named without its inline value, which may be a password.
expect_status "mistyped password option" 2 "$convert" --pasword=secret -t t "$work/ascii.txt"
expect_stderr "mistyped password option" "unknown option '--pasword'"
grep -q secret "$work/err" && fail "a mistyped option's value is shown"
# However a value follows a mistyped option (o and P are beside p), the message names the option
# only. Each case: the argument and what the message says of it.
mistyped_cases=(
  "-oSECRET|unknown option '-o'"
  "-OSECRET|unknown option '-O'"
  "-vpSECRET|unknown option '-v'"
  "--passwordSECRET|unknown option '--password...'"
  "--passwrd=SECRET|unknown option '--passwrd'"
  "--load=SECRET|unknown option '--load'"
  "-PSECRET|invalid port: give a number from 1 to 65535"
  "--port=SECRET|invalid port: give a number from 1 to 65535"
  "--protocol=SECRET|invalid protocol 'SECRET': give TCP or SOCKET")
for entry in "${mistyped_cases[@]}"; do
  IFS='|' read -r argument words <<<"$entry"
  expect_status "mistyped $argument" 2 "$convert" --load "$argument" -t t "$work/ascii.txt"
  expect_stderr "mistyped $argument" "$words"
  [ "$argument" = --protocol=SECRET ] && continue
  grep -q SECRET "$work/err" && fail "mistyped $argument: the value is shown: $(cat "$work/err")"
done
expect_status "control byte in a file name" 1 "$convert" -t t $'in\x07.txt' "$work/x.sql"
expect_stderr "control byte in a file name" 'Cannot open file "'"$PWD"'/in\x07.txt"'

# A NUL byte ends the text: the conversion warns, naming the line and what was ignored, and
# --check lists it.
printf '1 a=1\n2 b=2\0lost\n*****\n1 a=3\n' >"$work/nul.txt"
expect_status "NUL byte" 0 "$convert" -t t "$work/nul.txt" -
expect_file "NUL byte" "$work/out" 'INSERT INTO t\r\n  SET a=1, b=2;\r\n'
expect_stderr "NUL byte" "warning: a NUL byte on line 2 ends the text; the 17 bytes after it were ignored"
expect_status "check NUL byte" 1 "$convert" --check "$work/nul.txt"
grep -qx '2: a NUL byte ends the text; the 17 bytes after it would be ignored' "$work/out" ||
  fail "check NUL byte: $(cat "$work/out")"

# A column name that is not UTF-8 with no --charset: names are compared as UTF-8, so the
# conversion and --check warn and name the line; with a character set named, or names that are
# UTF-8 (CP1251 only in the values), they say nothing. Cases: name, export, options.
printf '1 a=1\n*****\n1 a=2\n2 \xE0\xE2\xF2\xEE\xF0=3\n' >"$work/cp1251-names.txt"
printf '1 \xD0\xB0=1\n2 b='"'"'\xE0\xE2'"'"'\n' >"$work/cp1251-values.txt"
while IFS='|' read -r name file options warned; do
  # shellcheck disable=SC2086 # the options are a list
  for run in "-t t $options $work/$file -" "--check $options $work/$file"; do
    # shellcheck disable=SC2086
    "$convert" $run >"$work/out" 2>"$work/err"
    if [ "$warned" = yes ]; then
      expect_stderr "$name ($run)" "warning: the column name on line 4 is not UTF-8"
      expect_stderr "$name ($run)" "--charset NAME, or use --charset auto"
    elif grep -q 'not UTF-8' "$work/err"; then
      fail "$name ($run): warned: $(cat "$work/err")"
    fi
  done
done <<EOF_CASES
CP1251 name, no --charset|cp1251-names.txt||yes
CP1251 name, --charset cp1251|cp1251-names.txt|--charset cp1251|no
CP1251 name, --charset auto|cp1251-names.txt|--charset auto|no
CP1251 value, UTF-8 name|cp1251-values.txt||no
EOF_CASES

# --check refuses names as the conversion does, and then says nothing more.
expect_status "check invalid table" 1 "$convert" --check -t 'a;b' "$work/ascii.txt"
expect_stderr "check invalid table" 'Invalid table name "a;b"'
[ -s "$work/out" ] && fail "check invalid table: a report was printed: $(cat "$work/out")"
expect_status "convert invalid table" 1 "$convert" -t 'a;b' "$work/ascii.txt" -
expect_stderr "convert invalid table" 'quenlo-convert: Invalid table name "a;b"'

# The --charset NAME hint comes only when the character set is what went wrong.
expect_status "auto missing file" 1 "$convert" -t books --charset auto "$work/missing.txt" -
grep -q -- '--charset NAME' "$work/err" && fail "auto missing file: a hint about the character set: $(cat "$work/err")"

# --transaction and --extended-insert: both work with --skip-invalid, -, --charset and a
# database; a refused line still writes nothing.
printf '1 a=1\r\n*****\r\n1 b=NOW()\r\n*****\r\n1 b='"'"'x'"'"'\r\n2 A=2\r\n*****\r\n' >"$work/load.txt"
expect_status "load options" 3 "$convert" -d lib -t t --charset latin1 --transaction --extended-insert \
  --skip-invalid "$work/rejects.txt" "$work/load.txt" -
# A multi-row script is strict for every table where the session is strict, until its end.
strict_all="SET @OLD_SQL_MODE = @@SQL_MODE, SQL_MODE = IF(FIND_IN_SET('STRICT_TRANS_TABLES', \
@@SQL_MODE) > 0, CONCAT(@@SQL_MODE, ',STRICT_ALL_TABLES'), @@SQL_MODE);\r\n"
old_mode='SET SQL_MODE = @OLD_SQL_MODE;\r\n'
expect_file "load options" "$work/out" 'SET NAMES latin1;\r\nUSE lib;\r\n'"$strict_all"'START TRANSACTION;\r\n'\
'INSERT INTO t (a, b) VALUES\r\n(1, DEFAULT),\r\n(2, '"'"'x'"'"');\r\nCOMMIT;\r\n'"$old_mode"
expect_file "load options rejects" "$work/rejects.txt" '1 b=NOW()\r\n*****\r\n'
expect_status "statement size" 0 "$convert" -t t --extended-insert --max-statement=30 "$work/ascii.txt" -
# The record alone is 32 bytes in the multi-row form: it goes in the plain form, which fits.
expect_file "statement size" "$work/out" "$strict_all"'INSERT INTO t\r\n  SET a=1;\r\n'"$old_mode"
expect_status "refused with load options" 1 "$convert" -t t --transaction --extended-insert \
  "$work/load.txt" "$work/load.sql"
[ -e "$work/load.sql" ] && fail "refused with load options: a script was written"
for size in 16M 16384K 16777216 1 1k; do
  expect_status "statement size $size" 0 "$convert" -t t --extended-insert --max-statement "$size" "$work/ascii.txt" -
done
for size in 0 16777217 17M 1G 1.5M -1 M 99999999999999999999999; do
  expect_status "statement size $size" 2 "$convert" -t t --extended-insert --max-statement "$size" "$work/ascii.txt" -
  expect_stderr "statement size $size" "invalid statement size"
done
for size in 1M 0 ''; do
  expect_status "statement size '$size' alone" 2 "$convert" -t t --max-statement "$size" "$work/ascii.txt" -
  if [ -n "$size" ]; then
    expect_stderr "statement size '$size' alone" "--max-statement needs --extended-insert"
  fi
done
for option in --transaction --extended-insert; do
  expect_status "check with $option" 2 "$convert" --check "$option" "$work/ascii.txt"
done

# --load and the connection's options: each case the arguments and the words of the usage error.
load_usage_cases=(
  "--load -t t $work/ascii.txt $work/out.sql|--load expects INPUT only, got 2"
  "-h db.example -t t $work/ascii.txt $work/out.sql|need --load"
  "-pSECRET -t t $work/ascii.txt $work/out.sql|need --load"
  "--allow-non-transactional -t t $work/ascii.txt $work/out.sql|need --load"
  "--load -P 65536 -t t $work/ascii.txt|invalid port '65536'"
  "--load -P x1 -t t $work/ascii.txt|invalid port: give a number"
  "--load --check $work/ascii.txt|cannot be used with --load"
  "--load --ssl-ca= -t t $work/ascii.txt|needs a value that is not empty"
  "--protocol=tcp -t t $work/ascii.txt $work/out.sql|need --load"
  "--load --protocol=pipe -t t $work/ascii.txt|invalid protocol 'pipe': give TCP or SOCKET")
for entry in "${load_usage_cases[@]}"; do
  IFS='|' read -r arguments words <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are a list
  expect_status "usage: $arguments" 2 "$convert" $arguments
  expect_stderr "usage: $arguments" "$words"
  grep -qF SECRET "$work/err" && fail "usage: $arguments: the password was shown"
done

# --help shows every option the program takes (but the list itself, which is for tests).
expect_status "list options" 0 "$convert" --list-options
mapfile -t options <"$work/out"
[ "${#options[@]}" -gt 0 ] || fail "list options: none listed"
expect_status "help" 0 "$convert" --help
for text in "${options[@]}" --protocol=TCP "3 done but records were skipped"; do
  [ "$text" = --list-options ] && continue
  grep -qE -- "(^|[ |[,])$text([ ,=[]|\$)" "$work/out" || fail "--help does not mention '$text'"
done
grep -qF -- --list-options "$work/out" && fail "--help shows --list-options"
# Every option acts: none ends the program on a signal (the run itself stops at a usage error).
for option in "${options[@]}"; do
  "$convert" "$option" x </dev/null >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -lt 128 ] || fail "option $option: exit status $status: $(head -c 300 "$work/err")"
done

# Each way of giving an option's value gives the same run, and a value missing or given to an
# option that takes none is a usage error: each case the arguments, and 0 for a run or the words
# of the usage error.
spelling_cases=(
  "-t books|0"
  "-tbooks|0"
  "--table=books|0"
  "--table books|0"
  "-d lib -t books|0"
  "-dlib --table=books|0"
  "--database=lib -t books|0"
  "-t|option '-t' needs a value"
  "--table|option '--table' needs a value"
  "-t books --charset|option '--charset' needs a value"
  "-t books --check=yes|unknown option '--check'"
  "-t books --help=x|unknown option '--help'"
  "-t books --ssl-verify-server-cert|need --load"
  "-t books --ssl-verify-server-cert=1|unknown option '--ssl-verify-server-cert'"
  "-t books --no-defaults|need --load"
  "-t books -p|need --load"
  "-t books --password|need --load"
  "-t books --password=|need --load"
  "-t books -p-x|unknown option '-p'"
  "-t books -T|unknown option '-T'")
for entry in "${spelling_cases[@]}"; do
  IFS='|' read -r arguments words <<<"$entry"
  if [ "$words" = 0 ]; then
    # shellcheck disable=SC2086 # the arguments are a list
    expect_status "spelling: $arguments" 0 "$convert" $arguments "$work/ascii.txt" -
    expected='INSERT INTO books\r\n  SET a=1;\r\n'
    [[ $arguments == *lib* ]] && expected='USE lib;\r\n'"$expected"
    expect_file "spelling: $arguments" "$work/out" "$expected"
  else
    # Last, so that a missing value is not taken from the file names.
    # shellcheck disable=SC2086
    expect_status "spelling: $arguments" 2 "$convert" "$work/ascii.txt" - $arguments
    expect_stderr "spelling: $arguments" "$words"
  fi
done

# --create-table: CREATE TABLE before the rows, from the records the script holds; an export
# piped in gives the same script and rejects as the file, and one without records no table.
printf '1 a=1\n2 b=%s\n*****\n1 a=300\n*****\n1 a=2\n1 bad\n' "'xy'" >"$work/ct.txt"
expect_status "create table" 3 "$convert" --create-table -t t --skip-invalid "$work/ct.rej" \
  "$work/ct.txt" "$work/ct.sql"
[ "$(head -4 "$work/ct.sql")" = "$(printf 'CREATE TABLE IF NOT EXISTS t (\r\n  a SMALLINT NOT NULL,\r\n  b VARCHAR(2)\r\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\r')" ] ||
  fail "create table: wrong statement: $(head -4 "$work/ct.sql")"
for how in redirected piped; do
  rm -f "$work/piped.rej"
  if [ "$how" = redirected ]; then
    "$convert" --create-table -t t --skip-invalid "$work/piped.rej" - - <"$work/ct.txt" >"$work/piped.sql" 2>/dev/null
  else
    cat "$work/ct.txt" | "$convert" --create-table -t t --skip-invalid "$work/piped.rej" - - >"$work/piped.sql" 2>/dev/null
  fi
  status=$?
  [ "$status" -eq 3 ] || fail "create table, input $how: exit status $status, expected 3"
  cmp -s "$work/ct.sql" "$work/piped.sql" || fail "create table, input $how: another script than from the file"
  cmp -s "$work/ct.rej" "$work/piped.rej" || fail "create table, input $how: other rejects than from the file"
done
printf '*****\n' | "$convert" --create-table -t t - "$work/none.sql" 2>"$work/err"
[ ! -s "$work/none.sql" ] || fail "create table without records: a script was written: $(cat "$work/none.sql")"
expect_stderr "create table without records" "no record, so no CREATE TABLE"
expect_status "check with create table" 2 "$convert" --check --create-table "$work/ct.txt"
expect_stderr "check with create table" "cannot be used with --create-table"

finish option
