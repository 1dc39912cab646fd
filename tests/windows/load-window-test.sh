#!/usr/bin/env bash
# Drives quenlo-load.exe under wine on an Xvfb display of its own, from inside wine, with
# quenlo-load-window-driver.exe, against a Linux MariaDB server of the test's own over TCP on
# 127.0.0.1: a whole load started with Enter, and over TLS with the right CA, each table equal
# (CHECKSUM TABLE) to the Linux build's load of the same export; another CA, no CA and a
# certificate for another name refused with the TLS box, leaving no table; a wrong password's
# box; a refused record named by export line, with and without skipping; a check listing the
# refused lines; a saved script that loads the same table; Esc, "Остановить" and
# closing during a load rolling it back; Tab order and Alt with each label's letter; the
# settings in the registry without the password. Given a PNG file and the grabber, it saves
# there instead the window's picture after a load (docs/screenshot.sh).
# Usage: load-window-test.sh DRIVER.exe LOAD.exe SOURCE_DIR [LINUX_QUENLO_CONVERT
#        [SCREENSHOT.png GRAB_SCREEN]]
# Without the Linux program, the reference table is the one the mysql client loads from the
# script quenlo-convert.exe would write: that needs it beside LOAD.exe.
set -uo pipefail
driver=$(realpath "$1")
load_exe=$(realpath "$2")
source_dir=$3
linux_convert=${4:+$(realpath "$4")}
screenshot=${5:-}
grab=${6:-}
test_name=load-window-test
# A prefix of its own: its wine server and desktop then belong to the display started here, and
# its registry holds only this window's settings.
export WINEPREFIX=${QUENLO_LOAD_WINDOW_PREFIX:-$(realpath -m "$(dirname "$driver")/../wine-load-window")}
# shellcheck source-path=SCRIPTDIR source=wine-server.sh
source "$source_dir/tests/windows/wine-server.sh"
xvfb=
locker=
window_cleanup() {
  [ -n "$locker" ] && kill "$locker" 2>/dev/null
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  server_cleanup
}
trap window_cleanup EXIT

root -e "CREATE DATABASE library;
  GRANT ALL ON library.* TO 'plain'@'127.0.0.1';
  GRANT ALL ON library.* TO 'tls'@'127.0.0.1';
  CREATE TABLE library.refuse (id INT PRIMARY KEY, title VARCHAR(5)) ENGINE=InnoDB;" ||
  fail "the database could not be made"
cp "$source_dir/examples/books.txt" books.txt
printf "1 id=1\r\n*****\r\n1 id=2\r\n2 title='too long'\r\n*****\r\n1 id=3\r\n" >refuse.txt
for n in $(seq 300); do printf "1 id=%d\r\n2 title='too long'\r\n*****\r\n" "$((n + 100))"; done >many.txt
printf "1 id=1\r\n*****\r\nnonsense here\r\n1 id=2\r\n2 id=3\r\n*****\r\n" >bad.txt
checksum() { root -e "CHECKSUM TABLE library.$1" | cut -f2; }
exists() {
  root -e "SELECT COUNT(*) FROM information_schema.TABLES
    WHERE TABLE_SCHEMA = 'library' AND TABLE_NAME = '$1'"
}

if [ -n "$linux_convert" ]; then
  "$linux_convert" --load --no-defaults -S "$socket" -u root -d library -t reference \
    --create-table books.txt 2>reference.err || fail "the Linux load: $(cat reference.err)"
else
  echo "$test_name: no Linux quenlo-convert given; the reference is the mysql client's load"
  run_ru "$(dirname "$load_exe")/quenlo-convert.exe" -d library -t reference --create-table \
    --transaction books.txt reference.sql 2>reference.err ||
    fail "the reference script: $(cat reference.err)"
  root --default-character-set=utf8mb4 <reference.sql || fail "the reference script did not load"
fi
reference=$(checksum reference)
[ -n "$reference" ] && [ "$reference" != NULL ] || fail "no reference table"
# The tables the stops load into take the example as the reference does.
for table in stop_esc stop_button stop_close; do
  root -e "CREATE TABLE library.$table LIKE library.reference" || fail "$table could not be made"
done

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s display ] && break
  sleep 0.1
done
QUENLO_WINE_DISPLAY=:$(cat display)
export QUENLO_WINE_DISPLAY
folder="Z:${work//\//\\}"

if [ -n "$screenshot" ]; then
  run_ru "$driver" "$load_exe" "$folder" "$port" 20 >driver.out &
  driver_pid=$!
  for _ in $(seq 600); do
    grep -q ready driver.out && break
    sleep 0.1
  done
  sleep 1
  status=0
  DISPLAY=$QUENLO_WINE_DISPLAY QT_QPA_PLATFORM=xcb "$grab" "$screenshot" || status=$?
  wait "$driver_pid" || true
  exit "$status"
fi

# The tables the stops load into stay locked by another session while the driver runs.
root -e "LOCK TABLES library.stop_esc WRITE, library.stop_button WRITE,
  library.stop_close WRITE; SELECT SLEEP(600)" >/dev/null 2>&1 &
locker=$!
status=0
run_ru "$driver" "$load_exe" "$folder" "$port" >driver.out 2>driver.err || status=$?
tr -d '\r' <driver.out
[ "$status" -eq 0 ] || fail "the driver: exit status $status $(head -c 400 driver.err)"
sleeper=$(root -e "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'")
[ -n "$sleeper" ] && root -e "KILL $sleeper" >/dev/null 2>&1
wait "$locker" 2>/dev/null
locker=

for table in whole tls_right; do
  [ "$(checksum "$table")" = "$reference" ] || fail "$table: the table differs from the Linux load's"
done
[ "$(exists checked)" = 0 ] || fail "check: the check made a table"
# The saved script, loaded by the mysql client, makes the table the load makes.
root --default-character-set=utf8mb4 <"сценарий.sql" || fail "script: the saved script did not load"
[ "$(checksum scripted)" = "$reference" ] || fail "script: the script's table differs from the Linux load's"
for table in tls_other tls_none tls_name bad_password; do
  [ "$(exists "$table")" = 0 ] || fail "$table: a refused connection made the table"
done
state=$(root -e "SELECT COUNT(*), COALESCE(SUM(id), 0) FROM library.refuse" | tr '\t' ' ')
[ "$state" = "2 4" ] || fail "refuse: the table holds $state, expected records 1 and 3"
cmp -s rejects.txt <(printf "1 id=2\r\n2 title='too long'\r\n*****\r\n") ||
  fail "skipping: the rejects file holds $(od -c rejects.txt | head -5)"
cmp -s many-rejects.txt many.txt || fail "many refusals: the rejects file is not the export"
for table in stop_esc stop_button stop_close; do
  [ "$(root -e "SELECT COUNT(*) FROM library.$table")" = 0 ] || fail "$table: a stopped load kept rows"
done

# The settings, as the registry holds them: the fields of the last load, never the password.
"$source_dir/scripts/wine-run" reg query 'HKCU\Software\Quenlo\Load' 2>/dev/null | tr -d '\r' >settings
for entry in "Server 127.0.0.1" "Port $port" "User plain" "Database library" "Table remembered" \
  "CreateTable 1"; do
  read -r name value <<<"$entry"
  grep -qE "^ +$name +REG_SZ +$value\$" settings || fail "settings: no $name $value in $(cat settings)"
done
if grep -qi -e password -e "pass word" -e wrong settings; then
  fail "settings: the password is kept: $(cat settings)"
fi

if [ "$failures" -gt 0 ]; then
  echo "$test_name: $failures failed" >&2
  exit 1
fi
echo "$test_name: quenlo-load.exe loads, refuses and remembers as it should"
