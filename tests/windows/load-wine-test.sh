#!/usr/bin/env bash
# quenlo-convert.exe --load under wine into a Linux MariaDB server over TCP on 127.0.0.1: the
# password from an option file where the Windows client library reads them, plain and over TLS
# with a CA made here (the right CA loads; another CA, no CA and a certificate for another name
# are refused and leave no table), each table equal (CHECKSUM TABLE) to the Linux build's load of
# the same export; a refused record named by export line, with and without --skip-invalid;
# Ctrl-C while the server keeps the load waiting rolls it back.
# Usage: load-wine-test.sh QUENLO_CONVERT_EXE SOURCE_DIR CTRL_C_EXE [LINUX_QUENLO_CONVERT]
# Without the Linux program, the reference table is the one the mysql client loads from the
# script quenlo-convert.exe writes.
set -uo pipefail
exe=$(realpath "$1")
source_dir=$2
ctrl_c=$(realpath "$3")
linux_convert=${4:+$(realpath "$4")}
test_name=load-wine-test
# shellcheck source-path=SCRIPTDIR source=wine-server.sh
source "$source_dir/tests/windows/wine-server.sh"
root -e "CREATE DATABASE library;
  GRANT ALL ON library.* TO 'plain'@'127.0.0.1';
  GRANT ALL ON library.* TO 'tls'@'127.0.0.1';" || fail "the database could not be made"

# The client library for Windows reads my.ini and my.cnf in %MARIADB_HOME% among its folders:
# the password comes from there, as nowhere else on the command line.
mkdir home
printf '[client]\r\npassword=pass word\r\n' >home/my.ini
home="Z:${work//\//\\}\\home"
load() { # load USER ARGUMENTS...
  local user=$1
  shift
  MARIADB_HOME=$home run_ru "$exe" --load -h 127.0.0.1 -P "$port" -u "$user" \
    -d library "$@" </dev/null
}
cp "$source_dir/examples/books.txt" books.txt
checksum() { root -e "CHECKSUM TABLE library.$1" | cut -f2; }

if [ -n "$linux_convert" ]; then
  "$linux_convert" --load --no-defaults -S "$socket" -u root -d library -t reference \
    --create-table books.txt 2>reference.err || fail "the Linux load: $(cat reference.err)"
else
  echo "$test_name: no Linux quenlo-convert given; the reference is the mysql client's load"
  run_ru "$exe" -d library -t reference --create-table --transaction books.txt reference.sql \
    2>reference.err || fail "the reference script: $(cat reference.err)"
  root --default-character-set=utf8mb4 <reference.sql || fail "the reference script did not load"
fi
reference=$(checksum reference)
[ -n "$reference" ] && [ "$reference" != NULL ] || fail "no reference table"

# Each case: what, the certificate the server sends, the user, the options, and what comes out:
# "loaded" (the table equal to the reference) or "refused WORDS" (status 1, no table made).
cases=(
  "plain TCP|for-ip|plain||loaded"
  "TLS, the right CA|for-ip|tls|--ssl-ca=ca.pem|loaded"
  "TLS, the right CA in a Cyrillic folder|for-ip|tls|--ssl-ca=центр сертификации/корневой.pem|loaded"
  "TLS user without TLS|for-ip|tls||refused Access denied for user 'tls'@'127.0.0.1'"
  "TLS, another CA|for-ip|tls|--ssl-ca=other-ca.pem|refused SEC_E_UNTRUSTED_ROOT"
  "TLS, no CA: the system's store does not hold the test's|for-ip|tls|--ssl|refused SEC_E_UNTRUSTED_ROOT"
  "TLS, a certificate for another name|for-other-ip|tls|--ssl-ca=ca.pem|refused CERT_E_CN_NO_MATCH"
)
served=for-ip
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r what cert user options expected <<<"$entry"
  if [ "$cert" != "$served" ]; then
    cp "$cert.pem" served.pem
    root -e "FLUSH SSL" || fail "$what: the server did not take $cert.pem"
    served=$cert
  fi
  n=$((n + 1))
  args=()
  [ -n "$options" ] && args=("$options")
  status=0
  load "$user" "${args[@]}" -t "case$n" --create-table books.txt >out 2>err || status=$?
  read -r outcome words <<<"$expected"
  made=$(root -e "SELECT COUNT(*) FROM information_schema.TABLES
    WHERE TABLE_SCHEMA = 'library' AND TABLE_NAME = 'case$n'")
  case $outcome in
    loaded)
      if [ "$status" -ne 0 ]; then
        fail "$what: exit status $status, said: $(head -c 400 err)"
      elif [ "$(checksum "case$n")" != "$reference" ]; then
        fail "$what: the table differs from the Linux load's"
      fi
      ;;
    refused)
      if [ "$status" -ne 1 ] || ! grep -qF -- "$words" err; then
        fail "$what: exit status $status, said '$(head -c 400 err)', expected a refusal with '$words'"
      elif [ "$made" != 0 ]; then
        fail "$what: a refused connection made the table"
      fi
      ;;
  esac
done
cp for-ip.pem served.pem
root -e "FLUSH SSL" || fail "the server did not take for-ip.pem back"

# A record the server refuses: the load names it by its export line and leaves the table as it
# was; with --skip-invalid it goes to REJECTS and the others are loaded.
root -e "CREATE TABLE library.refuse (id INT PRIMARY KEY, title VARCHAR(5)) ENGINE=InnoDB" ||
  fail "the table for refusals could not be made"
printf "1 id=1\r\n*****\r\n1 id=2\r\n2 title='too long'\r\n*****\r\n1 id=3\r\n" >refuse.txt
refused="refuse.txt, line 3 (record 2): Data too long for column 'title'"
state() { root -e "SELECT COUNT(*), COALESCE(SUM(id), 0) FROM library.refuse" | tr '\t' ' '; }
status=0
load plain -t refuse refuse.txt 2>err || status=$?
if [ "$status" -ne 1 ] || ! grep -qF "$refused" err; then
  fail "refused record: exit status $status, said '$(head -c 400 err)'"
fi
[ "$(state)" = "0 0" ] || fail "refused record: the failed load left rows: $(state)"
status=0
load plain -t refuse --skip-invalid rejects.txt refuse.txt 2>err || status=$?
if [ "$status" -ne 3 ] || ! grep -qF "${refused#*: }" err; then
  fail "--skip-invalid: exit status $status, said '$(head -c 400 err)'"
fi
cmp -s rejects.txt <(printf "1 id=2\r\n2 title='too long'\r\n*****\r\n") ||
  fail "--skip-invalid: REJECTS holds $(od -c rejects.txt | head -5)"
[ "$(state)" = "2 4" ] || fail "--skip-invalid: the table holds $(state), expected records 1 and 3"

# Ctrl-C while the server keeps the load waiting on a table another session has locked: the wait
# ends at once, nothing is loaded and the status is 130. (Ctrl-Break takes the same way in the
# program; wine cannot send it.)
root -e "CREATE TABLE library.stop (id INT) ENGINE=InnoDB" || fail "the table to stop in could not be made"
printf '1 id=1\r\n' >stop.txt
root -e "LOCK TABLES library.stop WRITE; SELECT SLEEP(60)" >/dev/null 2>&1 &
locker=$!
(
  for _ in $(seq 300); do
    waiting=$(root -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST
      WHERE USER = 'plain' AND STATE LIKE '%lock%'")
    [ "$waiting" != 0 ] && { : >ready; exit 0; }
    sleep 0.1
  done
) &
watcher=$!
status=0
MARIADB_HOME=$home run_ru "$ctrl_c" ready "$exe" --load -h 127.0.0.1 -P "$port" -u plain \
  -d library -t stop stop.txt </dev/null >out 2>err || status=$?
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
sleeper=$(root -e "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'")
[ -n "$sleeper" ] && root -e "KILL $sleeper" >/dev/null 2>&1
wait "$locker" 2>/dev/null
[ -n "${QUENLO_TEST_VERBOSE:-}" ] && echo "Ctrl-C: $status $(cat err)"
if [ "$status" -ne 130 ] || ! grep -qF "interrupted; nothing was loaded" err; then
  fail "Ctrl-C while the server is silent: exit status $status, said '$(head -c 400 err)'"
fi
[ "$(root -e "SELECT COUNT(*) FROM library.stop")" = 0 ] ||
  fail "Ctrl-C while the server is silent: the table kept rows"

# -p without a console to ask on: the load says where else the password may be given.
status=0
load plain -p -t asked books.txt 2>err || status=$?
if [ "$status" -ne 1 ] || ! grep -qF "there is no terminal" err; then
  fail "-p without a console: exit status $status, said '$(head -c 400 err)'"
fi

if [ "$failures" -gt 0 ]; then
  echo "$test_name: $failures failed" >&2
  exit 1
fi
echo "$test_name: quenlo-convert.exe loads, over TLS too, as the Linux build does"
