#!/usr/bin/env bash
# quenlo-convert's files as a shell user names them: private scripts, read-only files,
# descriptors, links, standard input, and the script and rejects put in place together.
# Usage: files-test.sh QUENLO_CONVERT SOURCE_DIR
set -uo pipefail
# shellcheck source=testlib.sh
source "$(dirname "$0")/testlib.sh"

printf '1 a=1\n*****\n1 a=2\n' >"$work/in.txt"
printf '1 a=1\n*****\n1 b=NOW()\n' >"$work/bad.txt"
"$convert" -t t "$work/in.txt" "$work/expected.sql"

# A private script and a private rejects file stay private when replaced.
for mode in 600 640 750; do
  printf 'old' >"$work/private.sql"
  printf 'old' >"$work/private-rejects.txt"
  chmod "$mode" "$work/private.sql" "$work/private-rejects.txt"
  expect_status "mode $mode" 3 "$convert" -t t --skip-invalid "$work/private-rejects.txt" "$work/bad.txt" "$work/private.sql"
  for file in private.sql private-rejects.txt; do
    [ "$(stat -c %a "$work/$file")" = "$mode" ] || fail "mode $mode: $file became $(stat -c %a "$work/$file")"
  done
done

# A file the user may not write is refused, as cp refuses it, though its folder is writable.
# Root may write anything: the check then runs as nobody.
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
mkdir "$work/shared" && chmod 777 "$work/shared" && chmod 755 "$work"
for target in script rejects; do
  printf 'old' >"$work/shared/locked.sql"
  chmod 444 "$work/shared/locked.sql"
  [ "${#as_user[@]}" -gt 0 ] && chown 65534:65534 "$work/shared/locked.sql"
  if [ "$target" = script ]; then
    expect_status "read-only $target" 1 "${as_user[@]}" "$convert" -t t "$work/in.txt" "$work/shared/locked.sql"
  else
    expect_status "read-only $target" 1 "${as_user[@]}" "$convert" -t t --skip-invalid "$work/shared/locked.sql" "$work/bad.txt" "$work/shared/out.sql"
  fi
  expect_stderr "read-only $target" "Cannot create file \"$work/shared/locked.sql\". Permission denied"
  [ "$(cat "$work/shared/locked.sql")" = old ] || fail "read-only $target: the file was replaced"
  [ -e "$work/shared/out.sql" ] && fail "read-only $target: the script was written without its rejects"
  rm -f "$work/shared/locked.sql"
done

# Descriptor names work as "-" does, for the script and for the rejects.
for name in /dev/stdout /dev/fd/1; do
  expect_status "$name" 0 "$convert" -t t "$work/in.txt" "$name"
  cmp -s "$work/out" "$work/expected.sql" || fail "$name: script differs"
done
"$convert" -t t "$work/in.txt" >(cat >"$work/substituted.sql") 2>"$work/err"
status=$?
wait $! 2>/dev/null
[ "$status" -eq 0 ] || fail "process substitution: exit status $status ($(cat "$work/err"))"
cmp -s "$work/substituted.sql" "$work/expected.sql" || fail "process substitution: script differs"
"$convert" -t t --skip-invalid >(cat >"$work/substituted-rejects.txt") "$work/bad.txt" "$work/x.sql" 2>"$work/err"
status=$?
wait $! 2>/dev/null
[ "$status" -eq 3 ] || fail "rejects to a process substitution: exit status $status"
[ "$(cat "$work/substituted-rejects.txt")" = "$(printf '1 b=NOW()\n*****')" ] ||
  fail "rejects to a process substitution: $(cat "$work/substituted-rejects.txt")"

# Rejected lines are the export's text: they never go where the script goes, whatever the names
# that lead there. A stream the script takes is refused as "-" is; the same file, through links
# (also a link to a file not there yet) or hard links, either way round, as the same file.
printf 'old' >"$work/same.sql"
ln -s same.sql "$work/to-same"
ln -s new.sql "$work/to-new"
ln "$work/same.sql" "$work/hard-same"
ln -s "$work/to-same" "$work/to-to-same"
while IFS='|' read -r rejects output message; do
  case="--skip-invalid $rejects with OUTPUT $output"
  expect_status "$case" 2 "$convert" -t t --skip-invalid "$rejects" "$work/bad.txt" "$output"
  grep -qxF -- "quenlo-convert: $message" "$work/err" || fail "$case: $(head -c 300 "$work/err")"
  [ -s "$work/out" ] && fail "$case: something was written: $(head -c 100 "$work/out")"
  [ "$(cat "$work/same.sql")" = old ] || fail "$case: the script was replaced"
  [ -e "$work/new.sql" ] && fail "$case: a file was made"
done <<EOF
-|-|REJECTS must be a file
/dev/stdout|-|REJECTS must be a file
/dev/fd/1|-|REJECTS must be a file
/proc/self/fd/1|-|REJECTS must be a file
/dev/stdout|/dev/fd/1|REJECTS must be a file
$work/to-same|$work/same.sql|REJECTS must be a file other than INPUT and OUTPUT
$work/same.sql|$work/to-same|REJECTS must be a file other than INPUT and OUTPUT
$work/to-to-same|$work/./same.sql|REJECTS must be a file other than INPUT and OUTPUT
$work/hard-same|$work/same.sql|REJECTS must be a file other than INPUT and OUTPUT
$work/to-new|$work/new.sql|REJECTS must be a file other than INPUT and OUTPUT
$work/new.sql|$work/to-new|REJECTS must be a file other than INPUT and OUTPUT
$work/to-new|$work/../$(basename "$work")/new.sql|REJECTS must be a file other than INPUT and OUTPUT
EOF
# Standard output carried to a pipe or to a file is refused too when it takes the script.
"$convert" -t t --skip-invalid /dev/stdout "$work/bad.txt" - 2>"$work/err" | cat >"$work/piped"
[ "${PIPESTATUS[0]}" -eq 2 ] && [ ! -s "$work/piped" ] || fail "rejects to the script's pipe: $(cat "$work/piped" "$work/err")"
"$convert" -t t --skip-invalid /dev/stdout "$work/bad.txt" "$work/same.sql" >"$work/same.sql" 2>"$work/err"
[ $? -eq 2 ] || fail "rejects to standard output, redirected to OUTPUT: $(cat "$work/err")"
printf 'old' >"$work/same.sql"
# Descriptor names that are not the script's stream take the rejects.
"$convert" -t t --skip-invalid /dev/stdout "$work/bad.txt" "$work/x.sql" >"$work/piped" 2>"$work/err"
[ $? -eq 3 ] && [ "$(cat "$work/piped")" = "$(printf '1 b=NOW()\n*****')" ] ||
  fail "rejects to standard output, script to a file: $(cat "$work/piped" "$work/err")"
"$convert" -t t --skip-invalid /dev/stderr "$work/bad.txt" - 2>"$work/piped" >"$work/x.sql"
[ $? -eq 3 ] && grep -q '^1 b=NOW()' "$work/piped" && ! grep -q NOW "$work/x.sql" ||
  fail "rejects to standard error, script to standard output: $(cat "$work/piped")"

# A dangling link gets its target made; the link stays.
ln -s made.sql "$work/dangling.sql"
expect_status "dangling link" 0 "$convert" -t t "$work/in.txt" "$work/dangling.sql"
[ -L "$work/dangling.sql" ] || fail "dangling link: the link was replaced"
cmp -s "$work/made.sql" "$work/expected.sql" || fail "dangling link: target not made"
ln -s loop1 "$work/loop2" && ln -s loop2 "$work/loop1"
expect_status "link loop" 1 "$convert" -t t "$work/in.txt" "$work/loop1"
expect_stderr "link loop" "Too many levels of symbolic links"
expect_status "link loop as input" 1 "$convert" --check "$work/loop1"
expect_stderr "link loop as input" "Cannot open file \"$work/loop1\". Too many levels of symbolic links"

# Script and rejects: both or neither. Rejects that cannot be written keep the old script.
printf 'old' >"$work/keep.sql"
expect_status "rejects to a full device" 1 "$convert" -t t --skip-invalid /dev/full "$work/bad.txt" "$work/keep.sql"
expect_stderr "rejects to a full device" 'Cannot write file "/dev/full". No space left on device'
[ "$(cat "$work/keep.sql")" = old ] || fail "rejects to a full device: the script was replaced"
printf 'old' >"$work/keep-rejects.txt"
expect_status "script to a full device" 1 "$convert" -t t --skip-invalid "$work/keep-rejects.txt" "$work/bad.txt" /dev/full
[ "$(cat "$work/keep-rejects.txt")" = old ] || fail "script to a full device: the rejects were replaced"

# A script or rejects file whose name is as long as a name may be (255 bytes) is written like any
# other: its temporary file gives up the end of the name, never half a UTF-8 character.
long_names=()
for length in 243 250 255; do
  long_names+=("$(head -c $((length - 4)) /dev/zero | tr '\0' n).sql")
done
long_names+=("x$(head -c 125 /dev/zero | sed 's/\x0/я/g').sql") # the cut falls inside a letter
for name in "${long_names[@]}"; do
  case="name of ${#name} characters"
  rm -f "$work/$name"
  expect_status "$case, new" 0 "$convert" -t t "$work/in.txt" "$work/$name"
  cmp -s "$work/$name" "$work/expected.sql" || fail "$case: script differs"
  expect_status "$case, replaced" 0 "$convert" -t t "$work/in.txt" "$work/$name"
  cmp -s "$work/$name" "$work/expected.sql" || fail "$case: replaced script differs"
  rejects="$work/${name:1}"
  expect_status "$case, rejects" 3 "$convert" -t t --skip-invalid "$rejects" "$work/bad.txt" "$work/x.sql"
  [ "$(cat "$rejects")" = "$(printf '1 b=NOW()\n*****')" ] || fail "$case: rejects differ"
  rm -f "$work/$name" "$rejects"
done
# The temporary file, seen while the run waits for its input.
mkfifo "$work/slow-input"
name=${long_names[3]}
"${stoppable[@]}" -t t "$work/slow-input" "$work/$name" 2>"$work/err" &
pid=$!
exec 3>"$work/slow-input"
wait_ready "$pid" || fail "long name: the program never got ready"
for _ in $(seq 100); do
  temporary=$(cd "$work" && find . -maxdepth 1 -name '*.tmp' -printf '%f')
  [ -n "$temporary" ] && break
  sleep 0.05
done
LC_ALL=C.UTF-8 grep -qax '.*' <<<"$temporary" || fail "long name: temporary name is not UTF-8: $temporary"
[ "$(printf '%s' "$temporary" | wc -c)" -le 255 ] && [[ $temporary == x*.tmp ]] ||
  fail "long name: temporary name '$temporary'"
kill -INT "$pid"
wait "$pid"
[ $? -eq 130 ] || fail "long name: the run did not stop ($(cat "$work/err"))"
exec 3>&-
rm -f "$work/slow-input"

# Spools for standard output honour TMPDIR and name it when it fails.
mkdir "$work/spool"
TMPDIR="$work/spool" expect_status "TMPDIR" 0 "$convert" -t t "$work/in.txt" -
TMPDIR="$work/missing" expect_status "TMPDIR missing" 1 "$convert" -t t "$work/in.txt" -
expect_stderr "TMPDIR missing" "Cannot create a spool file in folder \"$work/missing\" for \"standard output\". No such file or directory"
[ -s "$work/out" ] && fail "TMPDIR missing: something was written"

# "-" as INPUT is standard input; a file called "-" is ./-.
"$convert" -t t - - <"$work/in.txt" >"$work/out" 2>"$work/err"
cmp -s "$work/out" "$work/expected.sql" || fail "- as input: $(cat "$work/err")"
"$convert" --check - <"$work/bad.txt" >"$work/out" 2>"$work/err"
grep -q '^3: not a quoted string' "$work/out" || fail "--check -: $(cat "$work/out")"
cp "$work/in.txt" "$work/-"
(cd "$work" && "$convert" -t t ./- dash.sql </dev/null 2>"$work/err") || fail "./-: $(cat "$work/err")"
cmp -s "$work/dash.sql" "$work/expected.sql" || fail "./-: script differs"

expect_no_temporaries
finish file
