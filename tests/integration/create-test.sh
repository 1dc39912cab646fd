#!/usr/bin/env bash
# quenlo-convert --create-table against a throwaway MariaDB server, as a script and with --load:
# every table it makes at the edges of a row's size is one the server takes, and a record that no
# table can hold is refused before anything is sent; an export with nothing to load ends as its
# script does; a table that is there is loaded by a user who may only insert into it.
#
#   create-test.sh QUENLO_CONVERT
set -euo pipefail

convert=$(realpath "$1")

work=$(mktemp -d "${TMPDIR:-/tmp}/quenlo-create.XXXXXX")
source "$(dirname "$0")/server.sh"
trap server_cleanup EXIT
trap 'exit 130' INT TERM

server_start create-test --innodb-buffer-pool-size=64M --max-allowed-packet=64M
query "CREATE DATABASE quenlo_it"

load() { "$convert" --load --no-defaults --socket="$socket" -u root -d quenlo_it "$@"; }

# --- the row's size -----------------------------------------------------------------------------
# An export from a shape: records separated by "/", each of groups COUNT*VALUE setting the next
# COUNT columns (c0, c1, ... in each record) to VALUE: big (the lowest BIGINT), dbl (a DOUBLE),
# dec (65 digits), d30 (65 digits, 30 after the point), one, null, or tK (a text of K characters).
export_of() { # export_of SHAPE FILE
    LC_ALL=C awk -v shape="$1" 'BEGIN {
        records = split(shape, record, "/")
        for (r = 1; r <= records; r++) {
            if (r > 1) printf "*****\r\n"
            groups = split(record[r], group, " ")
            column = 0
            for (g = 1; g <= groups; g++) {
                split(group[g], part, "*")
                value = part[2]
                if (value == "big") value = "-9223372036854775808"
                else if (value == "dbl") value = "-1.2345678901234567e-308"
                else if (value == "dec") { value = sprintf("%65s", ""); gsub(/ /, "9", value) }
                else if (value == "d30") {
                    value = sprintf("%35s.%30s", "", ""); gsub(/ /, "9", value)
                }
                else if (value == "one") value = "1"
                else if (value == "null") value = "NULL"
                else if (value ~ /^t[0-9]+$/) {
                    text = sprintf("%" substr(value, 2) "s", ""); gsub(/ /, "y", text)
                    value = "'\''" text "'\''"
                }
                for (i = 0; i < part[1]; i++) printf "1 c%d=%s\r\n", column++, value
            }
        }
    }' >"$2"
}
shape() { query "SHOW CREATE TABLE quenlo_it.$1" | cut -f2- | sed "s/\`$1\`/T/"; }
# Each case: what, the shape, and "made" or the first line of the record that is refused. InnoDB
# keeps 8125 bytes of a row: its header and hidden columns take 24, the NULL flags one a column
# in eight, a BIGINT or DOUBLE 8, DECIMAL(65,0) 29, DECIMAL(65,30) 30, TEXT 21 and a VARCHAR of
# up to 255 bytes those and one more; the server's own limit is 65535 bytes, where a TEXT
# takes 10.
row_cases=(
    "1012 BIGINT|1012*big|made"
    "1013 BIGINT|1013*big|1"
    "997 BIGINT allowing NULL|997*big / 1*null / 997*big|made"
    "998 BIGINT allowing NULL, refused by the record that allows it|998*big / 1*null / 998*big|1000"
    "1012 DOUBLE|1012*dbl|made"
    "1013 DOUBLE|1013*dbl|1"
    "279 DECIMAL(65,0)|279*dec|made"
    "280 DECIMAL(65,0)|280*dec|1"
    "268 DECIMAL(65,30) allowing NULL|268*d30 / 1*null / 268*d30|made"
    "269 DECIMAL(65,30) allowing NULL|269*d30 / 1*null / 269*d30|271"
    "270 DECIMAL(65,30)|270*d30|made"
    "271 DECIMAL(65,30)|271*d30|1"
    "1017 TINYINT allowing NULL|1017*one / 1*null|made"
    "385 texts, as TEXT|385*t10|made"
    "386 texts|386*t10|1"
    "32 VARCHARs of 252 bytes|32*t63|made"
    "33 VARCHARs of 252 bytes, one as TEXT|33*t63|made"
    "a VARCHAR of one character beside 1011 BIGINT|1*t1 1011*big|made"
    "a text of 10 characters beside 1011 BIGINT|1*t10 1011*big|1"
    "the longest VARCHAR and a TINYINT|1*t16383 1*one|made"
    "the longest VARCHAR and two TINYINT, as TEXT|1*t16383 2*one|made"
    "four texts of 5000 characters and 20 TINYINT|4*t5000 20*one|made"
    "a row too large made by the second record|400*big / 400*big 400*dec|402")
id=0
for entry in "${row_cases[@]}"; do
    IFS='|' read -r what shape expected <<<"$entry"
    id=$((id + 1))
    export_of "$shape" "$work/row.txt"
    rm -f "$work/row.sql"
    status=0
    "$convert" --create-table -t "quenlo_it.script$id" "$work/row.txt" "$work/row.sql" \
        2>"$work/script.err" || status=$?
    load_status=0
    load --create-table -t "load$id" "$work/row.txt" 2>"$work/load.err" || load_status=$?
    if [ "$expected" = made ]; then
        if [ "$status" -ne 0 ]; then
            fail "$what: the script form refused the export: $(cat "$work/script.err")"
        elif ! client <"$work/row.sql" >"$work/client.out" 2>&1; then
            fail "$what: the server refused the script: $(head -c 300 "$work/client.out")"
        elif [ "$load_status" -ne 0 ]; then
            fail "$what: --load refused the export: $(cat "$work/load.err")"
        elif [ "$(shape "script$id")" != "$(shape "load$id")" ]; then
            fail "$what: --load made another table than the script: $(shape "load$id")"
        fi
        continue
    fi
    words="The record of line $expected makes a row of"
    made=$(query "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'quenlo_it'
        AND TABLE_NAME IN ('script$id', 'load$id')")
    if [ "$status" -ne 1 ] || ! grep -qF "$words" "$work/script.err" || [ -e "$work/row.sql" ]; then
        fail "$what: the script form: exit $status, said $(cat "$work/script.err")"
    elif [ "$load_status" -ne 1 ] || ! grep -qF "$words" "$work/load.err" || [ "$made" -ne 0 ]; then
        fail "$what: --load: exit $load_status, said $(cat "$work/load.err"), $made tables made"
    fi
done
echo "ok: ${#row_cases[@]} rows at the edges of InnoDB's and the server's limits, made or" \
    "refused alike in both forms"

# --- nothing to load ----------------------------------------------------------------------------
# An empty export, or one of refused records only, makes no table: --load ends as the script
# does, with the same exit status, warning, refused lines named and records copied to REJECTS.
printf '' >"$work/empty.txt"
printf '1 bad\r\n*****\r\n1 a=x\r\n' >"$work/refused.txt"
lines_named() { grep -oi 'line [0-9]*' "$1" | tr '[:upper:]' '[:lower:]' | sort -u || true; }
warned() { grep -c "warning: no record, so no CREATE TABLE" "$1" || true; }
for input in empty refused; do
    for skip in "" "--skip-invalid"; do
        what="$input export${skip:+ with $skip}"
        rm -f "$work/none.rej" "$work/script.rej"
        status=0
        # shellcheck disable=SC2086 # skip is an option or none
        "$convert" --create-table -t quenlo_it.none ${skip:+$skip "$work/none.rej"} \
            "$work/$input.txt" "$work/none.sql" 2>"$work/script.err" || status=$?
        [ -z "$skip" ] || mv "$work/none.rej" "$work/script.rej"
        load_status=0
        # shellcheck disable=SC2086
        load --create-table -t none ${skip:+$skip "$work/none.rej"} "$work/$input.txt" \
            2>"$work/load.err" || load_status=$?
        if [ "$status" -ne "$load_status" ] || grep -q "doesn't exist" "$work/load.err" ||
            [ "$(warned "$work/script.err")" != "$(warned "$work/load.err")" ] ||
            [ "$(lines_named "$work/script.err")" != "$(lines_named "$work/load.err")" ]; then
            fail "$what: the script form (exit $status) said $(cat "$work/script.err");" \
                "--load (exit $load_status) said $(cat "$work/load.err")"
        fi
        if [ -n "$skip" ] &&
            [ "$(grep '^1 ' "$work/script.rej")" != "$(grep '^1 ' "$work/none.rej")" ]; then
            fail "$what: --load copied other records to the rejects than the script form"
        fi
        made=$(query "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = 'none'")
        [ "$made" -eq 0 ] || fail "$what: --load made a table"
    done
done
grep -qF "warning: no record, so no CREATE TABLE" "$work/load.err" ||
    fail "refused records: --load gave no warning of the table it did not make"
echo "ok: an export with nothing to load ends as its script does"

# --- a table that is there, for a user who may only insert ------------------------------------
# A second server, with grant tables, on a socket of its own; its root logs in without a password.
grants=$work/grants
grants_server_start create-test "$grants" "$grants/sock" --skip-networking
trap 'kill "$grants_pid" 2>/dev/null; wait "$grants_pid" 2>/dev/null; server_cleanup' EXIT
as_root() { mysql --no-defaults --socket="$grants/sock" -u root -N -e "$1"; }
as_root "CREATE DATABASE lib; CREATE TABLE lib.t (id INT, title VARCHAR(20)) ENGINE=InnoDB;
CREATE USER 'adder'@'localhost' IDENTIFIED BY 'adds';
GRANT INSERT ON lib.t TO 'adder'@'localhost';"
printf '[client]\nuser=adder\npassword=adds\nsocket=%s\n' "$grants/sock" >"$grants/adder.cnf"
printf "1 id=1\r\n2 title='one'\r\n*****\r\n1 id=2\r\n" >"$grants/add.txt"
status=0
"$convert" --load --defaults-file="$grants/adder.cnf" -d lib -t t --create-table "$grants/add.txt" \
    >"$grants/add.out" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ "$(as_root "SELECT GROUP_CONCAT(id ORDER BY id) FROM lib.t")" = "1,2" ] ||
    fail "a user who may only insert: exit $status, said $(cat "$grants/add.out")"
# A table that is not there is made only by a user who may.
status=0
"$convert" --load --defaults-file="$grants/adder.cnf" -d lib -t other --create-table \
    "$grants/add.txt" >"$grants/add.out" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -qF "CREATE command denied" "$grants/add.out" ||
    fail "a user who may not create a table: exit $status, said $(cat "$grants/add.out")"
echo "ok: --create-table loads into a table that is there with the INSERT privilege alone"

if [ "$failures" -gt 0 ]; then
    echo "create-test: $failures failure(s)" >&2
    exit 1
fi
echo "create-test: all passed"
